// The export formats table, the destination sentence, and the MAT layout of
// a store as the job writes it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <variant>

#include "fenwyr_files/data/export_job.hpp"
#include "haldora/logs/export_formats.hpp"
#include "job_fixture.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zone_guard.hpp"
#include "zvd/export_driver.hpp"

namespace fenwyr_files::data::writers {
namespace {

namespace fs = std::filesystem;
namespace fx = fenwyr_files::export_;
using haldora::logs::check_destination_folder;
using haldora::logs::export_format;
using haldora::logs::kExportFormats;

TEST(ExportFormats, StoredIndicesAboveTheTableGiveTheLastRow) {
  // Row 3 is the upload to a server. It names a layout but has no file extension.
  EXPECT_EQ(export_format(3).layout, std::optional<std::string_view>("InfluxDBServer"));
  EXPECT_EQ(export_format(3).extension, std::nullopt);
  // Addresses are compared, so the result must be the table's own row and not an equal copy. Index
  // 11 is the last row, and 400 is brought back to it.
  EXPECT_EQ(&export_format(11), &kExportFormats[11]);
  EXPECT_EQ(&export_format(400), &kExportFormats[11]);
  // Channel formats: the CSV flavours, the server, MAT, Parquet and MF4.
  std::string channels;
  for (const auto& f : kExportFormats) channels += f.channel_format() ? '1' : '0';
  // One character per row in table order, so a mismatch shows which row changed: rows 0 to 5 and
  // row 10 are channel formats.
  EXPECT_EQ(channels, "111111000010");
}

TEST(DestinationFolder, ReasonByErrorKind) {
  const fs::path out = "/data/logs/trip.csv";
  struct Case {
    std::errc error;
    std::string reason;
  };
  // The first two errors have sentences of their own. The third stands for the rest, which use the
  // system's message, so the expected text is taken from the system too.
  const Case cases[] = {
      {std::errc::no_such_file_or_directory, "The destination folder does not exist."},
      {std::errc::permission_denied, "Access to the destination folder was denied."},
      {std::errc::read_only_file_system, std::make_error_code(std::errc::read_only_file_system).message()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_destination_folder(out, std::make_error_code(c.error)),
              "Cannot export to /data/logs/trip.csv: " + c.reason);
  }
}

TEST(DestinationFolder, ReadOnlyFolderIsRefusedAccess) {
  // Permission bits do not stop root from creating files, so the export would not be refused.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  testkit::TempDir dir;
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  // The folder can still be listed and entered, but no file can be created in it.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // The log goes into the parent folder, which stays writable, so only the destination can fail.
  const fs::path log = job_fixture::write_log(dir.path());
  platform::key_store::KeyStore keys(dir / "keys");
  ExportJobServices services;
  services.keys = &keys;
  LogExportRequest r;
  r.log_path = log;
  r.output_path = locked / "trip.csv";
  ConvertSettings s;
  s.temp_folder = dir / "spill";
  auto result = export_logs(r, nullptr, s, {}, services);
  // Access is restored before the first ASSERT, which may leave the test, so the temporary folder
  // is cleaned up with normal permissions.
  fs::permissions(locked, fs::perms::owner_all);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Cannot export to " + r.output_path.string() + ": Access to the destination folder was denied.");
}

// ---------------------------------------------------------------------------
// MAT

std::uint32_t u32_at(const std::string& b, std::size_t at) {
  // memcpy allows any offset, aligned or not. The bytes are taken in the host's order, so the
  // checks need a little-endian machine like the file. The caller must make sure that four bytes
  // are there.
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
double f64_at(const std::string& b, std::size_t at) {
  double v = 0;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// Members are initialised in the order declared, so dir must stay ahead of path, which is built
// from it.
struct MatFile {
  testkit::TempDir dir;
  fs::path path = dir / "out.mat";
  std::vector<std::string> events;

  std::string write(ChannelStore& store) {
    // O_EXCL refuses an existing file and the path is fixed, so each MatFile can be written once.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    EXPECT_GE(fd, 0);
    LogExportRequest r;
    r.format = &haldora::logs::export_format(4);
    // Stage texts and percentages go into one list, which lets a test check their order relative
    // to each other.
    ExportProgress progress([this](const fx::ProgressEvent& e) {
      if (const auto* s = std::get_if<fx::Stage>(&e)) events.push_back(s->text);
      if (const auto* p = std::get_if<fx::Percent>(&e)) events.push_back(std::to_string(p->value));
    });
    // Cancelling does not stop the store writer: the job looks afterwards.
    auto w = write_store(store, r, zvd::export_::fd_output_file(fd), false, progress,
                         platform::locale::system_locale());
    ::close(fd);
    EXPECT_TRUE(w.has_value()) << w.error();
    return testkit::TempDir::read(path);
  }
};

// An ASSERT in a helper leaves only the helper, so after a failure here the calling test still
// goes on.
void add(ChannelStore& store, std::uint64_t key, const char* name, std::vector<std::pair<double, double>> samples) {
  auto i = add_column(store, key, name, "");
  ASSERT_TRUE(i.has_value());
  for (auto [t, v] : samples) ASSERT_TRUE(append_sample(store.channels[*i], t, v, kNaN).has_value());
}

TEST(MatLayout, MatrixElementPerChannelWithUniqueNames) {
  ChannelStore store;
  store.keep_in_memory = true;
  // Two channels with different keys share the name "Speed", so the second has to be written as
  // "Speed_1". The blank in the third name becomes an underscore.
  add(store, 1, "Speed", {{0.0, 1.5}, {0.25, -2.0}});
  add(store, 2, "Speed", {{0.5, 7.0}});
  add(store, 3, "Empty signal", {});
  MatFile mat;
  const std::string b = mat.write(store);

  ASSERT_GE(b.size(), 128u);
  // The creation time follows this prefix and changes from run to run, so only the start is
  // compared.
  EXPECT_TRUE(b.starts_with("MATLAB 5.0 MAT-file, Platform: Microsoft Windows NT 10.0, Created on: "));
  EXPECT_EQ(b.substr(116, 8), std::string(8, '\0'));
  // The version 0x0100 is stored low byte first, and "IM" marks little-endian data. The explicit
  // length is needed because the literal starts with a zero byte.
  EXPECT_EQ(b.substr(124, 4), std::string("\x00\x01IM", 4));

  struct Want {
    std::string name;
    std::vector<double> column_major;  // times, then values
  };
  const Want wants[] = {{"Speed", {0.0, 0.25, 1.5, -2.0}}, {"Speed_1", {0.5, 7.0}}, {"Empty_signal", {}}};
  std::size_t at = 128;
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    const std::uint32_t n = static_cast<std::uint32_t>(w.column_major.size() / 2);
    // Names are padded to a multiple of 8 bytes: "Speed" takes 8, "Speed_1" also 8 and
    // "Empty_signal" 16.
    const std::uint32_t padded = (static_cast<std::uint32_t>(w.name.size()) + 7) / 8 * 8;
    // Stops before any read could pass the end of the file. The leading 8 is the matrix tag. The
    // 48 covers flags (16), dimensions (16), and the tags of the name (8) and of the doubles (8).
    ASSERT_LE(at + 8 + 48 + padded + 16 * n, b.size());
    EXPECT_EQ(u32_at(b, at), 14u);                     // matrix
    // The size leaves out the element's own 8-byte tag. For "Speed" with two samples it is 48 + 8
    // + 32 = 88.
    EXPECT_EQ(u32_at(b, at + 4), 48 + padded + 16 * n);
    EXPECT_EQ(u32_at(b, at + 8), 6u);                  // array flags: u32 x 2
    EXPECT_EQ(u32_at(b, at + 12), 8u);
    EXPECT_EQ(u32_at(b, at + 16), 6u);                 // double class
    EXPECT_EQ(u32_at(b, at + 20), 0u);
    EXPECT_EQ(u32_at(b, at + 24), 5u);                 // dimensions: i32 x 2
    EXPECT_EQ(u32_at(b, at + 28), 8u);
    EXPECT_EQ(u32_at(b, at + 32), n);                  // n rows (0 for an empty channel)
    EXPECT_EQ(u32_at(b, at + 36), 2u);                 // 2 columns
    EXPECT_EQ(u32_at(b, at + 40), 1u);                 // name: i8
    // The tag gives the length without padding; the zero bytes checked below come on top of it.
    EXPECT_EQ(u32_at(b, at + 44), w.name.size());
    EXPECT_EQ(b.substr(at + 48, w.name.size()), w.name);
    EXPECT_EQ(b.substr(at + 48 + w.name.size(), padded - w.name.size()), std::string(padded - w.name.size(), '\0'));
    const std::size_t real = at + 48 + padded;
    EXPECT_EQ(u32_at(b, real), 9u);                    // doubles
    EXPECT_EQ(u32_at(b, real + 4), 16 * n);
    // All times come first and then all values, as MATLAB stores matrices by column. An empty
    // channel has nothing to compare.
    for (std::size_t k = 0; k < w.column_major.size(); ++k) EXPECT_EQ(f64_at(b, real + 8 + 8 * k), w.column_major[k]);
    // Moves to the next element. The three start at 128, 224 and 304, and the last ends at 376.
    at = real + 8 + 16 * n;
  }
  // Nothing may follow the last matrix.
  EXPECT_EQ(at, b.size());
  // After the stage text the percentage rises with each of the three channels, rounded down: 33,
  // 66, 100.
  const std::vector<std::string> events = {"0", "Writing Matlab data...", "0", "33", "66", "100"};
  EXPECT_EQ(mat.events, events);
}

// scipy reads what the job writes from a recorded log: one n x 2 matrix per
// channel, 0 x 2 for a channel without samples.
TEST(MatLayout, ScipyReadsEveryVariableAsTwoColumns) {
  if (testkit::run_program({testkit::kPython3.string(), "-c", "import scipy.io"}) != 0) {
    GTEST_SKIP() << "Debian's python3-scipy is not installed";
  }
  testkit::ZoneGuard zone("UTC0");
  testkit::TempDir dir;
  // With seven rows the multiplexor is 2 at i = 1, 3 and 5, so BetaValue gets three samples and
  // the other channels seven.
  const fs::path log = job_fixture::write_log(dir.path(), {.rows = 7});
  platform::key_store::KeyStore keys(dir / "keys");
  ExportJobServices services;
  services.keys = &keys;
  const fx::ExportSelection full = job_fixture::full_set();
  LogExportRequest r;
  r.log_path = log;
  r.output_path = dir / "trip.mat";
  r.format = &haldora::logs::export_format(4);
  // Beta only comes with multiplexor value 2; a log of one frame never has it.
  r.selected_keys = std::set<std::uint64_t>{job_fixture::kSpeedKey, job_fixture::kMuxKey, job_fixture::kBetaKey};
  ConvertSettings s;
  s.temp_folder = dir / "spill";
  ASSERT_TRUE(export_logs(r, &full, s, {}, services).has_value());
  // The single row has multiplexor 1, so BetaValue is selected but gets no sample. The different
  // file name keeps the first log from being overwritten, as both lie in the same folder.
  const fs::path one_frame = job_fixture::write_log(dir / "", {.rows = 1, .adc = true}, "One_20251216_162000.zvd");
  // The request is reused with only its paths changed, so the format and the selected signals stay
  // the same.
  r.log_path = one_frame;
  r.output_path = dir / "one.mat";
  ASSERT_TRUE(export_logs(r, &full, s, {}, services).has_value());

  // The shapes are compared as a whole, so an extra variable fails too: AlphaValue was not
  // selected and must be absent, while ADC_1 is present without being in the selection.
  // Engine_Speed is 10 i because the raw value 40 i is scaled by 0.25.
  const std::string script = R"PY(
import sys
import numpy as np
import scipy.io
def shapes(path):
    data = scipy.io.loadmat(path)
    return {k: (v.shape, v.dtype) for k, v in data.items() if not k.startswith("__")}
full = shapes(sys.argv[1])
assert full == {"ADC_1": ((7, 2), np.float64), "Engine_Speed": ((7, 2), np.float64),
                "MuxSel": ((7, 2), np.float64), "BetaValue": ((3, 2), np.float64)}, full
m = scipy.io.loadmat(sys.argv[1])["Engine_Speed"]
assert list(m[:, 1]) == [10.0 * i for i in range(7)], m
one = shapes(sys.argv[2])
assert one["BetaValue"] == ((0, 2), np.float64), one
)PY";
  const fs::path check = dir.write("check.py", script);
  // A failed assert makes Python exit with a non-zero code, which fails the test.
  EXPECT_EQ(testkit::run_program({testkit::kPython3.string(), check.string(), (dir / "trip.mat").string(),
                                  (dir / "one.mat").string()}),
            0);
}

}  // namespace
}  // namespace fenwyr_files::data::writers
