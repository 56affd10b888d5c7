// The log transfer against an emulated logger over localhost TCP: plain ZVD
// downloads, conversions (read back by python-can and scipy), merges,
// encrypted logs with and without this PC's key, skipped destinations,
// cancels at each stage, a dropped connection's tidied error and the
// refusals; and never a temporary folder left behind.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_emu.hpp"
#include "haldora/i18n.hpp"
#include "sd/transfer.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"
#include "testkit/zve_fixture.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zvd_sample.hpp"
#include "zvd/zve.hpp"

namespace sd_transfer_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace sd = haldora::sd;
namespace cfg = testkit::zvd_config;
namespace fx = testkit::zve_fixture;
using testkit::emu::EmuLog;

constexpr std::uint32_t kStart = 1700000000;  // 2023-11-14 22:13:20 UTC
constexpr int kRows = 200;
constexpr std::uint16_t kEngine = 10, kAdc = 40;

// kRows CAN frames 0x100 on bus 0 (the last byte counting up) and kRows
// samples of a logger channel, 10 ms apart.
std::vector<std::uint8_t> fixture_log(int rows = kRows) {
  auto c = testkit::zvd_sample::sample_config();
  cfg::channel(c, kAdc);
  std::vector<testkit::LogBytes> records;
  for (int i = 0; i < rows; ++i) {
    const auto t = static_cast<std::uint32_t>(1000 * i);
    records.push_back(
        testkit::can_record(kEngine, t, 0x100, 0, {1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(i)}));
    records.push_back(testkit::sample_f32(kAdc, t + 500, static_cast<float>(i)));
  }
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  b.records(records);
  return b.build();
}

std::vector<std::uint8_t> encrypted(const std::vector<std::uint8_t>& zvd) {
  fx::ZveOptions opts;
  opts.key = fx::rsa_key(1024, 0);
  opts.session_key = std::vector<std::uint8_t>(16, 0x5A);
  opts.zvd = zvd;
  auto out = fx::build_zve(opts);
  EVP_PKEY_free(opts.key);
  return out;
}

EmuLog emu_log(std::string name, std::uint32_t start, std::vector<std::uint8_t> bytes, bool is_encrypted = false) {
  EmuLog log;
  log.start_time = start;
  log.value2 = start + 60;
  log.name = std::move(name);
  log.encrypted = is_encrypted ? 1 : 0;
  log.bytes = std::move(bytes);
  return log;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class SdTransfer : public ::testing::Test {
 protected:
  SdTransfer() {
    fs::create_directories(out_);
    fs::create_directories(tmp_);
    env_.keys = &keys_;
    env_.temp_root = tmp_;
    env_.sleeper = [](kolven_link::Millis) {};
  }

  // Serves the logs and reads the card; the rows in the card's order
  // (the emulator lists them as given).
  std::vector<sd::LogRow> serve(std::vector<EmuLog> logs) {
    testkit::emu::EmuSetup setup;
    setup.partitions = {std::move(logs)};
    tcp_ = std::make_unique<device_test::TcpLogger>(setup);
    EXPECT_TRUE(tcp_->link);
    kolven_link::sd::CatalogueProgress progress;
    auto info = kolven_link::sd::read_card_info(*tcp_->link, progress, [](kolven_link::Millis) {});
    EXPECT_TRUE(info) << (info ? std::string() : info.error().text());
    return info ? info->partitions.at(0) : std::vector<sd::LogRow>{};
  }

  sd::SdDownloadRequest request(std::vector<sd::LogRow> rows, std::string extension, bool merge = false) {
    auto r = sd::build_download_request(false, false, nullptr, rows, std::move(extension), {}, merge, false, "7");
    r.conversion_options.temp_folder = tmp_;
    r.conversion_options.keep_in_memory = true;
    r.conversion_options.cancel = progress_->cancel;
    return r;
  }

  // One destination per log in out_, named by the log.
  void to_folder(sd::SdDownloadRequest& r) {
    r.destinations.clear();
    for (const auto& row : r.logs)
      r.destinations.push_back(out_ / (kolven_link::sd::log_file_name(row, "7") + "." +
                                       (r.extension == "zvd" && row.info.encrypted ? "zve" : r.extension)));
  }

  sd::TransferResult run(const sd::SdDownloadRequest& r) {
    return sd::transfer::transfer_logs(*tcp_->link, r, r.logs, *progress_, env_);
  }

  // Runs the transfer and asks to cancel once `when` holds.
  sd::TransferResult run_cancelling(const sd::SdDownloadRequest& r, std::function<bool()> when) {
    std::atomic<bool> finished{false};
    std::thread watcher([&] {
      while (!finished.load()) {
        if (when()) {
          progress_->request_cancel();
          return;
        }
        std::this_thread::yield();
      }
    });
    auto result = run(r);
    finished = true;
    watcher.join();
    return result;
  }

  void store_key() {
    auto key = zvd::zve::RsaPrivateKey::adopt(fx::rsa_key(1024, 0));
    ASSERT_TRUE(key);
    ASSERT_TRUE(zvd::zve::import_container_key(keys_, "Kolven", *key).has_value());
  }

  void TearDown() override { EXPECT_EQ(names_in(tmp_), std::vector<std::string>{}) << "a temporary folder stayed"; }

  testkit::ZoneGuard zone_{"UTC0"};
  testkit::TempDir dir_;
  fs::path out_ = dir_ / "out";
  fs::path tmp_ = dir_ / "tmp";
  platform::key_store::KeyStore keys_{dir_ / "keys"};
  sd::transfer::TransferEnvironment env_;
  std::unique_ptr<sd::SdTransferProgress> progress_ = std::make_unique<sd::SdTransferProgress>();
  std::unique_ptr<device_test::TcpLogger> tcp_;
};

TEST_F(SdTransfer, PlainDownloadSkipsAnExistingLog) {
  const auto rows = serve({emu_log("a", kStart, fixture_log(20)), emu_log("b", kStart + 60, fixture_log(30)),
                           emu_log("c", kStart + 120, fixture_log(40))});
  auto r = request(rows, "zvd");
  to_folder(r);
  dir_.write("out/" + r.destinations[1].filename().string(), "mine");
  const auto result = run(r);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->saved, (std::vector<fs::path>{r.destinations[0], r.destinations[2]}));
  EXPECT_EQ(result->skipped, std::vector<fs::path>{r.destinations[1]});
  EXPECT_FALSE(result->cancelled);
  EXPECT_EQ(testkit::TempDir::read(r.destinations[1]), "mine");
  EXPECT_EQ(progress_->copy_text(), "Downloading");
}

// The partition's newest log may still be written: its copy ends with one
// sector of zeros.
TEST_F(SdTransfer, NewestLogEndsWithAZeroSector) {
  const auto log = fixture_log(20);
  const auto rows = serve({emu_log("old", kStart, fixture_log(10)), emu_log("new", kStart + 60, log)});
  ASSERT_TRUE(rows.at(1).newest);
  auto r = request({rows[1]}, "zvd");
  to_folder(r);
  ASSERT_TRUE(run(r).has_value());
  const std::string bytes = testkit::TempDir::read(r.destinations[0]);
  const std::size_t rounded = (log.size() + 511) / 512 * 512;
  ASSERT_EQ(bytes.size(), rounded + 512);
  EXPECT_EQ(bytes.substr(0, log.size()), std::string(log.begin(), log.end()));
  EXPECT_EQ(bytes.substr(rounded), std::string(512, '\0'));
}

// Converted on the way, the traces and the MAT file read by python-can and
// scipy as the console's conversions are.
TEST_F(SdTransfer, ConversionsReadInIndependentTools) {
  const auto rows = serve({emu_log("trip", kStart, fixture_log())});
  std::vector<std::string> files;
  for (const std::string ext : {"asc", "blf", "trc", "mat"}) {
    SCOPED_TRACE(ext);
    auto r = request(rows, ext);
    r.destinations = {out_ / ("trip." + ext)};
    const auto result = run(r);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->saved, r.destinations);
    EXPECT_TRUE(result->failures.empty());
    EXPECT_TRUE(result->damage_notes.empty());
    files.push_back(r.destinations[0].string());
  }
  EXPECT_EQ(names_in(out_), (std::vector<std::string>{"trip.asc", "trip.blf", "trip.mat", "trip.trc"}));
  std::vector<std::string> args = {std::to_string(kRows)};
  args.insert(args.end(), files.begin(), files.end());
  const auto checked = testkit::run_python(fs::path(HALDORA_TEST_DIR) / "sd_transfer_check.py", args);
  EXPECT_EQ(checked.status, 0) << checked.output;
}

// CSV with an encrypted log: without this PC's key it is listed and left
// out; with the key it is converted like the other.
TEST_F(SdTransfer, EncryptedLogConvertsOnlyWithTheKey) {
  const auto rows = serve(
      {emu_log("plain", kStart, fixture_log(20)), emu_log("sec", kStart + 60, encrypted(fixture_log(20)), true)});
  for (const bool key : {false, true}) {
    SCOPED_TRACE(key ? "with the key" : "without a key");
    if (key) store_key();
    for (const auto& name : names_in(out_)) fs::remove(out_ / name);
    auto r = request(rows, "csv");
    to_folder(r);
    r.key_available = key;
    const auto result = run(r);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->failures.empty()) << (result->failures.empty() ? "" : result->failures[0].second);
    if (key) {
      EXPECT_EQ(result->saved, r.destinations);
      EXPECT_TRUE(result->encrypted_not_converted.empty());
    } else {
      EXPECT_EQ(result->saved, std::vector<fs::path>{r.destinations[0]});
      EXPECT_EQ(result->encrypted_not_converted, std::vector<std::string>{kolven_link::sd::log_file_name(rows[1], "7")});
      EXPECT_FALSE(fs::exists(r.destinations[1]));
    }
  }
}

// A merge with an encrypted log is refused before anything is downloaded,
// whatever the key.
TEST_F(SdTransfer, MergeWithAnEncryptedLogIsRefused) {
  const auto rows = serve(
      {emu_log("plain", kStart, fixture_log(20)), emu_log("sec", kStart + 60, encrypted(fixture_log(20)), true)});
  store_key();
  for (const std::string ext : {"zvd", "mf4"}) {
    auto r = request(rows, ext, true);
    r.destinations = {out_ / ("merged." + ext)};
    r.key_available = true;
    const int before = tcp_->face.sector_requests();
    const auto result = run(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "1 of the selected logs are encrypted; encrypted logs can't be merged");
    EXPECT_EQ(tcp_->face.sector_requests(), before);
  }
  EXPECT_TRUE(names_in(out_).empty());
}

// The transfer runs on the download's thread, in English; its refusals and
// its stage are kept as patterns and values and read in the language of
// the thread that shows them.
TEST_F(SdTransfer, RefusalsAndStagesFollowTheLanguage) {
  const auto rows = serve(
      {emu_log("plain", kStart, fixture_log(20)), emu_log("sec", kStart + 60, encrypted(fixture_log(20)), true)});
  const auto chinese = [](const haldora::i18n::Text& text) {
    const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
    return text.str();
  };
  struct Case {
    std::string name;
    std::function<void(sd::SdDownloadRequest&)> arrange;
    std::string english, zh;
  };
  const std::vector<Case> refusals = {
      {"no destination", [](sd::SdDownloadRequest& r) { r.destinations.clear(); },
       "Each selected log must have a destination", "每个选中的日志都必须有保存位置"},
      {"an encrypted log in a merge",
       [&](sd::SdDownloadRequest& r) {
         r.merge = true;
         r.destinations = {out_ / "merged.csv"};
       },
       "1 of the selected logs are encrypted; encrypted logs can't be merged",
       "选中的日志中有 1 个已加密；加密日志无法合并"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    auto r = request(rows, "csv");
    to_folder(r);
    c.arrange(r);
    const auto result = run(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().str(), c.english);
    EXPECT_EQ(chinese(result.error()), c.zh);
  }
  auto r = request({rows[0]}, "zvd");
  to_folder(r);
  ASSERT_TRUE(run(r));
  EXPECT_EQ(progress_->copy_text(), "Downloading");
  EXPECT_EQ(progress_->copy_stage().str(), "Downloading");
  EXPECT_EQ(chinese(progress_->copy_stage()), "正在下载");
}

// Merged and converted: the merged log takes the earliest copy's name, so
// the output starts at the earliest log's time, and holds both logs.
TEST_F(SdTransfer, MergeToMdf4NamesTheMergedLogAfterTheEarliestCopy) {
  // The later log comes first in the list.
  const auto rows = serve({emu_log("late", kStart + 600, fixture_log(50)), emu_log("early", kStart, fixture_log(50))});
  auto r = request(rows, "mf4", true);
  r.destinations = {out_ / "both.mf4"};
  const auto result = run(r);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->saved, r.destinations);
  const auto checked = testkit::run_python(fs::path(HALDORA_TEST_DIR) / "sd_transfer_check.py",
                                           {"mf4-start", r.destinations[0].string(), std::to_string(kStart), "100"});
  EXPECT_EQ(checked.status, 0) << checked.output;

  // Merged to ZVD: one log holding both.
  auto z = request(rows, "zvd", true);
  z.destinations = {out_ / "both.zvd"};
  const auto zvd = run(z);
  ASSERT_TRUE(zvd) << zvd.error();
  EXPECT_EQ(zvd->saved, z.destinations);
  EXPECT_EQ(names_in(out_), (std::vector<std::string>{"both.mf4", "both.zvd"}));
}

TEST_F(SdTransfer, NothingIsDownloadedWhenEveryDestinationExists) {
  const auto rows = serve({emu_log("a", kStart, fixture_log(20)), emu_log("b", kStart + 60, fixture_log(20))});
  auto r = request(rows, "csv");
  to_folder(r);
  for (const auto& d : r.destinations) dir_.write("out/" + d.filename().string(), "mine");
  const int before = tcp_->face.sector_requests();
  const auto result = run(r);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->skipped, r.destinations);
  EXPECT_TRUE(result->saved.empty());
  EXPECT_EQ(tcp_->face.sector_requests(), before);
}

// A cancel while the logs download, between two conversions and inside a
// conversion ends the transfer cancelled, keeping what was saved.
TEST_F(SdTransfer, CancelsEndCancelled) {
  // Long enough that a conversion is still running when the watcher looks.
  const auto rows = serve({emu_log("a", kStart, fixture_log(100000)), emu_log("b", kStart + 60, fixture_log(100000))});
  struct Case {
    const char* name;
    std::function<bool(sd::SdTransferProgress&, const sd::SdDownloadRequest&)> when;
    std::size_t saved;
  };
  const std::vector<Case> cases = {
      {"during the download", [](sd::SdTransferProgress& p, const auto&) { return p.done.load() > 0; }, 0},
      {"between the conversions",
       // The first conversion is in place.
       [](sd::SdTransferProgress&, const sd::SdDownloadRequest& r) { return fs::exists(r.destinations[0]); },
       1},
      {"inside the first conversion", [](sd::SdTransferProgress& p, const auto&) {
         return p.copy_text().starts_with("Converting");
       }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& name : names_in(out_)) fs::remove(out_ / name);
    progress_ = std::make_unique<sd::SdTransferProgress>();
    if (c.saved == 0 && std::string(c.name) == "during the download")
      tcp_->face.pace_sector_streams(std::make_pair(std::size_t{4096}, 5ms));
    else
      tcp_->face.pace_sector_streams(std::nullopt);
    auto r = request(rows, "csv");
    to_folder(r);
    const auto result = run_cancelling(r, [&] { return c.when(*progress_, r); });
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->cancelled);
    EXPECT_TRUE(result->failures.empty());
    ASSERT_EQ(result->saved.size(), c.saved);
    std::vector<std::string> left;
    for (std::size_t i = 0; i < c.saved; ++i) left.push_back(r.destinations[i].filename().string());
    EXPECT_EQ(names_in(out_), left) << "no partial destination";
  }
}

// A connection that drops and resumes with other data aborts the download:
// the error names the log by its file name, not the temporary path.
TEST_F(SdTransfer, DroppedConnectionGivesTheTidiedError) {
  const auto rows = serve({emu_log("a", kStart, fixture_log(200))});
  auto r = request(rows, "mf4");
  to_folder(r);
  tcp_->face.junk_sectors_on_resume(9000);
  tcp_->face.drop_next_sector_stream_after(1300);
  const auto result = run(r);
  ASSERT_FALSE(result);
  const std::string copy = kolven_link::sd::log_file_name(rows[0], "7") + ".zvd";
  const std::string error = result.error().english();
  EXPECT_TRUE(error.starts_with(copy + ": SD transfer ended after 1300 of ")) << error;
  // Whole, with the count the download gives, before the transfer's own ending.
  EXPECT_TRUE(error.ends_with(": the data after a reconnect did not match what was already received (0 log(s) saved "
                              "before this). Nothing was converted."))
      << error;
  EXPECT_EQ(error.find(tmp_.string()), std::string::npos);
  EXPECT_TRUE(names_in(out_).empty());
}

TEST_F(SdTransfer, DestinationsMustMatchTheLogs) {
  const auto rows = serve({emu_log("a", kStart, fixture_log(20)), emu_log("b", kStart + 60, fixture_log(20)),
                           emu_log("c", kStart + 120, fixture_log(20))});
  struct Case {
    std::string extension;
    bool merge;
    std::size_t destinations;
  };
  for (const Case& c : {Case{"zvd", false, 2}, Case{"mf4", false, 2}, Case{"zvd", true, 2}, Case{"mf4", true, 0}}) {
    auto r = request(rows, c.extension, c.merge);
    for (std::size_t i = 0; i < c.destinations; ++i) r.destinations.push_back(out_ / fmt::format("{}.x", i));
    const auto result = run(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Each selected log must have a destination");
  }
}

// The download's error keeps its advice and its count (they follow the
// first " (" of the sentence); only the temporary paths give way to their
// file names, wherever in the sentence they stand.
TEST(SdTransferTexts, TidiedDownloadError) {
  using kolven_link::Sentence;
  const fs::path a = "/tmp/.tmpAbC123/0/a_7_20231114_221320.zvd";
  const fs::path b = "/tmp/.tmpAbC123/1/b.zvd";
  struct Case {
    Sentence error;
    std::string english;
    std::string chinese;
  };
  const Case cases[] = {
      {Sentence::trf("{}: the download does not start with a log header. {} ({} log(s) saved before this)", a.string(),
                     Sentence::tr("The logger's USB stream carries data from an earlier, interrupted transfer: unplug "
                                  "the logger, plug it back in and download again"),
                     1u),
       "a_7_20231114_221320.zvd: the download does not start with a log header. The logger's USB stream carries data "
       "from an earlier, interrupted transfer: unplug the logger, plug it back in and download again (1 log(s) saved "
       "before this)",
       "a_7_20231114_221320.zvd：下载的数据不是以日志头开始的。记录仪的 USB 数据流中带有之前中断的传输的数据：请拔下记录仪，"
       "重新插上后再下载（此前已保存 1 个日志）"},
      {Sentence::trf("{}: {} ({} log(s) saved before this)", b.string(),
                     Sentence::given("the copy of " + a.string() + " and " + b.string() + " differ"), 0u),
       "b.zvd: the copy of a_7_20231114_221320.zvd and b.zvd differ (0 log(s) saved before this)",
       "b.zvd：the copy of a_7_20231114_221320.zvd and b.zvd differ（此前已保存 0 个日志）"},
      {Sentence::given("plain text (kept)"), "plain text (kept)", "plain text (kept)"},
  };
  for (const Case& c : cases) {
    const auto tidy = sd::transfer::tidy_download_error(c.error, {a, b});
    EXPECT_EQ(tidy.english(), c.english);
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(tidy.str(), c.chinese);
  }
}

}  // namespace sd_transfer_test
