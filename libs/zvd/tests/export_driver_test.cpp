/*
 * Builds logs in temporary folders, exports them through export_log and export_log_into, and
 * checks the error texts, the bytes written and what is left on disk. SampleLog writes and opens a
 * short log with mixed record kinds, and options_in supplies settings whose temporary data goes
 * under the same folder. The tests move from name and format parsing through refusal and
 * cancellation to file heads, trace rows and header text. The last one builds its own long log
 * with two buses and compares exports made with different thread counts.
 */
#include "zvd/export_driver.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

#include "export_fixture.hpp"
#include "fenwyr_files/text_trace.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fx = fenwyr_files::export_;
namespace ef = export_fixture;
namespace fd = fenwyr_files::data;
using zvd::export_::export_log;
using fenwyr_files::trace::TraceMode;

constexpr std::uint16_t kCanErrors = 3;

// Gives a calendar time with no time zone attached, built as whole local days plus the time of
// day. The date must exist in the calendar, since nothing here checks it.
fenwyr_core::date::DateTime at(int y, unsigned mo, unsigned d, int h, int mi, int s, long long ns) {
  using namespace std::chrono;
  return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ns};
}

// A CAN error record: time, flags, two codes, two counters.
testkit::LogBytes can_error(std::uint32_t time, std::uint8_t code) {
  // The fixed part is nine bytes: the time in bytes 0 to 3, in the byte order of the host, flags
  // in byte 4, codes in 5 and 6, counters in 7 and 8. Whatever is not set below stays zero.
  std::vector<std::uint8_t> first(9, 0);
  std::memcpy(first.data(), &time, 4);
  first[5] = code;
  return testkit::zvd_record(kCanErrors, first, std::vector<std::uint8_t>{});
}

// A log on disk with every kind of record the exports look at.
struct SampleLog {
  // The order of these members matters. They are initialised from top to bottom, and open_log
  // needs both the folder and the path; on destruction the reader goes first, while the folder
  // still exists.
  testkit::TempDir dir;
  std::filesystem::path path;
  zvd::reader::ZvdReader reader;

  // The date and time in the name agree with the start that the trace tests expect, 16 December
  // 2025 at 16:20:00, so change them together.
  SampleLog() : path(dir / "Trip_1234567_20251216_162000.zvd"), reader(open_log()) {}

  // Runs inside the constructor's initialiser list, before the reader member exists, so it may use
  // dir and path but not reader.
  zvd::reader::ZvdReader open_log() {
    auto cfg = ef::config();
    auto& err = ef::zc::add(cfg, 15, kCanErrors);
    ef::must(err, "InterfaceID", ef::blocks::PropValue::u16(ef::kCanIf));
    std::vector<testkit::LogBytes> records;
    // Each round writes three records at separate times: round 0 at 1000, 1005 and 1006, round 199
    // at 2990, 2995 and 2996. The rows counted in the trace tests depend on the 200 rounds.
    for (std::uint32_t i = 0; i < 200; ++i) {
      records.push_back(testkit::sample_f32(ef::kAdc, 1000 + 10 * i, static_cast<float>(i)));
      records.push_back(ef::speed_sample(1005 + 10 * i, static_cast<std::uint16_t>(i * 3)));
      records.push_back(testkit::can_record(ef::kCanMsg, 1006 + 10 * i, 0x100, 0,
                                            {static_cast<std::uint8_t>(i), 0, 0, 0}));
    }
    // These three come last in the file although their times lie in the middle of the loop's
    // range, so the log is not in time order. Their stamps also equal those of ADC samples: 1500
    // is the sample of round 50.
    records.push_back(testkit::trigger_event(ef::kTrigger, 1500, 1));
    records.push_back(can_error(1600, 2));
    records.push_back(ef::lin_record(ef::kLinMsg, 1700, 0x21, 0, {0x11, 0x22}));
    testkit::ZvdLogBuilder b(ef::zc::config_area(cfg));
    b.records(records);
    b.write(path);
    auto r = zvd::reader::open_file(path);
    // The function returns a value, so a fatal gtest assertion cannot be used here; the exception
    // fails the test that is constructing the log.
    if (!r) throw std::runtime_error(r.error().text());
    return std::move(*r);
  }
};

// Compression is off by default here; the thread test sets it again for each of its cases.
fx::ExportOptions options_in(const testkit::TempDir& dir) {
  fx::ExportOptions o;
  o.temp_folder = dir / "spill";
  o.use_mf4_compression = false;
  return o;
}

TEST(ExportDriver, OutputExtension) {
  using zvd::export_::output_extension;
  // The extension is what follows the last dot, in lower case. A leading dot or the name ".." does
  // not start one, and the byte 0xFF, which cannot occur in UTF-8, gives no extension at all. A
  // trailing dot is different: it gives an empty extension, not a missing one.
  EXPECT_EQ(output_extension("x/LOG.CSV"), "csv");
  EXPECT_EQ(output_extension("log.txt"), "txt");
  EXPECT_EQ(output_extension("a.b.Mf4"), "mf4");
  EXPECT_EQ(output_extension("noext"), std::nullopt);
  EXPECT_EQ(output_extension(".hidden"), std::nullopt);
  EXPECT_EQ(output_extension("dir/.."), std::nullopt);
  EXPECT_EQ(output_extension("bad\xFF.csv"), std::nullopt);
  EXPECT_EQ(output_extension("trailing."), "");
}

// The marker "_FullDateTime" is cut out wherever it stands and the rest is joined to form the
// flavour, so "re_FullDateTimegional" gives "regional" with the flag set.
TEST(ExportDriver, CsvFormatText) {
  using zvd::export_::parse_csv_format;
  struct Case {
    const char* text;
    const char* flavour;
    bool full;
  };
  const Case cases[] = {
      {"regional_FullDateTime", "regional", true},
      {"_FullDateTime", "", true},
      {"", "", false},
      {"InfluxDB", "InfluxDB", false},
      {"re_FullDateTimegional", "regional", true},
  };
  for (const Case& c : cases) {
    auto f = parse_csv_format(c.text);
    EXPECT_EQ(f.flavour, c.flavour) << c.text;
    EXPECT_EQ(f.full_date_time, c.full) << c.text;
  }
}

TEST(ExportDriver, UnsupportedFormatCreatesNothing) {
  SampleLog log;
  // The message repeats the extension in lower case. With no extension the text ends in a blank,
  // which the second case expects.
  const std::pair<const char*, const char*> cases[] = {
      {"log.txt", "unsupported output format txt"},
      {"log", "unsupported output format "},
      {"LOG.TXT", "unsupported output format txt"},
  };
  for (auto [name, text] : cases) {
    auto r = export_log(log.reader, options_in(log.dir), log.dir / name, "", {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), text);
    EXPECT_FALSE(std::filesystem::exists(log.dir / name));
  }
}

TEST(ExportDriver, NoChannelsCreatesNothing) {
  SampleLog log;
  auto options = options_in(log.dir);
  // A list that is present but empty selects no block, so these formats, which are made of
  // channels, have nothing to write.
  options.block_uids = std::vector<std::uint16_t>{};
  for (const char* name : {"out.csv", "out.parquet", "out.mat"}) {
    auto r = export_log(log.reader, options, log.dir / name, "", {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "there is no data channels to export!");
    EXPECT_FALSE(std::filesystem::exists(log.dir / name));
  }
}

TEST(ExportDriver, CancelledBeforeTheCall) {
  SampleLog log;
  auto options = options_in(log.dir);
  options.cancel = fx::ExportCancel();
  options.cancel->set();
  // "out.txt" is in the list to fix the order of the checks: the cancelled state is reported ahead
  // of the unsupported format.
  for (const char* name : {"out.csv", "out.mf4", "out.asc", "out.zvd", "out.txt"}) {
    auto r = export_log(log.reader, options, log.dir / name, "", {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text(), "Export cancelled") << name;
    EXPECT_FALSE(std::filesystem::exists(log.dir / name));
  }
}

TEST(ExportDriver, CancelBetweenBatchesLeavesNoFile) {
  SampleLog log;
  for (const char* name : {"out.csv", "out.mf4", "out.trc", "out.mat", "out.parquet"}) {
    auto options = options_in(log.dir);
    options.cancel = fx::ExportCancel();
    int events = 0;
    fx::ExportProgress progress([&](const fx::ProgressEvent& e) {
      // The count goes up for Percent events alone, because the second operand is skipped for
      // other kinds. A format has to report at least three of them for this log, or its export
      // runs to the end and the test fails.
      if (std::holds_alternative<fx::Percent>(e) && ++events == 3) options.cancel->set();
    });
    // An earlier file of that name stays as it was.
    const std::string before = "earlier output";
    { std::ofstream(log.dir / name) << before; }
    auto r = export_log(log.reader, options, log.dir / name, "", progress);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().text(), "Export cancelled") << name;
    EXPECT_EQ(testkit::TempDir::read(log.dir / name), before) << name;
    for (const auto& e : std::filesystem::directory_iterator(log.dir.path())) {
      // A search backwards from position 0 can match only at the start of the name, so this looks
      // for left-over working files with that prefix. The spill folder itself does not match.
      EXPECT_EQ(e.path().filename().string().rfind(".haldora-", 0), std::string::npos) << e.path();
    }
  }
}

TEST(ExportDriver, EveryFormatOfTheDriver) {
  SampleLog log;
  struct Case {
    const char* name;
    std::string head;
  };
  // An empty head compares equal to any file, so for those cases the loop checks just that the
  // export succeeds and is not empty. The MAT head stops before the creation time, which differs
  // from run to run.
  const Case cases[] = {
      {"out.csv", ""},
      {"out.CSV", ""},
      {"out.parquet", "PAR1"},
      {"out.mat", "MATLAB 5.0 MAT-file, Platform: Microsoft Windows NT 10.0, Created on: "},
      {"out.mf4", "MDF     4.11"},
      {"out.asc", "date Tue Dec 16 04:20:00.000 PM 2025\r\n"},
      {"out.trc", ";$FILEVERSION=2.1\r\n"},
      {"out.cst", "Time,Bus,Ident,Direction,DLC,Data\r\n"},
      {"out.blf", "LOGG"},
      {"out.zvd", ""},
  };
  for (const Case& c : cases) {
    auto r = export_log(log.reader, options_in(log.dir), log.dir / c.name, "", {});
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
    const std::string bytes = testkit::TempDir::read(log.dir / c.name);
    ASSERT_FALSE(bytes.empty()) << c.name;
    EXPECT_EQ(bytes.substr(0, c.head.size()), c.head) << c.name;
  }
  // With no selection or filter set, a log exported to its own format is the same file byte for
  // byte.
  EXPECT_EQ(testkit::TempDir::read(log.dir / "out.zvd"), testkit::TempDir::read(log.path));
  // The CSV holds the two logger channels and one row per distinct time.
  const std::string csv = testkit::TempDir::read(log.dir / "out.csv");
  EXPECT_NE(csv.find("ADC 1"), std::string::npos);
  EXPECT_NE(csv.find("Speed"), std::string::npos);
  // MAT variables carry the MATLAB names of the channels.
  const std::string mat = testkit::TempDir::read(log.dir / "out.mat");
  // The length is passed because a string built from the bare literal would end at the first zero
  // byte. Names are padded to a multiple of eight bytes, here five characters and three zeros, and
  // the blank in "ADC 1" has become an underscore.
  EXPECT_NE(mat.find(std::string("ADC_1\0\0\0", 8)), std::string::npos);
  EXPECT_NE(mat.find(std::string("Speed\0\0\0", 8)), std::string::npos);
  const std::string parquet = testkit::TempDir::read(log.dir / "out.parquet");
  EXPECT_NE(parquet.find("ADC 1"), std::string::npos);
  // Parquet files carry the same four-byte mark at both ends; the head was checked in the loop,
  // and this finds the one written last.
  EXPECT_EQ(parquet.substr(parquet.size() - 4), "PAR1");
}

TEST(ExportDriver, TraceRowsPerFormat) {
  SampleLog log;
  for (const char* name : {"t.asc", "t.trc", "t.cst"}) {
    ASSERT_TRUE(export_log(log.reader, options_in(log.dir), log.dir / name, "", {}).has_value());
  }
  const std::string asc = testkit::TempDir::read(log.dir / "t.asc");
  const std::string trc = testkit::TempDir::read(log.dir / "t.trc");
  const std::string cst = testkit::TempDir::read(log.dir / "t.cst");
  // Counts line ends, not text between them, so a last line without CRLF would be missed. The
  // search resumes two characters on, past the pair just found.
  auto lines = [](const std::string& s) {
    std::size_t n = 0;
    for (std::size_t p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", p + 2)) ++n;
    return n;
  };
  // 200 CAN frames and one CAN error everywhere; the LIN frame has a row
  // text in ASC only, the trigger event in TRC only.
  EXPECT_EQ(lines(asc), 3u + 202u);
  // One header line, then 200 frames and the error.
  EXPECT_EQ(lines(cst), 1u + 201u);
  // Ten header lines, then 200 frames, the error and the trigger event.
  EXPECT_EQ(lines(trc), 10u + 202u);
  EXPECT_NE(trc.find(" EV "), std::string::npos);
  EXPECT_EQ(asc.find(" EV "), std::string::npos);
  EXPECT_EQ(asc.find("\n\n"), std::string::npos);
  // TRC rows are numbered from 1, right-aligned in ten characters.
  EXPECT_NE(trc.find("\r\n         1 "), std::string::npos);
  // The last number equals the row count, so the skipped LIN frame leaves no gap in the numbering.
  EXPECT_NE(trc.find("\r\n       202 "), std::string::npos);
  // CST rows start with the calendar time.
  EXPECT_NE(cst.find("\r\n2025/12/16 16:20:00."), std::string::npos);
  // The CAN error row is in every trace.
  EXPECT_NE(cst.find("Form Error"), std::string::npos);
}

TEST(ExportDriver, TraceHeaders) {
  // The header texts the driver writes for each trace format.
  const auto trace_header = [](TraceMode m, fenwyr_core::date::DateTime t) {
    return fenwyr_files::trace::header_text(m, t);
  };
  // The digits below the second are all different, so the texts show where each format cuts: ASC
  // keeps .123, and the TRC start line adds one more digit, .123.4. Neither rounds.
  const auto start = at(2025, 12, 16, 16, 20, 0, 123'456'789);
  EXPECT_EQ(trace_header(TraceMode::CanAscii, start),
            "date Tue Dec 16 04:20:00.123 PM 2025\r\nbase hex  timestamps absolute\r\ninternal events logged\r\n");
  const std::string trc = trace_header(TraceMode::PcanTrace, start);
  EXPECT_NE(trc.find("\r\n;   Start time: 16.12.2025 16:20:00.123.4\r\n"), std::string::npos);
  EXPECT_NE(trc.find(";   Generated by Haldora v2.0.0\r\n"), std::string::npos);
  // STARTTIME is a day count from 30 December 1899 with the time as a fraction. The time enters in
  // whole milliseconds: 58800.123 s / 86400 s = 0.6805569792. Using the full nanoseconds would
  // change the last digits.
  EXPECT_EQ(trc.rfind(";$FILEVERSION=2.1\r\n;$STARTTIME=46007.6805569792", 0), 0u) << trc;
  const std::string rule = ";" + std::string(79, '-') + "\r\n";
  EXPECT_NE(trc.find(rule), std::string::npos);
  const std::string columns =
      ";   Message   Time Offset [ms]    Type    Bus   ID [hex]   Rx/Tx   Data Length Code   Data [hex] ...";
  // Checks the literal above, so that a blank lost while editing it shows up here and not just as
  // a failed search.
  EXPECT_EQ(columns.size(), 100u);
  EXPECT_NE(trc.find(columns + "\r\n"), std::string::npos);
  EXPECT_EQ(trace_header(TraceMode::CommaSeparated, start), "Time,Bus,Ident,Direction,DLC,Data\r\n");
  // Five past midnight has to read 12:05 AM, and the day keeps its leading zero. The 37 characters
  // are the first line with its carriage return.
  EXPECT_EQ(trace_header(TraceMode::CanAscii, at(2025, 1, 5, 0, 5, 9, 0)).substr(0, 37),
            "date Sun Jan 05 12:05:09.000 AM 2025\r");
}

TEST(ExportDriver, CstCalendarRow) {
  using fenwyr_files::trace::comma_separated_row;
  const auto start = at(2025, 12, 16, 16, 20, 0, 0);
  // The first field is an offset in seconds that is added to the start; the remaining fields pass
  // through unchanged. The fraction keeps its six digits.
  EXPECT_EQ(comma_separated_row(start, "1.500000,CAN 0,0x123,Rx,2,01 02"),
            "2025/12/16 16:20:01.500000,CAN 0,0x123,Rx,2,01 02");
  // 3605 s is one hour and five seconds, which carries into the hour. An offset without a fraction
  // gives a time without one.
  EXPECT_EQ(comma_separated_row(start, "3605,x"), "2025/12/16 17:20:05,x");
  // A first field that is not a number gives no row.
  EXPECT_EQ(comma_separated_row(start, "abc,x"), std::nullopt);
}

}  // namespace

namespace {

TEST(ExportDriver, IntoAnOpenFileOfTheCaller) {
  SampleLog log;
  ASSERT_TRUE(export_log(log.reader, options_in(log.dir), log.dir / "by_path.csv", "", {}).has_value());
  const auto into = log.dir / "into.csv";
  // The descriptor belongs to the test, which closes it after the export. It stays open across the
  // call because the opener hands it over on demand.
  const int fd = ::open(into.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  int opened = 0;
  const zvd::export_::OutputOpener open = [&]() -> std::expected<std::unique_ptr<fx::OutputFile>, fx::IoError> {
    ++opened;
    return zvd::export_::fd_output_file(fd);
  };
  // There is no path to take an extension from, so the format is passed as text.
  auto stats = zvd::export_::export_log_into(log.reader, options_in(log.dir), "csv", "", open, {});
  ::close(fd);
  ASSERT_TRUE(stats.has_value()) << stats.error().text();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(*stats, zvd::reader::ReadStats{});
  EXPECT_EQ(testkit::TempDir::read(into), testkit::TempDir::read(log.dir / "by_path.csv"));

  // Nothing is opened for a format no writer knows.
  auto bad = zvd::export_::export_log_into(log.reader, options_in(log.dir), "txt", "", open, {});
  ASSERT_FALSE(bad.has_value());
  // The count is still 1 from the first export. The descriptor is closed by now, so a call to the
  // opener would have handed out a dead one.
  EXPECT_EQ(opened, 1);
}

}  // namespace

namespace {

// Reading ahead, extracting, deflating and formatting on worker threads must
// not change a single byte: a log long enough for many read-ahead
// hand-overs, data blocks and row blocks is exported with one thread and
// with several. Its messages (one multiplexed) are extracted on different
// threads, and the last record, an ADC sample, ends a resampled grid. The
// frames of a second bus come late in long runs.
TEST(ExportDriver, ThreadsDoNotChangeTheOutput) {
  // The value equals kCanErrors, which is free here because this test's config adds no CAN error
  // block.
  constexpr std::uint16_t kSecondIf = 3;
  constexpr std::uint16_t kSecondMsg = 4;
  testkit::TempDir dir;
  const auto path = dir / "Long_1234567_20251216_162000.zvd";
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < 30'000; ++i) {
    const auto b = static_cast<std::uint8_t>(i);
    // Three identifiers take turns. For 0x102 the first byte is the multiplexer value i % 7 % 3,
    // which is 0, 1 or 2: frame 8 carries 1, frame 14 carries 0.
    records.push_back(testkit::can_record(ef::kCanMsg, 1000 + 4 * i, 0x100 + i % 3, 0,
                                          {i % 3 == 2 ? static_cast<std::uint8_t>(i % 7 % 3) : b, static_cast<std::uint8_t>(b * 3),
                                           static_cast<std::uint8_t>(i >> 8), 7, 0, 0, 0,
                                           static_cast<std::uint8_t>(255 - b)}));
    if (i % 3 == 0) records.push_back(testkit::sample_f32(ef::kAdc, 1001 + 4 * i, static_cast<float>(i) / 7.0f));
  }
  // A second bus whose frames reach the log in runs of 500 well after the
  // first bus's frames of their time, some at the very stamps of those:
  // its groups merge the two buses over many blocks.
  {
    std::vector<testkit::LogBytes> merged;
    std::size_t next = 0;
    for (std::uint32_t run = 0; run < 20; ++run) {
      // Each run first copies the older records up to an index limit, then adds 500 late frames.
      // Run 0 copies 3000 records, reaching time 9996, and then adds second-bus frames from 1000
      // to 4995.
      for (; next < records.size() && next < (run + 2) * 1500; ++next) merged.push_back(records[next]);
      for (std::uint32_t k = 0; k < 500; ++k) {
        const std::uint32_t i = run * 500 + k;
        // Every fifth frame gets the offset 0 and so the exact stamp of a first-bus frame: 1000 +
        // 8 * i is also the time of first-bus frame 2 * i. The others fall 3 later, between two of
        // those frames.
        merged.push_back(testkit::can_record(kSecondMsg, 1000 + 8 * i + (i % 5 == 0 ? 0 : 3), 0x100 + i % 2, 0,
                                             {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 1, 2,
                                              3, 4, 5, 6}));
      }
    }
    // The runs use up 31,500 of the 40,000 records; the rest must be appended or the end of the
    // first bus would be lost.
    merged.insert(merged.end(), records.begin() + static_cast<std::ptrdiff_t>(next), records.end());
    records = std::move(merged);
  }
  // Its time is 126000, well past the last frame at 120996, so a resampled grid goes on after the
  // other channels have ended.
  records.push_back(testkit::sample_f32(ef::kAdc, 1000 + 4 * 30'000 + 5'000, 1.5f));
  auto config = ef::config();
  ef::zc::can_interface(config, kSecondIf, 1);
  ef::zc::can_message(config, kSecondMsg, kSecondIf);
  testkit::ZvdLogBuilder builder(ef::zc::config_area(config));
  builder.records(records);
  builder.write(path);
  auto reader = zvd::reader::open_file(path);
  ASSERT_TRUE(reader.has_value()) << reader.error().text();

  auto sel = std::make_shared<fx::ExportSelection>();
  for (std::uint32_t id : {0x100u, 0x101u}) {
    // Entries live in a vector that the second bus's entry may move, so
    // each is looked up again where it is used.
    const auto first_bus = ef::message(fmt::format("M{:X}", id), id);
    // The result is dropped on purpose: the call puts the first bus's entry into the vector ahead
    // of the second bus's.
    fx::message_entry(sel->messages, 0, first_bus);
    // Both buses use the identifiers 0x100 and 0x101, so the bus number is what keeps their
    // entries apart.
    fx::add_message_channels(fx::message_entry(sel->messages, 1, ef::message(fmt::format("B{:X}", id), id)),
                             ef::signal(fmt::format("B{:X}_Count", id), 0, 16));
    // The four signals start at bits 0, 16, 32 and 48. The last is 16 bits wide and ends exactly
    // at the end of the eight bytes.
    for (std::uint16_t s = 0; s < 4; ++s) {
      fx::add_message_channels(fx::message_entry(sel->messages, 0, first_bus),
                               ef::signal(fmt::format("S{:X}_{}", id, s), static_cast<std::uint16_t>(16 * s),
                                          s == 3 ? 16 : 12, 0.1 * (s + 1), -3.0));
    }
  }
  {
    // Holding the reference is fine in this block, as no further entry is added while it is in
    // use.
    auto& entry = fx::message_entry(sel->messages, 0, ef::message("Muxed", 0x102));
    auto mux = ef::signal("Mux", 0, 8);
    mux.Type = ef::dm::DbcSignalType::Mode;
    fx::add_message_channels(entry, mux);
    // Both dependent signals read the same byte, and the multiplexer value decides which applies.
    // Frames with the value 0 belong to neither mode, so the two channels have fewer samples than
    // the multiplexer.
    for (std::uint16_t mode = 1; mode <= 2; ++mode) {
      auto dependent = ef::signal(fmt::format("In{}", mode), 8, 8, 0.5 * mode);
      dependent.Type = ef::dm::DbcSignalType::ModeDependent;
      dependent.Mode = mode;
      fx::add_message_channels(entry, dependent);
    }
  }
  fd::ResampleSettings grid;
  grid.rate_ms = 1;
  grid.method = fd::ResampleMethod::Linear;
  grid.axis = fd::TimeAxisStart::FirstSampleInFile;
  grid.after_last = fd::kFillDuplicate;

  struct Case {
    const char* name;
    const char* csv_format;
    bool compress;
    bool resampled = false;
  };
  const Case cases[] = {
      {"plain.mf4", "", false}, {"deflated.mf4", "", true},         {"rows.csv", "", false},
      {"rows_full.csv", "_FullDateTime", false}, {"regional.csv", "regional", false},
      {"columns.parquet", "", false}, {"resampled.csv", "", false, true},
  };
  // The first count is the reference: the output on one thread is what the others are compared
  // with.
  const unsigned thread_counts[] = {1, 3, 6, 8, 16};
  for (const Case& c : cases) {
    std::string bytes[std::size(thread_counts)];
    for (std::size_t k = 0; k < std::size(thread_counts); ++k) {
      fx::ExportOptions o = options_in(dir);
      o.selection = sel;
      o.use_mf4_compression = c.compress;
      o.mf4_block_limit = 4096;  // many data blocks in flight at once
      o.threads = thread_counts[k];
      if (c.resampled) o.resampling = grid;
      // The index in front keeps the outputs apart and leaves the extension, which selects the
      // format, as it was.
      const auto out = dir / (std::to_string(k) + c.name);
      auto r = export_log(*reader, o, out, c.csv_format, {});
      ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().text();
      bytes[k] = testkit::TempDir::read(out);
    }
    // Two empty or very short files would also be equal, so the size shows that the comparison
    // covers real output.
    EXPECT_GT(bytes[0].size(), 100'000u) << c.name;
    for (std::size_t k = 1; k < std::size(thread_counts); ++k) {
      // Comparing inside EXPECT_TRUE keeps gtest from printing two very large strings when they
      // differ.
      EXPECT_TRUE(bytes[0] == bytes[k]) << c.name << ": the export on " << thread_counts[k] << " threads differs";
    }
  }
}

}  // namespace
