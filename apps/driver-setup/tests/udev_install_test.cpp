// Installing the udev rule into a test folder with a recording command
// runner, and the Linux launcher's detection, helper run and end texts.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "driver_setup/udev_install.hpp"
#include "linux/installer_run.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace driver_setup;

// Checks the Linux side of driver-setup without touching the real system. The install tests work
// on a folder tree inside a temporary directory, and a recording runner takes the place of
// udevadm, so both the files written and the commands asked for can be compared. The remaining
// tests cover the detection, the wording for each exit code, and a real child process whose exit
// code and error output are collected by polling.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers each command from a prepared list and keeps its arguments for comparison; nothing is
// executed.
class RecordingRunner final : public udev::CommandRunner {
 public:
  std::optional<int> run(const std::vector<std::string>& argv) override {
    calls.push_back(argv);
    // The current call is already stored, so its index is size - 1. With answers {1}, the first
    // command gets 1 and later ones fall through to 0, success.
    if (calls.size() - 1 < answers.size()) return answers[calls.size() - 1];
    return 0;
  }
  std::vector<std::vector<std::string>> calls;
  // An empty optional stands for a command that could not be started, as opposed to one that ran
  // and failed.
  std::vector<std::optional<int>> answers;
};

struct UdevInstall : ::testing::Test {
  void SetUp() override {
    fs::create_directories(own);
    fs::create_directories(rules);
    fs::copy_file(DRIVER_SETUP_RULE, own / udev::kRuleFile);
  }
  // Has to stay declared before the two paths below, whose initialisers use it.
  testkit::TempDir dir;
  fs::path own = dir / "opt" / "haldora";
  fs::path rules = dir / "etc" / "udev" / "rules.d";
  RecordingRunner runner;
};

TEST_F(UdevInstall, CopiesTheRuleAt0644AndReloadsUdev) {
  // An older rule is replaced, and a strict umask does not narrow the mode.
  std::ofstream(rules / udev::kRuleFile) << "old";
  // Under 077 a file created with 0644 would end up as 0600, which the mode check below would
  // catch.
  const mode_t before = ::umask(077);
  const auto installed = udev::install_rule(own, rules, "/usr/bin/udevadm", runner);
  ::umask(before);
  // The umask is restored by now, so leaving early here does not pass 077 on to later tests.
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(read_all(rules / udev::kRuleFile), read_all(DRIVER_SETUP_RULE));
  struct stat info {};
  ASSERT_EQ(::stat((rules / udev::kRuleFile).c_str(), &info), 0);
  // Masks off the file type but keeps the setuid, setgid and sticky bits: 0100644 becomes 0644.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(rules), fs::directory_iterator()), 1) << "no temporary file left";
  const std::vector<std::vector<std::string>> expected{{"/usr/bin/udevadm", "control", "--reload"},
                                                       {"/usr/bin/udevadm", "trigger", "--subsystem-match=usb"}};
  // The order matters too: udev has to reload its rules before the trigger replays the device
  // events.
  EXPECT_EQ(runner.calls, expected);
}

TEST_F(UdevInstall, EachFailingStepIsNamed) {
  struct Case {
    const char* name;
    bool rule_present;
    bool rules_folder_present;
    std::vector<std::optional<int>> answers;
    // How many commands ran before the installation gave up: none when the copy fails, one when
    // the reload fails.
    std::size_t calls;
    // Only the beginning is compared, since a system error text may follow.
    std::string error_start;
  };
  const std::string source = (own / udev::kRuleFile).string();
  const std::string target = (rules / udev::kRuleFile).string();
  const Case cases[] = {
      {"rule missing", false, true, {}, 0, "The rule file " + source + " was not found."},
      {"rules folder missing", true, false, {}, 0, "Could not write " + target + ": "},
      {"reload fails", true, true, {1}, 1, "/sbin/udevadm control --reload failed (exit status 1)."},
      {"trigger cannot start", true, true, {0, std::nullopt}, 2, "Could not run /sbin/udevadm trigger"},
  };
  for (const auto& c : cases) {
    // Clears the rule an earlier case may have installed; the reload and trigger cases fail only
    // after the copy.
    fs::remove_all(dir / "etc");
    if (c.rules_folder_present) fs::create_directories(rules);
    if (!c.rule_present) fs::remove(own / udev::kRuleFile);
    // Puts the rule back after the first case removed it, so the cases do not depend on their
    // order.
    if (c.rule_present && !fs::exists(own / udev::kRuleFile)) fs::copy_file(DRIVER_SETUP_RULE, own / udev::kRuleFile);
    // Drops the calls and answers of the case before; the new answers must be set after this.
    runner = {};
    runner.answers = c.answers;
    const auto installed = udev::install_rule(own, rules, "/sbin/udevadm", runner);
    ASSERT_FALSE(installed) << c.name;
    // rfind limited to position 0 is a starts-with test.
    EXPECT_EQ(installed.error().rfind(c.error_start, 0), 0u) << c.name << ": " << installed.error();
    EXPECT_EQ(runner.calls.size(), c.calls) << c.name;
  }
}

// Either tool missing leaves the detection unfinished, with an error that begins with the name of
// that tool.
TEST(DriverSetupLinux, DetectionNamesWhatIsMissing) {
  EXPECT_TRUE(linux_shell::detect(fs::path("/usr/bin/pkexec"), fs::path("/usr/bin/udevadm")).done);
  const auto no_pkexec = linux_shell::detect(std::nullopt, fs::path("/usr/bin/udevadm"));
  EXPECT_FALSE(no_pkexec.done);
  EXPECT_EQ(no_pkexec.error.rfind("pkexec (polkit) was not found", 0), 0u);
  const auto no_udevadm = linux_shell::detect(fs::path("/usr/bin/pkexec"), std::nullopt);
  EXPECT_FALSE(no_udevadm.done);
  EXPECT_EQ(no_udevadm.error.rfind("udevadm was not found", 0), 0u);
}

TEST(DriverSetupLinux, EndTexts) {
  struct Case {
    int code;
    const char* errors;
    const char* text;
  };
  // 126 and 127 get fixed sentences, even when error output exists. Other failures use the last
  // line of that output without its newline, or the exit status when there is none.
  const Case cases[] = {
      {0, "", ""},
      {126, "", "The administrator's permission was not given: the udev rule was not installed."},
      {127, "Error executing command as another user", "pkexec could not ask for the administrator's permission: the udev rule was not installed."},
      {1, "warning\nCould not write /etc/udev/rules.d/x: Read-only file system.\n",
       "Could not write /etc/udev/rules.d/x: Read-only file system."},
      {3, "", "driver-setup-udev failed (exit status 3)."},
  };
  for (const auto& c : cases) EXPECT_EQ(linux_shell::end_text(c.code, c.errors), c.text) << c.code;
}

// The helper started by absolute path with its error output collected; a
// shell stands in for pkexec, which runs the helper the same way.
TEST(DriverSetupLinux, HelperRunReportsItsEnd) {
  testkit::TempDir dir;
  // The helper does not exist yet, so the start itself must fail and name the full path.
  EXPECT_EQ(linux_shell::InstallerRun::start("/bin/sh", dir / "driver-setup-udev").error(),
            "The driver installer " + (dir / "driver-setup-udev").string() + " was not found.");

  const fs::path helper = dir / "driver-setup-udev";
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is run.
  std::ofstream(helper) << "echo first >&2\necho 'udevadm trigger failed.' >&2\nexit 4\n";
  fs::permissions(helper, fs::perms::owner_all);
  auto run = linux_shell::InstallerRun::start("/bin/sh", helper);
  ASSERT_TRUE(run) << run.error();
  std::optional<linux_shell::Ended> ended;
  // Polls for at most 500 * 10 ms, about five seconds plus overhead, so a helper that never ends
  // fails the test instead of hanging it.
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = run->poll();
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exit_code, 4);
  // Of the two lines the script wrote, the last one is shown.
  EXPECT_EQ(linux_shell::end_text(ended->exit_code, ended->errors), "udevadm trigger failed.");
}

}  // namespace
