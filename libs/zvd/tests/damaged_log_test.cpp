// Logs as damaged SD cards and power cuts leave them: erased sectors and
// sectors whose used length cannot be right, between, before and after good
// sectors. Each must open, report what was left out, and convert to the
// same rows as the log without its bad sectors.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "export_fixture.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_sample.hpp"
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

Exported export_as(const zvd::reader::ZvdReader& r, const testkit::TempDir& dir, const char* name,
                   fenwyr_files::export_::ExportOptions o = {}) {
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

// Ten seconds of a channel sample, a signal sample and a CAN frame every
// 10 ms; the record at `moved` (if any) has its time stamp moved by `shift`
// ticks of 10 us, and `drop` leaves it out instead.
std::vector<LogBytes> ten_seconds(std::optional<std::size_t> moved, std::uint32_t shift, bool drop) {
  std::vector<LogBytes> records;
  std::size_t n = 0;
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const std::uint32_t t = 1000 + 1000 * i;
    for (std::uint32_t k = 0; k < 3; ++k, ++n) {
      const bool here = moved == n;
      if (here && drop) continue;
      const std::uint32_t at = t + 3 * k + (here ? shift : 0);
      switch (k) {
        case 0: records.push_back(testkit::sample_f32(ef::kAdc, at, static_cast<float>(i))); break;
        case 1: records.push_back(ef::speed_sample(at, static_cast<std::uint16_t>(i * 3))); break;
        default:
          records.push_back(testkit::can_record(ef::kCanMsg, at, 0x100, 0, {static_cast<std::uint8_t>(i), 0, 0, 0}));
      }
    }
  }
  return records;
}

// A record whose time stamp lies hours away from its neighbours', as four
// bad bytes on a card leave it: every resampled format leaves it out, counts
// it and says so, and writes what the log without that record gives,
// instead of a time grid stretched over the hours between.
TEST(DamagedLog, ARecordHoursOutOfPlaceIsLeftOutOfEveryResampledFormat) {
  constexpr std::uint32_t kSixHours = 2'160'000'000u;  // in ticks of 10 us
  auto selection = std::make_shared<fenwyr_files::export_::ExportSelection>();
  fenwyr_files::export_::add_message_channels(
      fenwyr_files::export_::message_entry(selection->messages, 0, ef::message("Frame", 0x100)),
      ef::signal("Level", 0, 8));
  fenwyr_files::export_::ExportOptions o;
  o.selection = selection;
  fenwyr_files::data::ResampleSettings grid;
  grid.rate_ms = 100;
  grid.method = fenwyr_files::data::ResampleMethod::Nearest;
  o.resampling = grid;

  struct Case {
    const char* what;
    std::size_t moved;
    std::uint32_t shift;
  };
  const Case cases[] = {
      {"a CAN frame six hours late", 3 * 500 + 2, kSixHours},
      {"a channel sample six hours early", 3 * 400, 0u - kSixHours},
      {"the log's first record six hours late", 0, kSixHours},
      {"the log's last record six hours late", 2999, kSixHours},
      {"a signal sample an hour late", 3 * 700 + 1, kSixHours / 6},
  };
  const char* formats[] = {"resampled.csv", "resampled.mat", "resampled.parquet", "resampled.mf4"};
  testkit::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto damaged = zvd::reader::open_reader(
        zvd::reader::LogSource::memory(ef::log_bytes(ef::config(), ten_seconds(c.moved, c.shift, false))),
        "Trip_1234567_20251216_162000", true);
    ASSERT_TRUE(damaged) << damaged.error().text();
    auto without = zvd::reader::open_reader(
        zvd::reader::LogSource::memory(ef::log_bytes(ef::config(), ten_seconds(c.moved, 0, true))),
        "Trip_1234567_20251216_162000", true);
    ASSERT_TRUE(without) << without.error().text();
    for (const char* format : formats) {
      SCOPED_TRACE(format);
      const Exported expected = export_as(*without, dir, format, o);
      ASSERT_EQ(expected.stats, zvd::reader::ReadStats{});
      const Exported got = export_as(*damaged, dir, format, o);
      zvd::reader::ReadStats want;
      want.impossible_timestamp = 1;
      EXPECT_EQ(got.stats, want);
      EXPECT_EQ(zvd::reader::damage_report(got.stats), "1 record(s) with an impossible timestamp excluded");
      EXPECT_EQ(got.text.size(), expected.text.size());
      // A MAT file's 116-byte text header names the second it was written,
      // which two exports can straddle; everything after it must be the same.
      const std::size_t from = std::string_view(format).ends_with(".mat") ? 116 : 0;
      ASSERT_GE(got.text.size(), from);
      ASSERT_GE(expected.text.size(), from);
      EXPECT_TRUE(got.text.compare(from, std::string::npos, expected.text, from, std::string::npos) == 0);
    }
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

// ---------------------------------------------------------------------------
// Damage in the configuration area

// An output held in memory, so that thousands of conversions stay cheap.
class MemoryOutput final : public fenwyr_files::export_::OutputFile {
 public:
  explicit MemoryOutput(std::string& into) : into_(into) {}
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> bytes) override {
    if (at_ + bytes.size() > into_.size()) into_.resize(at_ + bytes.size());
    std::memcpy(into_.data() + at_, bytes.data(), bytes.size());
    at_ += bytes.size();
    return bytes.size();
  }
  std::expected<std::uint64_t, std::error_code> seek(std::int64_t offset,
                                                     fenwyr_files::export_::SeekFrom from) override {
    using From = fenwyr_files::export_::SeekFrom;
    const std::int64_t base = from == From::Start ? 0
                              : from == From::End ? static_cast<std::int64_t>(into_.size())
                                                  : static_cast<std::int64_t>(at_);
    at_ = static_cast<std::size_t>(base + offset);
    return at_;
  }
  std::expected<void, std::error_code> commit() override { return {}; }

 private:
  std::string& into_;
  std::size_t at_ = 0;
};

struct Converted {
  bool ok = false;         // the conversion counts as a success
  std::size_t frames = 0;  // frame rows of the ASC output
  std::string summary;     // what the user is told
};

// A conversion to ASC as the console judges it: an opening or export error,
// or frames the configuration could not account for, fail it.
Converted convert_to_asc(const LogBytes& log) {
  Converted out;
  auto r = zvd::reader::open_reader(zvd::reader::LogSource::memory(log),
                                    "sample_1234567_20240305_101530", true);
  if (!r) {
    out.summary = r.error().text();
    return out;
  }
  std::string text;
  const zvd::export_::OutputOpener open =
      [&text]() -> std::expected<std::unique_ptr<fenwyr_files::export_::OutputFile>,
                                 fenwyr_files::export_::IoError> {
    return std::make_unique<MemoryOutput>(text);
  };
  auto stats = zvd::export_::export_log_into(*r, {}, "asc", "", open, {});
  if (!stats) {
    out.summary = stats.error().text();
    return out;
  }
  for (std::size_t at = text.find(" Rx "); at != std::string::npos; at = text.find(" Rx ", at + 1)) {
    ++out.frames;
  }
  const std::string lost = zvd::reader::lost_frames_text(*r, *stats);
  out.ok = lost.empty();
  out.summary = lost.empty() ? zvd::reader::damage_report(*stats) : lost;
  return out;
}

// The frames a strict reading of the log hands to every writer, judged as
// the console judges a conversion: the same as convert_to_asc, without a
// writer or its threads, so that thousands of readings stay cheap.
Converted read_frames(const LogBytes& log) {
  Converted out;
  auto r = zvd::reader::open_reader(zvd::reader::LogSource::memory(log),
                                    "sample_1234567_20240305_101530", true);
  if (!r) {
    out.summary = r.error().text();
    return out;
  }
  auto it = zvd::export_::open_records(*r, false);
  if (!it) {
    out.summary = it.error().text();
    return out;
  }
  for (;;) {
    auto batch = zvd::export_::next_record(*it);
    if (!batch) {
      out.summary = batch.error().text();
      return out;
    }
    if (*batch == nullptr) break;
    for (const auto& record : **batch) {
      if (record.kind() == zvd::collectors::RecordKind::CanFrame && !record.assembled) ++out.frames;
    }
  }
  const std::string lost = zvd::reader::lost_frames_text(*r, it->stats());
  out.ok = lost.empty();
  out.summary = lost.empty() ? zvd::reader::damage_report(it->stats()) : lost;
  return out;
}

// No single flipped bit anywhere in the configuration area may give a
// conversion that succeeds while it writes fewer frames than the intact log
// holds: it either still writes them all, or fails and says why.
TEST(DamagedConfiguration, NoFlippedBitLosesFramesQuietly) {
  const LogBytes intact = testkit::zvd_sample::sample_log();
  const Converted whole = read_frames(intact);
  ASSERT_TRUE(whole.ok) << whole.summary;
  ASSERT_EQ(whole.summary, "");
  ASSERT_EQ(whole.frames, convert_to_asc(intact).frames);
  ASSERT_GT(whole.frames, 1000u);

  const std::size_t bits = 8 * (4 + (intact[0] | (intact[1] << 8) | (intact[2] << 16)));
  // Thousands of conversions: shared out over a few threads, judged after.
  std::vector<Converted> results(bits);
  const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (std::size_t k = t; k < bits; k += threads) {
        LogBytes log = intact;
        log[k / 8] ^= static_cast<std::uint8_t>(1u << (k % 8));
        results[k] = read_frames(log);
      }
    });
  }
  for (auto& th : pool) th.join();

  std::size_t failed = 0, kept_all = 0;
  for (std::size_t k = 0; k < bits; ++k) {
    const Converted& c = results[k];
    if (!c.ok) {
      EXPECT_FALSE(c.summary.empty()) << "byte " << k / 8 << " bit " << k % 8;
      ++failed;
      continue;
    }
    EXPECT_GE(c.frames, whole.frames) << "byte " << k / 8 << " bit " << k % 8 << ": " << c.summary;
    if (c.frames == whole.frames) ++kept_all;
  }
  // The sweep reached both outcomes: flips that cost at most a warning, and
  // flips that fail the conversion with a reason.
  EXPECT_GT(failed, 0u);
  EXPECT_GT(kept_all, 0u);
}

// A log cut inside its last sector keeps that sector's complete records; only
// the bytes after them are reported as not read.
TEST(DamagedLog, ACutLastSectorKeepsItsCompleteRecords) {
  const LogBytes intact = testkit::zvd_sample::sample_log();
  const Converted whole = convert_to_asc(intact);
  const std::size_t last = intact.size() - testkit::kZvdSector;
  const std::size_t used = intact[last] | (intact[last + 1] << 8);
  ASSERT_LT(used + 2, testkit::kZvdSector - 1) << "the sample's last sector should not be full";
  // The start of the sector's last record.
  std::size_t final_record = last + 2;
  for (std::size_t pos = last + 2; pos < last + 2 + used;) {
    final_record = pos;
    pos += 4 + intact[pos + 2] + intact[pos + 3];
  }
  struct Case {
    const char* what;
    std::size_t length;  // bytes kept
    std::size_t frames;
    std::size_t not_read;
  } cases[] = {
      {"cut by one byte", intact.size() - 1, whole.frames, testkit::kZvdSector - 1 - (used + 2)},
      {"cut inside the last record", last + 2 + used - 1, whole.frames - 1, last + 2 + used - 1 - final_record},
      {"cut right after the used length", last + 2, whole.frames - 16, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LogBytes log(intact.begin(), intact.begin() + static_cast<std::ptrdiff_t>(c.length));
    const Converted conv = convert_to_asc(log);
    EXPECT_TRUE(conv.ok) << conv.summary;
    EXPECT_EQ(conv.frames, c.frames);
    EXPECT_EQ(conv.summary,
              "the file ends inside a sector: its last " + std::to_string(c.not_read) + " bytes were not read");
  }
}

// One flipped bit in each kind of block of the sample's configuration: the
// interface block and a message block are used as read, so every frame is
// still converted, and the report names the configuration, not the sectors.
TEST(DamagedConfiguration, FlippedFieldBitKeepsEveryFrameAndNamesTheBlock) {
  const LogBytes intact = testkit::zvd_sample::sample_log();
  const Converted whole = convert_to_asc(intact);
  // Offsets of the blocks in the sample's configuration area (after the
  // 4-byte length): the configuration block, the first interface block, the
  // first message block; each flip lands in a payload byte.
  auto r = zvd::reader::open_reader(zvd::reader::LogSource::memory(intact), "x", true);
  ASSERT_TRUE(r);
  std::size_t at = 4;
  std::map<std::uint16_t, std::size_t> first_of_kind;
  while (at + 6 <= intact.size()) {
    const std::uint16_t kind = static_cast<std::uint16_t>(intact[at] | (intact[at + 1] << 8));
    const std::size_t g = intact[at + 4] | (intact[at + 5] << 8);
    if (kind == 0 || g == 0) break;
    first_of_kind.emplace(kind, at);
    at += g;
  }
  struct Case {
    const char* what;
    std::uint16_t kind;
    std::size_t offset;  // into the block
    std::string warning;
  } cases[] = {
      {"configuration block", 1, 30,
       "Warning: the configuration block Config has a wrong checksum; its fields still read and were used "
       "as read"},
      {"interface block", 2, 9,
       "Warning: the configuration block CANInterface (UID 1) has a wrong checksum; its fields still read "
       "and were used as read"},
      {"message block", 3, 12,
       "Warning: the configuration block CANMessage (UID 10) has a wrong checksum; its fields still read "
       "and were used as read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(first_of_kind.contains(c.kind));
    LogBytes log = intact;
    log[first_of_kind[c.kind] + c.offset] ^= 0x01;
    auto damaged = zvd::reader::open_reader(zvd::reader::LogSource::memory(log), "x", true);
    ASSERT_TRUE(damaged) << damaged.error().text();
    ASSERT_EQ(damaged->damaged_blocks.size(), 1u);
    EXPECT_EQ(zvd::reader::damaged_block_warning(damaged->damaged_blocks[0]), c.warning);
    const Converted conv = convert_to_asc(log);
    EXPECT_TRUE(conv.ok) << conv.summary;
    EXPECT_EQ(conv.frames, whole.frames);
    EXPECT_EQ(conv.summary, "1 configuration block(s) with a wrong checksum used as read");
  }
}

}  // namespace
