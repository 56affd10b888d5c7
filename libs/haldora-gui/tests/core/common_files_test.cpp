/*
 * Pins down how paths are classified and compared, and how folder bookmarks and project files are
 * remembered in memory and on disk. The first tests are plain tables of input and answer. From
 * RememberFileFolder on, the functions change a state struct passed to them, so where one state
 * goes through several calls, later expectations build on earlier ones. The two fixtures each own
 * a temporary folder and hand out states whose file paths lie in it, which lets a test read back
 * what was saved. Failed writes are provoked with a folder or plain file in the way, and the list
 * in memory is expected to keep its change.
 */
#include "haldora/common/files.hpp"

#include <gtest/gtest.h>

#include <set>

#include <map>

#include "haldora/project/files.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora::common {
namespace {

namespace fs = std::filesystem;

// Replaces the platform's folder lookup with fixed answers. Only the local folder varies; the
// other two return constants that appear in no expected path, so a result built from the wrong
// folder fails the test.
class FixedFolders final : public platform::folders::KnownFolders {
 public:
  explicit FixedFolders(fs::path local) : local_(std::move(local)) {}
  fs::path roaming_app_data() const override { return "/roaming"; }
  fs::path local_app_data() const override { return local_; }
  fs::path program_data() const override { return "/programdata"; }

 private:
  fs::path local_;
};

// The environment value wins over the local data folder, and an empty value counts as unset: ""
// with "/home/u/.local/share" gives the same path as no variable at all. When both sources are
// empty the answer is nullopt, not a path relative to the working directory.
TEST(AppDataDir, LocalAppDataFirstThenTheLocalDataFolder) {
  struct Case {
    const char* what;
    std::optional<std::string> local_app_data;
    fs::path xdg_local;
    std::optional<fs::path> expected;
  };
  const std::vector<Case> cases = {
      {"LOCALAPPDATA set", "/win/local", "/home/u/.local/share", fs::path("/win/local/Fenwyr Technology/Haldora-rs")},
      {"LOCALAPPDATA unset", std::nullopt, "/home/u/.local/share",
       fs::path("/home/u/.local/share/Fenwyr Technology/Haldora-rs")},
      {"LOCALAPPDATA empty", "", "/home/u/.local/share", fs::path("/home/u/.local/share/Fenwyr Technology/Haldora-rs")},
      {"neither", std::nullopt, "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Answers for one variable name only. A lookup of another name gets nullopt, which would send
    // the result to the local folder and fail the first case.
    const platform::folders::EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "LOCALAPPDATA") return c.local_app_data;
      return std::nullopt;
    };
    EXPECT_EQ(app_data_dir(env, FixedFolders(c.xdg_local)), c.expected) << c.what;
  }
}

// The rule is on the last four characters, not on a file extension: ".zve" matches although
// std::filesystem sees no extension in it, while "azve" lacks the dot and "a.zve.bak" ends
// differently.
TEST(IsZvePath, EndsWithZveInAnyCase) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"LOG.ZVE", true},  {"a.zve", true},      {".zve", true},      {"/logs/trip.Zve", true},
      {"zve", false},     {"a.zvd", false},     {"a.zve.bak", false}, {"", false},
      {"azve", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_zve_path(name), expected) << name;
}

// The flag picks the set of extensions: .dbc and .arxml for CAN, .ldf for LIN, in any letter case.
// Here a real extension is needed, unlike in is_zve_path: ".dbc" is a name that starts with a dot
// and has none, while "..dbc" has the stem "." and the extension ".dbc". A trailing slash leaves
// an empty last component, so "folder.dbc/" does not match.
TEST(IsBusDatabaseFile, ByExtensionAndForm) {
  struct Case {
    const char* path;
    bool can;  // answer of the CAN form
    bool lin;  // answer of the LIN form
  };
  const std::vector<Case> cases = {
      {"bus.DBC", true, false},         {"ecu.ARXML", true, false},      {"lin.LDF", false, true},
      {"/data/x/lin.ldf", false, true}, {"C:\\db\\bus.dbc", true, false}, {".dbc", false, false},
      {"dbc", false, false},            {"x.dbc.txt", false, false},     {"..", false, false},
      {"a.b/file", false, false},       {"folder.dbc/", false, false},   {"bus.", false, false},
      {"..dbc", true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_bus_database_file(c.path, false), c.can) << c.path;
    EXPECT_EQ(is_bus_database_file(c.path, true), c.lin) << c.path;
  }
}

// The lowest number from 1 up whose "KeyN" is not taken, ignoring letter case but nothing else.
// With "KEY1", "kEy3" and "Key 2", number 1 is taken and 2 is free because of the space, so the
// answer is "Key2". Gaps are filled first: "Key2" alone gives "Key1".
TEST(UniqueName, FirstFreeKeyNumber) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "Key1"},
      {{"key1", "Key2"}, "Key3"},
      {{"Key2"}, "Key1"},
      {{"KEY1", "kEy3", "Key 2"}, "Key2"},
      {{"Key1 ", "Key01"}, "Key1"},
  };
  for (const auto& [names, expected] : cases) EXPECT_EQ(unique_name(names), expected) << expected;
}

// The short test passes on an access key or a secret key; the full test also accepts a bucket, an
// endpoint or a JSON key file. A text of nothing but white space counts as empty in both.
TEST(AccountHasContent, ShortAndFullTests) {
  struct Case {
    const char* what;
    haldora_model::accounts::CloudAccount account;
    std::string json_key_file;
    bool short_test;
    bool full_test;
  };
  haldora_model::accounts::CloudAccount key_only;
  key_only.access_key = " AKIA ";
  haldora_model::accounts::CloudAccount secret_only;
  secret_only.secret_key = "s";
  haldora_model::accounts::CloudAccount bucket_only;
  bucket_only.bucket = "logs";
  haldora_model::accounts::CloudAccount endpoint_only;
  endpoint_only.endpoint = "s3.example.test";
  haldora_model::accounts::CloudAccount blanks;
  blanks.access_key = " \t";
  blanks.secret_key = "\n";
  blanks.bucket = "  ";
  // The ideographic space is several bytes in UTF-8, so a trim that knows only ASCII blanks would
  // keep it and the full test would wrongly find content.
  blanks.endpoint = "\u3000";
  blanks.region = "eu-west-1";  // not one of the texts looked at
  const std::vector<Case> cases = {
      {"access key", key_only, "", true, true},
      {"secret key", secret_only, "", true, true},
      {"bucket", bucket_only, "", false, true},
      {"endpoint", endpoint_only, "", false, true},
      {"JSON key file", {}, "key.json", false, true},
      {"white space only", blanks, " ", false, false},
      {"empty", {}, "", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(account_has_content(c.account, false, c.json_key_file), c.short_test) << c.what;
    EXPECT_EQ(account_has_content(c.account, true, c.json_key_file), c.full_test) << c.what;
  }
}

// A comparison of the texts once trailing separators are dropped: "/" shrinks to nothing and so
// equals "". Slash and backslash stay different here, whereas removing a bookmark treats them as
// the same.
TEST(SameFolderPath, TrailingSeparatorsIgnoredCaseCounts) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"C:\\Logs\\", "C:\\Logs", true},   {"/data/Trip/", "/data/Trip//", true}, {"/data/trip", "/data/trips", false},
      {"C:/Logs", "C:\\Logs", false},     {"/DATA/ÄRGER", "/data/ärger", false}, {"/data/Trip", "/data/trip", false},
      {"C:\\Logs\\", "c:\\logs", false},  {"", "/", true},
  };
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(project::library::same_folder_path(a, b), expected) << a << " | " << b;
  }
}

// The second path lies directly below the root, whose folder must stay "/" although it consists of
// a separator only. Both calls use one state, hence two uses.
TEST(RememberFileFolder, KeepsFolderFileAndCount) {
  project::ProjectFileState state;
  project::remember_file_folder(state, "/data/projects/car.zpf");
  EXPECT_EQ(state.dialog_folder, "/data/projects");
  EXPECT_EQ(state.last_file, "/data/projects/car.zpf");
  project::remember_file_folder(state, "/top.zpf");
  EXPECT_EQ(state.dialog_folder, "/");
  EXPECT_EQ(state.last_file, "/top.zpf");
  EXPECT_EQ(state.file_uses, 2u);
}

// The doubled slash in "/data/projects//van.xml" must not produce a second entry such as
// "/data/projects/". Only the folder is tidied: last_file keeps the path exactly as given, doubled
// slash included.
TEST(RememberFileFolder, ListsEachFolderOnceWithoutTrailingSeparators) {
  project::ProjectFileState state;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/data/projects/car.zpf", "/data/projects"},
      {"/data/projects//van.xml", "/data/projects"},
      {"/data/other/truck.zpf", "/data/other"},
  };
  for (const auto& [path, folder] : cases) {
    project::remember_file_folder(state, path);
    EXPECT_EQ(state.dialog_folder, folder) << path;
    EXPECT_EQ(state.last_file, path);
    EXPECT_TRUE(state.folders.contains(folder)) << path;
  }
  EXPECT_EQ(state.folders, (std::set<std::string>{"/data/projects", "/data/other"}));
  EXPECT_EQ(state.file_uses, 3u) << "every file raises the counter, a known folder too";
  project::remember_file_folder(state, "car.zpf");
  EXPECT_EQ(state.folders.size(), 2u) << "a bare name has no folder to list";
  EXPECT_EQ(state.last_file, "car.zpf");
  EXPECT_EQ(state.file_uses, 4u);
}

// Bookmarks ------------------------------------------------------------------

class Bookmarks : public ::testing::Test {
 protected:
  // The bookmarks file is named but not created, so its presence later proves that a save took
  // place. The status starts as "ready" so that a message written by a failed save can be told
  // from an untouched status.
  FolderBrowserState state_with_file() {
    FolderBrowserState state;
    state.bookmarks_file = dir_ / "bookmarks.txt";
    state.status_text = "ready";
    return state;
  }
  std::string file_text() const { return testkit::TempDir::read(dir_ / "bookmarks.txt"); }
  bool file_exists() const { return fs::exists(dir_ / "bookmarks.txt"); }
  // Collects names starting with ".tmp" directly in the test's folder, without descending. An
  // empty result after a save means that no temporary file stayed beside the target, whether the
  // save worked or failed.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".tmp")) names.push_back(name);
    }
    return names;
  }

  // GoogleTest builds a new fixture object for each test, so files do not carry over between
  // tests, though they do between the steps of one test.
  testkit::TempDir dir_;
};

// "C:\\Logs\\" equals the stored "C:\\Logs" once the trailing separator is dropped, so nothing is
// appended or saved. The location still takes the text as given, with its separator, and the
// change counter still rises.
TEST_F(Bookmarks, AddingAKnownFolderOnlyMovesTheBrowser) {
  FolderBrowserState state = state_with_file();
  state.bookmarks = {"C:\\Logs"};
  state.location = "/somewhere";
  add_folder_bookmark(state, "C:\\Logs\\");
  EXPECT_EQ(state.bookmarks, std::vector<fs::path>{"C:\\Logs"});
  EXPECT_EQ(state.location, fs::path("C:\\Logs\\"));
  EXPECT_EQ(state.change_counter, 1u);
  EXPECT_FALSE(file_exists()) << "nothing to save";
}

// The second call names the folder just added, so it moves the location and raises the counter to
// 2 but adds no line. The file keeps the order of adding: "/data/b" comes before "/data/a",
// unsorted.
TEST_F(Bookmarks, AddingANewFolderAppendsAndSaves) {
  FolderBrowserState state = state_with_file();
  state.bookmarks = {"/data/b"};
  add_folder_bookmark(state, "/data/a");
  add_folder_bookmark(state, "/data/a/");
  EXPECT_EQ(state.bookmarks, (std::vector<fs::path>{"/data/b", "/data/a"}));
  EXPECT_EQ(state.location, fs::path("/data/a/"));
  EXPECT_EQ(state.change_counter, 2u);
  EXPECT_EQ(file_text(), "/data/b\n/data/a\n");
  EXPECT_EQ(state.status_text, "ready");
  EXPECT_TRUE(leftovers().empty());
}

// Paths are compared part by part: the kind of separator, repeated ones and trailing ones do not
// matter, while letter case and a leading root do. In "every match goes", "/a", "/a/" and "\\a"
// are all the same folder, so only "/b" is left.
TEST_F(Bookmarks, RemovingComparesComponentsWithCase) {
  struct Case {
    const char* what;
    std::vector<fs::path> before;
    std::string remove;
    std::vector<fs::path> after;
  };
  const std::vector<Case> cases = {
      {"other separator", {"C:\\Logs\\", "D:\\x"}, "C:/Logs", {"D:\\x"}},
      {"letter case counts", {"C:\\Logs"}, "c:\\logs", {"C:\\Logs"}},
      {"repeated separators", {"/data//trip/"}, "/data/trip", {}},
      {"every match goes", {"/a", "/b", "/a/", "\\a"}, "/a", {"/b"}},
      {"relative is not rooted", {"data/trip"}, "/data/trip", {"data/trip"}},
  };
  for (const Case& c : cases) {
    FolderBrowserState state = state_with_file();
    state.bookmarks = c.before;
    // The cases share one folder, so the file of the case before has to go; otherwise
    // file_exists() would hold without a new save. In the first round there is nothing to delete,
    // which fs::remove reports by returning false.
    fs::remove(dir_ / "bookmarks.txt");
    remove_folder_bookmark(state, c.remove);
    EXPECT_EQ(state.bookmarks, c.after) << c.what;
    std::string expected;
    // The saved form is one path per line as stored, each with a closing newline; an empty list
    // gives an empty text.
    for (const auto& p : c.after) expected += p.string() + "\n";
    EXPECT_TRUE(file_exists()) << c.what << ": saved also when nothing was removed";
    EXPECT_EQ(file_text(), expected) << c.what;
  }
}

TEST_F(Bookmarks, NothingChangesWhileAListingRuns) {
  FolderBrowserState state = state_with_file();
  state.bookmarks = {"/a"};
  state.location = "/start";
  bool running = true;
  // Captures by reference, so setting running to false further down is seen by the next call on
  // the same state.
  state.listing_running = [&] { return running; };
  add_folder_bookmark(state, "/b");
  remove_folder_bookmark(state, "/a");
  EXPECT_EQ(state.bookmarks, std::vector<fs::path>{"/a"});
  EXPECT_EQ(state.location, fs::path("/start"));
  EXPECT_EQ(state.change_counter, 0u);
  EXPECT_FALSE(file_exists());

  running = false;
  add_folder_bookmark(state, "/b");
  EXPECT_EQ(state.bookmarks, (std::vector<fs::path>{"/a", "/b"}));
  // The two refused calls are not made up for later: the counter stands at 1 after the one call
  // that got through, and "/a" is still listed.
  EXPECT_EQ(state.change_counter, 1u);
}

// A state with no bookmarks file is a valid one. The folder is added in memory, no error reaches
// the status, and nothing is created on disk.
TEST_F(Bookmarks, WithoutAFileTheListStaysInMemory) {
  FolderBrowserState state;
  state.status_text = "ready";
  add_folder_bookmark(state, dir_.path());
  EXPECT_EQ(state.bookmarks.size(), 1u);
  EXPECT_EQ(state.status_text, "ready");
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(Bookmarks, EmptyListWritesAnEmptyFileAndBrokenNamesAreRepaired) {
  FolderBrowserState state = state_with_file();
  // Old content is needed here: an empty file afterwards shows that the save replaced it, where a
  // skipped save would leave "/old".
  dir_.write("bookmarks.txt", "/old\n");
  save_folder_bookmarks(state);
  EXPECT_EQ(file_text(), "");
  // A lone E9 byte is not valid UTF-8. It is written as U+FFFD, so the file holds valid text, but
  // the saved path no longer names the same folder.
  state.bookmarks = {fs::path(std::string("/data/caf\xE9"))};
  save_folder_bookmarks(state);
  EXPECT_EQ(file_text(), "/data/caf\uFFFD\n");
}

TEST_F(Bookmarks, AFailedWriteKeepsTheOldFileAndSaysWhy) {
  // The tests may run as root, which writes anywhere: a target that cannot
  // be replaced is a folder with something in it, a folder that cannot be
  // made is one below a plain file.
  FolderBrowserState state = state_with_file();
  fs::create_directories(dir_ / "bookmarks.txt" / "inside");
  state.bookmarks = {"/a"};
  save_folder_bookmarks(state);
  // Only the prefix, and the fact that a reason follows it, are checked here; the case below a
  // plain file compares the whole message.
  EXPECT_TRUE(state.status_text.starts_with("Bookmarks: ")) << state.status_text;
  EXPECT_GT(state.status_text.size(), std::string("Bookmarks: ").size());
  EXPECT_TRUE(fs::is_directory(dir_ / "bookmarks.txt" / "inside")) << "the old target stays";
  EXPECT_TRUE(leftovers().empty()) << "the temporary file is removed";
  EXPECT_EQ(state.bookmarks, std::vector<fs::path>{"/a"}) << "the list keeps the change";

  FolderBrowserState below_file = state_with_file();
  dir_.write("plain", "x");
  below_file.bookmarks_file = dir_ / "plain" / "bookmarks.txt";
  add_folder_bookmark(below_file, "/b");
  // The expected reason is built from the error code, so the test follows the wording of the
  // platform's library.
  EXPECT_EQ(below_file.status_text, "Bookmarks: " + std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_EQ(below_file.bookmarks, std::vector<fs::path>{"/b"});
  EXPECT_EQ(testkit::TempDir::read(dir_ / "plain"), "x");
}

// Project registration --------------------------------------------------------

class RegisterProject : public ::testing::Test {
 protected:
  // The manager and its list are both optional and have to be created in this order before the
  // settings folder can be set. The folder itself is not created, so a registration that saves has
  // to make it.
  project::ProjectFileState window_with_manager() {
    project::ProjectFileState window;
    window.project_manager.emplace();
    window.project_manager->project_list.emplace();
    window.project_manager->project_list->settings_folder = (dir_ / "settings").string();
    return window;
  }
  // Gives the paths in list order. It dereferences both optionals unchecked, so call it only for a
  // window whose manager has a list.
  std::vector<std::string> listed(const project::ProjectFileState& window) const {
    std::vector<std::string> paths;
    for (const auto& p : window.project_manager->project_list->project_files) paths.push_back(p.path);
    return paths;
  }
  fs::path folders_file() const { return dir_ / "settings" / "ProjectFolders.txt"; }

  testkit::TempDir dir_;
};

// The dialog folder, last file and use counter are kept whether or not there is a manager. A
// missing list is neither created nor reported as an error.
TEST_F(RegisterProject, WithoutAManagerOnlyTheDialogFolderIsKept) {
  project::ProjectFileState window;
  register_project_file(window, dir_ / "car.zpf");
  EXPECT_EQ(window.dialog_folder, dir_.path().string());
  EXPECT_EQ(window.last_file, (dir_ / "car.zpf").string());
  EXPECT_EQ(window.file_uses, 1u);
  EXPECT_FALSE(fs::exists(dir_ / "settings"));

  // A manager without a settings folder has no list to register in.
  project::ProjectFileState listless;
  listless.project_manager.emplace();
  register_project_file(listless, dir_ / "car.zpf");
  EXPECT_FALSE(listless.project_manager->project_list);
  EXPECT_FALSE(listless.project_manager->last_error);
  EXPECT_EQ(listless.last_file, (dir_ / "car.zpf").string());
}

TEST_F(RegisterProject, TwiceGivesOneEntryAndTwoWrites) {
  const fs::path projects = dir_ / "projects";
  dir_.write("projects/car.zpf", "zip");
  dir_.write("projects/bus.xml", "<x/>");
  dir_.write("projects/notes.txt", "no project");
  project::ProjectFileState window = window_with_manager();
  const fs::path car = projects / "car.zpf";

  register_project_file(window, car);
  // The folder is new to the list: its other project files come along.
  EXPECT_EQ(listed(window), (std::vector<std::string>{car.string(), (projects / "bus.xml").string()}));
  const auto& list = *window.project_manager->project_list;
  EXPECT_EQ(list.current_project, car.string());
  EXPECT_EQ(list.last_project, car.string());
  // The file holds the registered project and then its folder, each closed by CR LF. The other
  // project found, bus.xml, is not written.
  EXPECT_EQ(testkit::TempDir::read(folders_file()), car.string() + "\r\n" + projects.string() + "\r\n");

  // Deleting the file makes the second write visible, since the list it saves has not changed.
  fs::remove(folders_file());
  register_project_file(window, car);
  EXPECT_EQ(listed(window).size(), 2u);
  EXPECT_TRUE(fs::exists(folders_file())) << "written again";
  EXPECT_FALSE(window.project_manager->last_error);
  EXPECT_EQ(window.file_uses, 2u);
  EXPECT_EQ(window.dialog_folder, projects.string());
}

// The entry for a.zpf makes this folder a listed one, so only c.zpf is added and b.zpf stays out
// although it is on disk. The a.zpf entry stays without a file behind it.
TEST_F(RegisterProject, AProjectInAListedFolderIsAppended) {
  project::ProjectFileState window = window_with_manager();
  auto& list = *window.project_manager->project_list;
  list.project_files.push_back({(dir_ / "a.zpf").string(), std::nullopt});
  dir_.write("b.zpf", "zip");
  dir_.write("c.zpf", "zip");
  register_project_file(window, dir_ / "c.zpf");
  // The folder's listing is not read again for a folder already listed.
  EXPECT_EQ(listed(window), (std::vector<std::string>{(dir_ / "a.zpf").string(), (dir_ / "c.zpf").string()}));
}

// Project files match without regard to case, unlike bookmark folders. The existing entry keeps
// its spelling, while the current project takes the spelling just given.
TEST_F(RegisterProject, SamePathIgnoresLetterCase) {
  project::ProjectFileState window = window_with_manager();
  window.project_manager->project_list->project_files.push_back({"/Data/CAR.zpf", std::nullopt});
  register_project_file(window, "/data/car.zpf");
  EXPECT_EQ(listed(window), std::vector<std::string>{"/Data/CAR.zpf"});
  EXPECT_EQ(window.project_manager->project_list->current_project, "/data/car.zpf");
}

// A plain file named "settings" blocks the folder, so the list cannot be saved. The earlier error
// is replaced by the new one, and the project's own folder being absent adds no entries and does
// not hide the write error.
TEST_F(RegisterProject, AFailedWriteSetsTheManagersError) {
  project::ProjectFileState window = window_with_manager();
  window.project_manager->last_error = "earlier";
  dir_.write("settings", "a file where the folder should be");
  register_project_file(window, "/nowhere/car.zpf");
  // Has to stop the test on failure, because the next check dereferences the optional.
  ASSERT_TRUE(window.project_manager->last_error);
  EXPECT_EQ(*window.project_manager->last_error,
            "Project list: " + std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_EQ(listed(window), std::vector<std::string>{"/nowhere/car.zpf"}) << "the list keeps the change";
  EXPECT_EQ(window.file_uses, 1u);
}

}  // namespace
}  // namespace haldora::common
