#include "zvd/merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <system_error>

#include "platform/worker.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/collectors.hpp"

namespace zvd::merge {
namespace {

namespace cfg = testkit::zvd_config;
using testkit::LogBytes;
using reader::LogSource;

constexpr std::uint16_t kBus = 1, kMsg = 2, kAdc = 3, kTrig = 9;

blocks::ZvdConfig config(std::uint32_t precision = 10, std::uint8_t guid = 1) {
  auto c = cfg::log_config(precision, guid);
  cfg::can_interface(c, kBus, 0, 1);
  cfg::can_message(c, kMsg, kBus);
  cfg::channel(c, kAdc);
  cfg::trigger(c, kTrig);
  return c;
}

// A log whose ADC samples run from `first` in steps of 100 ticks.
LogBytes log_bytes(std::uint32_t first, int count, std::uint32_t precision = 10,
                   std::uint8_t guid = 1) {
  testkit::ZvdLogBuilder b(cfg::config_area(config(precision, guid)));
  std::vector<LogBytes> recs;
  for (int i = 0; i < count; ++i) {
    recs.push_back(testkit::sample_u32(kAdc, first + 100u * static_cast<std::uint32_t>(i), i));
  }
  b.records(recs);
  return b.build();
}

ZvdReader open(const LogBytes& bytes, const std::string& name) {
  auto r = reader::open_reader(LogSource::memory(bytes), name, true);
  EXPECT_TRUE(r) << r.error().text();
  return std::move(*r);
}

class Collect final : public MergeWriter {
 public:
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> b) override {
    for (auto x : b) bytes.push_back(x);
    return {};
  }
  std::expected<void, IoError> flush() override {
    ++flushes;
    return {};
  }
  LogBytes bytes;
  int flushes = 0;
};

// The ADC time stamps of a merged stream, in order.
std::vector<std::uint32_t> stamps(const LogBytes& merged) {
  const ZvdReader r = open(merged, "merged");
  std::vector<std::uint32_t> out;
  auto src = r.open_sectors({});
  while (reader::read_block(*src).value_or(reader::BlockRead::End) ==
         reader::BlockRead::SectorReady) {
    collectors::walk_records(std::span<const std::uint8_t>(src->buffer.data(), 512),
                             [&](const collectors::RecordView& v) {
                               if (v.uid == kAdc) {
                                 out.push_back(v.first[0] | (v.first[1] << 8) |
                                               (v.first[2] << 16) |
                                               (std::uint32_t{v.first[3]} << 24));
                               }
                               return true;
                             });
  }
  return out;
}

TEST(Merge, TwoLogsInReverseOrder) {
  const LogBytes early = log_bytes(0, 60);  // stamps 0..5900, two sectors
  const LogBytes late = log_bytes(0, 3);
  std::vector<ZvdReader> logs;
  logs.push_back(open(late, "Trip_20240101_100010"));
  logs.push_back(open(early, "Trip_20240101_100000"));
  Collect out;
  auto r = merge_logs(logs, std::vector<std::string>{"late", "early"}, out);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, std::make_pair(std::size_t{1}, std::size_t{0}));
  EXPECT_EQ(out.flushes, 1);
  // The earlier log comes first, unchanged.
  ASSERT_GE(out.bytes.size(), early.size());
  EXPECT_TRUE(std::equal(early.begin(), early.end(), out.bytes.begin()));
  EXPECT_EQ(out.bytes.size(), early.size() + 512);
  // The later log's stamps are shifted by its 10 s start difference.
  std::vector<std::uint32_t> want;
  for (std::uint32_t i = 0; i < 60; ++i) want.push_back(100 * i);
  for (std::uint32_t i = 0; i < 3; ++i) want.push_back(1000000 + 100 * i);
  EXPECT_EQ(stamps(out.bytes), want);
}

// Records of a later log that its own configuration cannot place (a UID
// without a block) are left out of the merged stream: the first log's
// configuration would read them at stamps that the offset never moved. A
// sector left without records goes too. The first log is copied as it is,
// its own such records with it.
TEST(Merge, RecordsALaterLogCannotPlaceAreLeftOut) {
  constexpr std::uint16_t kStray = 7;  // no block of the configuration has it
  auto with_strays = [&](std::uint32_t first) {
    testkit::ZvdLogBuilder b(cfg::config_area(config()));
    b.sector(testkit::zvd_sector({testkit::sample_u32(kStray, first, 9), testkit::sample_u32(kAdc, first, 0),
                                  testkit::sample_u32(kStray, first + 50, 9), testkit::sample_u32(kAdc, first + 100, 1),
                                  testkit::sample_u32(kAdc, first + 200, 2), testkit::sample_u32(kStray, first + 250, 9)}));
    b.sector(testkit::zvd_sector({testkit::sample_u32(kStray, first + 300, 9), testkit::sample_u32(kStray, first + 400, 9)}));
    return b.build();
  };
  const LogBytes early = with_strays(0);
  std::vector<ZvdReader> logs;
  logs.push_back(open(early, "Trip_20240101_100000"));
  logs.push_back(open(with_strays(0), "Trip_20240101_100010"));
  Collect out;
  ASSERT_TRUE(merge_logs(logs, {}, out));
  ASSERT_GE(out.bytes.size(), early.size());
  EXPECT_TRUE(std::equal(early.begin(), early.end(), out.bytes.begin()));
  // The later log's first sector keeps its three samples, packed at its
  // start; its second sector held nothing else and is left out.
  ASSERT_EQ(out.bytes.size(), early.size() + 512);
  const std::span<const std::uint8_t> sector(out.bytes.data() + early.size(), 512);
  std::vector<std::uint16_t> uids;
  const std::size_t end = collectors::walk_records(sector, [&](const collectors::RecordView& v) {
    uids.push_back(v.uid);
    return true;
  });
  EXPECT_EQ(uids, (std::vector<std::uint16_t>{kAdc, kAdc, kAdc}));
  EXPECT_EQ(end, 2u + 3 * testkit::sample_u32(kAdc, 0, 0).size());
  EXPECT_TRUE(std::all_of(sector.begin() + static_cast<std::ptrdiff_t>(end), sector.end(),
                          [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(stamps(out.bytes), (std::vector<std::uint32_t>{0, 100, 200, 1000000, 1000100, 1000200}));
}

// The ADC stamps of A and B (in that order) merged, both named with the
// same start second.
std::vector<std::uint32_t> merged_same_second(const LogBytes& a, const LogBytes& b) {
  std::vector<ZvdReader> logs;
  logs.push_back(open(a, "A_20240101_100000"));
  logs.push_back(open(b, "B_20240101_100000"));
  Collect out;
  auto r = merge_logs(logs, {}, out);
  EXPECT_TRUE(r) << r.error().text();
  return stamps(out.bytes);
}

TEST(Merge, OverlappingStartsContinueAfterTheReference) {
  // The second log starts 0 s after the first but its stamps would land
  // inside it: it is placed right after the reference's last stamp.
  // Step (a): (0 + 2) / tick = 200000 >= W_X - LAST_r = 50 - 1400 (as u32)? No:
  // the difference wraps to a huge number, so the offset is computed anew:
  // Z = 0, offset = 0 + 1000 - 50 = 950; R_off + LAST_r = 1400 >= 1000, so
  // offset = 1400 + 1 - 50.
  const std::vector<std::uint32_t> want{1000, 1100, 1200, 1300, 1400, 1401, 1501};
  EXPECT_EQ(merged_same_second(log_bytes(1000, 5), log_bytes(50, 2)), want);
}

TEST(Merge, AReferenceWhoseStampsWrappedEndsAfterTheWrap) {
  // A's stamps run over the counter's end (0xFFFFFF00 .. 0x90); B starts
  // the same second and must follow A, not land on A's beginning.
  const std::vector<std::uint32_t> want{0xFFFFFF00u, 0xFFFFFF64u, 0xFFFFFFC8u, 0x2Cu, 0x90u, 0x91u, 0xF5u};
  EXPECT_EQ(merged_same_second(log_bytes(0xFFFFFF00u, 5), log_bytes(50, 2)), want);
}

TEST(Merge, ErrorTexts) {
  const LogBytes base = log_bytes(0, 3);
  auto make = [](std::vector<LogBytes> bytes) {
    std::vector<ZvdReader> logs;
    const char* names[] = {"A_20240101_100000", "B_20240101_110000", "C_20240101_120000"};
    for (std::size_t i = 0; i < bytes.size(); ++i) logs.push_back(open(bytes[i], names[i]));
    return logs;
  };
  // A log with a pre-buffer chain link.
  LogBytes chained = [] {
    testkit::ZvdLogBuilder b(cfg::config_area(config()));
    const std::uint32_t at = b.next_file_sector();
    b.sector(testkit::zvd_sector(
        {testkit::chain_record(kTrig, {1, at + 1, at + 2, at + 3, 0, 0, 0, 0})}));
    for (int i = 0; i < 3; ++i) b.sector(testkit::zvd_sector({testkit::sample_u32(kAdc, 1, 0)}));
    return b.build();
  }();

  struct Case {
    const char* what;
    std::vector<ZvdReader> logs;
    std::vector<std::string> names;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"no logs", {}, {}, "No logs to merge"});
  cases.push_back({"different GUID", make({base, log_bytes(0, 3, 10, 2)}), {"first"},
                   "log 2 was recorded with a different configuration; only logs of the same "
                   "configuration can be merged"});
  cases.push_back({"pre-buffers", make({base, chained}), {"first", "second"},
                   "second uses trigger pre-buffers; logs with pre-buffers can't be merged"});
  cases.push_back({"no tick", make({log_bytes(0, 3, 0), log_bytes(0, 3, 0)}), {"first"},
                   "first: unknown timestamp resolution"});
  // Seven hours after a log of about no length; the limit is 2^31 ticks of
  // 10 µs, 5.97 h.
  {
    std::vector<ZvdReader> logs;
    logs.push_back(open(log_bytes(0, 3), "A_20240101_100000"));
    logs.push_back(open(log_bytes(0, 3), "B_20240101_170000"));
    cases.push_back({"too far apart", std::move(logs), {"first", "second"},
                     "second starts 7.00 h after the log before it; logs 5.96 h or more apart "
                     "can't be merged. Merge it separately"});
  }
  // Just past the limit: the two numbers must not read as one.
  {
    std::vector<ZvdReader> logs;
    logs.push_back(open(log_bytes(0, 3), "A_20240101_100000"));
    logs.push_back(open(log_bytes(0, 3), "B_20240101_155830"));
    cases.push_back({"just past the limit", std::move(logs), {"first", "second"},
                     "second starts 5.97 h after the log before it; logs 5.96 h or more apart "
                     "can't be merged. Merge it separately"});
  }
  for (auto& c : cases) {
    Collect out;
    auto r = merge_logs(c.logs, c.names, out);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
    EXPECT_EQ(merge_error_text(r.error()), c.text) << c.what;
    // The same failure when the logs are opened only to be copied.
    std::vector<MergeFacts> facts;
    for (const auto& log : c.logs) facts.push_back(merge_facts(log));
    Collect reopened_out;
    auto reopened = merge_logs(
        facts, [&](std::size_t i) -> std::expected<ZvdReader, IoError> { return c.logs[i]; },
        c.names, reopened_out);
    ASSERT_FALSE(reopened) << c.what;
    EXPECT_EQ(reopened.error().text(), c.text) << c.what;
  }
  MergeError io;
  io.kind = MergeError::Kind::Io;
  io.io = IoError{reader::IoKind::Other, "disk full"};
  EXPECT_EQ(io.text(), "disk full");
}

TEST(Merge, ZeroAndPartialSectorsAreLeftOut) {
  const LogBytes first = log_bytes(0, 3);
  testkit::ZvdLogBuilder b(cfg::config_area(config()));
  b.sector(testkit::zvd_sector({testkit::sample_u32(kAdc, 0, 0)}));
  b.zero_sector();
  b.sector(testkit::zvd_sector({testkit::sample_u32(kAdc, 100, 0)}));
  b.tail(LogBytes(100, 0x5A));
  const LogBytes second = b.build();

  std::vector<ZvdReader> logs;
  logs.push_back(open(first, "A_20240101_100000"));
  logs.push_back(open(second, "B_20240101_100001"));
  Collect out;
  ASSERT_TRUE(merge_logs(logs, {}, out));
  EXPECT_EQ(out.bytes.size(), first.size() + 2 * 512);
  EXPECT_EQ(stamps(out.bytes), (std::vector<std::uint32_t>{0, 100, 200, 100000, 100100}));

  // The summary of a log on its own.
  DiscardWriter discard;
  auto s = append_log_sectors(logs[1], 0, discard);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (AppendSummary{true, 100, 0, 100}));
}

// Logs of many reads' worth of sectors, with zero sectors around where one
// read ends and the next begins: the earliest is copied byte for byte, and
// of the later one every sector with records is written once, in order.
TEST(Merge, LongLogsKeepEverySectorAcrossReads) {
  constexpr int kSectors = 1300;
  const std::vector<int> zeros = {0, 300, 512, 513, 1100, kSectors - 1};
  auto long_log = [&](std::uint32_t first_stamp, bool with_zeros) {
    testkit::ZvdLogBuilder b(cfg::config_area(config()));
    for (int i = 0; i < kSectors; ++i) {
      if (with_zeros && std::find(zeros.begin(), zeros.end(), i) != zeros.end()) {
        b.zero_sector();
      } else {
        b.sector(testkit::zvd_sector({testkit::sample_u32(kAdc, first_stamp + 100u * static_cast<std::uint32_t>(i), i)}));
      }
    }
    return b.build();
  };
  const LogBytes first = long_log(0, true);
  const LogBytes second = long_log(0, true);
  std::vector<ZvdReader> logs;
  logs.push_back(open(second, "B_20240101_100200"));
  logs.push_back(open(first, "A_20240101_100000"));
  Collect out;
  auto r = merge_logs(logs, {}, out);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->first, 1u);
  const std::size_t kept = kSectors - zeros.size();
  ASSERT_EQ(out.bytes.size(), first.size() + kept * 512);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), out.bytes.begin()));

  std::vector<std::uint32_t> expected;
  for (const std::uint32_t start : {0u, 12000000u}) {  // the second log 120 s later, at 10 µs a tick
    for (int i = 0; i < kSectors; ++i) {
      if (std::find(zeros.begin(), zeros.end(), i) == zeros.end()) expected.push_back(start + 100u * static_cast<std::uint32_t>(i));
    }
  }
  EXPECT_EQ(stamps(out.bytes), expected);
}

TEST(Merge, SummaryStepsAndRepairedSectors) {
  // Steps are taken modulo 2^32 (so a wrap is a small step forward); a
  // step back of more than a second (100,000 ticks) is not counted.
  testkit::ZvdLogBuilder b(cfg::config_area(config()));
  b.sector(testkit::zvd_sector({testkit::sample_u32(kAdc, 0xFFFFFF00u, 0),
                                testkit::sample_u32(kAdc, 100, 0),          // +356
                                testkit::sample_u32(kAdc, 0xFFFFFF80u, 0),  // -228
                                testkit::sample_u32(kAdc, 0xFFF00000u, 0),  // far back: ignored
                                testkit::sample_u32(kAdc, 0x100, 0)}));     // +384
  // A damaged sector is written repaired: its used length cut to its records.
  b.sector(testkit::zvd_sector_raw(
      30, testkit::concat({testkit::sample_u32(kAdc, 0x200, 0),  // +256
                           testkit::zvd_record(kAdc, LogBytes{1, 0, 0, 0}, LogBytes(200, 0))})));
  const ZvdReader log = open(b.build(), "x");
  Collect out;
  auto s = append_log_sectors(log, 7, out);
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, (AppendSummary{true, 768, 0xFFFFFF00u, 0x200}));
  ASSERT_EQ(out.bytes.size(), 2u * 512);
  EXPECT_EQ(reader::used_length(out.bytes.data() + 512), 12);
  EXPECT_EQ(out.bytes[512 + 6], 0x07);  // 0x200 + 7
  EXPECT_EQ(out.bytes[6], 0x07);        // 0xFFFFFF00 + 7 wraps
  EXPECT_EQ(out.bytes[7], 0xFF);
}

TEST(Merge, ASingleDamagedStampGivesNoTime) {
  // A jump forward of more than 10 s (1,000,000 ticks) counts only when the
  // record after it does not fall back to where the stamps were before it.
  struct Case {
    const char* what;
    std::vector<std::uint32_t> stamps;
    AppendSummary want;
  };
  constexpr std::uint32_t kFlip = 0x00E90000u;  // byte 2 flipped: +152.7 s
  const Case cases[] = {
      {"a flipped byte in the middle", {0, 100, 200 ^ kFlip, 300, 400}, {true, 400, 0, 400}},
      {"a real pause", {0, 100, 2000000, 2000100}, {true, 2000100, 0, 2000100}},
      {"a jump that does not come back", {0, 100, 2000000, 1999000, 2000100}, {true, 2000100, 0, 2000100}},
      {"a jump at the end", {0, 100, 5000000}, {true, 5000000, 0, 5000000}},
      {"a jump back into the past", {0, 5000000, 0xFFF00000u, 5000100}, {true, 5000100, 0, 5000100}},
  };
  for (const Case& c : cases) {
    testkit::ZvdLogBuilder b(cfg::config_area(config()));
    std::vector<LogBytes> recs;
    for (std::uint32_t t : c.stamps) recs.push_back(testkit::sample_u32(kAdc, t, 0));
    b.records(recs);
    const ZvdReader log = open(b.build(), "x");
    Collect out;
    auto s = append_log_sectors(log, 0, out);
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(*s, c.want) << c.what;
  }
}

// Logs kept as their bytes and facts only, opened again by the merge.
struct KeptLogs {
  std::vector<std::shared_ptr<const reader::Bytes>> bytes;
  std::vector<std::string> names;
  std::vector<MergeFacts> facts;

  KeptLogs(const std::vector<std::pair<LogBytes, std::string>>& logs) {
    for (const auto& [b, name] : logs) {
      bytes.push_back(std::make_shared<const reader::Bytes>(b));
      names.push_back(name);
      facts.push_back(merge_facts(open(b, name)));
    }
  }
  std::expected<ZvdReader, IoError> reopen(std::size_t i) const {
    auto r = reader::open_reader(LogSource::memory(bytes[i]), names[i], true);
    if (!r) return std::unexpected(IoError{reader::IoKind::Other, r.error().text()});
    return std::move(*r);
  }
};

TEST(Merge, LogsOpenedOneAtATimeGiveTheSameStream) {
  testkit::ZvdLogBuilder damaged(cfg::config_area(config()));
  damaged.sector(testkit::zvd_sector({testkit::sample_u32(kAdc, 0, 0)}));
  damaged.zero_sector();
  damaged.sector(testkit::zvd_sector({testkit::sample_u32(kAdc, 100, 0)}));
  damaged.tail(LogBytes(100, 0x5A));
  struct Case {
    const char* what;
    std::vector<std::pair<LogBytes, std::string>> logs;
  };
  const Case cases[] = {
      {"reverse order",
       {{log_bytes(0, 3), "Trip_20240101_100010"}, {log_bytes(0, 60), "Trip_20240101_100000"}}},
      {"overlapping starts",
       {{log_bytes(1000, 5), "A_20240101_100000"}, {log_bytes(50, 2), "B_20240101_100000"}}},
      {"wrapped reference",
       {{log_bytes(0xFFFFFF00u, 5), "A_20240101_100000"}, {log_bytes(50, 2), "B_20240101_100000"}}},
      {"zero and partial sectors, a log without time between",
       {{log_bytes(0, 3), "A_20240101_100000"},
        {log_bytes(0, 0), "B_20240101_100001"},
        {damaged.build(), "C_20240101_100002"},
        {log_bytes(7, 4), "D_20240101_100003"}}},
  };
  for (const Case& c : cases) {
    std::vector<ZvdReader> open_logs;
    for (const auto& [b, name] : c.logs) open_logs.push_back(open(b, name));
    Collect want;
    auto want_order = merge_logs(open_logs, {}, want);
    ASSERT_TRUE(want_order) << c.what;

    const KeptLogs kept(c.logs);
    std::vector<int> opened(c.logs.size(), 0);
    Collect got;
    auto order = merge_logs(
        kept.facts,
        [&](std::size_t i) {
          ++opened[i];
          // The log opened before this one has been let go.
          for (std::size_t j = 0; j < kept.bytes.size(); ++j) {
            EXPECT_EQ(kept.bytes[j].use_count(), 1) << c.what << ": log " << j << " still open";
          }
          return kept.reopen(i);
        },
        {}, got);
    ASSERT_TRUE(order) << c.what << ": " << order.error().text();
    EXPECT_EQ(*order, *want_order) << c.what;
    EXPECT_EQ(got.bytes, want.bytes) << c.what;
    EXPECT_EQ(got.flushes, 1) << c.what;
    EXPECT_EQ(opened, std::vector<int>(c.logs.size(), 1)) << c.what;
  }
}

TEST(Merge, ALogThatCannotBeOpenedAgainOrChangedEndsTheMerge) {
  const KeptLogs kept({{log_bytes(0, 3), "A_20240101_100000"}, {log_bytes(0, 3), "B_20240101_100001"}});
  const LogBytes other_config = log_bytes(0, 3, 10, 2);
  const LogBytes other_start = log_bytes(500, 3);
  struct Case {
    const char* what;
    std::function<std::expected<ZvdReader, IoError>(std::size_t)> open_second;
    std::string text;
  };
  const Case cases[] = {
      {"gone", [](std::size_t) -> std::expected<ZvdReader, IoError> {
         return std::unexpected(IoError{reader::IoKind::NotFound, "file does not exist"});
       },
       "file does not exist"},
      {"another configuration", [&](std::size_t) { return open(other_config, "B_20240101_100001"); },
       "second changed while the logs were merged"},
      {"another first stamp", [&](std::size_t) { return open(other_start, "B_20240101_100001"); },
       "second changed while the logs were merged"},
  };
  for (const Case& c : cases) {
    Collect out;
    auto r = merge_logs(
        kept.facts,
        [&](std::size_t i) { return i == 1 ? c.open_second(i) : kept.reopen(i); },
        std::vector<std::string>{"first", "second"}, out);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, MergeError::Kind::Io) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
    EXPECT_EQ(out.flushes, 0) << c.what;
  }
}

// A log of every kind of sector the merge meets: CAN frames (a few of them
// implausible) and samples whose stamps step half a second, so that the
// sector windows of the opening exclude records; all-zero sectors, sectors
// whose used length is wrong, a single flipped stamp, and a cut-off tail.
LogBytes varied_log(std::uint32_t first, int sectors) {
  testkit::ZvdLogBuilder b(cfg::config_area(config()));
  std::uint32_t t = first;
  for (int i = 0; i < sectors; ++i) {
    if (i % 11 == 5) {
      b.zero_sector();
      continue;
    }
    std::vector<LogBytes> recs;
    for (int k = 0; k < 12; ++k) {
      t += 50000;
      const bool flipped = i == 17 && k == 4;
      const std::uint32_t stamp = flipped ? t ^ 0x00E90000u : t;
      if (k % 3 == 0) {
        recs.push_back(testkit::sample_u32(kAdc, stamp, static_cast<std::uint32_t>(i * 100 + k)));
      } else {
        const std::uint32_t id = (i + k) % 7 == 0 ? 0x900u : 0x123u;  // 0x900 does not fit 11 bits
        recs.push_back(testkit::can_record(kMsg, stamp, id, 0, {static_cast<std::uint8_t>(i), 2, 3, 4}));
      }
    }
    if (i % 13 == 7) {
      // The used length claims more than the records fill.
      b.sector(testkit::zvd_sector_raw(300, testkit::concat({recs[0], recs[1]})));
    } else {
      b.sector(testkit::zvd_sector(recs));
    }
  }
  b.tail(LogBytes(77, 0x3C));
  return b.build();
}

// The sectors are read and mended in chunks on several threads: whatever
// the threads and the chunk size, the merged stream and every log's
// summary are those of a merge on the calling thread alone, from memory
// and from files alike.
TEST(MergeSplit, EveryThreadCountAndChunkSizeGivesTheSameStream) {
  const std::vector<std::pair<LogBytes, std::string>> inputs = {
      {varied_log(40, 70), "B_20240101_101500"},
      {varied_log(0xFFF00000u, 70), "A_20240101_100000"},  // its stamps wrap
      {varied_log(7, 3), "C_20240101_103000"},
  };
  testkit::TempDir dir;
  std::vector<ZvdReader> in_memory, in_files;
  for (const auto& [bytes, name] : inputs) {
    in_memory.push_back(open(bytes, name));
    const auto path = dir / (name + ".zvd");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    auto opened = reader::open_file(path);
    ASSERT_TRUE(opened) << opened.error().text();
    in_files.push_back(std::move(*opened));
  }
  ASSERT_FALSE(in_memory[0].timeline.windows.empty()) << "the fixture should give its sectors windows";

  const MergeSplit alone{1, 0};
  Collect want;
  auto want_order = merge_logs(in_memory, {}, want, alone);
  ASSERT_TRUE(want_order) << want_order.error().text();
  std::vector<AppendSummary> want_sums;
  for (const ZvdReader& log : in_memory) {
    DiscardWriter discard;
    auto sum = append_log_sectors(log, 0, discard, alone);
    ASSERT_TRUE(sum);
    want_sums.push_back(*sum);
  }
  ASSERT_TRUE(want_sums[0].has_time);

  const MergeSplit splits[] = {{2, 0}, {2, 1}, {3, 2}, {4, 3}, {8, 5}, {16, 1}, {5, 64}};
  for (const MergeSplit& split : splits) {
    for (const auto* logs : {&in_memory, &in_files}) {
      const std::string what = std::to_string(split.threads) + " threads, " + std::to_string(split.chunk_sectors) +
                               " sectors a chunk, " + (logs == &in_memory ? "memory" : "files");
      Collect got;
      auto order = merge_logs(*logs, {}, got, split);
      ASSERT_TRUE(order) << what << ": " << order.error().text();
      EXPECT_EQ(*order, *want_order) << what;
      EXPECT_EQ(got.bytes, want.bytes) << what;
      for (std::size_t i = 0; i < logs->size(); ++i) {
        Collect appended;
        auto sum = append_log_sectors((*logs)[i], 3, appended, split);
        ASSERT_TRUE(sum) << what;
        EXPECT_EQ(*sum, want_sums[i]) << what << ", log " << i;
      }
    }
  }
}

// Helpers that cannot start leave the work to the calling thread; helpers
// a starter runs only after the merge has returned find the work closed.
TEST(MergeSplit, HelpersThatDoNotRunLeaveTheSameStream) {
  std::vector<ZvdReader> logs;
  logs.push_back(open(varied_log(0, 40), "A_20240101_100000"));
  logs.push_back(open(varied_log(0, 40), "B_20240101_101500"));
  Collect want;
  ASSERT_TRUE(merge_logs(logs, {}, want, MergeSplit{1, 0}));

  std::vector<std::move_only_function<void()>> kept;
  const std::pair<const char*, platform::worker::Starter> starters[] = {
      {"refused", [](std::move_only_function<void()>) {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       }},
      {"run late", [&kept](std::move_only_function<void()> body) { kept.push_back(std::move(body)); }},
  };
  for (const auto& [what, starter] : starters) {
    platform::worker::set_starter(starter);
    Collect got;
    auto r = merge_logs(logs, {}, got, MergeSplit{4, 2});
    platform::worker::set_starter({});
    ASSERT_TRUE(r) << what << ": " << r.error().text();
    EXPECT_EQ(got.bytes, want.bytes) << what;
  }
  ASSERT_FALSE(kept.empty());
  for (auto& body : kept) body();  // the passes are long gone
}

TEST(Merge, WritesThroughAnAtomicFile) {
  testkit::TempDir dir;
  std::vector<ZvdReader> logs;
  logs.push_back(open(log_bytes(0, 3), "A_20240101_100000"));
  logs.push_back(open(log_bytes(0, 3), "B_20240101_100001"));
  const auto target = dir / "merged.zvd";
  auto r = merge_logs_to_file(logs, {}, target);
  ASSERT_TRUE(r) << r.error().text();
  auto merged = reader::open_file(target);
  ASSERT_TRUE(merged) << merged.error().text();
  EXPECT_EQ(merged->file_length, 512u + 2 * 512);
  // A failing merge leaves no file behind.
  const auto other = dir / "none.zvd";
  EXPECT_FALSE(merge_logs_to_file({}, {}, other));
  EXPECT_FALSE(std::filesystem::exists(other));
}

}  // namespace
// A log whose name holds no start time starts at the moment it is opened:
// opened again a moment later it is still the same log; one whose name
// gives another time is not.
TEST(MergeFacts, ClockStartTimesAreNotCompared) {
  using namespace std::chrono_literals;
  MergeFacts first;
  first.start_time = reader::LocalDateTime{1000s};
  MergeFacts later = first;
  later.start_time = reader::LocalDateTime{1001s};
  EXPECT_TRUE(same_facts(first, later));
  first.start_time_from_name = later.start_time_from_name = true;
  EXPECT_FALSE(same_facts(first, later));
  later.start_time = first.start_time;
  EXPECT_TRUE(same_facts(first, later));
  later.start_time_from_name = false;
  EXPECT_FALSE(same_facts(first, later)) << "a name time against a clock time";
}

}  // namespace zvd::merge
