#include "zvd/collectors.hpp"

#include <gtest/gtest.h>

#include <bit>

#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"

namespace zvd::collectors {
namespace {

namespace cfg = testkit::zvd_config;
using testkit::LogBytes;
using Status = RepairResult::Status;

// UIDs of the fixture configuration.
constexpr std::uint16_t kBus0 = 1, kMsg0 = 2, kAdc = 3, kBus1 = 4, kMsg1 = 5, kAccel = 6,
                        kTrig = 9, kSdMsg = 10, kClassicBus = 11, kClassicMsg = 12;

blocks::ZvdConfig fixture_config() {
  auto c = cfg::log_config();
  cfg::can_interface(c, kBus0, 0, 1);
  cfg::can_message(c, kMsg0, kBus0);
  cfg::channel(c, kAdc);
  cfg::can_interface(c, kBus1, 1, 1);
  cfg::can_message(c, kMsg1, kBus1);
  cfg::imu_axis(c, kAccel, -16.0f, 16.0f);
  cfg::trigger(c, kTrig);
  auto& sd = cfg::add(c, kinds::kSdMessage, kSdMsg);
  cfg::set(sd, "InterfaceUID", blocks::PropValue::u16(kBus1));
  cfg::can_interface(c, kClassicBus, 2, 0);
  cfg::can_message(c, kClassicMsg, kClassicBus);
  return c;
}

reader::ZvdReader fixture_reader() {
  reader::ZvdReader r;
  r.config = fixture_config();
  r.block_bus = reader::build_uid_bus_table(r.config);
  r.tick = 0.00001;
  return r;
}

std::optional<RecordView> first_record(const LogBytes& sector) {
  return record_at(sector, 2, sector.size());
}

// ---------------------------------------------------------------------------
// Record kinds and heads

TEST(Records, PayloadCodesByBlockKind) {
  const auto c = fixture_config();
  EXPECT_EQ(uid_record_kind(c, kMsg0), kPayloadCanFrame);
  EXPECT_EQ(uid_record_kind(c, kSdMsg), kPayloadCanFrame);
  EXPECT_EQ(uid_record_kind(c, kAdc), kPayloadSample);
  EXPECT_EQ(uid_record_kind(c, kTrig), kPayloadTrigger);
  EXPECT_EQ(uid_record_kind(c, kBus0), kPayloadNone);
  EXPECT_EQ(uid_record_kind(c, 999), kPayloadNoBlock);
  const std::pair<std::uint16_t, std::uint8_t> kinds[] = {
      {15, 4}, {33, 5}, {39, 6}, {47, 6}, {48, 0}, {2, 0}, {0, 0}, {13, 0}};
  for (auto [kind, code] : kinds) EXPECT_EQ(payload_code_of_kind(kind), code) << kind;
}

TEST(Records, RecordBytesKeepTheirContentThroughEveryChange) {
  auto bytes = [](std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + 7 * i);
    return v;
  };
  auto holds = [](const RecordBytes& r, const std::vector<std::uint8_t>& v) {
    return r.size() == v.size() && std::equal(v.begin(), v.end(), r.span().begin());
  };
  // Sizes inline and on the heap, in an order that grows, shrinks and
  // grows again over one store.
  RecordBytes r;
  EXPECT_TRUE(r.empty());
  for (const std::size_t n : {0u, 3u, 8u, 64u, 65u, 300u, 12u, 200u, 4095u, 64u, 1u}) {
    const auto v = bytes(n, static_cast<std::uint8_t>(n));
    r.assign(v);
    ASSERT_TRUE(holds(r, v)) << n;
    const RecordBytes copy(r);
    EXPECT_TRUE(holds(copy, v)) << n;
    RecordBytes moved(std::move(RecordBytes(copy)));
    EXPECT_TRUE(holds(moved, v)) << n;
    RecordBytes target(bytes(500, 1));
    target = moved;
    EXPECT_TRUE(holds(target, v)) << n;
    target = RecordBytes(bytes(90, 2));
    EXPECT_TRUE(holds(target, bytes(90, 2))) << n;
    target = std::move(moved);
    EXPECT_TRUE(holds(target, v)) << n;
    EXPECT_TRUE(moved.empty()) << n;
    RecordBytes zeros(v);
    zeros.assign_zeros(n / 2 + 70);
    EXPECT_TRUE(holds(zeros, std::vector<std::uint8_t>(n / 2 + 70, 0))) << n;
  }
  // A parsed record's head, length and first data bytes share its first
  // cache line.
  EXPECT_EQ(alignof(ParsedRecord), 64u);
  EXPECT_EQ(sizeof(ParsedRecord), 128u);
}

TEST(Records, HeadsAndKinds) {
  const std::uint8_t can[] = {1, 0, 0, 0, 0x23, 0x01, 0, 0, 0x15};
  auto h = decode_record_head(kPayloadCanFrame, can);
  ASSERT_TRUE(h);
  EXPECT_EQ(record_kind(*h), RecordKind::CanFrame);
  EXPECT_EQ(std::get<CanFrameHead>(*h), (CanFrameHead{1, 0x123, 0x15}));
  // A short first part reads its missing bytes as 0.
  auto t = decode_record_head(kPayloadTrigger, std::span(can, 6));
  ASSERT_TRUE(t);
  EXPECT_EQ(record_kind(*t), RecordKind::Trigger);
  EXPECT_EQ(std::get<TriggerHead>(*t).words[1], 0x0123u);
  EXPECT_EQ(record_time(*t), 1u);
  EXPECT_EQ(record_kind(*decode_record_head(kPayloadCanError, can)), RecordKind::CanError);
  EXPECT_EQ(record_kind(*decode_record_head(kPayloadLinFrame, can)), RecordKind::LinFrame);
  EXPECT_EQ(record_kind(*decode_record_head(kPayloadSample, can)), RecordKind::ChannelValue);
  EXPECT_FALSE(decode_record_head(0, can));
  EXPECT_FALSE(decode_record_head(2, can));
  EXPECT_FALSE(decode_record_head(kPayloadNoBlock, can));
}

// ---------------------------------------------------------------------------
// Sector validation and repair

TEST(Sectors, ValidationTexts) {
  const LogBytes rec = testkit::sample_u32(kAdc, 1, 2);  // 12 bytes
  struct Case {
    LogBytes sector;
    std::size_t available;
    std::string error;
    std::size_t end;
  } cases[] = {
      {testkit::zvd_sector({rec, rec}), 512, "", 26},
      {testkit::zvd_sector({}), 1, "missing sector length", 0},
      {testkit::zvd_sector_raw(511, {}), 512, "sector used length exceeds 510 bytes", 0},
      {testkit::zvd_sector({rec}), 10, "truncated sector contents", 0},
      {testkit::zvd_sector_raw(14, testkit::concat({rec, {1, 2}})), 512, "incomplete record header", 0},
      {testkit::zvd_sector_raw(11, rec), 512, "record extends beyond sector used length", 0},
  };
  for (const auto& c : cases) {
    auto r = validate_sector(std::span(c.sector.data(), c.available));
    if (c.error.empty()) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.end);
    } else {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error().text(), c.error);
    }
  }
}

TEST(Sectors, RepairStatuses) {
  const auto config = fixture_config();
  const LogBytes a = testkit::sample_u32(kAdc, 1, 2);                          // 12 bytes
  const LogBytes big = testkit::zvd_record(kAdc, LogBytes{1, 0, 0, 0}, LogBytes(200, 0));
  const LogBytes last = testkit::zvd_record(kAdc, LogBytes{1, 0, 0, 0}, LogBytes(244, 7));  // 252
  struct Case {
    const char* what;
    LogBytes sector;
    RepairResult result;
    std::uint16_t used_after;
  } cases[] = {
      {"exactly tiled to byte 512",
       testkit::zvd_sector({testkit::zvd_record(kAdc, LogBytes{1, 0, 0, 0},
                                                LogBytes(250, 1)),
                            last}),
       {Status::Intact, 0}, 510},
      {"used length over 510", testkit::zvd_sector_raw(600, a), {Status::Emptied, 0}, 0},
      {"ends between two records", testkit::zvd_sector_raw(12, testkit::concat({a, a, a})),
       {Status::Intact, 0}, 12},
      {"ends inside a record, plausible records follow",
       testkit::zvd_sector_raw(18, testkit::concat({a, a, a, a})), {Status::Recovered, 3}, 48},
      {"second record claims 200 bytes past the used length",
       testkit::zvd_sector_raw(30, testkit::concat({a, big})), {Status::CutShort, 0}, 12},
      {"only one plausible record after the cut",
       testkit::zvd_sector_raw(18, testkit::concat({a, a, {0xFF, 0xFF, 9, 0}})),
       {Status::CutShort, 0}, 12},
  };
  for (auto c : cases) {
    std::span<std::uint8_t> s(c.sector.data(), 512);
    EXPECT_EQ(repair_sector(config, s), c.result) << c.what;
    EXPECT_EQ(reader::used_length(s.data()), c.used_after) << c.what;
    EXPECT_TRUE(validate_sector(s)) << c.what;
  }
}

// Damaged sectors of every sort, the same for every run: runs of records
// (plausible ones of several kinds and some that are not) and of noise,
// then a used length that may fall anywhere, beyond 510 too.
class DamagedSectors {
 public:
  LogBytes next_sector() {
    const LogBytes records[] = {
        testkit::sample_u32(kAdc, 1000 + next(40), 2),
        testkit::can_record(kMsg0, 1000 + next(40), 0x100 + next(0x800), 0, LogBytes(next(10), 7)),
        testkit::can_record(kMsg1, 1000, 0x7E8, kCanFd, LogBytes(12, 1)),
        testkit::can_record(kClassicMsg, 1000, 0x7E8, kCanFd, LogBytes(12, 1)),
        testkit::trigger_event(kTrig, 1000 + next(40), 1),
        testkit::sample_f32(kAccel, 1020, next(2) == 0 ? 1.0f : 99.0f),
        testkit::sample_u32(999, 1000, 1),
        testkit::zvd_record(kAdc, LogBytes{1, 0, 0}, LogBytes{1}),
    };
    LogBytes s(512, 0);
    std::size_t pos = 2;
    while (next(10) != 0) {
      if (next(12) == 0) {
        for (std::size_t k = 0, n = 1 + next(20); k < n && pos < 512; ++k) s[pos++] = static_cast<std::uint8_t>(next(256));
      } else {
        // Mostly the first two kinds, as in most logs.
        const LogBytes& r = records[next(3) == 0 ? next(std::size(records)) : next(2)];
        if (pos + r.size() > 512) break;
        std::copy(r.begin(), r.end(), s.begin() + static_cast<std::ptrdiff_t>(pos));
        pos += r.size();
      }
    }
    const std::uint32_t choice = next(8);
    const std::uint32_t used = choice == 0 ? next(0x10000) : choice < 4 ? static_cast<std::uint32_t>(pos - 2) : next(520);
    s[0] = static_cast<std::uint8_t>(used);
    s[1] = static_cast<std::uint8_t>(used >> 8);
    return s;
  }

 private:
  std::uint32_t next(std::size_t below) {
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 7;
    seed_ ^= seed_ << 17;
    return static_cast<std::uint32_t>(seed_ % below);
  }
  std::uint64_t seed_ = 0x9E3779B97F4A7C15ull;
};

// A strict reading does not validate a repaired sector again: repair must
// leave every whole sector valid, whatever its bytes.
TEST(Sectors, RepairAlwaysLeavesAValidSector) {
  const auto config = fixture_config();
  DamagedSectors sectors;
  std::size_t changed = 0;
  for (int round = 0; round < 4000; ++round) {
    LogBytes s = sectors.next_sector();
    const std::uint32_t used = reader::used_length(s.data());
    const RepairResult r = repair_sector(config, s);
    if (r.status != Status::Intact) ++changed;
    ASSERT_TRUE(validate_sector(s)) << "round " << round << " used " << used;
  }
  EXPECT_GT(changed, 1000u);  // the rounds did reach the repairs
}

bool same_record(const ParsedRecord& a, const ParsedRecord& b) {
  return a.data == b.data && a.head == b.head && a.header == b.header && a.assembled == b.assembled &&
         a.diagnostic == b.diagnostic && a.assembled_kind == b.assembled_kind && a.bus == b.bus;
}

TEST(Sectors, PlausibleRecords) {
  const auto config = fixture_config();
  LogBytes s = testkit::zvd_sector({testkit::sample_u32(kAdc, 1, 2)});
  EXPECT_TRUE(is_plausible_record(config, s, 2));
  EXPECT_FALSE(is_plausible_record(config, s, 14));  // UID 0 has no block
  EXPECT_FALSE(is_plausible_record(config, s, 509));
  s[4] = 3;  // N1 below a time stamp
  EXPECT_FALSE(is_plausible_record(config, s, 2));
  LogBytes edge = testkit::zvd_sector_raw(0, {});
  const LogBytes rec = testkit::sample_u32(kAdc, 1, 2);
  std::copy(rec.begin(), rec.end(), edge.begin() + 500);
  EXPECT_TRUE(is_plausible_record(config, edge, 500));
  EXPECT_FALSE(is_plausible_record(config, edge, 501));
}

// ---------------------------------------------------------------------------
// Record checks

TEST(Checks, CanPlausibility) {
  auto config = fixture_config();
  struct Case {
    std::uint16_t uid;
    std::uint32_t id;
    std::uint8_t flags;
    std::size_t length;
    bool valid;
  } cases[] = {
      {kMsg0, 0x7FF, 0, 8, true},
      {kMsg0, 0x800, 0, 8, false},
      {kMsg0, 0x1FFFFFFF, kCanExtended, 8, true},
      {kMsg0, 0x20000000, kCanExtended, 8, false},
      {kMsg0, 0x100, 0, 9, false},
      {kMsg0, 0x100, kCanBitRateSwitch, 4, false},
      {kMsg0, 0x100, kCanFd | kCanBitRateSwitch, 64, true},
      {kMsg0, 0x100, kCanFd, 13, false},
      {kMsg0, 0x100, kCanFd, 12, true},
      {kClassicMsg, 0x100, kCanFd, 12, false},
      {kClassicMsg, 0x100, kCanFd, 8, false},
      {kClassicMsg, 0x100, 0, 8, true},
  };
  for (const auto& c : cases) {
    const LogBytes s =
        testkit::zvd_sector({testkit::can_record(c.uid, 1, c.id, c.flags, LogBytes(c.length, 0))});
    EXPECT_EQ(record_is_valid(config, *first_record(s)), c.valid)
        << c.uid << " " << std::hex << c.id << " " << int(c.flags) << " " << c.length;
  }
  // An interface without a Type property accepts CAN FD frames.
  auto& iface = *config.find_block(kClassicBus);
  iface.props.erase(iface.props.begin() +
                    static_cast<std::ptrdiff_t>(*blocks::find_prop(iface.props, "Type")));
  const LogBytes fd =
      testkit::zvd_sector({testkit::can_record(kClassicMsg, 1, 0x100, kCanFd, LogBytes(12, 0))});
  EXPECT_TRUE(record_is_valid(config, *first_record(fd)));
  // A CAN record without its identifier and flags is not plausible; other
  // kinds are.
  const LogBytes short_can =
      testkit::zvd_sector({testkit::zvd_record(kMsg0, LogBytes{1, 0, 0, 0}, LogBytes{})});
  EXPECT_FALSE(record_is_valid(config, *first_record(short_can)));
  const LogBytes sample = testkit::zvd_sector({testkit::sample_u32(kAdc, 1, 1)});
  EXPECT_TRUE(record_is_valid(config, *first_record(sample)));
}

TEST(Checks, WindowsAndImuRange) {
  const auto config = fixture_config();
  const TimeWindow w{1000, -10, 10};
  struct Case {
    LogBytes record;
    TimeWindow window;
    RecordCheck check;
  } cases[] = {
      {testkit::sample_u32(kAdc, 1010, 0), w, RecordCheck::Good},
      {testkit::sample_u32(kAdc, 1011, 0), w, RecordCheck::OutsideWindow},
      {testkit::sample_u32(kAdc, 989, 0), w, RecordCheck::OutsideWindow},
      {testkit::sample_u32(kAdc, 5, 0), TimeWindow::none(), RecordCheck::Good},
      // Wrapping difference: 0xFFFFFFF8 is 16 ticks before 8.
      {testkit::sample_u32(kAdc, 0xFFFFFFF8u, 0), TimeWindow{8, -16, 0}, RecordCheck::Good},
      // A long trigger record is not held to the window; a short one is.
      {testkit::chain_record(kTrig, {5000, 0, 0, 0, 0, 0, 0, 0}), w, RecordCheck::Good},
      {testkit::trigger_event(kTrig, 5000, 1), w, RecordCheck::OutsideWindow},
      {testkit::sample_f32(kAccel, 1000, 32.0f), w, RecordCheck::Good},
      {testkit::sample_f32(kAccel, 1000, 32.5f), w, RecordCheck::ImuOutOfRange},
      {testkit::sample_f32(kAccel, 1000, -32.5f), TimeWindow::none(), RecordCheck::ImuOutOfRange},
      {testkit::sample_f32(999, 99999, 1e9f), w, RecordCheck::Good},  // no block
  };
  for (const auto& c : cases) {
    const LogBytes s = testkit::zvd_sector({c.record});
    EXPECT_EQ(check_record(config, c.window, *first_record(s)), c.check);
  }
}

TEST(Checks, BusNumbers) {
  auto config = fixture_config();
  EXPECT_EQ(block_bus_number(config, kMsg0), (BusNumber{true, 0}));
  EXPECT_EQ(block_bus_number(config, kMsg1), (BusNumber{true, 1}));
  EXPECT_EQ(block_bus_number(config, kSdMsg), (BusNumber{true, 1}));
  EXPECT_EQ(block_bus_number(config, kAdc), (BusNumber{true, 0}));
  EXPECT_EQ(block_bus_number(config, 999), (BusNumber{}));
  // A message whose interface is missing, and two messages naming each other.
  cfg::can_message(config, 20, 77);
  EXPECT_EQ(block_bus_number(config, 20), (BusNumber{}));
  cfg::can_message(config, 21, 22);
  cfg::can_message(config, 22, 21);
  EXPECT_EQ(block_bus_number(config, 21), (BusNumber{}));
  // CAN error and LIN message blocks follow InterfaceID.
  auto& err = cfg::add(config, kinds::kCanError, 30);
  cfg::set(err, "InterfaceID", blocks::PropValue::u16(kBus1));
  EXPECT_EQ(block_bus_number(config, 30), (BusNumber{true, 1}));
  auto& lin = cfg::add(config, kinds::kLinInterface, 31);
  cfg::set(lin, "PhysicalNumber", blocks::PropValue::u8(5));
  auto& lmsg = cfg::add(config, kinds::kLinMessage, 32);
  cfg::set(lmsg, "InterfaceID", blocks::PropValue::u16(31));
  EXPECT_EQ(block_bus_number(config, 32), (BusNumber{true, 5}));
}

// ---------------------------------------------------------------------------
// Collectors: the plain record pass

struct Collect {
  reader::ZvdReader reader = fixture_reader();
  CollectorState state;
  ReadStats stats;

  std::optional<std::vector<ParsedRecord>> sector(std::vector<LogBytes> records, bool raw,
                                                  const TimeWindow* window = nullptr) {
    const LogBytes s = testkit::zvd_sector(records);
    return collect_sector(reader, s, state, raw, stats, window);
  }
};

TEST(Collect, PlainRecords) {
  Collect c;
  auto list = c.sector({testkit::sample_u32(kAdc, 7, 42), testkit::sample_u32(999, 8, 1),
                        testkit::can_record(kMsg1, 9, 0x100, 0, {1, 2})},
                       false);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);  // UID 999 has no block
  EXPECT_EQ((*list)[0].kind(), RecordKind::ChannelValue);
  EXPECT_EQ((*list)[0].time(), 7u);
  EXPECT_EQ((*list)[0].data.size(), 4u);
  EXPECT_EQ((*list)[0].header, kAdc | (4u << 16) | (4u << 24));
  EXPECT_EQ((*list)[1].bus, 1);
  EXPECT_EQ((*list)[1].kind(), RecordKind::CanFrame);
  EXPECT_FALSE((*list)[1].assembled);
}

TEST(Collect, RejectionsByMode) {
  const LogBytes n1_three = testkit::zvd_record(kAdc, LogBytes{1, 0, 0}, LogBytes{1});
  const LogBytes can_n1_eight =
      testkit::zvd_record(kMsg0, LogBytes{1, 0, 0, 0, 0, 1, 0, 0}, LogBytes{1});
  const LogBytes long_trigger_short =
      testkit::zvd_record(kTrig, LogBytes(8, 0), LogBytes{});
  struct Case {
    const char* what;
    std::vector<LogBytes> records;
    bool raw;
    std::optional<std::size_t> count;  // none: the sector is rejected
  } cases[] = {
      {"N1 = 3, strict", {testkit::sample_u32(kAdc, 1, 1), n1_three}, false, std::nullopt},
      {"N1 = 3, raw", {testkit::sample_u32(kAdc, 1, 1), n1_three}, true, 0},
      {"CAN N1 = 8, strict", {can_n1_eight}, false, std::nullopt},
      {"CAN N1 = 8, raw", {can_n1_eight}, true, 1},
      {"trigger N1 = 8, strict", {long_trigger_short}, false, std::nullopt},
      {"short trigger, strict", {testkit::trigger_event(kTrig, 1, 1)}, false, 1},
  };
  for (const auto& c : cases) {
    Collect col;
    auto list = col.sector(c.records, c.raw);
    if (!c.count) {
      EXPECT_FALSE(list) << c.what;
    } else {
      ASSERT_TRUE(list) << c.what;
      EXPECT_EQ(list->size(), *c.count) << c.what;
    }
  }
  // A damaged sector fails validation in strict mode only.
  Collect col;
  const LogBytes damaged =
      testkit::zvd_sector_raw(11, testkit::sample_u32(kAdc, 1, 1));
  EXPECT_FALSE(collect_sector(col.reader, damaged, col.state, false, col.stats, nullptr));
  EXPECT_TRUE(collect_sector(col.reader, damaged, col.state, true, col.stats, nullptr));
}

TEST(Collect, CountersForDroppedRecords) {
  Collect c;
  const TimeWindow w{100, -5, 5};
  auto list = c.sector({testkit::can_record(kMsg0, 100, 0x900, 0, {1}),  // standard id too big
                        testkit::sample_u32(kAdc, 200, 0),               // outside the window
                        testkit::sample_f32(kAccel, 101, 99.0f),         // far out of range
                        testkit::sample_u32(kAdc, 102, 0)},
                       false, &w);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
  EXPECT_EQ(c.stats.invalid_can, 1u);
  EXPECT_EQ(c.stats.impossible_timestamp, 1u);
  EXPECT_EQ(c.stats.imu_out_of_range, 1u);
  // Raw mode does not check plausibility.
  Collect raw;
  auto all = raw.sector({testkit::can_record(kMsg0, 100, 0x900, 0, {1})}, true);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 1u);
  EXPECT_EQ(raw.stats.invalid_can, 0u);
}

TEST(Collect, CanPlausibilityAndWindowInStrictAndRawMode) {
  // The frames collecting keeps in each mode, against the record check of
  // the same record; the window drops frames only when they are plausible.
  const TimeWindow w{100, -5, 5};
  struct Case {
    std::uint16_t uid;
    std::uint32_t time;
    std::uint32_t id;
    std::uint8_t flags;
    std::size_t length;
    bool strict_kept;
    bool raw_kept;  // with the same window
  } cases[] = {
      {kMsg0, 100, 0x100, 0, 8, true, true},
      {kMsg0, 200, 0x100, 0, 8, false, false},  // outside the window
      {kMsg0, 100, 0x800, 0, 8, false, true},   // standard identifier too big
      {kMsg0, 200, 0x800, 0, 8, false, true},   // implausible: not held to the window
      {kMsg0, 100, 0x100, kCanFd, 12, true, true},
      {kMsg0, 100, 0x100, kCanFd, 13, false, true},
      {kClassicMsg, 100, 0x100, kCanFd, 12, false, true},  // FD on a classic interface
      {kClassicMsg, 200, 0x100, kCanFd, 12, false, true},
      {kClassicMsg, 200, 0x100, 0, 8, false, false},
      {kSdMsg, 100, 0x100, kCanFd | kCanBitRateSwitch, 64, true, true},
  };
  for (const auto& c : cases) {
    const LogBytes rec = testkit::can_record(c.uid, c.time, c.id, c.flags, LogBytes(c.length, 0));
    for (const bool raw : {false, true}) {
      Collect col;
      auto list = col.sector({rec}, raw, &w);
      ASSERT_TRUE(list);
      EXPECT_EQ(list->size(), (raw ? c.raw_kept : c.strict_kept) ? 1u : 0u)
          << c.uid << " " << c.time << " " << std::hex << c.id << " " << int(c.flags) << " " << c.length
          << (raw ? " raw" : " strict");
    }
  }
  // A raw CAN record too short for its identifier is implausible, so the
  // window leaves it alone.
  Collect col;
  auto list = col.sector({testkit::zvd_record(kMsg0, LogBytes{0, 2, 0, 0, 0, 1}, LogBytes{1})}, true, &w);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
}

TEST(Collect, OneStateFollowsTheReaderItIsGiven) {
  // The same state used with two readers whose configurations put the same
  // UIDs on other buses and kinds.
  Collect c;
  reader::ZvdReader other;
  {
    auto config = cfg::log_config();
    cfg::can_interface(config, 40, 3, 0);  // classic only
    cfg::can_message(config, kMsg0, 40);
    cfg::channel(config, kMsg1);
    other.config = std::move(config);
    other.block_bus = reader::build_uid_bus_table(other.config);
  }
  const LogBytes s = testkit::zvd_sector({testkit::can_record(kMsg0, 1, 0x100, kCanFd, LogBytes(12, 0)),
                                          testkit::can_record(kMsg0, 2, 0x101, 0, {1}),
                                          testkit::can_record(kMsg1, 3, 0x102, 0, {7})});
  std::vector<ParsedRecord> list;
  ASSERT_TRUE(collect_sector_into(c.reader, s, c.state, false, c.stats, nullptr, list));
  ASSERT_EQ(list.size(), 3u);  // the FD frame is plausible on bus 0; UID 5 is a CAN message there
  EXPECT_EQ(list[0].bus, 0);
  EXPECT_EQ(list[2].bus, 1);
  EXPECT_EQ(list[2].kind(), RecordKind::CanFrame);
  ASSERT_TRUE(collect_sector_into(other, s, c.state, false, c.stats, nullptr, list));
  ASSERT_EQ(list.size(), 2u);  // no FD on bus 3; UID 5 is a channel
  EXPECT_EQ(list[0].bus, 3);
  EXPECT_EQ(std::get<CanFrameHead>(list[0].head).id, 0x101u);
  EXPECT_EQ(list[1].kind(), RecordKind::ChannelValue);
  ASSERT_TRUE(collect_sector_into(c.reader, s, c.state, false, c.stats, nullptr, list));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].bus, 0);
}

// ---------------------------------------------------------------------------
// J1939 transport protocol

constexpr std::uint8_t kExt = kCanExtended;

LogBytes j1939(std::uint32_t time, std::uint32_t id, std::initializer_list<std::uint8_t> d,
               std::uint16_t uid = kMsg0) {
  return testkit::can_record(uid, time, id, kExt, d);
}
LogBytes bam(std::uint32_t time, std::uint8_t sa, std::uint16_t size, std::uint8_t packets,
             std::uint32_t pgn, std::uint8_t dest = 0xFF) {
  return j1939(time, 0x1CEC0000u | (std::uint32_t{dest} << 8) | sa,
               {0x20, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                packets, 0xFF, static_cast<std::uint8_t>(pgn),
                static_cast<std::uint8_t>(pgn >> 8), static_cast<std::uint8_t>(pgn >> 16)});
}
LogBytes packet(std::uint32_t time, std::uint8_t sa, std::uint8_t seq, std::uint8_t fill,
                std::uint8_t dest = 0xFF) {
  return j1939(time, 0x1CEB0000u | (std::uint32_t{dest} << 8) | sa,
               {seq, fill, static_cast<std::uint8_t>(fill + 1), static_cast<std::uint8_t>(fill + 2),
                static_cast<std::uint8_t>(fill + 3), static_cast<std::uint8_t>(fill + 4),
                static_cast<std::uint8_t>(fill + 5), static_cast<std::uint8_t>(fill + 6)});
}

std::vector<const ParsedRecord*> assembled(const std::vector<ParsedRecord>& list) {
  std::vector<const ParsedRecord*> out;
  for (const auto& r : list) {
    if (r.assembled) out.push_back(&r);
  }
  return out;
}

TEST(J1939, BroadcastIsReassembled) {
  struct Case {
    const char* what;
    std::uint32_t pgn;
    std::uint32_t id;  // of the message
  } cases[] = {
      {"PDU2 group", 0x00FEF1, 0x1CFEF13A},
      {"PDU1 group", 0x00EF00, 0x1CEFFF3A},
  };
  for (const auto& c : cases) {
    Collect col;
    auto list = col.sector({bam(10, 0x3A, 20, 3, c.pgn), packet(11, 0x3A, 1, 0x10),
                            packet(12, 0x3A, 2, 0x20), testkit::sample_u32(kAdc, 12, 0),
                            packet(13, 0x3A, 3, 0x30), testkit::sample_u32(kAdc, 14, 0)},
                           false);
    ASSERT_TRUE(list) << c.what;
    ASSERT_EQ(list->size(), 7u) << c.what;
    const ParsedRecord& m = (*list)[5];  // right after the third packet
    ASSERT_TRUE(m.assembled) << c.what;
    EXPECT_EQ(m.assembled_kind, kAssembledJ1939);
    EXPECT_FALSE(m.diagnostic);
    EXPECT_EQ(m.data.size(), 20u);
    const LogBytes want{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x20, 0x21, 0x22,
                        0x23, 0x24, 0x25, 0x26, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
    EXPECT_EQ(LogBytes(m.data.span().begin(), m.data.span().end()), want);
    const auto& head = std::get<CanFrameHead>(m.head);
    EXPECT_EQ(head.id, c.id) << c.what << std::hex << " " << head.id;
    EXPECT_EQ(head.time, 13u);
    EXPECT_EQ(m.header, kMsg0 | (9u << 16) | (20u << 24));
  }
}

TEST(J1939, TransfersSpanSectorsAndBreakOnErrors) {
  struct Case {
    const char* what;
    bool raw;
    std::vector<std::vector<LogBytes>> sectors;
    std::size_t messages;
    std::size_t size;  // of the last message
  } cases[] = {
      {"split over two sectors", false,
       {{bam(1, 7, 10, 2, 0xFECA), packet(2, 7, 1, 0)}, {packet(3, 7, 2, 7)}}, 1, 10},
      {"out of sequence drops the transfer", false,
       {{bam(1, 7, 10, 2, 0xFECA), packet(2, 7, 2, 0), packet(3, 7, 1, 7), packet(4, 7, 2, 7)}},
       0, 0},
      {"not broadcast", false, {{bam(1, 7, 10, 2, 0xFECA, 0x20), packet(2, 7, 1, 0, 0x20),
                                 packet(3, 7, 2, 0, 0x20)}}, 0, 0},
      {"size above seven per packet", false,
       {{bam(1, 7, 15, 2, 0xFECA), packet(2, 7, 1, 0), packet(3, 7, 2, 7)}}, 0, 0},
      {"raw allows one more byte", true,
       {{bam(1, 7, 15, 2, 0xFECA), packet(2, 7, 1, 0), packet(3, 7, 2, 7)}}, 1, 15},
      {"source addresses kept apart", false,
       {{bam(1, 7, 10, 2, 0xFECA), bam(1, 8, 10, 2, 0xFECB), packet(2, 8, 1, 0),
         packet(2, 7, 1, 0), packet(3, 7, 2, 0), packet(3, 8, 2, 0)}}, 2, 10},
      // Raw mode: a second announcement restarts the packets but keeps the
      // size, count and group of the first.
      {"raw restart keeps the first announcement", true,
       {{bam(1, 7, 10, 2, 0xFECA), packet(2, 7, 1, 0), bam(3, 7, 20, 3, 0xFEF1),
         packet(4, 7, 1, 0), packet(5, 7, 2, 0)}}, 1, 10},
  };
  for (const auto& c : cases) {
    Collect col;
    std::vector<const ParsedRecord*> found;
    std::vector<std::vector<ParsedRecord>> keep;
    for (const auto& s : c.sectors) {
      auto list = col.sector(s, c.raw);
      ASSERT_TRUE(list) << c.what;
      keep.push_back(std::move(*list));
    }
    for (const auto& l : keep) {
      for (const auto* r : assembled(l)) found.push_back(r);
    }
    EXPECT_EQ(found.size(), c.messages) << c.what;
    if (!found.empty()) {
      EXPECT_EQ(found.back()->data.size(), c.size) << c.what;
      if (std::string(c.what) == "raw restart keeps the first announcement") {
        EXPECT_EQ(std::get<CanFrameHead>(found.back()->head).id, 0x1CFECA07u);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Diagnostic requests and answers

constexpr std::uint8_t kTx = kCanTransmitted;

LogBytes tx(std::uint32_t id, std::initializer_list<std::uint8_t> d, std::uint16_t uid = kMsg0) {
  return testkit::can_record(uid, 0, id, static_cast<std::uint8_t>(kTx | (id > 0x7FF ? kExt : 0)), d);
}
LogBytes rx(std::uint32_t id, std::initializer_list<std::uint8_t> d, std::uint16_t uid = kMsg0) {
  return testkit::can_record(uid, 0, id, id > 0x7FF ? kExt : 0, d);
}

// 0x22 request for F190 and its 20-byte answer in a first frame and two
// consecutive frames, with the logger's flow control between.
const LogBytes kReq22 = tx(0x7E0, {0x03, 0x22, 0xF1, 0x90, 0, 0, 0, 0});
const LogBytes kFirst22 = rx(0x7E8, {0x10, 0x14, 0x62, 0xF1, 0x90, 0xA0, 0xA1, 0xA2});
const LogBytes kFlow = tx(0x7E0, {0x30, 0x00, 0x00});
const LogBytes kCons1 = rx(0x7E8, {0x21, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6});
const LogBytes kCons2 = rx(0x7E8, {0x22, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6});
const LogBytes kAnswer22{0x62, 0xF1, 0x90, 0, 0, 0xA0, 0xA1, 0xA2, 0xB0, 0xB1, 0xB2,
                         0xB3, 0xB4, 0xB5, 0xB6, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};

struct DiagCase {
  const char* what;
  bool raw;
  std::vector<std::vector<LogBytes>> sectors;
  std::vector<std::pair<LogBytes, std::uint8_t>> answers;  // payload, assembled kind
  std::vector<bool> sector_ok{};  // empty: every sector gives a list
};

void run_diag_case(const DiagCase& c) {
  Collect col;
  std::vector<std::pair<LogBytes, std::uint8_t>> got;
  for (std::size_t i = 0; i < c.sectors.size(); ++i) {
    auto list = col.sector(c.sectors[i], c.raw);
    const bool ok = c.sector_ok.empty() || c.sector_ok[i];
    ASSERT_EQ(list.has_value(), ok) << c.what << " sector " << i;
    if (!list) continue;
    for (const auto* r : assembled(*list)) {
      EXPECT_TRUE(r->diagnostic) << c.what;
      got.emplace_back(LogBytes(r->data.span().begin(), r->data.span().end()), r->assembled_kind);
    }
  }
  EXPECT_EQ(got, c.answers) << c.what;
}

TEST(Diagnostics, RequestAnswerMachine) {
  const DiagCase cases[] = {
      {"0x22 answer over three frames", false,
       {{kReq22, kFirst22, kFlow, kCons1, kCons2}}, {{kAnswer22, kAssembledReadData}}},
      {"exchange split over two sectors", false,
       {{kReq22, kFirst22}, {kFlow, kCons1, kCons2}}, {{kAnswer22, kAssembledReadData}}},
      {"answer frames alone in the next sector", false,
       {{kReq22, kFirst22, kFlow}, {kCons1, kCons2}}, {{kAnswer22, kAssembledReadData}}},
      {"single-frame answer alone in the next sector", false,
       {{tx(0x7E0, {0x02, 0x10, 0x01})}, {testkit::sample_u32(kAdc, 1, 0), rx(0x7E8, {0x02, 0x50, 0x01})}},
       {{{0x50, 0x01}, kAssembledDiagnostic}}},
      {"raw: answer alone in the next sector", true,
       {{tx(0x7E0, {0x02, 0x10, 0x01})}, {rx(0x7E9, {0x02, 0x50, 0x01})}},
       {{{0x50, 0x01}, kAssembledDiagnostic}}},
      {"negative answer leaves the request pending", false,
       {{kReq22, rx(0x7E8, {0x03, 0x7F, 0x22, 0x31}), kFirst22, kCons1, kCons2}},
       {{kAnswer22, kAssembledReadData}}},
      {"tester present while pending and while collecting", false,
       {{kReq22, tx(0x7E0, {0x02, 0x3E, 0x00}), kFirst22, tx(0x7E0, {0x02, 0x3E, 0x00}), kCons1,
         kCons2}},
       {{kAnswer22, kAssembledReadData}}},
      {"tester present to an idle entry", false,
       {{tx(0x7E0, {0x02, 0x3E, 0x00}), rx(0x7E8, {0x02, 0x7E, 0x00})}},
       {{{0x7E, 0x00}, kAssembledDiagnostic}}},
      {"new request clears an answer in collection", false,
       {{kReq22, kFirst22, tx(0x7E0, {0x02, 0x10, 0x03}), kCons1, kCons2,
         rx(0x7E8, {0x06, 0x50, 0x03, 0x00, 0x32, 0x01, 0xF4})}},
       {{{0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}, kAssembledDiagnostic}}},
      {"wrong sequence number is passed over", false,
       {{kReq22, kFirst22, rx(0x7E8, {0x23, 0, 0, 0, 0, 0, 0, 0}), kCons1, kCons2}},
       {{kAnswer22, kAssembledReadData}}},
      {"strict: 0x7E0 is not answered on 0x7E9", false,
       {{kReq22, rx(0x7E9, {0x10, 0x14, 0x62, 0xF1, 0x90, 0xA0, 0xA1, 0xA2}),
         rx(0x7E9, {0x21, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6}),
         rx(0x7E9, {0x22, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6})}},
       {}},
      {"raw: any answer identifier", true,
       {{kReq22, rx(0x7E9, {0x10, 0x14, 0x62, 0xF1, 0x90, 0xA0, 0xA1, 0xA2}),
         rx(0x7E9, {0x21, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6}),
         rx(0x7E9, {0x22, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6})}},
       {{kAnswer22, kAssembledReadData}}},
      {"functional 0x7DF answered on 0x7EA", false,
       {{tx(0x7DF, {0x02, 0x10, 0x01}), rx(0x7EA, {0x02, 0x50, 0x01})}},
       {{{0x50, 0x01}, kAssembledDiagnostic}}},
      {"29-bit request answered only on the swapped identifier", false,
       {{tx(0x18DA10F1, {0x02, 0x10, 0x01}), rx(0x18DAF111, {0x02, 0x50, 0x01}),
         rx(0x18DAF110, {0x02, 0x50, 0x02})}},
       {{{0x50, 0x02}, kAssembledDiagnostic}}},
      {"functional 29-bit request", false,
       {{tx(0x18DB33F1, {0x02, 0x10, 0x01}), rx(0x18DAF117, {0x02, 0x50, 0x01})}},
       {{{0x50, 0x01}, kAssembledDiagnostic}}},
      {"strict: buses keep separate entries", false,
       {{tx(0x7E0, {0x02, 0x10, 0x01}), rx(0x7E8, {0x02, 0x50, 0x01}, kMsg1)}}, {}},
      {"raw: buses share one entry", true,
       {{tx(0x7E0, {0x02, 0x10, 0x01}), rx(0x7E8, {0x02, 0x50, 0x01}, kMsg1)}},
       {{{0x50, 0x01}, kAssembledDiagnostic}}},
      {"0x23 answer carries the address", false,
       {{tx(0x7E0, {0x05, 0x23, 0x12, 0x00, 0x40, 0x08}),
         rx(0x7E8, {0x10, 0x09, 0x63, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5}),
         rx(0x7E8, {0x21, 0xD6, 0xD7, 0xD8})}},
       {{{0x63, 0x00, 0x40, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8},
         kAssembledReadMemory}}},
      {"strict: a one-frame request longer than its frame is dropped", false,
       {{tx(0x7E0, {0x07, 0x22, 0xF1}), rx(0x7E8, {0x03, 0x62, 0xF1, 0x90})}}, {}},
      {"raw: a one-frame request longer than its frame gives up the sector", true,
       {{tx(0x7E0, {0x07, 0x22, 0xF1})}, {tx(0x7E0, {0x02, 0x3E, 0x00})}}, {}, {false, true}},
      {"raw: 14 announced bytes complete after one consecutive frame", true,
       {{tx(0x7E0, {0x02, 0x19, 0x02}), rx(0x7E8, {0x10, 0x0E, 0x59, 1, 2, 3, 4, 5}),
         rx(0x7E8, {0x21, 6, 7, 8, 9, 10, 11, 12}), rx(0x7E8, {0x22, 13, 14, 15, 16, 17, 18, 19})}},
       {{{0x59, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0}, kAssembledDiagnostic}}},
      {"strict: 14 announced bytes need two consecutive frames", false,
       {{tx(0x7E0, {0x02, 0x19, 0x02}), rx(0x7E8, {0x10, 0x0E, 0x59, 1, 2, 3, 4, 5}),
         rx(0x7E8, {0x21, 6, 7, 8, 9, 10, 11, 12}), rx(0x7E8, {0x22, 13, 14, 15, 16, 17, 18, 19})}},
       {{{0x59, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, kAssembledDiagnostic}}},
      {"raw: a transmitted frame without data gives up the sector", true,
       {{tx(0x7E0, {})}}, {}, {false}},
      {"strict: a transmitted frame without data is passed over", false,
       {{tx(0x7E0, {}), tx(0x7E0, {0x02, 0x10, 0x01}), rx(0x7E8, {0x02, 0x50, 0x01})}},
       {{{0x50, 0x01}, kAssembledDiagnostic}}},
      {"0x22 answer shorter than three bytes fails", false,
       {{kReq22, rx(0x7E8, {0x02, 0x62, 0xF1}), kFirst22, kCons1, kCons2}}, {}},
      {"received frames before any request are passed over", false,
       {{rx(0x7E8, {0x02, 0x50, 0x01}), rx(0x7E8, {})}}, {}},
      {"multi-frame request, then its answer", false,
       {{tx(0x7E0, {0x10, 0x0A, 0x2E, 0xF1, 0x90, 1, 2, 3}), kFlow,
         tx(0x7E0, {0x21, 4, 5, 6, 7, 8, 0, 0}), rx(0x7E8, {0x03, 0x6E, 0xF1, 0x90})}},
       {{{0x6E, 0xF1, 0x90}, kAssembledDiagnostic}}},
  };
  for (const auto& c : cases) run_diag_case(c);
}

TEST(Diagnostics, AssembledAnswerFollowsTheFrameThatCompletedIt) {
  Collect col;
  auto list = col.sector({kReq22, kFirst22, kFlow, kCons1, testkit::sample_u32(kAdc, 5, 0),
                          testkit::can_record(kMsg0, 77, 0x7E8, 0,
                                              {0x22, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6}),
                          testkit::sample_u32(kAdc, 6, 0)},
                         false);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 8u);
  const ParsedRecord& a = (*list)[6];
  ASSERT_TRUE(a.assembled);
  EXPECT_EQ(a.assembled_kind, kAssembledReadData);
  EXPECT_EQ(a.data_length(), 22);
  EXPECT_EQ(a.uid(), kMsg0);
  const auto& head = std::get<CanFrameHead>(a.head);
  EXPECT_EQ(head.id, 0x7E8u);
  EXPECT_EQ(head.time, 77u);
  EXPECT_EQ(head.flags, 0);
}

TEST(Diagnostics, RawLengthsAboveAByteFailAssembly) {
  // 300 announced bytes: raw mode counts (300 + 6) / 7 = 43 frames, wants
  // sequence number 2 first and lays the payload into 300 % 256 bytes.
  Collect col;
  std::vector<LogBytes> frames{tx(0x7E0, {0x02, 0x19, 0x02}),
                               rx(0x7E8, {0x11, 0x2C, 0x59, 0, 0, 0, 0, 0})};
  for (int i = 0; i < 42; ++i) {
    const auto seq = static_cast<std::uint8_t>(0x20 | ((i + 2) & 0x0F));
    frames.push_back(rx(0x7E8, {seq, 1, 2, 3, 4, 5, 6, 7}));
  }
  std::vector<LogBytes> first(frames.begin(), frames.begin() + 20);
  std::vector<LogBytes> second(frames.begin() + 20, frames.end());
  EXPECT_TRUE(col.sector(first, true));
  EXPECT_FALSE(col.sector(second, true));
}

TEST(Diagnostics, ResetClearsEverything) {
  DiagEntry e;
  e.request_frames.emplace_back();
  e.pending_request = ParsedRecord{};
  e.answer_frames.emplace_back();
  e.request_id = 1, e.request_length = 2, e.request_frame_count = 3, e.request_type_bytes = 1;
  e.answer_id = 4, e.answer_length = 5, e.answer_frame_count = 6, e.service = 0x22;
  reset_collector(e);
  EXPECT_TRUE(e.request_frames.empty());
  EXPECT_FALSE(e.pending_request);
  EXPECT_TRUE(e.answer_frames.empty());
  EXPECT_EQ(e.request_id + e.request_length + e.request_frame_count + e.request_type_bytes +
                e.answer_id + e.answer_length + e.answer_frame_count + e.service,
            0u);
}


TEST(Collect, ListReusedFromSectorToSectorHoldsOnlyTheNewRecords) {
  // Sectors whose lists differ in length, in kinds and in assembled
  // messages (one larger than the inline bytes), collected into one list
  // and into a new list each time: the same records come out.
  auto big_packets = [](std::uint8_t sa) {
    std::vector<LogBytes> s;
    for (std::uint8_t k = 1; k <= 10; ++k) s.push_back(packet(10 + k, sa, k, static_cast<std::uint8_t>(16 * k)));
    return s;
  };
  std::vector<std::vector<LogBytes>> sectors;
  sectors.push_back({testkit::sample_u32(kAdc, 1, 1), bam(10, 0x3A, 70, 10, 0x00FEF1)});
  sectors.push_back(big_packets(0x3A));
  sectors.push_back({testkit::sample_u32(kAdc, 30, 3), testkit::can_record(kMsg1, 31, 0x123, 0, {9}),
                     testkit::sample_u32(kAdc, 32, 4), testkit::sample_u32(kAdc, 33, 5),
                     testkit::sample_u32(kAdc, 34, 6), testkit::sample_u32(kAdc, 35, 7),
                     testkit::sample_u32(kAdc, 36, 8), testkit::sample_u32(kAdc, 37, 9),
                     testkit::sample_u32(kAdc, 38, 10), testkit::sample_u32(kAdc, 39, 11),
                     testkit::sample_u32(kAdc, 40, 12), testkit::sample_u32(kAdc, 41, 13)});
  sectors.push_back({kReq22, kFirst22, kFlow, kCons1, kCons2});
  sectors.push_back({testkit::can_record(kMsg0, 50, 0x900, 0, {1}), testkit::sample_u32(kAdc, 51, 1)});
  sectors.push_back({});
  sectors.push_back({testkit::trigger_event(kTrig, 60, 1), testkit::sample_f32(kAccel, 61, 1.0f)});
  for (const bool raw : {false, true}) {
    Collect reused, fresh;
    std::vector<ParsedRecord> list;
    std::size_t assembled_seen = 0;
    for (std::size_t i = 0; i < sectors.size(); ++i) {
      const LogBytes s = testkit::zvd_sector(sectors[i]);
      const bool ok = collect_sector_into(reused.reader, s, reused.state, raw, reused.stats, nullptr, list);
      auto want = collect_sector(fresh.reader, s, fresh.state, raw, fresh.stats, nullptr);
      ASSERT_EQ(ok, want.has_value()) << i;
      if (!want) continue;
      ASSERT_EQ(list.size(), want->size()) << "sector " << i << (raw ? " raw" : "");
      for (std::size_t k = 0; k < list.size(); ++k) {
        EXPECT_TRUE(same_record(list[k], (*want)[k])) << "sector " << i << " record " << k;
        if ((*want)[k].assembled) ++assembled_seen;
      }
    }
    EXPECT_EQ(assembled_seen, 2u) << raw;  // the 70-byte message and the 0x22 answer
    EXPECT_EQ(reused.stats.invalid_can, fresh.stats.invalid_can);
  }
}

// Repairing and collecting in one walk gives what repairing, then
// collecting, gives: the same records, counters, repair and sector bytes.
TEST(Collect, RepairedInOneWalkAsInTwo) {
  Collect one, two;
  DamagedSectors sectors;
  const TimeWindow w{1020, -15, 15};
  std::size_t repaired_rounds = 0, kept = 0, rejected = 0;
  std::vector<ParsedRecord> list;
  for (int round = 0; round < 4000; ++round) {
    const LogBytes s = sectors.next_sector();
    const TimeWindow* window = round % 3 == 0 ? nullptr : &w;
    LogBytes a = s, b = s;
    RepairResult ra{Status::CutShort, 99};
    const bool ok_a = collect_repaired_sector_into(one.reader, a, one.state, one.stats, window, list, ra);
    const RepairResult rb = repair_sector(two.reader.config, b);
    auto want = collect_sector(two.reader, b, two.state, false, two.stats, window);
    ASSERT_EQ(ra, rb) << "round " << round;
    ASSERT_EQ(a, b) << "round " << round;
    ASSERT_EQ(ok_a, want.has_value()) << "round " << round;
    ASSERT_EQ(one.stats, two.stats) << "round " << round;
    if (rb.status != Status::Intact) ++repaired_rounds;
    if (!want) {
      ++rejected;
      continue;
    }
    ASSERT_EQ(list.size(), want->size()) << "round " << round;
    for (std::size_t k = 0; k < list.size(); ++k) {
      ASSERT_TRUE(same_record(list[k], (*want)[k])) << "round " << round << " record " << k;
    }
    kept += list.size();
  }
  // The rounds reached repairs, rejections and every counter.
  EXPECT_GT(repaired_rounds, 1000u);
  EXPECT_GT(rejected, 100u);
  EXPECT_GT(kept, 3000u);
  EXPECT_GT(two.stats.invalid_can, 0u);
  EXPECT_GT(two.stats.impossible_timestamp, 0u);
  EXPECT_GT(two.stats.imu_out_of_range, 0u);
  EXPECT_GT(two.stats.unlinked, 0u);
}

}  // namespace
}  // namespace zvd::collectors
