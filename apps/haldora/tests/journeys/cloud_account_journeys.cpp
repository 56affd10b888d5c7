// Cloud accounts as a user keeps them: added in the Cloud Settings window
// the S3 pane opens, tested against the bucket, and found again after the
// program was closed and started again, by every window that reads them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cloud_account_steps.hpp"
#include "fenwyr_core/common.hpp"
#include "haldora_model/accounts/store.hpp"
#include "journey.hpp"
#include "s3_storage.hpp"

namespace {

using haldora::app::MenuActionKind;
using haldora_services::testing::S3Storage;
using journeys::Journey;
using namespace cloud_steps;

constexpr std::string_view kLoggerFolder = "ZOV04_A1_B005_SN1234567";

// The account files' folder of the running program's user.
std::filesystem::path account_folder() {
  return haldora_model::accounts::account_folder(fenwyr_core::common::app_folders("Haldora")).value();
}

// The cloud accounts the account file holds, as the next start reads them.
std::vector<haldora_model::accounts::CloudAccount> stored_accounts() {
  return haldora_model::accounts::load_store(account_folder(), {}).cloud_accounts;
}

// A logger that reported to the bucket once: its folder with a status file.
void put_logger(const S3Storage& storage) {
  const auto file = storage.object_file("logs", std::string(kLoggerFolder) + "/Status.json");
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << R"({"fw_ver":"3.7.2"})";
}

// Run on Cloud and Cloud Loggers open the browser on the one saved
// account's loggers, which the bucket lists.
void browser_lists_the_logger(Journey& j) {
  j.command(MenuActionKind::RunOnCloud);
  ASSERT_TRUE(j.until_shown("Run on Cloud: pick the logger"));
  ASSERT_TRUE(j.until_shown("SN1234567")) << "the bucket's logger";
  close_window(j, "SN1234567", "Run on Cloud");
  j.command(MenuActionKind::CloudLoggers);
  ASSERT_TRUE(j.until_shown("SN1234567")) << "the bucket's logger";
  close_window(j, "SN1234567", "Cloud");
}

// Added in Cloud Settings and tested, the account is written to its file
// at once (a fresh home had none, and opening the editor wrote none); the
// browser reads it in the same run. After a restart the S3 pane's Cloud
// Settings list it, Run on Cloud and Cloud Loggers open on it and list the
// bucket's logger. Removed and restarted, it is gone everywhere.
TEST(CloudAccountJourney, AnAccountAddedInCloudSettingsLastsAcrossRestarts) {
  S3Storage storage;
  ASSERT_TRUE(storage.running());
  put_logger(storage);
  Journey j;
  const std::filesystem::path aws = account_folder() / "aws";
  EXPECT_FALSE(std::filesystem::exists(aws)) << "a fresh home has no account file";

  j.command(MenuActionKind::RunOnCloud);
  ASSERT_TRUE(j.until_shown("0 saved  \u00B7  0 connected"));
  close_window(j, "0 saved", "Run on Cloud");

  ASSERT_TRUE(open_cloud_settings(j));
  EXPECT_FALSE(std::filesystem::exists(aws)) << "opening the editor writes nothing";
  add_account(j, storage);
  if (::testing::Test::HasFatalFailure()) return;
  close_and_answer(j, kEncrypt);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(std::filesystem::exists(aws)) << "the first account makes the file";
  EXPECT_EQ(std::filesystem::status(aws).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
      << "the file holds a secret";
  EXPECT_TRUE(haldora_model::accounts::load_store(account_folder(), {}).protection_on)
      << "the password is kept encrypted, as the user chose";
  close_window(j, "S3 account:", kEditorWindow);
  browser_lists_the_logger(j);
  if (::testing::Test::HasFatalFailure()) return;

  j.restart();
  const auto kept = stored_accounts();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].bucket, "logs");
  EXPECT_EQ(kept[0].secret_key, S3Storage::kSecretKey);
  browser_lists_the_logger(j);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(open_cloud_settings(j));
  ASSERT_TRUE(j.shows("logs", kCloudSettings)) << j.shown();

  // Removed: the question, OK, and the file is written without it.
  const testkit::gui::DrawnRun* entry = run_of(j, "logs", kCloudSettings);
  ASSERT_NE(entry, nullptr);
  click_run(j, *entry);
  ASSERT_TRUE(click_tool(j, "Delete"));
  ASSERT_TRUE(j.until_shown("Are you sure you want to delete the selected settings?"));
  ASSERT_TRUE(j.click("OK", "Are you sure"));
  ASSERT_TRUE(j.until_gone("Are you sure"));
  EXPECT_TRUE(stored_accounts().empty());

  j.restart();
  j.command(MenuActionKind::RunOnCloud);
  ASSERT_TRUE(j.until_shown("0 saved  \u00B7  0 connected"));
  EXPECT_TRUE(j.shows("No cloud storage accounts are saved. Add one in File → Settings → Cloud storage.",
                      "Run on Cloud"))
      << j.shown();
}

// The account edited in File › Settings › Cloud storage (the place the
// browser's empty page names) is what the S3 pane's Cloud Settings window
// lists, in the same run and without a restart.
TEST(CloudAccountJourney, AnAccountEditedInSettingsShowsInTheS3PanesCloudSettings) {
  S3Storage::Options options;
  options.buckets = {"logs", "fleet"};
  S3Storage storage(options);
  ASSERT_TRUE(storage.running());
  Journey j;
  ASSERT_TRUE(open_cloud_settings(j));
  add_account(j, storage);
  if (::testing::Test::HasFatalFailure()) return;
  close_and_answer(j);
  if (::testing::Test::HasFatalFailure()) return;
  close_window(j, "S3 account:", kEditorWindow);

  j.command(MenuActionKind::Settings);
  ASSERT_TRUE(j.until_shown("Cloud storage", "Settings"));
  ASSERT_TRUE(j.click("Cloud storage", "Settings"));
  ASSERT_TRUE(j.until_shown("Import…", "Settings"));
  const testkit::gui::DrawnRun* entry = run_of(j, "logs", "Settings");
  ASSERT_NE(entry, nullptr) << j.shown();
  click_run(j, *entry);
  ASSERT_TRUE(click_tool(j, "Edit", "Settings"));
  ASSERT_TRUE(j.until_shown("Bucket:", "Settings"));
  ASSERT_TRUE(type_into(j, "Settings", "Bucket:", "fleet"));
  // The account form's OK, above the window's own.
  const testkit::gui::DrawnRun* ok = run_of(j, "OK", "Settings");
  ASSERT_NE(ok, nullptr);
  click_run(j, *ok);
  ASSERT_TRUE(j.until_gone("Bucket:", "Settings"));
  const auto kept = stored_accounts();
  ASSERT_EQ(kept.size(), 1u) << "saved at once, before the Settings window closes";
  EXPECT_EQ(kept[0].bucket, "fleet");
  ASSERT_TRUE(j.click("Cancel", "Settings"));
  ASSERT_TRUE(j.until_gone("Import…"));

  ASSERT_TRUE(cloud_settings_from_s3(j));
  EXPECT_TRUE(j.shows("fleet", kCloudSettings)) << j.shown();
  EXPECT_FALSE(j.shows("logs", kCloudSettings)) << j.shown();
}

// The S3 settings of a new project at the window sizes users run: Test
// and Publish to Cloud… lie in the dock's area, above the status row.
TEST(CloudAccountJourney, TheS3SettingsFitTheWindow) {
  for (const ImVec2 display : {ImVec2{1600.0f, 1000.0f}, ImVec2{1280.0f, 800.0f}}) {
    SCOPED_TRACE(::testing::Message() << display.x << "x" << display.y);
    journeys::JourneyOptions options;
    options.display = display;
    Journey j(options);
    j.command(MenuActionKind::NewProject);
    ASSERT_TRUE(j.until_shown("Device Configuration", "Configuration"));
    ASSERT_TRUE(j.click("S3", "Configuration"));
    ASSERT_TRUE(j.until_shown("Publish to Cloud…", kEditorWindow));
    j.frames(3);
    const ImRect dock = j.app().dock.available_rect;
    for (const std::string_view text : {"S3 account:", "Test", "Publish to Cloud…"}) {
      const testkit::gui::DrawnRun* run = run_of(j, text, kEditorWindow);
      ASSERT_NE(run, nullptr) << text << "\n" << j.shown();
      EXPECT_GE(run->min.y, dock.Min.y) << text;
      EXPECT_LE(run->max.y, dock.Max.y) << text << " under the status row";
      EXPECT_LE(run->max.x, display.x) << text;
    }
  }
}

}  // namespace
