// Runs the real haldora-cli program on small files and folders.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "haldora_cli/console.hpp"
#include "haldora_cli/convert.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/jtd_fixture.hpp"
#include "testkit/mf4_reach.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/xml.hpp"
#include "zvd/zvd.hpp"

namespace {

namespace fs = std::filesystem;
namespace cfg = testkit::zvd_config;

struct Run {
  int code = -1;
  std::string out;
  std::string err;
};

std::string drain(int fd) {
  std::string s;
  std::array<char, 4096> buf{};
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) break;
    s.append(buf.data(), static_cast<std::size_t>(n));
  }
  return s;
}

// The program's command line and folder, made before the fork: a child
// forked while the emulator's threads run must not allocate.
struct Launch {
  Launch(const std::vector<std::string>& args, const fs::path& cwd) : words(args), folder(cwd.string()) {
    words.insert(words.begin(), HALDORA_CLI_BINARY);
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
  }
  // In the forked child: becomes the program (exit code 120 when the folder
  // cannot be entered, 127 when it cannot start).
  [[noreturn]] void exec() {
    if (::chdir(folder.c_str()) != 0) ::_exit(120);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::vector<std::string> words;
  std::string folder;
  std::vector<char*> argv;
};

// The program with these arguments, in `cwd`; standard error goes to a file
// so that neither pipe can fill up while the other is read.
Run run_program(const std::vector<std::string>& args, const fs::path& cwd) {
  int out_pipe[2];
  EXPECT_EQ(::pipe2(out_pipe, O_CLOEXEC), 0);
  const fs::path err_file = cwd / ".stderr";
  Launch launch(args, cwd);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) ::dup2(err, 2);
    launch.exec();
  }
  ::close(out_pipe[1]);
  Run r;
  r.out = drain(out_pipe[0]);
  ::close(out_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(err_file);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  fs::remove(err_file);
  return r;
}

// The same with the output in a file, for a program that might never end:
// killed after `bound` (the code is then -2).
Run run_program_within(const std::vector<std::string>& args, const fs::path& cwd, std::chrono::seconds bound) {
  const fs::path out_file = cwd / ".stdout";
  Launch launch(args, cwd);
  const std::string out_name = out_file.string();
  pid_t pid = ::fork();
  if (pid == 0) {
    const int out = ::open(out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) ::dup2(out, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    launch.exec();
  }
  Run r;
  int status = 0;
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() >= give_up) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.code = -2;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (r.code != -2) r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream o(out_file, std::ios::binary);
  r.out.assign(std::istreambuf_iterator<char>(o), {});
  fs::remove(out_file);
  return r;
}

// Starts the program in `cwd` with its standard output on `out_fd` and its
// standard error discarded; the caller waits for it.
pid_t start_program(const std::vector<std::string>& args, const fs::path& cwd, int out_fd) {
  Launch launch(args, cwd);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_fd, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    launch.exec();
  }
  return pid;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether the process has a file of `folder` open: its export's temporary
// file, which may have no name at all.
bool writes_into(pid_t pid, const fs::path& folder) {
  std::error_code ec;
  const auto inside = fs::canonical(folder, ec).string() + "/";
  if (ec) return false;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    const auto target = fs::read_symlink(e.path(), link_ec);
    if (!link_ec && target.string().starts_with(inside)) return true;
  }
  return false;
}

// Waits until the program is writing into `folder`.
bool wait_for_export(pid_t pid, const fs::path& folder) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!writes_into(pid, folder) && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return writes_into(pid, folder);
}

bool holds_temporary_file(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename().string().starts_with(".haldora-export-")) return true;
  }
  return false;
}

std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

zvd::blocks::ZvdConfig small_config() {
  auto c = cfg::log_config(10, 1);
  cfg::can_interface(c, 1, 0);
  cfg::can_message(c, 2, 1);
  cfg::channel(c, 3);
  return c;
}

std::vector<std::uint8_t> small_log(std::uint32_t first_time) {
  testkit::ZvdLogBuilder b(cfg::config_area(small_config()));
  std::vector<testkit::LogBytes> records;
  for (std::uint32_t i = 0; i < 20; ++i) {
    records.push_back(testkit::can_record(2, first_time + i * 10, 0x123, 0, {1, 2, 3, 4}));
    records.push_back(testkit::sample_u32(3, first_time + 5 + i * 10, i));
  }
  b.records(records);
  return b.build();
}

// A log long enough that its text trace takes a good while to write.
std::vector<std::uint8_t> long_log(std::uint32_t frames) {
  testkit::ZvdLogBuilder b(cfg::config_area(small_config()));
  std::vector<testkit::LogBytes> records;
  records.reserve(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    records.push_back(testkit::can_record(2, 1000 + i * 10, 0x123, 0, {1, 2, 3, 4, 5, 6, 7, 8}));
  }
  b.records(records);
  return b.build();
}

std::string status(const std::string& line, const char* word) {
  return line + std::string(80 - line.size(), ' ') + "[ " + word + " ]\n";
}

class Program : public ::testing::Test {
 protected:
  testkit::TempDir dir;
};

TEST_F(Program, WordsHelpAndExitCodes) {
  using namespace haldora_cli::console;
  struct C {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const std::vector<C> cases = {
      {{}, 0, general_help()},
      {{"help", "Convert-File"}, 0, help_convert_file()},
      {{"/?", "download", "x"}, 0, help_download()},
      {{"--VERSION"}, 0, "haldora-cli 2.0.0.945\n"},
      {{"nosuch"}, 2, "Unrecognized command\n"},
      {{"help", "nosuch"}, 2, "Unknown command \"nosuch\"\nType \"help\" for the list of commands\n"},
      {{"help"}, 0, general_help()},
      {{"help", "diag"}, 0, help_diag()},
      {{"set-time", "--time"}, 2,
       "--time needs a value: the time, as dd/MM/yyyy HH:mm:ss\n"
       "Type \"help set-time\" for help on this command\n"},
      {{"set-time", "--at"}, 2,
       "Unknown option --at\nNothing was sent to the logger.\nType \"help set-time\" for help on this command\n"},
      {{"convert-file", "-I", "a.zvd", "-O", "b.csv", "-R", "-10", "near"}, 2,
       "Unknown option -10 ignored\n-R needs a rate in milliseconds and a method (near, last or interpolation), "
       "e.g. -R 10 near\nType \"help convert-file\" for help on this command\n"},
  };
  for (const auto& c : cases) {
    auto r = run_program(c.args, dir.path());
    EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

// File names are bytes on Linux: a name that is not UTF-8 is used as given,
// keeps the start time it carries, and is shown with a replacement mark.
TEST_F(Program, NamesThatAreNotUtf8AreTakenAsGiven) {
  const std::string stem = "caf\xE9_1234567_20240305_101530";
  write_bytes(dir.path() / (stem + ".zvd"), small_log(1000));
  auto r = run_program({"convert-file", "-I", stem + ".zvd", "-O", stem + ".asc"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The replacement mark is one column wide though three bytes long.
  const std::string shown = "Processing caf\xEF\xBF\xBD_1234567_20240305_101530.zvd";
  EXPECT_EQ(r.out, shown + std::string(80 - (shown.size() - 2), ' ') + "[  OK   ]\n");
  EXPECT_EQ(r.err, "");
  const std::string dated = "date Tue Mar 05 10:15:30.000 AM 2024";
  EXPECT_EQ(read_all(dir.path() / (stem + ".asc")).substr(0, dated.size()), dated);

  fs::create_directories(dir.path() / "logs");
  fs::rename(dir.path() / (stem + ".zvd"), dir.path() / "logs" / (stem + ".zvd"));
  r = run_program({"convert-folder", "-I", "logs", "-O", "out", "-F", "asc"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(read_all(dir.path() / "out" / (stem + ".asc")).substr(0, dated.size()), dated);
}

// A terminal draws CJK characters two columns wide: the status mark stays
// in its column after a Chinese log name.
TEST_F(Program, WideNamesKeepTheStatusColumn) {
  const std::string stem = "\xe8\xb7\xaf\xe6\xb5\x8b_1234567_20240305_101530";  // two ideographs
  write_bytes(dir.path() / (stem + ".zvd"), small_log(1000));
  auto r = run_program({"convert-file", "-I", stem + ".zvd", "-O", "out.asc"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const std::string shown = "Processing " + stem + ".zvd";  // 43 columns in 45 bytes
  EXPECT_EQ(r.out, shown + std::string(80 - 43, ' ') + "[  OK   ]\n");
}

TEST_F(Program, ConfigurationConversions) {
  // A log's configuration as XML, with the schema found next to the program.
  write_bytes(dir.path() / "trip one.zvd", small_log(1000));
  auto r = run_program({"convert-file", "-I", "trip one.zvd", "-O", "Config.XML"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, status("Processing trip one.zvd", " OK  "));
  const std::string xml = read_all(dir.path() / "Config.XML");
  EXPECT_TRUE(xml.starts_with("\xEF\xBB\xBF<?xml")) << xml.substr(0, 40);

  // The XML back into a ZVC file and a configuration-only log.
  r = run_program({"convert-file", "-I", "Config.XML", "-O", "back.zvc"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out;
  auto config = small_config();
  auto expected = zvd::zvd::encode_config(config, true);
  ASSERT_TRUE(expected.has_value());
  const std::string zvc = read_all(dir.path() / "back.zvc");
  EXPECT_EQ(std::vector<std::uint8_t>(zvc.begin(), zvc.end()), *expected);
  r = run_program({"convert-file", "-i", "Config.XML", "-o", "back.ZVD"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(read_all(dir.path() / "back.ZVD").size() % 512, 0u);

  // A schema given with --xsd that does not exist.
  r = run_program({"convert-file", "-I", "Config.XML", "-O", "x.zvc", "--xsd", "none.xsd"}, dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "ZovConfig.xsd not found: none.xsd (use --xsd <file>)\n");
}

TEST_F(Program, DataConversionsWriteEachFormat) {
  write_bytes(dir.path() / "trip.zvd", small_log(1000));
  auto r = run_program({"convert-file", "-I", "trip.zvd", "-O", "trip.mf4"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out;
  // The name holds no start time: one warning line says so and which time
  // was taken instead.
  const std::string warning =
      "Warning: the start time of trip is unknown (its name holds no date and time as YYYYMMDD_HHMMSS); "
      "its times count from ";
  ASSERT_EQ(r.out.rfind(status("Processing trip.zvd", " OK  ") + warning, 0), 0u) << r.out;
  EXPECT_TRUE(r.out.ends_with(", the time of conversion\n")) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
  EXPECT_EQ(read_all(dir.path() / "trip.mf4").substr(0, 8), "MDF     ");
  EXPECT_EQ(testkit::mf4::stray_blocks(read_all(dir.path() / "trip.mf4")), std::vector<std::string>{});
  // The other formats by their first bytes; no temporary file stays behind.
  const std::pair<const char*, std::string> outputs[] = {
      {"trip.blf", "LOGG"}, {"trip.parquet", "PAR1"}, {"trip.mat", "MATLAB 5.0 MAT-file"},
      {"trip.asc", "date "}, {"trip.zvd.zvd", ""}};
  for (const auto& [name, head] : outputs) {
    r = run_program({"convert-file", "-I", "trip.zvd", "-O", name}, dir.path());
    EXPECT_EQ(r.code, 0) << name << ": " << r.out;
    EXPECT_EQ(read_all(dir.path() / name).substr(0, head.size()), head) << name;
  }
  EXPECT_EQ(read_all(dir.path() / "trip.zvd.zvd"), read_all(dir.path() / "trip.zvd"));
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_NE(e.path().filename().string().rfind(".haldora-", 0), 0u) << e.path();
  }

  r = run_program({"convert-file", "-I", "missing.zvd", "-O", "trip.csv", "-F", "Varimo"}, dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, status("Processing missing.zvd", "Error") + "file does not exist\n");

  r = run_program({"convert-file", "-I", "trip.zvd", "-O", "trip.zvd"}, dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, status("Processing trip.zvd", "Error") + "The output is the input file\n");
}

// A recording of the earlier logger converts to channel and frame formats.
TEST_F(Program, JtdRecordingsConvert) {
  testkit::JtdBuilder b;
  b.title("T")
      .descriptor({1, 0, "Speed", "km/h", 1.0F, 0.0F})
      .daq({1, 0x100, 0, 4, false, 1})
      .record(0x100, 1000, {10})
      .record(0x100, 1500, {12})
      .record(0x800, 1000, {1, 2});
  write_bytes(dir.path() / "rec.jtd", b.build());
  const std::pair<const char*, std::string> outputs[] = {
      {"rec.mat", "MATLAB 5.0 MAT-file"}, {"rec.csv", "Creation Time : "}, {"rec.blf", "LOGG"}};
  for (const auto& [name, head] : outputs) {
    auto r = run_program({"convert-file", "-I", "rec.jtd", "-O", name}, dir.path());
    EXPECT_EQ(r.code, 0) << name << ": " << r.out;
    EXPECT_EQ(read_all(dir.path() / name).substr(0, head.size()), head) << name;
  }
}

TEST_F(Program, FoldersOneByOneAndMerged) {
  fs::create_directories(dir.path() / "logs");
  write_bytes(dir.path() / "logs" / "LOG1_20240517_093000.zvd", small_log(1000));
  write_bytes(dir.path() / "logs" / "LOG2_20240517_094000.zvd", small_log(400000));
  auto r = run_program({"convert-folder", "-I", "logs", "-O", "out", "-F", "xml"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, status("Processing LOG1_20240517_093000.zvd", " OK  ") +
                       status("Processing LOG2_20240517_094000.zvd", " OK  "));
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "LOG1_20240517_093000.xml"));
  EXPECT_TRUE(fs::exists(dir.path() / "out" / "LOG2_20240517_094000.xml"));

  r = run_program({"convert-folder", "-I", "logs", "-O", "merged", "-F", "XML", "-C"}, dir.path());
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, status("Processing folder logs", " OK  "));
  EXPECT_TRUE(fs::exists(dir.path() / "merged" / "LOG1_20240517_093000__20240517_094000.xml"));

  r = run_program({"convert-folder", "-I", "nowhere", "-O", "out", "-F", "mf4"}, dir.path());
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "Input folder does not exist\n");
}

}  // namespace

namespace {

// Ctrl-C, SIGTERM and SIGHUP in the middle of an export: the export is
// cancelled, its temporary file removed, and the program ends by the signal
// (a shell shows 130, 143 and 129).
TEST_F(Program, InterruptedConversionsLeaveNothingBehind) {
  // A folder whose first log is long: an interrupted folder starts no
  // further log either.
  fs::create_directories(dir.path() / "logs");
  write_bytes(dir.path() / "logs" / "A.zvd", long_log(400000));
  write_bytes(dir.path() / "logs" / "B.zvd", small_log(1000));
  write_bytes(dir.path() / "logs" / "C.zvd", small_log(1000));
  struct Case {
    int sig;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases = {
      {SIGINT, {"convert-file", "-I", "logs/A.zvd", "-O", "out2/A.asc"}},
      {SIGTERM, {"convert-file", "-I", "logs/A.zvd", "-O", "out15/A.asc"}},
      {SIGHUP, {"convert-file", "-I", "logs/A.zvd", "-O", "out1/A.asc"}},
      {SIGINT, {"convert-folder", "-I", "logs", "-O", "folder2", "-F", "asc"}},
  };
  for (const auto& [sig, args] : cases) {
    SCOPED_TRACE(args[0] + " " + std::to_string(sig));
    const fs::path out = dir.path() / fs::path(args[4]).begin()->string();
    fs::create_directories(out);
    const int sink = ::open("/dev/null", O_WRONLY);
    const pid_t pid = start_program(args, dir.path(), sink);
    ::close(sink);
    // Wait until the export is writing its temporary file.
    ASSERT_TRUE(wait_for_export(pid, out)) << "the export never started";
    ::kill(pid, sig);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st)) << "the program ended with " << WEXITSTATUS(st) << " before the signal came";
    EXPECT_EQ(WTERMSIG(st), sig);
    EXPECT_TRUE(names_in(out).empty()) << names_in(out).front();
  }
}

// Two stop signals a moment apart (GNU timeout sends its SIGTERM to the
// program and then to its process group) are one stop: the export is
// cancelled as for one signal. SIGKILL cannot be caught at all: the export
// file has no name until it is complete, so nothing is left either way.
TEST_F(Program, NoTemporaryFileAfterTwoSignalsOrSigkill) {
  fs::create_directories(dir.path() / "logs");
  write_bytes(dir.path() / "logs" / "A.zvd", long_log(400000));
  struct Case {
    const char* what;
    std::vector<int> signals;
    int ends_by;
  };
  const std::vector<Case> cases = {
      {"SIGTERM twice", {SIGTERM, SIGTERM}, SIGTERM},
      {"Ctrl-C then SIGTERM", {SIGINT, SIGTERM}, SIGINT},
      {"SIGKILL", {SIGKILL}, SIGKILL},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir.path() / ("out" + std::to_string(n++));
    fs::create_directories(out);
    const int sink = ::open("/dev/null", O_WRONLY);
    const pid_t pid =
        start_program({"convert-file", "-I", "logs/A.zvd", "-O", (out / "A.asc").string()}, dir.path(), sink);
    ::close(sink);
    ASSERT_TRUE(wait_for_export(pid, out)) << "the export never started";
    // The export writes into a file that no name leads to.
    EXPECT_TRUE(names_in(out).empty()) << names_in(out).front();
    for (int sig : c.signals) ::kill(pid, sig);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFSIGNALED(st)) << "the program ended with " << WEXITSTATUS(st);
    EXPECT_EQ(WTERMSIG(st), c.ends_by);
    EXPECT_TRUE(names_in(out).empty()) << names_in(out).front();
  }
}

// A signal that comes while the output is being completed: once the file
// is in place it is the run's outcome, told by its status line and by the
// exit code alike. The program's standard output is a pipe of one page that
// holds all but the room of its "Processing" text, so the program waits to
// write its status line until the test reads: the signal arrives after
// the output was moved into place and before its line was written.
TEST_F(Program, ASignalAtCompletionKeepsTheReportedOutcome) {
  fs::create_directories(dir.path() / "one");
  fs::create_directories(dir.path() / "two");
  write_bytes(dir.path() / "one" / "a_20240305_101530.zvd", small_log(1000));
  write_bytes(dir.path() / "two" / "a_20240305_101530.zvd", small_log(1000));
  write_bytes(dir.path() / "two" / "b_20240305_101600.zvd", small_log(1000));
  struct Case {
    const char* what;
    int sig;
    std::vector<std::string> args;
    std::string processing;  // the text before the status
    fs::path output;         // appears when the output is in place
    bool ends_by_signal;     // logs were left unconverted
    fs::path not_written;
  };
  const std::vector<Case> cases = {
      {"a file, SIGINT", SIGINT, {"convert-file", "-I", "one/a_20240305_101530.zvd", "-O", "a.asc"},
       "Processing a_20240305_101530.zvd", "a.asc", false, {}},
      {"a file, SIGTERM", SIGTERM, {"convert-file", "-I", "one/a_20240305_101530.zvd", "-O", "a.mf4"},
       "Processing a_20240305_101530.zvd", "a.mf4", false, {}},
      {"a file, SIGHUP", SIGHUP, {"convert-file", "-I", "one/a_20240305_101530.zvd", "-O", "a.xml"},
       "Processing a_20240305_101530.zvd", "a.xml", false, {}},
      {"the last log of a folder", SIGTERM, {"convert-folder", "-I", "one", "-O", "out1", "-F", "csv"},
       "Processing a_20240305_101530.zvd", "out1/a_20240305_101530.csv", false, {}},
      {"a merge", SIGINT, {"convert-folder", "-I", "two", "-O", "out2", "-F", "blf", "-C"}, "Processing folder two",
       "out2/a_20240305_101530__20240305_101600.blf", false, {}},
      // The first of two logs is in place and told; the second is never
      // started, and the run ends as stopped.
      {"the first log of two", SIGTERM, {"convert-folder", "-I", "two", "-O", "out3", "-F", "asc"},
       "Processing a_20240305_101530.zvd", "out3/a_20240305_101530.asc", true, "out3/b_20240305_101600.asc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(out[1], F_SETPIPE_SZ, 4096), 4096);
    const std::string filler(4096 - c.processing.size(), '.');
    ASSERT_EQ(::write(out[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));
    const pid_t pid = start_program(c.args, dir.path(), out[1]);
    ::close(out[1]);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(dir.path() / c.output) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(fs::exists(dir.path() / c.output)) << "the output never appeared";
    ::kill(pid, c.sig);
    // The handler runs at once; what it decided shows once the program may
    // write again.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string text = drain(out[0]);
    ::close(out[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_EQ(text.substr(0, filler.size()), filler);
    EXPECT_TRUE(text.substr(filler.size()).starts_with(status(c.processing, " OK  "))) << text.substr(filler.size());
    EXPECT_TRUE(fs::exists(dir.path() / c.output));
    if (c.ends_by_signal) {
      ASSERT_TRUE(WIFSIGNALED(st)) << "the program ended with " << WEXITSTATUS(st);
      EXPECT_EQ(WTERMSIG(st), c.sig);
      EXPECT_FALSE(fs::exists(dir.path() / c.not_written));
    } else {
      ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st) << " after its OK";
      EXPECT_EQ(WEXITSTATUS(st), 0);
    }
  }
}

// A stop signal may come at any moment up to the process's very end, its
// static objects destroyed and its memory handed back: the handler touches
// nothing that is gone by then, and the program ends either by the signal
// or with its own code, never by a fault and never hanging. Run under the
// address sanitizer, a handler that wrote into freed memory fails here.
TEST_F(Program, ASignalAsTheProgramEndsIsHarmless) {
  // The exit code, 128 + n for a process ended by signal n; none when it
  // did not end within the bound (it is then killed).
  auto end_code = [](pid_t pid, std::chrono::seconds bound) -> std::optional<int> {
    int st = 0;
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (::waitpid(pid, &st, WNOHANG) != pid) {
      if (std::chrono::steady_clock::now() >= give_up) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
  };
  int exited = 0;
  for (int i = 0; i < 80; ++i) {
    SCOPED_TRACE(i);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const fs::path err_file = dir.path() / ".stderr";
    Launch launch({"version"}, dir.path());
    const std::string err_name = err_file.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(out[1], 1);
      const int err = ::open(err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, 2);
      launch.exec();
    }
    ::close(out[1]);
    // Its one line is written: the program is on its way out. The signal
    // comes a little later each run, across the whole of its ending.
    std::array<char, 256> line{};
    (void)::read(out[0], line.data(), line.size());
    std::this_thread::sleep_for(std::chrono::microseconds(100 * i));
    ::kill(pid, i % 2 == 0 ? SIGTERM : SIGINT);
    const auto code = end_code(pid, std::chrono::seconds(20));
    ::close(out[0]);
    ASSERT_TRUE(code.has_value()) << "the program hung after the signal";
    const std::string err = read_all(err_file);
    EXPECT_EQ(err, "");
    if (*code == 0) {
      ++exited;
    } else {
      EXPECT_EQ(*code, 128 + (i % 2 == 0 ? SIGTERM : SIGINT));
    }
  }
  // Both endings happened: the signals did reach the program's last moments.
  EXPECT_GT(exited, 0);
}

// A Unix socket file at `path`, as a server leaves it.
void make_socket_file(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

// Inputs that are not what they claim, through the program: each is refused
// or read with a sentence that says what it is, and the exit code says
// whether anything was converted.
TEST_F(Program, HostileInputsAreNamedForWhatTheyAre) {
  write_bytes(dir.path() / "log_20240305_101530.zvd", small_log(1000));
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.dbc").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.wsk").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir.path() / "zero.dbc");
  {
    // One signal with 300,000 receivers on a line of 2 MB.
    std::ofstream f(dir.path() / "wide.dbc");
    f << "BO_ 291 M: 8 E\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" R0";
    for (int i = 1; i < 300000; ++i) f << ",R" << i;
    f << "\n";
  }
  std::ofstream(dir.path() / "nocolon.dbc") << "BO_ 291 M 8 E\n SG_ S : 0|8@1+ (1,0) [0|255] \"\" E\n";
  std::ofstream(dir.path() / "bignum.dbc") << "BO_ 291 M: 8 E\n SG_ S : 4294967295|8@1+ (1,0) [0|255] \"\" E\n";
  {
    std::ofstream f(dir.path() / "garbage.dbc", std::ios::binary);
    for (int i = 0; i < 4096; ++i) f.put(static_cast<char>((i * 7919 + 13) % 251 + 1));
  }
  fs::create_directories(dir.path() / "odd");
  write_bytes(dir.path() / "odd" / "a\x1b[2J\r\nb_20240305_101530.zvd", small_log(1000));
  make_socket_file(dir.path() / "socket.dbc");
  std::ofstream(dir.path() / "big.wsk").put('k');
  fs::resize_file(dir.path() / "big.wsk", 2u << 20);

  const std::string processing = "Processing log_20240305_101530.zvd";
  const std::string ok = status(processing, " OK  ");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    int code;
  };
  const std::vector<Case> cases = {
      {"a pipe as database", {"convert-file", "-I", "log_20240305_101530.zvd", "-O", "a.csv", "-S", "can0", "fifo.dbc"},
       "Signal file fifo.dbc: it is a pipe (FIFO), not a file\n", 1},
      {"a link to a device as database",
       {"convert-file", "-I", "log_20240305_101530.zvd", "-O", "a.csv", "-S", "can0", "zero.dbc"},
       "Signal file zero.dbc: it is a device, not a file\n", 1},
      {"a signal line of 300,000 receivers",
       {"convert-file", "-I", "log_20240305_101530.zvd", "-O", "a.csv", "-S", "can0", "wide.dbc"}, ok, 0},
      {"a message line without its colon",
       {"convert-file", "-I", "log_20240305_101530.zvd", "-O", "a.csv", "-S", "can0", "nocolon.dbc"},
       "Warning: Signal file nocolon.dbc: Line 1: the message could not be read; it was not imported: BO_ 291 M 8 E\n"
       "Warning: Signal file nocolon.dbc: Line 2: the signal has no message to belong to; it was not imported: "
       "SG_ S : 0|8@1+ (1,0) [0|255] \"\" E\n"
       "Warning: Signal file nocolon.dbc: no message was found in the file; nothing is decoded on can0\n" + ok,
       0},
      {"a socket as database",
       {"convert-file", "-I", "log_20240305_101530.zvd", "-O", "a.csv", "-S", "can0", "socket.dbc"},
       "Signal file socket.dbc: it is a socket, not a file\n", 1},
      // One file for two buses is one database: its warnings are said once.
      {"one broken database for two buses",
       {"convert-file", "-I", "log_20240305_101530.zvd", "-O", "a.csv", "-S", "can0", "nocolon.dbc", "-S", "can1",
        "nocolon.dbc"},
       "Warning: Signal file nocolon.dbc: Line 1: the message could not be read; it was not imported: BO_ 291 M 8 E\n"
       "Warning: Signal file nocolon.dbc: Line 2: the signal has no message to belong to; it was not imported: "
       "SG_ S : 0|8@1+ (1,0) [0|255] \"\" E\n"
       "Warning: Signal file nocolon.dbc: no message was found in the file; nothing is decoded on can0, can1\n" + ok,
       0},
      {"a start bit beyond its field",
       {"convert-file", "-I", "log_20240305_101530.zvd", "-O", "a.csv", "-S", "can0", "bignum.dbc"},
       "Signal file bignum.dbc: invalid DBC: start bit: \"4294967295\"\n", 1},
      {"a file of garbage as database",
       {"convert-file", "-I", "log_20240305_101530.zvd", "-O", "a.csv", "-S", "can0", "garbage.dbc"},
       "Warning: Signal file garbage.dbc: no message was found in the file; nothing is decoded on can0\n" + ok, 0},
      {"a pipe as key file", {"convert-folder", "-I", "odd", "-O", "out", "-F", "asc", "-E", "fifo.wsk"},
       "Security key file fifo.wsk: it is a pipe (FIFO), not a file. Encrypted files will not be processed.\n" +
           status("Processing a\\x1b[2J\\x0d\\x0ab_20240305_101530.zvd", " OK  "),
       1},
      {"a key file of 2 MiB", {"convert-folder", "-I", "odd", "-O", "out", "-F", "asc", "-E", "big.wsk"},
       "Security key file big.wsk: it is larger than 1 MiB, more than such a file can be. Encrypted files will not "
       "be processed.\n" +
           status("Processing a\\x1b[2J\\x0d\\x0ab_20240305_101530.zvd", " OK  "),
       1},
      {"control characters in a log's name", {"convert-folder", "-I", "odd", "-O", "out", "-F", "asc"},
       status("Processing a\\x1b[2J\\x0d\\x0ab_20240305_101530.zvd", " OK  "), 0},
      {"a file given as input folder", {"convert-folder", "-I", "log_20240305_101530.zvd", "-O", "out", "-F", "asc"},
       "Input folder log_20240305_101530.zvd is a file, not a folder\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A program that blocks on a pipe would hold the test: it is given a
    // few seconds, then killed.
    const auto r = run_program_within(c.args, dir.path(), std::chrono::seconds(20));
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.code, c.code);
  }
}

// The files the logger commands read, given as what they are not: each is
// refused with the sentence the converters use, before any logger is
// looked for, and never waits on a pipe or reads a device to its end.
TEST_F(Program, HostileFilesOfTheLoggerCommandsAreNamedForWhatTheyAre) {
  auto too_large = [](std::uintmax_t size) {
    return [size](const fs::path& p) {
      std::ofstream(p).put('x');
      fs::resize_file(p, size);
    };
  };
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // one maker for all three files
    std::array<std::string, 3> why;             // key, firmware, configuration
    std::array<std::function<void(const fs::path&)>, 3> makers;  // or one each
  };
  const std::string pipe = "it is a pipe (FIFO), not a file";
  const std::string device = "it is a device, not a file";
  const std::string folder = "it is a folder, not a file";
  const std::string socket = "it is a socket, not a file";
  const std::vector<Case> cases = {
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, {pipe, pipe, pipe}, {}},
      {"a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, {device, device, device}, {}},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); }, {folder, folder, folder}, {}},
      {"a socket", [](const fs::path& p) { make_socket_file(p); }, {socket, socket, socket}, {}},
      {"too large", nullptr,
       {"it is larger than 1 MiB, more than such a file can be", "it is larger than 16 MiB, more than such a file can be",
        "it is larger than 64 MiB, more than such a file can be"},
       {too_large((2u << 20)), too_large(17u << 20), too_large(65u << 20)}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = std::to_string(n++);
    const std::array<std::string, 3> names = {"k" + id + ".wsk", "f" + id + ".bin", "c" + id + ".zvc"};
    for (std::size_t i = 0; i < 3; ++i) (c.make ? c.make : c.makers[i])(dir.path() / names[i]);
    const std::string key = "Key file " + names[0] + ": " + c.why[0] + "\n";
    struct Run {
      std::vector<std::string> args;
      std::string out;
    };
    const std::vector<Run> runs = {
        {{"info", "--key", names[0]}, key},
        {{"info", "--wifi", "127.0.0.1", "--key", names[0]}, key},
        {{"download", "--list", "--key", names[0]}, key},
        {{"download", "--wifi", "127.0.0.1", "--all", "-O", "logs", "--key", names[0]}, key},
        {{"reflash", "-I", names[1]}, names[1] + ": " + c.why[1] + "\nNothing was sent to the logger.\n"},
        {{"configure", "-I", names[2]}, names[2] + ": " + c.why[2] + "\nNothing was sent to the logger.\n"},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(run.args[0] + " " + run.args[1]);
      // A program that blocks on a pipe or reads a device without end
      // would hold the test: it is killed after a few seconds.
      const auto r = run_program_within(run.args, dir.path(), std::chrono::seconds(5));
      EXPECT_EQ(r.out, run.out);
      EXPECT_EQ(r.code, 1);
    }
  }
}

// A reader that stops after a few bytes (`| head -c 10`) must not stop the
// conversions: every file is written and the exit code is the conversions'.
TEST_F(Program, ClosedOutputDoesNotStopTheConversions) {
  fs::create_directories(dir.path() / "logs");
  for (int i = 0; i < 6; ++i) {
    write_bytes(dir.path() / "logs" / ("LOG" + std::to_string(i) + ".zvd"), long_log(20000));
  }
  int out_pipe[2];
  ASSERT_EQ(::pipe(out_pipe), 0);
  const pid_t pid = start_program({"convert-folder", "-I", "logs", "-O", "out", "-F", "asc"}, dir.path(),
                                  out_pipe[1]);
  ::close(out_pipe[1]);
  std::array<char, 10> head{};
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::read(out_pipe[0], head.data() + got, head.size() - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(out_pipe[0]);
  EXPECT_EQ(std::string(head.data(), got), "Processing");
  int st = 0;
  ::waitpid(pid, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  const std::vector<std::string> expected = {"LOG0.asc", "LOG1.asc", "LOG2.asc", "LOG3.asc", "LOG4.asc", "LOG5.asc"};
  ASSERT_EQ(names_in(dir.path() / "out"), expected);
  // Whole traces: every file holds the same frames after its date line.
  auto frames = [&](const std::string& name) {
    const std::string text = read_all(dir.path() / "out" / name);
    return text.substr(std::min(text.size(), text.find('\n')));
  };
  const std::string first = frames("LOG0.asc");
  EXPECT_GT(first.size(), 20000u * 20);
  for (const auto& name : expected) EXPECT_TRUE(frames(name) == first) << name;

  // The same when the reader is gone before the first line.
  ASSERT_EQ(::pipe(out_pipe), 0);
  ::close(out_pipe[0]);
  const pid_t again = start_program({"convert-folder", "-I", "logs", "-O", "again", "-F", "zvd"}, dir.path(),
                                    out_pipe[1]);
  ::close(out_pipe[1]);
  ::waitpid(again, &st, 0);
  ASSERT_TRUE(WIFEXITED(st)) << "ended by signal " << WTERMSIG(st);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(names_in(dir.path() / "again").size(), 6u);
}

// Failures name what the user gave: the output asked for (never our
// temporary file), a missing folder in one sentence, an empty input or a
// folder given as an input file.
TEST_F(Program, ErrorTextsNameTheUsersPaths) {
  write_bytes(dir.path() / "trip.zvd", small_log(1000));
  write_bytes(dir.path() / "empty.zvd", {});
  write_bytes(dir.path() / "empty.xml", {});
  fs::create_directories(dir.path() / "folder.zvd");
  fs::create_directories(dir.path() / "folder.xml");
  fs::create_directories(dir.path() / "logs");
  write_bytes(dir.path() / "logs" / "empty.zvd", {});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"convert-file", "-I", "trip.zvd", "-O", "nodir/sub/trip.asc"},
       status("Processing trip.zvd", "Error") + "Cannot write nodir/sub/trip.asc: the folder nodir/sub does not exist\n"},
      {{"convert-file", "-I", "trip.zvd", "-O", "nodir/config.xml"},
       status("Processing trip.zvd", "Error") + "Cannot write nodir/config.xml: the folder nodir does not exist\n"},
      {{"convert-file", "-I", "empty.zvd", "-O", "e.asc"},
       status("Processing empty.zvd", "Error") + "the input file is empty\n"},
      {{"convert-file", "-I", "empty.xml", "-O", "e.zvc"},
       status("Processing empty.xml", "Error") + "the input file is empty\n"},
      {{"convert-file", "-I", "folder.zvd", "-O", "f.asc"},
       status("Processing folder.zvd", "Error") + "the input is a folder, not a file\n"},
      {{"convert-file", "-I", "folder.xml", "-O", "f.zvc"},
       status("Processing folder.xml", "Error") + "the input is a folder, not a file\n"},
      {{"convert-folder", "-I", "logs", "-O", "out", "-F", "csv"},
       status("Processing empty.zvd", "Error") + "the input file is empty\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_program(c.args, dir.path());
    EXPECT_EQ(r.code, 1) << c.args[2];
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_FALSE(holds_temporary_file(dir.path()));
  EXPECT_FALSE(fs::exists(dir.path() / "nodir"));
}

// What is left out says so, and the exit code stays the conversions'.
TEST_F(Program, SkippedLogsAndUnusedDatabasesAreNamed) {
  // Dated names: a log without a date in its name adds a warning of its own.
  write_bytes(dir.path() / "trip_20240305_101530.zvd", small_log(1000));
  fs::create_directories(dir.path() / "logs");
  write_bytes(dir.path() / "logs" / "A_20240305_101530.zvd", small_log(1000));
  write_bytes(dir.path() / "logs" / "B.zve", small_log(1000));
  write_bytes(dir.path() / "logs" / "C.ZVE", small_log(1000));
  const std::string header = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Node\n\n";
  auto dbc = [&](const char* name, const std::string& body) {
    std::ofstream(dir.path() / name) << header << body;
  };
  // The log's frames are 0x123 on bus 0.
  dbc("found.dbc", "BO_ 291 Found: 4 Node\n SG_ Value : 0|16@1+ (1,0) [0|65535] \"\" Vector__XXX\n");
  dbc("other.dbc", "BO_ 512 Other: 4 Node\n SG_ Value : 0|16@1+ (1,0) [0|65535] \"\" Vector__XXX\n");
  dbc("none.dbc", "");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  const std::string trip_ok = status("Processing trip_20240305_101530.zvd", " OK  ");
  const std::vector<Case> cases = {
      {{"convert-folder", "-I", "logs", "-O", "out", "-F", "asc"},
       0,
       "Skipping 2 encrypted logs (.zve): they are converted only with their key file (-E)\n" +
           status("Processing A_20240305_101530.zvd", " OK  ")},
      {{"convert-file", "-I", "trip_20240305_101530.zvd", "-O", "trip.csv", "-S", "can0", "found.dbc"}, 0, trip_ok},
      {{"convert-file", "-I", "trip_20240305_101530.zvd", "-O", "trip.csv", "-S", "can0", "found.dbc", "-S", "can3", "other.dbc"},
       0,
       trip_ok + "Warning: Signal file other.dbc: the log has no bus can3\n"},
      {{"convert-file", "-I", "trip_20240305_101530.zvd", "-O", "trip.mf4", "-S", "can0", "other.dbc"},
       0,
       trip_ok + "Warning: Signal file other.dbc: none of its messages occurs on can0\n"},
      {{"convert-file", "-I", "trip_20240305_101530.zvd", "-O", "trip.parquet", "-S", "can0", "none.dbc"},
       0,
       "Warning: Signal file none.dbc: no message was found in the file; nothing is decoded on can0\n" + trip_ok},
      // Text traces hold frames, not signals: the databases play no part.
      {{"convert-file", "-I", "trip_20240305_101530.zvd", "-O", "trip.asc", "-S", "can3", "other.dbc"}, 0, trip_ok},
      {{"convert-folder", "-I", "logs", "-O", "out", "-F", "csv", "-S", "can0", "other.dbc", "-C"},
       0,
       "Skipping 2 encrypted logs (.zve): they are converted only with their key file (-E)\n" +
           status("Processing folder logs", " OK  ") + "Warning: Signal file other.dbc: none of its messages occurs on can0\n"},
  };
  for (const auto& c : cases) {
    const auto r = run_program(c.args, dir.path());
    EXPECT_EQ(r.code, c.code) << c.args[4] << " " << r.out;
    EXPECT_EQ(r.out, c.out);
  }
}

// A database whose message is longer than the frames the log holds of it
// leaves the signals past those frames empty in every signal format; the
// conversion says which message and database, unless a longer frame of the
// message turns up later in the log or every signal lies within the frames.
TEST_F(Program, MessagesLongerThanTheirFramesAreNamed) {
  write_bytes(dir.path() / "trip_20240305_101530.zvd", small_log(1000));
  {
    // 4-byte frames of 0x123 first, an 8-byte one at the end.
    testkit::ZvdLogBuilder b(cfg::config_area(small_config()));
    std::vector<testkit::LogBytes> records;
    for (std::uint32_t i = 0; i < 200; ++i) records.push_back(testkit::can_record(2, 1000 + i * 10, 0x123, 0, {1, 2, 3, 4}));
    records.push_back(testkit::can_record(2, 3000, 0x123, 0, {1, 2, 3, 4, 5, 6, 7, 8}));
    b.records(records);
    write_bytes(dir.path() / "later_20240305_101530.zvd", b.build());
  }
  const std::string header = "VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: Node\n\n";
  auto dbc = [&](const char* name, const std::string& body) {
    std::ofstream(dir.path() / name) << header << body;
  };
  auto sg = [](const char* name, int start) {
    return std::string(" SG_ ") + name + " : " + std::to_string(start) + "|16@1+ (1,0) [0|65535] \"\" Vector__XXX\n";
  };
  dbc("long.dbc", "BO_ 291 Long: 8 Node\n" + sg("Low", 0) + sg("High", 32) + sg("Top", 48));
  dbc("far.dbc", "BO_ 291 Far: 8 Node\n" + sg("Far", 40));
  dbc("fits.dbc", "BO_ 291 Fits: 8 Node\n" + sg("Low", 0) + sg("Mid", 16));
  const std::string trip_ok = status("Processing trip_20240305_101530.zvd", " OK  ");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"convert-file", "-I", "trip_20240305_101530.zvd", "-O", "trip.csv", "-S", "can0", "long.dbc"},
       trip_ok + "Warning: Signal file long.dbc: message Long (0x123) holds 8 bytes, but its frames on can0 hold 4: "
                 "2 of its 3 signal(s) are never decoded\n"},
      {{"convert-file", "-I", "trip_20240305_101530.zvd", "-O", "trip.mf4", "-S", "can0", "far.dbc"},
       trip_ok + "Warning: Signal file far.dbc: message Far (0x123) holds 8 bytes, but its frames on can0 hold 4: "
                 "1 of its 1 signal(s) are never decoded\n"},
      {{"convert-file", "-I", "trip_20240305_101530.zvd", "-O", "trip.parquet", "-S", "can0", "fits.dbc"}, trip_ok},
      {{"convert-file", "-I", "later_20240305_101530.zvd", "-O", "later.mat", "-S", "can0", "long.dbc"},
       status("Processing later_20240305_101530.zvd", " OK  ")},
  };
  for (const auto& c : cases) {
    const auto r = run_program(c.args, dir.path());
    EXPECT_EQ(r.code, 0) << c.args[4] << " " << r.out;
    EXPECT_EQ(r.out, c.out) << c.args[4];
  }
}

// A logger at its own loopback address on the standard ports 5053 and 5054,
// reached by the program with --wifi. Another run may hold an address; the
// next one is tried.
struct LoopbackLogger {
  std::shared_ptr<testkit::emu::LoggerEmulator> logger;
  std::unique_ptr<testkit::emu::TcpFace> face;
  std::string address;

  explicit LoopbackLogger(testkit::emu::EmuSetup setup)
      : logger(std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup))) {
    for (int i = 0; i < 40 && !face; ++i) {
      address = "127.0.0." + std::to_string(100 + (::getpid() + i) % 150);
      try {
        face = std::make_unique<testkit::emu::TcpFace>(logger, address, 5053, 5054);
      } catch (const std::runtime_error&) {
      }
    }
  }
};

TEST(ProgramLogger, InfoOverTheNetwork) {
  testkit::TempDir tmp;
  testkit::emu::EmuSetup setup;
  setup.serial = 7654321;
  LoopbackLogger net(setup);
  ASSERT_NE(net.face, nullptr) << "no loopback address with free ports 5053 and 5054";
  const auto& address = net.address;
  const auto r = run_program({"info", "--wifi", address}, tmp.path());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("Logger\n")) << r.out;
  EXPECT_NE(r.out.find("Wi-Fi (TCP/IP)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("7654321"), std::string::npos) << r.out;
  EXPECT_GT(net.face->command_requests(), 0);

  // diag is for USB only.
  const auto d = run_program({"diag", "--wifi", address}, tmp.path());
  EXPECT_EQ(d.code, 1);
  EXPECT_EQ(d.out, "The hardware page could not be read: the hardware page is not available over this connection\n");
}

// Waits up to `bound` for `ready`, looking every few milliseconds.
bool wait_for(const std::function<bool()>& ready, std::chrono::seconds bound) {
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The program's end within `bound`; a program still running then is killed
// and reported as not ended.
std::optional<int> wait_end(pid_t pid, std::chrono::seconds bound) {
  int st = 0;
  const bool ended = wait_for([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, bound);
  if (ended) return st;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &st, 0);
  return std::nullopt;
}

std::optional<fs::path> download_part(const fs::path& folder) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename().string().starts_with(".haldora-download-")) return e.path();
  }
  return std::nullopt;
}

// Ctrl-C or SIGTERM in the middle of a download, while the logger is silent
// or sends slowly: the copy ends at once, its temporary file goes, the log
// saved before stays, the program says so and ends by the signal.
TEST(ProgramLogger, StopSignalsEndADownloadAtOnce) {
  const auto first = small_log(1000);
  const std::size_t first_bytes = (first.size() + 511) / 512 * 512;
  struct Case {
    const char* name;
    int sig;
    std::function<void(testkit::emu::TcpFace&)> slow_down;
  };
  const std::vector<Case> cases = {
      {"Ctrl-C while the logger is silent", SIGINT,
       [&](testkit::emu::TcpFace& f) { f.stall_sector_streams_after(first_bytes + 1024); }},
      {"SIGTERM during a slow transfer", SIGTERM,
       [](testkit::emu::TcpFace& f) { f.pace_sector_streams(std::pair{std::size_t{4096}, std::chrono::milliseconds(200)}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::TempDir tmp;
    testkit::emu::EmuSetup setup;
    testkit::emu::EmuLog one;
    one.name = "first";
    one.start_time = 1700000000;
    one.bytes = first;
    testkit::emu::EmuLog two = one;
    two.name = "second";
    two.start_time = 1700000100;
    two.generated_size = 4 * 1048576;  // minutes at the slow pace
    setup.partitions = {{one, two}};
    LoopbackLogger net(setup);
    ASSERT_NE(net.face, nullptr) << "no loopback address with free ports 5053 and 5054";
    c.slow_down(*net.face);
    const fs::path out = tmp.path() / "out";
    const fs::path printed = tmp.path() / "printed.txt";
    const int out_fd = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const pid_t pid = start_program({"download", "--all", "--wifi", net.address, "-O", out.string()}, tmp.path(), out_fd);
    ::close(out_fd);
    // The second log is on its way: its line is out, its temporary file is
    // there and the logger was asked for its sectors.
    const bool copying = wait_for(
        [&] {
          return read_all(printed).find("Downloading second_") != std::string::npos && download_part(out) &&
                 net.face->sector_requests() >= 2;
        },
        std::chrono::seconds(60));
    if (!copying) ::kill(pid, SIGKILL);
    ASSERT_TRUE(copying) << read_all(printed);
    ::kill(pid, c.sig);
    // Far below the minute a silent logger is waited for and the minutes
    // the slow transfer would take.
    const auto st = wait_end(pid, std::chrono::seconds(15));
    ASSERT_TRUE(st.has_value()) << "still running 15 s after the signal\n" << read_all(printed);
    ASSERT_TRUE(WIFSIGNALED(*st)) << "ended with " << WEXITSTATUS(*st);
    EXPECT_EQ(WTERMSIG(*st), c.sig);
    const auto names = names_in(out);
    ASSERT_EQ(names.size(), 1u) << names.back();
    EXPECT_TRUE(names[0].starts_with("first_")) << names[0];
    EXPECT_EQ(read_all(out / names[0]).substr(0, first.size()), std::string(first.begin(), first.end()));
    const auto text = read_all(printed);
    EXPECT_TRUE(text.ends_with("[ Error ]\nDownload stopped; 1 log(s) saved\n")) << text;
  }
}

// A firmware update is never broken off, and one that went through ends
// with success although Ctrl-C came meanwhile.
TEST(ProgramLogger, CtrlCDuringAFirmwareUpdateKeepsItsOutcome) {
  testkit::TempDir tmp;
  testkit::emu::EmuSetup setup;
  setup.reboot_time = std::chrono::milliseconds(0);
  LoopbackLogger net(setup);
  ASSERT_NE(net.face, nullptr) << "no loopback address with free ports 5053 and 5054";
  // An image for the logger's microcontroller (code 4) with a sound layout.
  std::vector<std::uint8_t> image(0x20000, 0xff);
  const auto put = [&](std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) image[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  put(0x8000, 0x20040000, 4);
  put(0x8004, 0x8101, 4);
  put(0x10000, 3, 2);
  put(0x10002, 8, 1);
  put(0x10003, 0, 1);
  put(0x10004, 7, 1);
  put(0x10005, 0x1234, 2);
  put(0x10007, 1, 1);
  put(0x10008, 2, 1);
  put(0x10009, 4, 1);
  put(0x1000e, 3 + 8 + 0 + 7 + 0x1234 + 1 + 2, 2);
  write_bytes(tmp.path() / "fw.bin", image);
  const fs::path printed = tmp.path() / "printed.txt";
  const int out_fd = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = start_program({"reflash", "-I", "fw.bin", "--wifi", net.address}, tmp.path(), out_fd);
  ::close(out_fd);
  const bool updating = wait_for(
      [&] { return read_all(printed).find("Updating KOLVEN firmware") != std::string::npos; }, std::chrono::seconds(60));
  if (!updating) ::kill(pid, SIGKILL);
  ASSERT_TRUE(updating) << read_all(printed);
  ::kill(pid, SIGINT);
  // The logger is waited for 15 s after the upload before it is reached again.
  const auto st = wait_end(pid, std::chrono::seconds(120));
  ASSERT_TRUE(st.has_value()) << read_all(printed);
  ASSERT_TRUE(WIFEXITED(*st)) << "ended by signal " << WTERMSIG(*st) << "\n" << read_all(printed);
  EXPECT_EQ(WEXITSTATUS(*st), 0) << read_all(printed);
  EXPECT_EQ(net.logger->state().version.minor, 8);
}

}  // namespace
