// The bus database map: fresh maps for a log's buses, assignments carried
// over to the next log's map by bus kind and number, deep copies throughout.

#include "logs/bus_database_map.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace haldora::logs {
namespace logs_bus_database_map_test {

using library::tree::LibraryTreeState;
using library::tree::NodeKey;

using Bus = std::pair<bool, std::uint8_t>;  // is LIN, number

std::vector<Bus> buses_of(const BusDatabaseMap& map) {
  std::vector<Bus> out;
  for (const BusDatabaseEntry& e : map.entries) out.emplace_back(e.is_lin, e.bus_number);
  return out;
}

AssignedDatabase database(std::string path, std::uint8_t marker, std::uint32_t id, std::vector<std::string> signals) {
  return {std::move(path), marker, {MessageSelection{std::move(signals), id}}};
}

// A tree state with every part filled, so a copy that drops one shows.
LibraryTreeState full_tree_state() {
  LibraryTreeState s;
  s.anchor = NodeKey{2, 5, std::nullopt};
  s.filter_text = "Rpm";
  s.selection_order = {NodeKey{0, std::nullopt, std::nullopt}, NodeKey{1, 3, 7}};
  s.known_paths = {"/lib/a.dbc", "/lib/b.ldf"};
  s.filter = "rpm";
  s.expanded = {NodeKey{0, std::nullopt, std::nullopt}, NodeKey{1, 3, std::nullopt}};
  s.selected = {NodeKey{1, 3, 7}};
  s.flagged_paths = {"/lib/b.ldf"};
  return s;
}

TEST(BusDatabaseMap, NewMapsFollowTheGivenNumbers) {
  struct Case {
    std::vector<std::uint8_t> can, lin;
    std::vector<Bus> want;
  };
  const std::vector<Case> cases = {
      // Both lists empty: the default buses.
      {{}, {}, {{false, 0}, {false, 1}, {false, 2}, {false, 3}, {true, 0}, {true, 1}}},
      // The defaults apply only when both are empty.
      {{1}, {}, {{false, 1}}},
      {{}, {2}, {{true, 2}}},
      // Used as given: neither sorted nor de-duplicated, CAN before LIN.
      {{3, 0, 3}, {1}, {{false, 3}, {false, 0}, {false, 3}, {true, 1}}},
  };
  for (const Case& c : cases) {
    const BusDatabaseMap map = new_bus_database_map(c.can, c.lin);
    EXPECT_EQ(buses_of(map), c.want);
    for (const BusDatabaseEntry& e : map.entries) EXPECT_TRUE(e.databases.empty());
    EXPECT_EQ(map.library_tree, LibraryTreeState{});
    EXPECT_FALSE(map.selected_node.has_value());
    EXPECT_TRUE(map.drop_zones.empty());
    EXPECT_TRUE(map.toggled_nodes.empty());
    EXPECT_FALSE(map.bus_table_active);
  }
}

TEST(BusDatabaseMap, CarryOverMatchesKindAndNumberAndCopiesTheTree) {
  const std::vector<std::uint8_t> can01{0, 1};
  const std::vector<std::uint8_t> lin0{0};
  BusDatabaseMap previous = new_bus_database_map(can01, lin0);
  const AssignedDatabase engine = database("/lib/engine.dbc", 4, 0x80000123u, {"Rpm", "Torque"});
  const AssignedDatabase body = database("/lib/body.dbc", 0, 0x200, {"Door"});
  const AssignedDatabase lin = database("/lib/seat.ldf", 0, 0x21, {"Position"});
  previous.entries[0].databases = {engine, body};  // CAN 0
  previous.entries[2].databases = {lin};            // LIN 0
  previous.library_tree = full_tree_state();
  previous.selected_node = BusTreeNode{0, 1, std::nullopt, std::nullopt};
  previous.toggled_nodes = {BusNodeKey{0, "/lib/engine.dbc", std::nullopt}};
  previous.bus_table_active = true;

  // CAN 0, LIN 0 and CAN 2 (which the previous log lacks); CAN 2 keeps what
  // it had, LIN 0 takes LIN 0's database and never CAN 0's.
  const std::vector<std::uint8_t> can02{0, 2};
  BusDatabaseMap next = new_bus_database_map(can02, lin0);
  const AssignedDatabase own = database("/lib/own.dbc", 0, 1, {});
  next.entries[1].databases = {own};
  carry_over_databases(next, previous);

  EXPECT_EQ(next.entries[0].databases, (std::vector<AssignedDatabase>{engine, body}));
  EXPECT_EQ(next.entries[1].databases, std::vector<AssignedDatabase>{own});
  EXPECT_EQ(next.entries[2].databases, std::vector<AssignedDatabase>{lin});
  EXPECT_EQ(next.library_tree, full_tree_state());
  // The panel's own state starts afresh.
  EXPECT_FALSE(next.selected_node.has_value());
  EXPECT_TRUE(next.toggled_nodes.empty());
  EXPECT_FALSE(next.bus_table_active);

  // Nothing is shared: changing the old map afterwards leaves the new one.
  previous.entries[0].databases[0].messages[0].signal_names[0] = "Changed";
  previous.entries[0].databases[0].path = "/lib/other.dbc";
  previous.entries[0].databases.pop_back();
  previous.library_tree.selection_order[1].signal = 9;
  previous.library_tree.expanded.clear();
  previous.library_tree.flagged_paths.insert("/lib/new.dbc");
  previous.library_tree.filter->assign("x");
  EXPECT_EQ(next.entries[0].databases, (std::vector<AssignedDatabase>{engine, body}));
  EXPECT_EQ(next.library_tree, full_tree_state());
}

TEST(BusDatabaseMap, CarryOverWithoutAMatchKeepsTheNewListsAndTakesTheEmptyTree) {
  const std::vector<std::uint8_t> none;
  const std::vector<std::uint8_t> can5{5};
  BusDatabaseMap next = new_bus_database_map(can5, none);
  next.entries[0].databases = {database("/lib/a.dbc", 0, 1, {"S"})};
  next.library_tree = full_tree_state();
  const BusDatabaseMap previous = new_bus_database_map(none, none);
  carry_over_databases(next, previous);
  EXPECT_EQ(next.entries[0].databases.size(), 1u);
  EXPECT_EQ(next.library_tree, LibraryTreeState{});
}

TEST(BusDatabaseMap, ClonedTreeStateIsIndependent) {
  LibraryTreeState original = full_tree_state();
  // A drawn tree's cache: it keeps the databases it was made from alive.
  const auto database = std::make_shared<const int>(1);
  original.cache.databases = {database};
  original.cache.rows = {NodeKey{0, std::nullopt, std::nullopt}};
  original.cache.valid = true;
  const LibraryTreeState copy = clone_library_tree_state(original);
  EXPECT_EQ(copy, original);
  EXPECT_FALSE(copy.cache.valid);
  EXPECT_TRUE(copy.cache.databases.empty());
  EXPECT_EQ(database.use_count(), 2) << "held by the original and this test only";
  original.known_paths[0] = "/elsewhere";
  original.selected.clear();
  original.anchor.reset();
  EXPECT_EQ(copy, full_tree_state());
}

}  // namespace logs_bus_database_map_test
}  // namespace haldora::logs
