/*
 * Checks how the IMU mapping settings pass through imu-mapping.json: text parsed key by key,
 * values saved into a folder and loaded back, and the pane's poll hook taking them into the
 * running program. Expected values come from the settings() helper, and file tests each work in a
 * temporary folder of their own. Tests of a failing save first put something on disk, then provoke
 * the failure, then compare the disk with what was there before. The two tests that change a
 * process limit or folder permissions put them back before their last checks.
 */
#include "imu_mapping/settings.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "dock/registry.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace imu_mapping_settings_test {

namespace im = haldora::imu_mapping;
using im::VehicleDirection;

// `axes` must be a pair that parse_axes accepts, since its result is dereferenced unchecked. In
// `models`, 0 is the code stored as "ruz" and 1 the one stored as "kolven2".
im::ImuMappingSettings settings(std::string_view axes, bool engineering, std::map<std::string, std::uint8_t, std::less<>> models) {
  im::ImuMappingSettings s;
  s.axes = *im::parse_axes(axes);
  s.engineering = engineering;
  s.model_choices = std::move(models);
  return s;
}

TEST(ImuSettingsFile, EachKeyIsTakenOnItsOwn) {
  struct Case {
    const char* text;
    im::ImuMappingSettings expected;
  };
  // A bad value costs only its own key, and in "models" only its own entry: "pro" and the number 1
  // are dropped while A1 and C3 stay. FB, FF, a lone F and lower-case fr leave the default FL,
  // whereas FRDU counts by its first two letters.
  const std::vector<Case> cases = {
      {"", {}},
      {"[]", {}},
      {"{", {}},
      {"\"FR\"", {}},
      {"{}", {}},
      {R"({"axes": "RF"})", settings("RF", false, {})},
      {R"({"axes": "FB"})", {}},
      {R"({"axes": "FF"})", {}},
      {R"({"axes": "F"})", {}},
      {R"({"axes": "fr"})", {}},
      {R"({"axes": ["F", "R"]})", {}},
      {R"({"axes": "FRDU"})", settings("FR", false, {})},
      {R"({"engineering": true})", settings("FL", true, {})},
      {R"({"engineering": "true"})", {}},
      {R"({"engineering": 1})", {}},
      {R"({"models": {"A1": "ruz", "B2": "pro", "C3": "kolven2", "D4": 1}})",
       settings("FL", false, {{"A1", 0}, {"C3", 1}})},
      {R"({"models": ["ruz"]})", {}},
      {R"({"axes": "UB", "engineering": false, "models": {}, "extra": 1})", settings("UB", false, {})},
  };
  for (const Case& c : cases) EXPECT_EQ(im::parse_imu_settings(c.text), c.expected) << c.text;
}

TEST(ImuSettingsFile, WrittenSortedAndReadBackByPython) {
  testkit::TempDir dir;
  const auto folder = dir.path() / "made" / "here";
  // The entries are given out of order. The map compares bytes, and the UTF-8 form of Ü starts
  // above every ASCII letter, so "Ünit 7" comes after "Zoz-9".
  const auto s = settings("FR", true, {{"Zoz-9", 1}, {"A1", 0}, {"Ünit 7", 1}});
  im::save_imu_settings(s, folder);
  const auto file = folder / "imu-mapping.json";
  EXPECT_EQ(testkit::TempDir::read(file),
            "{\n"
            "  \"axes\": \"FR\",\n"
            "  \"engineering\": true,\n"
            "  \"models\": {\n"
            "    \"A1\": \"ruz\",\n"
            "    \"Zoz-9\": \"kolven2\",\n"
            "    \"Ünit 7\": \"kolven2\"\n"
            "  }\n"
            "}");
  const auto python = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "imu_settings_check.py",
                                          {file.string()});
  ASSERT_EQ(python.status, 0) << python.output;
  EXPECT_EQ(python.output,
            "{\"axes\":\"FR\",\"engineering\":true,\"models\":{\"A1\":\"ruz\",\"Zoz-9\":\"kolven2\",\"Ünit 7\":"
            "\"kolven2\"}}\nlayout ok\n");
  EXPECT_EQ(im::load_imu_settings(folder), s);
  EXPECT_EQ(std::vector<std::filesystem::path>(std::filesystem::directory_iterator(folder), {}),
            std::vector<std::filesystem::path>{file})
      << "no temporary file is left beside it";
}

TEST(ImuSettingsFile, DefaultsWithoutAFolderOrAFile) {
  testkit::TempDir dir;
  EXPECT_EQ(im::load_imu_settings(std::nullopt), im::ImuMappingSettings{});
  EXPECT_EQ(im::load_imu_settings(dir.path()), im::ImuMappingSettings{});
  im::save_imu_settings(settings("FR", true, {}), std::nullopt);  // nowhere to write: nothing happens
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ImuSettingsFile, AFolderThatCannotBeMadeWritesNothing) {
  testkit::TempDir dir;
  // A plain file already holds the folder's name, so no directory can be made there. The save must
  // neither throw nor touch that file.
  dir.write("blocked", "a file where the folder would be");
  im::save_imu_settings(settings("FR", true, {}), dir.path() / "blocked");
  EXPECT_EQ(testkit::TempDir::read(dir.path() / "blocked"), "a file where the folder would be");
}

// The size limit makes every write past its first bytes fail, for the
// super-user too; the old file must survive a write that fails midway.
TEST(ImuSettingsFile, AFailedWriteKeepsTheOldFile) {
  testkit::TempDir dir;
  const auto old = settings("RF", false, {{"A1", 0}});
  im::save_imu_settings(old, dir.path());
  const std::string before = testkit::TempDir::read(dir.path() / "imu-mapping.json");

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit return an error
  // that the save has to handle.
  const auto previous_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit tight = saved;
  // Only the soft limit drops, because an ordinary process could not raise the hard one again.
  // Sixteen bytes reach just past "FR" in the axes line, so the new file is cut off inside its
  // first key.
  tight.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  im::save_imu_settings(settings("FR", true, {{"B2", 1}, {"C3", 0}}), dir.path());
  // The limit holds for the whole process, so it is lifted before the checks, whose output may go
  // to a file too.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(testkit::TempDir::read(dir.path() / "imu-mapping.json"), before);
  EXPECT_EQ(im::load_imu_settings(dir.path()), old);
}

TEST(ImuSettingsFile, AnUnwritableFolderKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "the super-user writes into read-only folders";
  testkit::TempDir dir;
  const auto old = settings("RF", false, {{"A1", 0}});
  im::save_imu_settings(old, dir.path());
  // Without write permission no new name can be made in the folder, but the existing file can
  // still be opened.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  im::save_imu_settings(settings("FR", true, {}), dir.path());
  std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(im::load_imu_settings(dir.path()), old);
}

TEST(ImuSettingsFile, TheProgramReadsItOnceAtStart) {
  testkit::TempDir dir;
  dir.write("imu-mapping.json", R"({"axes": "FR", "engineering": true, "models": {"S1": "kolven2"}})");
  // The pane's per-frame hook reads the file on the program's first frame,
  // and never again.
  const auto poll = haldora::app::describe(haldora::dock::PaneTag::ImuMapping).poll;
  ASSERT_NE(poll, nullptr);
  auto app = haldora::app::new_app({std::nullopt, dir.path()});
  poll(app);
  EXPECT_EQ(app.imu_mapping.settings, settings("FR", true, {{"S1", 1}}));
  // A second read would turn the axes to FL and drop S1, so unchanged settings prove that the file
  // was left alone.
  dir.write("imu-mapping.json", R"({"axes": "FL"})");
  poll(app);
  EXPECT_EQ(app.imu_mapping.settings, settings("FR", true, {{"S1", 1}}));
  auto memory_only = haldora::app::new_app({std::nullopt, std::nullopt});
  poll(memory_only);
  EXPECT_EQ(memory_only.imu_mapping.settings, im::ImuMappingSettings{});
}

}  // namespace imu_mapping_settings_test
