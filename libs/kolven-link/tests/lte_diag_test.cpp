/*
 * Drives the LTE diagnostics monitor with ready-made lines and checks what it records. A test
 * hands lines over through flush_block, add_line or add_app_text, then reads back the entries, the
 * pending command, the upload state or the summary. The order of lines matters, because a later
 * line can change an earlier entry: an upload result fills in the note on its start line, and a
 * modem error marks the command that caused it. Some tests also attach a spool, which writes the
 * same lines to a file, and compare or search that file. Plain helper functions are checked with
 * tables of inputs and expected texts.
 */
#include "kolven_link/lte/diag.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kolven_link::lte {
namespace {

using namespace std::chrono;

// Noon UTC+1 on 2026-03-01.
LteTime noon() {
  // The instant is held in UTC with the zone offset beside it: 11:00 UTC plus 3600 s is printed as
  // 12:00:00.000.
  return LteTime{sys_days{year{2026} / 3 / 1} + hours{11} + milliseconds{0}, seconds{3600}};
}

// Puts the block straight into line_block, so the byte intake and its line splitting are bypassed.
// Anything left there from before is replaced, not extended.
void feed(LteMonitor& m, std::string_view block) {
  m.line_block = std::string(block);
  m.flush_block(noon());
}

std::string read_all(const std::string& path) {
  // Binary mode keeps the "\r\n" line ends as they were written; the text and size comparisons
  // count those bytes.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp fills in the six X characters in place, so it needs a writable buffer of its own.
    std::string tmpl = (std::filesystem::temp_directory_path() / "lte-diag-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  // Removes the directory with whatever is still in it. Declare a TempDir before the monitor and
  // the spool handle, so that it is destroyed after them.
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(LteDiag, FormatLogLine) {
  LteLogEntry e{"+CESQ: 99,99,255,255,20,40", std::nullopt, std::nullopt, noon(), false, LteSource::Modem};
  // The values are indices, not decibels: 40 gives -141 + 40 = -101 dBm, and 20 gives -20 + 20 / 2
  // = -10.0 dB. 99 and 255 mean that the modem does not know the value.
  e.comment = signal_comment(CesqValues{99, 99, 255, 255, 20, 40});
  EXPECT_EQ(format_log_line(e),
            "12:00:00.000 [Modem] +CESQ: 99,99,255,255,20,40\t# LTE RSRP -101 dBm, RSRQ -10.0 dB (fair); no "
            "UMTS/RSSI values.");
  // The dots and the blank at the end of the comment shrink to a single full stop before the extra
  // text is joined on with one space.
  e.comment = "Waiting... ";
  e.extra = "done.";
  e.time.utc += milliseconds{45'296'789};  // 12:34:56.789 later
  // Noon plus 12:34:56.789 passes midnight, so the clock wraps to 00:34:56.789; the line shows no
  // date.
  EXPECT_EQ(format_log_line(e), "00:34:56.789 [Modem] +CESQ: 99,99,255,255,20,40\t# Waiting. done.");
}

TEST(LteDiag, SignalComments) {
  // In the third case the indices give RSRP -141 + 46 = -95, RSRQ -20 + 33 / 2 = -3.5, RSCP -121 +
  // 40 = -81, EcNo -24.5 + 20 / 2 = -14.5 and RSSI -111 + 30 = -81. The last case has RSRQ without
  // RSRP: the missing half reads "n/a" and no quality word follows.
  const std::vector<std::pair<CesqValues, std::string>> cases = {
      {{99, 99, 255, 255, 255, 255}, "All values not known: modem out of service / no cell"},
      {{99, 0, 255, 255, 255, 255}, "BER RXQUAL 0; no LTE/UMTS/RSSI values"},
      {{30, 99, 40, 20, 33, 46},
       "LTE RSRP -95 dBm, RSRQ -3.5 dB (good); UMTS RSCP -81 dBm, EcNo -14.5 dB; RSSI -81 dBm"},
      {{99, 99, 255, 255, 20, 255}, "LTE RSRP n/a, RSRQ -10.0 dB; no UMTS/RSSI values"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(signal_comment(v), text);
}

TEST(LteDiag, FlushBlockSplitsAtMarkers) {
  LteMonitor m;
  // A block of nothing but the marker stays one entry; no empty text is split off in front of it.
  feed(m, "####");
  feed(m, "a####b");
  feed(m, "OK###ZVD START bytes=100");
  // Control and non-ASCII bytes turn into dots one for one, line ends included, while the blanks
  // at both ends are removed.
  feed(m, " \x01\xff+CSQ: 1,2\r\n ");
  const auto& e = m.entries();
  // The four blocks give 1 + 2 + 2 + 1 entries, since text in front of a marker becomes an entry
  // of its own.
  ASSERT_EQ(e.size(), 6U);
  EXPECT_EQ(e[0].text, "####");
  EXPECT_EQ(e[1].text, "a");
  EXPECT_EQ(e[1].source, LteSource::Modem);
  EXPECT_EQ(e[2].text, "####b");
  EXPECT_EQ(e[2].source, LteSource::Kolven);
  EXPECT_EQ(e[3].text, "OK");
  EXPECT_EQ(e[3].source, LteSource::Modem);
  EXPECT_EQ(e[4].text, "###ZVD START bytes=100");
  EXPECT_EQ(e[4].source, LteSource::Kolven);
  EXPECT_EQ(e[4].comment,
            "Firmware starts an S3 ZVD upload of 100 bytes; the measured speed is appended when it completes");
  EXPECT_EQ(e[5].text, "..+CSQ: 1,2..");
  EXPECT_TRUE(m.line_block.empty());
}

TEST(LteDiag, BlockTimeWinsOverCallTime) {
  LteMonitor m;
  LteTime early = noon();
  early.utc -= seconds{5};
  m.line_block = "OK";
  // A block time that is already set is the arrival time of the block's first byte, so it must win
  // over the time given to flush_block. The flush clears it, or the next block would inherit it.
  m.block_time = early;
  m.flush_block(noon());
  ASSERT_EQ(m.entries().size(), 1U);
  EXPECT_EQ(m.entries()[0].time, early);
  EXPECT_FALSE(m.block_time);
}

TEST(LteDiag, EchoOfTheLastCommand) {
  LteMonitor m;
  // The same text three times in a row: the second is taken as the modem's echo of the first. That
  // uses up the match, so the third counts as a new command.
  feed(m, "AT+CSQ");
  feed(m, "AT+CSQ");
  feed(m, "AT+CSQ");
  const auto& e = m.entries();
  ASSERT_EQ(e.size(), 3U);
  EXPECT_EQ(e[0].source, LteSource::Kolven);
  EXPECT_EQ(e[0].comment, "Read RSSI and BER; this is not LTE RSRP/RSRQ quality");
  EXPECT_EQ(e[1].source, LteSource::Modem);
  EXPECT_EQ(e[1].comment, "Echo of the previous command (ATE0 not active yet)");
  EXPECT_EQ(e[2].source, LteSource::Kolven);
  EXPECT_EQ(e[2].comment, e[0].comment);
}

TEST(LteDiag, AttentionAndPendingCommand) {
  LteMonitor m;
  feed(m, "AT+COPS?");
  // pending_command is an index into entries, so 0 is a valid value and differs from having no
  // pending command.
  EXPECT_EQ(m.pending_command(), 0U);
  feed(m, "+CME ERROR: 10");
  feed(m, "OK");
  // The error marks the command that caused it, entry 0, and not the line that carries the error
  // text.
  EXPECT_TRUE(m.entries()[0].attention);
  EXPECT_FALSE(m.entries()[1].attention);
  EXPECT_FALSE(m.pending_command());

  feed(m, "AT+CSQ");
  // "OKAY" does not end the command, although it begins with "OK"; "OK 1" below does, because the
  // word stands alone.
  feed(m, "OKAY");
  // Three lines came before this command, so its index is 3.
  EXPECT_EQ(m.pending_command(), 3U);
  feed(m, "OK 1");
  EXPECT_FALSE(m.pending_command());

  m.add_line(noon(), LteSource::Kolven, "AT+CEREG?", std::nullopt);
  // A disconnect marks its own line for attention and also clears the command that was still
  // waiting.
  m.add_line(noon(), LteSource::Kolven, "###DISCONNECT FROM LTE", std::nullopt);
  EXPECT_TRUE(m.entries().back().attention);
  EXPECT_FALSE(m.pending_command());
}

TEST(LteDiag, AppTextLines) {
  LteMonitor m;
  // Empty lines are skipped, blanks and stray carriage returns around a line are cut, and the last
  // line counts without a line feed.
  m.add_app_text(noon(), "first\r\n\n  second  \r\nthird\r\r");
  ASSERT_EQ(m.entries().size(), 3U);
  EXPECT_EQ(m.entries()[1].text, "second");
  EXPECT_EQ(m.entries()[2].text, "third");
  EXPECT_EQ(m.entries()[2].source, LteSource::App);
}

TEST(LteDiag, TrimmingMovesPendingIndices) {
  LteMonitor m;
  for (std::size_t i = 0; i < 5'200; ++i) m.add_line(noon(), LteSource::App, "line " + std::to_string(i + 1), std::nullopt);
  m.add_line(noon(), LteSource::Kolven, "AT+CSQ", std::nullopt);  // index 5,200
  m.add_line(noon(), LteSource::Kolven, "###ZVD START file=a bytes=5", std::nullopt);
  for (std::size_t i = m.entries().size(); i < 50'000; ++i) m.add_line(noon(), LteSource::App, "x", std::nullopt);
  EXPECT_EQ(m.trims(), 0U);
  // The 50,001st line goes over the limit and drops the oldest 5,000 in one go, which leaves
  // 45,001.
  m.add_line(noon(), LteSource::App, "last", std::nullopt);
  EXPECT_EQ(m.trims(), 1U);
  EXPECT_EQ(m.dropped(), 5'000U);
  EXPECT_EQ(m.entries().size(), 45'001U);
  EXPECT_EQ(m.entries().front().text, "line 5001");
  // Stored indices must move with the entries: 5,200 - 5,000 = 200 for the command and 5,201 -
  // 5,000 = 201 for the upload.
  EXPECT_EQ(m.pending_command(), 200U);
  ASSERT_TRUE(m.pending_upload());
  EXPECT_EQ(m.pending_upload()->start_line, 201U);
  m.add_line(noon(), LteSource::Kolven, "###ZVD OK time_ms=1000", std::nullopt);
  // The note lands on the start line only if the index was moved. 5 bytes in 1 s are 0.005 kB/s,
  // shown rounded as 0.01.
  EXPECT_EQ(m.entries()[201].extra, "ZVD S3 upload: 5 bytes in 1.000 s = 0.01 kB/s (0.000 Mbit/s).");
}

TEST(LteDiag, TrimmingDropsStalePendingState) {
  LteMonitor m;
  // This command and the upload start sit at indices 0 and 1, inside the 5,000 lines that the trim
  // drops. Their pending state must go too, as the indices would otherwise point at unrelated
  // lines.
  m.add_line(noon(), LteSource::Kolven, "AT+CSQ", std::nullopt);
  m.add_line(noon(), LteSource::Kolven, "###ZVD START file=a", std::nullopt);
  for (std::size_t i = 2; i <= 50'000; ++i) m.add_line(noon(), LteSource::App, "x", std::nullopt);
  EXPECT_FALSE(m.pending_command());
  EXPECT_FALSE(m.pending_upload());
}

TEST(LteDiag, SpoolReceivesLinesAndNotes) {
  TempDir dir;
  const std::string path = (dir.path / "lte.log").string();
  auto spool = LteSpool::create(path);
  ASSERT_TRUE(spool) << spool.error();
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The log may hold private traffic, so just the owner may read and write it.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  // Take the handle before the spool is moved into the monitor. It shares ownership of the file,
  // which keeps the file on disk after close_spool.
  auto handle = spool->path();

  LteMonitor m;
  m.add_line(noon(), LteSource::App, "hello", std::nullopt);
  // Starting the spool first writes the lines recorded so far, here "hello".
  ASSERT_EQ(m.start_spool(std::move(*spool)), std::nullopt);
  m.add_line(noon(), LteSource::Kolven, "###ZVD START file=a bytes=2000000", std::nullopt);
  m.add_line(noon(), LteSource::Kolven, "###ZVD OK file=a time_ms=4000", std::nullopt);
  // 2,000,000 bytes in 4 s are 500,000 bytes per second, or 500.00 kB/s, and times 8 that is 4.000
  // Mbit/s.
  const std::string note = "ZVD S3 upload: 2000000 bytes in 4.000 s = 500.00 kB/s (4.000 Mbit/s).";
  EXPECT_EQ(m.entries()[1].extra, note);
  const std::uint64_t written = *m.spool_bytes_written();
  m.close_spool();
  const std::string text = read_all(path);
  // In the view the note is attached to the start line, but that line is already in the file. The
  // spool therefore appends the note as a line of its own.
  EXPECT_EQ(text,
            "12:00:00.000 [App] hello\r\n"
            "\r\n12:00:00.000 [Kolven] ###ZVD START file=a bytes=2000000\r\n"
            "\r\n12:00:00.000 [Kolven] ###ZVD OK file=a time_ms=4000\r\n"
            "12:00:00.000 [App] " +
                note + "\r\n");
  EXPECT_EQ(written, text.size());
  // The view still holds the path; letting go removes the file.
  EXPECT_TRUE(std::filesystem::exists(path));
  handle.reset();
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LteDiag, SpoolWriteErrorKeepsLines) {
  // Writes to /dev/full fail as if the disk were full, which gives a write error without filling
  // one.
  int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  LteMonitor m;
  ASSERT_EQ(m.start_spool(LteSpool(fd, nullptr)), std::nullopt);  // nothing to write yet
  m.add_line(noon(), LteSource::App, "one", std::nullopt);
  // A failed write ends the spooling and leaves the error behind, but the monitor goes on
  // recording lines.
  ASSERT_TRUE(m.spool_error());
  EXPECT_FALSE(m.spool_bytes_written());
  m.add_line(noon(), LteSource::App, "two", std::nullopt);
  EXPECT_EQ(m.entries().size(), 2U);

  int fd2 = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd2, 0);
  // This time two lines are waiting to be written, so the start itself returns the error.
  EXPECT_TRUE(m.start_spool(LteSpool(fd2, nullptr)));
  EXPECT_FALSE(m.spool_bytes_written());
}

TEST(LteDiag, StartSpoolWritesDroppedNote) {
  TempDir dir;
  LteMonitor m;
  // The bound is inclusive, so 50,001 lines are added and one trim takes place before the spool
  // starts.
  for (std::size_t i = 0; i <= 50'000; ++i) m.add_line(noon(), LteSource::App, "x", std::nullopt);
  auto spool = LteSpool::create((dir.path / "s.log").string());
  ASSERT_TRUE(spool);
  auto handle = spool->path();
  ASSERT_EQ(m.start_spool(std::move(*spool)), std::nullopt);
  EXPECT_FALSE(m.spool_error());
  m.close_spool();
  const std::string text = read_all(handle->path);
  EXPECT_TRUE(text.starts_with("(the oldest 5000 lines were dropped; the log keeps the last 50000)\r\n"
                               "12:00:00.000 [App] x\r\n"));
  // The note is 68 bytes with its line end, and "12:00:00.000 [App] x" with its line end is 22.
  EXPECT_EQ(text.size(), 68U + 45'001U * 22U);
}

TEST(LteDiag, CredentialsAreRedacted) {
  // Command names match in either case, and a comma inside quotes does not split a field. For
  // AT+UPSD the second number decides: 2 and 3 are masked, while 1 carries the access point name
  // and stays readable.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"AT+QICSGP=1,1,\"internet\",\"user\",\"secret\",1", "AT+QICSGP=1,1,\"internet\",\"***\",\"***\",1"},
      {"at+qicsgp=1,1,\"apn\",\"u,x\",\"p\"", "at+qicsgp=1,1,\"apn\",\"***\",\"***\""},
      {"AT+QICSGP=1,1,\"apn\"", "AT+QICSGP=1,1,\"apn\""},
      {"AT+CPIN=1234", "AT+CPIN=***"},
      {"AT+CPIN=\"12345678\",\"1234\"", "AT+CPIN=\"***\",\"***\""},
      {"AT+CPIN?", "AT+CPIN?"},
      {"AT+UAUTHREQ=1,1,\"user\",\"pw\"", "AT+UAUTHREQ=1,1,\"***\",\"***\""},
      {"AT+UPSD=0,2,\"user\"", "AT+UPSD=0,2,\"***\""},
      {"AT+UPSD=0,3,\"pw\"", "AT+UPSD=0,3,\"***\""},
      {"AT+UPSD=0,1,\"apn\"", "AT+UPSD=0,1,\"apn\""},
      {"+CSQ: 1,2", "+CSQ: 1,2"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(redact_credentials(in), out) << in;

  TempDir dir;
  auto spool = LteSpool::create((dir.path / "r.log").string());
  ASSERT_TRUE(spool);
  auto handle = spool->path();
  LteMonitor m;
  ASSERT_EQ(m.start_spool(std::move(*spool)), std::nullopt);
  feed(m, "AT+QICSGP=1,1,\"internet\",\"user\",\"secret\",1");
  feed(m, "AT+QICSGP=1,1,\"internet\",\"user\",\"secret\",1");
  feed(m, "AT+CPIN=4711");
  ASSERT_EQ(m.entries().size(), 3U);
  EXPECT_EQ(m.entries()[1].source, LteSource::Modem);  // the echo still matches
  EXPECT_EQ(m.summary()[LteSummary::Apn], "internet");
  m.close_spool();
  const std::string text = read_all(handle->path);
  // The secrets must be missing from the displayed lines and from the spool file, which are
  // written by separate paths.
  for (const auto& e : m.entries()) {
    const std::string shown = format_log_line(e);
    EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("4711"), std::string::npos) << shown;
  }
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_EQ(text.find("\"user\""), std::string::npos);
  EXPECT_EQ(text.find("4711"), std::string::npos);
  // Shows that the command did reach the file in masked form, so the searches above did not pass
  // on an empty file.
  EXPECT_NE(text.find("AT+CPIN=***"), std::string::npos);
}

TEST(LteDiag, ResetIntakeKeepsLinesAndSummary) {
  LteMonitor m;
  feed(m, "AT+CSQ");
  feed(m, "+CPIN: READY");
  m.add_line(noon(), LteSource::Kolven, "###ZVD MULTIPART START file=a bytes=10", std::nullopt);
  // A line cut off halfway is discarded by the reset and does not become a fourth entry.
  m.line_block = "half";
  m.reset_intake();
  EXPECT_TRUE(m.line_block.empty());
  EXPECT_FALSE(m.pending_upload());
  EXPECT_FALSE(m.upload_progress());
  EXPECT_FALSE(m.upload_active());
  EXPECT_EQ(m.entries().size(), 3U);
  EXPECT_EQ(m.summary()[LteSummary::Sim], "READY");
  feed(m, "AT+CSQ");  // no echo: the last command was forgotten
  EXPECT_EQ(m.entries().back().source, LteSource::Kolven);
}

TEST(LteDiag, LocalNowCarriesTheZoneOffset) {
  const char* old = std::getenv("TZ");
  // Copied, because the setenv call below may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  ::setenv("TZ", "UTC-2", 1);  // POSIX: two hours east of UTC
  ::tzset();
  const LteTime t = local_now();
  // EXPECT and not ASSERT: the test must go on after a mismatch to restore the zone for the tests
  // that follow.
  EXPECT_EQ(t.offset, hours{2});
  if (old) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// ---- upload tracking ----

LteMonitor with_start(std::string_view start) {
  LteMonitor m;
  m.add_line(noon(), LteSource::Kolven, start, std::nullopt);
  return m;
}

TEST(LteUpload, ParseStart) {
  EXPECT_EQ(parse_upload_start("###ZVD START file=a.zvd bytes=1000"), (UploadStart{1000, "a.zvd"}));
  // A plus sign is accepted in the number, and "file=" without a value gives an empty name, not a
  // missing one.
  EXPECT_EQ(parse_upload_start(" ###zvd multipart start bytes=+7 file="), (UploadStart{7, ""}));
  EXPECT_EQ(parse_upload_start("###ZVD START BYTES=5 bytes=x"), (UploadStart{std::nullopt, std::nullopt}));
  // The number does not fit into 64 bits, so the count is left unset, but the line still counts as
  // a start.
  EXPECT_EQ(parse_upload_start("###ZVD START bytes=99999999999999999999"), (UploadStart{}));
  EXPECT_EQ(parse_upload_start("###ZVD STARTED"), std::nullopt);
  EXPECT_EQ(parse_upload_start("###ZVD PART bytes=1"), std::nullopt);
}

TEST(LteUpload, ResultTexts) {
  struct Case {
    const char* start;
    const char* result;
    std::optional<std::string> extra;
  };
  // A missing extra means that the result does not belong to the start: another file name, or a
  // marker in lower case. Without a time or a byte count no speed can be computed, and a missing
  // time reads as 0 ms.
  const std::vector<Case> cases = {
      {"###ZVD START file=a bytes=2000000", "###ZVD OK file=a time_ms=4000",
       "ZVD S3 upload: 2000000 bytes in 4.000 s = 500.00 kB/s (4.000 Mbit/s)."},
      {"###ZVD START file=a bytes=2000000", "###ZVD OK file=b time_ms=4000", std::nullopt},
      {"###ZVD START file=a bytes=5", "###ZVD OK bytes=+10 time_ms=0",
       "ZVD S3 upload completed; firmware reported 0 ms."},
      {"###ZVD START file=a bytes=5", "###ZVD OK bytes=10", "ZVD S3 upload completed; firmware reported 0 ms."},
      {"###ZVD START", "###ZVD OK time_ms=100", "ZVD S3 upload completed; firmware did not report the byte count."},
      {"###ZVD START bytes=1", "###ZVD FAIL file=x", "ZVD S3 upload failed."},
      {"###ZVD START file=a bytes=1", "###zvd OK time_ms=1", std::nullopt},
  };
  for (const auto& c : cases) {
    LteMonitor m = with_start(c.start);
    m.add_line(noon(), LteSource::Kolven, c.result, std::nullopt);
    EXPECT_EQ(m.entries()[0].extra, c.extra) << c.start << " / " << c.result;
    // The upload stays pending exactly when its result was not accepted.
    EXPECT_EQ(m.pending_upload().has_value(), !c.extra.has_value()) << c.result;
  }
}

TEST(LteUpload, FailEndsProgress) {
  LteMonitor m = with_start("###ZVD START file=a bytes=100");
  EXPECT_TRUE(m.upload_active());
  ASSERT_TRUE(m.upload_progress());
  m.add_line(noon(), LteSource::Kolven, "###ZVD FAIL", std::nullopt);
  EXPECT_EQ(m.entries()[0].extra, "ZVD S3 upload failed.");
  EXPECT_FALSE(m.upload_progress());
  EXPECT_FALSE(m.upload_active());
}

TEST(LteUpload, ProgressRecord) {
  LteMonitor m = with_start("###ZVD MULTIPART START file=log_1 bytes=10000000");
  // The name with ".zvd" added is the same upload, so the record takes the longer name but keeps
  // the multipart flag and the byte count.
  m.add_line(noon(), LteSource::Kolven, "###ZVD START file=log_1.zvd", std::nullopt);
  ASSERT_TRUE(m.upload_progress());
  EXPECT_EQ(m.upload_progress()->file, "log_1.zvd");
  EXPECT_TRUE(m.upload_progress()->multipart);
  EXPECT_EQ(upload_progress_text(*m.upload_progress()), "Uploading log_1.zvd: starting");
  m.add_line(noon(), LteSource::Kolven, "###ZVD PART bytes=3000000 part=2", std::nullopt);
  // 10,000,000 bytes in parts of 3,000,000 need four parts, the last one not full.
  EXPECT_EQ(upload_progress_text(*m.upload_progress()), "Uploading log_1.zvd: part 2 / 4");
  m.add_line(noon(), LteSource::Kolven, "###ZVD PART OK part=1", std::nullopt);
  EXPECT_EQ(upload_progress_fraction(*m.upload_progress()), 0.25F);
  // Another file name starts a fresh record, and nothing of the multipart state carries over.
  m.add_line(noon(), LteSource::Kolven, "###ZVD START file=other bytes=5", std::nullopt);
  EXPECT_EQ(m.upload_progress()->file, "other");
  EXPECT_FALSE(m.upload_progress()->multipart);
  EXPECT_EQ(upload_progress_text(*m.upload_progress()), "Uploading other");
}

TEST(LteUpload, Fractions) {
  UploadProgress p;
  p.bytes = 10'000'000;
  p.part_size = 3'000'000;
  p.multipart = true;
  p.highest_part_done = 3;
  EXPECT_EQ(upload_progress_fraction(p), 0.75F);
  EXPECT_EQ(upload_progress_text(p), "Uploading : 4 parts");
  // More parts done than the computed four must not push the bar past its end, so the fraction is
  // capped at 1.
  p.highest_part_done = 5;
  EXPECT_EQ(upload_progress_fraction(p), 1.0F);
  // A part size of zero gives no fraction, as the number of parts would need a division by zero.
  p.part_size = 0;
  EXPECT_EQ(upload_progress_fraction(p), std::nullopt);
  p.part_size.reset();
  EXPECT_EQ(upload_progress_fraction(p), std::nullopt);
  p.bytes.reset();
  p.part_size = 10;
  EXPECT_EQ(upload_progress_fraction(p), std::nullopt);
  p.current_part = 3;
  // Without the total size the number of parts is unknown, so the text names the current part
  // alone.
  EXPECT_EQ(upload_progress_text(p), "Uploading : part 3");
}

}  // namespace
}  // namespace kolven_link::lte
