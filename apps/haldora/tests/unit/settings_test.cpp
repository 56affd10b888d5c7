/*
 * Runs loading and saving of the settings against real files in temporary folders, then the
 * start-up code that reads bookmarks and sets the data folder. Most tests write JSON text, load it
 * with a fixed time, and compare both the typed fields and the notice or writable flag that come
 * back. Several then save the loaded settings and read the file again, since the loaded value
 * carries the raw document along with the typed fields. The rule behind the damaged-file tests is
 * that text which could not be understood must still exist somewhere after a load and a save.
 */
#include "app/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/cloud_pending.hpp"
#include "testkit/temp_dir.hpp"

namespace settings_test {

using haldora::app::load_settings;
using haldora::app::save_settings;
using haldora::i18n::UiLanguage;

// One time is shared by every load. The test with the taken name depends on it: two loads given
// the same time build the same suffix for a damaged file.
const auto kNow = std::chrono::system_clock::now();

TEST(AppSettings, OnlyTheExactChineseTagGivesChinese) {
  struct Case {
    std::string json;
    UiLanguage language;
  };
  // The tag has to match exactly: another case, a shorter tag or a leading space all give English.
  // A value of the wrong type, such as the number 1, also falls back silently instead of counting
  // as a damaged file.
  const std::vector<Case> cases = {
      {R"({"Language":"zh-CN"})", UiLanguage::Chinese}, {R"({"Language":"en"})", UiLanguage::English},
      {R"({"Language":"zh-cn"})", UiLanguage::English}, {R"({"Language":"zh"})", UiLanguage::English},
      {R"({"Language":" zh-CN"})", UiLanguage::English}, {R"({"Language":1})", UiLanguage::English},
      {R"({})", UiLanguage::English},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    const auto load = load_settings(dir.write("settings.json", c.json), kNow);
    EXPECT_EQ(load.settings.language, c.language) << c.json;
    EXPECT_FALSE(load.notice) << c.json;
  }
}

TEST(AppSettings, GraphicsOutsideTheFourTextsIsAuto) {
  // The stored half is raw JSON, quotes included, so the last case puts the number 3 in the file
  // and not a text. Matching is case-sensitive: "GL" becomes "auto".
  for (const auto& [stored, expected] : std::vector<std::pair<std::string, std::string>>{
           {R"("gl")", "gl"}, {R"("vulkan")", "vulkan"}, {R"("dx12")", "dx12"},
           {R"("GL")", "auto"}, {R"("opengl")", "auto"}, {R"(3)", "auto"}}) {
    testkit::TempDir dir;
    const auto load = load_settings(dir.write("settings.json", R"({"Graphics":)" + stored + "}"), kNow);
    EXPECT_EQ(load.settings.graphics, expected) << stored;
  }
}

TEST(AppSettings, TheUpdateSwitchIsStoredOnlyOnceChosen) {
  // Unset is a third state beside true and false. The number 0 is not read as false; it leaves the
  // switch unset.
  const std::pair<std::string, std::optional<bool>> cases[] = {
      {R"({})", std::nullopt},
      {R"({"CheckForUpdates":false})", false},
      {R"({"CheckForUpdates":true})", true},
      {R"({"CheckForUpdates":0})", std::nullopt},
  };
  for (const auto& [json, want] : cases) {
    testkit::TempDir dir;
    const auto file = dir.write("settings.json", json);
    const auto load = load_settings(file, kNow);
    EXPECT_EQ(load.settings.check_updates, want) << json;
    ASSERT_TRUE(save_settings(load.settings, file));
    const auto saved = nlohmann::json::parse(testkit::TempDir::read(file));
    if (want) {
      EXPECT_EQ(saved["CheckForUpdates"], *want) << json;
    } else {
      // With nothing chosen, a save neither adds the key nor removes it. The file {} stays without
      // it, while the unusable 0 is still there because it came in with the document.
      EXPECT_EQ(saved.contains("CheckForUpdates"), json.find("CheckForUpdates") != std::string::npos) << json;
    }
  }
}

TEST(AppSettings, UnknownKeysSurviveASave) {
  testkit::TempDir dir;
  const auto file = dir.write("settings.json",
                              R"({"Language":"en","ProjectPinned":1,"Future":{"Deep":[1,"two",null]},"Graphics":"gl"})");
  auto load = load_settings(file, kNow);
  ASSERT_TRUE(load.writable);
  load.settings.language = UiLanguage::Chinese;
  ASSERT_TRUE(save_settings(load.settings, file));

  const auto again = load_settings(file, kNow);
  EXPECT_EQ(again.settings.language, UiLanguage::Chinese);
  EXPECT_EQ(again.settings.graphics, "gl");
  // The typed language must be written back into the document under its own key, while the keys
  // the program does not know keep their values and nesting.
  EXPECT_EQ(again.settings.document["Language"], "zh-CN");
  EXPECT_EQ(again.settings.document["ProjectPinned"], 1);
  EXPECT_EQ(again.settings.document["Future"], nlohmann::json::parse(R"({"Deep":[1,"two",null]})"));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(AppSettings, SaveCreatesTheFolderAndAMissingFileGivesDefaults) {
  testkit::TempDir dir;
  // Neither parent folder exists yet, so the save has to create both levels before it can write.
  const auto file = dir.path() / "Maker" / "Program" / "settings.json";
  const auto load = load_settings(file, kNow);
  // A missing file is a normal first start, not damage: no notice, and saving stays allowed.
  EXPECT_FALSE(load.notice);
  EXPECT_TRUE(load.writable);
  EXPECT_EQ(load.settings.language, UiLanguage::English);
  EXPECT_EQ(load.settings.graphics, "auto");
  ASSERT_TRUE(save_settings(load.settings, file));
  // The whole document is compared, so this also shows that an unset update switch is not written.
  EXPECT_EQ(nlohmann::json::parse(testkit::TempDir::read(file)),
            nlohmann::json::parse(R"({"Language":"en","Graphics":"auto"})"));
}

// A file that is not understood is kept under another name, and the next
// save writes a fresh file instead of overwriting it.
TEST(AppSettings, DamagedFileIsMovedAsideWithANotice) {
  // Four ways to be unusable: a cut-off object, valid JSON that is an array, valid JSON that is a
  // text, and an empty file.
  for (const std::string damaged : {"{\"Language\":\"zh-CN\"", "[1,2]", "\"text\"", ""}) {
    testkit::TempDir dir;
    const auto file = dir.write("settings.json", damaged);
    auto load = load_settings(file, kNow);
    ASSERT_TRUE(load.notice) << damaged;
    EXPECT_TRUE(load.writable);
    EXPECT_EQ(load.settings.language, UiLanguage::English);
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) aside.push_back(entry.path());
    // One entry means the file was renamed and not copied: the old name is gone until the next
    // save.
    ASSERT_EQ(aside.size(), 1u) << damaged;
    EXPECT_TRUE(aside[0].filename().string().starts_with("settings.json.bad-")) << aside[0];
    EXPECT_EQ(testkit::TempDir::read(aside[0]), damaged);
    // The notice has to carry the full new path, so that the user can find the old content.
    EXPECT_NE(load.notice->text.find(aside[0].string()), std::string::npos) << load.notice->text;

    ASSERT_TRUE(save_settings(load.settings, file));
    EXPECT_EQ(testkit::TempDir::read(aside[0]), damaged);
  }
}

TEST(AppSettings, DamagedFileThatCannotMoveIsNeverOverwritten) {
  testkit::TempDir dir;
  const auto file = dir.write("settings.json", "not json");
  // The name it would move to is taken already.
  const auto stamp_free = load_settings(dir.write("probe.json", "x"), kNow);  // learns the name
  ASSERT_TRUE(stamp_free.notice);
  std::filesystem::path taken;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("probe.json.bad-")) taken = entry.path();
  }
  ASSERT_FALSE(taken.empty());
  // "probe.json" is 10 characters long, so substr(10) keeps the suffix from ".bad-" on. Put behind
  // "settings.json" it gives the very name the next load will want.
  std::filesystem::rename(taken, dir.path() / ("settings.json" + taken.filename().string().substr(10)));

  const auto load = load_settings(file, kNow);
  ASSERT_TRUE(load.notice);
  // With the target name taken the file stays where it is, and the cleared writable flag is what
  // protects it from later saves.
  EXPECT_FALSE(load.writable);
  EXPECT_EQ(testkit::TempDir::read(file), "not json");

  // The flag must also hold one level up: save_settings_of gets an app whose settings are usable
  // defaults but whose file must not be touched.
  haldora::app::App app;
  app.settings = load.settings;
  app.settings_writable = load.writable;
  app.settings_file = file;
  haldora::app::save_settings_of(app);
  EXPECT_EQ(testkit::TempDir::read(file), "not json");
}

TEST(AppStart, BookmarksAreTrimmedLinesWithoutEmptyOnes) {
  testkit::TempDir dir;
  // Covers surrounding spaces, an empty line, a line with just a tab, a Windows line end and a
  // last line without a line end. The space inside the third path must stay.
  dir.write("bookmarks.txt", "  /data/logs  \n\n\t\n/home/ann/projekt ä\r\n/last");
  const auto app = haldora::app::new_app({std::nullopt, dir.path()});
  EXPECT_EQ(app.bookmarks_file, dir.path() / "bookmarks.txt");
  EXPECT_EQ(app.bookmarks,
            (std::vector<std::filesystem::path>{"/data/logs", "/home/ann/projekt ä", "/last"}));
  EXPECT_TRUE(app.notices.empty());

  // A folder without a bookmarks file gives an empty list.
  testkit::TempDir empty;
  EXPECT_TRUE(haldora::app::new_app({std::nullopt, empty.path()}).bookmarks.empty());
}

TEST(AppStart, PendingPublicationsLiveInTheDataFolder) {
  haldora::app::set_process_paths(std::filesystem::path("/data/Haldora-rs"));
  EXPECT_EQ(haldora_services::cloud_pending::pending_file_path(),
            std::filesystem::path("/data/Haldora-rs/CloudPending.json"));
  // The paths are process-wide, so they are cleared again to keep them from leaking into later
  // tests. Without a data folder there is no pending file path at all.
  haldora::app::set_process_paths(std::nullopt);
  EXPECT_EQ(haldora_services::cloud_pending::pending_file_path(), std::nullopt);
}

}  // namespace settings_test
