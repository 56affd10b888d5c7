/*
 * Builds small in-memory traces, exports them to temporary folders as ASC, BLF or CSV, and checks
 * what can be read back. The helpers at the top make single entries and gather them into a
 * TraceRing; export_trace writes it, and the result is compared either as raw text or through
 * live_export_check.py, whose output python() splits into lines. The fixed stamp feeds both the
 * export and the expected times, so the two must change together. The LiveExportJob tests run the
 * same export behind a fake file dialog, where the job must be spawned, its dialog answered and
 * its slot polled, in that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "live/trace_export.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora::live {
namespace live_export_test {

namespace fs = std::filesystem;
namespace zt = zvd::trace;

// 2024-03-05 14:07:09.123, a Tuesday afternoon: the ASC date's 12-hour
// clock and English names show in one stamp.
ExportStamp stamp() {
  using namespace std::chrono;
  // This is a local time and carries no zone, so it matches kStampEpoch only where local time is
  // UTC.
  return local_days{year{2024} / March / 5} + hours{14} + minutes{7} + seconds{9} + milliseconds{123};
}
// The same instant as seconds since 1970 (the readers run under TZ=UTC).
constexpr double kStampEpoch = 1709647629.123;

// Values run upward from first and wrap at 256: counting(3, 0xA0) gives a0 a1 a2, and counting(2,
// 0xFE) ends exactly at ff. Neighbouring bytes differ, so a shifted or cut payload shows in a
// comparison.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t first = 1) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// The bus is zero-based here: bus 2 reads back as ch=2 through python-can but as ch=3 in the raw
// BLF objects. The four flags are positional, so a call that needs only tx must still spell out
// fd, brs and extended.
LiveEntry can(double time, std::uint32_t id, std::vector<std::uint8_t> data, std::uint8_t bus = 0, bool fd = false,
              bool brs = false, bool extended = false, bool tx = false) {
  zt::CanFrameRow row;
  row.id = id;
  // Taken before the move below, since data can't be relied on for its size afterwards.
  row.length = static_cast<std::uint16_t>(data.size());
  row.data = std::move(data);
  row.fd = fd;
  row.brs = brs;
  row.extended = extended;
  row.tx = tx;
  row.bus = bus;
  return RecordEntry{TraceRecord{time, 0, false, row}};
}

LiveEntry can_error(double time, std::uint8_t bus, std::uint8_t code) {
  zt::CanErrorRow row;
  row.bus = bus;
  row.code = code;
  return RecordEntry{TraceRecord{time, 0, false, row}};
}

// The parity argument is stored as no_response. The three flags are independent, so one entry can
// carry several at once, as the 1.4 s entry of the BLF object test does.
LiveEntry lin(double time, std::uint8_t id, std::vector<std::uint8_t> data, bool parity = false, bool checksum = false,
              bool transmit = false) {
  zt::LinFrameRow row;
  row.id = id;
  row.length = static_cast<std::uint8_t>(data.size());
  row.data = std::move(data);
  row.no_response = parity;
  row.checksum_error = checksum;
  row.transmit_error = transmit;
  return RecordEntry{TraceRecord{time, 0, false, row}};
}

// A named signal value wrapped as a record rather than as a decoded value. It has no counterpart
// in expected_frames, so the trace formats have to pass over it.
LiveEntry named(double time, std::string name, double value) {
  return RecordEntry{TraceRecord{time, 0, false, zt::SignalValueRow{std::move(name), value}}};
}

// Returns the bare value; the caller wraps it in ValueEntry or PlainValueEntry, and the CSV export
// has to accept both.
DecodedValue value(double time, std::string bus, std::string name, double v, std::string unit) {
  DecodedValue d;
  d.bus = SharedText(std::move(bus));
  d.name = SharedText(std::move(name));
  d.unit = SharedText(std::move(unit));
  d.value = v;
  d.time = time;
  return d;
}

TraceRing ring(std::vector<LiveEntry> entries) {
  TraceRing r;
  for (auto& e : entries) r.push_back(std::move(e));
  return r;
}

// Every bus record kind the export writes, with entries both formats leave
// out between them.
TraceRing bus_trace() {
  std::vector<LiveEntry> entries;
  entries.push_back(can(0.5, 0x123, counting(8)));
  entries.push_back(named(0.6, "Supply", 12.5));
  entries.push_back(can(0.75, 0x1ABCDEF, counting(3, 0xA0), 1, false, false, true, true));
  entries.push_back(lin(0.8, 0x21, counting(4)));
  double t = 1.0;
  // Payload sizes on both sides of the 8-byte classic limit, each with its own identifier and
  // time: n = 20 gives id 0x314 at 2.0 s. Quarter-second steps are exact in binary, so t gathers
  // no rounding error.
  for (std::size_t n : {1, 3, 5, 7, 20}) {
    entries.push_back(can(t, 0x300 + static_cast<std::uint32_t>(n), counting(n, 0x10), 2, true, true));
    t += 0.25;
  }
  entries.push_back(can(2.5, 0x7FF, counting(12), 2, true, false));
  entries.push_back(can_error(2.75, 0, 4));
  // None of the LIN entries appears in expected_frames, so the comparison also shows that they
  // don't disturb the CAN frames around them.
  entries.push_back(lin(2.8, 0x22, counting(2), false, true));
  entries.push_back(lin(2.85, 0x23, counting(2), false, false, true));
  entries.push_back(lin(2.9, 0x24, counting(2), true));
  entries.push_back(ValueEntry{value(2.95, "CAN 1", "Speed", 3.0, "km/h")});
  LiveEntry assembled = can(3.0, 0x18FEF100, counting(8), 0, false, false, true);
  // A hidden record must not be exported: expected_frames goes from 2.75 straight to 3.25 with
  // nothing at 3.0.
  std::get<RecordEntry>(assembled).record.hidden = true;
  entries.push_back(std::move(assembled));
  entries.push_back(can(3.25, 0x7E8, counting(2, 0xFE)));
  return ring(std::move(entries));
}

// A final line feed adds no empty last line, but blank lines inside are kept: "a\n\nb\n" gives
// "a", "" and "b". Carriage returns stay on the line, and empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::vector<std::string> python(std::vector<std::string> args) {
  // The first argument selects what the script does: frames, objects or csv.
  const auto run = testkit::run_python(fs::path(HALDORA_TEST_DIR) / "live_export_check.py", args);
  // EXPECT rather than ASSERT, because the fatal form can't be used in a function that returns a
  // value. After a failed run the caller still compares whatever output there was.
  EXPECT_EQ(run.status, 0) << run.output;
  return lines(run.output);
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to compare with fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

// The messages python-can reads, as its reader gives them (times relative
// to the export's start stamp): ASC and BLF agree on every one.
std::vector<std::string> expected_frames(bool blf) {
  // At 0.5 s this gives 1709647629.623000. Doubles of this size lie about 0.24 microseconds apart,
  // so six decimals are as many as can be compared.
  auto at = [](double t) { return fmt::format("{:.6f}", kStampEpoch + t); };
  // The readers differ only in the identifier kind they give an error frame.
  std::vector<std::string> out = {
      at(0.5) + " ch=0 id=123 ext=0 fd=0 brs=0 err=0 rx=1 dlc=8 data=0102030405060708",
      at(0.75) + " ch=1 id=1abcdef ext=1 fd=0 brs=0 err=0 rx=0 dlc=3 data=a0a1a2",
      at(1.0) + " ch=2 id=301 ext=0 fd=1 brs=1 err=0 rx=1 dlc=1 data=10",
      at(1.25) + " ch=2 id=303 ext=0 fd=1 brs=1 err=0 rx=1 dlc=3 data=101112",
      at(1.5) + " ch=2 id=305 ext=0 fd=1 brs=1 err=0 rx=1 dlc=5 data=1011121314",
      at(1.75) + " ch=2 id=307 ext=0 fd=1 brs=1 err=0 rx=1 dlc=7 data=10111213141516",
      at(2.0) + " ch=2 id=314 ext=0 fd=1 brs=1 err=0 rx=1 dlc=20 data=101112131415161718191a1b1c1d1e1f20212223",
      at(2.5) + " ch=2 id=7ff ext=0 fd=1 brs=0 err=0 rx=1 dlc=12 data=0102030405060708090a0b0c",
      at(2.75) + fmt::format(" ch=0 id=0 ext={:d} fd=0", !blf) + " brs=0 err=1 rx=1 dlc=0 data=",
      at(3.25) + " ch=0 id=7e8 ext=0 fd=0 brs=0 err=0 rx=1 dlc=2 data=feff",
  };
  return out;
}

TEST(LiveExport, PythonCanReadsEveryBusRecordOfBothTraceFormats) {
  testkit::TempDir dir;
  const TraceRing trace = bus_trace();
  for (const char* kind : {"asc", "blf"}) {
    SCOPED_TRACE(kind);
    const fs::path file = dir / fmt::format("live.{}", kind);
    ASSERT_TRUE(export_trace(file, trace, stamp()).has_value());
    // Turning one side into std::string compares the text; two char pointers would compare
    // addresses.
    EXPECT_EQ(python({"frames", kind, file.string()}), expected_frames(kind == std::string("blf")));
  }
  EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"live.asc", "live.blf"}));
}

TEST(LiveExport, AscHeaderNamesTheStampInEnglishOnATwelveHourClock) {
  testkit::TempDir dir;
  const fs::path file = dir / "live.asc";
  // An empty trace is no error for ASC: the file then holds just the three header lines. A CSV
  // without values is refused instead.
  ASSERT_TRUE(export_trace(file, ring({}), stamp()).has_value());
  EXPECT_EQ(testkit::TempDir::read(file),
            "date Tue Mar 05 02:07:09.123 PM 2024\r\nbase hex  timestamps absolute\r\ninternal events logged\r\n");
}

// The objects as written: CAN FD lengths by DLC code, padding, the LIN
// kinds, times cut to whole microseconds.
TEST(LiveExport, BlfObjectsCarryTheirKindsLengthsAndTimes) {
  testkit::TempDir dir;
  // Ten entries give eight objects: the 1.2 s frame and the 1.5 s LIN entry, which has only
  // no_response set, are left out. With a checksum error as well, the 1.4 s entry is written, as
  // type 12. Times before the start and NaN become 0, and 1.0000015 s is cut to 1000001
  // microseconds, written as 1000001000. The 20-byte frame shows dlc=11 beside valid=20.
  const TraceRing trace = ring({
      can(-0.5, 0x100, counting(2)),
      can(1.0000015, 0x101, counting(20), 0, true, true),
      can(1.1, 0x102, counting(7), 1, true, false),
      [] {
        LiveEntry nine = can(1.2, 0x103, counting(8));
        // The row now claims nine bytes while it holds eight and isn't CAN FD, so no object may
        // appear for it.
        std::get<zt::CanFrameRow>(std::get<RecordEntry>(nine).record.row).length = 9;
        return nine;
      }(),
      can(std::numeric_limits<double>::quiet_NaN(), 0x104, counting(1)),
      lin(1.3, 0x10, counting(3)),
      lin(1.4, 0x11, counting(3), true, true),
      lin(1.5, 0x12, counting(3), true),
      lin(1.6, 0x13, counting(3), false, false, true),
      can_error(1.7, 3, 1),
  });
  const fs::path file = dir / "live.blf";
  ASSERT_TRUE(export_trace(file, trace, stamp()).has_value());
  EXPECT_EQ(python({"objects", file.string()}),
            (std::vector<std::string>{
                "type=1 size=48 version=0 flags=2 time=0 ch=1",
                "type=101 size=92 version=0 flags=2 time=1000001000 ch=1 dlc=11 valid=20",
                "type=101 size=79 version=0 flags=2 time=1100000000 ch=2 dlc=7 valid=7",
                "type=1 size=48 version=0 flags=2 time=0 ch=1",
                "type=57 size=184 version=1 flags=2 time=1300000000 ch=1",
                "type=12 size=52 version=0 flags=2 time=1400000000 ch=1",
                "type=15 size=40 version=0 flags=2 time=1600000000 ch=1",
                "type=73 size=64 version=0 flags=2 time=1700000000 ch=4",
                "count=8 seen=8",
            }));
}

TEST(LiveExport, CsvValuesReadBackExactlyWithoutExponents) {
  testkit::TempDir dir;
  const std::vector<double> numbers = {1.0,    0.1,   -2.5,  1e21, 1e-7, 123456.789, -0.0,
                                       std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL,
                                       5e-324, 1.7976931348623157e308};
  std::vector<LiveEntry> entries;
  // A frame among the values must add no row, which the row count below confirms.
  entries.push_back(can(0.1, 0x1, counting(1)));
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The first three rows each put one character that needs quoting in a different column: a
    // comma in the bus, a line feed in the name, a quote in the unit.
    DecodedValue v = value(1.5 + static_cast<double>(i), i == 0 ? "CAN 1, engine" : "CAN 1",
                           i == 1 ? "Line\nbreak" : "Signal", numbers[i], i == 2 ? "in \"Hg" : "V");
    // Even positions use one kind of value entry and odd positions the other, so dropping either
    // kind would halve the rows.
    if (i % 2 == 0) {
      entries.push_back(ValueEntry{std::move(v)});
    } else {
      entries.push_back(PlainValueEntry{std::move(v)});
    }
  }
  const fs::path file = dir / "values.csv";
  ASSERT_TRUE(export_trace(file, ring(std::move(entries)), stamp()).has_value());
  std::vector<std::string> args = {"csv", file.string()};
  // Hexadecimal floating point carries every bit of a finite double, so the script receives the
  // exact numbers and not rounded decimals.
  for (double n : numbers) args.push_back(fmt::format("{:a}", n));
  const std::vector<std::string> rows = python(args);
  // Fatal, because the checks below index into rows.
  ASSERT_EQ(rows.size(), numbers.size());
  EXPECT_EQ(rows[0], R"(["1.500000", "CAN 1, engine", "Signal", "1", "V"])");
  // The raw string holds a backslash and an n, not a line feed: the script prints the break
  // escaped, which keeps each CSV row on one line for lines().
  EXPECT_EQ(rows[1], R"(["2.500000", "CAN 1", "Line\nbreak", "0.1", "V"])");
  EXPECT_EQ(rows[2], R"(["3.500000", "CAN 1", "Signal", "-2.5", "in \"Hg"])");
  EXPECT_EQ(rows[3], R"(["4.500000", "CAN 1", "Signal", "1000000000000000000000", "V"])");
  EXPECT_EQ(rows[7], R"(["8.500000", "CAN 1", "Signal", "NaN", "V"])");
  EXPECT_EQ(rows[8], R"(["9.500000", "CAN 1", "Signal", "Infinity", "V"])");
}

// A quote inside a field is doubled as well as enclosed. A lone carriage return and an empty text
// pass through unchanged.
TEST(LiveExport, CsvFieldQuotesOnlyCommasQuotesAndLineFeeds) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CAN 1", "CAN 1"},         {"a,b", "\"a,b\""},   {"in \"Hg", "\"in \"\"Hg\""},
      {"two\nlines", "\"two\nlines\""}, {"cr\ronly", "cr\ronly"}, {"", ""},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;
}

// The file name's extension picks the format; anything else is refused
// and leaves nothing behind.
TEST(LiveExport, FileNameChoosesTheFormat) {
  struct Case {
    std::string name;
    std::string starts;  // of the written file; empty: refused
  };
  // Letter case doesn't matter. To std::filesystem, ".csv" is a name without an extension, and
  // "trace." has just a dot for one; both are refused.
  const std::vector<Case> cases = {
      {"trace.CSV", "Time (s),Bus,Signal,Value,Unit\n"},
      {"trace.Asc", "date Tue Mar 05"},
      {"trace.BLF", "LOGG"},
      {"trace", ""},
      {"trace.txt", ""},
      {".csv", ""},
      {"trace.", ""},
  };
  // Holds a frame and a decoded value, so no format is refused for want of content and the name
  // alone decides.
  const TraceRing trace = ring({can(0.5, 0x123, counting(2)), ValueEntry{value(0.5, "CAN 1", "Speed", 2.0, "")}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so the listing shows only what this one export left.
    testkit::TempDir dir;
    const auto written = export_trace(dir / c.name, trace, stamp());
    if (c.starts.empty()) {
      EXPECT_EQ(written, std::unexpected(std::string("Choose an .asc or .blf file")));
      EXPECT_TRUE(folder_names(dir.path()).empty());
    } else {
      ASSERT_TRUE(written.has_value()) << written.error();
      EXPECT_EQ(testkit::TempDir::read(dir / c.name).substr(0, c.starts.size()), c.starts);
      EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{c.name});
    }
  }
}

TEST(LiveExport, FailuresLeaveTheFolderAsItWas) {
  testkit::TempDir dir;
  const TraceRing records = ring({can(0.5, 0x123, counting(2))});
  // A CSV without decoded values keeps the file it would have replaced.
  const fs::path kept = dir.write("values.csv", "earlier export\n");
  EXPECT_EQ(export_trace(kept, records, stamp()), std::unexpected(std::string("No decoded values to export")));
  EXPECT_EQ(testkit::TempDir::read(kept), "earlier export\n");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"values.csv"});

  // The folder went away after the dialog closed.
  const TraceRing both = ring({can(0.5, 0x123, counting(2)), ValueEntry{value(0.5, "CAN 1", "Speed", 2.0, "")}});
  // The trace includes a decoded value so that the CSV case gets as far as the missing folder
  // instead of stopping at "No decoded values to export".
  for (const char* name : {"gone/live.asc", "gone/live.blf", "gone/live.csv"}) {
    const fs::path path = dir / name;
    EXPECT_EQ(export_trace(path, both, stamp()),
              std::unexpected("Cannot export to " + path.string() + ": The destination folder does not exist."));
  }
  // The missing folder must not have been created by the attempts either.
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"values.csv"});
}

TEST(LiveExport, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
  testkit::TempDir dir;
  const fs::path target = dir.write("live.asc", "older");
  ASSERT_TRUE(export_trace(target, ring({can(0.5, 0x123, counting(2))}), stamp()).has_value());
  // Three header lines and one line for the frame.
  EXPECT_EQ(lines(testkit::TempDir::read(target)).size(), 4u);
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"live.asc"});
}

// The job: the dialog, the busy slot back once it closed, the lent ring
// let go before the outcome arrives.
struct LiveExportJob : ::testing::Test {
  // Declared before context, which is built from it; members are destroyed in reverse order, so
  // context is released first.
  testkit::gui::HeadlessContext headless{{800.0f, 600.0f}};
  gui::GuiContextHandle context =
      std::make_shared<gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  ExportSlot slot;

  LiveExportJob() { file_picker::set_dialog_backend(dialogs); }
  // A test that stops at a failed ASSERT can leave its dialog open. Answering it as cancelled lets
  // the waiting job go on before the fake backend is taken out.
  ~LiveExportJob() override {
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    file_picker::set_dialog_backend(nullptr);
  }

  // Polls the slot for about five seconds at least (1000 tries, 5 ms apart), then returns an
  // error, so a stuck job fails the test instead of hanging it.
  std::expected<ExportOutcome, std::string> wait() {
    for (int i = 0; i < 1000; ++i) {
      if (auto polled = file_picker::poll_job(slot, nullptr)) return std::move(*polled);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::unexpected(std::string("no outcome"));
  }
};

TEST_F(LiveExportJob, WritesTheChosenPathAndGivesEverythingBack) {
  testkit::TempDir dir;
  auto lent = std::make_shared<TraceRing>(ring({can(0.5, 0x123, counting(2))}));
  // Watches the ring without keeping it alive. Once the test drops its own pointer, expiry means
  // that the job has let go too.
  std::weak_ptr<TraceRing> watch = lent;
  file_picker::spawn_job(slot, context, "Save datalog", true, ExportInputs{file_picker::FileDialog{}, lent, stamp()},
                         &export_job);
  lent.reset();
  // The busy state is checked while the dialog is known to be open; checking before this wait
  // would race with the job.
  ASSERT_TRUE(dialogs->wait_shown(1));
  EXPECT_TRUE(file_picker::shared_state(*context)->busy.load());
  EXPECT_EQ(file_picker::shared_state(*context)->pending_jobs.load(), 1u);
  dialogs->answer(std::vector<fs::path>{dir / "live.blf"});
  const auto outcome = wait();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_EQ(outcome->path, dir / "live.blf");
  // Two layers: the outer one says that an export was attempted, the inner one that it succeeded.
  ASSERT_TRUE(outcome->result.has_value());
  EXPECT_TRUE(outcome->result->has_value());
  // Checked without further waiting, so the job must release the ring before it delivers the
  // outcome.
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(file_picker::shared_state(*context)->busy.load());
  EXPECT_EQ(file_picker::shared_state(*context)->pending_jobs.load(), 0u);
  EXPECT_TRUE(fs::exists(dir / "live.blf"));
}

TEST_F(LiveExportJob, ACancelledDialogSendsNoPathAndNoResult) {
  auto lent = std::make_shared<TraceRing>(ring({can(0.5, 0x123, counting(2))}));
  std::weak_ptr<TraceRing> watch = lent;
  file_picker::spawn_job(slot, context, "Save datalog", true, ExportInputs{file_picker::FileDialog{}, lent, stamp()},
                         &export_job);
  lent.reset();
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->answer(std::nullopt);
  const auto outcome = wait();
  // Cancelling is not an error: the outcome arrives normally, with both its path and its result
  // empty.
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_FALSE(outcome->path.has_value());
  EXPECT_FALSE(outcome->result.has_value());
  EXPECT_TRUE(watch.expired());
}

}  // namespace live_export_test
}  // namespace haldora::live
