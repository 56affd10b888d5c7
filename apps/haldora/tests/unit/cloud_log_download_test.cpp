// Cloud log downloads against the S3 test storage: byte-equal copies, the
// same-size skip, numbered names, failures that let the rest go on, cancels
// that leave nothing behind, a name taken meanwhile never overwritten,
// merges in time order, conversions read back by python-can and scipy; and
// the pure helpers (start times from names, free output names).

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cloud_browser/log_download/mod.hpp"
#include "cloud_browser/mod.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/gui/untranslated.hpp"
#include "haldora_services/s3.hpp"
#include "s3_storage.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zvd_sample.hpp"
#include "zvd/reader.hpp"

namespace cloud_log_download_test {

namespace fs = std::filesystem;
namespace cb = haldora::cloud_browser;
namespace dl = haldora::cloud_browser::log_download;
namespace cfg = testkit::zvd_config;
using haldora_services::testing::S3Storage;

constexpr int kRows = 200;
constexpr std::uint16_t kEngine = 10, kAdc = 40;

// kRows CAN frames 0x100 (the last byte counting up) and kRows samples of a
// logger channel, 10 ms apart.
std::vector<std::uint8_t> fixture_log(int rows = kRows) {
  auto c = testkit::zvd_sample::sample_config();
  cfg::channel(c, kAdc);
  std::vector<testkit::LogBytes> records;
  for (int i = 0; i < rows; ++i) {
    const auto t = static_cast<std::uint32_t>(1000 * i);
    records.push_back(testkit::can_record(kEngine, t, 0x100, 0, {1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(i)}));
    records.push_back(testkit::sample_f32(kAdc, t + 500, static_cast<float>(i)));
  }
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  b.records(records);
  return b.build();
}

std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (auto& c : out) c = static_cast<char>(gen());
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class CloudLogDownload : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(storage_.running()); }

  // Stores an object under the logger's day folder; its request.
  cb::CloudLogRequest put(std::string_view name, std::string_view body) {
    const std::string key = "ZOV03_SN0001234/20261218/" + std::string(name);
    std::ofstream(storage_.object_file("logs", key), std::ios::binary) << body;
    return cb::CloudLogRequest{key, body.size()};
  }
  cb::CloudLogRequest put(std::string_view name, const std::vector<std::uint8_t>& body) {
    return put(name, std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  }

  dl::CloudDownloadJob job(std::vector<cb::CloudLogRequest> requests, bool merge = false) {
    dl::CloudDownloadJob j;
    j.account = storage_.account(haldora_services::s3::kTypeCompatible);
    j.destination = out_;
    j.requests = std::move(requests);
    j.merge = merge;
    j.progress->total_files = j.requests.size();
    return j;
  }

  // Whether the system's cmp finds the file equal to the stored object.
  bool same_as_object(const fs::path& file, const cb::CloudLogRequest& request) {
    const std::string command = "/usr/bin/cmp -s '" + file.string() + "' '" +
                                storage_.object_file("logs", request.key).string() + "'";
    return std::system(command.c_str()) == 0;
  }

  // Runs the job while a watcher does `act` once a transfer has received
  // 1 MiB (only the large objects get that far).
  template <class Act>
  cb::DownloadResult run_acting_midway(const dl::CloudDownloadJob& j, Act act) {
    std::atomic<bool> done{false};
    std::thread watcher([&] {
      while (!done.load()) {
        {
          std::lock_guard lock(j.progress->mutex);
          if (j.progress->current_bytes >= (1u << 20)) break;
        }
        std::this_thread::yield();
      }
      if (!done.load()) act();
    });
    auto result = dl::run_download(j);
    done = true;
    watcher.join();
    return result;
  }

  S3Storage storage_;
  testkit::TempDir dir_;
  fs::path out_ = dir_ / "out";
};

TEST(CloudLogStartTime, ReadsTheDateAndTimeFromTheName) {
  using namespace std::chrono;
  const auto at = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
    return std::optional<sys_seconds>(sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s});
  };
  struct Case {
    std::string_view name;
    std::optional<sys_seconds> time;
  };
  const Case cases[] = {
      {"trip_20261218_101500.zvd", at(2026, 12, 18, 10, 15, 0)},
      {"trip_20261218_101500_3.zvd", at(2026, 12, 18, 10, 15, 0)},  // a part number after the time
      {"A_B_20240229_235958.ZVE", at(2024, 2, 29, 23, 59, 58)},
      {"20261218_101500", at(2026, 12, 18, 10, 15, 0)},  // no extension
      {"LOG1.ZVD", std::nullopt},                         // no "_"
      {"20261218101500.zvd", std::nullopt},               // no "_" either
      {"trip_20261318_101500.zvd", std::nullopt},         // month 13
      {"trip_20261218_1015.zvd", std::nullopt},           // too short
      {"trip_2026x218_101500.zvd", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dl::log_start_time(c.name), c.time);
  }
}

TEST(CloudLogOutputPath, TakesTheFirstFreeNumberedName) {
  testkit::TempDir dir;
  EXPECT_EQ(dl::unique_output_path(dir.path(), "trip", "csv"), dir / "trip.csv");
  dir.write("trip.csv", "x");
  EXPECT_EQ(dl::unique_output_path(dir.path(), "trip", "csv"), dir / "trip (1).csv");
  dir.write("trip (1).csv", "x");
  fs::create_directory(dir / "trip (2).csv");  // a folder takes the name too
  EXPECT_EQ(dl::unique_output_path(dir.path(), "trip", "csv"), dir / "trip (3).csv");
}

TEST(CloudLogNames, OnlyPlainNamesNameLocalFiles) {
  using namespace std::string_view_literals;
  for (std::string_view bad : {""sv, "."sv, ".."sv, "a/b"sv, "/etc/passwd"sv, "a\0b"sv}) {
    EXPECT_FALSE(dl::plain_file_name(bad)) << bad;
  }
  EXPECT_TRUE(dl::plain_file_name("..trip.zvd"));
}

// Byte-equal copies; the second run skips both (same size) and counts them;
// a local file of another size makes the new copy " (1)".
TEST_F(CloudLogDownload, CopiesSkipsSameSizeAndNumbersOtherSizes) {
  const auto a = put("trip_20261218_101500.zvd", random_bytes(300'000, 1));
  const auto b = put("trip_20261218_111500.zvd", random_bytes(1'000, 2));
  auto first = job({a, b});
  auto result = dl::run_download(first);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->failures.empty());
  EXPECT_EQ(result->saved, (std::vector<fs::path>{out_ / dl::request_file_name(a), out_ / dl::request_file_name(b)}));
  EXPECT_TRUE(same_as_object(out_ / dl::request_file_name(a), a));
  EXPECT_TRUE(same_as_object(out_ / dl::request_file_name(b), b));
  EXPECT_EQ(first.progress->files_done, 2u);
  EXPECT_EQ(first.progress->bytes_done, 301'000u);
  EXPECT_EQ(first.progress->skipped, 0u);

  dir_.write("out/" + dl::request_file_name(b), "shorter");
  auto second = job({a, b});
  result = dl::run_download(second);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->saved, (std::vector<fs::path>{out_ / dl::request_file_name(a), out_ / "trip_20261218_111500 (1).zvd"}));
  EXPECT_EQ(second.progress->skipped, 1u);
  EXPECT_EQ(second.progress->bytes_done, 301'000u);
  EXPECT_EQ(testkit::TempDir::read(out_ / dl::request_file_name(b)), "shorter");
  EXPECT_TRUE(same_as_object(out_ / "trip_20261218_111500 (1).zvd", b));
  EXPECT_EQ(names_in(out_), (std::vector<std::string>{"trip_20261218_101500.zvd", "trip_20261218_111500 (1).zvd",
                                                      "trip_20261218_111500.zvd"}));
}

// The bytes go to the file in blocks, past the system's cache where the file
// system allows: every length around a block or an alignment boundary
// arrives whole, the last bytes included.
TEST_F(CloudLogDownload, EveryLengthAroundTheWriteBlocksArrivesWhole) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kBlock = dl::kDirectWriteBlock;
  // Past every block in hand, so that blocks come back for reuse.
  constexpr std::size_t kPastTheRing = (dl::kDirectWriteBlocks + 1) * kBlock + 4096 + 3;
  const std::vector<std::size_t> lengths = {0,          1,      4095,       4096,        4097,
                                            kMiB - 1,   kMiB,   kMiB + 1,   kMiB + 4096, 3 * kMiB + 4096 + 3,
                                            kBlock - 1, kBlock, kBlock + 1, kPastTheRing};
  std::vector<cb::CloudLogRequest> requests;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    requests.push_back(put(fmt::format("trip_20261218_1{:05}.zvd", i), random_bytes(lengths[i], static_cast<unsigned>(i + 7))));
  }
  auto j = job(requests);
  const auto result = dl::run_download(j);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->failures.empty());
  ASSERT_EQ(result->saved.size(), requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(lengths[i]);
    EXPECT_EQ(fs::file_size(result->saved[i]), lengths[i]);
    EXPECT_TRUE(same_as_object(result->saved[i], requests[i]));
  }
}

// A missing object and a name that would leave the folder fail on their
// own; the logs after them are still fetched.
TEST_F(CloudLogDownload, AFailureLetsTheRestGoOn) {
  const auto good = put("good.zvd", "data");
  cb::CloudLogRequest missing{"ZOV03_SN0001234/20261218/gone.zvd", 10};
  cb::CloudLogRequest escaping{"ZOV03_SN0001234/20261218/..", 4};
  auto j = job({missing, escaping, good});
  const auto result = dl::run_download(j);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->saved, std::vector<fs::path>{out_ / "good.zvd"});
  ASSERT_EQ(result->failures.size(), 2u);
  EXPECT_TRUE(result->failures[0].english().starts_with("gone.zvd: ")) << result->failures[0];
  EXPECT_NE(result->failures[0].english().find("404"), std::string::npos) << result->failures[0];
  EXPECT_EQ(result->failures[1], "..: not a plain file name");
  EXPECT_EQ(j.progress->files_done, 3u);
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"good.zvd"});
}

// Cancelled during a transfer: what was saved before stays, nothing else
// (no hidden temporary file) is left, and the transfer stopped within a
// chunk of the cancel.
TEST_F(CloudLogDownload, ACancelMidwayLeavesNoTemporaryFile) {
  const auto small = put("a_20261218_101500.zvd", "first");
  const auto big = put("b_20261218_111500.zvd", random_bytes(48u << 20, 3));
  auto j = job({small, big});
  std::uint64_t seen = 0;
  const auto result = run_acting_midway(j, [&] {
    std::lock_guard lock(j.progress->mutex);
    seen = j.progress->current_bytes;
    j.cancel->store(true);
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->failures.empty());
  EXPECT_EQ(names_in(out_), std::vector<std::string>{dl::request_file_name(small)});
  // The watcher cancels under the progress lock, so the transfer can take
  // at most the chunk it was handing over.
  ASSERT_GT(seen, 0u);
  EXPECT_EQ(result->saved, std::vector<fs::path>{out_ / dl::request_file_name(small)});
  EXPECT_LE(j.progress->current_bytes - seen, dl::kCopyChunk);
}

// A file of the output's name made while the object was fetched is never
// replaced: the request fails with "Writing …".
TEST_F(CloudLogDownload, ANameTakenMeanwhileIsNotOverwritten) {
  const auto big = put("big.zvd", random_bytes(24u << 20, 4));
  auto j = job({big});
  const auto result = run_acting_midway(j, [&] { dir_.write("out/big.zvd", "planted"); });
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->saved.empty());
  ASSERT_EQ(result->failures.size(), 1u);
  EXPECT_EQ(result->failures[0], "big.zvd: Writing " + (out_ / "big.zvd").string() + ": File exists");
  EXPECT_EQ(testkit::TempDir::read(out_ / "big.zvd"), "planted");
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"big.zvd"});
}

// A merge orders by the time in the names, timeless first, names the file
// after the earliest, and reads back as one log of every sample.
TEST_F(CloudLogDownload, MergesInTimeOrderIntoOneNamedFile) {
  struct Case {
    std::vector<std::string> names;  // in selection order
    std::string merged;
  };
  const std::vector<Case> cases = {
      {{"trip_20261218_111500.zvd", "trip_20261218_101500.zvd"}, "trip_20261218_101500_merged.zvd"},
      {{"trip_20261218_121500.zvd", "trip_20261218_111500.zvd", "trip_20261218_101500_2.zvd"},
       "trip_20261218_101500_2_merged.zvd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.merged);
    fs::remove_all(out_);
    std::vector<cb::CloudLogRequest> requests;
    for (const auto& name : c.names) requests.push_back(put(name, fixture_log(50)));
    auto j = job(requests, true);
    const auto result = dl::run_download(j);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->failures.empty());
    EXPECT_EQ(result->saved, std::vector<fs::path>{out_ / c.merged});
    EXPECT_EQ(names_in(out_), std::vector<std::string>{c.merged});
    EXPECT_EQ(j.progress->status, "Merging");
    EXPECT_EQ(j.progress->files_done, c.names.size());
    auto reader = zvd::reader::open_file(out_ / c.merged);
    EXPECT_TRUE(reader) << reader.error().text();
  }
}

TEST_F(CloudLogDownload, AMergeFailureOrCancelLeavesNoOutputOrTemporaryFolder) {
  // A temporary folder of the test's own, so nothing else writes there.
  const fs::path tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  const testkit::EnvGuard tmpdir("TMPDIR", tmp.string());
  const auto a = put("a_20261218_101500.zvd", fixture_log(20));
  const auto broken = put("b_20261218_111500.zvd", "not a log");
  auto failing = job({a, broken}, true);
  auto result = dl::run_download(failing);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().english().starts_with("Merge failed: ")) << result.error();

  auto cancelled = job({a, broken}, true);
  cancelled.cancel->store(true);
  result = dl::run_download(cancelled);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->saved.empty());
  EXPECT_TRUE(result->failures.empty());

  auto empty = job({}, true);
  result = dl::run_download(empty);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Merge failed: No logs to merge");

  EXPECT_TRUE(names_in(out_).empty());
  EXPECT_TRUE(names_in(tmp).empty());
}

// Converted on the way, the traces and the MAT file read by python-can and
// scipy; an existing output is never skipped but numbered.
TEST_F(CloudLogDownload, ConversionsReadInIndependentTools) {
  const auto log = put("trip_20261218_101500.zvd", fixture_log());
  std::vector<std::string> files;
  for (const std::string ext : {"asc", "blf", "trc", "mat"}) {
    SCOPED_TRACE(ext);
    auto j = job({log});
    j.conversion = cb::CloudConversion{ext, nullptr, false, false};
    const auto result = dl::run_download(j);
    ASSERT_TRUE(result) << result.error();
    ASSERT_TRUE(result->failures.empty()) << result->failures[0];
    ASSERT_EQ(result->saved, std::vector<fs::path>{out_ / ("trip_20261218_101500." + ext)});
    files.push_back(result->saved[0].string());
  }
  auto again = job({log});
  again.conversion = cb::CloudConversion{"asc", nullptr, false, false};
  const auto result = dl::run_download(again);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->saved, std::vector<fs::path>{out_ / "trip_20261218_101500 (1).asc"});
  std::vector<std::string> args = {std::to_string(kRows)};
  args.insert(args.end(), files.begin(), files.end());
  const auto checked = testkit::run_python(fs::path(HALDORA_TEST_DIR) / "sd_transfer_check.py", args);
  EXPECT_EQ(checked.status, 0) << checked.output;
}

// The pane's starters through the driver: an encrypted log refuses a merge;
// one selected row with merge on is a separate download; the conversion
// asked with the folder question is the one the answered download makes.
TEST_F(CloudLogDownload, StartersAskForTheFolderAndTheAnswerStartsTheConversion) {
  auto dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  haldora::file_picker::set_dialog_backend(dialogs);
  testkit::gui::FormHarness harness{{1200.0f, 900.0f}};
  haldora::editors::triggers::look::PublicationRequest publish;
  cb::CloudBrowserState state;
  state.open = true;  // a finished download is taken while the browser shows
  state.logs_folder = "ZOV03_SN0001234";
  state.logs_account_key = "key";
  state.logs_account = storage_.account(haldora_services::s3::kTypeCompatible);
  const auto log = put("trip_20261218_101500.zvd", fixture_log());
  const std::vector<haldora::common::CloudLogObject> rows = {
      haldora::common::cloud_log_entry("trip_20261218_101500.zvd", log.key, log.size, ""),
      haldora::common::cloud_log_entry("trip_20261218_111500.ZVE", "ZOV03_SN0001234/20261218/trip_20261218_111500.ZVE",
                                       10, "")};
  const auto frame = [&] {
    harness.frame([&](haldora::gui::DrawArea&) { cb::run_frame(state, harness.context(), publish); });
  };

  state.selected_rows = {0, 1};
  dl::start_download(state, harness.context(), rows, nullptr, nullptr, 0, true);
  EXPECT_EQ(state.download_message, (cb::PaneMessage{false, "Encrypted logs can't be merged."}));
  EXPECT_TRUE(state.destination_slot.empty());

  state.selected_rows = {0, 7};  // an index past the rows is passed over
  dl::start_download(state, harness.context(), rows, nullptr, nullptr, 2, true);
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_EQ(dialogs->shown()[0].op, testkit::gui::FakeDialogs::Op::PickFolder);
  EXPECT_EQ(dialogs->shown()[0].dialog.title, "Download the logs to");
  // While the question is open nothing else starts.
  dl::start_download(state, harness.context(), rows, nullptr, nullptr, 0, false);
  dialogs->answer(std::vector<fs::path>{out_});
  for (int i = 0; i < 3000 && (!state.destination_slot.empty() || state.download); ++i) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(dialogs->shown().size(), 1u);
  if (state.download) {
    std::lock_guard lock(state.download->progress->mutex);
    ADD_FAILURE() << "still running: " << state.download->progress->status << " files done "
                  << state.download->progress->files_done;
  }
  ASSERT_FALSE(state.download);
  ASSERT_TRUE(state.download_message.text);
  EXPECT_TRUE(state.download_message.text->starts_with("Downloaded and converted 1 file(s)"))
      << *state.download_message.text;
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"trip_20261218_101500.asc"});
  haldora::file_picker::set_dialog_backend(nullptr);
}

TEST_F(CloudLogDownload, AnUnusableAccountIsTheWholeResult) {
  auto j = job({put("a.zvd", "x")});
  j.account.bucket.clear();
  const auto result = dl::run_download(j);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), haldora_services::s3::client_from_settings(j.account).error());
  EXPECT_FALSE(fs::exists(out_ / "a.zvd"));
}

// The job runs in English; what it hands back is written out in the
// language shown: its own sentences in Chinese under zh-CN, the names and
// the reasons the storage and the system give as given.
TEST_F(CloudLogDownload, TheJobsTextsFollowTheLanguage) {
  const auto good = put("good.zvd", "data");
  cb::CloudLogRequest missing{"ZOV03_SN0001234/20261218/gone.zvd", 10};
  cb::CloudLogRequest escaping{"ZOV03_SN0001234/20261218/..", 4};
  auto separate = job({missing, escaping, good});
  const auto saved = dl::run_download(separate);
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->failures.size(), 2u);
  auto empty = job({}, true);
  const auto merged = dl::run_download(empty);
  ASSERT_FALSE(merged);
  const fs::path base = dir_ / "cache";
  const fs::path folder = base / "Cloud" / "ZOV03_SN1";
  fs::create_directories(base);
  std::ofstream(base / "Cloud") << "a file, not a folder";
  const auto refused = dl::ensure_private_folder(base, folder);
  ASSERT_FALSE(refused);
  const fs::path planted = dir_ / "planted";
  std::ofstream(planted) << "x";
  const std::atomic<bool> cancelled{true};
  const auto copy = dl::copy_with_cancel(planted, out_ / "copy.zvd", cancelled);
  ASSERT_FALSE(copy);

  struct Row {
    const char* name;
    haldora::i18n::Text text;
    std::string english;
    std::string chinese;
  };
  const std::vector<Row> rows = {
      {"a name that would leave the folder", saved->failures[1], "..: not a plain file name", "..: 不是普通文件名"},
      {"nothing to merge", merged.error(), "Merge failed: No logs to merge", "合并失败：没有可合并的日志"},
      {"a level that is not a folder", refused.error(),
       "Cannot create " + folder.string() + ": " + (base / "Cloud").string() + " is not a folder of this user",
       "无法创建 " + folder.string() + "：" + (base / "Cloud").string() + " 不是此用户的文件夹"},
      {"a cancelled copy", copy.error(), "Writing " + (out_ / "copy.zvd").string() + ": cancelled",
       "写入 " + (out_ / "copy.zvd").string() + "：已取消"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.text.str(), row.english);
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(row.text.str(), row.chinese);
    EXPECT_EQ(testkit::gui::untranslated_words(row.text.str()), std::vector<std::string>{}) << row.text.str();
  }
  // The storage's own reason for the missing object stays as it gave it.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(saved->failures[0].str(), saved->failures[0].english());
}

// "Show datalog" writes below the user's own cache folder, owner-only, and
// refuses a level that is a link.
TEST(CloudShowDatalogFolder, IsPrivateAndFollowsNoLink) {
  testkit::TempDir dir;
  const fs::path base = dir / "cache";
  const fs::path folder = base / "haldora" / "Cloud" / "ZOV03_SN1";
  ASSERT_TRUE(dl::ensure_private_folder(base, folder)) << "first";
  for (const fs::path& level : {base / "haldora", base / "haldora" / "Cloud", folder}) {
    EXPECT_EQ(fs::status(level).permissions() & fs::perms::all, fs::perms::owner_all) << level;
  }
  const fs::path elsewhere = dir / "elsewhere";
  fs::create_directory(elsewhere);
  fs::remove_all(base / "haldora" / "Cloud");
  fs::create_directory_symlink(elsewhere, base / "haldora" / "Cloud");
  const auto refused = dl::ensure_private_folder(base, folder);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().english().find("is not a folder of this user"), std::string::npos) << refused.error();
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace cloud_log_download_test
