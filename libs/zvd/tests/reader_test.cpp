#include "zvd/reader.hpp"
#include "zvd/export.hpp"
#include "zvd/reader/open_steps.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "testkit/temp_dir.hpp"
#include "testkit/zvc_fixture.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/collectors.hpp"

namespace zvd::reader {
namespace {

namespace cfg = testkit::zvd_config;
using testkit::LogBytes;

// Byte by byte: g++ 12 warns falsely on range inserts into vectors.
void append(LogBytes& to, const LogBytes& from) {
  for (auto b : from) to.push_back(b);
}

// A configuration with one CAN bus, one message and one ADC channel.
blocks::ZvdConfig small_config(std::uint32_t precision = 10) {
  auto c = cfg::log_config(precision);
  cfg::can_interface(c, 1, 0);
  cfg::can_message(c, 2, 1);
  cfg::channel(c, 3);
  return c;
}

LogBytes small_log() {
  testkit::ZvdLogBuilder b(cfg::config_area(small_config()));
  std::vector<LogBytes> records;
  for (std::uint32_t i = 0; i < 100; ++i) {
    records.push_back(testkit::can_record(2, 1000 + i * 10, 0x123, 0, {1, 2, 3, 4}));
    records.push_back(testkit::sample_u32(3, 1005 + i * 10, i));
  }
  b.records(records);
  return b.build();
}

// The time stamps of the sample records of UID 3, in reading order.
std::vector<std::uint32_t> sample_order(const ZvdReader& r, std::vector<SectorJump> jumps) {
  auto s = r.open_sectors(std::move(jumps));
  EXPECT_TRUE(s.has_value());
  std::vector<std::uint32_t> out;
  for (;;) {
    auto b = read_block(*s);
    if (!b || *b == BlockRead::End) break;
    collectors::walk_records(std::span<const std::uint8_t>(s->buffer.data(), kSectorSize),
                             [&](const collectors::RecordView& rec) {
                               if (rec.uid == 3) {
                                 out.push_back(rec.first[0] | (rec.first[1] << 8) |
                                               (rec.first[2] << 16) |
                                               (std::uint32_t{rec.first[3]} << 24));
                               }
                               return true;
                             });
  }
  return out;
}

TEST(ReaderOpen, OpensTheSameLogFromFileAndMemory) {
  testkit::TempDir dir;
  const LogBytes bytes = small_log();
  const auto path = dir.write("Trip_1234567_20240305_101530.zvd",
                              std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                               bytes.size()));
  auto from_file = open_file(path);
  ASSERT_TRUE(from_file) << from_file.error().text();
  auto from_memory = open_reader(LogSource::memory(bytes), "Trip_1234567_20240305_101530", true);
  ASSERT_TRUE(from_memory) << from_memory.error().text();

  for (const ZvdReader* r : {&*from_file, &*from_memory}) {
    EXPECT_EQ(r->name, "Trip_1234567_20240305_101530");
    EXPECT_EQ(r->serial, "1234567");
    EXPECT_TRUE(r->start_time_from_name);
    using namespace std::chrono;
    EXPECT_EQ(r->start_time, LocalDateTime{local_days{2024y / 3 / 5}} + 10h + 15min + 30s);
    EXPECT_DOUBLE_EQ(r->tick, 0.00001);
    EXPECT_EQ(r->data_start, 512u);
    EXPECT_EQ(r->file_length, bytes.size());
    EXPECT_EQ(r->config.blocks().size(), 3u);
    EXPECT_TRUE(r->main_chain.links.empty());
    EXPECT_FALSE(r->repaired_chain);
    EXPECT_TRUE(r->timeline.windows.empty());  // a clean log needs no windows
    EXPECT_EQ(r->bus_of(2).bus, 0);
    EXPECT_FALSE(r->bus_of(2).unknown);
    EXPECT_TRUE(r->bus_of(77).unknown);
    const blocks::ConfigBlock* adc = r->config.find_block(3);
    ASSERT_NE(adc, nullptr);
    EXPECT_TRUE(adc->seen);
    EXPECT_EQ(adc->first_stamp, 1005u);
    EXPECT_EQ(adc->last_stamp, 1005u + 99 * 10);
    EXPECT_FALSE(adc->went_back);
  }
  auto copy = read_file_bytes(*from_file);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, bytes);
}

TEST(ReaderOpen, NamesWithoutStampOrSerial) {
  EXPECT_EQ(serial_from_name("a_123456_b"), "0");
  EXPECT_EQ(serial_from_name("a_1234567_b_7654321_c"), "7654321");
  EXPECT_EQ(serial_from_name("x_12345678_"), "0");
  EXPECT_FALSE(start_time_from_name("log_20241341_101010"));  // month 13
  EXPECT_TRUE(start_time_from_name("20240229_235959"));
  EXPECT_FALSE(start_time_from_name("20230229_235959"));
  using namespace std::chrono;
  EXPECT_EQ(*start_time_from_name("20240101_000000_x_20240102_030405"),
            LocalDateTime{local_days{2024y / 1 / 2}} + 3h + 4min + 5s);
}

TEST(ReaderOpen, MergedNamesStartWithTheirFirstLog) {
  using namespace std::chrono;
  const LocalDateTime first = LocalDateTime{local_days{2024y / 5 / 17}} + 8h;
  const LocalDateTime last = LocalDateTime{local_days{2024y / 5 / 17}} + 9h + 30min;
  struct Case {
    const char* name;
    std::optional<LocalDateTime> start;
  };
  const Case cases[] = {
      {"LOG_1234567_20240517_080000__20240517_093000", first},
      {"LOG_1234567_20240517_080000__20240517_093000__merged", first},
      {"20240517_080000__20240517_093000", first},
      // No stamp in the first log's part: the only stamp there is counts.
      {"LOG0001__20240517_093000", last},
      // A single underscore is no merged name.
      {"A_20240517_080000_20240517_093000", last},
      {"LOG_20240517_080000__99999999_999999", first},
  };
  for (const Case& c : cases) EXPECT_EQ(start_time_from_name(c.name), c.start) << c.name;
}

TEST(ReaderOpen, ExtensionSelectsTheLengthPrefix) {
  struct Case {
    const char* name;
    bool prefix;
  } cases[] = {{"a.zvd", true}, {"a.ZVD", true}, {"a.Zvd", true}, {"a.zvc", false},
               {"a.txt", false}, {".zvd", false}, {"a.zvdx", false}, {"zvd", false},
               {"a.b.zvd", true}};
  for (const auto& c : cases) EXPECT_EQ(has_zvd_extension(c.name), c.prefix) << c.name;

  // A bare configuration file opens with no data sectors.
  testkit::TempDir dir;
  auto area = cfg::config_area(small_config());
  const std::uint32_t n = area[0] | (area[1] << 8);
  std::string zvc(reinterpret_cast<const char*>(area.data()) + 4, n);
  auto r = open_file(dir.write("config.zvc", zvc));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->config.blocks().size(), 3u);
  EXPECT_GE(r->data_start, r->file_length);
  // The same bytes read with the prefix take the first four as a length.
  auto wrong = open_file(dir.write("config.ZVD", zvc));
  EXPECT_FALSE(wrong);
}

// Every text open_reader can give, each from one small fixture.
TEST(ReaderOpen, ErrorTexts) {
  using testkit::ZvcBlockBuilder;
  const auto good_area = cfg::config_area(small_config());
  const std::uint32_t n = good_area[0] | (good_area[1] << 8);
  LogBytes blocks_only;
  for (std::uint32_t i = 0; i < n; ++i) blocks_only.push_back(good_area[4 + i]);

  auto with_config = [](blocks::ZvdConfig c) { return cfg::config_area(std::move(c)); };
  auto area_of = [](const LogBytes& blocks) { return testkit::config_area_of(blocks); };
  const LogBytes config_only = [] {
    blocks::ConfigBlock cb = cfg::log_config().config_block;
    return *::zvd::zvd::encode_block(cb);
  }();

  struct Case {
    const char* what;
    LogBytes bytes;
    std::string text;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", {}, "the file is too short to be a log"});
  cases.push_back({"one byte", {0x01}, "the file is too short to be a log"});
  cases.push_back({"three bytes of a length", {0x31, 0x02, 0x00}, "the file is too short to be a log"});
  cases.push_back({"no block", area_of({0, 0, 0, 0, 0, 0, 0, 0, 0}),
                   "error reading the configuration: no configuration block"});
  {
    blocks::ZvdConfig c = small_config();
    LogBytes bytes = area_of(testkit::concat(
        {ZvcBlockBuilder(2, 0, 5).u8(0).build(), config_only}));
    cases.push_back({"first not config", bytes,
                     "error reading the configuration: first block is not the configuration"});
  }
  // A configuration block older than every schema version has no properties.
  cases.push_back({"no precision",
                   area_of(testkit::concat({ZvcBlockBuilder::short_header(1, 1).build(),
                                            ZvcBlockBuilder(10, 0, 3).build()})),
                   "error reading the configuration: configuration has no timestamp precision"});
  cases.push_back({"zero guid", with_config([] {
                     auto c = cfg::log_config(10, 0);
                     cfg::channel(c, 3);
                     return c;
                   }()),
                   "error reading the configuration: configuration GUID is empty"});
  {
    LogBytes b = blocks_only;
    append(b, {3, 0, 0, 0, 5, 0});  // a CANMessage block claiming 5 bytes
    cases.push_back({"short header", area_of(b),
                     "error reading the configuration: block length 5 is shorter than its header"});
  }
  {
    LogBytes b = blocks_only;
    append(b, {10, 0, 0, 0, 200, 0, 9, 0});  // claims 200 bytes past the area
    LogBytes area = area_of(b);
    cases.push_back({"beyond boundary", area,
                     "error reading the configuration: block extends beyond configuration boundary"});
  }
  {
    LogBytes b = blocks_only;
    auto twelve = ZvcBlockBuilder(10, 0, 12).build();
    auto again = ZvcBlockBuilder(10, 0, 12).build();
    b = testkit::concat({config_only, twelve, again});
    cases.push_back({"duplicate", area_of(b),
                     "error reading the configuration: duplicate block id 12"});
  }
  {
    // A block that claims fewer payload bytes than its values need.
    LogBytes b = testkit::concat({config_only, ZvcBlockBuilder(40, 0, 0).u8(1).build()});
    cases.push_back({"decoder text", area_of(b),
                     "error reading the configuration: block data ends early"});
  }
  cases.push_back({"no blocks", area_of(config_only), "not a valid ZVD file (no blocks)"});
  {
    // FTP, mobile, S3 and Wi-Fi settings describe no channel.
    LogBytes b = config_only;
    for (std::uint16_t kind : {blocks::kFtpKind, blocks::kMobileKind, blocks::kS3Kind,
                               blocks::kWifiKind}) {
      blocks::ConfigBlock single = blocks::new_block(kind, 0, 0);
      b = testkit::concat({b, *::zvd::zvd::encode_block(single)});
    }
    cases.push_back({"only single-instance blocks", area_of(b), "not a valid ZVD file (no blocks)"});
  }
  {
    // A wrong checksum over a payload one byte longer than the fields: the
    // block cannot be read, and without it the log has no time base.
    LogBytes damaged = config_only;
    damaged.insert(damaged.end() - 1, 0xEE);
    damaged[4] = static_cast<std::uint8_t>(damaged.size());
    cases.push_back({"damaged configuration block",
                     area_of(testkit::concat({damaged, ZvcBlockBuilder(10, 0, 3).build()})),
                     "error reading the configuration: block checksum does not match"});
  }

  for (const auto& c : cases) {
    auto r = open_reader(LogSource::memory(c.bytes), "x", true);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().text(), c.text) << c.what;
    EXPECT_EQ(open_error_text(r.error()), c.text) << c.what;
  }
  EXPECT_EQ(ZvdOpenError::not_found().text(), "file does not exist");
  EXPECT_EQ(ZvdOpenError::encrypted().text(), "encrypted logs (.zve) are not supported");
  EXPECT_EQ(open_file("/nonexistent/haldora/x.zvd").error().kind, ZvdOpenError::Kind::Io);
}

// A block with a wrong checksum whose fields still fill it exactly is used as
// read, with a warning naming it; one whose fields do not fit is left out.
// Either way the blocks after it still load and every pass over the records
// reports the block.
TEST(ReaderOpen, DamagedBlockIsUsedWhenItsFieldsReadElseLeftOut) {
  blocks::ConfigBlock cb = cfg::log_config().config_block;
  const LogBytes config_only = *::zvd::zvd::encode_block(cb);
  blocks::ConfigBlock seven = blocks::new_block(10, 0, 7);
  blocks::ConfigBlock eight = blocks::new_block(10, 0, 8);
  const LogBytes intact = *::zvd::zvd::encode_block(seven);
  const LogBytes after = *::zvd::zvd::encode_block(eight);

  LogBytes wrong_sum = intact;
  wrong_sum.back() ^= 0x5A;
  LogBytes flipped_field = intact;
  flipped_field[9] ^= 0x04;  // a payload byte: the checksum no longer matches
  LogBytes too_long = intact;  // one stray byte: the fields no longer fill it
  too_long.insert(too_long.end() - 1, 0xEE);
  too_long[4] = static_cast<std::uint8_t>(too_long.size());

  struct Case {
    const char* what;
    LogBytes block;
    bool used;
    std::string report;
    std::string warning;
  } cases[] = {
      {"wrong checksum byte", wrong_sum, true,
       "1 configuration block(s) with a wrong checksum used as read",
       "Warning: the configuration block ADC (UID 7) has a wrong checksum; its fields still read and "
       "were used as read"},
      {"one flipped field bit", flipped_field, true,
       "1 configuration block(s) with a wrong checksum used as read",
       "Warning: the configuration block ADC (UID 7) has a wrong checksum; its fields still read and "
       "were used as read"},
      {"fields that do not fill the block", too_long, false,
       "1 configuration block(s) with a wrong checksum left out",
       "Warning: the configuration block ADC (UID 7) has a wrong checksum; it could not be read and "
       "was left out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LogBytes area = testkit::config_area_of(testkit::concat({config_only, c.block, after}));
    auto r = open_reader(LogSource::memory(area), "x", true);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->damaged_config_blocks, c.used ? 0u : 1u);
    EXPECT_EQ(r->config.find_block(7) != nullptr, c.used);
    EXPECT_NE(r->config.find_block(8), nullptr);
    ASSERT_EQ(r->damaged_blocks.size(), 1u);
    EXPECT_EQ(r->damaged_blocks[0], (DamagedConfigBlock{10, 7, c.used}));
    EXPECT_EQ(damaged_block_warning(r->damaged_blocks[0]), c.warning);
    auto it = ::zvd::export_::open_records(*r, false);
    ASSERT_TRUE(it);
    EXPECT_EQ(damage_report(it->stats()), c.report);
  }
}

TEST(ReaderOpen, SingleInstanceBlocksReplaceAndPrefixBeyondFileIsClamped) {
  using testkit::ZvcBlockBuilder;
  blocks::ConfigBlock cb = cfg::log_config().config_block;
  const LogBytes config_only = *::zvd::zvd::encode_block(cb);
  blocks::ConfigBlock s3a = blocks::new_block(blocks::kS3Kind, 0, 0);
  blocks::ConfigBlock s3b = blocks::new_block(blocks::kS3Kind, 0, 0);
  blocks::ConfigBlock adc = blocks::new_block(10, 0, 7);
  LogBytes blocks_bytes = testkit::concat({config_only, *::zvd::zvd::encode_block(s3a),
                                             *::zvd::zvd::encode_block(s3b),
                                             *::zvd::zvd::encode_block(adc)});
  LogBytes area = testkit::config_area_of(blocks_bytes);
  auto r = open_reader(LogSource::memory(area), "x", true);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->config.s3);
  EXPECT_EQ(r->config.blocks().size(), 1u);

  // A prefix larger than the file: the file's end bounds the blocks.
  LogBytes cut = area;
  cut.resize(4 + blocks_bytes.size());
  cut[0] = 0xFF, cut[1] = 0xFF, cut[2] = 0, cut[3] = 0;
  auto c = open_reader(LogSource::memory(cut), "x", true);
  ASSERT_TRUE(c) << c.error().text();
  EXPECT_EQ(c->config.blocks().size(), 1u);
  EXPECT_EQ(c->data_start, (0xFFFFu + 515) & ~511u);
}

TEST(ReaderOpen, TimestampPrecisionKinds) {
  struct Case {
    blocks::PropValue value;
    double tick;
  } cases[] = {{blocks::PropValue::u32(10), 0.00001},
               {blocks::PropValue::f32(-1.0f), 0.0},
               {blocks::PropValue::i32(-1), 18446744073709551615.0 * 0.000001},
               {blocks::PropValue::f64(25.9), 0.000025}};
  // The conversion itself, on the property as stored.
  for (const auto& c : cases) {
    blocks::PropertyList list = small_config().config_block.props;
    list[*blocks::find_prop(list, "TimeStampPrecision")].value = c.value;
    const auto v = collectors::find_prop_u64(list, "TimeStampPrecision");
    ASSERT_TRUE(v);
    EXPECT_DOUBLE_EQ(static_cast<double>(*v) * 0.000001, c.tick);
  }
}

TEST(ReaderSectors, PartialLastSectorEndsReading) {
  testkit::ZvdLogBuilder b(cfg::config_area(small_config()));
  b.records(std::vector<LogBytes>{testkit::sample_u32(3, 1, 1)});
  b.tail(LogBytes(100, 0xAB));
  auto r = open_reader(LogSource::memory(b.build()), "x", true);
  ASSERT_TRUE(r) << r.error().text();
  auto s = r->open_sectors({});
  ASSERT_TRUE(s);
  EXPECT_EQ(*read_block(*s), BlockRead::SectorReady);
  auto end = read_block(*s);
  ASSERT_FALSE(end);
  EXPECT_EQ(end.error().text(), "partial ZVD sector");
  EXPECT_EQ(end.error().kind, IoKind::UnexpectedEnd);
  EXPECT_EQ(s->partial_bytes, 100u);
  ReadStats stats;
  stats.bytes_not_read = s->partial_bytes;
  EXPECT_EQ(damage_report(stats), "the file ends inside a sector: its last 100 bytes were not read");
}

TEST(ReaderSectors, ContinuationBlocks) {
  struct Case {
    std::uint16_t used;
    bool continuation;
    std::size_t sectors_after;  // sectors left to read after the first block
    std::string error;
  } cases[] = {
      {600, true, 1, ""},
      {600, false, 2, ""},
      {1100, true, 1, ""},
      {65022, true, 1, ""},
      {65023, true, 0, "ZVD sector block exceeds read buffer"},
  };
  for (const auto& c : cases) {
    LogBytes bytes;
    for (int i = 0; i < 3; ++i) {
      LogBytes s(512, static_cast<std::uint8_t>(0x10 + i));
      if (i == 0) s[0] = c.used & 0xFF, s[1] = c.used >> 8;
      if (i > 0) s[0] = 0, s[1] = 0;
      append(bytes, s);
    }
    auto stream = open_source(LogSource::memory(bytes));
    auto src = new_sector_source(std::move(*stream), 0);
    ASSERT_TRUE(src);
    src->continuation = c.continuation;
    auto first = read_block(*src);
    if (!c.error.empty()) {
      ASSERT_FALSE(first);
      EXPECT_EQ(first.error().text(), c.error);
      // Only that sector is unreadable: reading goes on with the next ones.
      EXPECT_EQ(src->fault, SectorFault::OversizedBlock);
      EXPECT_FALSE(data_ended(*src));
      std::size_t more = 0;
      while (read_block(*src).value_or(BlockRead::End) == BlockRead::SectorReady) ++more;
      EXPECT_EQ(more, 2u);
      continue;
    }
    ASSERT_TRUE(first) << c.used;
    std::size_t more = 0;
    while (read_block(*src).value_or(BlockRead::End) == BlockRead::SectorReady) ++more;
    EXPECT_EQ(more, c.sectors_after) << c.used;
  }
  // The continuation sector lands at E - 512 in the buffer.
  LogBytes bytes(1024, 0);
  bytes[0] = 0x4C, bytes[1] = 0x04;  // 1100: E = 1536
  bytes[512] = 0x77;
  auto src = new_sector_source(*open_source(LogSource::memory(bytes)), 0);
  ASSERT_TRUE(read_block(*src));
  EXPECT_EQ(src->buffer[1024], 0x77);
  // A continuation sector the file does not hold.
  LogBytes lone(512, 0);
  lone[0] = 0x58, lone[1] = 0x02;
  auto l = new_sector_source(*open_source(LogSource::memory(lone)), 0);
  auto e = read_block(*l);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "partial ZVD continuation sector");
  EXPECT_EQ(l->fault, SectorFault::PartialContinuation);
  EXPECT_TRUE(data_ended(*l));
}

TEST(ReaderSectors, JumpListRedirectsReading) {
  // File sectors 0..15, each holding its own number; data start at sector 1.
  LogBytes bytes;
  for (std::uint8_t i = 0; i < 16; ++i) {
    LogBytes s(512, 0);
    s[2] = i;
    append(bytes, s);
  }
  auto src = new_sector_source(*open_source(LogSource::memory(bytes)), 512);
  ASSERT_TRUE(src);
  set_jump_list(*src, {{5, 9}});
  std::vector<int> seen;
  while (read_block(*src).value_or(BlockRead::End) == BlockRead::SectorReady) {
    seen.push_back(src->buffer[2]);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15}));
  // An empty list changes nothing.
  set_jump_list(*src, {});
  EXPECT_EQ(src->jumps.size(), 2u);
}

TEST(ReaderSectors, SkippingSectorsLandsWhereReadingThemWould) {
  // File sectors 0..15 (the last cut short), each holding its own number;
  // data start at sector 1.
  LogBytes bytes;
  for (std::uint8_t i = 0; i < 16; ++i) {
    LogBytes s(512, 0);
    s[2] = i;
    append(bytes, s);
  }
  bytes.resize(bytes.size() - 100);
  const std::vector<std::vector<SectorJump>> lists = {
      {},                        // no jump list: no counting
      {{5, 9}},                  // one jump forward
      {{3, 12}, {5, 2}, {6, 7}}, // forward, back, and back again at once
      {{1, 4}},                  // at the very first sector
      {{0, 4}, {3, 8}},          // already passed: it and all after it never fire
      {{4, 40}},                 // past the end of the file
      {{13, 15}, {14, 1}},       // into the cut sector, then on from the start
  };
  auto order_from = [&](const std::vector<SectorJump>& jumps, std::uint64_t skip) {
    auto src = new_sector_source(*open_source(LogSource::memory(bytes)), 512);
    EXPECT_TRUE(src);
    src->continuation = false;
    set_jump_list(*src, jumps);
    EXPECT_TRUE(skip_sectors(*src, skip));
    std::vector<int> seen;
    for (;;) {
      auto b = read_block(*src);
      if (!b) {
        seen.push_back(-1);  // the data ended inside a sector
        break;
      }
      if (*b == BlockRead::End) break;
      seen.push_back(src->buffer[2]);
    }
    return seen;
  };
  for (std::size_t l = 0; l < lists.size(); ++l) {
    const std::vector<int> all = order_from(lists[l], 0);
    ASSERT_FALSE(all.empty()) << "list " << l;
    // Up to where the reading ends (past it the sectors are of no use).
    const std::size_t whole = all.back() == -1 ? all.size() - 1 : all.size();
    for (std::uint64_t k = 1; k <= whole; ++k) {
      const std::vector<int> tail(all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
      EXPECT_EQ(order_from(lists[l], k), tail) << "list " << l << ", " << k << " sectors skipped";
    }
  }
  // The reading order of two of the lists, for the record.
  EXPECT_EQ(order_from(lists[2], 0), (std::vector<int>{1, 2, 12, 13, 2, 7, 8, 9, 10, 11, 12, 13, 14, -1}));
  EXPECT_EQ(order_from(lists[5], 0), (std::vector<int>{1, 2, 3}));
}

// A log whose first data sectors are a trigger pre-buffer: a chain sector
// at file sector e2 - 1 and a ring e2..e4 whose newest sector is e3. Every
// ring and later sector holds one sample of UID 3 stamped with its file
// sector number.
struct ChainLog {
  LogBytes bytes;
  std::uint32_t e2, e3, e4;
};

ChainLog chain_log(std::uint32_t e1, std::uint32_t e3_offset, bool zero_tail,
                   std::uint32_t next_link = 0, std::uint32_t base = 1000) {
  auto c = small_config();
  cfg::trigger(c, 9);
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  const std::uint32_t chain_at = b.next_file_sector();
  const std::uint32_t e2 = chain_at + 1, e4 = e2 + 5, e3 = e2 + e3_offset;
  std::array<std::uint32_t, 8> w{e1, e2 + base, e3 + base, e4 + base, 0, 0,
                                 next_link ? next_link + base : 0, 0};
  b.sector(testkit::zvd_sector({testkit::chain_record(9, w)}));
  for (std::uint32_t s = e2; s <= e4 + 3; ++s) {
    b.sector(testkit::zvd_sector({testkit::sample_u32(3, s, 0)}));
  }
  if (zero_tail) b.zero_sector();
  return {b.build(), e2, e3, e4};
}

TEST(ReaderChain, JumpListOrdersTheRing) {
  struct Case {
    std::uint32_t e1;
    std::uint32_t e3_offset;
    bool zero_tail;
  } cases[] = {{7, 2, false}, {0, 2, false}, {7, 5, false}, {0, 2, true}, {7, 2, true}};
  for (const auto& c : cases) {
    const ChainLog log = chain_log(c.e1, c.e3_offset, c.zero_tail);
    auto r = open_reader(LogSource::memory(log.bytes), "x", true);
    ASSERT_TRUE(r) << r.error().text();
    ASSERT_EQ(r->main_chain.links.size(), 1u);
    const PrebufferLink& link = r->main_chain.links[0];
    EXPECT_EQ(link.words[1], log.e2);
    EXPECT_EQ(link.words[2], log.e3);
    EXPECT_EQ(link.words[3], log.e4);
    EXPECT_EQ(link.header, 9u | (32u << 16));
    EXPECT_EQ(r->main_chain.tail_nonzero, !c.zero_tail);

    std::vector<std::uint32_t> expected;
    if (c.zero_tail && c.e1 == 0) {
      // Reading stops before the chain sector: the jump leads past the end.
    } else {
      for (std::uint32_t s = log.e3 + 1; s <= log.e4; ++s) expected.push_back(s);
      for (std::uint32_t s = log.e2; s <= log.e3; ++s) {
        if (s == log.e3 && c.e1 == 0) break;  // replaced by the chain sector
        expected.push_back(s);
      }
      for (std::uint32_t s = log.e4 + 1; s <= log.e4 + 3; ++s) expected.push_back(s);
    }
    EXPECT_EQ(sample_order(*r, r->strict_jumps()), expected)
        << "e1=" << c.e1 << " e3=" << c.e3_offset << " zero tail=" << c.zero_tail;
  }
}

TEST(ReaderChain, SecondLinkIsFoundThroughTheNextWord) {
  auto c = small_config();
  cfg::trigger(c, 9);
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  const std::uint32_t at = b.next_file_sector();
  const std::uint32_t base = 7000;
  // Link 1 at `at`, ring at+1..at+3; link 2 at at+6, ring at+7..at+9.
  b.sector(testkit::zvd_sector({testkit::chain_record(
      9, {5, at + 1 + base, at + 2 + base, at + 3 + base, 0, 0, at + 6 + base, 0})}));
  for (std::uint32_t s = at + 1; s <= at + 5; ++s) {
    b.sector(testkit::zvd_sector({testkit::sample_u32(3, s, 0)}));
  }
  b.sector(testkit::zvd_sector({testkit::chain_record(
      9, {5, at + 7 + base, at + 8 + base, at + 9 + base, 0, 0, 0, 0})}));
  for (std::uint32_t s = at + 7; s <= at + 10; ++s) {
    b.sector(testkit::zvd_sector({testkit::sample_u32(3, s, 0)}));
  }
  auto r = open_reader(LogSource::memory(b.build()), "x", true);
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->main_chain.links.size(), 2u);
  // One base for the whole chain: the second link's words use it too.
  EXPECT_EQ(r->main_chain.links[0].words[6], at + 6);
  EXPECT_EQ(r->main_chain.links[1].words[1], at + 7);
  EXPECT_EQ(r->main_chain.links[1].words[6], 0u);
  EXPECT_EQ(build_jump_list(r->main_chain).size(), 8u);
  // Both rings come out oldest first, each followed by its chain sector.
  const std::vector<std::uint32_t> want{at + 3, at + 1, at + 2, at + 4, at + 5,
                                        at + 9, at + 7, at + 8, at + 10};
  EXPECT_EQ(sample_order(*r, r->strict_jumps()), want);
}

TEST(ReaderOpen, TheStepsOfTheOpenGiveWhatTheOpenGives) {
  // A clean log, a ring of sectors behind a chain sector, and a log whose
  // records need sector windows: only the first is read in file order.
  testkit::ZvdLogBuilder damaged(cfg::config_area(small_config()));
  const std::vector<std::uint8_t> short_stamp{1, 2};
  damaged.sector(testkit::zvd_sector({testkit::sample_u32(3, 1000, 1)}));
  damaged.sector(testkit::zvd_sector({testkit::zvd_record(3, short_stamp, short_stamp)}));
  damaged.sector(testkit::zvd_sector({testkit::sample_u32(3, 1010, 2)}));
  const struct Case {
    const char* name;
    LogBytes bytes;
    bool file_order;
  } cases[] = {{"clean", small_log(), true},
               {"ring", chain_log(7, 2, false).bytes, false},
               {"damaged", damaged.build(), false}};
  for (const Case& c : cases) {
    auto whole = open_reader(LogSource::memory(c.bytes), "x", true);
    ASSERT_TRUE(whole) << c.name << ": " << whole.error().text();
    auto steps = open_configuration(LogSource::memory(c.bytes), "x", true);
    ASSERT_TRUE(steps) << c.name << ": " << steps.error().text();
    // Before the passes nothing is known of the sectors.
    EXPECT_TRUE(steps->main_chain.links.empty()) << c.name;
    EXPECT_TRUE(steps->timeline.windows.empty()) << c.name;
    EXPECT_TRUE(reads_like_file_order(*steps)) << c.name;
    ASSERT_TRUE(find_chains(*steps)) << c.name;
    ASSERT_TRUE(summarise_times(*steps)) << c.name;
    EXPECT_EQ(steps->main_chain.links, whole->main_chain.links) << c.name;
    EXPECT_EQ(steps->repaired_chain.has_value(), whole->repaired_chain.has_value()) << c.name;
    EXPECT_EQ(steps->strict_jumps(), whole->strict_jumps()) << c.name;
    EXPECT_EQ(steps->timeline.windows, whole->timeline.windows) << c.name;
    EXPECT_EQ(steps->timeline.start_b, whole->timeline.start_b) << c.name;
    const blocks::ConfigBlock* adc = steps->config.find_block(3);
    ASSERT_NE(adc, nullptr);
    EXPECT_EQ(adc->first_stamp, whole->config.find_block(3)->first_stamp) << c.name;
    EXPECT_EQ(adc->last_stamp, whole->config.find_block(3)->last_stamp) << c.name;
    EXPECT_EQ(reads_like_file_order(*steps), c.file_order) << c.name;
    EXPECT_EQ(reads_like_file_order(*whole), c.file_order) << c.name;
  }
}

TEST(ReaderChain, LinksWithAZeroRingWordAreSkipped) {
  PrebufferChain chain;
  chain.tail_nonzero = true;
  chain.links.push_back({0, {1, 10, 0, 15, 0, 0, 0, 0}});
  chain.links.push_back({0, {1, 10, 12, 15, 0, 0, 0, 0}});
  const auto jumps = build_jump_list(chain);
  EXPECT_EQ(jumps, (std::vector<SectorJump>{{9, 13}, {12, 10}, {15, 9}, {16, 16}}));
  chain.tail_nonzero = false;
  chain.links[1].words[0] = 0;
  EXPECT_EQ(build_jump_list(chain), (std::vector<SectorJump>{{9, 0xFFFFFFFFu}}));
  chain.links[1].words[4] = 3;  // e5 set, e6 zero, e1 zero: still the stop
  EXPECT_EQ(build_jump_list(chain), (std::vector<SectorJump>{{9, 0xFFFFFFFFu}}));
  chain.links[1].words[5] = 4;
  EXPECT_EQ(build_jump_list(chain).size(), 4u);
}

// A loop in the chain is damage of the data area: the walk reports it, and
// the open keeps the links found before the loop and reads every sector.
void expect_cycle_opens(const LogBytes& bytes, std::size_t links, std::size_t sectors) {
  auto r = open_reader(LogSource::memory(bytes), "x", true);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->main_chain.links.size(), links);
  auto src = r->open_sectors({});
  ASSERT_TRUE(src);
  auto walk = find_prebuffer_chain(r->config, *src, false);
  ASSERT_FALSE(walk);
  EXPECT_EQ(walk.error().text(), "cyclic ZVD pre-buffer chain");
  EXPECT_EQ(walk.error().kind, IoKind::InvalidData);
  auto strict = r->open_sectors(r->strict_jumps(), false);
  ASSERT_TRUE(strict);
  std::size_t read = 0;
  while (read_block(*strict).value_or(BlockRead::End) == BlockRead::SectorReady) ++read;
  EXPECT_EQ(read, sectors);
}

TEST(ReaderChain, CyclicChainOpensWithTheLinksBeforeTheLoop) {
  // The first chain sector names file sector at + 1 as the next link; the
  // walk reads on from there to a second chain sector naming at + 1 again.
  auto c = small_config();
  cfg::trigger(c, 9);
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  const std::uint32_t at = b.next_file_sector();
  const std::uint32_t base = 500;
  b.sector(testkit::zvd_sector(
      {testkit::chain_record(9, {1, at + 1 + base, at + 2 + base, at + 3 + base, 0, 0,
                                 at + 1 + base, 0})}));
  for (int i = 0; i < 4; ++i) b.sector(testkit::zvd_sector({testkit::sample_u32(3, 5, 0)}));
  b.replace(2, testkit::zvd_sector({testkit::chain_record(
                   9, {1, at + 1 + base, at + 2 + base, at + 3 + base, 0, 0, at + 1 + base, 0})}));
  expect_cycle_opens(b.build(), 2, 5);
}

TEST(ReaderChain, ChainBackToTheDataStartIsACycle) {
  auto c = small_config();
  cfg::trigger(c, 9);
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  const std::uint32_t at = b.next_file_sector();
  // B = w1 - (at + 1); w6 - B = at: the data start itself.
  const std::uint32_t base = 100;
  b.sector(testkit::zvd_sector(
      {testkit::chain_record(9, {1, at + 1 + base, at + 2 + base, at + 3 + base, 0, 0, at + base, 0})}));
  for (int i = 0; i < 3; ++i) b.sector(testkit::zvd_sector({testkit::sample_u32(3, 5, 0)}));
  expect_cycle_opens(b.build(), 1, 4);
}

TEST(ReaderChain, LargeLogsFindTheSameChain) {
  // Logs long enough that the chain walk's run-up is scanned on several
  // threads: what the opening finds must be what one walk over every
  // sector finds.
  constexpr std::uint32_t kSectors = 9000;
  struct Case {
    const char* what;
    std::uint32_t link_at;   // data sector of a chain link (0: none)
    std::uint32_t odd_at;    // data sector with an impossible used length (0: none)
  } cases[] = {
      {"no trigger record at all", 0, 0},
      {"a link deep in the log", 6001, 0},
      {"a link in the first sector", 1, 0},
      {"an impossible length before the link", 6001, 4500},
      {"an impossible length alone", 0, 8999},
  };
  for (const Case& c : cases) {
    auto conf = small_config();
    cfg::trigger(conf, 9);
    testkit::ZvdLogBuilder b(cfg::config_area(conf));
    const std::uint32_t base = 1000;
    for (std::uint32_t i = 1; i <= kSectors; ++i) {
      if (i == c.link_at) {
        const std::uint32_t at = b.next_file_sector();
        b.sector(testkit::zvd_sector({testkit::sample_u32(3, i, 0),
                                      testkit::chain_record(9, {7, at + 1 + base, at + 3 + base,
                                                                at + 5 + base, 0, 0, 0, 0})}));
      } else if (i == c.odd_at) {
        b.sector(testkit::zvd_sector_raw(600, LogBytes(510, 0x55)));
      } else {
        b.sector(testkit::zvd_sector({testkit::sample_u32(3, i, 0), testkit::can_record(2, i, 0x10, 0, {1})}));
      }
    }
    auto r = open_reader(LogSource::memory(b.build()), "x", true);
    ASSERT_TRUE(r) << c.what << ": " << r.error().text();
    auto one_walk = r->open_sectors({});
    ASSERT_TRUE(one_walk);
    auto want = find_prebuffer_chain(r->config, *one_walk, false);
    ASSERT_TRUE(want) << c.what;
    EXPECT_EQ(r->main_chain.links, want->links) << c.what;
    EXPECT_EQ(r->main_chain.all_lengths_ordinary, want->all_lengths_ordinary) << c.what;
    EXPECT_EQ(r->main_chain.tail_nonzero, want->tail_nonzero) << c.what;
    EXPECT_EQ(r->main_chain.links.size(), c.link_at != 0 ? 1u : 0u) << c.what;
    EXPECT_EQ(r->main_chain.all_lengths_ordinary, c.odd_at == 0) << c.what;
  }
}

TEST(ReaderChain, DamagedLengthsGetARepairedChain) {
  auto c = small_config();
  testkit::ZvdLogBuilder b(cfg::config_area(c));
  b.sector(testkit::zvd_sector({testkit::sample_u32(3, 1, 0)}));
  b.sector(testkit::zvd_sector_raw(600, LogBytes(510, 0x55)));
  b.sector(testkit::zvd_sector({testkit::sample_u32(3, 2, 0)}));
  auto r = open_reader(LogSource::memory(b.build()), "x", true);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_FALSE(r->main_chain.all_lengths_ordinary);
  ASSERT_TRUE(r->repaired_chain);
  EXPECT_FALSE(r->repaired_chain_failed);
  // With a repaired chain the opening passes build windows, one per sector.
  EXPECT_EQ(r->timeline.windows.size(), 3u);
}

}  // namespace
}  // namespace zvd::reader
