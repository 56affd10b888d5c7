// The small pieces around the project panes: the linked-database rows and
// their A2L cache, the log database chooser, the LTE-check log finder, the
// health check list, and the text-identified area.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "haldora/common/text_area.hpp"
#include "lte_check/logs.hpp"
#include "pro_health/pane.hpp"
#include "project/library/database_choice.hpp"
#include "project/library/database_rows.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace project_small_bodies_test {

namespace fs = std::filesystem;
namespace pl = haldora::project::library;
namespace hp = haldora_model::project;
using haldora::library::LibraryDatabase;
using haldora::library::LibraryEntry;

hp::Project project_with(std::vector<std::string> dbcs, std::vector<std::string> a2ls) {
  hp::Project project;
  for (const std::string& name : dbcs) {
    dbc::model::DbcDatabase database;
    database.FileName = "/db/" + name + ".dbc";
    database.FileNameSerialized = name;
    project.dbc_databases.push_back({database, {}});
  }
  for (const std::string& name : a2ls) {
    grobuf::records::A2lEntry entry;
    entry.FileName = "/db/" + name + ".a2l";
    entry.FileNameSerialized = name;
    entry.Module.emplace();
    project.a2l_files.push_back({entry, {}});
  }
  return project;
}

TEST(LinkedDatabaseRows, RebuiltOnlyWhenTheKeyListChanges) {
  hp::Project project = project_with({"engine", "body"}, {"ecu"});
  pl::DatabaseRows rows;
  haldora::project::library_rows(rows, project);
  EXPECT_EQ(rows.rebuilds, 1u);
  EXPECT_EQ(rows.key_list, (std::vector<std::string>{"engine", "body", "|ldf", "|a2l", "ecu"}));
  EXPECT_EQ(rows.labels, (std::vector<pl::RowLabel>{{"engine", 0}, {"body", 0}, {"ecu", 3}}));
  haldora::project::library_rows(rows, project);
  EXPECT_EQ(rows.rebuilds, 1u) << "no change rebuilds nothing";

  project.dbc_databases[1].record.FileNameSerialized = "chassis";
  haldora::project::library_rows(rows, project);
  EXPECT_EQ(rows.rebuilds, 2u);
  EXPECT_EQ(rows.labels[1], (pl::RowLabel{"chassis", 0}));
}

TEST(LinkedDatabaseRows, LabelsAreUniqueAmongTheRows) {
  hp::Project project = project_with({"engine", "engine"}, {});
  pl::DatabaseRows rows;
  haldora::project::library_rows(rows, project);
  ASSERT_EQ(rows.labels.size(), 2u);
  EXPECT_NE(rows.labels[0].label, rows.labels[1].label);
}

TEST(LinkedDatabaseRows, A2lCacheSharesOneCopyAndEmptiesWithTheLastEntry) {
  hp::Project project = project_with({"engine"}, {"ecu"});
  pl::DatabaseRows rows;
  haldora::project::library_rows(rows, project);
  ASSERT_EQ(rows.a2l_cache.size(), 1u);
  const auto shared = rows.a2l_cache.at("ecu").data;
  ASSERT_TRUE(shared);
  // A rebuild for another reason reuses the copy.
  project.dbc_databases[0].record.FileNameSerialized = "engine2";
  haldora::project::library_rows(rows, project);
  EXPECT_EQ(rows.rebuilds, 2u);
  EXPECT_EQ(rows.a2l_cache.at("ecu").data, shared);
  EXPECT_EQ(rows.rows.back().database.a2l_entry(), shared.get());

  project.a2l_files.clear();
  haldora::project::library_rows(rows, project);
  EXPECT_TRUE(rows.a2l_cache.empty());
  EXPECT_EQ(rows.rows.size(), 1u);
}

// The CAN and LIN rows hold the copies of the rows cache: a database is
// copied once, when its name is new or its contents changed under its name,
// and every rebuild in between shares that copy.
TEST(LinkedDatabaseRows, DatabasesAreCopiedOnlyWhenNewOrChanged) {
  hp::Project project = project_with({"engine"}, {});
  project.dbc_databases[0].record.Messages.resize(2);
  project.dbc_databases[0].record.ImportWarnings = {"a warning"};
  dbc::model::LdfFile doors;
  doors.FileName = "/db/doors.ldf";
  doors.FileNameSerialized = "doors";
  project.ldf_files.push_back({doors, {}});
  pl::DatabaseRows rows;
  haldora::project::library_rows(rows, project);
  ASSERT_EQ(rows.rows.size(), 2u);
  // Held here, so that a fresh copy could not take the same address.
  const LibraryDatabase held_engine = rows.rows[0].database;
  const LibraryDatabase held_lin = rows.rows[1].database;
  const dbc::model::DbcDatabase* engine = held_engine.can();
  const dbc::model::LdfFile* lin = held_lin.lin();
  ASSERT_TRUE(engine && lin);
  EXPECT_NE(engine, &project.dbc_databases[0].record) << "a copy, not the project's own";
  EXPECT_EQ(rows.rows[0].path, fs::path("/db/engine.dbc"));
  EXPECT_EQ(rows.rows[0].warnings, std::vector<std::string>{"a warning"});
  EXPECT_EQ(rows.rows[1].path, fs::path("/db/doors.ldf"));

  // A rebuild for another reason (an A2L entry added) copies nothing.
  project.a2l_files.push_back({});
  haldora::project::library_rows(rows, project);
  EXPECT_EQ(rows.rebuilds, 2u);
  EXPECT_EQ(rows.rows[0].database.can(), engine);
  EXPECT_EQ(rows.rows[1].database.lin(), lin);

  // Contents changed under the name: the row shows them.
  project.dbc_databases[0].record.Messages.resize(3);
  haldora::project::library_rows(rows, project);
  ASSERT_NE(rows.rows[0].database.can(), nullptr);
  EXPECT_EQ(rows.rows[0].database.can()->Messages.size(), 3u);

  // An ARXML import keeps its kind through the shared copy.
  project.dbc_databases[0].record.FileName = "/db/Body.ARXML";
  project.dbc_databases[0].record.FileNameSerialized = "body";
  haldora::project::library_rows(rows, project);
  EXPECT_EQ(rows.rows[0].kind(), haldora::library::DatabaseKind::Arxml);
  EXPECT_EQ(rows.keys[0].kind, pl::ProjectDatabaseKind::CanImport);
  EXPECT_EQ(rows.rows[0].path, fs::path("/db/Body.ARXML"));
}

std::vector<LibraryEntry> library() {
  std::vector<LibraryEntry> entries;
  const auto add = [&entries](LibraryDatabase database, fs::path path) {
    LibraryEntry entry;
    entry.database = std::move(database);
    entry.path = std::move(path);
    entries.push_back(std::move(entry));
  };
  add(LibraryDatabase::dbc({}), "/db/engine.dbc");
  add(LibraryDatabase::ldf({}), "/db/doors.ldf");
  add(LibraryDatabase::arxml({}), "/db/body.arxml");
  add(LibraryDatabase::a2l({}), "/db/ecu.a2l");
  return entries;
}

TEST(LogDatabaseChooser, ListsFittingEntriesAndSelectsByComponents) {
  const std::vector<LibraryEntry> entries = library();
  using E = pl::ChoiceEntry;
  EXPECT_EQ(pl::database_choice_entries(std::nullopt, entries, false),
            (std::vector<E>{{"No database", std::nullopt, true},
                            {"engine.dbc", fs::path("/db/engine.dbc"), false},
                            {"body.arxml", fs::path("/db/body.arxml"), false}}));
  EXPECT_EQ(pl::database_choice_entries(fs::path("/db//doors.ldf"), entries, true),
            (std::vector<E>{{"No database", std::nullopt, false}, {"doors.ldf", fs::path("/db/doors.ldf"), true}}));
}

TEST(LogDatabaseChooser, NoDatabaseClearsTheChoiceAndAnEntryStoresItsPath) {
  testkit::gui::FormHarness harness;
  const std::vector<LibraryEntry> entries = library();
  std::optional<fs::path> choice = fs::path("/db/engine.dbc");
  bool changed = false;
  ImVec2 first{};
  float line = 0.0f;
  // The popup's contents drawn straight into the window: its first entry
  // starts at the cursor.
  const auto draw = [&](haldora::gui::DrawArea&) {
    first = ImGui::GetCursorScreenPos();
    line = ImGui::GetTextLineHeightWithSpacing();
    changed |= pl::database_choice(choice, entries, false);
  };
  harness.frame(draw);
  harness.click({first.x + 4.0f, first.y + 4.0f}, draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(choice, std::nullopt);
  changed = false;
  harness.click({first.x + 4.0f, first.y + 2.0f * line + 4.0f}, draw);
  EXPECT_TRUE(changed);
  EXPECT_EQ(choice, fs::path("/db/body.arxml"));
}

TEST(LteLogs, NamesKeepTheirCase) {
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {"lte_check_.log", true},       {"lte_check_20240101_101010.log", true}, {"LTE_CHECK_1.LOG", false},
      {"lte_check_1.txt", false},     {"xlte_check_1.log", false},            {"lte_check", false},
  };
  for (const auto& c : cases) EXPECT_EQ(haldora::lte_check::is_lte_log_name(c.name), c.matches) << c.name;
}

TEST(LteLogs, NextSkipsUnreadableEntriesAndEndsWithNothing) {
  std::vector<haldora::lte_check::ListingStep> steps = {
      fs::path("/f/notes.txt"), std::unexpected(std::make_error_code(std::errc::permission_denied)),
      fs::path("/f/lte_check_1.log"), fs::path("/f/LTE_CHECK_2.LOG"), fs::path("/f/lte_check_3.log")};
  std::size_t at = 0;
  const haldora::lte_check::FolderListing listing = [&]() -> haldora::lte_check::ListingStep {
    if (at == steps.size()) return std::nullopt;
    return steps[at++];
  };
  EXPECT_EQ(haldora::lte_check::next_lte_log(listing), fs::path("/f/lte_check_1.log"));
  EXPECT_EQ(haldora::lte_check::next_lte_log(listing), fs::path("/f/lte_check_3.log"));
  EXPECT_EQ(haldora::lte_check::next_lte_log(listing), std::nullopt);
  EXPECT_EQ(haldora::lte_check::next_lte_log(listing), std::nullopt);
}

TEST(LteLogs, FoundInARealFolder) {
  testkit::TempDir dir;
  for (const char* name : {"lte_check_a.log", "other.log", "LTE_CHECK_B.LOG"}) std::ofstream(dir.path() / name) << "x";
  const haldora::lte_check::FolderListing listing = haldora::lte_check::list_folder(dir.path());
  EXPECT_EQ(haldora::lte_check::next_lte_log(listing), dir.path() / "lte_check_a.log");
  EXPECT_EQ(haldora::lte_check::next_lte_log(listing), std::nullopt);
  EXPECT_EQ(haldora::lte_check::next_lte_log(haldora::lte_check::list_folder(dir.path() / "missing")), std::nullopt);
}

TEST(HealthCheckList, ReadingTextGroupTitlesOnceAndSectionsWhenPresent) {
  testkit::gui::FormHarness harness;
  haldora::pro_health::ProHealthState state;
  haldora::pro_health::pane::ModemLogsDrawn drawn;
  const auto draw = [&](haldora::gui::DrawArea& area) {
    drawn = haldora::pro_health::modem_logs(state, area, {});
  };
  harness.frame(draw);
  EXPECT_TRUE(drawn.reading);
  EXPECT_TRUE(drawn.titles.empty());

  using haldora::pro_health::ProCheckRow;
  state.rows = {ProCheckRow{"up", "Network", "Link"}, ProCheckRow{"4G", "Network", "Route"},
                ProCheckRow{"3", "Uploads", "Queue"}};
  harness.frame(draw);
  EXPECT_FALSE(drawn.reading);
  EXPECT_EQ(drawn.titles, (std::vector<std::string>{"Network", "Uploads"}));
  EXPECT_TRUE(drawn.sections.empty());

  state.current_report.emplace();
  state.current_report->ppp_log = {"CONNECT"};
  harness.frame(draw);
  EXPECT_EQ(drawn.sections, (std::vector<std::string>{"4G modem log"}));
  state.current_report->failover_log = {"switched"};
  harness.frame(draw);
  EXPECT_EQ(drawn.sections, (std::vector<std::string>{"4G modem log", "Wi-Fi / 4G failover log"}));
}

TEST(TextIdArea, AtLeast64By64AndRunsItsContents) {
  testkit::gui::FormHarness harness;
  ImRect small;
  ImRect large;
  ImRect inner;
  harness.frame([&](haldora::gui::DrawArea& area) {
    small = haldora::common::text_id_area(area, "summary", {10.0f, 20.0f},
                                          [&](haldora::gui::DrawArea& in) { inner = in.rect(); });
    large = haldora::common::text_id_area(area, "other", {200.0f, 100.0f}, {});
  });
  EXPECT_EQ(small.GetWidth(), 64.0f);
  EXPECT_EQ(small.GetHeight(), 64.0f);
  EXPECT_EQ(inner.Min.x, small.Min.x);
  EXPECT_EQ(inner.Max.y, small.Max.y);
  EXPECT_EQ(large.GetWidth(), 200.0f);
  EXPECT_EQ(large.Min.y, small.Max.y) << "the cursor moves below";
}

}  // namespace project_small_bodies_test
