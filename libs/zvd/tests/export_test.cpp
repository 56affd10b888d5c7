#include "zvd/export.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testkit/temp_dir.hpp"
#include "values_fixture.hpp"
#include "zvd/export_extract.hpp"

namespace {

using namespace zvd::export_;
using dbc::model::DbcMessage;
using dbc::model::DbcMsgType;
using zvd::collectors::CanFrameHead;
using zvd::collectors::LinFrameHead;
using zvd::collectors::ParsedRecord;
namespace fx = values_fixture;

DbcMessage message(std::uint32_t id, DbcMsgType type) {
  DbcMessage m;
  m.CANID = id;
  m.MsgType = type;
  m.Name = "M";
  return m;
}

ParsedRecord can(std::uint32_t id, std::uint8_t flags, std::uint8_t bus = 0) {
  ParsedRecord r;
  r.head = CanFrameHead{100, id, flags};
  r.bus = bus;
  return r;
}

ParsedRecord lin(std::uint8_t id, std::uint8_t flags, std::uint8_t bus = 0) {
  ParsedRecord r;
  r.head = LinFrameHead{100, {id, flags, 0, 0, 0}};
  r.bus = bus;
  return r;
}

TEST(DecodersForRecord, Table) {
  ExportSelection sel;
  auto& m = sel.messages;
  fenwyr_files::export_::message_entry(m, 0, message(0x100, DbcMsgType::Standard));         // 0
  fenwyr_files::export_::message_entry(m, 0, message(0x18FF0001, DbcMsgType::Extended));    // 1
  fenwyr_files::export_::message_entry(m, 0, message(0x200, DbcMsgType::CanFDStandard));    // 2
  fenwyr_files::export_::message_entry(m, 0, message(0x18FEF1FE, DbcMsgType::J1939PG));     // 3
  fenwyr_files::export_::message_entry(m, 0, message(0x18EA0021, DbcMsgType::J1939PG));     // 4
  fenwyr_files::export_::message_entry(m, 0, message(0x05550012, DbcMsgType::KanCan));      // 5
  fenwyr_files::export_::message_entry(m, 1, message(0x100, DbcMsgType::Standard));         // 6
  fenwyr_files::export_::message_entry(m, 0, message(0x18FEF1AB, DbcMsgType::Extended));    // 7
  fenwyr_files::export_::message_entry(m, 0, message(0x300, DbcMsgType::CanFDExtended));    // 8
  // The same key again (built by hand: the builder would find entry 0).
  m.push_back(m[0]);                                                                        // 9
  dbc::model::LdfMessage frame;
  frame.ID = 0x21;
  fenwyr_files::export_::frame_entry(sel.frames, 0, frame);
  const MessageIndex index = message_index(sel);
  EXPECT_EQ(index.j1939.size(), 2u);

  using K = RecordDecoder::Kind;
  struct Case {
    const char* what;
    ParsedRecord record;
    RecordDecoder expect;
  };
  const Case cases[] = {
      {"standard classic", can(0x100, 0), {K::Message, 0}},
      {"repeated key keeps the first", can(0x100, 0x10), {K::Message, 0}},
      {"standard remote frame", can(0x100, 0x02), {K::Message, 0}},
      {"other bus", can(0x100, 0, 1), {K::Message, 6}},
      {"unknown bus", can(0x100, 0, 2), {}},
      {"FD frame of a classic message", can(0x100, 0x04), {K::Message, 0}},
      {"classic frame of an FD message", can(0x200, 0), {K::Message, 2}},
      {"extended FD frame of a classic extended message", can(0x18FF0001, 0x05), {K::Message, 1}},
      {"extended classic frame of an FD extended message", can(0x300, 0x01), {K::Message, 8}},
      {"standard frame does not match an extended entry", can(0x300, 0x00), {}},
      {"extended", can(0x18FF0001, 0x01), {K::Message, 1}},
      {"PDU2 from any source (entry SA 254)", can(0x18FEF133, 0x01), {K::Message, 3}},
      {"PDU2 source 255 never matches", can(0x18FEF1FF, 0x01), {}},
      {"J1939 earlier than the exact hit wins", can(0x18FEF1AB, 0x01), {K::Message, 3}},
      {"transmitted frames are not J1939", can(0x18FEF133, 0x11), {}},
      {"FD frames are not J1939", can(0x18FEF133, 0x05), {}},
      {"PDU1 ignores the destination", can(0x18EA1221, 0x01), {K::Message, 4}},
      {"PDU1 of another source", can(0x18EA1222, 0x01), {}},
      {"PDU1 on another bus", can(0x18EA1221, 0x01, 1), {}},
      {"bits 16 to 26 only", can(0x0555ABCD, 0x01), {K::Message, 5}},
      {"bits 16 to 26 only, not for FD", can(0x0555ABCD, 0x05), {}},
      {"LIN frame", lin(0x21, 0x01), {K::LinFrame, 0}},
      {"LIN checksum error", lin(0x21, 0x04), {}},
      {"LIN no response", lin(0x21, 0x02), {}},
      {"LIN other bus", lin(0x21, 0, 1), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decoders_for_record(index, c.record), c.expect) << c.what;
    // The general lookup agrees with the one in place for standard frames.
    EXPECT_EQ(any_decoder_for_record(index, c.record), c.expect) << c.what;
  }
  ParsedRecord trigger;
  trigger.head = zvd::collectors::TriggerHead{};
  EXPECT_EQ(decoders_for_record(index, trigger), RecordDecoder{});
  EXPECT_EQ(j1939_pgn(0x18EA1221), 0xEA00u);
  EXPECT_EQ(j1939_pgn(0x18FEF1FE), 0xFEF1u);
}

// Keys that collide in their low or high bits, enough to make the table grow
// several times: every key finds its first position, others find nothing.
TEST(KeyTable, FirstPositionWinsAcrossGrowth) {
  zvd::export_::KeyTable t;
  EXPECT_EQ(t.find(0), std::nullopt);
  std::vector<std::uint64_t> keys;
  for (std::uint64_t i = 0; i < 500; ++i) keys.push_back(i % 2 == 0 ? i << 40 : (i << 11) | 0x7FF);
  for (std::size_t k = 0; k < keys.size(); ++k) t.try_emplace(keys[k], k);
  for (std::size_t k = 0; k < keys.size(); ++k) t.try_emplace(keys[k], k + 1000);  // kept as they were
  EXPECT_EQ(t.size(), keys.size());
  for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(t.find(keys[k]), k) << keys[k];
  for (std::uint64_t missing : {std::uint64_t{1}, std::uint64_t{3} << 40, ~std::uint64_t{0}}) {
    EXPECT_EQ(t.find(missing), std::nullopt) << missing;
  }
}

TEST(ServiceCode, ByAssembledKind) {
  const std::pair<std::uint8_t, std::optional<std::uint8_t>> cases[] = {
      {0, 0},    {1, 0},    {2, std::nullopt}, {3, 0x22},         {4, 0x23},
      {5, 0x2A}, {6, 0x2C}, {7, std::nullopt}, {255, std::nullopt},
  };
  for (const auto& [kind, code] : cases) {
    ParsedRecord r;
    r.assembled_kind = kind;
    EXPECT_EQ(service_code(r), code) << int(kind);
  }
}

TEST(FindModeEntry, GroupsByServiceCode) {
  std::vector<fenwyr_files::export_::MessageEntry> messages;
  auto& e = fenwyr_files::export_::message_entry(messages, 0, message(0x7E8, DbcMsgType::Standard));
  dbc::model::DbcSignal mux;
  mux.Name = "Mode_0x22";
  mux.Type = dbc::model::DbcSignalType::Mode;
  mux.UDS = 0x22;
  mux.BitCount = 16;
  fenwyr_files::export_::add_message_channels(e, mux);
  ASSERT_NE(find_mode_entry(e, 0x22), nullptr);
  EXPECT_TRUE(find_mode_entry(e, 0x22)->has_multiplexor);
  ASSERT_NE(find_mode_entry(e, 0), nullptr);
  EXPECT_FALSE(find_mode_entry(e, 0)->has_multiplexor);
  EXPECT_EQ(find_mode_entry(e, 0x23), nullptr);
}

TEST(DlcCode, Table) {
  const std::pair<std::size_t, int> cases[] = {{0, 0},   {1, 1},   {8, 8},   {9, 255}, {10, 255},
                                               {12, 9},  {16, 10}, {20, 11}, {24, 12}, {32, 13},
                                               {48, 14}, {64, 15}, {63, 255}, {65, 255}};
  for (auto [len, code] : cases) EXPECT_EQ(dlc_code(len), code) << len;
}

TEST(BusItems, RecordKinds) {
  ParsedRecord frame = can(0x123, 0x05, 1);
  frame.data.assign(std::vector<std::uint8_t>(12, 0xAA));
  frame.header = 0x0C090000u | 7;
  auto items = bus_items(frame);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].record_id, kCanDataFrameId);
  EXPECT_EQ(items[0].kind, 1);
  EXPECT_EQ(items[0].b0, 2);
  EXPECT_EQ(items[0].b1, 9);
  EXPECT_EQ(items[0].b2, 12);
  EXPECT_EQ(items[0].b3, 0x05);
  EXPECT_EQ(items[0].identifier, 0x123u);
  ASSERT_EQ(items[0].payload.size(), 64u);
  EXPECT_EQ(items[0].payload[11], 0xAA);
  EXPECT_EQ(items[0].payload[12], 0);
  frame.diagnostic = true;
  EXPECT_TRUE(bus_items(frame).empty());

  ParsedRecord err;
  err.head = zvd::collectors::CanErrorHead{50, {0x01, 4, 5, 7, 9}};
  items = bus_items(err);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].b1, 0x02);  // bits 0 and 1 exchanged
  EXPECT_EQ(items[0].b2, 4);
  EXPECT_EQ(items[0].b3, 7);
  EXPECT_EQ(items[1].b1, 0x03);  // bit 1 = old bit 0, bit 0 set
  EXPECT_EQ(items[1].b2, 5);
  EXPECT_EQ(items[1].b3, 9);
  EXPECT_EQ(items[1].record_id, kCanErrorFrameId);
  err.head = zvd::collectors::CanErrorHead{50, {0x01, 0, 5, 7, 9}};
  EXPECT_EQ(bus_items(err).size(), 1u);

  ParsedRecord l = lin(0x21, 0x04 | 0x08 | 0x01);
  l.data.assign(std::vector<std::uint8_t>{1, 2});
  items = bus_items(l);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].record_id, kLinChecksumErrorId);
  EXPECT_EQ(items[0].payload.size(), 8u);
  EXPECT_EQ(items[0].b1, 0x21);
  EXPECT_EQ(items[0].b2, 2);
  EXPECT_EQ(items[0].b3, 1);
  EXPECT_EQ(items[1].record_id, kLinTransmissionErrorId);
  EXPECT_TRUE(items[1].payload.empty());
  EXPECT_TRUE(bus_items(lin(0x21, 0x02)).empty());
  EXPECT_EQ(bus_items(lin(0x21, 0x00)).at(0).record_id, kLinFrameId);

  ParsedRecord value;
  value.head = zvd::collectors::SampleHead{77};
  value.header = 0x04040000u | 0x1234;
  value.data.assign(std::vector<std::uint8_t>{1, 2, 3, 4});
  items = bus_items(value);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].record_id, 0x1234);
  EXPECT_EQ(items[0].timestamp, 77u);
  EXPECT_EQ(items[0].payload, (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(LogStartUtcMs, RepeatedAndSkippedHours) {
  ZoneGuard zone("Europe/Berlin");
  using namespace std::chrono;
  auto local = [](int y, unsigned mo, unsigned d, int h, int mi, int ms) {
    return zvd::reader::LocalDateTime{local_days{year{y} / month{mo} / day{d}}} + hours{h} +
           minutes{mi} + milliseconds{ms} + nanoseconds{999};
  };
  auto utc_ms = [](int y, unsigned mo, unsigned d, int h, int mi, int ms) {
    return (sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + milliseconds{ms})
        .time_since_epoch() / milliseconds{1};
  };
  // Winter: UTC+1.
  EXPECT_EQ(log_start_utc_ms(local(2024, 1, 15, 12, 0, 250), false), utc_ms(2024, 1, 15, 11, 0, 250));
  // 02:30 happens twice on 27 October: the later instant.
  EXPECT_EQ(log_start_utc_ms(local(2024, 10, 27, 2, 30, 0), false), utc_ms(2024, 10, 27, 1, 30, 0));
  // 02:30 does not exist on 31 March: read with the offset three hours before.
  EXPECT_EQ(log_start_utc_ms(local(2024, 3, 31, 2, 30, 5), false), utc_ms(2024, 3, 31, 1, 30, 5));
  // A clock already in UTC is taken as it is.
  EXPECT_EQ(log_start_utc_ms(local(2024, 10, 27, 2, 30, 0), true), utc_ms(2024, 10, 27, 2, 30, 0));
  // Before 1970: whole seconds floor, the millisecond part stays positive.
  EXPECT_EQ(log_start_utc_ms(local(1969, 12, 31, 23, 59, 500), true), -59'500);
}

// A log of five sectors on one CAN bus: a clean one, one whose used length
// is cut inside its second record, one whose used length is impossible (or
// announces a continuation sector), two clean ones; and a file that ends
// 100 bytes into a sixth sector.
std::vector<std::uint8_t> damaged_log() {
  auto config = fx::base_config();
  auto& bus = fx::add(config, 2, 1);
  fx::set(bus, "PhysicalNumber", zvd::blocks::PropValue::u8(0));
  auto& msg = fx::add(config, 3, 2);
  fx::set(msg, "InterfaceUID", zvd::blocks::PropValue::u16(1));
  fx::add(config, 10, 3);

  const auto a = fx::can_record(2, 10, 0x100, 0, {1, 2});
  const auto b = fx::sample_record(3, 11, {0, 0, 0x80, 0x3F});
  std::vector<fx::Bytes> sectors = {fx::sector({a, b}), fx::sector({a, b, a}), fx::sector({a}),
                                    fx::sector({b}), fx::sector({a})};
  // Sector 2 claims only the first record and half of the second: the
  // repair cuts back or recovers.
  sectors[1][0] = static_cast<std::uint8_t>(a.size() + 3);
  sectors[2][0] = 0xFF;
  sectors[2][1] = 0x02;  // used length 767
  return fx::log_bytes(std::move(config), sectors, fx::Bytes(100, 0));
}

TEST(RecordIteration, StrictModeRepairsCountsAndEndsAtACutSector) {
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(damaged_log()), "log", true);
  ASSERT_TRUE(reader) << reader.error().text();
  auto it = open_records(*reader, false);
  ASSERT_TRUE(it);
  std::vector<std::size_t> sizes;
  for (;;) {
    auto batch = next_record(*it);
    ASSERT_TRUE(batch) << batch.error().message;
    if (*batch == nullptr) break;
    sizes.push_back((*batch)->size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 3, 0, 1, 1}));
  EXPECT_EQ(it->stats().wrong_length, 1u);
  EXPECT_EQ(it->stats().recovered, 2u);
  EXPECT_EQ(it->stats().empty, 1u);
  EXPECT_EQ(it->stats().bytes_not_read, 100u);
  EXPECT_EQ(it->sectors_done(), 5u);
  EXPECT_EQ(it->sector_count(), 5u);
  // After the end, the end again.
  auto again = next_record(*it);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, nullptr);
}

// A log of a few thousand sectors, so that many chunks pass the reading
// thread: J1939 transfers whose packets run into the next sector, sectors
// whose used length is cut back or unreadable, and a cut sector at the end.
std::vector<std::uint8_t> long_log() {
  auto config = fx::base_config();
  auto& bus = fx::add(config, 2, 1);
  fx::set(bus, "PhysicalNumber", zvd::blocks::PropValue::u8(0));
  auto& msg = fx::add(config, 3, 2);
  fx::set(msg, "InterfaceUID", zvd::blocks::PropValue::u16(1));
  fx::add(config, 10, 3);
  constexpr std::uint8_t kExt = zvd::collectors::kCanExtended;
  auto bam = [&](std::uint32_t time, std::uint8_t sa) {
    return fx::can_record(2, time, 0x1CECFF00u | sa, kExt, {0x20, 20, 0, 3, 0xFF, 0xCA, 0xFE, 0});
  };
  auto packet = [&](std::uint32_t time, std::uint8_t sa, std::uint8_t seq) {
    return fx::can_record(2, time, 0x1CEBFF00u | sa, kExt,
                          {seq, static_cast<std::uint8_t>(sa + seq), 2, 3, 4, 5, 6, 7});
  };
  std::vector<fx::Bytes> sectors;
  for (std::uint32_t s = 0; s < 2600; ++s) {
    const std::uint32_t t = 100 + 20 * s;
    const auto prev = static_cast<std::uint8_t>((s + 6) % 7);
    const auto sa = static_cast<std::uint8_t>(s % 7);
    sectors.push_back(fx::sector({packet(t, prev, 2), packet(t + 1, prev, 3),
                                  fx::can_record(2, t + 2, 0x100, 0, {1, 2, static_cast<std::uint8_t>(s)}),
                                  fx::sample_record(3, t + 3, {0, 0, 0x80, 0x3F}), bam(t + 4, sa),
                                  packet(t + 5, sa, 1)}));
    if (s % 97 == 5) sectors.back()[0] = 40;  // cut back or recovered
    if (s % 331 == 7) {
      sectors.back()[0] = 0xFF;  // used length 767
      sectors.back()[1] = 0x02;
    }
  }
  return fx::log_bytes(std::move(config), sectors, fx::Bytes(100, 0));
}

// What a reading gives, record by record, with its percentages and counters.
struct Reading {
  std::vector<std::vector<std::string>> batches;
  std::vector<std::int32_t> percents;
  zvd::reader::ReadStats stats;
  std::size_t assembled = 0;
  friend bool operator==(const Reading&, const Reading&) = default;
};

std::string describe(const ParsedRecord& r) {
  std::string d = std::to_string(r.header) + "/" + std::to_string(r.time()) + "/" + std::to_string(r.bus) + "/" +
                  std::to_string(r.assembled_kind) + ":";
  for (std::uint8_t b : r.data.span()) d += std::to_string(b) + ",";
  return d;
}

void note(Reading& reading, const std::vector<ParsedRecord>& records, std::int32_t percent) {
  auto& batch = reading.batches.emplace_back();
  for (const ParsedRecord& r : records) {
    batch.push_back(describe(r));
    if (r.assembled) ++reading.assembled;
  }
  reading.percents.push_back(percent);
}

// What the one-thread iteration gives, with its counters.
Reading one_thread_reading(const zvd::reader::ZvdReader& reader, bool raw) {
  Reading want;
  auto it = open_records(reader, raw);
  EXPECT_TRUE(it);
  if (!it) return want;
  for (;;) {
    auto batch = next_record(*it);
    EXPECT_TRUE(batch) << batch.error().message;
    if (!batch || *batch == nullptr) break;
    note(want, **batch, read_percent(*it));
  }
  want.stats = it->stats();
  return want;
}

// Every batch of a read-ahead, one at a time, with its counters.
void take_all(RecordBatches& batches, Reading& got) {
  for (;;) {
    auto batch = batches.next();
    EXPECT_TRUE(batch) << batch.error().message;
    if (!batch || !*batch) break;
    note(got, *(*batch)->records, (*batch)->percent);
  }
  got.stats = batches.stats();
}

// Reading ahead on a thread of its own must give exactly what the one-thread
// iteration gives: the same batches in the same order, the same counters,
// the same reassembled messages, for strict and raw readings alike.
TEST(RecordBatches, ReadingAheadGivesTheOneThreadReading) {
  for (const auto& [name, bytes] : {std::pair{"damaged", damaged_log()}, std::pair{"long", long_log()}}) {
    auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(bytes), "log", true);
    ASSERT_TRUE(reader) << reader.error().text();
    for (const bool raw : {false, true}) {
      SCOPED_TRACE(std::string(name) + (raw ? " raw" : " strict"));
      const Reading want = one_thread_reading(*reader, raw);
      if (std::string(name) == "long") {
        EXPECT_GT(want.batches.size(), 2000u);
        EXPECT_GT(want.assembled, 1000u);
        EXPECT_GT(want.stats.bytes_not_read + want.stats.skipped + want.stats.wrong_length + want.stats.empty, 0u);
      }
      // Batch by batch, one thread or two; whole hand-overs kept for two
      // more hand-overs, each read only once those are taken; the reading
      // thread the usual few hand-overs ahead, one only, or many (small
      // hand-overs, so that many are filled before the first is taken);
      // the sectors collected by the reading thread or by several threads
      // (transfers then run across hand-overs collected apart).
      struct Mode {
        bool ahead;
        bool many;
        std::size_t sectors = 0;
        std::size_t chunks_ahead = 0;
        std::size_t collectors = 0;
      };
      for (const Mode mode : {Mode{false, false}, Mode{true, false}, Mode{false, true}, Mode{true, true},
                              Mode{true, false, 3, 1}, Mode{true, true, 3, 1}, Mode{true, false, 2, 40},
                              Mode{true, true, 2, 40}, Mode{true, false, 0, 0, 2}, Mode{true, true, 0, 0, 3},
                              Mode{true, false, 1, 40, 3}, Mode{true, true, 3, 1, 2}, Mode{true, true, 7, 3, 4}}) {
        SCOPED_TRACE(std::to_string(mode.ahead) + std::to_string(mode.many) + " " + std::to_string(mode.sectors) +
                     "/" + std::to_string(mode.chunks_ahead) + " x" + std::to_string(mode.collectors));
        auto again = open_records(*reader, raw);
        ASSERT_TRUE(again);
        constexpr std::size_t kKeep = 2;
        RecordBatches batches(std::move(*again), mode.ahead, kKeep, mode.sectors, mode.chunks_ahead,
                              mode.collectors);
        Reading got;
        if (!mode.many) {
          take_all(batches, got);
        } else {
          // Without reading ahead nothing outlives the next call.
          const std::size_t keep = batches.reads_ahead() ? kKeep : 0;
          std::deque<std::vector<RecordBatches::Batch>> held;
          auto note_held = [&] {
            for (const auto& b : held.front()) note(got, *b.records, b.percent);
            held.pop_front();
          };
          for (;;) {
            auto many = batches.next_many();
            ASSERT_TRUE(many) << many.error().message;
            if (many->empty()) break;
            held.emplace_back(many->begin(), many->end());
            if (held.size() > keep) note_held();
          }
          while (!held.empty()) note_held();
          got.stats = batches.stats();
        }
        EXPECT_TRUE(got == want) << got.batches.size() << " batches, " << want.batches.size() << " wanted";
        auto after = batches.next();
        ASSERT_TRUE(after);
        EXPECT_FALSE(after->has_value());
      }
    }
  }
}

// The sectors of a log file are read ahead many at a time; a file that got
// shorter after it was opened (cut inside a sector or at a sector's end)
// still gives what the one-thread reading of the shorter file gives: the
// records up to the cut, the part sector's complete records and the bytes
// not read counted.
TEST(RecordBatches, AFileCutAfterOpeningReadsAsTheOneThreadReadingOfIt) {
  const std::vector<std::uint8_t> bytes = long_log();
  const std::size_t half = bytes.size() / 2 / zvd::reader::kSectorSize * zvd::reader::kSectorSize;
  for (const std::size_t cut : {half + 300, half}) {
    SCOPED_TRACE(cut);
    testkit::TempDir dir;
    const auto path = dir.write("log.zvd", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    auto reader = zvd::reader::open_reader(zvd::reader::LogSource::file(path), "log", true);
    ASSERT_TRUE(reader) << reader.error().text();
    std::filesystem::resize_file(path, cut);
    const Reading want = one_thread_reading(*reader, false);
    ASSERT_GT(want.batches.size(), 1000u);
    ASSERT_LT(want.batches.size(), 2000u);
    for (const std::size_t sectors : {0, 7}) {
      auto again = open_records(*reader, false);
      ASSERT_TRUE(again);
      RecordBatches batches(std::move(*again), true, 0, sectors, 0, 3);
      Reading got;
      take_all(batches, got);
      EXPECT_TRUE(got == want) << got.batches.size() << " batches, " << want.batches.size() << " wanted";
    }
  }
}

// The threads of the process, from the kernel's list.
std::size_t live_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}
// The same once it is `expected`, or after a few seconds: a thread joined
// leaves the kernel's list a moment after the join returns.
std::size_t threads_once(std::size_t expected) {
  for (int k = 0; k < 500 && live_threads() != expected; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return live_threads();
}

// A caller that stops taking batches part-way (a cancel, a failed write, a
// full disk) ends the read-ahead: every thread it started is gone once it is
// dropped, whether they wait for room, for sectors or are busy, and what was
// taken before is what the one-thread reading gives.
TEST(RecordBatches, DroppedPartWayEndsEveryThread) {
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(long_log()), "log", true);
  ASSERT_TRUE(reader) << reader.error().text();
  const Reading want = one_thread_reading(*reader, false);
  struct Case {
    std::size_t taken;  // batches taken before the caller stops
    std::size_t sectors;
    std::size_t collectors;
  };
  const std::size_t before = live_threads();
  for (const Case c : {Case{0, 0, 2}, Case{1, 0, 3}, Case{5, 1, 2}, Case{300, 3, 4}, Case{2000, 0, 2}, Case{7, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.taken) + " " + std::to_string(c.sectors) + " x" + std::to_string(c.collectors));
    {
      auto again = open_records(*reader, false);
      ASSERT_TRUE(again);
      RecordBatches batches(std::move(*again), true, 0, c.sectors, 0, c.collectors);
      ASSERT_TRUE(batches.reads_ahead());
      EXPECT_EQ(threads_once(before + 1 + (c.collectors >= 2 ? c.collectors : 0)),
                before + 1 + (c.collectors >= 2 ? c.collectors : 0));
      Reading got;
      for (std::size_t k = 0; k < c.taken; ++k) {
        auto batch = batches.next();
        ASSERT_TRUE(batch);
        ASSERT_TRUE(batch->has_value());
        note(got, *(*batch)->records, (*batch)->percent);
      }
      ASSERT_LE(got.batches.size(), want.batches.size());
      EXPECT_TRUE(std::equal(got.batches.begin(), got.batches.end(), want.batches.begin()));
      EXPECT_TRUE(std::equal(got.percents.begin(), got.percents.end(), want.percents.begin()));
    }
    EXPECT_EQ(threads_once(before), before);
  }
  // Read to the end, the threads end with the reading, before the batches
  // are dropped.
  auto again = open_records(*reader, false);
  ASSERT_TRUE(again);
  RecordBatches batches(std::move(*again), true, 0, 0, 0, 3);
  for (;;) {
    auto batch = batches.next();
    ASSERT_TRUE(batch);
    if (!*batch) break;
  }
  EXPECT_EQ(threads_once(before), before);
  EXPECT_EQ(batches.stats(), want.stats);
}

TEST(RecordIteration, RawModeReadsAsStored) {
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(damaged_log()), "log", true);
  ASSERT_TRUE(reader);
  auto it = open_records(*reader, true);
  ASSERT_TRUE(it);
  std::vector<std::size_t> sizes;
  for (;;) {
    auto batch = next_record(*it);
    if (!batch || *batch == nullptr) break;
    sizes.push_back((*batch)->size());
  }
  // The cut sector keeps the one record its used length covers; the sector
  // of length 767 takes the next one as its continuation and holds no
  // records itself.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1, 0, 1}));
  EXPECT_EQ(it->stats().bytes_not_read, 100u);
  EXPECT_EQ(it->stats().wrong_length + it->stats().empty + it->stats().cut_short, 0u);
}

}  // namespace
