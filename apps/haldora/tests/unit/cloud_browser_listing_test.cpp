// The cloud browser's listings on their threads, the log entries of a
// listing, the download folder's dialog job and the start of a firmware
// update.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cloud_browser/cloud_logs.hpp"
#include "cloud_browser/download.hpp"
#include "cloud_browser/listing.hpp"
#include "cloud_browser/log_name.hpp"
#include "cloud_browser/logger.hpp"
#include "cloud_browser/state.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "job_fixture.hpp"
#include "python_reference.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora::cloud_browser {
namespace cloud_browser_listing_test {

using namespace std::chrono;
using namespace file_picker;
using jobs_test::JobFixture;
namespace fs = std::filesystem;

// ---- listings ------------------------------------------------------------------

class FakeLister : public CloudLister {
 public:
  std::expected<FolderListing, std::string> list_folder(std::string_view prefix) override {
    // Noted before the failure check, so a failed call shows up in asked as well.
    asked.push_back(std::string(prefix));
    if (fail) return std::unexpected(std::string("The access key is not valid. Check the account's keys."));
    // The folder names hold two dates in the wrong order, a word and 30 February, so a caller has
    // to sort, skip other names and check the calendar.
    return FolderListing{{{"1234567/readme.txt", "", 3}}, {"20240102", "20240101", "misc", "20240230"}};
  }
  std::expected<std::vector<S3Object>, std::string> list_objects(std::string_view prefix) override {
    asked.push_back(std::string(prefix));
    if (fail) return std::unexpected(std::string("Could not connect to the server."));
    // By name a_ would come first, by latest start b_ does (12:00 against 09:00), so the day's
    // test can tell the two orders apart.
    return std::vector<S3Object>{{std::string(prefix) + "b_20240305_120000.zvd", "", 2},
                                 {std::string(prefix) + "a_20240305_090000.zvd", "", 1}};
  }
  // Written on the job's thread and read by the test after join(), which puts the write before the
  // read without a lock.
  std::vector<std::string> asked;
  bool fail = false;
};

TEST(CloudListings, DaysAreTheDateNamedFoldersInOrder) {
  auto lister = std::make_shared<FakeLister>();
  auto cell = std::make_shared<JobResultCell<std::expected<Days, std::string>>>();
  // Joining at once means the job has ended before the cell is read, so the test needs no waiting
  // loop.
  std::thread(list_days_job, ListDaysInputs{lister, "1234567", cell}).join();
  auto value = cell->take();
  // Two layers are checked: take() gives nothing when the cell is empty, and the value inside may
  // still be an error in place of days.
  ASSERT_TRUE(value && *value);
  // 20240102 and 20240101 come back in rising order, while misc and 20240230 are dropped.
  EXPECT_EQ(**value, (Days{2024y / January / 1d, 2024y / January / 2d}));
  EXPECT_EQ(lister->asked, std::vector<std::string>{"1234567"});
}

TEST(CloudListings, DayLogsAskForTheDaysFolder) {
  auto lister = std::make_shared<FakeLister>();
  auto cell = std::make_shared<JobResultCell<std::expected<DayLogs, std::string>>>();
  std::thread(list_day_logs_job, ListDayLogsInputs{lister, "fleet/1234567", 2024y / March / 5d, cell}).join();
  // The prefix is the logger's folder, a slash, the day as eight digits and a closing slash: 5
  // March 2024 under fleet/1234567 gives fleet/1234567/20240305/.
  EXPECT_EQ(lister->asked, std::vector<std::string>{"fleet/1234567/20240305/"});
  auto value = cell->take();
  ASSERT_TRUE(value && *value);
  ASSERT_EQ((*value)->size(), 2u);
  // The later recording start comes first.
  EXPECT_EQ((*value)->front().key, "fleet/1234567/20240305/b_20240305_120000.zvd");
}

TEST(CloudListings, FailedListingLeavesItsTextInTheCell) {
  auto lister = std::make_shared<FakeLister>();
  // Both listing calls of the fake now fail, each with its own text, so a mix-up between the two
  // jobs would show.
  lister->fail = true;
  auto days = std::make_shared<JobResultCell<std::expected<Days, std::string>>>();
  std::thread(list_days_job, ListDaysInputs{lister, "1234567", days}).join();
  const auto failed_days = days->take();
  ASSERT_TRUE(failed_days && !*failed_days);
  // The lister's text has to reach the cell unchanged.
  EXPECT_EQ(failed_days->error(), "The access key is not valid. Check the account's keys.");
  EXPECT_FALSE(days->take());  // taken once
  auto logs = std::make_shared<JobResultCell<std::expected<DayLogs, std::string>>>();
  std::thread(list_day_logs_job, ListDayLogsInputs{lister, "x", 2024y / March / 5d, logs}).join();
  const auto failed_logs = logs->take();
  ASSERT_TRUE(failed_logs && !*failed_logs);
  EXPECT_EQ(failed_logs->error(), "Could not connect to the server.");
}

TEST(CloudListings, NameNumbersKeepOnlyRealDates) {
  // A name needs exactly eight digits that form a real date. 20240229 passes because 2024 is a
  // leap year and 20230229 does not; 00000000 has no valid month. The two that remain are sorted.
  EXPECT_EQ(sorted_name_numbers({"20241231", "2024123", "202412311", "20240229", "20230229", "2024ab01", "00000000"}),
            (Days{2024y / February / 29d, 2024y / December / 31d}));
}

// ---- log entries -----------------------------------------------------------------

std::string hex_bytes(std::string_view bytes) { return bytes.empty() ? "-" : python_reference::hex_bytes(bytes); }

// The lines go to a file that cloud_logs_reference.py beside these tests
// decides with Python's own date reading.
void check_with_reference(const std::string& lines) {
  // The folder has to last until the script has read the file, so it is kept for the whole
  // function.
  testkit::TempDir dir;
  const auto file = dir.write("cases.txt", lines);
  const testkit::PythonRun r = testkit::run_python(fs::path(HALDORA_TEST_DIR) / "cloud_logs_reference.py", {file.string()});
  // The script's exit status is the verdict. Its output is added to the failure so that the case
  // at odds can be found.
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(LocalLogName, ReadsTheStartTimeFromTheName) {
  // Builds the expected time from calendar parts, with seconds as the finest unit.
  const auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
  };
  // The ending may be in either case, and the next check shows that date and time may also stand
  // together without an underscore.
  EXPECT_EQ(log_download::local_log_name("00001234_20240229_235958.ZVD"), at(2024, 2, 29, 23, 59, 58));
  EXPECT_EQ(log_download::local_log_name("LOG_20230101120000.zve"), at(2023, 1, 1, 12, 0, 0));
  EXPECT_EQ(log_download::local_log_name("LOG1.ZVD"), std::nullopt);
  // Digits of the right shape are not enough: 30 February gives no time.
  EXPECT_EQ(log_download::local_log_name("x_20230230_120000.zvd"), std::nullopt);
}

std::vector<std::string> entry_keys(const std::vector<S3Object>& items, std::string_view prefix) {
  std::vector<std::string> keys;
  // Keys are collected in the order the entries come, so a comparison of the result checks the
  // order as well as the choice.
  for (const common::CloudLogObject& entry : common::cloud_log_entries(items, prefix)) keys.push_back(entry.key);
  return keys;
}

// A key is kept when it starts with the prefix, goes on with a folder of eight digits and ends in
// an acceptable file name. Further folders may stand between, as in 20240101/sub/LOG1.ZVD.
TEST(CloudLogEntries, KeepsOnlyLogFilesInDayFolders) {
  struct Case {
    std::string key;
    bool kept;
  };
  const std::string p = "logs/ABC/";
  // Some literals are split after a hex escape because the escape takes in as many hex digits as
  // follow: "\x01b" would be the one character 0x1b, not 0x01 and a b.
  const Case cases[] = {
      {p + "20240101/sub/LOG1.ZVD", true},
      {p + "20240101/LOG2.zve", true},
      {p + "20240101/a.ZvD", true},
      {p + "2024010/sub/LOG1.ZVD", false},   // seven digits
      {p + "2024010a/LOG1.ZVD", false},      // not all digits
      {p + "20240101/", false},              // the folder alone
      {p + "20240101", false},               // the folder name alone
      {p + "20240101/.hidden.zvd", false},
      {p + "20240101/a?b.zvd", false},
      {p + "20240101/x.zvdx", false},
      {p + "20240101/a:b.zvd", false},
      {p + "20240101/a\\b.zvd", false},
      {p + "20240101/a\x01" "b.zvd", false},
      {p + "20240101/a\x7f" "b.zvd", false},
      {p + "20240101/a\xc2\x85" "b.zvd", false},  // NEL, a C1 control
      {p + "20240101/\xc3\xa4.zvd", true},        // other non-ASCII letters pass
      {p + "20240101/.zvd", false},
      {p + "20240101/zvd", false},
      {"other/20240101/LOG1.ZVD", false},        // not under the prefix
  };
  std::vector<S3Object> items;
  std::vector<std::string> want;
  for (const Case& c : cases) {
    // All cases go into one listing, so a rejected key must not end the walk or disturb those
    // after it.
    items.push_back({c.key, "", 7});
    if (c.kept) want.push_back(c.key);
  }
  EXPECT_EQ(entry_keys(items, p), want);
}

TEST(CloudLogEntries, EntryCarriesNameSizeAndTimes) {
  // The first item is not a log and has to be skipped, so begin() already stands on items[1]. Its
  // modified text carries a space and a line end that reading must tolerate.
  const std::vector<S3Object> items = {
      {"f/junk", "", 1},
      {"f/20240101/x/00000001_20240101_101500.ZVD", " 2024-01-01T10:20:30.5Z\n", 4096},
      {"f/20240101/LOG1.ZVD", "yesterday", 9},
  };
  auto range = common::cloud_log_entries(items, "f/");
  auto it = range.begin();
  ASSERT_FALSE(it == range.end());
  EXPECT_EQ(it->file_name, "00000001_20240101_101500.ZVD");
  EXPECT_EQ(it->key, items[1].key);
  EXPECT_EQ(it->size, 4096u);
  // The start comes from the file name (101500 is 10:15:00), and the modified time from the
  // storage's own text, down to the half second.
  EXPECT_EQ(it->start_time, sys_days{2024y / 1 / 1} + 10h + 15min);
  EXPECT_EQ(it->last_modified, sys_days{2024y / 1 / 1} + 10h + 20min + 30s + 500ms);
  ++it;
  ASSERT_FALSE(it == range.end());
  EXPECT_EQ(it->file_name, "LOG1.ZVD");
  // Neither the name nor "yesterday" gives a time. The entry is still listed, with both times
  // empty.
  EXPECT_EQ(it->start_time, std::nullopt);
  EXPECT_EQ(it->last_modified, std::nullopt);
  ++it;
  EXPECT_TRUE(it == range.end());
}

TEST(CloudLogEntries, LastModifiedAgreesWithPython) {
  // The texts mix forms that can be read with doubtful ones: zone offsets, a space for the T, days
  // and hours that do not exist, no zone, and a time before 1970.
  const std::vector<std::string> texts = {
      "2024-01-01T10:20:30Z", " 2024-01-01T10:20:30.123Z ", "2024-01-01T10:20:30+02:00",
      "2024-01-01T10:20:30-05:30", "2024-01-01 10:20:30Z", "2023-12-31T23:59:59.999999Z",
      "2024-02-30T10:20:30Z", "2024-01-01T25:00:00Z", "2024-01-01T10:20:30", "yesterday", "",
      "\t2000-01-01T00:00:00+00:00\r\n", "1969-12-31T23:59:59.5Z", "2024-13-01T00:00:00Z",
  };
  std::string lines;
  for (const std::string& text : texts) {
    const common::CloudLogObject entry = common::cloud_log_entry("LOG1.ZVD", "k", 0, text);
    std::string value = "-";
    if (entry.last_modified) {
      const auto micros = floor<microseconds>(*entry.last_modified).time_since_epoch().count();
      // Rounds down for times before 1970 too, so the fraction stays positive. For
      // 1969-12-31T23:59:59.5Z micros is -500000, secs becomes -1 and the rest 500000, written as
      // -1.500000. Plain division would give 0 seconds and a negative rest.
      const long long secs = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%lld.%06lld", secs, static_cast<long long>(micros - secs * 1000000));
      value = buf;
    }
    // The text goes in as hex because spaces, tabs or line ends inside it would break up the line.
    lines += "modified " + hex_bytes(text) + " " + value + "\n";
  }
  check_with_reference(lines);
}

// ---- the download folder ------------------------------------------------------------

TEST_F(JobFixture, DownloadFolderReturnsTheChoiceWithItsRequest) {
  JobSlot<std::optional<DownloadDestination>> download;
  DownloadRequest request;
  request.logs = {{"1234567/20240305/log_1.zvd", 10}};
  request.logger_folder = "1234567";
  request.listing_generation = 4;
  // The same slot and request serve both turns, first with a folder chosen and then with the
  // dialog dismissed, so the slot must be free again after its outcome is taken.
  for (const bool choose : {true, false}) {
    spawn_job(download, context, "Download the logs to", true, DownloadFolderInputs{new_dialog(*context), request},
              &pick_download_folder_job);
    // The count runs over the whole test, so the second turn has to wait for two dialogs. Waiting
    // for one would pass before its own dialog is up.
    ASSERT_TRUE(dialogs->wait_shown(choose ? 1 : 2));
    EXPECT_EQ(dialogs->shown().back().op, testkit::gui::FakeDialogs::Op::PickFolder);
    dialogs->answer(choose ? std::optional(std::vector<fs::path>{"/dl"}) : std::nullopt);
    auto got = wait_outcome(download);
    ASSERT_TRUE(got);
    if (choose) {
      ASSERT_TRUE(*got);
      EXPECT_EQ((*got)->folder, fs::path("/dl"));
      // The request comes back whole, including its listing generation of 4, so the receiver can
      // tell which listing the choice belongs to.
      EXPECT_EQ((*got)->request, request);
    } else {
      // The outer optional says that the job answered, the inner one that no folder was chosen. A
      // dismissed dialog is therefore still an outcome.
      EXPECT_FALSE(*got);
    }
  }
}

// ---- the firmware update's start ---------------------------------------------------

// Sends back what the job was given; the filters travel as the refusal text.
void firmware_body(JobArgs<FirmwareUpdateInputs, FirmwareCheckOutcome> args) {
  std::string filters;
  // The filters have to be read before the dialog is moved into pick_file below.
  for (const auto& filter : args.inputs.dialog.filters) {
    filters += filter.name;
    for (const auto& extension : filter.extensions) filters += " " + extension;
  }
  auto chosen = pick_file(std::move(args.inputs.dialog));
  // Busy mark and ticket are given up before the answer goes out, so a test that has the answer
  // does not meet them still held by this job.
  args.busy.reset();
  args.ticket.release();
  args.sender.send(FirmwareCheckAnswer{args.inputs.account_index, args.inputs.account, args.inputs.generation,
                                       args.inputs.logger, haldora::i18n::Text::verbatim(filters)});
}

// Loggers told apart by their upload in progress.
CloudLoggerEntry logger(std::string folder, std::string upload) {
  CloudLoggerEntry entry;
  entry.folder = std::move(folder);
  entry.active_upload = std::move(upload);
  return entry;
}

CloudBrowserState browser() {
  CloudBrowserState state;
  CloudBrowserAccount fleet;
  fleet.name = "fleet";
  fleet.account.bucket = "bucket-a";
  CloudLoggerListing listing;
  // The folder 1234567 stands here twice, with different uploads, so a test can see which of the
  // two was taken.
  listing.loggers = {logger("1234567", "first"), logger("7654321", "other"), logger("1234567", "second")};
  fleet.listing = listing;
  state.accounts.push_back(std::move(fleet));
  // This account gets no listing, which makes it the case of a logger list not yet loaded.
  CloudBrowserAccount spare;
  spare.name = "spare";
  spare.account.bucket = "bucket-b";
  state.accounts.push_back(std::move(spare));
  state.generation = 9;
  return state;
}

TEST_F(JobFixture, FirmwareUpdateUsesTheFirstOfEqualLoggerNames) {
  auto state = browser();
  FileDialog dialog = new_dialog(*context);
  dialog.add_filter(haldora::i18n::tr("Firmware"), {"bin", "zip"});
  spawn_firmware_update_job(state, context, 0, "1234567", dialog, &firmware_body);
  // The job now waits in its dialog, so the label, the count of pending jobs and the blocked
  // update are checked while it is certain to be running.
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(shared().busy_label, "Update FW");
  EXPECT_EQ(shared().pending_jobs.load(), 1u);
  EXPECT_FALSE(firmware_update_enabled(state));
  dialogs->answer(std::vector<std::filesystem::path>{"/fw/image.bin"});
  auto seen = wait_outcome(state.firmware_check);
  ASSERT_TRUE(seen && *seen);
  const FirmwareCheckAnswer& answer = **seen;
  // Of the two entries with this folder, the earlier one in the list wins.
  EXPECT_EQ(answer.logger.active_upload, "first");
  EXPECT_EQ(answer.account_index, 0u);
  EXPECT_EQ(answer.account.bucket, "bucket-a");
  // The generation is that of the state at the start, 9 from browser(), handed through the job.
  EXPECT_EQ(answer.generation, 9u);
  EXPECT_EQ(std::get<haldora::i18n::Text>(answer.outcome), "Firmware bin zip");
}

TEST_F(JobFixture, FirmwareUpdateThatFindsNoLoggerDoesNothing) {
  struct Case {
    const char* name;
    std::size_t entry;
    const char* logger;
    bool idle;
  };
  // The list has two accounts, so index 2 is just past its end. 123456 is only the beginning of
  // 1234567 and shows that the whole name must match. The last case would find its logger, but the
  // update under way stops it.
  const Case cases[] = {
      {"entry index past the list", 2, "1234567", true},
      {"logger list not loaded", 1, "1234567", true},
      {"no such logger", 0, "123456", true},
      {"an update under way", 0, "1234567", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = browser();
    if (!c.idle) state.firmware_update = firmware_update::Publishing{"1234567", nullptr};
    spawn_firmware_update_job(state, context, c.entry, c.logger, new_dialog(*context), &firmware_body);
    // Refusing must leave no trace: no job in the slot, no busy flag and no pending count. A flag
    // left set would carry over into the next case.
    EXPECT_TRUE(state.firmware_check.empty());
    EXPECT_FALSE(shared().busy.load());
    EXPECT_EQ(shared().pending_jobs.load(), 0u);
  }
  // Checked once after the loop, as the fake keeps the dialogs of the whole test.
  EXPECT_TRUE(dialogs->shown().empty());
}

}  // namespace cloud_browser_listing_test
}  // namespace haldora::cloud_browser
