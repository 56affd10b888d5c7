// Runs the real haldora-cli program on small files and folders.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "haldora_cli/console.hpp"
#include "haldora_cli/convert.hpp"
#include "testkit/jtd_fixture.hpp"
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

// The program with these arguments, in `cwd`; standard error goes to a file
// so that neither pipe can fill up while the other is read.
Run run_program(const std::vector<std::string>& args, const fs::path& cwd) {
  int out_pipe[2];
  EXPECT_EQ(::pipe(out_pipe), 0);
  const fs::path err_file = cwd / ".stderr";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    std::FILE* err = std::fopen(err_file.c_str(), "w");
    if (err != nullptr) ::dup2(fileno(err), 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(120);
    std::vector<char*> argv;
    std::string program = HALDORA_CLI_BINARY;
    argv.push_back(program.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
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
      {{"set-time", "--time"}, 1, std::string(kNoLoggerLink) + "\n"},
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

TEST_F(Program, ArgumentsThatAreNotTextStopTheProgram) {
  auto r = run_program({"convert-file", "-I", "caf\xE9.zvd"}, dir.path());
  EXPECT_EQ(r.code, 101);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(r.err.empty());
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
