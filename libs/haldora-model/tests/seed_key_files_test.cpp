/*
 * Checks how a seed/key file kept as a project entry is recognised and written out to disk.
 * `has_seed_key_entry` compares an entry's name with the file name at the end of a path, and
 * `resolve_seed_key_file` writes the matching entry below a folder and returns the text to use
 * from then on. That call has three good outcomes here: the path of the written file, the given
 * text unchanged, or the given text with a warning when a name cannot be used. The tests that
 * write use their own temporary folder, so whether "SeedKeyFiles" exists there shows if anything
 * was written.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "haldora_model/project/module_scheme.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using haldora_model::project::Project;
using haldora_model::project::ProjectEntry;
using haldora_model::project::module_scheme::has_seed_key_entry;
using haldora_model::project::module_scheme::resolve_seed_key_file;

ProjectEntry entry(std::string name, std::string content = "key") {
  ProjectEntry e;
  e.name = std::move(name);
  e.content.assign(content.begin(), content.end());
  return e;
}

// Binary mode keeps the bytes as stored. A file that cannot be opened reads as an empty text, so a
// missing file fails the comparison with the expected content.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SeedKeyEntry, MatchesTheNamedFileAfterAnyPrefix) {
  struct Case {
    std::string entry;
    std::string path;
    bool expected;
  };
  // Case does not count, and both '\\' and '/' end a folder part: "C:\\seed\\KEY.DLL" is reduced
  // to "KEY.DLL", which matches the "Key.dll" left after the prefix.
  const std::vector<Case> cases = {
      // The third prefix has no trailing '_': one '_' after it is skipped.
      {"zezaridad_can0_seedkey_cal_Key.dll", "C:\\seed\\KEY.DLL", true},
      {"can0_module0_seedkey_cal_key.dll", "/home/u/key.dll", true},
      {"can0_seedkey_cal_key.dll", "key.dll", true},
      {"can0_seedkey_cal_key.dll", "other.dll", false},
      {"can0_seedkey_cal_key.dll", "C:\\seed\\", false},  // no file name
      {"can0_seedkey_cal_key.dll", "  ", false},
      {"can0_seedkey_daq_key.dll", "key.dll", false},  // another resource
  };
  for (const Case& c : cases) {
    const std::vector<ProjectEntry> entries{entry(c.entry)};
    EXPECT_EQ(has_seed_key_entry(entries, 0, "cal", c.path), c.expected) << c.entry << " " << c.path;
  }
}

TEST(SeedKeyFile, WritesTheEntryBelowTheModuleFolder) {
  testkit::TempDir dir;
  Project project;
  project.name = "Truck";
  project.entries = {entry("can2_module3_seedkey_daq_seed.so", "bytes")};
  const auto r = resolve_seed_key_file(project, 2, 3, "daq", "C:\\old\\seed.so", dir.path());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  // Bus 2 and module 3 give the folders "CAN2" and "Module3". What is left of the entry name after
  // "can2_module3_seedkey_daq_" gives "seed.so".
  const fs::path expected = dir.path() / "SeedKeyFiles" / "Truck" / "CAN2" / "Module3" / "seed.so";
  EXPECT_EQ(r->text, expected.string());
  EXPECT_FALSE(r->warning);
  EXPECT_EQ(read(expected), "bytes");
  struct stat st {};
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  // The mask 0111 covers the execute bits of owner, group and others. None may be set, even for a
  // ".so".
  EXPECT_EQ(st.st_mode & 0111, 0u);
}

TEST(SeedKeyFile, NoFolderOrNoEntryKeepsTheText) {
  testkit::TempDir dir;
  Project project;
  project.entries = {entry("can0_module1_seedkey_cal_a.dll")};
  const auto no_folder = resolve_seed_key_file(project, 0, 1, "cal", "C:\\a.dll", std::nullopt);
  ASSERT_TRUE(no_folder);
  EXPECT_EQ(no_folder->text, "C:\\a.dll");
  // The entry belongs to module 1 and module 2 is asked for, so nothing matches although a folder
  // is given.
  const auto no_entry = resolve_seed_key_file(project, 0, 2, "cal", "C:\\a.dll", dir.path());
  ASSERT_TRUE(no_entry);
  EXPECT_EQ(no_entry->text, "C:\\a.dll");
  EXPECT_FALSE(fs::exists(dir.path() / "SeedKeyFiles"));
}

TEST(SeedKeyFile, NameFromTheModuleTextWhenTheEntryDoesNotCarryOne) {
  testkit::TempDir dir;
  Project project;
  project.name = "P";
  // Only an extension follows the resource "cal", so the entry offers no file name and the last
  // part of the module's text is used: "D:\\keys\\Mine.dll" gives "Mine.dll".
  project.entries = {entry("zezaridad_can0_seedkey_cal.bin")};
  const auto r = resolve_seed_key_file(project, 0, 0, "cal", "D:\\keys\\Mine.dll", dir.path());
  ASSERT_TRUE(r);
  EXPECT_EQ(fs::path(r->text).filename(), "Mine.dll");
  // A blank text names the file after the entry.
  const auto blank = resolve_seed_key_file(project, 0, 0, "cal", " ", dir.path());
  ASSERT_TRUE(blank);
  EXPECT_EQ(fs::path(blank->text).filename(), "zezaridad_can0_seedkey_cal.bin");
}

TEST(SeedKeyFile, NamesThatLeaveTheFolderAreRefused) {
  struct Case {
    std::string entry;
    std::string text;
    std::string project_name;
  };
  // The unusable name comes from the entry, the project or the module's text in turn. The explicit
  // length 28 keeps the zero byte and the "b" after it; without it the string would end after 26
  // characters, at "a".
  const std::vector<Case> cases = {
      {"can0_module1_seedkey_cal_..", "", "P"},
      {"can0_module1_seedkey_cal_x", "", ".."},
      {"can0_module1_seedkey_cal_x", "", "a/b"},
      {"can0_module1_seedkey_cal_x", "", "a\\b"},
      {"can0_module1_seedkey_cal_x", "", ""},
      {"can0_module1_seedkey_cal_x", "", "."},
      {std::string("can0_module1_seedkey_cal_a\0b", 28), "", "P"},
      {"zezaridad_can0_seedkey_cal", "C:\\keys\\..", "P"},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    Project project;
    project.name = c.project_name;
    project.entries = {entry(c.entry)};
    // The name starting with "zezaridad" has no module part and is looked up as module 0; the
    // others name module 1.
    const std::int32_t module = c.entry.starts_with("zezaridad") ? 0 : 1;
    const auto r = resolve_seed_key_file(project, 0, module, "cal", c.text, dir.path());
    // A refused name is not an error: the call succeeds, hands the text back and sets the warning.
    ASSERT_TRUE(r) << c.entry;
    EXPECT_EQ(r->text, c.text) << c.entry << " / " << c.project_name;
    EXPECT_TRUE(r->warning) << c.entry << " / " << c.project_name;
    // The names are checked before any folder is made, so not even the top one may exist.
    EXPECT_FALSE(fs::exists(dir.path() / "SeedKeyFiles")) << c.entry << " / " << c.project_name;
  }
}

TEST(SeedKeyFile, PlantedLinkIsReplacedNotFollowed) {
  testkit::TempDir dir;
  Project project;
  project.name = "P";
  project.entries = {entry("can0_module1_seedkey_cal_k.bin", "new")};
  const fs::path folder = dir.path() / "SeedKeyFiles" / "P" / "CAN0" / "Module1";
  fs::create_directories(folder);
  const fs::path outside = dir.path() / "outside.txt";
  { std::ofstream(outside) << "keep"; }
  // The link sits at the exact path the entry will be written to. Writing through it would change
  // "outside.txt" to "new" and leave the link in place.
  fs::create_symlink(outside, folder / "k.bin");
  const auto r = resolve_seed_key_file(project, 0, 1, "cal", "", dir.path());
  ASSERT_TRUE(r);
  EXPECT_FALSE(fs::is_symlink(folder / "k.bin"));
  EXPECT_EQ(read(folder / "k.bin"), "new");
  EXPECT_EQ(read(outside), "keep");
}

}  // namespace
