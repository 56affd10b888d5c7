#include "zvd/reader/timeline.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/collectors.hpp"
#include "zvd/reader.hpp"

namespace zvd::reader::timeline {
namespace {

namespace cfg = testkit::zvd_config;
using testkit::LogBytes;

constexpr std::uint16_t kBus = 1, kMsg = 2, kX = 3, kY = 7, kZ = 8;

blocks::ZvdConfig config() {
  auto c = cfg::log_config(10);
  cfg::can_interface(c, kBus, 0, 1);
  cfg::can_message(c, kMsg, kBus);
  cfg::channel(c, kX);
  cfg::channel(c, kY);
  cfg::channel(c, kZ);
  return c;
}

ZvdReader open_records(const std::vector<LogBytes>& records) {
  testkit::ZvdLogBuilder b(cfg::config_area(config()));
  b.records(records);
  auto r = open_reader(LogSource::memory(b.build()), "x", true);
  EXPECT_TRUE(r) << r.error().text();
  return std::move(*r);
}

ZvdReader open_sectors(const std::vector<LogBytes>& sectors) {
  testkit::ZvdLogBuilder b(cfg::config_area(config()));
  b.sectors(sectors);
  auto r = open_reader(LogSource::memory(b.build()), "x", true);
  EXPECT_TRUE(r) << r.error().text();
  return std::move(*r);
}

TEST(Timeline, Margin) {
  const std::pair<double, std::int64_t> cases[] = {
      {0.00001, 999999}, {0.001, 10000}, {0.0, 999999}, {-1.0, 999999}, {1e-12, 0x20000000}, {100.0, 1},
      {3.0, 3}};
  for (auto [tick, margin] : cases) EXPECT_EQ(window_margin(tick), margin) << tick;
}

TEST(Timeline, SingleUidWrap) {
  const ZvdReader r = open_records({testkit::sample_u32(kX, 0xFFFFFF00u, 0),
                                    testkit::sample_u32(kX, 0xFFFFFF80u, 0),
                                    testkit::sample_u32(kX, 0x00000100u, 0)});
  const auto* x = r.config.find_block(kX);
  EXPECT_TRUE(x->seen);
  EXPECT_TRUE(x->went_back);
  EXPECT_TRUE(x->went_far_back);
  EXPECT_EQ(x->first_stamp, 0xFFFFFF00u);
  EXPECT_EQ(x->last_stamp, 0x100u);
  EXPECT_EQ(r.timeline.start_a, 0xFFFFFF00u);
  EXPECT_EQ(r.timeline.start_b, 0xFFFFFF00u);
  EXPECT_FALSE(r.config.find_block(kY)->seen);
}

TEST(Timeline, WrapStartsOverSeveralUids) {
  struct Case {
    const char* what;
    std::vector<LogBytes> records;
    std::uint32_t start_a, start_b;
    bool mark_y, mark_z;  // list membership (same for A and B here)
  } cases[] = {
      {"no wrap: the smallest first stamp",
       {testkit::sample_u32(kX, 50, 0), testkit::sample_u32(kY, 20, 0),
        testkit::sample_u32(kX, 60, 0)},
       20, 20, false, false},
      {"one UID wrapped; another starts after its last stamp",
       {testkit::sample_u32(kX, 0xFFFFF000u, 0), testkit::sample_u32(kX, 0xFFFFF800u, 0),
        testkit::sample_u32(kZ, 0x10, 0), testkit::sample_u32(kZ, 0x20, 0),
        testkit::sample_u32(kX, 0x100, 0), testkit::sample_u32(kX, 0x200, 0),
        testkit::sample_u32(kY, 0x300, 0), testkit::sample_u32(kY, 0x400, 0)},
       0x300, 0x300, true, true},
      {"nothing seen", {testkit::sample_u32(999, 5, 0)}, 0, 0, false, false},
  };
  for (const auto& c : cases) {
    const ZvdReader r = open_records(c.records);
    EXPECT_EQ(r.timeline.start_a, c.start_a) << c.what;
    EXPECT_EQ(r.timeline.start_b, c.start_b) << c.what;
    EXPECT_EQ(r.config.find_block(kY)->wrap_mark_a, c.mark_y) << c.what;
    EXPECT_EQ(r.config.find_block(kZ)->wrap_mark_b, c.mark_z) << c.what;
    EXPECT_FALSE(r.config.find_block(kX)->wrap_mark_a) << c.what;
  }
}

TEST(Timeline, WentBackWithoutFarBack) {
  // A step back of less than half the range sets only went-back; B then
  // sees no flagged block.
  const ZvdReader r = open_records({testkit::sample_u32(kX, 5000, 0),
                                    testkit::sample_u32(kX, 4000, 0),
                                    testkit::sample_u32(kY, 100, 0)});
  const auto* x = r.config.find_block(kX);
  EXPECT_TRUE(x->went_back);
  EXPECT_FALSE(x->went_far_back);
  EXPECT_EQ(r.timeline.start_a, 5000u);
  EXPECT_EQ(r.timeline.start_b, 100u);
  EXPECT_TRUE(r.config.find_block(kY)->wrap_mark_a);
  EXPECT_FALSE(r.config.find_block(kY)->wrap_mark_b);
}

// Sectors 1000 ticks apart; with `outlier`, sector 5 holds one stamp far
// away instead of its two.
std::vector<LogBytes> sectors_with_outlier(bool damaged, bool outlier = true) {
  std::vector<LogBytes> sectors;
  for (std::uint32_t i = 0; i < 10; ++i) {
    std::vector<LogBytes> recs{testkit::sample_u32(kX, 1000 * i, 0),
                               testkit::sample_u32(kX, 1000 * i + 10, 0)};
    if (i == 5 && outlier) recs = {testkit::sample_u32(kX, 0x07000000u, 0)};
    if (i == 9) recs.push_back(testkit::sample_u32(kY, 9020, 0));
    if (damaged && i == 2) {
      // A CAN frame with an impossible identifier: the log is not clean.
      recs.push_back(testkit::can_record(kMsg, 2005, 0x900, 0, {1}));
    }
    sectors.push_back(testkit::zvd_sector(recs));
  }
  return sectors;
}

TEST(Timeline, CleanLogNeedsNoWindows) {
  const ZvdReader r = open_sectors(sectors_with_outlier(false, false));
  EXPECT_TRUE(r.timeline.windows.empty());
  const auto* x = r.config.find_block(kX);
  EXPECT_FALSE(x->went_back);
  EXPECT_EQ(x->first_stamp, 0u);
  EXPECT_EQ(x->last_stamp, 9010u);
}

// A stamp far from its neighbours needs the windows whether or not the rest
// of the log is damaged: a log whose sectors all tile and whose records are
// all valid gets them as well, and loses the far stamp the same way.
TEST(Timeline, WindowsExcludeImpossibleStamps) {
  for (const bool damaged : {true, false}) {
    SCOPED_TRACE(damaged ? "with an invalid CAN frame" : "otherwise clean");
    const ZvdReader r = open_sectors(sectors_with_outlier(damaged));
    ASSERT_EQ(r.timeline.windows.size(), 10u);
    const std::int32_t t = static_cast<std::int32_t>(window_margin(r.tick));
    // Sector 5's own centre is an outlier: it takes sector 4's (the lower
    // median of 4000 and 4010).
    EXPECT_EQ(r.timeline.windows[5], (TimeWindow{4000, -t, 2000 + t}));
    // First sector: no earlier centre, lo mirrors hi.
    EXPECT_EQ(r.timeline.windows[0], (TimeWindow{0, -1000 - t, 1000 + t}));
    // Last sector: no later centre, hi mirrors lo.
    EXPECT_EQ(r.timeline.windows[9], (TimeWindow{9010, -1010 - t, 1010 + t}));
    // Pass C leaves the far stamp out of the summary.
    const auto* x = r.config.find_block(kX);
    EXPECT_FALSE(x->went_back);
    EXPECT_EQ(x->last_stamp, 9010u);
    EXPECT_EQ(x->first_stamp, 0u);

    // A record iteration with the windows counts it.
    auto src = r.open_sectors(r.strict_jumps(), false);
    ASSERT_TRUE(src);
    collectors::CollectorState state;
    ReadStats stats;
    for (std::size_t i = 0; read_block(*src).value_or(BlockRead::End) == BlockRead::SectorReady;
         ++i) {
      collectors::collect_sector(r, std::span<const std::uint8_t>(src->buffer.data(), 512), state,
                                 false, stats, &r.timeline.windows[i]);
    }
    EXPECT_EQ(stats.impossible_timestamp, 1u);
    EXPECT_EQ(stats.invalid_can, damaged ? 1u : 0u);
  }
}

// Logs for the split passes: every record kind the passes tell apart (CAN
// frames, channel samples, trigger events, pre-buffer chain records,
// records of UIDs without a block), stamps that wrap, and the faults that
// make the log unclean.
constexpr std::uint16_t kTrig = 9, kNoBlock = 999;

blocks::ZvdConfig split_config() {
  auto c = config();
  cfg::trigger(c, kTrig);
  return c;
}

struct SplitLog {
  const char* what;
  LogBytes bytes;
  bool windows;  // the log needs windows (its passes B and C run)
};

// Sector i of a run of `count`: a CAN frame, samples of X and Y, now and
// then a trigger event and a record without a block. The stamps wrap past
// 0xFFFFFFFF halfway through; `faults` adds an invalid CAN frame, a stamp
// far out, a sector whose used length its records do not fill, and one
// whose used length is impossible.
LogBytes split_sector(std::uint32_t i, std::uint32_t count, bool faults) {
  const std::uint32_t t = 0xFFFFFFFFu - 500 * (count / 2) + 500 * i;
  std::vector<LogBytes> recs{testkit::can_record(kMsg, t, 0x120 + i % 3, 0, {1, 2, 3, 4}),
                             testkit::sample_u32(kX, t + 5, i), testkit::sample_u32(kY, t + 9, i)};
  if (i % 4 == 1) recs.push_back(testkit::trigger_event(kTrig, t + 20, 1));
  if (i % 5 == 2) recs.push_back(testkit::sample_u32(kNoBlock, t + 30, 0));
  if (i % 3 == 0) recs.push_back(testkit::sample_u32(kZ, t - 7000 * (i % 2), i));  // Z steps back
  if (faults) {
    if (i % 7 == 3) recs.push_back(testkit::can_record(kMsg, t + 40, 0x900, 0, {1}));
    if (i % 11 == 5) recs.push_back(testkit::sample_u32(kX, t + 0x08000000u, 0));
    if (i % 13 == 6) {
      // The used length claims four bytes more than the records hold.
      LogBytes s = testkit::zvd_sector(recs);
      const std::uint16_t used = static_cast<std::uint16_t>((s[0] | (s[1] << 8)) + 4);
      s[0] = static_cast<std::uint8_t>(used), s[1] = static_cast<std::uint8_t>(used >> 8);
      return s;
    }
    if (i == count - 4) return testkit::zvd_sector_raw(600, LogBytes(510, 0x55));
  }
  return testkit::zvd_sector(recs);
}

std::vector<SplitLog> split_logs() {
  std::vector<SplitLog> logs;
  auto plain = [](std::uint32_t count, bool faults) {
    testkit::ZvdLogBuilder b(cfg::config_area(split_config()));
    for (std::uint32_t i = 0; i < count; ++i) b.sector(split_sector(i, count, faults));
    return b;
  };
  logs.push_back({"clean, stamps wrap", plain(40, false).build(), false});
  logs.push_back({"damaged", plain(40, true).build(), true});
  {
    testkit::ZvdLogBuilder b = plain(40, true);
    // A record too short for its block ends the summary passes there.
    b.replace(23, testkit::zvd_sector({testkit::sample_u32(kX, 7, 0),
                                      testkit::zvd_record_raw(kX, 2, 0, LogBytes{1, 2})}));
    logs.push_back({"a record ends the summary", b.build(), true});
  }
  {
    testkit::ZvdLogBuilder b = plain(37, true);
    // A file cut inside its last sector, after one complete record.
    LogBytes cut = testkit::zvd_sector({testkit::sample_u32(kX, 0x30, 0), testkit::sample_u32(kY, 0x31, 0)});
    cut.resize(2 + 8 + 8 + 3);
    b.tail(cut);
    logs.push_back({"cut inside a sector", b.build(), true});
  }
  for (const bool faults : {false, true}) {
    // Two pre-buffer rings, each read oldest first, among ordinary sectors.
    testkit::ZvdLogBuilder b(cfg::config_area(split_config()));
    const std::uint32_t at = b.next_file_sector();
    const std::uint32_t base = 7000;
    b.sector(testkit::zvd_sector({testkit::chain_record(
        kTrig, {5, at + 1 + base, at + 2 + base, at + 6 + base, 0, 0, at + 20 + base, 0})}));
    for (std::uint32_t s = at + 1; s < at + 20; ++s) b.sector(split_sector(s - at, 60, faults));
    b.sector(testkit::zvd_sector({testkit::chain_record(
        kTrig, {5, at + 21 + base, at + 25 + base, at + 28 + base, 0, 0, 0, 0})}));
    for (std::uint32_t s = at + 21; s < at + 60; ++s) b.sector(split_sector(s - at, 60, faults));
    logs.push_back({faults ? "pre-buffer rings, damaged" : "pre-buffer rings", b.build(), faults});
  }
  logs.push_back({"no data sectors", testkit::ZvdLogBuilder(cfg::config_area(split_config())).build(), false});
  {
    // Without a trigger block the impossible used length gets the log a
    // repaired chain, which the strict reading then follows.
    testkit::ZvdLogBuilder b(cfg::config_area(config()));
    for (std::uint32_t i = 0; i < 40; ++i) b.sector(split_sector(i, 40, true));
    logs.push_back({"repaired chain", b.build(), true});
  }
  {
    // Every sector tiles and every record is valid, but one stamp inside a
    // sector lies far from its neighbours.
    testkit::ZvdLogBuilder b = plain(40, false);
    const std::uint32_t t = 0xFFFFFFFFu - 500 * 20 + 500 * 17;
    b.replace(17, testkit::zvd_sector({testkit::sample_u32(kX, t, 0), testkit::sample_u32(kY, t + 0x08000000u, 0),
                                       testkit::sample_u32(kX, t + 9, 0)}));
    logs.push_back({"clean, one stamp far out", b.build(), true});
  }
  {
    // The same with the far stamp alone in its sector: the step back to the
    // next sector shows it, also where a range of the split ends with it.
    testkit::ZvdLogBuilder b = plain(40, false);
    b.replace(22, testkit::zvd_sector({testkit::sample_u32(kY, 0x50000000u, 0)}));
    logs.push_back({"clean, a sector far out", b.build(), true});
  }
  return logs;
}

struct Summaries {
  Timeline timeline;
  std::vector<std::tuple<std::uint32_t, std::uint32_t, bool, bool, bool, bool, bool>> blocks;
  friend bool operator==(const Summaries& a, const Summaries& b) {
    return a.timeline.windows == b.timeline.windows && a.timeline.start_a == b.timeline.start_a &&
           a.timeline.start_b == b.timeline.start_b && a.blocks == b.blocks;
  }
};

Summaries summaries(ZvdReader reader, const PassSplit& split) {
  // Every field the passes set is first spoilt, so that a stale one shows.
  for (blocks::ConfigBlock& b : reader.config.blocks_mut()) {
    b.first_stamp = b.last_stamp = 0xDEAD;
    b.seen = b.went_back = b.went_far_back = b.wrap_mark_a = b.wrap_mark_b = true;
  }
  auto t = build_timeline(reader, split);
  EXPECT_TRUE(t) << t.error().text();
  Summaries s;
  if (t) s.timeline = std::move(*t);
  for (const blocks::ConfigBlock& b : reader.config.blocks()) {
    s.blocks.emplace_back(b.first_stamp, b.last_stamp, b.seen, b.went_back, b.went_far_back,
                          b.wrap_mark_a, b.wrap_mark_b);
  }
  return s;
}

TEST(Timeline, SplitPassesGiveTheSameSummary) {
  for (const SplitLog& log : split_logs()) {
    auto r = open_reader(LogSource::memory(log.bytes), "x", true);
    ASSERT_TRUE(r) << log.what << ": " << r.error().text();
    // One thread over one range: the plain reading in order.
    const Summaries one = summaries(*r, PassSplit{1, 0});
    EXPECT_EQ(!one.timeline.windows.empty(), log.windows) << log.what;
    EXPECT_TRUE(one == summaries(*r, PassSplit{})) << log.what << ": the default split";
    for (unsigned threads = 1; threads <= 8; ++threads) {
      for (const std::uint64_t range : {1, 2, 3, 7, 16}) {
        EXPECT_TRUE(one == summaries(*r, PassSplit{threads, range}))
            << log.what << ": " << threads << " threads, ranges of " << range << " sectors";
      }
    }
  }
}

TEST(Timeline, SplitLogsShowWhatTheyAreFor) {
  // Guards the table above: each log still has the feature it is named for.
  const std::vector<SplitLog> logs = split_logs();
  auto reader = [&](std::size_t i) {
    auto r = open_reader(LogSource::memory(logs[i].bytes), "x", true);
    EXPECT_TRUE(r);
    return std::move(*r);
  };
  {
    const ZvdReader r = reader(0);
    EXPECT_TRUE(r.config.find_block(kX)->went_far_back);  // the wrap
    EXPECT_TRUE(r.config.find_block(kZ)->went_back);
    EXPECT_TRUE(r.config.find_block(kTrig)->seen);
  }
  {
    // The summary stops at the short record: X's last stamp is the one
    // just before it, not the far later ones.
    const ZvdReader r = reader(2);
    EXPECT_EQ(r.config.find_block(kX)->last_stamp, 7u);
  }
  {
    const ZvdReader r = reader(4);
    EXPECT_FALSE(r.main_chain.links.empty());
    EXPECT_GT(r.strict_jumps().size(), 2u);
  }
  EXPECT_TRUE(reader(7).repaired_chain);
}
}  // namespace
}  // namespace zvd::reader::timeline
