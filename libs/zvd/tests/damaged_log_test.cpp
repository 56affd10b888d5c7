// Logs as damaged SD cards and power cuts leave them: erased sectors and
// sectors whose used length cannot be right, between, before and after good
// sectors. Each must open, report what was left out, and convert to the
// same rows as the log without its bad sectors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "export_fixture.hpp"
#include "testkit/temp_dir.hpp"
#include "zvd/export.hpp"
#include "zvd/export_driver.hpp"
#include "zvd/reader.hpp"

namespace {

namespace ef = export_fixture;
using testkit::LogBytes;

// An erased card sector: every byte 0xFF, so its used length reads 65,535.
LogBytes erased() { return LogBytes(testkit::kZvdSector, 0xFF); }

// A sector whose used length is `used` over records that must not reach any
// output: samples with values no good sector holds.
LogBytes bad_length(std::uint16_t used) {
  LogBytes records;
  for (std::uint32_t i = 0; i < 20; ++i) {
    for (auto b : testkit::sample_f32(ef::kAdc, 5000 + i, 999.0f)) records.push_back(b);
  }
  return testkit::zvd_sector_raw(used, records);
}

std::vector<LogBytes> good_sectors() {
  std::vector<LogBytes> records;
  for (std::uint32_t i = 0; i < 60; ++i) {
    records.push_back(testkit::sample_f32(ef::kAdc, 1000 + 10 * i, static_cast<float>(i)));
    records.push_back(ef::speed_sample(1005 + 10 * i, static_cast<std::uint16_t>(i * 3)));
    records.push_back(testkit::can_record(ef::kCanMsg, 1006 + 10 * i, 0x100, 0,
                                          {static_cast<std::uint8_t>(i), 0, 0, 0}));
  }
  return testkit::pack_sectors(records);
}

// The log with bad sectors put in before good sector `at` (at = the count of
// good sectors puts them after the last one).
LogBytes log_with(const std::vector<LogBytes>& good, std::size_t at,
                  const std::vector<LogBytes>& bad) {
  testkit::ZvdLogBuilder b(ef::zc::config_area(ef::config()));
  for (std::size_t i = 0; i <= good.size(); ++i) {
    if (i == at) {
      for (const LogBytes& s : bad) b.sector(s);
    }
    if (i < good.size()) b.sector(good[i]);
  }
  return b.build();
}

struct Exported {
  zvd::reader::ReadStats stats;
  std::string text;
};

Exported export_as(const zvd::reader::ZvdReader& r, const testkit::TempDir& dir, const char* name) {
  fenwyr_files::export_::ExportOptions o;
  o.temp_folder = dir / "spill";
  const auto path = dir / name;
  const std::string extension = path.extension().string().substr(1);
  Exported out;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  const zvd::export_::OutputOpener open =
      [fd]() -> std::expected<std::unique_ptr<fenwyr_files::export_::OutputFile>,
                              fenwyr_files::export_::IoError> {
    return zvd::export_::fd_output_file(fd);
  };
  auto stats = zvd::export_::export_log_into(r, o, extension, "", open, {});
  ::close(fd);
  EXPECT_TRUE(stats.has_value()) << name << ": " << (stats ? "" : stats.error().text());
  if (stats) out.stats = *stats;
  out.text = testkit::TempDir::read(path);
  return out;
}

TEST(DamagedLog, BadSectorsAreLeftOutAndEveryGoodRecordIsConverted) {
  const std::vector<LogBytes> good = good_sectors();
  ASSERT_GE(good.size(), 4u);
  const std::size_t mid = good.size() / 2, end = good.size();
  struct Case {
    const char* what;
    std::size_t at;
    std::vector<LogBytes> bad;
  };
  const std::vector<Case> cases = {
      {"erased sector in the middle", mid, {erased()}},
      {"erased first data sector", 0, {erased()}},
      {"erased last sector", end, {erased()}},
      {"used length 511 in the middle", mid, {bad_length(511)}},
      {"used length 600 in the middle", mid, {bad_length(600)}},
      {"used length 65,023 in the middle", mid, {bad_length(65023)}},
      {"used length 65,535 in the middle", mid, {bad_length(65535)}},
      {"used length 511 at the end", end, {bad_length(511)}},
      {"used length 600 at the end", end, {bad_length(600)}},
      {"used length 65,023 at the end", end, {bad_length(65023)}},
      {"used length 65,535 at the end", end, {bad_length(65535)}},
      {"two adjacent bad sectors", mid, {bad_length(600), erased()}},
      {"two adjacent bad sectors at the end", end, {erased(), bad_length(600)}},
      {"bad first data sector announcing a continuation", 0, {bad_length(600)}},
      {"bad first data sector too long for any block", 0, {bad_length(65023)}},
  };

  testkit::TempDir dir;
  auto clean = zvd::reader::open_reader(zvd::reader::LogSource::memory(log_with(good, 0, {})),
                                        "Trip_1234567_20251216_162000", true);
  ASSERT_TRUE(clean) << clean.error().text();
  const Exported clean_csv = export_as(*clean, dir, "clean.csv");
  const Exported clean_asc = export_as(*clean, dir, "clean.asc");
  ASSERT_EQ(clean_csv.stats, zvd::reader::ReadStats{});
  ASSERT_NE(clean_csv.text.find("Speed"), std::string::npos);
  std::size_t frames = 0;
  for (auto at = clean_asc.text.find("00000100"); at != std::string::npos;
       at = clean_asc.text.find("00000100", at + 1)) {
    ++frames;
  }
  ASSERT_EQ(frames, 60u);
  ASSERT_EQ(clean_csv.text.find("999"), std::string::npos);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = zvd::reader::open_reader(zvd::reader::LogSource::memory(log_with(good, c.at, c.bad)),
                                      "Trip_1234567_20251216_162000", true);
    ASSERT_TRUE(r) << r.error().text();
    // A used length above one sector makes the strict reading repair the log.
    EXPECT_FALSE(r->main_chain.all_lengths_ordinary);
    EXPECT_TRUE(r->repaired_chain.has_value());
    EXPECT_FALSE(r->repaired_chain_failed);

    const Exported csv = export_as(*r, dir, "damaged.csv");
    zvd::reader::ReadStats want;
    want.empty = c.bad.size();
    EXPECT_EQ(csv.stats, want);
    EXPECT_EQ(zvd::reader::damage_report(csv.stats),
              std::to_string(c.bad.size()) + " damaged sector(s) (" + std::to_string(c.bad.size()) +
                  " empty, 0 cut short, 0 skipped)");
    EXPECT_EQ(csv.text, clean_csv.text);
    EXPECT_EQ(export_as(*r, dir, "damaged.asc").text, clean_asc.text);

    // The raw reading (continuation blocks on) reaches the end as well.
    auto raw = zvd::export_::open_records(*r, true);
    ASSERT_TRUE(raw);
    std::size_t batches = 0;
    for (;;) {
      auto batch = zvd::export_::next_record(*raw);
      ASSERT_TRUE(batch) << batch.error().text();
      if (*batch == nullptr) break;
      ++batches;
    }
    EXPECT_GT(batches, 0u);
  }
}

// In a raw reading an unreadable used length leaves out its one sector and a
// continuation cut off by the file's end ends the reading; both are counted.
TEST(DamagedLog, RawReadingCountsWhatItLeftOut) {
  const std::vector<LogBytes> good = good_sectors();
  struct Case {
    const char* what;
    std::size_t at;
    LogBytes bad;
    std::size_t batches;  // sectors handed out
  } cases[] = {
      {"erased sector in the middle", 1, erased(), good.size() + 1},
      {"continuation cut off at the end", good.size(), bad_length(600), good.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = zvd::reader::open_reader(zvd::reader::LogSource::memory(log_with(good, c.at, {c.bad})),
                                      "x", true);
    ASSERT_TRUE(r) << r.error().text();
    auto raw = zvd::export_::open_records(*r, true);
    ASSERT_TRUE(raw);
    std::size_t batches = 0;
    for (;;) {
      auto batch = zvd::export_::next_record(*raw);
      ASSERT_TRUE(batch) << batch.error().text();
      if (*batch == nullptr) break;
      ++batches;
    }
    EXPECT_EQ(batches, c.batches);
    EXPECT_EQ(raw->stats().skipped, 1u);
    EXPECT_EQ(raw->stats().bytes_not_read, 0u);
  }
}

}  // namespace
