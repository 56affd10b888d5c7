/*
 * Exercises the project list, its folders file, the names given to module files and the list of
 * recent files, on real files in temporary folders. The fixture holds a manager whose list is
 * saved in a "settings" folder. Tests fill that list by reading folders from disk, apply a folder
 * change to the manager, then compare three things that must agree: the list in memory, the files
 * on disk and the bytes of ProjectFolders.txt. The tests outside the fixture build their own
 * values and share no state.
 */
#include "haldora_model/project_manager.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "haldora_model/accounts/project_folders.hpp"
#include "haldora_model/project/open.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"

namespace {

namespace fs = std::filesystem;
namespace pm = haldora_model::project_manager;
namespace ha = haldora_model::accounts;
using haldora_model::project::open::list_project_files;

std::vector<std::string> paths(const pm::ProjectList& list) {
  std::vector<std::string> out;
  for (const auto& p : list.project_files) out.push_back(p.path);
  return out;
}

std::string s(const fs::path& p) { return p.string(); }

class ProjectManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder must exist before a change is applied, because a completed change writes
    // ProjectFolders.txt into it and folders_file() reads it back from there.
    fs::create_directories(dir_ / "settings");
    manager_.project_list = pm::ProjectList{s(dir_ / "settings"), {}, {}, {}};
  }
  pm::ProjectList& list() { return *manager_.project_list; }
  std::string folders_file() const { return testkit::TempDir::read(dir_ / "settings" / "ProjectFolders.txt"); }
  fs::path folder(const char* name) {
    fs::create_directories(dir_ / name);
    return dir_ / name;
  }

  testkit::TempDir dir_;
  pm::ProjectManager manager_;
};

TEST_F(ProjectManagerTest, ListingOrderAndIgnoredNames) {
  const fs::path f = folder("proj");
  // The extension is compared without case, so B.ZPF and d.Zpf count. "zpf" has no extension, and
  // neither has ".zpf" by the rules of std::filesystem, where a leading dot belongs to the stem.
  for (const char* name : {"B.ZPF", "a.zpf", "c.xml", "Z.XML", "x.zpf.bak", "y.xmlx", "zpf", ".zpf", "d.Zpf"}) {
    testkit::TempDir::read(dir_.write(std::string("proj/") + name, "x"));
  }
  fs::create_directories(f / "sub.zpf");  // a folder is not a project
  // The link's target does not exist, so the name ends in .zpf but leads to no file, and it is
  // missing from the expected list.
  fs::create_symlink(f / "missing.zpf", f / "broken.zpf");
  fs::create_symlink(f / "a.zpf", f / "link.zpf");  // a link to a file is one
  list_project_files(list(), s(f));
  // The .zpf files come before the .xml files, and each group is sorted without case: a, B, d,
  // link, then c, Z. Plain byte order would put B.ZPF before a.zpf.
  EXPECT_EQ(paths(list()), (std::vector<std::string>{s(f / "a.zpf"), s(f / "B.ZPF"), s(f / "d.Zpf"),
                                                     s(f / "link.zpf"), s(f / "c.xml"), s(f / "Z.XML")}));
  // Listing it again adds nothing.
  list_project_files(list(), s(f));
  EXPECT_EQ(list().project_files.size(), 6u);
}

TEST_F(ProjectManagerTest, UnreadableFolderAddsNothing) {
  list_project_files(list(), s(dir_ / "no such folder"));
  EXPECT_TRUE(list().project_files.empty());
}

// On a case-sensitive disk /data/Proj and /data/proj are two folders.
TEST_F(ProjectManagerTest, FoldersDifferingOnlyInCaseAreDifferentFolders) {
  const fs::path lower = folder("proj");
  const fs::path upper = folder("Proj");
  dir_.write("proj/a.zpf", "lower");
  dir_.write("Proj/a.zpf", "upper");
  list_project_files(list(), s(lower));
  list_project_files(list(), s(upper));
  ASSERT_EQ(paths(list()), (std::vector<std::string>{s(lower / "a.zpf"), s(upper / "a.zpf")}));

  // The folder is matched with its exact case. A comparison that ignored case would also take
  // Proj/a.zpf, whose content "upper" shows below that it survived.
  pm::apply_folder_change(manager_, pm::folder_change::DeleteFolderProjects{s(lower)});
  EXPECT_FALSE(manager_.last_error.has_value());
  EXPECT_FALSE(fs::exists(lower / "a.zpf"));
  EXPECT_EQ(testkit::TempDir::read(upper / "a.zpf"), "upper");
  EXPECT_EQ(paths(list()), (std::vector<std::string>{s(upper / "a.zpf")}));

  // This path equals the remaining entry Proj/a.zpf but for case. It must not match, so the file
  // and the single list entry both stay.
  pm::apply_folder_change(manager_, pm::folder_change::DeleteProject{s(lower / "A.zpf")});
  EXPECT_EQ(testkit::TempDir::read(upper / "a.zpf"), "upper");
  EXPECT_EQ(list().project_files.size(), 1u);
}

TEST_F(ProjectManagerTest, DeletingProjects) {
  const fs::path f = folder("work");
  const fs::path sub = folder("work/sub");
  dir_.write("work/one.zpf", "1");
  dir_.write("work/two.xml", "2");
  dir_.write("work/sub/three.zpf", "3");
  list_project_files(list(), s(f));
  list_project_files(list(), s(sub));
  // The last project stays the first line of ProjectFolders.txt even after that project is
  // deleted, as the expected file contents below show.
  list().last_project = s(f / "one.zpf");
  manager_.selection = pm::ProjectSelection{pm::ProjectSelection::Kind::ProjectFile, s(f / "one.zpf")};

  // A file already gone from disk is deleted all the same.
  fs::remove(f / "one.zpf");
  pm::apply_folder_change(manager_, pm::folder_change::DeleteProject{s(f / "one.zpf")});
  EXPECT_FALSE(manager_.last_error.has_value());
  // The count goes up by one for each change that completes. A completed deletion of the selected
  // project also clears the selection.
  EXPECT_EQ(manager_.change_count, 1u);
  EXPECT_FALSE(manager_.selection.has_value());
  EXPECT_EQ(paths(list()), (std::vector<std::string>{s(f / "two.xml"), s(sub / "three.zpf")}));
  // The first line is the last project, then follows one line per parent folder of the listed
  // files. "work" is still there because two.xml is listed in it.
  EXPECT_EQ(folders_file(), s(f / "one.zpf") + "\r\n" + s(f) + "\r\n" + s(sub) + "\r\n");

  // A folder's projects: not those of its subfolders.
  pm::apply_folder_change(manager_, pm::folder_change::DeleteFolderProjects{s(f)});
  EXPECT_EQ(manager_.change_count, 2u);
  EXPECT_FALSE(fs::exists(f / "two.xml"));
  EXPECT_TRUE(fs::exists(sub / "three.zpf"));
  EXPECT_EQ(folders_file(), s(f / "one.zpf") + "\r\n" + s(sub) + "\r\n");  // the emptied folder is gone

  // A project that is not listed: nothing deleted, the change completes.
  dir_.write("work/other.zpf", "o");
  // Deletion goes by the list and not by the disk. other.zpf exists but has not been listed yet,
  // so it is left alone and the change still counts.
  pm::apply_folder_change(manager_, pm::folder_change::DeleteProject{s(f / "other.zpf")});
  EXPECT_EQ(manager_.change_count, 3u);
  EXPECT_TRUE(fs::exists(f / "other.zpf"));

  // Listing the folder again finds what is on disk now.
  list_project_files(list(), s(f));
  // Entries already listed keep their place and newly found files go behind them, so three.zpf
  // stays ahead of other.zpf although its folder was listed later at first.
  EXPECT_EQ(paths(list()), (std::vector<std::string>{s(sub / "three.zpf"), s(f / "other.zpf")}));
}

TEST_F(ProjectManagerTest, FailedDeletionIsReportedAndNothingWritten) {
  const fs::path f = folder("work");
  // A folder with something in it cannot be removed by a plain file removal, which gives a failure
  // that does not depend on permissions. Listing would skip a folder, so the entry is pushed by
  // hand.
  fs::create_directories(f / "stuck.zpf" / "inside");  // cannot be removed as a file
  pm::push_project_file(list(), s(f / "stuck.zpf"));
  manager_.selection = pm::ProjectSelection{pm::ProjectSelection::Kind::Folder, s(f)};
  pm::apply_folder_change(manager_, pm::folder_change::DeleteProject{s(f / "stuck.zpf")});
  ASSERT_TRUE(manager_.last_error.has_value());
  EXPECT_TRUE(manager_.last_error->starts_with("Delete failed: ")) << *manager_.last_error;
  // After a failure nothing moves: the count, the selection and the entry stay, and
  // ProjectFolders.txt is not even created.
  EXPECT_EQ(manager_.change_count, 0u);
  EXPECT_TRUE(manager_.selection.has_value());
  EXPECT_EQ(list().project_files.size(), 1u);
  EXPECT_FALSE(fs::exists(dir_ / "settings" / "ProjectFolders.txt"));
}

TEST(ProjectManager, WithoutAListNothingHappens) {
  pm::ProjectManager manager;
  // The manager has no list here, so the change returns before it touches the disk and reports no
  // error, even for the root folder.
  pm::apply_folder_change(manager, pm::folder_change::DeleteFolderProjects{"/"});
  EXPECT_EQ(manager.change_count, 0u);
  EXPECT_FALSE(manager.last_error.has_value());
}

TEST(ProjectManager, FindSamePathIgnoresCase) {
  const std::vector<pm::ListedProject> files = {{"/data/Proj/a.zpf", std::nullopt}, {"/x/b.zpf", std::nullopt}};
  // The argument is a folder, compared without case with the parent folder of a listed file.
  // "/data" is an ancestor but not the direct parent, so it finds nothing. The deletions above
  // compare with exact case instead.
  const auto* found = pm::find_same_path(files, "/data/proj");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->path, "/data/Proj/a.zpf");
  EXPECT_EQ(pm::find_same_path(files, "/data"), nullptr);
}

TEST(ProjectFolders, FileBytes) {
  testkit::TempDir dir;
  pm::ProjectList list{dir.path().string(), {}, {}, {}};
  ASSERT_TRUE(ha::save_project_folders(list));
  // With no last project its line is still written, empty, so that the folders start on the second
  // line.
  EXPECT_EQ(testkit::TempDir::read(dir / "ProjectFolders.txt"), "\r\n");  // one empty line

  list.last_project = "/P/a.zpf";
  // Parent folders in turn: /P, then /p which repeats it, an empty one for the bare name c.zpf,
  // /Q/Ä, then /q/ä which repeats it beyond ASCII, and / as its own parent. Four folder lines
  // remain, one of them empty.
  for (const char* p : {"/P/a.zpf", "/p/b.zpf", "c.zpf", "/Q/\xC3\x84/d.xml", "/q/\xC3\xA4/e.xml", "/"}) {
    pm::push_project_file(list, p);
  }
  ASSERT_TRUE(ha::save_project_folders(list));
  EXPECT_EQ(testkit::TempDir::read(dir / "ProjectFolders.txt"), "/P/a.zpf\r\n/P\r\n\r\n/Q/\xC3\x84\r\n/\r\n");
}

TEST(ProjectFolders, UniqueParentFolders) {
  const std::vector<pm::ListedProject> files = {
      {"/P/a.zpf", std::nullopt}, {"/p/b.zpf", std::nullopt}, {"/R/c.zpf", std::nullopt}};
  // Of two spellings of one folder the first one met is kept, so /p/b.zpf adds nothing after /P.
  EXPECT_EQ(ha::unique_parent_folders(files), (std::vector<std::string>{"/P", "/R"}));
  EXPECT_TRUE(ha::unique_parent_folders({}).empty());
}

TEST(ProjectFolders, NextVersionNumberStepByStep) {
  auto it = ha::version_number_iter("2.10.3");
  EXPECT_EQ(ha::next_version_number(it), 2u);
  EXPECT_EQ(ha::next_version_number(it), 10u);
  EXPECT_EQ(ha::next_version_number(it), 3u);
  EXPECT_EQ(ha::next_version_number(it), std::nullopt);
  // Asking again after the end is allowed and gives no value again.
  EXPECT_EQ(ha::next_version_number(it), std::nullopt);
  auto none = ha::version_number_iter("no digits");
  EXPECT_EQ(ha::next_version_number(none), std::nullopt);
  // 12345678901 is larger than 4294967295, the highest 32-bit value. Such a number is passed over
  // and does not end the reading, so the first result is 2.
  auto big = ha::version_number_iter("12345678901.2");
  EXPECT_EQ(ha::next_version_number(big), 2u);
}

haldora_model::project::LocalDateTime at(int y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned sec) {
  using namespace std::chrono;
  // The time is held as seconds since midnight: 14:07:09 is 14 * 3600 + 7 * 60 + 9 = 50829.
  return {year_month_day{year{y}, month{mo}, day{d}}, h * 3600 + mi * 60 + sec, 0};
}

TEST(ModuleFileName, Examples) {
  // The name is the lower-cased file name with its extension, then day, month, year, hour, minute
  // and second, then .isf. 5 March 2024 gives 05032024. In twelve-hour form 14 becomes 02 while 0
  // and 12 both become 12, with no morning or afternoon mark. Without a date-time, midnight of 1
  // January 1601 stands in.
  const struct {
    std::optional<haldora_model::project::LocalDateTime> when;
    bool twelve;
    const char* name;
  } cases[] = {
      {at(2024, 3, 5, 14, 7, 9), true, "engine ecu.dbc05032024020709.isf"},
      {at(2024, 3, 5, 14, 7, 9), false, "engine ecu.dbc05032024140709.isf"},
      {at(2024, 3, 5, 0, 7, 9), true, "engine ecu.dbc05032024120709.isf"},
      {at(2024, 3, 5, 12, 0, 0), true, "engine ecu.dbc05032024120000.isf"},
      {std::nullopt, true, "engine ecu.dbc01011601120000.isf"},
      {std::nullopt, false, "engine ecu.dbc01011601000000.isf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pm::module_file_name("/libs/Engine ECU.dbc", c.when, c.twelve), c.name);
  }
  // The root path has no file name, so the result is the date-time and the extension alone.
  EXPECT_EQ(pm::module_file_name("/", std::nullopt, false), "01011601000000.isf");
}

// Without a date-time the name does not depend on the machine's zone.
TEST(ModuleFileName, SameInEveryZone) {
  for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Tokyo"}) {
    // The guard lives for one pass of the loop, so each zone applies to its own two checks.
    // Converting a fixed instant to local time would give Tokyo another hour than UTC.
    testkit::ZoneGuard guard(zone);
    EXPECT_EQ(pm::module_file_name("Engine ECU.dbc", std::nullopt, true), "engine ecu.dbc01011601120000.isf") << zone;
    EXPECT_EQ(pm::module_file_name("Engine ECU.dbc", std::nullopt, false), "engine ecu.dbc01011601000000.isf")
        << zone;
  }
}

}  // namespace

namespace {

// Adding must succeed for each path, also when no data folder is set and nothing can be stored.
// The result is a copy of the list after the last addition.
std::vector<std::string> add_all(pm::RecentFiles& recent, const std::vector<std::string>& added) {
  for (const std::string& path : added) EXPECT_TRUE(pm::add_recent_file(recent, path)) << path;
  return recent.paths;
}

// How the list grows, with the data folder known and without one.
TEST(RecentFiles, AddedFilesComeFirstOnce) {
  struct Case {
    const char* what;
    bool data_folder;
    std::vector<std::string> added;
    std::vector<std::string> expected;
  };
  std::vector<std::string> eleven;
  for (int i = 1; i <= 11; ++i) eleven.push_back("/p/f" + std::to_string(i) + ".zpf");
  // Reading backwards from f11 for ten items ends at f2, so f1, the oldest, is the one that drops
  // out.
  const std::vector<std::string> ten_newest(eleven.rbegin(), eleven.rbegin() + 10);
  // With a data folder, case is ignored beyond ASCII and leading white space, including U+3000, is
  // dropped. Without one, just ASCII case is ignored and spaces stay part of the path. The limit
  // of ten and the newest-first order hold both ways.
  const std::vector<Case> cases = {
      {"the same file twice", true, {"/p/a.zpf", "/p/b.zpf", "/p/a.zpf"}, {"/p/a.zpf", "/p/b.zpf"}},
      {"case variants, last spelling", true, {"/p/Truck.zpf", "/p/b.xml", "/P/TRUCK.ZPF"}, {"/P/TRUCK.ZPF", "/p/b.xml"}},
      {"non-ASCII case variants", true, {"/p/Ärger.zpf", "/p/ärger.zpf"}, {"/p/ärger.zpf"}},
      {"leading space dropped", true, {" \u3000/p/a.zpf", "/p/a.zpf"}, {"/p/a.zpf"}},
      {"the eleventh pushes the oldest out", true, eleven, ten_newest},
      {"no folder: ASCII case only", false, {"/p/Ärger.zpf", "/p/ärger.zpf"}, {"/p/ärger.zpf", "/p/Ärger.zpf"}},
      {"no folder: case variants once", false, {"/p/a.zpf", "/P/A.zpf"}, {"/P/A.zpf"}},
      {"no folder: spaces kept", false, {" /p/a.zpf", "/p/a.zpf"}, {"/p/a.zpf", " /p/a.zpf"}},
      {"no folder: ten at most", false, eleven, ten_newest},
  };
  for (const Case& c : cases) {
    testkit::TempDir dir;
    pm::RecentFiles recent;
    // The "data" folder does not exist yet, so the first addition has to create it before
    // RecentFiles.txt can be written.
    if (c.data_folder) recent.data_folder = dir / "data";
    EXPECT_EQ(add_all(recent, c.added), c.expected) << c.what;
    if (c.data_folder) {
      std::string lines;
      for (const std::string& path : c.expected) lines += path + "\r\n";
      EXPECT_EQ(testkit::TempDir::read(dir / "data" / "RecentFiles.txt"), lines) << c.what;
    } else {
      EXPECT_TRUE(fs::is_empty(dir.path())) << c.what;
    }
  }
}

TEST(RecentFiles, FailedWriteKeepsTheChangedList) {
  testkit::TempDir dir;
  // An ordinary file takes the path of the data folder, so neither the folder nor a file inside it
  // can be created.
  const fs::path blocker = dir.write("data", "a file where the folder should be");
  pm::RecentFiles recent{{"/p/old.zpf"}, blocker};
  const auto added = pm::add_recent_file(recent, "/p/new.zpf");
  ASSERT_FALSE(added);
  EXPECT_FALSE(added.error().empty());
  // The new path is in front although the call failed: the list in memory changes whether or not
  // it can be stored.
  EXPECT_EQ(recent.paths, (std::vector<std::string>{"/p/new.zpf", "/p/old.zpf"}));
  EXPECT_EQ(testkit::TempDir::read(blocker), "a file where the folder should be");
}

TEST(RecentFiles, StartKeepsTheLinesThatNameFiles) {
  testkit::TempDir dir;
  const fs::path a = dir.write("a.zpf", "a"), b = dir.write("b b.xml", "b");
  fs::create_directory(dir / "folder.zpf");
  fs::create_symlink(a, dir / "link.zpf");
  // The UTF-8 byte order mark must not become part of the first path, and a bare line feed ends a
  // line just as CR LF does. The missing file, the folder, the empty line and the link are
  // dropped. The link leads to a file, so this is stricter than the folder listing, which accepts
  // one.
  const std::string file = "\xEF\xBB\xBF" + s(b) + "\r\n" + s(dir / "gone.zpf") + "\r\n" + s(dir / "folder.zpf") +
                           "\r\n\r\n" + s(dir / "link.zpf") + "\n" + s(a) + "\r\n";
  dir.write("RecentFiles.txt", file);
  const pm::RecentFiles recent = pm::read_recent_files(dir.path());
  EXPECT_EQ(recent.paths, (std::vector<std::string>{s(b), s(a)}));
  EXPECT_EQ(recent.data_folder, dir.path());
  EXPECT_TRUE(pm::read_recent_files(dir / "nowhere").paths.empty());
  // Without a data folder the result equals a default list, whereas a folder without the file
  // gives an empty set of paths.
  EXPECT_EQ(pm::read_recent_files(std::nullopt), pm::RecentFiles{});
}

}  // namespace
