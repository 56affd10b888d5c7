// Converting one log into a trace or measurement file: which destinations
// and formats are refused, the work file beside the destination, and a
// destination that changes only when a complete, uncancelled result
// replaces it. The outputs of all eight formats are read by independent
// tools and equal what the console's converter writes.

#include "logs/export_log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "logs_denied_folder.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "testkit/zvd_sample.hpp"

namespace haldora::logs {
namespace logs_export_log_test {

namespace fs = std::filesystem;
namespace fx = fenwyr_files::export_;
namespace cfg = testkit::zvd_config;

constexpr std::uint16_t kEngine = 10, kAdc = 40;
constexpr int kRows = 200;
const std::vector<std::string> kFormats = {"mf4", "asc", "blf", "trc", "cst", "csv", "mat", "parquet"};

// The sample configuration with one logger channel more: kRows CAN frames
// of EngineData on bus 0 (the last data byte counting up) and kRows channel
// samples 0, 1, 2, ..., 10 ms apart, the samples 5 ms after the frames.
fs::path write_fixture(const fs::path& file) {
  auto c = testkit::zvd_sample::sample_config();
  cfg::channel(c, kAdc);
  std::vector<testkit::LogBytes> records;
  for (int i = 0; i < kRows; ++i) {
    const auto t = static_cast<std::uint32_t>(1000 * i);
    records.push_back(testkit::can_record(kEngine, t, 0x100, 0,
                                          {1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(i)}));
    records.push_back(testkit::sample_f32(kAdc, t + 500, static_cast<float>(i)));
  }
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  b.records(records);
  return b.write(file);
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class ExportLog : public ::testing::Test {
 protected:
  ExportLog() : log_(write_fixture(dir_ / "trip_1234567_20240305_101530.zvd")) { fs::create_directories(out_); }

  ConversionOptions options() const {
    ConversionOptions o;
    o.temp_folder = dir_ / "spill";
    o.keep_in_memory = true;
    o.cancel = cancel_;
    return o;
  }

  std::expected<zvd::reader::ReadStats, std::string> run(
      const fs::path& output, const fx::ExportProgress& progress = {},
      const std::optional<zvd::reader::LocalDateTime>& start = std::nullopt, const fs::path& input = {}) {
    return export_log(input.empty() ? log_ : input, output, options(), start, false, progress, keys_);
  }

  testkit::ZoneGuard zone_{"UTC0"};
  testkit::TempDir dir_;
  fs::path log_;
  fs::path out_ = dir_ / "out";
  platform::key_store::KeyStore keys_{dir_ / "keys"};
  fx::ExportCancel cancel_;
};

TEST_F(ExportLog, RefusedDestinationsAndFormats) {
  fs::create_symlink(log_, out_ / "link.asc");
  const fs::path dotted = log_.parent_path() / "." / log_.filename();
  const std::string same = "Choose an export destination different from the original log";
  const std::string unsupported = "Choose a supported export format";
  struct Case {
    fs::path output;
    std::string error;
  };
  const std::vector<Case> cases = {
      {dotted, same},
      {fs::path(log_.string() + "/"), same},
      // Another name, but the same file.
      {out_ / "link.asc", same},
      {out_ / ".mf4", unsupported},
      {out_ / "run", unsupported},
      {out_ / "run.", unsupported},
      {out_ / "run.zvd", unsupported},
      {out_ / "run.mf5", unsupported},
      {out_ / "..", unsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.string());
    const auto result = run(c.output);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"link.asc"});
  EXPECT_EQ(fs::read_symlink(out_ / "link.asc"), log_);
}

// A name that differs only in letter case is another file here.
TEST_F(ExportLog, LetterCaseMakesAnotherFile) {
  const fs::path output = log_.parent_path() / "TRIP_1234567_20240305_101530.asc";
  ASSERT_TRUE(run(output).has_value());
  EXPECT_TRUE(fs::exists(output));
}

TEST_F(ExportLog, WorkFileKeepsTheSpelledExtensionAndLeavesOnlyTheOutput) {
  std::vector<std::string> seen;
  const fx::ExportProgress watch([&](const fx::ProgressEvent&) {
    for (const std::string& name : names_in(out_)) {
      if (name.starts_with(".haldora-export-") && std::ranges::find(seen, name) == seen.end()) seen.push_back(name);
    }
  });
  const fs::path output = out_ / "run.MF4";
  ASSERT_TRUE(run(output, watch).has_value());
  ASSERT_EQ(seen.size(), 1u);
  const std::string& name = seen[0];
  EXPECT_EQ(name.size(), std::string(".haldora-export-").size() + 6 + 4);
  EXPECT_TRUE(name.ends_with(".MF4")) << name;
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"run.MF4"});
  EXPECT_EQ(testkit::TempDir::read(output).substr(0, 8), "MDF     ");
}

TEST_F(ExportLog, UnusableDestinationFolders) {
  const fs::path missing = dir_ / "missing" / "trip.csv";
  auto result = run(missing);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Cannot export to " + missing.string() + ": The destination folder does not exist.");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));

  const fs::path locked = dir_ / "locked";
  const std::string text = logs_test::run_denied(dir_.path(), locked, [&] {
    auto r = run(locked / "trip.csv");
    return r ? std::string("exported") : r.error();
  });
  EXPECT_EQ(text, "Cannot export to " + (locked / "trip.csv").string() +
                      ": Access to the destination folder was denied.");
  EXPECT_EQ(names_in(locked), std::vector<std::string>{});
}

TEST_F(ExportLog, UnreadableLogGivesTheOpenersSentence) {
  const fs::path empty = dir_.write("empty.zvd", "");
  const auto result = run(out_ / "trip.asc", {}, std::nullopt, empty);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "This file is empty. Choose a recorded Zov data log or download it again.");
  EXPECT_EQ(names_in(out_), std::vector<std::string>{});
}

// Cancelled when the converter reports its last progress, or at its first:
// "Export cancelled", the old destination as it was, no work file.
TEST_F(ExportLog, CancelLeavesTheDestinationUntouched) {
  for (const std::string ext : {"asc", "csv", "mf4"}) {
    for (const bool at_end : {true, false}) {
      SCOPED_TRACE(ext + (at_end ? " at the end" : " at the start"));
      cancel_ = fx::ExportCancel();
      const fs::path output = dir_.write("out/trip." + ext, "old content");
      const fx::ExportProgress cancel_on([&](const fx::ProgressEvent& e) {
        const auto* percent = std::get_if<fx::Percent>(&e);
        if (!at_end || (percent != nullptr && percent->value >= 100)) cancel_.set();
      });
      const auto result = run(output, cancel_on);
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), "Export cancelled");
      EXPECT_EQ(testkit::TempDir::read(output), "old content");
      EXPECT_EQ(names_in(out_), std::vector<std::string>{"trip." + ext});
      fs::remove(output);
    }
  }
}

// Absolute times come from the log's name unless a start time is given.
TEST_F(ExportLog, StartTimeReplacesTheOneInTheName) {
  using namespace std::chrono;
  const zvd::reader::LocalDateTime given = local_days{2031y / 7 / 9} + 8h + 7min + 6s;
  ASSERT_TRUE(run(out_ / "named.asc").has_value());
  ASSERT_TRUE(run(out_ / "given.asc", {}, given).has_value());
  const std::string named = testkit::TempDir::read(out_ / "named.asc");
  const std::string replaced = testkit::TempDir::read(out_ / "given.asc");
  EXPECT_EQ(named.substr(0, named.find_first_of("\r\n")), "date Tue Mar 05 10:15:30.000 AM 2024");
  EXPECT_EQ(replaced.substr(0, replaced.find_first_of("\r\n")), "date Wed Jul 09 08:07:06.000 AM 2031");
}

// Every format: the same bytes as the console's converter writes for the
// log, an existing destination replaced, and the files read by python-can,
// scipy, the independent Parquet reader and MF4 checker of the interop
// tests.
TEST_F(ExportLog, EveryFormatReadsInIndependentTools) {
  auto reader = zvd::reader::open_file(log_);
  ASSERT_TRUE(reader) << reader.error().text();
  const fs::path console = dir_ / "console";
  fs::create_directories(console);
  for (const std::string& ext : kFormats) {
    SCOPED_TRACE(ext);
    const fs::path output = dir_.write("out/trip." + ext, "old content");
    const auto stats = run(output);
    ASSERT_TRUE(stats.has_value()) << stats.error();
    EXPECT_EQ(*stats, zvd::reader::ReadStats{});
    const auto written = zvd::export_::export_log(*reader, options(), console / ("trip." + ext), "", {});
    ASSERT_TRUE(written.has_value()) << written.error().text();
    const std::string ours = testkit::TempDir::read(output);
    const std::string theirs = testkit::TempDir::read(console / ("trip." + ext));
    if (ext == "mat") {
      // The MAT header's text names the moment the file was made.
      ASSERT_EQ(ours.size(), theirs.size());
      EXPECT_EQ(ours.substr(116), theirs.substr(116));
    } else {
      EXPECT_EQ(ours, theirs);
    }
  }
  const auto checked = testkit::run_python(fs::path(HALDORA_TEST_DIR) / "logs_export_check.py",
                                           {out_.string(), std::to_string(kRows)});
  EXPECT_EQ(checked.status, 0) << checked.output;
}

}  // namespace logs_export_log_test
}  // namespace haldora::logs
