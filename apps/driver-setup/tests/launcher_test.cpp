// The launcher's flow played through with a test clock and answered system
// questions.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "driver_setup/launcher.hpp"

namespace {

using namespace driver_setup::launcher;
using Kind = Wow64Answer::Kind;
using Phase = Launcher::Phase;

// Drives detect_windows and Launcher without a window, a process or real time: system answers come
// from lambdas, and each moment is a Millis value passed in. The launcher tests follow one order
// of calls: detection_finished, then advance until it returns the file to start, then started or
// start_failed, and installer_ended where the installer is awaited. Between the steps they check
// the progress text, phase, visibility, message and done.
TEST(DriverSetupLauncher, DetectionPicksTheInstallerOrStops) {
  struct Case {
    const char* name;
    bool version_known;
    Wow64Answer wow64;
    bool done;
    bool is_64bit;
    // Whether the second question may be put at all: a failed version query settles on 32-bit
    // without it.
    bool wow64_asked;
  };
  const Case cases[] = {
      {"64-bit Windows", true, {Kind::Yes, {}}, true, true, true},
      {"32-bit Windows", true, {Kind::No, {}}, true, false, true},
      {"no IsWow64Process", true, {Kind::Missing, {}}, true, false, true},
      {"version query fails", false, {Kind::Yes, {}}, true, false, false},
      {"IsWow64Process fails", true, {Kind::Failed, "Access is denied."}, false, false, true},
  };
  for (const auto& c : cases) {
    bool asked = false;
    const Detection d = detect_windows({[&] { return c.version_known; },
                                        [&] {
                                          // Recorded inside the callback, so the test sees a call
                                          // even where the answer would not change the result.
                                          asked = true;
                                          return c.wow64;
                                        }});
    EXPECT_EQ(d.done, c.done) << c.name;
    EXPECT_EQ(d.is_64bit, c.is_64bit) << c.name;
    EXPECT_EQ(asked, c.wow64_asked) << c.name;
    // Only the failing IsWow64Process case carries a text; a missing function counts as 32-bit
    // Windows, not as an error.
    EXPECT_EQ(d.error, c.done ? "" : "Access is denied.") << c.name;
  }
}

// Ticks fall every 500 ms and each adds a dot; the third both completes the dots and returns the
// installer's path, once.
TEST(DriverSetupLauncher, DotsThenTheInstallerOfTheProgramFolder) {
  struct Case {
    const char* program_file;
    bool is_64bit;
    const char* started;
  };
  // Started from another working folder, the installer still comes from the
  // launcher's own folder.
  const Case cases[] = {
      {R"(C:\Program Files\Kolven\Driver\driver-setup.exe)", true, R"(C:\Program Files\Kolven\Driver\dpinst64.exe)"},
      {R"(D:\setup\driver-setup.exe)", false, R"(D:\setup\dpinst.exe)"},
      {"/opt/haldora/driver-setup", true, "/opt/haldora/dpinst64.exe"},
  };
  for (const auto& c : cases) {
    Launcher run(std::string(kDetectingWindows), program_folder(c.program_file));
    run.detection_finished({true, c.is_64bit, {}});
    EXPECT_EQ(run.progress_text(), "Detecting Windows Version");
    // One millisecond short of the first tick, so nothing has changed yet.
    EXPECT_FALSE(run.advance(Millis(499)));
    EXPECT_EQ(run.progress_text(), "Detecting Windows Version");
    EXPECT_FALSE(run.advance(Millis(500)));
    EXPECT_EQ(run.progress_text(), "Detecting Windows Version.");
    EXPECT_FALSE(run.advance(Millis(1000)));
    EXPECT_EQ(run.progress_text(), "Detecting Windows Version..");
    const auto due = run.advance(Millis(1500));
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(due) << c.program_file;
    EXPECT_EQ(*due, c.started);
    EXPECT_EQ(run.progress_text(), "Detecting Windows Version...");
    EXPECT_EQ(run.phase(), Phase::Starting);
    EXPECT_FALSE(run.timer_running());
    EXPECT_FALSE(run.advance(Millis(5000))) << "started once only";

    // With false the installer's end is not awaited, so the launcher is done a fixed 2000 ms after
    // the start: 1500 + 2000 = 3500.
    run.started(Millis(1500), false);
    EXPECT_FALSE(run.visible());
    EXPECT_FALSE(run.done(Millis(3499)));
    EXPECT_TRUE(run.done(Millis(3500)));
  }
}

TEST(DriverSetupLauncher, LateFramesCatchUpTickByTick) {
  Launcher run(std::string(kDetectingWindows), "/x/");
  run.detection_finished({true, false, {}});
  // A frame that comes only after 2 s still runs the three ticks, and the
  // start happens at the third, not later.
  const auto due = run.advance(Millis(2000));
  ASSERT_TRUE(due);
  EXPECT_EQ(*due, "/x/dpinst.exe");
  // By 2000 ms four tick times have passed, yet the text holds three dots: ticking stops at the
  // start.
  EXPECT_EQ(run.progress_text(), "Detecting Windows Version...");
}

// Without a finished detection no installer is ever due. The third tick clears the dots instead of
// starting something, and the cycle repeats for as long as the window stays open.
TEST(DriverSetupLauncher, FailedDetectionCyclesAndShowsTheError) {
  Launcher run(std::string(kDetectingWindows), "/x/");
  run.detection_finished({false, false, "System error 5."});
  EXPECT_EQ(run.message(), "System error 5.");
  run.dismiss_message();
  EXPECT_TRUE(run.message().empty());
  const char* expected[] = {"Detecting Windows Version.", "Detecting Windows Version..", "Detecting Windows Version",
                            "Detecting Windows Version.", "Detecting Windows Version..", "Detecting Windows Version"};
  for (int i = 0; i < 6; ++i) {
    // Runs through 500 to 3000 ms, two full cycles; at i = 2, the 1500 ms at which a good
    // detection would start the installer, nothing is returned.
    EXPECT_FALSE(run.advance(Millis(500 * (i + 1))));
    EXPECT_EQ(run.progress_text(), expected[i]) << i;
  }
  EXPECT_TRUE(run.visible());
  EXPECT_FALSE(run.done(Millis(60000)));
}

// Results 2 and 3 both read as "not found"; others keep their number in the text. A failed start
// keeps the window visible with its message and never reports done by itself.
TEST(DriverSetupLauncher, FailedStartsStayUntilClosed) {
  // Windows: the start call's result.
  EXPECT_EQ(start_failure_text(R"(C:\d\dpinst64.exe)", 2), R"(The driver installer C:\d\dpinst64.exe was not found.)");
  EXPECT_EQ(start_failure_text(R"(C:\d\dpinst.exe)", 3), R"(The driver installer C:\d\dpinst.exe was not found.)");
  EXPECT_EQ(start_failure_text("dpinst.exe", 5), "The driver installer dpinst.exe could not be started (error 5).");

  Launcher run(std::string(kDetectingWindows), "/x/");
  run.detection_finished({true, true, {}});
  // Straight to the third tick, since start_failed belongs after a start that was due.
  ASSERT_TRUE(run.advance(Millis(1500)));
  run.start_failed("The driver installer /x/dpinst64.exe was not found.");
  EXPECT_EQ(run.phase(), Phase::Failed);
  EXPECT_TRUE(run.visible());
  EXPECT_FALSE(run.done(Millis(100000)));
  EXPECT_EQ(run.message(), "The driver installer /x/dpinst64.exe was not found.");
}

// An awaited installer ends the run at the later of two moments: its own end, or 2000 ms after its
// start. Ending at 1800 still gives 3500, while ending at 9000 gives 9000.
TEST(DriverSetupLauncher, AWaitedInstallerDecidesTheEnd) {
  struct Case {
    const char* name;
    bool ok;
    int ended_at;
    int done_at;  // -1: never
  };
  const Case cases[] = {
      {"quick success: two seconds after the start", true, 1800, 3500},
      {"slow success (a password typed): at its end", true, 9000, 9000},
      {"failure: stays with the message", false, 2500, -1},
  };
  for (const auto& c : cases) {
    // Both installer names are the same here, so the 64-bit answer does not affect which file is
    // started.
    Launcher run("Detecting udev and polkit", "/opt/h/", "driver-setup-udev", "driver-setup-udev");
    run.detection_finished({true, false, {}});
    const auto due = run.advance(Millis(1500));
    ASSERT_TRUE(due);
    EXPECT_EQ(*due, "/opt/h/driver-setup-udev");
    // With true, time alone no longer finishes the run; installer_ended must come first.
    run.started(Millis(1500), true);
    EXPECT_FALSE(run.visible());
    EXPECT_FALSE(run.done(Millis(60000))) << c.name << ": not before the installer ends";
    run.installer_ended(c.ok, c.ok ? "" : "udevadm failed.", Millis(c.ended_at));
    if (c.done_at < 0) {
      EXPECT_EQ(run.phase(), Phase::Failed) << c.name;
      // The window was hidden at the start and has to come back, or the message would go unseen.
      EXPECT_TRUE(run.visible()) << c.name;
      EXPECT_EQ(run.message(), "udevadm failed.") << c.name;
      EXPECT_FALSE(run.done(Millis(100000))) << c.name;
    } else {
      // Checked one millisecond before and at the moment itself, which pins the boundary exactly.
      EXPECT_FALSE(run.done(Millis(c.done_at - 1))) << c.name;
      EXPECT_TRUE(run.done(Millis(c.done_at))) << c.name;
    }
  }
}

}  // namespace
