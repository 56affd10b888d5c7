/*
 * Checks how the items a user placed on a project's interfaces are turned into JSON text by
 * `scheme_items_json` and laid over a newly opened project by `apply_scheme_items`. The tests
 * build the saved and the opened side from the same helper, so the two differ only in the items
 * placed on them. The configuration text ties the two together: a member saved with one text is
 * applied only to a project holding that text. The result is read from the interfaces' `databases`
 * and from `open_warnings`, and a member that is refused must leave the loaded items as they were.
 */
#include "haldora_model/project/scheme_items.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace hp = haldora_model::project;
namespace hb = haldora_model::buses;
namespace si = haldora_model::project::scheme_items;
using nlohmann::json;

// The same text is stored in the project's entry and handed to `scheme_items_json`, so both sides
// agree. A test that needs a mismatch changes only the text it saves with.
const std::string kConfig = "<?xml version=\"1.0\"?><KOLVENCONFIG><Name>Bus</Name></KOLVENCONFIG>";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

hp::Project project_with_config() {
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  hp::ProjectEntry config;
  config.name = "Bus.xml";
  config.content = bytes(kConfig);
  p.entries.push_back(config);
  return p;
}

// The reference points into `p.interfaces` and is good only until that vector gains or loses
// elements. A missing interface throws, so a wrong setup ends the test instead of going on with no
// target.
hp::ProjectInterface& interface(hp::Project& p, hb::InterfaceKind kind, std::uint8_t index) {
  for (auto& i : p.interfaces) {
    if (i.kind == kind && i.index == index) return i;
  }
  throw std::logic_error("no such interface");
}

// `made` refers to an element of the local vector, so the return has to copy it before `one` is
// destroyed. The name is assigned even when it is nullopt, which replaces whatever
// `push_bus_database` put there.
hb::BusDatabase item(std::uint8_t kind, std::optional<std::string> name = std::nullopt) {
  std::vector<hb::BusDatabase> one;
  hb::BusDatabase& made = hb::push_bus_database(one, kind);
  made.type_text = std::move(name);
  return made;
}

// The kinds of an interface's items in order, with their names.
std::vector<std::pair<int, std::string>> kinds_of(const hp::ProjectInterface& i) {
  std::vector<std::pair<int, std::string>> out;
  for (const auto& d : i.databases) out.emplace_back(d.flag, d.type_text.value_or("(none)"));
  return out;
}

constexpr std::uint8_t kJ1939 = 19, kErrors = 17, kLogAll = 0, kDbc = 1, kAnalog = 20, kGnss = 23, kPeriodic = 24;

// What the user placed: J1939 and Errors on CAN 2, GNSS before Analog on the
// channels, an empty periodic table on the output bus.
hp::Project placed() {
  hp::Project p = project_with_config();
  // Both two-item lists run against the numeric order of their kinds (19 before 17, and 23 before
  // 20 below), so a restore that sorted by kind would not pass for one that keeps the saved order.
  interface(p, hb::InterfaceKind::Can, 2).databases = {item(kJ1939, "J1939"), item(kErrors, "Errors")};
  interface(p, hb::InterfaceKind::Channels, 0).databases = {item(kGnss, "GNSS"), item(kAnalog, "Analog")};
  interface(p, hb::InterfaceKind::Custom, 0).databases = {item(kPeriodic, "Periodic")};
  return p;
}

// An open restores the saved lists: items the configuration did not give
// back are made again, those it gave keep what it gave them but take their
// saved places, and what it gave beyond the saved list stays after them.
TEST(SchemeItems, SavedListsComeBackInTheirOrder) {
  const auto text = si::scheme_items_json(placed(), kConfig);
  ASSERT_TRUE(text);

  hp::Project opened = project_with_config();
  // As the configuration gives them: Errors alone on CAN 2, the channels in
  // the loader's order with a database on the analog item, and a Log All on
  // CAN 0 that the save did not list.
  interface(opened, hb::InterfaceKind::Can, 2).databases = {item(kErrors)};
  hb::BusDatabase analog = item(kAnalog);
  analog.database = dbc::model::DbcDatabase{};
  // The file name marks this very item: one made again from the saved list would not carry it, so
  // finding "kept.dbc" at place 1 later shows the loaded item was moved, not replaced.
  analog.database->FileName = "kept.dbc";
  interface(opened, hb::InterfaceKind::Channels, 0).databases = {analog, item(kGnss)};
  interface(opened, hb::InterfaceKind::Can, 0).databases = {item(kLogAll)};
  si::apply_scheme_items(opened, bytes(*text));

  // Adding missing items and keeping extra ones are both normal results of an open and give no
  // warning.
  EXPECT_TRUE(opened.open_warnings.empty());
  using Kinds = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(kinds_of(interface(opened, hb::InterfaceKind::Can, 2)), (Kinds{{kJ1939, "J1939"}, {kErrors, "Errors"}}));
  const auto& channels = interface(opened, hb::InterfaceKind::Channels, 0);
  EXPECT_EQ(kinds_of(channels), (Kinds{{kGnss, "GNSS"}, {kAnalog, "Analog"}}));
  ASSERT_TRUE(channels.databases[1].database);
  EXPECT_EQ(channels.databases[1].database->FileName, "kept.dbc");
  EXPECT_EQ(kinds_of(interface(opened, hb::InterfaceKind::Custom, 0)), (Kinds{{kPeriodic, "Periodic"}}));
  EXPECT_EQ(kinds_of(interface(opened, hb::InterfaceKind::Can, 0)), (Kinds{{kLogAll, "(none)"}}));

  // Saved again, the member is the same text but for the item the
  // configuration added.
  interface(opened, hb::InterfaceKind::Can, 0).databases.clear();
  EXPECT_EQ(si::scheme_items_json(opened, kConfig).value(), *text);
}

// CAN 1 is empty in the opened project, so the item found there can only have been made from the
// saved list.
TEST(SchemeItems, DatabaseItemMadeAgainHasItsEmptyDatabase) {
  hp::Project p = project_with_config();
  interface(p, hb::InterfaceKind::Can, 1).databases = {item(kDbc, "DBC")};
  hp::Project opened = project_with_config();
  si::apply_scheme_items(opened, bytes(si::scheme_items_json(p, kConfig).value()));
  const auto& bus = interface(opened, hb::InterfaceKind::Can, 1);
  ASSERT_EQ(bus.databases.size(), 1u);
  EXPECT_TRUE(bus.databases[0].database) << "a DBC item always carries a database";
}

// The standard interfaces are present here but hold no items. The result is then no text at all,
// not a text with an empty list.
TEST(SchemeItems, NothingWrittenWithoutItems) {
  EXPECT_FALSE(si::scheme_items_json(project_with_config(), kConfig));
}

TEST(SchemeItems, OtherConfigurationOrMissingInterfaceLeavesTheLoadedItems) {
  const hp::Project saved = placed();
  // Saved with another configuration text.
  hp::Project other = project_with_config();
  interface(other, hb::InterfaceKind::Can, 2).databases = {item(kErrors)};
  // One added space is enough to make it another configuration, although the XML means the same.
  si::apply_scheme_items(other, bytes(si::scheme_items_json(saved, kConfig + " ").value()));
  EXPECT_EQ(other.open_warnings, std::vector<std::string>{std::string(si::kMismatch)});
  // A partly applied list would show here as two items on CAN 2, or as items on the channels
  // below.
  EXPECT_EQ(interface(other, hb::InterfaceKind::Can, 2).databases.size(), 1u);
  EXPECT_TRUE(interface(other, hb::InterfaceKind::Channels, 0).databases.empty());

  // A project without Custom 0 takes the other lists all the same.
  hp::Project fewer = project_with_config();
  // The saved member still lists Custom 0. Its list is passed over without a warning, and the
  // other two interfaces get both their items.
  std::erase_if(fewer.interfaces, [](const auto& i) { return i.kind == hb::InterfaceKind::Custom; });
  si::apply_scheme_items(fewer, bytes(si::scheme_items_json(saved, kConfig).value()));
  EXPECT_TRUE(fewer.open_warnings.empty());
  EXPECT_EQ(interface(fewer, hb::InterfaceKind::Can, 2).databases.size(), 2u);
  EXPECT_EQ(interface(fewer, hb::InterfaceKind::Channels, 0).databases.size(), 2u);
}

// Each case spoils one detail of a member that is otherwise good, so the refusal can come from
// that detail alone. Reading is all or nothing: a fault in the first interface must also keep the
// later ones from being applied.
TEST(SchemeItems, UnreadableMembersChangeNothing) {
  const json good = json::parse(si::scheme_items_json(placed(), kConfig).value());
  struct Case {
    const char* what;
    std::function<void(json&)> change;
  };
  // 256 is the first value that does not fit the 8-bit kind, and -1 lies below the unsigned index.
  // The kind given as "19" shows that a number written as text is not converted.
  const std::vector<Case> cases = {
      {"version 2", [](json& m) { m["version"] = 2; }},
      {"digest missing", [](json& m) { m.erase("configuration_sha256"); }},
      {"interfaces an object", [](json& m) { m["interfaces"] = json::object(); }},
      {"no interface", [](json& m) { m["interfaces"] = json::array(); }},
      {"interface twice", [](json& m) { m["interfaces"].push_back(m["interfaces"][0]); }},
      {"interface kind 256", [](json& m) { m["interfaces"][0]["kind"] = 256; }},
      {"index negative", [](json& m) { m["interfaces"][0]["index"] = -1; }},
      {"no items", [](json& m) { m["interfaces"][0]["items"] = json::array(); }},
      {"item kind a text", [](json& m) { m["interfaces"][0]["items"][0]["kind"] = "19"; }},
      {"item without name key", [](json& m) { m["interfaces"][0]["items"][0].erase("name"); }},
      {"item name a number", [](json& m) { m["interfaces"][0]["items"][0]["name"] = 1; }},
      {"256 items", [](json& m) {
         // Copies of the first item fill the list up to 256. Every item stays well formed, so only
         // their number is at fault.
         json& items = m["interfaces"][0]["items"];
         while (items.size() < 256) items.push_back(items[0]);
       }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one change from carrying over into the next.
    json member = good;
    c.change(member);
    hp::Project opened = project_with_config();
    interface(opened, hb::InterfaceKind::Can, 2).databases = {item(kErrors)};
    si::apply_scheme_items(opened, bytes(member.dump()));
    EXPECT_EQ(opened.open_warnings, std::vector<std::string>{std::string(si::kUnreadable)}) << c.what;
    EXPECT_EQ(interface(opened, hb::InterfaceKind::Can, 2).databases.size(), 1u) << c.what;
    EXPECT_TRUE(interface(opened, hb::InterfaceKind::Channels, 0).databases.empty()) << c.what;
  }
  hp::Project deep = project_with_config();
  // Seventeen nested arrays are well-formed JSON, yet they end in the same single warning as a
  // member with a wrong field.
  si::apply_scheme_items(deep, bytes(std::string(17, '[') + std::string(17, ']')));
  EXPECT_EQ(deep.open_warnings, std::vector<std::string>{std::string(si::kUnreadable)});
}

}  // namespace
