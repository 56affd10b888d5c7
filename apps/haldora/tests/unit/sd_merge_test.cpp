// Merging logs into one file: every input checked and opened before a file
// is made, the merged log read back whole, and the destination replaced
// only by a complete merge.

#include "sd/merge.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "haldora/i18n.hpp"
#include "logs_denied_folder.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/collectors.hpp"
#include "zvd/merge.hpp"
#include "zvd/reader.hpp"

namespace haldora::sd {
namespace sd_merge_test {

namespace fs = std::filesystem;
namespace cfg = testkit::zvd_config;
constexpr std::uint16_t kBus = 1, kMsg = 2, kAdc = 3;

// A log of `count` ADC samples 100 ticks apart, recorded with the
// configuration seeded by `guid`.
fs::path write_log(const fs::path& file, int count, std::uint8_t guid = 1) {
  auto c = cfg::log_config(10, guid);
  cfg::can_interface(c, kBus, 0, 1);
  cfg::can_message(c, kMsg, kBus);
  cfg::channel(c, kAdc);
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  std::vector<testkit::LogBytes> records;
  for (int i = 0; i < count; ++i) {
    records.push_back(testkit::sample_u32(kAdc, 1000u + 100u * static_cast<std::uint32_t>(i), i));
  }
  b.records(records);
  return b.write(file);
}

// The time stamps of the ADC samples of a log, in file order.
std::vector<std::uint32_t> sample_times(const fs::path& log) {
  auto r = zvd::reader::open_file(log);
  EXPECT_TRUE(r) << r.error().text();
  if (!r) return {};
  std::vector<std::uint32_t> out;
  auto src = r->open_sectors({});
  while (zvd::reader::read_block(*src).value_or(zvd::reader::BlockRead::End) ==
         zvd::reader::BlockRead::SectorReady) {
    zvd::collectors::walk_records(std::span<const std::uint8_t>(src->buffer.data(), 512),
                                  [&](const zvd::collectors::RecordView& v) {
                                    if (v.uid == kAdc) {
                                      out.push_back(v.first[0] | (v.first[1] << 8) | (v.first[2] << 16) |
                                                    (std::uint32_t{v.first[3]} << 24));
                                    }
                                    return true;
                                  });
  }
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class MergeLogs : public ::testing::Test {
 protected:
  MergeLogs() {
    first_ = write_log(dir_ / "trip_1234567_20240101_120000.zvd", 300);
    second_ = write_log(dir_ / "trip_1234567_20240101_120100.zvd", 200);
    fs::create_directories(out_);
  }

  testkit::TempDir dir_;
  fs::path out_ = dir_ / "out";
  fs::path first_, second_;
};

TEST_F(MergeLogs, MergedLogHoldsEveryRecordInTimeOrder) {
  // Given in reverse: the merge orders the logs by their start times.
  const std::vector<fs::path> inputs{second_, first_};
  const fs::path destination = out_ / "merged.zvd";
  ASSERT_TRUE(merge_logs(inputs, destination).has_value());

  const auto times = sample_times(destination);
  EXPECT_EQ(times.size(), 500u);
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"merged.zvd"});
}

// The merged file goes to the disk in steps of a few MiB while the merge
// runs: a merge of logs many steps long gives the file exactly the stream
// the merge hands over.
TEST_F(MergeLogs, ALongMergedLogIsTheMergedStreamByteForByte) {
  const fs::path a = write_log(dir_ / "long_1234567_20240101_120000.zvd", 800000);
  const fs::path b = write_log(dir_ / "long_1234567_20240101_130000.zvd", 700000);
  const std::vector<fs::path> inputs{b, a};
  const fs::path destination = out_ / "merged.zvd";
  ASSERT_TRUE(merge_logs(inputs, destination).has_value());

  class Collect final : public zvd::merge::MergeWriter {
   public:
    std::expected<void, zvd::merge::IoError> write_all(std::span<const std::uint8_t> given) override {
      bytes.insert(bytes.end(), given.begin(), given.end());
      return {};
    }
    std::expected<void, zvd::merge::IoError> flush() override { return {}; }
    std::string bytes;
  } want;
  std::vector<zvd::reader::ZvdReader> logs;
  for (const fs::path& p : inputs) logs.push_back(*zvd::reader::open_file(p));
  ASSERT_TRUE(zvd::merge::merge_logs(logs, {}, want, zvd::merge::MergeSplit{1, 0}));
  ASSERT_GT(want.bytes.size(), 16u << 20);
  const std::string got = testkit::TempDir::read(destination);
  EXPECT_EQ(got.size(), want.bytes.size());
  EXPECT_TRUE(got == want.bytes) << "the merged file differs from the merged stream";
}

TEST_F(MergeLogs, BadInputsStopTheMergeBeforeAFileExists) {
  fs::create_directories(dir_ / "folder.zvd");
  fs::create_symlink(dir_ / "gone.zvd", dir_ / "dangling.zvd");
  fs::create_symlink(first_, dir_ / "link.zvd");
  // Not a log at all: an encrypted-log name is refused before it is read.
  const fs::path zve = dir_.write("run.ZVE", "not a log");
  const fs::path other = write_log(dir_ / "other_1234567_20240101_120200.zvd", 10, 2);
  const fs::path empty = dir_.write("empty.zvd", "");

  // The sentence for the user in both languages: the merge's own refusals
  // read in Chinese with the log's name in them.
  struct Case {
    std::vector<fs::path> inputs;
    std::string error_start;
    std::string chinese_start;
  };
  const std::vector<Case> cases = {
      {{}, "No logs to merge", "没有可合并的日志"},
      {{first_, zve}, "run.ZVE: encrypted logs can't be merged", "run.ZVE：加密日志无法合并"},
      {{first_, dir_ / "missing.zvd"}, "missing.zvd: file does not exist", "missing.zvd：文件不存在"},
      {{dir_ / "folder.zvd"}, "folder.zvd: file does not exist", "folder.zvd：文件不存在"},
      {{first_, dir_ / "dangling.zvd"}, "dangling.zvd: file does not exist", "dangling.zvd：文件不存在"},
      {{dir_ / "link.zvd", second_}, "link.zvd: file does not exist", "link.zvd：文件不存在"},
      {{first_, empty}, "empty.zvd: ", "empty.zvd: "},
      // The first bad input in the caller's order is the one named, whether
      // it is refused before reading or fails to open.
      {{empty, dir_ / "missing.zvd"}, "empty.zvd: ", "empty.zvd: "},
      {{dir_ / "missing.zvd", empty}, "missing.zvd: file does not exist", "missing.zvd：文件不存在"},
      {{first_, other},
       "other_1234567_20240101_120200.zvd was recorded with a different configuration; only logs of "
       "the same configuration can be merged",
       "other_1234567_20240101_120200.zvd 是用不同的配置录制的；只有同一配置的日志才能合并"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error_start);
    const auto result = merge_logs(c.inputs, out_ / "merged.zvd");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().english().starts_with(c.error_start)) << result.error();
    {
      const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
      const std::string shown = result.error().str();
      EXPECT_TRUE(shown.starts_with(c.chinese_start)) << shown;
    }
    // No destination and no work file left behind.
    EXPECT_EQ(names_in(out_), std::vector<std::string>{});
  }
}

TEST_F(MergeLogs, ExistingDestinationIsReplacedOnlyOnSuccess) {
  const fs::path destination = dir_.write("out/merged.zvd", "old content");
  const fs::path other = write_log(dir_ / "other_1234567_20240101_120200.zvd", 10, 2);
  const std::vector<fs::path> clash{first_, other};
  ASSERT_FALSE(merge_logs(clash, destination).has_value());
  EXPECT_EQ(testkit::TempDir::read(destination), "old content");

  const std::vector<fs::path> inputs{first_, second_};
  ASSERT_TRUE(merge_logs(inputs, destination).has_value());
  EXPECT_EQ(sample_times(destination).size(), 500u);
  EXPECT_EQ(names_in(out_), std::vector<std::string>{"merged.zvd"});
}

TEST_F(MergeLogs, MissingDestinationFolderGivesTheSystemsText) {
  const std::vector<fs::path> inputs{first_};
  const auto result = merge_logs(inputs, dir_ / "nowhere" / "merged.zvd");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
}

TEST_F(MergeLogs, RefusedFolderGivesTheSystemsText) {
  const fs::path locked = dir_ / "locked";
  const std::string text = logs_test::run_denied(dir_.path(), locked, [&] {
    const std::vector<fs::path> inputs{first_, second_};
    const auto result = merge_logs(inputs, locked / "merged.zvd");
    return result ? std::string("merged") : result.error().str();
  });
  EXPECT_EQ(text, std::make_error_code(std::errc::permission_denied).message());
  EXPECT_EQ(names_in(locked), std::vector<std::string>{});
}

}  // namespace sd_merge_test
}  // namespace haldora::sd
