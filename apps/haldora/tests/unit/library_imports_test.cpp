// Reading database files into project records and adding them to a project.

#include <gtest/gtest.h>

#include <chrono>

#include "library/imports.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace library_imports_test {

using namespace haldora::library;
namespace fs = std::filesystem;

constexpr std::string_view kDbc =
    "VERSION \"\"\nNS_ :\nBS_:\nBU_: ECU\n"
    "BO_ 256 Engine: 8 ECU\n SG_ EngineRPM : 0|16@1+ (1,0) [0|8000] \"rpm\" ECU\n";
// Differs from kDbc in its message and signal. Written under the same file name and time, it makes
// two imports that only their content tells apart.
constexpr std::string_view kOtherDbc =
    "VERSION \"\"\nNS_ :\nBS_:\nBU_: ECU\n"
    "BO_ 257 Brake: 8 ECU\n SG_ Pressure : 0|16@1+ (1,0) [0|8000] \"bar\" ECU\n";

// 1 February 2024, 14:30:00 UTC.
void set_time(const fs::path& path) {
  using namespace std::chrono;
  const sys_seconds at = sys_days(year(2024) / February / 1) + hours(14) + minutes(30);
  // The file clock may count from another epoch than the system clock, so the time is converted
  // rather than copied.
  fs::last_write_time(path, file_clock::from_sys(at));
}

TEST(LibraryImports, StoredNameIsTheLocalModificationTime) {
  // POSIX zone strings count hours west of UTC, so "CET-1" is one hour ahead: 14:30 UTC becomes
  // 15:30 local time.
  const testkit::ZoneGuard zone("CET-1");
  const testkit::TempDir dir;
  const fs::path file = dir.write("Engine.DBC", kDbc);
  set_time(file);
  // The name is the lower-cased file name, then day, month, year, hour, minute and second, then
  // ".isf". With the second argument true the hour runs on a 12-hour clock, so 15 turns into 03.
  EXPECT_EQ(stored_name(file, false), "engine.dbc01022024153000.isf");
  EXPECT_EQ(stored_name(file, true), "engine.dbc01022024033000.isf");
  // Names a Linux file may hold but an archive member may not.
  const fs::path odd = dir.write("a\\b:c\x01.dbc", kDbc);
  set_time(odd);
  EXPECT_EQ(stored_name(odd, false), "a_b_c_.dbc01022024153000.isf");
}

TEST(LibraryImports, ExtensionsAndFailureTexts) {
  const testkit::TempDir dir;
  const auto text_of = [](const fs::path& p) {
    const auto batch = import_database_file(p, false);
    return batch ? std::string("ok") : batch.error();
  };
  const fs::path upper = dir.write("data.DBC", kDbc);
  // Neither this name nor ".dbc" has an extension for std::filesystem: one has no dot, the other
  // only a leading dot. Both are refused although their content is a valid DBC.
  const fs::path bare = dir.write("dbc", kDbc);
  const fs::path dotted = dir.write(".dbc", kDbc);
  const fs::path no_messages = dir.write("nodes.dbc", "VERSION \"\"\nNS_ :\nBS_:\nBU_: ECU\n");
  // An LDF without frames is accepted, unlike a DBC or an ARXML without messages.
  const fs::path empty_ldf = dir.write("empty.ldf", "LIN_description_file;\nLIN_protocol_version = \"2.1\";\n"
                                                    "LIN_language_version = \"2.1\";\nLIN_speed = 19.2 kbps;\n");
  const fs::path no_frames = dir.write("empty.arxml",
                                       "<?xml version=\"1.0\"?><AUTOSAR xmlns=\"http://autosar.org/schema/r4.0\"></AUTOSAR>");
  const fs::path missing = dir / "gone.dbc";
  // "x.txt" is never written, yet its text is about the file type and not an I/O error: the
  // extension is checked before the file is opened.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {upper, "ok"},
      {bare, bare.string() + ": not a DBC, ARXML, LDF or A2L file"},
      {dotted, dotted.string() + ": not a DBC, ARXML, LDF or A2L file"},
      {dir / "x.txt", (dir / "x.txt").string() + ": not a DBC, ARXML, LDF or A2L file"},
      {no_messages, no_messages.string() + ": the database has no messages"},
      {empty_ldf, "ok"},
      {no_frames, "Not found CAN frames in this file."},
      {missing, missing.string() + ": I/O error: No such file or directory"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(text_of(path), want) << path;

  // The second argument comes back as the batch's `flag`.
  const auto batch = import_database_file(upper, true);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->dbc_databases.size(), 1u);
  EXPECT_EQ(batch->dbc_databases[0].Messages[0].Name, "Engine");
  EXPECT_EQ(batch->dbc_databases[0].FileName, upper.string());
  EXPECT_TRUE(batch->flag);
  EXPECT_EQ(batch->kind, ImportFileKind::Dbc);
}

TEST(LibraryImports, DuplicatesAreRefusedAndClashesRenamed) {
  const testkit::ZoneGuard zone("UTC0");
  const testkit::TempDir dir;
  const fs::path file = dir.write("Engine.dbc", kDbc);
  set_time(file);
  haldora_model::project::Project project;
  auto first = apply_imports(project, *import_database_file(file, false), false);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (AppliedImport{"engine.dbc01022024143000.isf", "Engine.dbc", false}));
  EXPECT_EQ(apply_imports(project, *import_database_file(file, false), false).error(),
            "Engine.dbc is already in the project library");

  // Same name and time, other messages: stored as base-2, or base-3 once
  // any kind of database holds base-2.
  dir.write("Engine.dbc", kOtherDbc);
  // Writing the file again moved its modification time. Without this reset the stored names would
  // differ and there would be no clash to resolve.
  set_time(file);
  // Copied before the second import, so `taken` holds only the first database and "-2" is still
  // free in it.
  haldora_model::project::Project taken = project;
  auto second = apply_imports(project, *import_database_file(file, false), true);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (AppliedImport{"engine.dbc01022024143000-2.isf", "Engine.dbc", true}));
  // The renamed one also counts as a duplicate of its base.
  EXPECT_FALSE(apply_imports(project, *import_database_file(file, false), false));

  grobuf::records::A2lEntry a2l;
  // The A2L entry takes the "-2" name, so the DBC import has to go on to "-3": the search for a
  // free name covers other kinds of database as well.
  a2l.FileNameSerialized = "engine.dbc01022024143000-2.isf";
  taken.a2l_files.push_back({a2l, {}});
  EXPECT_EQ(apply_imports(taken, *import_database_file(file, false), false)->stored_name,
            "engine.dbc01022024143000-3.isf");

  EXPECT_EQ(apply_imports(project, ImportBatch{}, false).error(), "nothing was imported");
}

TEST(LibraryImports, A2lEntriesAreComparedByStoredNameOnly) {
  haldora_model::project::Project project;
  ImportBatch batch;
  grobuf::records::A2lEntry entry;
  entry.FileName = "/x/ecu.a2l";
  entry.FileNameSerialized = "ecu.a2l01022024143000.isf";
  // The module must exist, because its name is changed through the pointer-like access further
  // down.
  entry.Module.emplace();
  batch.a2l_entries = {entry};
  EXPECT_EQ(*apply_imports(project, batch, false), (AppliedImport{"ecu.a2l01022024143000.isf", "ecu.a2l", false}));
  // Other content under the same stored name: still refused, never renamed.
  batch.a2l_entries[0].Module->Name = "Other";
  EXPECT_EQ(apply_imports(project, batch, false).error(), "ecu.a2l is already in the project library");
  EXPECT_EQ(project.a2l_files.size(), 1u);
}

// The search finds an upper-case keyword anywhere in the file, even among bytes that are not valid
// UTF-8. Lower-case spellings don't count, and a missing file simply gives false.
TEST(LibraryImports, LooksLikeDbc) {
  const testkit::TempDir dir;
  EXPECT_TRUE(looks_like_dbc(dir.write("a.txt", "junk \xff BO_ 1")));
  EXPECT_FALSE(looks_like_dbc(dir.write("b.txt", "version bo_ ns")));
  EXPECT_FALSE(looks_like_dbc(dir / "missing"));
  // The file is read in pieces: a keyword across two pieces still counts.
  for (const std::size_t before : {std::size_t{65536 - 3}, std::size_t{65536 - 7}, std::size_t{65536}}) {
    // The three offsets put "VERSION" across the 65536-byte mark (three letters before it), right
    // up against it, and just behind it.
    EXPECT_TRUE(looks_like_dbc(dir.write("long.txt", std::string(before, 'x') + "VERSION" + std::string(70000, 'y'))))
        << before;
  }
  // "VERSIO" ends exactly at byte 65536 (65530 + 6) and a "y" follows, so a keyword begun before
  // the mark must not count as found without its last letter.
  EXPECT_FALSE(looks_like_dbc(dir.write("long.txt", std::string(65530, 'x') + "VERSIO" + std::string(70000, 'y'))));
}

}  // namespace library_imports_test
