/*
 * Runs the conversion of JTD recordings from single steps up to whole files. JtdBuilder assembles
 * the bytes of a recording, JtdFile::from_bytes and read_recording decode them, and the tests then
 * hand the frames to write_blf or the channels through channel_store to write_csv. The
 * JtdConvertFile tests instead put the bytes on disk and let convert_jtd do the whole path,
 * choosing the format by the output's extension. A writer is moved into the function that uses it,
 * and the output is read back after that call has returned. Several tests also list the temporary
 * directory, so that a leftover temporary or spilled file makes them fail.
 */
#include "fenwyr_files/jtd_convert.hpp"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fenwyr_files/output_messages/csv_kvaser.hpp"
#include "model/data/store_fixtures.hpp"
#include "testkit/jtd_fixture.hpp"
#include "testkit/temp_dir.hpp"

namespace fenwyr_files::jtd_convert {
namespace {

using namespace std::chrono;
using Bytes = std::vector<std::uint8_t>;

// Every line is stored as a string of its own, so file_lines can return the result although the
// text it split is a local that is gone by then.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (const auto l : output_messages::csv_kvaser::split_lines(text)) out.emplace_back(l);
  return out;
}

TEST(JtdConvertKinds, ExtensionsAndKinds) {
  struct Case {
    const char* path;
    const char* ext;
  };
  // The text behind the last dot counts, in lower case: a.b.Parquet gives parquet. A dot in a
  // directory name, a leading dot and a trailing dot give an empty extension, which output_kind
  // then rejects.
  const Case cases[] = {{"out/OUT.CSV", "csv"},       {"a.b.Parquet", "parquet"}, {"noext", ""},
                        {".hidden", ""},              {"..", ""},                 {"dir.x/name", ""},
                        {"trace.", ""},               {"x.BLF", "blf"}};
  for (const auto& c : cases) EXPECT_EQ(output_extension(c.path), c.ext) << c.path;
  EXPECT_EQ(output_kind("csv"), OutputKind::Csv);
  EXPECT_EQ(output_kind("parquet"), OutputKind::Parquet);
  EXPECT_EQ(output_kind("mat"), OutputKind::Mat);
  EXPECT_EQ(output_kind("asc"), OutputKind::Asc);
  EXPECT_EQ(output_kind("trc"), OutputKind::Trc);
  EXPECT_EQ(output_kind("cst"), OutputKind::Cst);
  EXPECT_EQ(output_kind("blf"), OutputKind::Blf);
  // An unknown extension and an empty one both give no kind; convert_jtd turns that into its
  // "unsupported output format" text, as FailureTexts expects.
  EXPECT_EQ(output_kind("mf4"), std::nullopt);
  EXPECT_EQ(output_kind(""), std::nullopt);
}

// --- BLF ----------------------------------------------------------------------

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  // memcpy avoids a misaligned read, since the offset can be any number. The bytes are taken in
  // the host's order, so the checks need a little-endian host, and the caller must make sure that
  // four bytes are left at the offset.
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// The same for eight bytes; read_blf uses it for the time stamp of an object.
std::uint64_t u64_at(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// One message as it stands in the file, before any interpretation: the id still carries bit 31 as
// the mark of a 29-bit identifier, and data holds the full eight bytes, of which dlc tells how
// many are meant.
struct BlfCan {
  std::uint16_t channel;
  std::uint8_t flags;
  std::uint8_t dlc;
  std::uint32_t id;
  Bytes data;
  std::uint64_t time_ns;
};

// The CAN message objects of a BLF file: containers inflated, objects walked.
std::vector<BlfCan> read_blf(const Bytes& file) {
  std::vector<BlfCan> out;
  // The checks in here are EXPECT and not ASSERT because a gtest ASSERT needs a function that
  // returns void. A mismatch is therefore reported and the walk goes on.
  EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "LOGG");
  // The file header takes 144 bytes, and the first container starts right behind it.
  // NoFramesGiveAnEmptyLog relies on the same number: with nothing behind the header the loop does
  // not run.
  std::size_t at = 144;
  while (at + 32 <= file.size()) {
    EXPECT_EQ(std::string(file.begin() + at, file.begin() + at + 4), "LOBJ");
    // This size covers the container's 32 header bytes as well as the compressed data, hence size
    // - 32 in the call of uncompress.
    const std::uint32_t size = u32_at(file, at + 8);
    EXPECT_EQ(u32_at(file, at + 12), 10u);
    // The container states its inflated size, so the buffer can be allocated before inflating.
    Bytes inner(u32_at(file, at + 24));
    // zlib reads this variable as the capacity of the buffer and overwrites it with the number of
    // bytes produced. The inner loop must use it after the call, not before.
    uLongf inner_size = inner.size();
    EXPECT_EQ(uncompress(inner.data(), &inner_size, file.data() + at + 32, size - 32), Z_OK);
    std::size_t o = 0;
    while (o + 32 <= inner_size) {
      const std::uint32_t osize = u32_at(inner, o + 8);
      EXPECT_EQ(u32_at(inner, o + 12), 1u);
      // The offsets below fit an object of exactly 48 bytes: 32 of header, 8 for channel, flags,
      // dlc and id, and 8 of data.
      EXPECT_EQ(osize, 48u);
      BlfCan c;
      c.time_ns = u64_at(inner, o + 24);
      c.channel = static_cast<std::uint16_t>(inner[o + 32] | (inner[o + 33] << 8));
      c.flags = inner[o + 34];
      c.dlc = inner[o + 35];
      c.id = u32_at(inner, o + 36);
      c.data.assign(inner.begin() + static_cast<std::ptrdiff_t>(o + 40),
                    inner.begin() + static_cast<std::ptrdiff_t>(o + 48));
      out.push_back(c);
      // Objects start at multiples of four, so the size is rounded up before stepping: 45 would
      // advance by 48, and 48 stays 48. The containers are stepped over in the same way.
      o += (osize + 3) / 4 * 4;
    }
    at += (size + 3) / 4 * 4;
  }
  return out;
}

Bytes read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(JtdConvertBlf, FramesBecomeCanMessages) {
  // A frame comes as two records of one slot: part 0 carries the data, part 1 the identifier, high
  // byte first, followed by the dlc. So 0x800 and 0x801 give slot 0 with id 0x1FF and dlc 3, and
  // 0x830 and 0x831 give slot 3.
  testkit::JtdBuilder b;
  b.record(0x800, 1000, {1, 2, 3, 4, 5, 6, 7, 8})
      .record(0x801, 1000, {0x00, 0x00, 0x01, 0xFF, 3})
      .record(0x830, 2001, {9, 9, 9, 9, 9, 9, 9, 9})
      .record(0x831, 2001, {0x98, 0xFE, 0xF1, 0x00, 12});  // bit 31 set: masked to 29 bits
  auto file = jtd::JtdFile::from_bytes(b.build());
  ASSERT_TRUE(file);
  auto rec = jtd::read_recording(std::move(*file));
  ASSERT_TRUE(rec);
  ASSERT_EQ(rec->frames.size(), 2u);

  testkit::TempDir dir;
  const auto path = dir.path() / "out.blf";
  auto writer = export_::create_cancellable_writer(path, std::nullopt);
  ASSERT_TRUE(writer);
  // The time base is passed separately because a frame's time counts from the first record, not
  // from a date.
  ASSERT_TRUE(write_blf(rec->frames, trace_start(rec->start), std::move(*writer)));
  const Bytes bytes = read_all(path);
  // The header's start time is the recording's: 2021-03-05 (a Friday) 14:07:09.
  EXPECT_EQ(bytes[56] | (bytes[57] << 8), 2021);
  EXPECT_EQ(bytes[58], 3);
  // Both this value and the next are 5, but they are different fields: the day of the week, with
  // Sunday as 0, and then the day of the month.
  EXPECT_EQ(bytes[60], 5);
  EXPECT_EQ(bytes[62], 5);
  EXPECT_EQ(bytes[64], 14);
  const auto objects = read_blf(bytes);
  ASSERT_EQ(objects.size(), 2u);
  // Channels in the log count from 1, slots from 0: slot 0 becomes 1 here and slot 3 becomes 4
  // below.
  EXPECT_EQ(objects[0].channel, 1);
  EXPECT_EQ(objects[0].id, 0x1FFu);
  EXPECT_EQ(objects[0].dlc, 3);
  EXPECT_EQ(objects[0].flags, 0);
  // The dlc of 3 limits the frame to its first three bytes; the record's remaining five do not
  // reach the log, where zeros fill the field.
  EXPECT_EQ(objects[0].data, (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(objects[0].time_ns, 0u);
  EXPECT_EQ(objects[1].channel, 4);
  // The record holds 0x98FEF100. Masking to 29 bits leaves 0x18FEF100, and the log then sets bit
  // 31 again to mark the extended identifier.
  EXPECT_EQ(objects[1].id, 0x18FEF100u | 0x80000000u);
  // The record says 12, but a classic CAN message carries at most eight bytes, so the log gets 8.
  // The decoded frame itself keeps 12, as CanFramesPairPartsPerSlot shows.
  EXPECT_EQ(objects[1].dlc, 8);
  EXPECT_EQ(objects[1].data, Bytes(8, 9));
  // The record's stamp of 2001 ms less the first stamp of 1000 ms is 1001 ms, given here in
  // nanoseconds.
  EXPECT_EQ(objects[1].time_ns, 1'001'000'000u);
}

TEST(JtdConvertBlf, NoFramesGiveAnEmptyLog) {
  testkit::TempDir dir;
  const auto path = dir.path() / "empty.blf";
  auto writer = export_::create_cancellable_writer(path, std::nullopt);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(write_blf({}, trace_start(std::nullopt), std::move(*writer)));
  const Bytes bytes = read_all(path);
  ASSERT_EQ(bytes.size(), 144u);
  EXPECT_EQ(read_blf(bytes).size(), 0u);
}

TEST(JtdConvertBlf, CancelledWriterLeavesNoFile) {
  testkit::TempDir dir;
  const auto path = dir.path() / "cancelled.blf";
  export_::ExportCancel cancel;
  // Cancelling before the writer exists shows that creating it still succeeds and that the error
  // comes from the write.
  cancel.set();
  auto writer = export_::create_cancellable_writer(path, cancel);
  ASSERT_TRUE(writer);
  const auto r = write_blf({jtd::JtdFrame{{1}, 0, 1, 0, 1}}, trace_start(std::nullopt), std::move(*writer));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Export cancelled");
  EXPECT_FALSE(std::filesystem::exists(path));
  // An empty directory says more than the missing output: a temporary file under another name
  // would be found as well.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// --- Channel outputs -----------------------------------------------------------

// Speed and Temp from one message at 0 s and 0.5 s, Level from another at
// 0.2 s and 1 s, and a channel that never got a sample.
jtd::JtdRecording channel_recording(bool with_start = true) {
  // Stamps count from the first record, so 1200 becomes 0.2 s. Temp has the factor 0.5, which
  // turns its raw 20 and 21 into 10 and 10.5. The four records leave the data sector partly empty;
  // its filler records carry a later stamp, and without them Level's value at 2000 would be
  // dropped as lying at the latest stamp.
  testkit::JtdBuilder b;
  b.title("Road test")
      .descriptor({1, 0, "Speed", "km/h", 1.0F, 0.0F})
      .descriptor({2, 0, "Temp", "C", 0.5F, 0.0F})
      .descriptor({3, 0, "Unused", "", 1.0F, 0.0F})
      .descriptor({4, 0, "Level", "%", 1.0F, 0.0F})
      .daq({1, 0x100, 0, 4, false, 1})
      .daq({2, 0x100, 1, 4, false, 1})
      .daq({3, 0x200, 0, 4, false, 1})
      .daq({4, 0x300, 0, 4, false, 1})
      .record(0x100, 1000, {10, 20})
      .record(0x300, 1200, {7})
      .record(0x100, 1500, {11, 21})
      .record(0x300, 2000, {8});
  // February has no 30th day, so the decoder finds no valid start, while the channels and their
  // samples stay as they are.
  if (!with_start) b.start(2021, 2, 30, 0, 0, 0);
  auto file = jtd::JtdFile::from_bytes(b.build());
  EXPECT_TRUE(file);
  auto rec = jtd::read_recording(std::move(*file));
  EXPECT_TRUE(rec);
  return std::move(*rec);
}

// A fixed conversion time, so that the text expected when the start is missing does not depend on
// the clock.
const DateTime kNow = local_days{2026y / 12 / 17} + 9h + 30min;

// Runs the two steps of a CSV export, channel_store and write_csv, and returns the file's text.
// The store lives inside this function, so any columns it spilled to disk must be gone once the
// caller has the text.
std::string csv_of(jtd::JtdRecording rec, const export_::ConvertSettings& settings, std::string_view format) {
  testkit::TempDir dir;
  auto store = channel_store(rec, settings, format, kNow);
  EXPECT_TRUE(store) << store.error().text();
  // EXPECT does not leave the function, and the store is dereferenced below, so a failure has to
  // return here.
  if (!store) return {};
  const auto path = dir.path() / "out.csv";
  auto writer = export_::create_cancellable_writer(path, std::nullopt);
  EXPECT_TRUE(writer);
  const auto r = write_csv(*store, settings, format, std::move(*writer));
  EXPECT_TRUE(r) << r.error().text();
  const Bytes bytes = read_all(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(JtdConvertChannels, VarimoCsv) {
  export_::ConvertSettings settings;
  settings.keep_in_memory = true;
  // An empty format name gives this layout. Unused has no samples and gets no column. A row exists
  // for each time at which some channel has a sample, and channels without one at that time leave
  // their cell empty, as Level does at 0.00000.
  EXPECT_EQ(csv_of(channel_recording(), settings, ""),
            "Creation Time : 05/03/21 14:07\r\n"
            "Time,Speed,Temp,Level\r\n"
            ",,,\r\n"
            ",,,\r\n"
            "sec,km/h,C,%\r\n"
            "0.00000, 10,10,\r\n"
            "0.20000, ,,7\r\n"
            "0.50000, 11,10.5,\r\n"
            "1.00000, ,,8\r\n");
}

TEST(JtdConvertChannels, WithoutStartTheConversionTimeIsUsed) {
  export_::ConvertSettings settings;
  settings.keep_in_memory = true;
  const std::string text = csv_of(channel_recording(false), settings, "Varimo");
  // The decoded start is missing, so the heading shows kNow, 17 December 2026 at 09:30, in its
  // day/month/year form.
  EXPECT_TRUE(text.starts_with("Creation Time : 17/12/26 09:30\r\n")) << text;
}

TEST(JtdConvertChannels, RegionalFullDateTimeSpillingColumns) {
  // This folder is separate from the one csv_of makes for its output, so whatever is left in it at
  // the end can only be a spilled column.
  testkit::TempDir spill;
  export_::ConvertSettings settings;
  settings.temp_folder = spill.path();
  settings.keep_in_memory = false;  // as the console converts
  settings.list_separator = U';';
  // The decimal comma applies to the values, 10.5 becoming 10,5, while the milliseconds of the
  // time stamps keep their point.
  settings.decimal_separator = U',';
  const std::string text = csv_of(channel_recording(), settings, "Regional_FullDateTime");
  EXPECT_EQ(text,
            "Creation Time : 2021-03-05 14:07:09.000\r\n"
            "Time;Speed;Temp;Level\r\n"
            "sec;km/h;C;%\r\n"
            "2021-03-05 14:07:09.000;10;10;\r\n"
            "2021-03-05 14:07:09.200;;;7\r\n"
            "2021-03-05 14:07:09.500;11;10,5;\r\n"
            "2021-03-05 14:07:10.000;;;8\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(spill.path()));
}

TEST(JtdConvertChannels, InfluxDbNamesTheTitle) {
  // The rows end in Z, so they are in UTC, while the recording's start is a local time. With the
  // zone set to UTC both show the same clock time, 14:07:09, wherever the test runs.
  store_test::ZoneGuard zone("UTC0");
  export_::ConvertSettings settings;
  settings.keep_in_memory = true;
  const std::string text = csv_of(channel_recording(), settings, "influxdb");
  EXPECT_NE(text.find("\r\nRoad test,Speed,10,2021-03-05T14:07:09.000Z\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nRoad test,Level,8,2021-03-05T14:07:10.000Z\r\n"), std::string::npos) << text;
}

TEST(JtdConvertChannels, ResampledChannelsEndAtTheLastSampleOfTheRecording) {
  export_::ConvertSettings settings;
  settings.keep_in_memory = true;
  data::ResampleSettings resample;
  resample.rate_ms = 500;
  resample.axis = data::TimeAxisStart::Zero;
  // Grid points behind a channel's last sample repeat that sample. That is what puts Speed's 11
  // and Temp's 10.5, both sampled at 0.5 s, into the row at 1 s.
  resample.after_last = data::kFillDuplicate;
  settings.resampling = resample;
  const std::string text = csv_of(channel_recording(), settings, "");
  // Speed's last sample is at 0.5 s, but it is finished at 1 s like Level.
  EXPECT_TRUE(text.ends_with("1.00000, 11,10.5,8\r\n")) << text;
}

// "-T first": every channel's grid starts at the recording's first sample,
// not at its own (Level's first sample is at 0.2 s, Speed's at 0 s).
TEST(JtdConvertChannels, FirstSampleInFileIsTheRecordingsFirstSample) {
  export_::ConvertSettings settings;
  settings.keep_in_memory = true;
  data::ResampleSettings resample;
  resample.rate_ms = 500;
  resample.axis = data::TimeAxisStart::FirstSampleInFile;
  // The value is not known before the recording is read, so the conversion itself has to supply
  // the time of the first sample.
  resample.file_first_time = std::numeric_limits<double>::quiet_NaN();  // as the console leaves it
  settings.resampling = resample;
  const std::string text = csv_of(channel_recording(), settings, "");
  // A grid of Level's own would begin at 0.2 s and bring a row of that time into the file. On the
  // shared grid the rows lie at multiples of 0.5 s.
  EXPECT_EQ(text.find("0.20000"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n0.50000, "), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n1.00000, "), std::string::npos) << text;
}

TEST(JtdConvertChannels, LocalNowFollowsTheZone) {
  const auto utc = std::chrono::system_clock::now();
  DateTime ahead;
  {
    // In a POSIX zone string the sign is the reverse of the usual one: XYZ-3 lies three hours east
    // of UTC. The guard's block ends right after the call, which limits the changed zone to it.
    store_test::ZoneGuard zone("XYZ-3");  // three hours ahead, no daylight saving
    ahead = local_now();
  }
  const auto expected = DateTime{utc.time_since_epoch()} + 3h;
  // The two clock readings are taken one after the other, so they may differ by a little; five
  // seconds is far below any zone error.
  EXPECT_LT(std::chrono::abs(ahead - expected), 5s);
}

TEST(JtdConvertChannels, NoChannelWithSamples) {
  testkit::JtdBuilder b;
  b.daq({1, 0x100, 0, 4, false, 1});
  auto file = jtd::JtdFile::from_bytes(b.build());
  ASSERT_TRUE(file);
  auto rec = jtd::read_recording(std::move(*file));
  ASSERT_TRUE(rec);
  // The channel exists, so the failure below comes from its lack of samples and not from an empty
  // channel list.
  ASSERT_EQ(rec->channels.size(), 1u);
  export_::ConvertSettings settings;
  settings.keep_in_memory = true;
  const auto store = channel_store(*rec, settings, "", kNow);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().text(), "there is no data channels to export!");
}

// --- The whole conversion --------------------------------------------------------

void write_file(const std::filesystem::path& p, const Bytes& b) {
  // The stream is a temporary that is destroyed at the end of the statement, which flushes and
  // closes the file before a test reads it. Existing content is replaced.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string text_of(const std::filesystem::path& p) {
  const Bytes b = read_all(p);
  return std::string(b.begin(), b.end());
}

Bytes recording_bytes() {
  // One channel value and one CAN frame, id 0x123 with the data 1 and 2, so the same input serves
  // the channel formats and the frame formats.
  testkit::JtdBuilder b;
  b.title("T")
      .descriptor({1, 0, "Speed", "km/h", 1.0F, 0.0F})
      .daq({1, 0x100, 0, 4, false, 1})
      .record(0x100, 1000, {10})
      .record(0x800, 1000, {1, 2})
      .record(0x801, 1000, {0, 0, 1, 0x23, 2});
  return b.build();
}

TEST(JtdConvertFile, FailureTexts) {
  testkit::TempDir dir;
  const auto good = dir.path() / "in.jtd";
  write_file(good, recording_bytes());
  const auto junk = dir.path() / "junk.jtd";
  write_file(junk, {0x42, 0, 0, 0, 0, 0});
  const auto old = dir.path() / "old.jtd";
  write_file(old, testkit::JtdBuilder().version(0x100).build());
  const auto cut = dir.path() / "cut.jts";
  Bytes cut_bytes = recording_bytes();
  cut_bytes.resize(cut_bytes.size() - 1024);  // ends inside the configuration
  write_file(cut, cut_bytes);

  struct Case {
    std::filesystem::path in;
    std::filesystem::path out;
    std::string text;
  };
  // The second case spells the input's path differently, so comparing the two strings would not be
  // enough. With no extension the message ends after the blank.
  const std::vector<Case> cases = {
      {good, good, "The output is the input file"},
      {good, dir.path() / "." / "in.jtd", "The output is the input file"},
      {dir.path() / "missing.jtd", dir.path() / "a.csv", "No such file or directory"},
      {junk, dir.path() / "a.csv", "not an JTD or JTS file"},
      {cut, dir.path() / "a.csv", "the file ends inside the data-block configuration"},
      {old, dir.path() / "a.csv",
       "JTD data-block version 0x100 is not supported (R-Tam: \"Elder versions of JTD data block are no longer "
       "supported\")"},
      {good, dir.path() / "a.mf4", "unsupported output format mf4"},
      {good, dir.path() / "noext", "unsupported output format "},
      {good, dir.path() / "a.mat", "unsupported output format mat"},  // no MAT writer given
  };
  export_::ConvertSettings settings;
  // Spilled columns would go to the directory that is listed at the end, so they would show up
  // there too.
  settings.temp_folder = dir.path();
  for (const auto& c : cases) {
    const auto r = convert_jtd(c.in, c.out, settings, "", {});
    ASSERT_FALSE(r) << c.out;
    EXPECT_EQ(r.error(), c.text) << c.out;
  }
  // Nothing was written, not even a temporary file.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  // A directory iterator gives its entries in no fixed order, so the names are sorted before the
  // comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cut.jts", "in.jtd", "junk.jtd", "old.jtd"}));
}

TEST(JtdConvertFile, CsvAndBlfOutputs) {
  testkit::TempDir dir;
  const auto in = dir.path() / "in.jtd";
  write_file(in, recording_bytes());
  export_::ConvertSettings settings;
  settings.temp_folder = dir.path();
  const auto csv = dir.path() / "OUT.CSV";
  // The output already exists: a successful conversion has to replace the old text.
  write_file(csv, {'o', 'l', 'd'});
  ASSERT_TRUE(convert_jtd(in, csv, settings, "", {}));
  EXPECT_TRUE(text_of(csv).starts_with("Creation Time : 05/03/21 14:07\r\nTime,Speed\r\n")) << text_of(csv);
  const auto blf = dir.path() / "out.blf";
  ASSERT_TRUE(convert_jtd(in, blf, settings, "", {}));
  const auto objects = read_blf(read_all(blf));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].id, 0x123u);
  EXPECT_EQ(objects[0].data, (Bytes{1, 2, 0, 0, 0, 0, 0, 0}));
  // Only the two outputs and the input: spilled columns are gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(JtdConvertFile, ParquetAndTheCallersMatWriter) {
  testkit::TempDir dir;
  const auto in = dir.path() / "in.jtd";
  write_file(in, recording_bytes());
  export_::ConvertSettings settings;
  settings.temp_folder = dir.path();
  JtdOutputOptions options;
  std::vector<std::string> seen;
  options.mat = [&seen](data::ChannelStore& store, export_::CancellableWriter& out)
      -> std::expected<void, ZvdExportError> {
    // Notes what the callback receives: the recording's title as the measurement, and the first
    // channel. at() throws on an empty store instead of reading past its end.
    seen.push_back(store.measurement + ":" + store.channels.at(0).name);
    if (auto r = out.write_all(std::string_view("MAT")); !r) return std::unexpected(ZvdExportError::write_failed(r.error()));
    return {};
  };
  const auto mat = dir.path() / "a.Mat";
  ASSERT_TRUE(convert_jtd(in, mat, settings, "", options));
  EXPECT_EQ(text_of(mat), "MAT");
  EXPECT_EQ(seen, std::vector<std::string>{"T:Speed"});

  const auto parquet = dir.path() / "a.parquet";
  ASSERT_TRUE(convert_jtd(in, parquet, settings, "", options));
  const std::string pq = text_of(parquet);
  // A Parquet file carries this mark at both ends, so finding the second one shows that the file
  // was written to its end.
  EXPECT_TRUE(pq.starts_with("PAR1"));
  EXPECT_TRUE(pq.ends_with("PAR1"));
  EXPECT_NE(pq.find("Speed"), std::string::npos);

  // A failing writer leaves the existing output as it was and no temporary file.
  options.mat = [](data::ChannelStore&, export_::CancellableWriter& out) -> std::expected<void, ZvdExportError> {
    (void)out.write_all(std::string_view("partial"));
    // The error comes after some output was already written, which is the case where an existing
    // file could be damaged if the writer wrote straight into it.
    return std::unexpected(ZvdExportError::no_channels());
  };
  write_file(mat, {'o', 'l', 'd'});
  const auto r = convert_jtd(in, mat, settings, "", options);
  ASSERT_FALSE(r);
  EXPECT_EQ(text_of(mat), "old");
  // The input, a.Mat and a.parquet. The empty recording added below makes it four, and its failed
  // conversion must not add a fifth.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);

  // A recording whose channels have no samples, as Parquet.
  const auto empty_in = dir.path() / "empty.jtd";
  write_file(empty_in, testkit::JtdBuilder().daq({1, 0x100, 0, 4, false, 1}).build());
  const auto none = convert_jtd(empty_in, dir.path() / "b.parquet", settings, "", options);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "there is no data channels to export!");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "b.parquet"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

std::vector<std::string> file_lines(const std::filesystem::path& p) {
  const std::string text = text_of(p);
  // Checked here because the split lines no longer show whether the last one was terminated.
  EXPECT_TRUE(text.ends_with("\r\n"));
  return lines_of(text);
}

TEST(JtdConvertFile, TextTraces) {
  testkit::TempDir dir;
  const auto in = dir.path() / "in.jtd";
  testkit::JtdBuilder b;
  // Two frames 250 ms apart on slots 0 and 2, one with a standard and one with a 29-bit
  // identifier. The same input goes through all three text formats, which differ in how they
  // number the bus and write the id.
  b.record(0x800, 1000, {1, 2})
      .record(0x801, 1000, {0, 0, 0x01, 0xFF, 2})
      .record(0x820, 1250, {0xAB, 0xCD, 0xEF})
      .record(0x821, 1250, {0x18, 0xFE, 0xF1, 0x00, 3});
  write_file(in, b.build());
  export_::ConvertSettings settings;

  ASSERT_TRUE(convert_jtd(in, dir.path() / "a.cst", settings, "", {}));
  // This format writes the slot as it is, CAN 0 and CAN 2, and the full date and time in each row:
  // 14:07:09 plus 250 ms ends in 09.250000.
  EXPECT_EQ(file_lines(dir.path() / "a.cst"), (std::vector<std::string>{
                                                  "Time,Bus,Ident,Direction,DLC,Data",
                                                  "2021/03/05 14:07:09.000000,CAN 0,0x1FF,Rx,2,01 02",
                                                  "2021/03/05 14:07:09.250000,CAN 2,0x18FEF100,Rx,3,AB CD EF",
                                              }));

  ASSERT_TRUE(convert_jtd(in, dir.path() / "a.ASC", settings, "", {}));
  const auto asc = file_lines(dir.path() / "a.ASC");
  ASSERT_EQ(asc.size(), 5u);
  EXPECT_EQ(asc[0], "date Fri Mar 05 02:07:09.000 PM 2021");
  EXPECT_EQ(asc[1], "base hex  timestamps absolute");
  EXPECT_EQ(asc[2], "internal events logged");
  // Here the bus counts from 1, so slot 0 is 1 and slot 2 is 3. Times are seconds from the start,
  // and an x behind the id marks 29 bits.
  EXPECT_TRUE(asc[3].starts_with("            0.000000          1 ")) << asc[3];
  EXPECT_NE(asc[3].find("1FF "), std::string::npos) << asc[3];
  EXPECT_TRUE(asc[3].ends_with(" 2 01 02")) << asc[3];
  EXPECT_TRUE(asc[4].starts_with("            0.250000          3 ")) << asc[4];
  EXPECT_NE(asc[4].find("18FEF100x"), std::string::npos) << asc[4];

  ASSERT_TRUE(convert_jtd(in, dir.path() / "a.trc", settings, "", {}));
  const auto trc = file_lines(dir.path() / "a.trc");
  ASSERT_EQ(trc.size(), 12u);
  EXPECT_EQ(trc[0], ";$FILEVERSION=2.1");
  // Days since 30 December 1899, with the time as a fraction: 5 March 2021 is day 44260, and
  // 14:07:09 is 50829 of 86400 seconds, or 0.5882986111.
  EXPECT_EQ(trc[1], ";$STARTTIME=44260.5882986111");
  EXPECT_TRUE(trc[10].starts_with("         1 ")) << trc[10];
  EXPECT_NE(trc[10].find(" 01FF "), std::string::npos) << trc[10];
  EXPECT_TRUE(trc[11].starts_with("         2 ")) << trc[11];
  EXPECT_NE(trc[11].find("18FEF100"), std::string::npos) << trc[11];
}

TEST(JtdConvertFile, TracesOfARecordingWithoutStartOrFrames) {
  testkit::TempDir dir;
  const auto in = dir.path() / "in.jtd";
  // Month 13 makes the start invalid, and no record is added, so there are no frames either.
  write_file(in, testkit::JtdBuilder().start(2021, 13, 1, 0, 0, 0).build());
  export_::ConvertSettings settings;
  ASSERT_TRUE(convert_jtd(in, dir.path() / "a.trc", settings, "", {}));
  const auto trc = file_lines(dir.path() / "a.trc");
  ASSERT_EQ(trc.size(), 10u);
  // Without a start the traces count from 1 January 1970, which is day 25569. The channel CSV
  // differs: it takes the time of conversion.
  EXPECT_EQ(trc[1], ";$STARTTIME=25569");
  EXPECT_EQ(trc[4], ";   Start time: 01.01.1970 00:00:00.000.0");
  ASSERT_TRUE(convert_jtd(in, dir.path() / "a.cst", settings, "", {}));
  // With no frames each format still writes its fixed part: the ten heading lines of the trc
  // above, this one line, and the 144 header bytes of the BLF.
  EXPECT_EQ(text_of(dir.path() / "a.cst"), "Time,Bus,Ident,Direction,DLC,Data\r\n");
  ASSERT_TRUE(convert_jtd(in, dir.path() / "a.blf", settings, "", {}));
  EXPECT_EQ(read_all(dir.path() / "a.blf").size(), 144u);
}

}  // namespace
}  // namespace fenwyr_files::jtd_convert
