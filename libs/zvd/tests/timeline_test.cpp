#include "zvd/reader/timeline.hpp"

#include <gtest/gtest.h>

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

// Sectors 1000 ticks apart; sector 5 holds one stamp far away.
std::vector<LogBytes> sectors_with_outlier(bool damaged) {
  std::vector<LogBytes> sectors;
  for (std::uint32_t i = 0; i < 10; ++i) {
    std::vector<LogBytes> recs{testkit::sample_u32(kX, 1000 * i, 0),
                               testkit::sample_u32(kX, 1000 * i + 10, 0)};
    if (i == 5) recs = {testkit::sample_u32(kX, 0x07000000u, 0)};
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
  const ZvdReader r = open_sectors(sectors_with_outlier(false));
  EXPECT_TRUE(r.timeline.windows.empty());
  const auto* x = r.config.find_block(kX);
  EXPECT_TRUE(x->went_back);  // 0x07000000 then 6000
  EXPECT_EQ(x->last_stamp, 9010u);
}

TEST(Timeline, WindowsExcludeImpossibleStamps) {
  const ZvdReader r = open_sectors(sectors_with_outlier(true));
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
  EXPECT_EQ(stats.invalid_can, 1u);
}

}  // namespace
}  // namespace zvd::reader::timeline
