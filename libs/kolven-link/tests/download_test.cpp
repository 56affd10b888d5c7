/*
 * Runs download_logs against an emulated logger and compares the files, messages and errors it
 * leaves. A test fills an EmuSetup, wraps it in a USB or TCP face, reads the catalogue through
 * that face, and passes the rows with matching destination paths to run(), while a Recorder
 * collects the progress calls. The parameterised tests repeat on both faces; the network-only ones
 * add broken connections and sectors that need a second copy. The catalogue must be read before
 * connection faults are armed, so that they strike the copy. The closing table exercises
 * compare_and_repair directly on plain files.
 */
#include "kolven_link/socket/download.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "emu_link.hpp"
#include "emu_tcp.hpp"
#include "scripted_link.hpp"
#include "testkit/temp_dir.hpp"

namespace kolven_link::socket {
namespace {

using testing::EmuLink;
using testing::EmuTcp;
using testing::ScriptedLink;
using testkit::emu::EmuLog;
using testkit::emu::EmuSetup;
using namespace std::chrono_literals;

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened yields an empty vector rather than an error; the size check in
// CopiesLogsByteForByte makes that visible.
Bytes sample_log() {
  std::ifstream f(testkit::source_dir() / "examples" / "sample_1234567_20240305_101530.zvd", std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

EmuLog log_of(std::string name, Bytes bytes, bool encrypted = false) {
  EmuLog log;
  log.name = std::move(name);
  // Read as Unix seconds in UTC, this is the same moment as the stamp in the sample file's name.
  log.start_time = 1'709'633'730;
  log.bytes = std::move(bytes);
  log.encrypted = encrypted ? 1 : 0;
  return log;
}

// A session header of an encrypted log: w0 = w3 + 6, w1 = 1, w2 = 24, w3 = 10.
Bytes session_sector() {
  Bytes s(512, 0x5a);
  const std::uint16_t w[] = {16, 1, 24, 10};
  for (int i = 0; i < 4; ++i) {
    // Stored low byte first, so 16 becomes 0x10 0x00. The four words take bytes 0 to 7 and the
    // rest of the sector keeps its filler.
    s[2 * i] = static_cast<std::uint8_t>(w[i]);
    s[2 * i + 1] = static_cast<std::uint8_t>(w[i] >> 8);
  }
  return s;
}

// The emulator on one of its faces, as a LoggerLink with its catalogue read.
struct Face {
  virtual ~Face() = default;
  virtual LoggerLink& link() = 0;
  virtual int logger_requests() = 0;
  virtual std::string name() const = 0;
};

struct UsbFace : Face {
  explicit UsbFace(EmuSetup s) : emu(std::move(s)) { emu.link->set_link_flags({2, 1}); }
  LoggerLink& link() override { return *emu.link; }
  int logger_requests() override { return static_cast<int>(emu.requests().size()); }
  std::string name() const override { return "USB"; }
  EmuLink emu;
};

struct TcpFace : Face {
  explicit TcpFace(EmuSetup s) : emu(std::move(s)) {
    tcp = emu.connect();
    tcp->set_link_flags({2, 1});
    // Let the face serve the connections opened so far before knobs are set.
    (void)tcp->read_clock();
    std::this_thread::sleep_for(100ms);
  }
  LoggerLink& link() override { return *tcp; }
  // Both counters are added, so a test that expects no traffic also notices a read that sends only
  // sector requests.
  int logger_requests() override { return emu.face.command_requests() + emu.face.sector_requests(); }
  std::string name() const override { return "TCP"; }
  // Declared before tcp so that it is destroyed after it: the test's hold on the link is released
  // while the emulator still exists.
  EmuTcp emu;
  std::shared_ptr<TcpLink> tcp;
};

std::unique_ptr<Face> make_face(bool network, EmuSetup s) {
  if (network) return std::make_unique<TcpFace>(std::move(s));
  return std::make_unique<UsbFace>(std::move(s));
}

// Reads partition 0 and returns its rows, or an empty list after recording a test failure, so
// callers that index the rows should check the count first. The callbacks do nothing, which keeps
// requested pauses from costing real time.
std::vector<sd::CatalogueEntry> catalogue(LoggerLink& link) {
  sd::CatalogueProgress progress;
  sd::CataloguePause pause([](Millis) {});
  auto c = sd::read_partition_catalogue(link, 0, pause, 0, progress, [](Millis) {});
  // The streamed part runs only when the check fails. That matters because error() may not be
  // called on an expected that holds a value; the same pattern recurs below.
  EXPECT_TRUE(c) << c.error();
  return c ? c->entries : std::vector<sd::CatalogueEntry>{};
}

// begun and last_done are not reset between runs, so a test that reuses one recorder sees the
// calls of earlier runs as well. Setting cancel before run() makes the first query already answer
// yes.
struct Recorder : DownloadObserver {
  std::vector<std::pair<std::size_t, std::uint64_t>> begun;
  std::uint64_t last_done = 0;
  bool cancel = false;
  bool is_cancelled() override { return cancel; }
  void begin_log(std::size_t i, std::uint64_t total) override { begun.emplace_back(i, total); }
  void progress(std::uint64_t done, std::uint64_t) override { last_done = done; }
};

// Nothing but the listed names is left in the folder.
std::vector<std::string> files_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to compare with a fixed
  // list.
  std::sort(out.begin(), out.end());
  return out;
}

// The notes as the console writes them.
std::vector<std::string> texts(const std::vector<Sentence>& notes) {
  std::vector<std::string> out;
  for (const Sentence& n : notes) out.push_back(n.text());
  return out;
}

// Pairs each path with its 1-based position, so the first target is {path, 1}; the tests expect
// these same pairs back in downloaded and skipped. The number of targets follows paths, not rows.
std::expected<DownloadOutcome, Sentence> run(LoggerLink& link, const std::vector<sd::CatalogueEntry>& rows,
                                             const std::vector<std::filesystem::path>& paths, bool overwrite,
                                             DownloadObserver& observer) {
  std::vector<DownloadTarget> targets;
  for (std::size_t i = 0; i < paths.size(); ++i) targets.push_back({paths[i], static_cast<std::uint8_t>(i + 1)});
  return download_logs(link, rows, targets, overwrite, observer, [](Millis) {});
}

// The parameter selects the face: false is USB, true is TCP.
class Download : public ::testing::TestWithParam<bool> {};

TEST_P(Download, CopiesLogsByteForByte) {
  EmuSetup s;
  const Bytes sample = sample_log();
  ASSERT_EQ(sample.size(), 34816u);
  // Two logs with the same content, so that the only difference between the copies comes from
  // their place in the catalogue.
  s.partitions = {{log_of("Older", sample), log_of("Sample", sample)}};
  auto face = make_face(GetParam(), s);
  const auto rows = catalogue(face->link());
  ASSERT_EQ(rows.size(), 2u);
  testkit::TempDir dir;
  // Fixes the mask so that the mode check below does not depend on the caller's environment: 0666
  // without 022 is 0644. It is restored before the first assertion that could leave the test
  // early.
  const mode_t mask = ::umask(022);
  Recorder rec;
  auto r = run(face->link(), rows, {dir / "a.zvd", dir / "b.zvd"}, false, rec);
  ::umask(mask);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->downloaded, (std::vector<DownloadTarget>{{dir / "a.zvd", 1}, {dir / "b.zvd", 2}}));
  EXPECT_TRUE(r->skipped.empty());
  EXPECT_TRUE(r->messages.empty()) << r->messages[0];
  EXPECT_FALSE(r->cancelled);
  EXPECT_EQ(testkit::TempDir::read(dir / "a.zvd"), text_of(sample));
  // The newest log (which the logger may still be writing) ends in an empty sector.
  EXPECT_EQ(testkit::TempDir::read(dir / "b.zvd"), text_of(sample) + std::string(512, '\0'));
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"a.zvd", "b.zvd"}));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.zvd").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Both totals are the catalogue size, 34816 bytes or 68 sectors, even though the newest log's
  // file gets a 69th sector. Progress likewise ends at 34816.
  EXPECT_EQ(rec.begun, (std::vector<std::pair<std::size_t, std::uint64_t>>{{0, 34816}, {1, 34816}}));
  EXPECT_EQ(rec.last_done, 34816u);
}

TEST_P(Download, ExistingDestinationIsSkippedWithoutAskingTheLogger) {
  EmuSetup s;
  s.partitions = {{log_of("Sample", sample_log())}};
  auto face = make_face(GetParam(), s);
  const auto rows = catalogue(face->link());
  testkit::TempDir dir;
  const auto existing = dir.write("a.zvd", "mine");
  // Taken after the catalogue read, so any later increase could only come from the download
  // itself.
  const int before = face->logger_requests();
  Recorder rec;
  auto r = run(face->link(), rows, {existing}, false, rec);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->skipped, (std::vector<DownloadTarget>{{existing, 1}}));
  EXPECT_TRUE(r->downloaded.empty());
  EXPECT_EQ(face->logger_requests(), before);
  EXPECT_EQ(testkit::TempDir::read(existing), "mine");
  // With overwrite on, it is replaced.
  auto again = run(face->link(), rows, {existing}, true, rec);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->downloaded.size(), 1u);
  // The only log is also the newest one, hence the extra empty sector.
  EXPECT_EQ(testkit::TempDir::read(existing).size(), 34816u + 512);
}

TEST_P(Download, CatalogueSizeAgainstTheCopy) {
  EmuSetup s;
  const Bytes sample = sample_log();
  // 1000 bytes need two sectors, so the copy is 1024 bytes long and that rounding alone must not
  // cause a warning. The second log keeps the short one from being the newest, which would add a
  // sector.
  s.partitions = {{log_of("Short", Bytes(sample.begin(), sample.begin() + 1000)), log_of("Next", sample)}};
  auto face = make_face(GetParam(), s);
  auto rows = catalogue(face->link());
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[0].info.size, 1000u);
  testkit::TempDir dir;
  Recorder rec;
  auto fits = run(face->link(), {rows[0]}, {dir / "fits.zvd"}, false, rec);
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_TRUE(fits->messages.empty());
  EXPECT_EQ(testkit::TempDir::read(dir / "fits.zvd").size(), 1024u);

  // The catalogue now lists one sector more than the size needs.
  ScriptedLink link(face->link());
  LogInfo longer = rows[0].info;
  longer.last_sector += 1;
  // The logger's answer for entry 0 is changed together with the row passed to run(). If only one
  // of them changed, the download would stop because the entry no longer matches, as in
  // ChangedCatalogueEntryAborts. Three sectors then give 1536 bytes against a listed size of 1000.
  link.on_log_info = [&](std::uint8_t, std::uint16_t i) -> std::optional<Result<LogInfo>> {
    if (i == 0) return Result<LogInfo>(longer);
    return std::nullopt;
  };
  auto row = rows[0];
  row.info = longer;
  auto warned = run(link, {row}, {dir / "long.zvd"}, false, rec);
  ASSERT_TRUE(warned) << warned.error();
  EXPECT_EQ(texts(warned->messages),
            std::vector<std::string>{"long.zvd: 1536 bytes downloaded, but the logger's catalogue lists 1000 bytes; "
                                     "the log may be incomplete. Refresh the list and download it again"});
  // The mismatch is only a warning: the file is kept and counts as downloaded.
  EXPECT_EQ(warned->downloaded.size(), 1u);
}

TEST_P(Download, HeaderChecks) {
  EmuSetup s;
  // The session header sits in the second sector, behind one sector of other bytes, and must still
  // be found there.
  Bytes encrypted = Bytes(512, 0x11);
  const Bytes header = session_sector();
  encrypted.insert(encrypted.end(), header.begin(), header.end());
  // The last entry is never downloaded; it takes the place of the newest log, so the three under
  // test end without an extra sector.
  s.partitions = {{log_of("Enc", encrypted, true), log_of("Junk", Bytes(1024, 0x22)),
                   log_of("EncJunk", Bytes(1024, 0x33), true), log_of("Last", sample_log())}};
  auto face = make_face(GetParam(), s);
  const auto rows = catalogue(face->link());
  ASSERT_EQ(rows.size(), 4u);
  testkit::TempDir dir;
  Recorder rec;
  auto enc = run(face->link(), {rows[0]}, {dir / "enc.zve"}, false, rec);
  ASSERT_TRUE(enc) << enc.error();
  EXPECT_EQ(enc->downloaded.size(), 1u);

  // A good log followed by a bad one: the run stops with an error, but the file finished before it
  // stays on disk and is counted in the message.
  auto junk = run(face->link(), {rows[0], rows[1]}, {dir / "enc2.zve", dir / "junk.zvd"}, false, rec);
  ASSERT_FALSE(junk);
  const std::string hint =
      GetParam() ? "The logger sent other data instead of this log, usually the rest of an earlier download that was "
                   "interrupted (a KOLVEN Zoz keeps sending it until restarted). Power-cycle the logger and download "
                   "again"
                 : "The logger's USB stream carries data from an earlier, interrupted transfer: unplug the logger, "
                   "plug it back in and download again";
  EXPECT_EQ(junk.error(), (dir / "junk.zvd").string() + ": the download does not start with a log header. " + hint +
                              " (1 log(s) saved before this)");
  // The path, the advice and the count stay apart from the pattern, so a
  // program showing another language can translate the sentence around them.
  EXPECT_EQ(junk.error(),
            Sentence::trf("{}: the download does not start with a log header. {} ({} log(s) saved before this)",
                          (dir / "junk.zvd").string(), Sentence::tr(hint), std::size_t{1}));

  // An encrypted log gets its own check and wording, and the count starts from zero again because
  // it covers one run only.
  auto enc_junk = run(face->link(), {rows[2]}, {dir / "encjunk.zve"}, false, rec);
  ASSERT_FALSE(enc_junk);
  EXPECT_EQ(enc_junk.error(), (dir / "encjunk.zve").string() +
                                  ": no ZVE session header in the first two sectors. The recording was not saved. "
                                  "Refresh the log list and download again (0 log(s) saved before this)");
  // Aborted runs leave no temporary file behind.
  EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"enc.zve", "enc2.zve"}));
}

TEST_P(Download, ChangedCatalogueEntryAborts) {
  EmuSetup s;
  s.partitions = {{log_of("A", sample_log()), log_of("B", sample_log())}};
  auto face = make_face(GetParam(), s);
  auto rows = catalogue(face->link());
  // Makes the row one byte different from what the logger reports, as if the log had changed since
  // the list was read. The first entry fails, so the second is not attempted and the folder stays
  // empty.
  rows[0].info.size += 1;
  testkit::TempDir dir;
  Recorder rec;
  auto r = run(face->link(), rows, {dir / "a.zvd", dir / "b.zvd"}, false, rec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (dir / "a.zvd").string() +
                           ": the selected recording changed, moved or is no longer available in Master. This "
                           "recording was not saved. Refresh the log list and select it again (0 log(s) saved before "
                           "this)");
  EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST_P(Download, ListsOfDifferentLengthsAbort) {
  auto face = make_face(GetParam(), EmuSetup{});
  Recorder rec;
  // One row and no target. The lists are matched by position, so unequal lengths are refused for
  // the run as a whole, and the message carries no path or count.
  auto r = download_logs(face->link(), {sd::CatalogueEntry{}}, {}, false, rec, [](Millis) {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Each selected log must have a destination path");
}

TEST_P(Download, EntryEndingBeforeItStartsIsReported) {
  auto face = make_face(GetParam(), EmuSetup{});
  sd::CatalogueEntry e;
  e.info.first_sector = 9000;
  // The last sector lies before the first, so a sector count of last - first + 1 would be zero.
  // Such an entry produces a message and is left out, while the run itself still succeeds.
  e.info.last_sector = 8999;
  testkit::TempDir dir;
  Recorder rec;
  auto r = run(face->link(), {e}, {dir / "x.zvd"}, false, rec);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(texts(r->messages), std::vector<std::string>{"x.zvd: not downloaded, its catalogue entry ends before it starts "
                                                  "(sectors 9000..8999); refresh the list"});
  EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST_P(Download, CancelledBeforeTheCopy) {
  EmuSetup s;
  s.partitions = {{log_of("A", sample_log())}};
  auto face = make_face(GetParam(), s);
  const auto rows = catalogue(face->link());
  testkit::TempDir dir;
  Recorder rec;
  rec.cancel = true;
  auto r = run(face->link(), rows, {dir / "a.zvd"}, false, rec);
  // Cancelling is not an error: the result holds a value with its cancelled flag set and nothing
  // listed as downloaded.
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->cancelled);
  EXPECT_TRUE(r->downloaded.empty());
  EXPECT_TRUE(files_in(dir.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Faces, Download, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tcp" : "Usb"; });

// Network only: resumed copies and the second download of suspect sectors.
struct NetworkDownload : ::testing::Test {
  // The sample log with the length field of sector 5 reading 256 (0x00 0x01).
  static Bytes suspect_log() {
    // Read low byte first, 0x00 0x01 is 256. A length such as 0x07 0x01, which is 263, would look
    // the same after losing its low byte, so the value alone cannot show whether the sector
    // arrived intact.
    Bytes b = sample_log();
    b[5 * 512] = 0x00;
    b[5 * 512 + 1] = 0x01;
    return b;
  }
};

TEST_F(NetworkDownload, ResumedCopyIsReported) {
  EmuSetup s;
  s.partitions = {{log_of("A", sample_log()), log_of("B", sample_log())}};
  TcpFace face(s);
  const auto rows = catalogue(face.link());
  testkit::TempDir dir;
  // Armed after the catalogue has been read. 1300 bytes is two whole sectors and 276 bytes of the
  // third, so the copy has to resume in the middle of a sector.
  face.emu.face.drop_next_connection_after(1300);
  Recorder rec;
  auto r = run(face.link(), {rows[0]}, {dir / "a.zvd"}, false, rec);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(texts(r->messages),
            std::vector<std::string>{
                "a.zvd: the connection broke during the download and it was resumed; the log is complete. Power-cycle "
                "the logger before downloading again (a KOLVEN Zoz keeps sending the rest of an interrupted transfer "
                "until it is restarted)"});
  // The resumed file must equal the source exactly, with no bytes repeated or lost at the break.
  // The second log keeps this one from being the newest, so no empty sector follows.
  EXPECT_EQ(testkit::TempDir::read(dir / "a.zvd"), text_of(sample_log()));
}

TEST_F(NetworkDownload, FailedCopyAbortsAndCleansUp) {
  EmuSetup s;
  s.partitions = {{log_of("A", sample_log())}};
  TcpFace face(s);
  const auto rows = catalogue(face.link());
  testkit::TempDir dir;
  // Makes the data after the reconnect disagree with what was already received. Joining the two
  // parts would give a corrupt file, so the copy fails instead and its partial file is removed.
  face.emu.face.junk_sectors_on_resume(9000);
  face.emu.face.drop_next_connection_after(1300);
  Recorder rec;
  auto r = run(face.link(), rows, {dir / "a.zvd"}, false, rec);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), (dir / "a.zvd").string() +
                           ": SD transfer ended after 1300 of 34816 bytes: the data after a reconnect did not match "
                           "what was already received (0 log(s) saved before this)");
  EXPECT_TRUE(files_in(dir.path()).empty());
}

// A log holding a suspect length is fetched twice and the copies are compared. Equal copies mean
// the value is genuine and no message is due; a byte that is zero only in the first copy is filled
// from the second; two different non-zero bytes leave no way to choose, so nothing is saved.
TEST_F(NetworkDownload, SuspectSectorsAreCheckedAgainstASecondCopy) {
  struct Case {
    const char* what;
    // Changes the first (0) or second (1) copy: sector 5's byte 0 becomes this.
    std::optional<std::uint8_t> first_byte0;
    std::optional<std::uint8_t> check_byte0;
    std::string outcome;
  };
  const Case cases[] = {
      {"same", {}, {}, ""},
      {"first lost its byte", 0x00, 0x07, "repaired"},
      {"both differ", 0x07, 0x09, "differ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EmuSetup s;
    s.partitions = {{log_of("A", suspect_log()), log_of("B", sample_log())}};
    TcpFace face(s);
    const auto rows = catalogue(face.link());
    testkit::TempDir dir;
    ScriptedLink link(face.link());
    // Runs after a copy has been written and alters the file on disk, standing in for damage on
    // the way. Call 0 is the first copy, any later call uses the check value, and an unset value
    // leaves the file alone.
    link.after_sd_read = [&](const std::filesystem::path& p, int call) {
      const auto& value = call == 0 ? c.first_byte0 : c.check_byte0;
      if (!value) return;
      const int fd = ::open(p.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, &*value, 1, 6 * 512), 1);
      ::close(fd);
    };
    Recorder rec;
    auto r = run(link, {rows[0]}, {dir / "a.zvd"}, false, rec);
    // The second fetch happens in all three cases, since the log itself contains the suspect
    // length, and the observer is told of a new start each time.
    EXPECT_EQ(link.sd_reads, 2);
    EXPECT_EQ(rec.begun.size(), 2u);
    if (c.outcome == "differ") {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (dir / "a.zvd").string() +
                               ": two network downloads of this log differ (first in sector 6 of the file), so neither "
                               "can be trusted. The recording was not saved. Download it again (0 log(s) saved before "
                               "this)");
      EXPECT_TRUE(files_in(dir.path()).empty());
      // r holds an error here, so the checks below, which read its value, must not run.
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    Bytes want = suspect_log();
    if (c.outcome == "repaired") {
      want[6 * 512] = 0x07;
      EXPECT_EQ(texts(r->messages), std::vector<std::string>{"a.zvd: 1 sector(s) arrived with a damaged length byte over the "
                                                      "network and were corrected from a second download"});
    } else {
      EXPECT_TRUE(r->messages.empty());
    }
    EXPECT_EQ(testkit::TempDir::read(dir / "a.zvd"), text_of(want));
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"a.zvd"});
  }
}

// Two 8-sector files that differ only where the case says.
TEST(CompareAndRepair, Table) {
  // The result is the number of repaired sectors and the 0-based index of the first sector that
  // cannot be reconciled. For bytes 0 and 9 the zero is replaced by 9, giving {1, none}; 7 and 9
  // give {0, 5}; 7 and 0 keep the 7 and report nothing, since only the check copy lost its byte.
  struct Case {
    std::uint8_t first;
    std::uint8_t check;
    bool skip_last;
    std::size_t sector;
    RepairResult result;
  };
  const Case cases[] = {
      {0, 9, false, 5, {1, std::nullopt}},
      {7, 9, false, 5, {0, 5}},
      {7, 0, false, 5, {0, std::nullopt}},
      {0, 9, true, 7, {0, std::nullopt}},  // the last sector of a newest log is left out
      {0, 9, false, 7, {1, std::nullopt}},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    std::string a(8 * 512, 'x');
    std::string b = a;
    a[c.sector * 512] = static_cast<char>(c.first);
    b[c.sector * 512] = static_cast<char>(c.check);
    const auto pa = dir.write("a", a);
    const auto pb = dir.write("b", b);
    // Opened for writing because repairs are made in place in the first file; the check copy is
    // only read.
    const int fa = ::open(pa.c_str(), O_RDWR);
    const int fb = ::open(pb.c_str(), O_RDONLY);
    auto r = compare_and_repair(fa, fb, c.skip_last);
    ::close(fa);
    ::close(fb);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.result) << int(c.first) << " " << int(c.check);
    // The expected content changes only when a repair was reported. Otherwise the first file must
    // be byte for byte what was written.
    if (c.result.repaired == 1) {
      a[c.sector * 512] = static_cast<char>(c.check);
    }
    EXPECT_EQ(testkit::TempDir::read(pa), a);
  }
  // A difference past byte 0, and copies of different lengths.
  testkit::TempDir dir;
  std::string a(8 * 512, 'x');
  std::string b = a;
  // Byte 17 is outside the repairable byte 0, so this is a plain difference in sector 3 and
  // nothing is patched.
  b[3 * 512 + 17] = 'y';
  const int fa = ::open(dir.write("a", a).c_str(), O_RDWR);
  // Writable this time because ftruncate below needs a descriptor open for writing.
  const int fb = ::open(dir.write("b", b).c_str(), O_RDWR);
  EXPECT_EQ(compare_and_repair(fa, fb, false), (RepairResult{0, 3}));
  ASSERT_EQ(::ftruncate(fb, 7 * 512), 0);
  // Copies of unequal length report sector 0, although the first sectors are equal and the real
  // difference is in sector 3: the length decides before the contents do.
  EXPECT_EQ(compare_and_repair(fa, fb, false), (RepairResult{0, 0}));
  ::close(fa);
  ::close(fb);
}

}  // namespace
}  // namespace kolven_link::socket
