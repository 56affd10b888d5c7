/*
 * Checks the rows that show a project's own databases: their labels, their kinds, and when their
 * content is copied. build_library_rows keeps its rows and copies in a cache that the caller
 * passes in again, so the tests call it twice around a change and compare what comes back. A copy
 * is reused while the database keeps its name and the project's database_revision stays the same;
 * code that replaces a database under its old name has to raise that number.
 */
#include "library/rows.hpp"

#include <gtest/gtest.h>

namespace haldora::common {
namespace library_rows_test {

using haldora_model::project::LibraryDbc;
using haldora_model::project::LibraryLdf;
using haldora_model::project::Project;

// The name ends up as the row's name and the path decides label and kind. The single message
// exists so that a test can tell by its CANID which version of the database was copied.
LibraryDbc can_database(std::string name, std::string path, std::uint32_t message_id = 0x100) {
  LibraryDbc out;
  out.record.FileNameSerialized = std::move(name);
  out.record.FileName = std::move(path);
  out.record.Messages.emplace_back();
  out.record.Messages.back().CANID = message_id;
  return out;
}

LibraryLdf lin_database(std::string name, std::string path) {
  LibraryLdf out;
  out.record.FileNameSerialized = std::move(name);
  out.record.FileName = std::move(path);
  return out;
}

// Valid for DBC and ARXML rows, which both hold a DbcDatabase; on an LDF row std::get throws.
const dbc::model::DbcDatabase& can_content(const LibraryRow& row) {
  return std::get<dbc::model::DbcDatabase>(*row.content);
}

TEST(ProjectDatabaseLabel, SameFileNamesGetTheDatabaseName) {
  struct Case {
    const char* path;
    const char* name;
    const char* label;
  };
  // One used-label list across the rows, as in one rebuild.
  const Case cases[] = {
      {"C:\\dbs\\Body.dbc", "Body", "Body.dbc (project)"},
      {"/other/Body.dbc", "Body2", "Body.dbc (project, Body2)"},
      {"Body.dbc", "Body3", "Body.dbc (project, Body3)"},
      {"", "Powertrain", "Powertrain (project)"},
      {"C:\\dbs\\", "Chassis", "Chassis (project)"},
      {"x/Engine.dbc", "Engine", "Engine.dbc (project)"},
  };
  // Each call appends the label it returns, so later rows are checked against earlier ones: the
  // first Body.dbc gets the short form, and the second finds it taken and adds its name, Body2. A
  // path with no file name, such as "C:\dbs\", falls back to the database name.
  UsedLabels used;
  for (const Case& c : cases) EXPECT_EQ(project_database_label(used, c.path, c.name), c.label) << c.path;
  ASSERT_EQ(used.size(), std::size(cases));
  EXPECT_EQ(used[1], (std::pair<std::string, bool>{"Body.dbc (project, Body2)", true}));
}

TEST(ProjectDatabaseLabel, EarlierLabelsCompareAsPaths) {
  UsedLabels used = {{"a/b (project)", true}};
  EXPECT_EQ(project_database_label(used, "x\\a\\b", "N"), "b (project)");  // "b (project)" is not "a/b (project)"
  // With an empty path the name is the base and gives "dir/Body.dbc (project)". That equals the
  // used label once both kinds of slash count as separators, so the name is added in the brackets.
  UsedLabels slashed = {{"dir\\Body.dbc (project)", true}};
  // A label holding a separator is compared component by component.
  EXPECT_EQ(project_database_label(slashed, "", "dir/Body.dbc"), "dir/Body.dbc (project, dir/Body.dbc)");
}

TEST(CanDatabaseKind, ArxmlByExtension) {
  struct Case {
    const char* path;
    LibraryRowKind kind;
  };
  // Only the last extension of the last path component counts, in any letter case. A leading dot
  // starts a name and not an extension, so ".arxml" and "a/.arxml" are DBC, as is a file inside a
  // directory called dir.arxml.
  const Case cases[] = {
      {"Body.ARXML", LibraryRowKind::Arxml},   {"C:\\x\\Body.arxml", LibraryRowKind::Arxml},
      {"Body.arxml.dbc", LibraryRowKind::Dbc}, {".arxml", LibraryRowKind::Dbc},
      {"dir.arxml/Body", LibraryRowKind::Dbc}, {"Body.arxm", LibraryRowKind::Dbc},
      {"Body.arxmls", LibraryRowKind::Dbc},    {"a/.arxml", LibraryRowKind::Dbc},
      {"Body.dbc", LibraryRowKind::Dbc},
  };
  for (const Case& c : cases) EXPECT_EQ(can_database_kind(c.path), c.kind) << c.path;
}

TEST(LibraryRows, RowsInProjectOrderWithKindsAndLabels) {
  Project project;
  project.dbc_databases = {can_database("Body", "a/Body.dbc"), can_database("Gateway", "b/Gateway.ARXML"),
                           can_database("Body2", "c\\Body.dbc")};
  project.ldf_files = {lin_database("Seats", "d/Seats.ldf")};
  LibraryRowsCache cache;
  // CAN databases come first and LDF files after them, each group in the project's order.
  const auto& rows = build_library_rows(cache, {}, project);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].kind, LibraryRowKind::Dbc);
  EXPECT_EQ(rows[0].label, "Body.dbc (project)");
  EXPECT_EQ(rows[1].kind, LibraryRowKind::Arxml);
  EXPECT_EQ(rows[2].label, "Body.dbc (project, Body2)");
  EXPECT_EQ(rows[3].kind, LibraryRowKind::Ldf);
  EXPECT_EQ(rows[3].name, "Seats");
  EXPECT_TRUE(std::holds_alternative<dbc::model::LdfFile>(*rows[3].content));
}

TEST(LibraryRows, UnchangedProjectReturnsTheSameRowsWithoutCopying) {
  Project project;
  project.dbc_databases = {can_database("Body", "Body.dbc")};
  LibraryRowsCache cache;
  // Taken by value on purpose: the copied rows share ownership of the content and keep it alive,
  // so an equal pointer later means the same object and not a new one at a reused address.
  const auto first = build_library_rows(cache, {{"DBC", "Lib"}}, project);
  const auto* before = first[0].content.get();
  // A change of the database in place, not signalled, is not looked at: the
  // rows stay the very same.
  project.dbc_databases[0].record.Messages.clear();
  const auto& again = build_library_rows(cache, {{"DBC", "Lib"}}, project);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].content.get(), before);
  // A library change rebuilds, but an entry whose name stays keeps its copy.
  const auto& relabelled = build_library_rows(cache, {{"DBC", "Lib"}, {"LDF", "Lib2"}}, project);
  EXPECT_EQ(relabelled[0].content.get(), before);
  // The key puts the library's name before its type, so the pair {"DBC", "Lib"} becomes "Lib|DBC".
  EXPECT_EQ(cache.key.front(), "Lib|DBC");
}

TEST(LibraryRows, RenameDropsTheEntryAndCopiesAnew) {
  Project project;
  project.dbc_databases = {can_database("Body", "Body.dbc", 0x100)};
  LibraryRowsCache cache;
  build_library_rows(cache, {}, project);
  // The revision is left alone here: the changed name is enough to rebuild the rows.
  project.dbc_databases[0] = can_database("Body renamed", "Body.dbc", 0x200);
  const auto& rows = build_library_rows(cache, {}, project);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Body renamed");
  EXPECT_EQ(can_content(rows[0]).Messages.at(0).CANID, 0x200u);
  // The entry under the old name has to go, or the cache would grow with each rename.
  EXPECT_FALSE(cache.entries.contains("Body"));
  EXPECT_EQ(cache.entries.size(), 1u);
}

TEST(LibraryRows, ReplacedDatabaseUnderTheSameNameIsCopiedAgain) {
  Project project;
  project.dbc_databases = {can_database("Body", "Body.dbc", 0x100)};
  LibraryRowsCache cache;
  build_library_rows(cache, {}, project);
  // A re-import replaces the database under its name and raises the revision.
  project.dbc_databases[0] = can_database("Body", "Body.dbc", 0x300);
  // Name and path are unchanged, so this number is what tells the cache to copy again; without it
  // the row would still show message 0x100.
  ++project.database_revision;
  const auto& rows = build_library_rows(cache, {}, project);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(can_content(rows[0]).Messages.at(0).CANID, 0x300u);
}

}  // namespace library_rows_test
}  // namespace haldora::common
