#pragma once
// Which bus databases decode which bus of a log: one entry per CAN or LIN
// bus, each with the databases assigned to it and the messages and signals
// chosen from them, beside the state of the panel that edits it. A map owns
// everything it holds; copies are deep, and no two maps share anything.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "library/tree/state.hpp"

namespace haldora::logs {

struct MessageSelection {
  std::vector<std::string> signal_names;
  // Bit 31 set on top of the identifier for extended-frame kinds, so a
  // standard and an extended message of the same number differ.
  std::uint32_t identifier = 0;
  friend bool operator==(const MessageSelection&, const MessageSelection&) = default;
};

struct AssignedDatabase {
  std::string path;  // as the database library holds it
  std::uint8_t marker = 0;
  std::vector<MessageSelection> messages;
  friend bool operator==(const AssignedDatabase&, const AssignedDatabase&) = default;
};

struct BusDatabaseEntry {
  std::vector<AssignedDatabase> databases;  // in the order of assignment
  bool is_lin = false;
  std::uint8_t bus_number = 0;  // the bus's physical number in the log, from 0
  friend bool operator==(const BusDatabaseEntry&, const BusDatabaseEntry&) = default;
};

// One row of the bus table: a bus, one of its databases, one of that
// database's messages, or one of that message's signals (indices into the
// map's lists; each deeper index only with the one before it).
struct BusTreeNode {
  std::size_t bus = 0;
  std::optional<std::size_t> database;
  std::optional<std::size_t> message;
  std::optional<std::size_t> signal;
  friend bool operator==(const BusTreeNode&, const BusTreeNode&) = default;
};

// Where a row of the bus table was drawn on the last frame: a drop target.
struct BusDropZone {
  BusTreeNode node;
  std::array<float, 4> rect{};  // min x, min y, max x, max y in screen points
  friend bool operator==(const BusDropZone&, const BusDropZone&) = default;
};

// Names a row by what it shows rather than by position, so a toggled
// expansion survives removals: the bus, the database's path (none for a bus
// row) and the message's identifier (none for bus and database rows).
struct BusNodeKey {
  std::size_t bus = 0;
  std::optional<std::string> path;
  std::optional<std::uint32_t> identifier;
  friend auto operator<=>(const BusNodeKey&, const BusNodeKey&) = default;
  friend bool operator==(const BusNodeKey&, const BusNodeKey&) = default;
};

struct BusDatabaseMap {
  // Shown beside the buses; carried to the next log's map so the tree looks
  // the same there.
  library::tree::LibraryTreeState library_tree;
  // CAN entries first, then LIN entries, each in the order of their numbers
  // as given.
  std::vector<BusDatabaseEntry> entries;

  // The panel's own state, fresh in every new map.
  std::optional<BusTreeNode> selected_node;
  std::vector<BusDropZone> drop_zones;
  std::set<BusNodeKey> toggled_nodes;  // rows whose expansion differs from the default
  bool bus_table_active = false;
  friend bool operator==(const BusDatabaseMap&, const BusDatabaseMap&) = default;
};

// A fresh map: one entry per CAN number, then one per LIN number, in the
// order given (neither sorted nor de-duplicated); CAN 0 to 3 and LIN 0 and 1
// when both lists are empty.
BusDatabaseMap new_bus_database_map(std::span<const std::uint8_t> can_buses, std::span<const std::uint8_t> lin_buses);

// Gives every entry of `next` the databases of the first entry of
// `previous` with the same kind and number (copies; an entry without a
// match keeps its own), and takes over the previous library tree state.
void carry_over_databases(BusDatabaseMap& next, const BusDatabaseMap& previous);

// An independent copy of a map's library tree state.
library::tree::LibraryTreeState clone_library_tree_state(const library::tree::LibraryTreeState& state);

}  // namespace haldora::logs
