/*
 * Checks how LIN schedule editor tables are saved as a JSON member and put back when a project is
 * opened. lin_schedules_json yields no text for a table that the configuration gives back by
 * itself; apply_lin_schedules takes the text into a second project, whose drafts play the part of
 * what the configuration produced. A saved table is taken over or refused by comparison with that
 * draft and the bus settings, and refusals appear in open_warnings. Draft 1 belongs to LIN bus 0
 * and draft 2 to bus 1, so table names count from one and bus numbers from zero.
 */
#include "haldora_model/project/lin_schedules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace hp = haldora_model::project;
namespace hb = haldora_model::buses;
namespace ls = haldora_model::project::lin_schedules;
using nlohmann::json;

// Used twice: as the content of the project's Bus.xml entry and as the text handed to
// lin_schedules_json. Both must be byte for byte the same for a saved member to be accepted.
const std::string kConfig = "<?xml version=\"1.0\"?><KOLVENCONFIG><Name>Bus</Name></KOLVENCONFIG>";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// apply_lin_schedules gets no configuration argument, so the text it checks the member against has
// to be among the project's entries.
hp::Project project_with_config() {
  hp::Project p = hp::new_project();
  hp::add_standard_interfaces(p);
  hp::ProjectEntry config;
  config.name = "Bus.xml";
  config.content = bytes(kConfig);
  p.entries.push_back(config);
  return p;
}

// Returns a reference into p.interfaces, which is valid only until that vector changes. A missing
// interface throws, so a broken setup ends the test instead of giving a null to check.
hp::ProjectInterface& lin(hp::Project& p, std::uint8_t index) {
  for (auto& i : p.interfaces) {
    if (i.kind == hb::InterfaceKind::Lin && i.index == index) return i;
  }
  throw std::logic_error("no LIN interface");
}
// master_mode is the setting that the saved "active" value follows: 1 gives true, 0 gives false.
void use_tables(hp::Project& p, std::uint8_t bus, bool on) {
  std::get<hb::LinSettings>(lin(p, bus).settings).master_mode = on ? 1 : 0;
}

// Slots depend only on their index, so two calls with the same arguments compare equal. With 2
// slots the result is Frame0 with delay 10 and id 16, then Frame1 with delay 11 and id 17, both
// with dlc 8.
hp::LinScheduleDraft table(std::string name, std::size_t slots) {
  hp::LinScheduleDraft t{std::move(name), {}};
  for (std::size_t i = 0; i < slots; ++i) {
    t.slots.push_back(hp::LinScheduleSlot{"Frame" + std::to_string(i), static_cast<std::uint16_t>(10 + i),
                                          static_cast<std::uint16_t>(0x10 + i), 8});
  }
  return t;
}

// Builds the full expected list, so a comparison with open_warnings also catches extra, missing or
// reordered warnings.
std::vector<std::string> warnings(std::initializer_list<std::string_view> texts) {
  return {texts.begin(), texts.end()};
}

TEST(LinSchedules, WhatTheConfigurationGivesBackIsNotWritten) {
  hp::Project p = project_with_config();
  use_tables(p, 0, true);
  // The default case: bus 0 runs tables, the name is "Table" plus bus number plus one, and there
  // are slots. Nothing would be lost, so no text comes back.
  p.lin_schedule_draft_1 = table("Table1", 3);
  EXPECT_FALSE(ls::lin_schedules_json(p, kConfig));

  struct Case {
    const char* what;
    std::string name;
    std::size_t slots;
    bool tables;
  };
  // Each row departs from that default in one respect, and one departure is enough for the table
  // to be written. "Table2" is a default name too, but not the one for bus 0.
  const Case written[] = {{"renamed", "Main", 3, true},
                          {"space in the name", "Table 1", 3, true},
                          {"no slots", "Table1", 0, true},
                          {"bus without schedule tables", "Table1", 3, false},
                          {"other bus number", "Table2", 3, true}};
  for (const Case& c : written) {
    hp::Project q = project_with_config();
    use_tables(q, 0, c.tables);
    q.lin_schedule_draft_1 = table(c.name, c.slots);
    const auto text = ls::lin_schedules_json(q, kConfig);
    ASSERT_TRUE(text) << c.what;
    const json member = json::parse(*text);
    ASSERT_EQ(member["tables"].size(), 1u) << c.what;
    EXPECT_EQ(member["tables"][0]["bus"], 0);
    EXPECT_EQ(member["tables"][0]["active"], c.tables) << c.what;
    EXPECT_EQ(member["tables"][0]["name"], c.name);
    EXPECT_EQ(member["tables"][0]["slots"].size(), c.slots);
  }
}

// A name may differ between the saved and the loaded table; equal slots and an equal active state
// are enough for the saved name to win.
TEST(LinSchedules, RenamedTableRestoredWithItsName) {
  hp::Project saved = project_with_config();
  use_tables(saved, 0, true);
  saved.lin_schedule_draft_1 = table("Main", 3);
  const auto text = ls::lin_schedules_json(saved, kConfig);
  ASSERT_TRUE(text);

  hp::Project opened = project_with_config();
  use_tables(opened, 0, true);
  opened.lin_schedule_draft_1 = table("Table1", 3);  // what the configuration produced
  ls::apply_lin_schedules(opened, bytes(*text));
  EXPECT_TRUE(opened.open_warnings.empty());
  EXPECT_EQ(opened.lin_schedule_draft_1, table("Main", 3));
  ls::apply_lin_schedules(opened, bytes(*text));
  ASSERT_EQ(lin(opened, 0).databases.size(), 1u);  // one schedule-table entry, however often applied
  EXPECT_EQ(lin(opened, 0).databases[0], (hb::BusDatabase{std::nullopt, std::nullopt, ls::kScheduleSlotFlag}));
}

// Bus 1 does not run tables here, so there is no loaded draft to compare with. The saved table is
// taken as it is, and no database entry is added for a bus that would not use it.
TEST(LinSchedules, InactiveTableRestoredThoughTheConfigurationHasNone) {
  hp::Project saved = project_with_config();
  saved.lin_schedule_draft_2 = table("Table2", 2);
  const auto text = ls::lin_schedules_json(saved, kConfig);
  ASSERT_TRUE(text);
  EXPECT_EQ(json::parse(*text)["tables"][0]["active"], false);

  hp::Project opened = project_with_config();
  ls::apply_lin_schedules(opened, bytes(*text));
  EXPECT_TRUE(opened.open_warnings.empty());
  EXPECT_EQ(opened.lin_schedule_draft_2, table("Table2", 2));
  EXPECT_TRUE(lin(opened, 1).databases.empty());
}

// Three projects read the same text, which holds an active table for each bus. Each table is
// judged by itself, so a refused one does not hold back the other.
TEST(LinSchedules, PerTableWarnings) {
  hp::Project saved = project_with_config();
  use_tables(saved, 0, true);
  use_tables(saved, 1, true);
  saved.lin_schedule_draft_1 = table("Main", 2);
  saved.lin_schedule_draft_2 = table("Second", 2);
  const auto text = ls::lin_schedules_json(saved, kConfig);
  ASSERT_TRUE(text);

  // Bus 1's loaded table differs in one frame name; bus 0 still applies.
  hp::Project opened = project_with_config();
  use_tables(opened, 0, true);
  use_tables(opened, 1, true);
  opened.lin_schedule_draft_1 = table("Table1", 2);
  opened.lin_schedule_draft_2 = table("Table2", 2);
  // Name and slot count still fit; only the frame of the second slot changes from Frame1 to Other.
  // That alone refuses the table, while the differing name on bus 0 does not.
  opened.lin_schedule_draft_2->slots[1].frame = "Other";
  // Copied before applying, to show that a refusal leaves the loaded draft exactly as it was.
  const auto loaded_2 = opened.lin_schedule_draft_2;
  ls::apply_lin_schedules(opened, bytes(*text));
  // Spelled out here to pin the wording and the zero-based bus number: LIN 1 is the bus of draft
  // 2.
  EXPECT_EQ(opened.open_warnings, warnings({"Saved LIN 1 schedule editor data did not match its configuration; "
                                            "configuration values were kept."}));
  EXPECT_EQ(opened.lin_schedule_draft_1, table("Main", 2));
  EXPECT_EQ(opened.lin_schedule_draft_2, loaded_2);

  // The bus no longer runs schedule tables: active differs.
  hp::Project inactive = project_with_config();
  // Bus 0 is left without tables while its saved table says active, so it gets the warning. Bus 1
  // agrees in state and slots and gets none.
  use_tables(inactive, 1, true);
  inactive.lin_schedule_draft_2 = table("Table2", 2);
  ls::apply_lin_schedules(inactive, bytes(*text));
  EXPECT_EQ(inactive.open_warnings, warnings({ls::table_mismatch_warning(0)}));

  // Runs tables but the configuration produced none: a saved table with slots is refused.
  hp::Project none = project_with_config();
  use_tables(none, 0, true);
  use_tables(none, 1, true);
  none.lin_schedule_draft_1 = table("Table1", 2);
  ls::apply_lin_schedules(none, bytes(*text));
  EXPECT_EQ(none.open_warnings, warnings({ls::table_mismatch_warning(1)}));
  EXPECT_FALSE(none.lin_schedule_draft_2);
}

// The counterpart of the refused table above: with zero slots there is nothing the configuration
// should have produced, so a missing draft is no mismatch. The bus runs tables, so the database
// entry is added as well.
TEST(LinSchedules, EmptyTableOnABusThatRunsTablesTakesItsEntry) {
  hp::Project saved = project_with_config();
  use_tables(saved, 1, true);
  saved.lin_schedule_draft_2 = table("Empty", 0);
  const auto text = ls::lin_schedules_json(saved, kConfig);
  ASSERT_TRUE(text);
  hp::Project opened = project_with_config();
  use_tables(opened, 1, true);
  ls::apply_lin_schedules(opened, bytes(*text));
  EXPECT_TRUE(opened.open_warnings.empty());
  EXPECT_EQ(opened.lin_schedule_draft_2, table("Empty", 0));
  EXPECT_EQ(lin(opened, 1).databases.size(), 1u);
}

TEST(LinSchedules, MissingLinInterfaceDropsTheTableSilently) {
  hp::Project saved = project_with_config();
  saved.lin_schedule_draft_2 = table("Kept", 1);
  const auto text = ls::lin_schedules_json(saved, kConfig);
  ASSERT_TRUE(text);
  hp::Project opened = project_with_config();
  // From here on lin(opened, 1) would throw, so the checks look at the draft and the warnings
  // only.
  std::erase_if(opened.interfaces,
                [](const hp::ProjectInterface& i) { return i.kind == hb::InterfaceKind::Lin && i.index == 1; });
  ls::apply_lin_schedules(opened, bytes(*text));
  EXPECT_TRUE(opened.open_warnings.empty());
  EXPECT_FALSE(opened.lin_schedule_draft_2);
}

// One trailing space makes the configuration a different one. The whole member is then dropped
// with a single warning, although the slots of the bus 0 table would have matched.
TEST(LinSchedules, OtherConfigurationIgnored) {
  hp::Project saved = project_with_config();
  saved.lin_schedule_draft_1 = table("Main", 1);
  const auto text = ls::lin_schedules_json(saved, kConfig + " ");
  ASSERT_TRUE(text);
  hp::Project opened = project_with_config();
  opened.lin_schedule_draft_1 = table("Table1", 1);
  opened.lin_schedule_draft_2 = table("Table2", 1);
  ls::apply_lin_schedules(opened, bytes(*text));
  EXPECT_EQ(opened.open_warnings, warnings({ls::kMismatch}));
  EXPECT_EQ(opened.lin_schedule_draft_1, table("Table1", 1));
  EXPECT_EQ(opened.lin_schedule_draft_2, table("Table2", 1));
}

TEST(LinSchedules, UnreadableMembers) {
  hp::Project saved = project_with_config();
  saved.lin_schedule_draft_1 = table("Main", 2);
  saved.lin_schedule_draft_2 = table("Other", 1);
  // tables[0] is bus 0 with two slots and tables[1] is bus 1 with one slot; the changes below rely
  // on this order.
  const json good = json::parse(ls::lin_schedules_json(saved, kConfig).value());
  struct Case {
    const char* what;
    std::function<void(json&)> change;
  };
  // Each change breaks one rule: at most one table per bus, bus 0 or 1, all slot fields present,
  // values within their type, exact JSON types. 65536 and 256 are one above the largest id and
  // dlc, and 1.0 is refused as a version because it is not an integer.
  const std::vector<Case> cases = {
      {"three tables", [](json& m) { m["tables"].push_back(m["tables"][0]); m["tables"][2]["bus"] = 0; }},
      {"bus 2", [](json& m) { m["tables"][1]["bus"] = 2; }},
      {"two tables for bus 1", [](json& m) { m["tables"][0]["bus"] = 1; }},
      {"slot without dlc", [](json& m) { m["tables"][0]["slots"][0].erase("dlc"); }},
      {"id 65536", [](json& m) { m["tables"][0]["slots"][0]["id"] = 65536; }},
      {"dlc 256", [](json& m) { m["tables"][0]["slots"][0]["dlc"] = 256; }},
      {"delay -1", [](json& m) { m["tables"][0]["slots"][0]["delay"] = -1; }},
      {"active a number", [](json& m) { m["tables"][0]["active"] = 1; }},
      {"name null", [](json& m) { m["tables"][0]["name"] = nullptr; }},
      {"version 1.0", [](json& m) { m["version"] = 1.0; }},
      {"tables missing", [](json& m) { m.erase("tables"); }},
  };
  for (const Case& c : cases) {
    // A fresh copy per case keeps the changes from adding up.
    json member = good;
    c.change(member);
    hp::Project opened = project_with_config();
    opened.lin_schedule_draft_1 = table("Table1", 2);
    ls::apply_lin_schedules(opened, bytes(member.dump()));
    EXPECT_EQ(opened.open_warnings, warnings({ls::kUnreadable})) << c.what;
    EXPECT_EQ(opened.lin_schedule_draft_1, table("Table1", 2)) << c.what;
    // A fault in one table discards the other as well, unlike a mismatch, which is decided per
    // table.
    EXPECT_FALSE(opened.lin_schedule_draft_2) << c.what;
  }
  hp::Project deep = project_with_config();
  // Seventeen nested arrays are well-formed JSON, yet they must end in the same warning and not in
  // an exception.
  ls::apply_lin_schedules(deep, bytes(std::string(17, '[') + std::string(17, ']')));
  EXPECT_EQ(deep.open_warnings, warnings({ls::kUnreadable}));

  json empty = good;
  // An empty list is valid, whereas a missing "tables" key is not.
  empty["tables"] = json::array();
  hp::Project accepted = project_with_config();
  ls::apply_lin_schedules(accepted, bytes(empty.dump()));
  EXPECT_TRUE(accepted.open_warnings.empty());
}

TEST(LinSchedules, ReadByPythonAsCanonicalJson) {
  hp::Project p = project_with_config();
  // The space and the non-ASCII letter make the name a test of string encoding between the two
  // languages.
  p.lin_schedule_draft_1 = table("Zeitplan Ä", 2);
  testkit::TempDir dir;
  const auto member = dir.write("member.json", ls::lin_schedules_json(p, kConfig).value());
  const auto config = dir.write("config.xml", kConfig);
  const auto run = testkit::run_python(testkit::source_dir() / "libs/haldora-model/tests/archive_reference.py",
                                       {"drafts", member.string(), config.string()});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "ok\n");
}

TEST(LinSchedules, SetLinSchedule) {
  hp::Project p = project_with_config();
  ls::set_lin_schedule(p, 0, table("A", 1));
  ls::set_lin_schedule(p, 1, table("B", 1));
  // Bus 2 has no draft. The call must be ignored, which the two checks below show by finding A and
  // B still in place.
  ls::set_lin_schedule(p, 2, table("C", 1));
  EXPECT_EQ(p.lin_schedule_draft_1, table("A", 1));
  EXPECT_EQ(p.lin_schedule_draft_2, table("B", 1));
  ls::set_lin_schedule(p, 0, std::nullopt);
  EXPECT_FALSE(p.lin_schedule_draft_1);
}

TEST(LinSchedules, SlotFromJson) {
  // The struct order is frame, delay, id, dlc, unlike the order in the JSON text. Both upper
  // limits are accepted and the unknown key "x" is ignored.
  EXPECT_EQ(ls::lin_slot_from_json(json::parse(R"({"frame":"F","id":65535,"delay":0,"dlc":255,"x":1})")),
            (hp::LinScheduleSlot{"F", 0, 65535, 255}));
  // A missing field, a wrong type and a value that is no object each give an empty result.
  EXPECT_FALSE(ls::lin_slot_from_json(json::parse(R"({"frame":"F","id":1,"delay":0})")));
  EXPECT_FALSE(ls::lin_slot_from_json(json::parse(R"({"frame":1,"id":1,"delay":0,"dlc":1})")));
  EXPECT_FALSE(ls::lin_slot_from_json(json::parse(R"([])")));
}

}  // namespace
