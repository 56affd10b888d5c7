/*
 * Tests the web portal at three levels: the job that runs a window and sends its outcome through a
 * channel, the address parsing, and the whole life of a portal inside an App. The last level goes
 * through update_portal, which the tests call once per pretended frame, and reads the result from
 * app.parts.web_portal and app.message. In place of a browser there is either a runner installed
 * by FakeWindow or a shell script named xdg-open that is found first on PATH. A fixture test
 * connects a logger, requests the portal, lets the script end and then runs frames until the
 * portal has closed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "device_emu.hpp"
#include "haldora/i18n.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/temp_dir.hpp"
#include "web_portal/portal.hpp"
#include "web_portal/portal_job.hpp"

namespace web_portal_test {

namespace fs = std::filesystem;
using haldora::web_portal::PortalOutcome;
using haldora::web_portal::PortalWindow;

// Installs a portal window for the test's time.
struct FakeWindow {
  // The runner is shared by the whole program and the tests' lambdas capture locals by reference,
  // so a FakeWindow must be declared after whatever its lambda uses. It is then destroyed first
  // and takes the runner out again.
  explicit FakeWindow(haldora::web_portal::PortalRunner runner) {
    haldora::web_portal::set_portal_window_runner(std::move(runner));
  }
  ~FakeWindow() { haldora::web_portal::set_portal_window_runner({}); }
};

TEST(PortalJob, SendsTheWindowsOutcomeUnchanged) {
  const std::vector<PortalOutcome> outcomes = {std::nullopt,
                                               "Could not open the portal window: no display"};
  for (const auto& outcome : outcomes) {
    std::vector<std::string> shown;
    FakeWindow window([&](const PortalWindow& w) {
      shown.push_back(w.url + " | " + w.title);
      return outcome;
    });
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<PortalOutcome>();
    haldora::web_portal::portal_job(std::move(sender), PortalWindow{"http://10.0.0.5/", "KOLVEN 10.0.0.5", std::nullopt, nullptr, std::nullopt});
    EXPECT_EQ(shown, std::vector<std::string>{"http://10.0.0.5/ | KOLVEN 10.0.0.5"});
    // An outcome is itself an optional. The extra layer tells a received "no error" from an empty
    // channel, which would give a plain nullopt.
    EXPECT_EQ(receiver.try_recv(), std::make_optional(outcome));
    EXPECT_TRUE(receiver.drained()) << "the job has let go of its sending end";
  }
}

TEST(PortalJob, AFrameThatStoppedWaitingGetsNothing) {
  std::promise<void> closed;
  auto close_now = closed.get_future().share();
  std::promise<void> entered;
  FakeWindow window([&](const PortalWindow&) {
    // Tells the test that the job is inside the window, then holds it there until the receiver is
    // gone.
    entered.set_value();
    close_now.wait();
    return PortalOutcome("Could not start the Web Portal: gone");
  });
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<PortalOutcome>();
  // The job takes the original sender with it, so this second one on the same channel is what the
  // test can still ask.
  auto probe = sender;  // sees whether the job's end was closed
  std::thread job([sender = std::move(sender)]() mutable {
    haldora::web_portal::portal_job(std::move(sender), PortalWindow{"u", "t", std::nullopt, nullptr, std::nullopt});
  });
  // Without this wait the receiver could be dropped before the job had even opened its window, and
  // the case of a frame leaving midway would not be tested.
  entered.get_future().wait();
  { auto dropped = std::move(receiver); }
  // A check that returned early here would destroy a thread not yet joined, which ends the whole
  // program; EXPECT carries on to the join.
  EXPECT_TRUE(probe.is_closed());
  closed.set_value();
  job.join();  // ends without blocking on a channel nobody reads
}

TEST(PortalAddress, OnlyStrictDottedDecimalIpv4Passes) {
  using haldora::web_portal::parse_ipv4;
  // A null address means the text must be refused. Leading zeros are read as decimal, so 010 is 10
  // and not octal 8, but a fourth digit as in 0010 is too many.
  const std::pair<const char*, const char*> cases[] = {
      {"10.0.0.5", "http://10.0.0.5/wifi-settings"},
      {"255.255.255.255", "http://255.255.255.255/wifi-settings"},
      {"010.0.0.5", "http://10.0.0.5/wifi-settings"},
      {"256.0.0.5", nullptr},
      {"10.0.0.5:80", nullptr},
      {"zoz.local", nullptr},
      {"10.0.0", nullptr},
      {"10.0.0.5.", nullptr},
      {" 10.0.0.5", nullptr},
      {"10.0.0.+5", nullptr},
      {"0010.0.0.5", nullptr},
      {"", nullptr},
      {"fe80::1", nullptr},
  };
  for (const auto& [text, url] : cases) {
    const auto ip = parse_ipv4(text);
    ASSERT_EQ(ip.has_value(), url != nullptr) << text;
    if (ip) {
      EXPECT_EQ(haldora::web_portal::portal_url(*ip), url) << text;
    }
  }
  EXPECT_EQ(haldora::web_portal::portal_title("10.0.0.5"), "KOLVEN Zoz Web Portal \u2014 10.0.0.5 \u2014 HALDORA");
}

// A recording xdg-open first on PATH: it writes its arguments, then runs
// until the test writes its exit code into `release`.
struct PortalLifetime : ::testing::Test {
  // Members are destroyed in reverse order, so the app goes before the PATH guard, and this
  // folder, which holds the script and its files, goes last.
  testkit::TempDir temp;
  fs::path bin = temp.path() / "bin";
  fs::path record = temp.path() / "record.txt";
  fs::path release = temp.path() / "release";
  fs::path runs = temp.path() / "runs.txt";
  // Portals opened while the recording xdg-open is the one PATH finds.
  int scripts_started = 0;
  // Tests set this to false when a portal will open without the script, through a FakeWindow or an
  // empty PATH. Otherwise the destructor would wait for a run that never began.
  bool scripts_run = true;
  std::optional<testkit::EnvGuard> path_guard;
  device_test::TcpLogger tcp;
  haldora::app::App app;

  PortalLifetime() {
    fs::create_directories(bin);
    const fs::path script = bin / "xdg-open";
    // Each run writes its own partial file, and notes its start and end in
    // `runs` so that the fixture can wait for every run it caused.
    const std::string partial = (temp.path() / "partial").string() + ".$$";
    // The shell puts its process id in place of $$, so runs don't share a partial file. Renaming
    // it makes the record appear complete, which matters because wait_for_record looks only for
    // its existence. The first line of the record is the number of arguments, the second the first
    // argument. The loop also ends when the bin folder is gone, so a script left behind does not
    // run forever.
    std::ofstream(script) << "#!/bin/sh\necho start >> '" << runs.string() << "'\ntrap \"echo end >> '"
                          << runs.string() << "'\" EXIT\nprintf '%s\\n' \"$#\" \"$1\" > \"" << partial
                          << "\"\nmv \"" << partial << "\" '" << record.string() << "'\nwhile [ ! -s '"
                          << release.string() << "' ] && [ -d '" << bin.string()
                          << "' ]; do sleep 0.01; done\nexit $(cat '" << release.string() << "' 2>/dev/null || echo 0)\n";
    fs::permissions(script, fs::perms::owner_all);
    const char* old = std::getenv("PATH");
    // The old PATH stays behind the script's folder because the script itself needs mv, sleep and
    // cat.
    path_guard.emplace("PATH", bin.string() + ":" + (old ? old : "/usr/bin:/bin"));
  }
  // Every job ends before the test does: a job thread that spawned its
  // xdg-open only after PATH was restored would start the desktop's real one.
  ~PortalLifetime() override {
    // Does nothing if the test has already given an exit code; otherwise it frees the scripts
    // still waiting.
    finish(0);
    for (int i = 0; i < 1000 && !runs_ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(runs_ended()) << "an xdg-open run outlived its test";
  }
  bool runs_ended() const {
    std::ifstream in(runs);
    int starts = 0;
    int ends = 0;
    for (std::string line; std::getline(in, line);) (line == "start" ? starts : ends) += 1;
    // Comparing starts with ends alone is not enough: a job that has not yet reached its script
    // would show 0 and 0 and pass for finished. With no file at all, both counts are 0, which is
    // right for a test that started none.
    return starts == scripts_started && ends == starts;
  }

  void connect(std::optional<std::string> ip) {
    haldora::device::take_over_identity(app.device, {haldora::device::ConnectedLogger{}, tcp.link, std::nullopt});
    app.device.logger_ip = std::move(ip);
  }
  void request() {
    // Must be read before the update. Only a step from closed to open counts as a new run, since a
    // request during an open portal starts nothing.
    const bool was_open = app.parts.web_portal.open();
    app.parts.web_portal.open_requested = true;
    haldora::web_portal::update_portal(app);
    if (scripts_run && !was_open && app.parts.web_portal.open()) ++scripts_started;
  }
  std::optional<std::string> wait_for_record() {
    // Waits about five seconds at most; a script that never ran gives nullopt, which fails the
    // caller's comparison.
    for (int i = 0; i < 500 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!fs::exists(record)) return std::nullopt;
    std::stringstream text;
    text << std::ifstream(record).rdbuf();
    return text.str();
  }
  void finish(int code) {
    // The first code stays for the rest of the test, and any script started later ends with it at
    // once. The file exists for a moment before the code is in it, which is why the script waits
    // for it to be non-empty.
    if (!fs::exists(release)) std::ofstream(release) << code;
  }
  // Frames until the portal has closed.
  void run_until_closed() {
    // The outcome comes from another thread, so frames are repeated with short pauses, 500 at
    // most, before the check below fails.
    for (int i = 0; i < 500 && app.parts.web_portal.open(); ++i) {
      haldora::web_portal::update_portal(app);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(app.parts.web_portal.open());
  }
};

TEST_F(PortalLifetime, AHostNameOrAPortIsRefused) {
  ASSERT_TRUE(tcp.link);
  for (const char* ip : {"zoz.local", "10.0.0.5:80"}) {
    // Clears the message of the round before, so that each address has to produce its own.
    app.message.reset();
    connect(ip);
    request();
    ASSERT_TRUE(app.message) << ip;
    EXPECT_EQ(app.message->title, "Web Portal");
    EXPECT_EQ(app.message->message,
              "The connected logger has no valid IPv4 address. Reconnect it using TCP/IP and try again.");
    EXPECT_FALSE(app.parts.web_portal.open());
  }
  EXPECT_FALSE(fs::exists(record)) << "nothing was started";
}

TEST_F(PortalLifetime, NoAddressAsksForATcpLogger) {
  ASSERT_TRUE(tcp.link);
  // No logger, and a locked one.
  request();
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->message, "Connect an unlocked KOLVEN Zoz using TCP/IP first.");
  app.message.reset();
  connect("10.0.0.5");
  // The address is valid here, so only the lock can be the reason for the refusal.
  app.device.connected_logger->locked = true;
  request();
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->message, "Connect an unlocked KOLVEN Zoz using TCP/IP first.");
  EXPECT_FALSE(app.parts.web_portal.current_address);
}

TEST_F(PortalLifetime, TheAddressIsXdgOpensOneArgumentAndExitZeroEndsQuietly) {
  ASSERT_TRUE(tcp.link);
  connect("10.0.0.5");
  request();
  EXPECT_FALSE(app.message);
  ASSERT_TRUE(app.parts.web_portal.open());
  EXPECT_EQ(app.parts.web_portal.address, "10.0.0.5");
  EXPECT_EQ(wait_for_record(), "1\nhttp://10.0.0.5/wifi-settings\n");
  // A second request while it runs starts nothing.
  fs::remove(record);
  // The record was just removed, so a second run would show by writing it again. It would also
  // upset the count of starts that the destructor compares.
  request();
  haldora::web_portal::update_portal(app);
  EXPECT_TRUE(app.parts.web_portal.open()) << "the portal stays open while xdg-open runs";
  finish(0);
  run_until_closed();
  EXPECT_FALSE(app.message);
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(PortalLifetime, AChangedLockedOrVanishedAddressEndsThePortalQuietly) {
  ASSERT_TRUE(tcp.link);
  for (int change = 0; change < 3; ++change) {
    SCOPED_TRACE(change);
    // Each round connects a fresh logger, which undoes the change made by the round before.
    connect("10.0.0.5");
    request();
    ASSERT_TRUE(app.parts.web_portal.open());
    if (change == 0) app.device.logger_ip = "10.0.0.6";
    if (change == 1) app.device.connected_logger->locked = true;
    if (change == 2) app.device.connected_logger.reset();
    // A single frame must close the portal although no exit code has been given. The scripts of
    // all three rounds are released only by the destructor.
    haldora::web_portal::update_portal(app);
    EXPECT_FALSE(app.parts.web_portal.open());
    EXPECT_FALSE(app.message);
  }
}

TEST_F(PortalLifetime, AFailingXdgOpenShowsOnceAndTheNextClickStartsAnew) {
  ASSERT_TRUE(tcp.link);
  connect("10.0.0.5");
  request();
  ASSERT_TRUE(wait_for_record());
  finish(1);
  run_until_closed();
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->message, "Could not start the Web Portal: xdg-open ended with exit code 1");
  app.message.reset();
  // One more frame after the message was cleared: the outcome must not be reported again.
  haldora::web_portal::update_portal(app);
  EXPECT_FALSE(app.message) << "shown once";
  // Without any xdg-open on PATH.
  path_guard.reset();
  // This folder is never created, and it is the whole of PATH, so no desktop xdg-open can be found
  // either.
  path_guard.emplace("PATH", (temp.path() / "empty").string());
  scripts_run = false;
  request();
  run_until_closed();
  ASSERT_TRUE(app.message);
  // The reason after the prefix comes from the failed start and is not fixed here; the next check
  // only asks that there is one.
  EXPECT_EQ(app.message->message.rfind("Could not start the Web Portal: ", 0), 0u) << app.message->message;
  EXPECT_GT(app.message->message.size(), std::string("Could not start the Web Portal: ").size());
}

TEST_F(PortalLifetime, AJobWithoutAnOutcomeIsAStoppedWorker) {
  ASSERT_TRUE(tcp.link);
  // The exception leaves the job with nothing to send. That must not be mistaken for an empty
  // outcome, which would close the portal without a message.
  FakeWindow window([](const PortalWindow&) -> PortalOutcome { throw std::runtime_error("lost"); });
  scripts_run = false;
  connect("10.0.0.5");
  request();
  run_until_closed();
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->message, "Web Portal: worker stopped");
}

// The window's messages stay English in the Chinese program, this one too.
TEST_F(PortalLifetime, AStoppedWorkerReadsEnglishInChinese) {
  ASSERT_TRUE(tcp.link);
  FakeWindow window([](const PortalWindow&) -> PortalOutcome { throw std::runtime_error("lost"); });
  scripts_run = false;
  connect("10.0.0.5");
  // Lives until the end of the test, so Chinese is in force both when the portal is requested and
  // when the message is made.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  request();
  run_until_closed();
  ASSERT_TRUE(app.message);
  EXPECT_EQ(app.message->message, "Web Portal: worker stopped");
}

}  // namespace web_portal_test
