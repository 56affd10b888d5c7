/*
 * Checks the JTD reader on recordings that JtdBuilder assembles in memory, some of them then cut
 * or patched byte by byte. JtdFile::from_bytes locates the header, the tables, the configuration
 * and the first data sector, and read_recording consumes that result and turns the records into
 * channels with samples and CAN frames. Most tests go through decode, which chains the two calls;
 * tests of the file layout look at the JtdFile before it is moved away. The helpers for short
 * texts, factors and GPS fields are also called directly, with small inputs of their own.
 */
#include "fenwyr_files/jtd.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <fstream>

#include "testkit/jtd_fixture.hpp"
#include "testkit/temp_dir.hpp"

namespace fenwyr_files::jtd {
namespace {

using testkit::JtdBuilder;
using testkit::JtdDaq;
using testkit::JtdDescriptor;
using Bytes = std::vector<std::uint8_t>;

// An error from opening is passed on unchanged, so a caller sees one error type whichever of the
// two steps failed.
std::expected<JtdRecording, JtdError> decode(const Bytes& bytes) {
  auto file = JtdFile::from_bytes(bytes);
  if (!file) return std::unexpected(file.error());
  return read_recording(std::move(*file));
}

std::string error_text(const Bytes& bytes) {
  auto r = decode(bytes);
  // A decode that unexpectedly succeeds yields a text that no case expects, so it shows as a plain
  // mismatch.
  return r ? std::string("(no error)") : r.error().text();
}

// Returns the first channel of that name, or null. The pointer leads into the recording and is
// valid as long as the recording's channel list is.
const JtdChannel* find_channel(const JtdRecording& r, std::string_view name) {
  for (const auto& c : r.channels)
    if (c.name == name) return &c;
  return nullptr;
}

// --- Opening: every error text, each from one fixture --------------------

TEST(JtdOpen, ErrorTexts) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::string text;
  };
  Bytes short_fixed = JtdBuilder().fixed_daq_list(0x11).build();
  // Enough bytes for the header but not for the list behind it, whose size is fixed and does not
  // depend on how many entries were filled in.
  short_fixed.resize(JtdBuilder().header_length() + 4000);
  Bytes broadcast = JtdBuilder().header_only().build();
  // These seven bytes follow a bare header: they open a broadcast table and stop before its end.
  broadcast.insert(broadcast.end(), {0x01, 0x00, 0x00, 0x08, 0, 0, 0});
  Bytes pre = JtdBuilder().build();
  // Without records the configuration is the last thing in the file and takes 512 bytes, so this
  // is where it begins.
  const std::size_t config_at = pre.size() - 512;
  pre[config_at] = 0x55;
  pre[config_at + 5] = 0x66;  // a pre-trigger block of length 0 where the configuration was
  Bytes config = JtdBuilder().build();
  config.resize(config.size() - 2);  // 510 bytes of configuration left
  // The header length is little-endian and counts from the start of the file. A length of 4 is too
  // small, and 9 in a file of 8 bytes reaches one byte too far. The case with the unknown marker
  // has a length of 5 in 5 bytes, so the marker alone is wrong. A block of length 0 gets the same
  // text as one that is cut off.
  const std::vector<Case> cases = {
      {"empty file", {}, "not an JTD or JTS file"},
      {"header length below 5", {0x0A, 0x00, 0x04, 0x00}, "not an JTD or JTS file"},
      {"unknown marker", {0x0C, 0x00, 0x05, 0x00, 0x00}, "not an JTD or JTS file"},
      {"long marker in a 4-byte file", {0x0B, 0x00, 0x00, 0x00}, "not an JTD or JTS file"},
      {"header length past the end", {0x0A, 0x00, 0x09, 0, 0, 0, 0, 0}, "not an JTD or JTS file"},
      {"fixed DAQ list cut", short_fixed, "the file ends inside the DAQ list"},
      {"broadcast table cut", broadcast, "the file ends inside the broadcast table"},
      {"event table with length 0", JtdBuilder().event_table(2, 0).build(), "the file ends inside the event table"},
      {"pre-trigger block with length 0", pre, "the file ends inside the pre-trigger block"},
      {"configuration cut", config, "the file ends inside the data-block configuration"},
      {"old data block", JtdBuilder().version(0x200).build(),
       "JTD data-block version 0x200 is not supported (R-Tam: \"Elder versions of JTD data block are no longer "
       "supported\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_text(c.bytes), c.text) << c.what;
}

TEST(JtdOpen, UnreadableFileGivesTheSystemText) {
  testkit::TempDir dir;
  auto r = JtdFile::open(dir.path() / "missing.jtd");
  ASSERT_FALSE(r);
  // The kind is checked too, since a file that cannot be read must be told apart from one that is
  // not a recording.
  EXPECT_EQ(r.error().kind, JtdErrorKind::Io);
  EXPECT_EQ(r.error().text(), "No such file or directory");
}

TEST(JtdOpen, ReadsAFileFromDisk) {
  testkit::TempDir dir;
  const Bytes bytes = JtdBuilder().title("Disk").build();
  const auto path = dir.path() / "a.jts";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  auto f = JtdFile::open(path);
  ASSERT_TRUE(f) << f.error().text();
  // Has to come before read_recording, which takes the file over by move.
  EXPECT_EQ(f->bytes.size(), bytes.size());
  auto r = read_recording(std::move(*f));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Disk");
}

TEST(JtdOpen, HeaderOnlyFileHasNothingButItsTitle) {
  const Bytes bytes = JtdBuilder().title("Bench run 7").long_header_length().header_only().build();
  auto f = JtdFile::from_bytes(bytes);
  ASSERT_TRUE(f);
  // The header length includes the marker and the length field, so for a file that is just a
  // header it equals the file size.
  EXPECT_EQ(f->header_length, bytes.size());
  EXPECT_FALSE(f->configuration);
  EXPECT_FALSE(f->first_data_sector);
  auto r = read_recording(std::move(*f));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->title, "Bench run 7");
  EXPECT_TRUE(r->channels.empty());
  EXPECT_TRUE(r->frames.empty());
  // The start is absent along with the configuration, while the title comes from the header and is
  // still there.
  EXPECT_FALSE(r->start);
}

TEST(JtdOpen, LocatesTablesPreTriggerAndConfiguration) {
  const JtdBuilder b = JtdBuilder()
                           .daq({1, 0x100, 0, 4, false, 1})
                           .daq({2, 0x100, 1, 4, false, 1})
                           .broadcast_table(3)
                           .broadcast_table(0)
                           .event_table(0)
                           .event_table(7, 100)
                           .pre_trigger(1024);
  const Bytes bytes = b.build();
  auto f = JtdFile::from_bytes(bytes);
  ASSERT_TRUE(f) << f.error().text();
  EXPECT_EQ(f->daq.size(), 2u);
  EXPECT_EQ(f->daq[1].channel_id, 2);
  EXPECT_EQ(f->daq[1].byte_offset, 1);
  // Tables with no entries count like the others: one of the two broadcast tables and one of the
  // two event tables are empty.
  EXPECT_EQ(f->broadcast_tables, 2u);
  EXPECT_EQ(f->event_tables, 2u);
  ASSERT_TRUE(f->pre_trigger);
  // The four tables take the 612 bytes behind that sector, so the pre-trigger block begins at
  // 1124.
  EXPECT_EQ(*f->pre_trigger, 512u + 512 + 100);  // header and DAQ list fill the first sector
  ASSERT_TRUE(f->configuration);
  EXPECT_EQ(*f->configuration, *f->pre_trigger + 1024);
  // The configuration is at 1124 + 1024 = 2148. Dividing by 512 gives 4 with a remainder that is
  // dropped, so the data begins in sector 5, at byte 2560.
  EXPECT_EQ(*f->first_data_sector, *f->configuration / 512 + 1);
  EXPECT_EQ(f->version, 0x300u);
  using namespace std::chrono;
  ASSERT_TRUE(f->start);
  EXPECT_EQ(*f->start, local_days{2021y / 3 / 5} + 14h + 7min + 9s);
}

TEST(JtdOpen, FixedDaqListHolds240Entries) {
  auto f = JtdFile::from_bytes(JtdBuilder().fixed_daq_list(0x10).daq({9, 0x210, 2, 6, true, 2}).build());
  ASSERT_TRUE(f) << f.error().text();
  // One entry was given, yet the list has its full 240: a fixed list is read whole, whether its
  // entries are used or not.
  ASSERT_EQ(f->daq.size(), 240u);
  EXPECT_EQ(f->daq[0].channel_id, 9);
  EXPECT_EQ(f->daq[0].message_id(), 0x210);
  // The last hexadecimal digit of the key is the part, so 0x210 is part 0 of message 0x210. The
  // entry for 0x121 in main_fixture is part 1 of 0x120.
  EXPECT_EQ(f->daq[0].part_index(), 0);
  EXPECT_TRUE(f->daq[0].big_endian());
}

TEST(JtdOpen, InvalidDateGivesNoStartButDecodes) {
  const Bytes bytes = JtdBuilder()
                          .start(2021, 2, 31, 10, 0, 0)
                          .daq({1, 0x100, 0, 4, false, 1})
                          .record(0x100, 10, {5})
                          .build();
  auto r = decode(bytes);
  ASSERT_TRUE(r) << r.error().text();
  // An impossible date is no error. The start stays empty and the samples decode as usual, since
  // their times count from the first record.
  EXPECT_FALSE(r->start);
  ASSERT_EQ(r->channels.size(), 1u);
  EXPECT_EQ(r->channels[0].samples.size(), 1u);
}

// --- Short texts ------------------------------------------------------------

TEST(JtdShortText, CutAtTheLimitButAdvancesByTheLength) {
  const Bytes b = {3, 'a', 0xE9, 'c', 5, 'x', 'y'};
  // The second argument is the limit and the third the position. The length byte 3 is followed by
  // three Latin-1 characters, and 0xE9 turns into the two bytes of its UTF-8 form.
  auto t = read_short_text(b, 7, 0);
  ASSERT_TRUE(t);
  // The literal is split because c is a hexadecimal digit and would otherwise be read as part of
  // the escape before it.
  EXPECT_EQ(t->first, "a\xC3\xA9"
                      "c");
  EXPECT_EQ(t->second, 4u);
  auto cut = read_short_text(b, 7, 4);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->first, "xy");
  // The text claims five characters, but the limit leaves two. The next position still follows
  // from the length: 4 + 1 + 5 = 10, which lies behind the limit.
  EXPECT_EQ(cut->second, 10u);
  // A position behind the limit gives nothing, and so does one exactly at it, as the next check
  // shows, even though the buffer itself goes on.
  EXPECT_FALSE(read_short_text(b, 7, 10));
  EXPECT_FALSE(read_short_text(b, 3, 3));
}

// --- Decoding ---------------------------------------------------------------

std::array<std::uint8_t, 8> le_f32_bytes(float f, std::size_t at) {
  // Places the float low byte first by shifting, so the result does not depend on the host's byte
  // order: 1.5 is 0x3FC00000 and becomes 00 00 C0 3F. The position must be at most 4, or the last
  // byte would fall outside the array.
  std::array<std::uint8_t, 8> d{};
  const auto v = std::bit_cast<std::uint32_t>(f);
  for (std::size_t k = 0; k < 4; ++k) d[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  return d;
}

// A recording with plain channels of every value width, a value that spans
// two parts, CAN frames on two slots and sectors the reader must skip.
JtdBuilder main_fixture() {
  // The first record's stamp, 1000, is the zero point of all times. The records are not in order
  // of time: the ones at 1020 and 1030 come after the one at 1101. The unit of Temp is split into
  // two literals because C is a hexadecimal digit and would extend the escape.
  JtdBuilder b;
  b.title("Road test")
      .descriptor({1, 0, "Speed", "km/h", 0.1F, 0.0F})
      .descriptor({2, 0, "Temp", "\xB0" "C", 1.0F, -40.0F})
      .descriptor({4, 0, "Ratio", "", 2.0F, 0.5F})
      .descriptor({6, 0, "Trim", "%", 1.0F, 0.0F})
      .daq({1, 0x100, 0, 6, false, 2})   // u16 little-endian
      .daq({2, 0x100, 2, 4, false, 1})   // u8
      .daq({3, 0x100, 7, 7, true, 2})    // i16 big-endian over parts 0 and 1, no descriptor
      .daq({4, 0x121, 0, 10, false, 4})  // float in part 1
      .daq({5, 0x120, 3, 6, true, 1})    // u16 big-endian with one byte
      .daq({6, 0x120, 4, 5, false, 1})   // i8
      .daq({7, 0x120, 4, 9, true, 4})    // i32 big-endian
      .record(0x100, 1000, {0x10, 0x27, 0x64, 0, 0, 0, 0, 0x12})
      .record(0x101, 1010, {0xAA, 0x34, 0, 0, 0, 0, 0, 0})
      .record(0x800, 1100, {1, 2, 3, 4, 5, 6, 7, 8})
      .record(0x801, 1101, {0x00, 0x00, 0x01, 0xFF, 3, 0, 0, 0})
      .record(0x120, 1020, {0, 0, 0, 0xAB, 0xFF, 0xFF, 0xFF, 0xFE})
      .record(0x121, 1030, le_f32_bytes(1.5F, 0))
      .record(0x851, 1150, {0, 0, 0, 1, 8, 0, 0, 0})  // a part 1 without its part 0
      .record(0x830, 1200, {9, 9, 9, 9, 9, 9, 9, 9})
      .record(0x831, 1201, {0x18, 0xFE, 0xF1, 0x00, 12, 0, 0, 0})
      .record(0x100, 2000, {0x20, 0x00, 0x50, 0, 0, 0, 0, 0})  // no part 1 follows
      .record(0x102, 2010, {0, 0, 0, 0, 0, 0, 0, 0})           // part 2 without part 1: ignored
      .raw_sector(0x00)
      .raw_sector(0xFF)
      .trailing(Bytes(100, 0));
  return b;
}

TEST(JtdDecode, ChannelsOfEveryWidth) {
  auto r = decode(main_fixture().build());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->title, "Road test");
  ASSERT_EQ(r->channels.size(), 7u);
  using S = std::vector<std::pair<double, double>>;
  const auto& ch = r->channels;
  EXPECT_EQ(ch[0].name, "Speed");
  EXPECT_EQ(ch[0].unit, "km/h");
  // 0x2710 is 10000, times 0.1 gives 1000; the record at 2000 holds 0x20, so 32 times 0.1 gives
  // 3.2.
  EXPECT_EQ(ch[0].samples, (S{{0.0, 1000.0}, {1.0, 3.2}}));
  EXPECT_EQ(ch[1].unit, "\xC2\xB0" "C");
  // The offset is added after scaling: 100 - 40 = 60, and later 80 - 40 = 40.
  EXPECT_EQ(ch[1].samples, (S{{0.0, 60.0}, {1.0, 40.0}}));
  // d7 of part 0 and d1 of part 1; the time stamp is part 1's.
  EXPECT_EQ(ch[2].name, "DAQ3");
  // A channel without a descriptor is named after its id, has no unit and keeps its raw value.
  EXPECT_EQ(ch[2].unit, "");
  // Only one sample: the second 0x100 record is not followed by a part 1, so the second byte of
  // its value is missing and it gives none.
  EXPECT_EQ(ch[2].samples, (S{{0.010, 0x1234}}));
  // The raw 1.5 times 2 plus 0.5. The entry points at part 1, so the time is that record's, 1030.
  EXPECT_EQ(ch[3].samples, (S{{0.030, 3.5}}));
  // One gathered byte of a big-endian u16 is its low byte.
  EXPECT_EQ(ch[4].samples, (S{{0.020, 0xAB}}));
  // The byte 0xFF is read as signed. The four bytes FF FF FF FE of the next channel give -2 in the
  // same way.
  EXPECT_EQ(ch[5].samples, (S{{0.020, -1.0}}));
  EXPECT_EQ(ch[6].samples, (S{{0.020, -2.0}}));
  for (std::size_t i = 0; i < ch.size(); ++i) EXPECT_EQ(ch[i].channel_id, i + 1);
}

TEST(JtdDecode, CanFramesPairPartsPerSlot) {
  auto r = decode(main_fixture().build());
  ASSERT_TRUE(r) << r.error().text();
  // Two frames out of three part 1 records: the one at 0x851 has no part 0 on its slot and is
  // dropped.
  ASSERT_EQ(r->frames.size(), 2u);
  const JtdFrame& a = r->frames[0];
  EXPECT_EQ(a.identifier, 0x1FFu);
  EXPECT_EQ(a.dlc, 3);
  EXPECT_EQ(a.data, (Bytes{1, 2, 3}));
  // The frame has the time of its part 0, 1100 less 1000, although its part 1 came a millisecond
  // later.
  EXPECT_EQ(a.time, 100u);
  EXPECT_EQ(a.slot, 0);
  const JtdFrame& b = r->frames[1];
  EXPECT_EQ(b.identifier, 0x18FEF100u);
  // The reader keeps the dlc as recorded, while the data stops at the eight bytes that a record
  // can hold.
  EXPECT_EQ(b.dlc, 12);
  EXPECT_EQ(b.data, Bytes(8, 9));
  EXPECT_EQ(b.time, 200u);
  EXPECT_EQ(b.slot, 3);
}

TEST(JtdDecode, NothingAtTheLatestTimeStampButFrames) {
  JtdBuilder b;
  b.daq({1, 0x100, 0, 4, false, 1});
  b.record(0x100, 10, {1}).record(0x800, 20, {7}).record(0x801, 20, {0, 0, 1, 0, 1});
  // Fill the sector so that no filler record carries a later time stamp.
  for (int i = 0; i < 32; ++i) b.record(0x700, 15, {});
  // The 36th record, which completes the sector. It shares the latest stamp, 20, with the frame:
  // its value 2 gives no sample, while the frame is kept.
  b.record(0x100, 20, {2});
  auto r = decode(b.build());
  ASSERT_TRUE(r) << r.error().text();
  using S = std::vector<std::pair<double, double>>;
  EXPECT_EQ(r->channels[0].samples, (S{{0.0, 1.0}}));
  ASSERT_EQ(r->frames.size(), 1u);
  // Time counts from the first record, so 20 - 10.
  EXPECT_EQ(r->frames[0].time, 10u);
}

TEST(JtdDecode, LastRecordOfASectorTakesItsFinalByteFromTheSectorEnd) {
  JtdBuilder b;
  b.daq({1, 0x300, 7, 4, false, 1});
  // 35 records here and the next one make 36, which fills a sector. The record under test
  // therefore sits in the last place, and the one after it opens a new sector with a later stamp,
  // so the value at 5 is not dropped.
  for (int i = 0; i < 35; ++i) b.record(0x700, 1, {});
  b.record(0x300, 5, {0, 0, 0, 0, 0, 0, 0, 0x42});
  b.record(0x700, 9, {});
  Bytes bytes = b.build();
  const auto f = JtdFile::from_bytes(bytes);
  ASSERT_TRUE(f);
  const std::size_t sector = *f->first_data_sector * 512;
  EXPECT_EQ(bytes[sector + 511], 0x42);
  // 36 records of 14 bytes end at byte 503, so this is where the last data byte would be if the
  // last record were laid out like the others. The reader must ignore it and take byte 511.
  bytes[sector + 503] = 0x99;
  auto r = decode(bytes);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->channels[0].samples.size(), 1u);
  EXPECT_EQ(r->channels[0].samples[0].second, 0x42);
}

TEST(JtdDecode, HalfFilledSectorContributesItsFillerRecords) {
  // The 0xFF filler records count: their time stamp becomes the latest, so
  // a record at time 50 (the real last one) still gives a sample.
  JtdBuilder b;
  // The two records leave 34 of the sector's 36 places to filler. In
  // NothingAtTheLatestTimeStampButFrames no place is left, and there the value at the latest stamp
  // is lost.
  b.daq({1, 0x100, 0, 4, false, 1}).record(0x100, 10, {1}).record(0x100, 50, {2});
  auto r = decode(b.build());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->channels[0].samples.size(), 2u);
}

TEST(JtdDecode, DescriptorRules) {
  // The four entries read the same byte of one message, so a single record feeds them all and the
  // channels differ just in what their descriptors say.
  JtdBuilder b;
  b.descriptor({1, 0, "First", "a", 1.0F, 0.0F})
      .descriptor({1, 0, "Second", "b", 1.0F, 0.0F})  // the later one wins
      .descriptor({2, 0, "Far", "", 1.0F, 0.0F, 60})   // name record 73 bytes after its marker
      .descriptor({3, 0, "Bad\x01", "", 1.0F, 0.0F})   // not printable
      .descriptor({4, 0, "", "u", 3.0F, 0.0F})        // an empty name passes
      .daq({1, 0x100, 0, 4, false, 1})
      .daq({2, 0x100, 0, 4, false, 1})
      .daq({3, 0x100, 0, 4, false, 1})
      .daq({4, 0x100, 0, 4, false, 1})
      .record(0x100, 0, {2});
  auto r = decode(b.build());
  ASSERT_TRUE(r);
  ASSERT_EQ(r->channels.size(), 4u);
  EXPECT_EQ(r->channels[0].name, "Second");
  EXPECT_EQ(r->channels[0].unit, "b");
  // The name record lies too far behind its marker to be accepted, so the name falls back to the
  // one made from the id. The unprintable name ends the same way.
  EXPECT_EQ(r->channels[1].name, "DAQ2");
  EXPECT_EQ(r->channels[2].name, "DAQ3");
  EXPECT_EQ(r->channels[3].name, "");
  EXPECT_EQ(r->channels[3].unit, "u");
  ASSERT_EQ(r->channels[3].samples.size(), 1u);
  // The factor of 3 applies to the raw 2, so a descriptor with an empty name is used in full and
  // not treated as missing.
  EXPECT_EQ(r->channels[3].samples[0].second, 6.0);
}

TEST(JtdDecode, FactorsAreCutToSevenDecimals) {
  // As a double, 0.1F is about 0.1000000015, which would turn a raw 10000 into 1000.000015.
  // Cutting gives exactly 0.1, and ChannelsOfEveryWidth can compare its samples for equality.
  EXPECT_EQ(cut_to_7_decimals(0.1F), 0.1);
  EXPECT_EQ(cut_to_7_decimals(1.0F / 3.0F), 0.3333333);
  // Negative values round away from zero too: an offset of -40 stays -40.
  EXPECT_EQ(cut_to_7_decimals(-40.0F), -40.0);
  EXPECT_EQ(cut_to_7_decimals(-1.0F / 3.0F), -0.3333333);
  EXPECT_EQ(cut_to_7_decimals(-0.00000005F), -0.0000001);
  // NaN passes through, so a damaged factor stays visible in the values.
  EXPECT_TRUE(std::isnan(cut_to_7_decimals(std::nanf(""))));
}

// --- GPS protocol ------------------------------------------------------------

TEST(JtdDecode, GpsFieldsAndPosition) {
  // The GPS list is valid as long as the sub-indexes count up by one, so it holds the ids 20 and
  // 21. Id 22 still becomes a channel because a DAQ entry names it; id 23 has no entry and becomes
  // none. Latitude and longitude are added at the end, which makes six.
  JtdBuilder b;
  b.descriptor({1, 0, "Rpm", "1/min", 1.0F, 0.0F})
      .gps_protocol({{20, 1, "AccX", "g", 1.0F, 0.0F},
                     {21, 2, "AccY", "g", 2.0F, 1.0F},
                     {22, 4, "Sats", "", 1.0F, 0.0F},  // sub-index 3 expected: the list ends here
                     {23, 3, "AccZ", "g", 1.0F, 0.0F}})
      .daq({1, 0x100, 0, 4, false, 1})
      .daq({20, 0x400, 0, 4, false, 1})
      .daq({21, 0x400, 0, 4, false, 1})
      .daq({22, 0x400, 0, 4, false, 1})  // shares the GPS message, not in the list: no samples
      .record(0x100, 1000, {7})
      .record(0x400, 1000, {48, 0x80 | 30, 15, 200, 11, 20, 50, 100})
      .record(0x403, 1010, {0xFE, 4, 0xE8, 0x03, 0x0C, 0xFE, 0, 0})  // 1000 and -500
      .record(0x403, 1020, {0xFD, 4, 0xE8, 0x03, 0x0C, 0xFE, 0, 0})  // not an accelerometer part
      .record(0x413, 1030, {0xFE, 16, 0x01, 0x00, 0x00, 0x00, 0, 0});  // another GPS message feeds too
  auto r = decode(b.build());
  ASSERT_TRUE(r) << r.error().text();
  // Ids 1, 20, 21 and 22, then the two position channels, which come from no DAQ entry and so have
  // no id.
  ASSERT_EQ(r->channels.size(), 6u);
  const auto& ch = r->channels;
  EXPECT_EQ(ch[0].samples.size(), 1u);
  ASSERT_EQ(ch[1].samples.size(), 1u);  // message 0x410 is not a GPS message
  EXPECT_DOUBLE_EQ(ch[1].samples[0].first, 0.010);
  // Byte 1 of the record, 4, selects the scale 0.122 per thousand. 0x03E8 is 1000 and gives 0.122.
  // The records at 1020 and 1030 add no sample.
  EXPECT_DOUBLE_EQ(ch[1].samples[0].second, 1000 * 0.122 / 1000.0);
  ASSERT_EQ(ch[2].samples.size(), 1u);
  // 0xFE0C is -500, which the scale turns into -0.061. The descriptor's factor 2 and offset 1 then
  // make it 0.878.
  EXPECT_DOUBLE_EQ(ch[2].samples[0].second, -500 * 0.122 / 1000.0 * 2.0 + 1.0);
  EXPECT_EQ(ch[3].name, "Sats");
  EXPECT_TRUE(ch[3].samples.empty());
  EXPECT_EQ(ch[4].name, "GPS Latitude");
  EXPECT_EQ(ch[4].unit, "Degrees");
  EXPECT_FALSE(ch[4].channel_id);
  ASSERT_EQ(ch[4].samples.size(), 1u);
  // Degrees, whole minutes, hundredths and ten-thousandths of a minute lie in four bytes. 30 +
  // 0.15 + 0.02 is 30.17 minutes, or about 0.50283 degrees. The top bit of the minutes byte makes
  // the result negative and is not part of the 30.
  EXPECT_DOUBLE_EQ(ch[4].samples[0].second, -(48 + (200 / 10000.0 + (15 / 100.0 + 30)) / 60));
  EXPECT_EQ(ch[5].name, "GPS Longitude");
  ASSERT_EQ(ch[5].samples.size(), 1u);
  EXPECT_DOUBLE_EQ(ch[5].samples[0].second, 11 + (100 / 10000.0 + (50 / 100.0 + 20)) / 60);
}

TEST(JtdDecode, GpsFieldTable) {
  using D = std::array<std::uint8_t, 8>;
  struct Case {
    std::uint8_t sub;
    std::uint8_t part;
    D data;
    float factor;
    float offset;
    std::optional<double> value;
  };
  const D f4 = le_f32_bytes(2.5F, 0);
  const D f4hi = le_f32_bytes(-4.0F, 4);
  // Each sub-index reads one place in one part. Sub-index 13 has a value in part 7 but none in
  // part 6, and 0 and 17 lie outside the table. An accelerometer range of 3 gives none either.
  // Sub-indexes 7 to 9 ignore factor and offset, hence the 9s: 0xA7 holds 7 in its low and 10 in
  // its high half, and 0x35 with 12 gives 12.3. For 14, 0x07D0 is 2000, scaled to 2, and 2 * 2 + 1
  // = 5.
  const std::vector<Case> cases = {
      {1, 3, {0xFE, 2, 0x10, 0x00, 0, 0, 0, 0}, 1, 0, 16 * 0.061 / 1000},
      {3, 3, {0xFE, 8, 0, 0, 0, 0, 0xFF, 0xFF}, 1, 0, -1 * 0.244 / 1000},
      {1, 3, {0xFE, 3, 0x10, 0x00, 0, 0, 0, 0}, 1, 0, std::nullopt},
      {2, 4, {0xFE, 2, 0x10, 0x00, 0, 0, 0, 0}, 1, 0, std::nullopt},
      {4, 5, f4, 2, 1, 6.0},
      {5, 6, f4, 1, 0, 2.5},
      {6, 5, {0, 0, 0, 0, 0x10, 0, 0, 0}, 0.5, 0, 8.0},
      {7, 1, {0, 0, 0, 0, 0, 0, 0x35, 12}, 9, 9, 12.3},
      {8, 1, {0, 0, 0, 0xA7, 0, 0, 0, 0}, 9, 9, 7.0},
      {9, 1, {0, 0, 0, 0xA7, 0, 0, 0, 0}, 9, 9, 10.0},
      {10, 6, f4hi, 1, 0, -4.0},
      {11, 4, f4hi, 1, 1, -3.0},
      {12, 4, f4, 1, 0, 2.5},
      {13, 7, f4, 1, 0, 2.5},
      {14, 8, {0, 0, 0xD0, 0x07, 0, 0, 0, 0}, 2, 1, 5.0},
      {16, 8, {0, 0, 0, 0, 0, 0, 0x18, 0xFC}, 1, 0, -1.0},
      {13, 6, f4, 1, 0, std::nullopt},
      {0, 1, f4, 1, 0, std::nullopt},
      {17, 8, f4, 1, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    ChannelDescriptor d;
    d.factor = c.factor;
    d.offset = c.offset;
    JtdRecord r;
    // The part goes into the lowest digit of the key, where the function takes it from.
    r.message_key = static_cast<std::uint16_t>(0x400 | c.part);
    r.data = c.data;
    const auto v = gps_field_value(c.sub, d, r);
    // Both must agree before the values are compared; otherwise the expected one could be read
    // although it is empty.
    ASSERT_EQ(v.has_value(), c.value.has_value()) << "sub-index " << int(c.sub);
    if (v) {
      // The products are rounded differently depending on the order of the steps, so a tiny
      // difference is allowed.
      EXPECT_NEAR(*v, *c.value, 1e-12) << "sub-index " << int(c.sub);
    }
  }
}

TEST(JtdDecode, ChannelLookupByName) {
  auto r = decode(main_fixture().build());
  ASSERT_TRUE(r);
  // Checked before the pointer is used in the next line, since a missing name gives null.
  ASSERT_NE(find_channel(*r, "Trim"), nullptr);
  EXPECT_EQ(find_channel(*r, "Trim")->channel_id, 6);
}

}  // namespace
}  // namespace fenwyr_files::jtd
