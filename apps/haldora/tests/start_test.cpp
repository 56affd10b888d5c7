#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/single_instance.hpp"
#include "testkit/gui/screenshot.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using namespace testkit::gui;

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
};

int wait_code(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends a program and the children it started (flock's command holds the
// test's output open otherwise), by their process ids.
struct EndWithChildren {
  pid_t pid;
  ~EndWithChildren() {
    const std::string children = testkit::TempDir::read("/proc/" + std::to_string(pid) + "/task/" +
                                                        std::to_string(pid) + "/children");
    std::size_t at = 0;
    while (at < children.size()) {
      const std::size_t end = children.find(' ', at);
      const std::string id = children.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (!id.empty()) {
        const pid_t child = static_cast<pid_t>(std::stol(id));
        ::kill(child, SIGKILL);
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// Runs a program without any display, its output kept in files of `dir`.
Outcome run_without_display(const testkit::TempDir& dir, const std::string& program,
                            const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "/bin/sh", "-c",
                                   R"(exec "$0" "$@" >"$OUT_FILE" 2>"$ERR_FILE")", program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto out = dir / "out.txt";
  const auto err = dir / "err.txt";
  auto pid = testkit::start_program(argv, {"OUT_FILE=" + out.string(), "ERR_FILE=" + err.string(), "HALDORA_UPDATE_URL=",
                                           "XDG_RUNTIME_DIR=" + dir.path().string(),
                                           "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                           "XDG_DATA_HOME=" + (dir / "data").string()});
  if (!pid) return {};
  Outcome outcome;
  outcome.code = wait_code(*pid);
  outcome.out = testkit::TempDir::read(out);
  outcome.err = testkit::TempDir::read(err);
  return outcome;
}

// Given arguments, the desktop program is the console program: same bytes,
// same exit code, and it needs no display.
TEST(HaldoraConsoleMode, MatchesTheConsoleProgramByteForByte) {
  testkit::TempDir dir;
  const std::string sample_log = "../../examples/sample_1234567_20240305_101530.zvd";
  const std::string sample_dbc = "../../examples/sample.dbc";
  const std::vector<std::vector<std::string>> commands = {
      {"version"},
      {"help"},
      {"no-such-command"},
      {"convert-file", "-I", sample_log, "-O", (dir / "OUT.csv").string(), "-S", "can0", sample_dbc},
  };
  for (const auto& command : commands) {
    testkit::TempDir desk;
    testkit::TempDir console;
    auto desktop_args = command;
    auto console_args = command;
    for (auto& a : desktop_args) {
      if (a.ends_with("OUT.csv")) a = (desk / "out.csv").string();
    }
    for (auto& a : console_args) {
      if (a.ends_with("OUT.csv")) a = (console / "out.csv").string();
    }
    const Outcome desktop = run_without_display(desk, HALDORA_BINARY, desktop_args);
    const Outcome reference = run_without_display(console, HALDORA_CLI_BINARY, console_args);
    EXPECT_EQ(desktop.code, reference.code) << command[0];
    EXPECT_EQ(desktop.out, reference.out) << command[0];
    EXPECT_EQ(desktop.err, reference.err) << command[0];
    EXPECT_FALSE(desktop.out.empty() && desktop.err.empty()) << command[0];
    if (command[0] == "convert-file") {
      EXPECT_EQ(reference.code, 0) << reference.err;
      const std::string written = testkit::TempDir::read(desk / "out.csv");
      EXPECT_FALSE(written.empty());
      EXPECT_EQ(written, testkit::TempDir::read(console / "out.csv"));
    }
    // Console mode takes no instance lock and writes no settings.
    EXPECT_FALSE(std::filesystem::exists(desk / "haldora.lock")) << command[0];
    EXPECT_FALSE(std::filesystem::exists(desk / "config")) << command[0];
  }
}

// No window can be opened: the program starts itself once more asking for
// software drawing; when that fails too it names the cause and ends with 1.
TEST(HaldoraGraphics, RestartsOnceThenReportsTheFailure) {
  testkit::TempDir dir;
  const Outcome outcome = run_without_display(dir, HALDORA_BINARY, {});
  EXPECT_EQ(outcome.code, 1);
  std::size_t retries = 0;
  for (std::size_t at = outcome.err.find("trying again with software drawing"); at != std::string::npos;
       at = outcome.err.find("trying again with software drawing", at + 1)) {
    ++retries;
  }
  EXPECT_EQ(retries, 1u) << outcome.err;
  EXPECT_NE(outcome.err.rfind("haldora: The window system cannot be reached"), outcome.err.find("haldora: The window system cannot be reached"))
      << "the second attempt reports the failure as well:\n" << outcome.err;
  EXPECT_TRUE(outcome.out.empty());
  // The lock was given up on exit; nothing was saved.
  EXPECT_TRUE(platform::single_instance::acquire(dir / "haldora.lock", 1, std::chrono::milliseconds(0), {}));
  EXPECT_FALSE(std::filesystem::exists(dir / "config"));
}

// Another process holding the lock (here util-linux flock) makes a start
// show "already running" and end without a main window.
TEST(HaldoraOneInstance, StartEndsWhileTheLockIsHeld) {
  testkit::TempDir dir;
  const auto lock = dir / "haldora.lock";
  // flock waits (up to 10 s) while the probe below holds the lock for a moment.
  auto holder = testkit::start_program({"/usr/bin/flock", "-w", "10", lock.string(), "/bin/sleep", "60"});
  ASSERT_TRUE(holder) << holder.error();
  const EndWithChildren end_holder{*holder};
  // Until flock holds it.
  for (int i = 0; i < 200; ++i) {
    auto probe = platform::single_instance::acquire(lock, 1, std::chrono::milliseconds(0), {});
    if (!probe && probe.error().taken) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  auto probe = platform::single_instance::acquire(lock, 1, std::chrono::milliseconds(0), {});
  ASSERT_FALSE(probe) << "flock never took the lock";

  // Without a display the refusal is on standard error alone.
  const Outcome headless = run_without_display(dir, HALDORA_BINARY, {});
  EXPECT_EQ(headless.code, 1);
  EXPECT_NE(headless.err.find("HALDORA is already running."), std::string::npos) << headless.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "config")) << "a refused start wrote settings";

  // With one, in a small window of its own, until it is dismissed.
  auto xvfb = XvfbServer::start(1024, 768);
  ASSERT_TRUE(xvfb) << xvfb.error();
  auto second = RunningProgram::start({HALDORA_BINARY}, {"XDG_RUNTIME_DIR=" + dir.path().string(),
                                                         "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                                         "XDG_DATA_HOME=" + (dir / "data").string()});
  ASSERT_TRUE(second) << second.error();
  auto x = XClient::connect();
  ASSERT_TRUE(x) << x.error();
  const unsigned long window = x->wait_for_window("HALDORA", 20000);
  ASSERT_NE(window, 0u);
  Image shot;
  for (int i = 0; i < 100; ++i) {
    auto picture = x->capture(window);
    ASSERT_TRUE(picture) << picture.error();
    shot = std::move(*picture);
    if (share_near(shot, {0, 0, shot.width, shot.height}, {255, 255, 255}, 2) > 0.2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  write_png(shot, artifact_dir(HALDORA_ARTIFACT_DIR) / "haldora_already_running.png");
  EXPECT_EQ(shot.width, 520);
  // The message box's white body covers a good part of the small window.
  EXPECT_GT(share_near(shot, {0, 0, shot.width, shot.height}, {255, 255, 255}, 2), 0.2);
  ASSERT_TRUE(x->request_close(window));
  EXPECT_EQ(second->wait_for_exit(20000), 1);
  EXPECT_FALSE(std::filesystem::exists(dir / "config")) << "a refused start wrote settings";
}

}  // namespace
