/*
 * Follows an update check from the HTTPS answer to the buttons of the notice. check_update_at
 * fetches a JSON file and judges it, and the job behind start_update_check sends that result
 * through a channel. poll_update_check turns it into the phase; update_frame_step drives both by
 * the clock and opens the notice, whose clicks update_windows carries out. The exchange runs
 * against a real local TLS server, while the scheduling tests replace the job's body. That
 * replacement and the environment variables are process-wide, so each test holds them through
 * objects that put them back.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/i18n.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"
#include "platform/folders.hpp"
#include "updates/check.hpp"
#include "updates/frame.hpp"
#include "updates/windows.hpp"

namespace updates_test {

namespace fs = std::filesystem;
namespace up = haldora::updates;
using up::CheckFailed;
using up::UpdateCheckResult;
using up::UpdateInfo;
using up::UpToDate;

// The fourth part matters in the comparisons: an offer of 2.0.0 is older than this, and
// 2.0.0.945.1 is newer.
constexpr const char* kRunning = "2.0.0.945";

// An `openssl s_server -HTTP` on 127.0.0.1 with a certificate of its own,
// serving whole answers (status line, headers, body) from a folder.
class TlsFiles {
 public:
  // Nothing is thrown when a step fails. The reason is kept in failure_ and server_ stays empty,
  // so a test has to check failure() before it calls serve, which uses the server's port.
  TlsFiles() {
    const fs::path key = dir_ / "key.pem";
    // The certificate signs itself, so the one file is both what the server presents and the
    // authority that the tests hand to the check. It needs the IP entry because the client
    // connects to an address and not to a name, and -nodes leaves the key without a passphrase
    // that the server would have to ask for.
    auto made = testkit::run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                      "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key.string(), "-out",
                                      ca_.string(), "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                      "subjectAltName=IP:127.0.0.1"});
    if (!made || *made != 0) {
      failure_ = "openssl req failed";
      return;
    }
    // Has to come before the server starts, since env -C fails on a folder that does not exist.
    fs::create_directories(www_);
    // s_server -HTTP looks files up relative to its working directory, hence the env -C. Port 0
    // lets the system pick a free one, so tests running side by side do not collide. serve_raw
    // reads the chosen port back.
    auto server = testkit::ServerProcess::start({"/usr/bin/env", "-C", www_.string(), "/usr/bin/openssl", "s_server",
                                                 "-accept", "127.0.0.1:0", "-cert", ca_.string(), "-key",
                                                 key.string(), "-HTTP"});
    if (!server) {
      failure_ = server.error();
      return;
    }
    server_.emplace(std::move(*server));
  }

  const std::string& failure() const { return failure_; }
  const fs::path& ca() const { return ca_; }

  // Serves `body` as a 200 JSON answer under /<name>.
  std::string serve(const std::string& name, const std::string& body) {
    // There is no Content-Length: with HTTP/1.0 the body ends where the connection closes.
    return serve_raw(name, "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + body);
  }
  std::string serve_raw(const std::string& name, const std::string& answer) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // address is handed out. Using a name twice replaces the earlier answer.
    std::ofstream(www_ / name, std::ios::binary) << answer;
    return "https://127.0.0.1:" + std::to_string(server_->port()) + "/" + name;
  }

 private:
  // The order of the members counts. ca_ and www_ are built from dir_, and server_ comes last so
  // that it is destroyed before the folder its process serves from.
  testkit::TempDir dir_;
  fs::path ca_ = dir_ / "ca.pem";
  fs::path www_ = dir_ / "www";
  std::string failure_;
  std::optional<testkit::ServerProcess> server_;
};

// Puts the kind of result and its content into one string, so that a single comparison covers
// both. A failure is read in English whatever language is being shown.
std::string describe(const UpdateCheckResult& result) {
  if (std::holds_alternative<UpToDate>(result)) return "up to date";
  if (const auto* failed = std::get_if<CheckFailed>(&result)) return "failed: " + failed->text.english();
  const auto& info = std::get<UpdateInfo>(result);
  return "offer " + info.version + " at " + info.url;
}

TEST(UpdateCheck, JudgesTheOfferAgainstTheRunningVersion) {
  TlsFiles server;
  ASSERT_EQ(server.failure(), "");
  struct Case {
    std::string body;
    std::string want;
  };
  const Case cases[] = {
      {R"({"version":"2.0.1","url":"https://get.example/h"})", "offer 2.0.1 at https://get.example/h"},
      {R"({"version":"2.0.0","url":"https://get.example/h"})", "up to date"},
      {R"({"version":"2.0.0.945","url":"https://get.example/h"})", "up to date"},
      {R"({"version":"2.0.0.945.1","url":"https://get.example/h"})", "offer 2.0.0.945.1 at https://get.example/h"},
      {R"({"version":" v2.0.0.946 ","url":" https://get.example/h "})", "offer v2.0.0.946 at https://get.example/h"},
      {R"({"version":"V2.1","url":"https://get.example/h"})", "failed: update file: no valid version"},
      {R"({"version":"2.1","url":"http://get.example/h"})", "failed: update file: no https address"},
      {R"({"version":"2.x","url":"http://get.example/h"})", "failed: update file: no valid version"},
      {R"({"version":"2.1","url":"https://"})", "failed: update file: no https address"},
      {R"({"version":"2.1","url":"https:///path"})", "failed: update file: no https address"},
      {R"({"version":"2.1"})", "failed: update file: no https address"},
      {R"({"version":2.1,"url":"https://get.example/h"})", "failed: update file: no valid version"},
      {R"({"url":"https://get.example/h"})", "failed: update file: no valid version"},
      {R"([1,2])", "failed: update file: no valid version"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Every row gets a file of its own, so each address has one fixed answer.
    const std::string url = server.serve("case" + std::to_string(n++) + ".json", c.body);
    EXPECT_EQ(describe(up::check_update_at(kRunning, url, server.ca())), c.want) << c.body;
  }
  // A running version that is not made of numbers: nothing is offered.
  const std::string newer = server.serve("newer.json", R"({"version":"9.9","url":"https://get.example/h"})");
  EXPECT_EQ(describe(up::check_update_at("dev-build", newer, server.ca())), "up to date");
}

// A host that does not resolve is named as written, in the language shown.
TEST(UpdateCheck, AnUnknownHostIsSaidInTheLanguageShown) {
  // The .invalid ending is reserved and never resolves, so this fails the same way with or without
  // a network.
  const UpdateCheckResult result = up::check_update_at(kRunning, "https://no-such-host.invalid/latest.json");
  const auto* failed = std::get_if<CheckFailed>(&result);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->text.english(), "no-such-host.invalid could not be found (check the address)");
  // Set only after the check has failed: the failure keeps its parts, and str() puts them into
  // words when it is called. The same object therefore reads in Chinese now, with the host
  // unchanged and the English phrase gone.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  const std::string shown = failed->text.str();
  EXPECT_TRUE(shown.find("no-such-host.invalid") != std::string::npos) << shown;
  EXPECT_EQ(shown.find("could not be found"), std::string::npos) << shown;
}

TEST(UpdateCheck, FailuresOfTheExchangeAndTheFile) {
  TlsFiles server;
  ASSERT_EQ(server.failure(), "");
  const std::string gone = server.serve_raw("gone.json", "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain\r\n\r\nno");
  EXPECT_EQ(describe(up::check_update_at(kRunning, gone, server.ca())), "failed: 127.0.0.1 answered HTTP 404");
  const std::string broken = server.serve("broken.json", "{\"version\": ");
  // Only the beginning is compared, because the rest of the sentence is the JSON library's own
  // wording.
  const std::string text = describe(up::check_update_at(kRunning, broken, server.ca()));
  EXPECT_TRUE(text.starts_with("failed: update file: [json.exception.parse_error")) << text;
  // Without the test's authority the server is a stranger.
  const std::string fine = server.serve("fine.json", R"({"version":"2.1","url":"https://get.example/h"})");
  // The same server with a good file, but without its certificate passed in: the connection fails
  // before the offer is ever read.
  EXPECT_EQ(describe(up::check_update_at(kRunning, fine)), "failed: 127.0.0.1: the secure (TLS) connection failed");
  // A plain-http update address is never asked: anyone on the way could
  // choose the offer.
  EXPECT_EQ(describe(up::check_update_at(kRunning, "http://127.0.0.1:9/latest.json")),
            "failed: the update address is not https: http://127.0.0.1:9/latest.json");
}

TEST(UpdateCheck, ChangeLinesAndNotes) {
  TlsFiles server;
  ASSERT_EQ(server.failure(), "");
  // 23 entries go in. The number and the two blank ones are dropped, the 250 letters are cut to
  // 200, and the others lose their outer blanks.
  nlohmann::json changes = nlohmann::json::array();
  changes.push_back(std::string(250, 'a'));
  changes.push_back(7);
  changes.push_back("   ");
  changes.push_back("");
  for (int i = 1; i < 20; ++i) changes.push_back("  change " + std::to_string(i) + " ");
  const nlohmann::json file = {
      {"version", "2.1"}, {"url", "https://get.example/h"}, {"notes", "  Faster downloads.\n"}, {"changes", changes}};
  const auto result = up::check_update_at(kRunning, server.serve("changes.json", file.dump()), server.ca());
  ASSERT_TRUE(std::holds_alternative<UpdateInfo>(result)) << describe(result);
  const auto& info = std::get<UpdateInfo>(result);
  EXPECT_EQ(info.notes, "Faster downloads.");
  // At most twelve lines are kept: the long one and "change 1" to "change 11". The dropped entries
  // do not use up places.
  ASSERT_EQ(info.changes.size(), 12u);
  EXPECT_EQ(info.changes[0], std::string(200, 'a'));
  EXPECT_EQ(info.changes[1], "change 1");
  EXPECT_EQ(info.changes[11], "change 11");
}

TEST(UpdateCheck, AFaultInsideTheJobIsItsAnswer) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<UpdateCheckResult>();
  // Runs on this thread, so the answer is already in the channel when it returns and try_recv need
  // not wait. The exception is turned into a CheckFailed and does not leave run_update_check.
  up::run_update_check(sender, kRunning, [](const std::string&) -> UpdateCheckResult {
    throw std::runtime_error("parser exploded");
  });
    const auto got = receiver.try_recv();
  ASSERT_TRUE(got);
  EXPECT_EQ(describe(*got), "failed: Stopped unexpectedly: parser exploded");
}

TEST(UpdatePolicy, TheMachinesFileFirstThenTheUsers) {
  testkit::TempDir dir;
  struct Case {
    std::optional<std::string> machine;
    std::optional<std::string> user;
    bool want;
  };
  // A value counts only when it is a whole number from 0 to 4294967295: 0 forbids the check and
  // anything else, 7 included, allows it. The machine's file decides if it has such a value, then
  // the user's. 4294967296 is one too many, so the user's 0 applies. In the last row neither 0.5
  // nor true counts, and the check is allowed, as it is with no files at all.
  const Case cases[] = {
      {R"({"UpdateCheck":0})", R"({"UpdateCheck":1})", false},
      {R"({"UpdateCheck":1})", R"({"UpdateCheck":0})", true},
      {R"({"UpdateCheck":7})", std::nullopt, true},
      {std::nullopt, R"({"UpdateCheck":0})", false},
      {R"({"Language":"en"})", R"({"UpdateCheck":0})", false},  // no value in the machine's file
      {R"({"UpdateCheck":"0"})", R"({"UpdateCheck":0})", false},  // not a number: the user's decides
      {R"({"UpdateCheck":-1})", R"({"UpdateCheck":0})", false},
      {R"({"UpdateCheck":4294967296})", R"({"UpdateCheck":0})", false},
      {"not json", R"({"UpdateCheck":0})", false},
      {std::nullopt, std::nullopt, true},
      {R"({"UpdateCheck":0.5})", R"({"UpdateCheck":true})", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path machine = dir / ("machine" + std::to_string(n) + ".json");
    // The counter goes up only here, so both paths of a row carry the same number.
    const fs::path user = dir / ("user" + std::to_string(n++) + ".json");
    // A row without a value writes no file, so the policy is given a path where nothing exists.
    if (c.machine) dir.write(machine.filename().string(), *c.machine);
    if (c.user) dir.write(user.filename().string(), *c.user);
    EXPECT_EQ(up::update_policy_from(machine, user), c.want)
        << c.machine.value_or("(none)") << " / " << c.user.value_or("(none)");
  }
}

TEST(UpdatePolicy, TheSystemFileIsBelowTheFirstConfigFolder) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"/opt/site/xdg:/etc/xdg", "/opt/site/xdg"},
      {"relative:/srv/conf", "/srv/conf"},
      {"", "/etc/xdg"},
      {std::nullopt, "/etc/xdg"},
  };
  for (const auto& [value, want] : cases) {
    // The lookup stands in for the environment, so the test changes no real variable. Entries that
    // are not absolute are skipped: "relative:/srv/conf" gives /srv/conf.
    const platform::folders::XdgFolders folders([&](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "XDG_CONFIG_DIRS") return value;
      return std::nullopt;
    });
    EXPECT_EQ(folders.system_config(), fs::path(want)) << value.value_or("(unset)");
  }
}

// The check's job for the test's time: each run waits for `release` and
// answers with what it was given, or drops its sender.
struct FakeCheck {
  // Atomic because the job counts on its own thread while the test reads.
  std::atomic<int> runs{0};
  std::promise<std::optional<UpdateCheckResult>> release;
  // Declared after the promise it takes its future from, as `done` is after `ended`; swapping
  // either pair would use a promise not yet built.
  std::shared_future<std::optional<UpdateCheckResult>> answer = release.get_future().share();
  std::promise<void> ended;
  std::future<void> done = ended.get_future();

  FakeCheck() {
    // Replaces the real check for the whole process and keeps `this`, so the object has to stay
    // where it is and alive while a job may run. One object serves one finished run, because a
    // promise can be fulfilled only once.
    up::set_update_job_body([this](fenwyr_core::channel::Sender<UpdateCheckResult>& sender, const std::string&) {
      ++runs;
      // get() on a shared future gives a reference and `auto` copies it, so moving the result out
      // leaves the stored answer whole. An empty answer sends nothing, and the channel just
      // closes.
      if (auto result = answer.get()) sender.send(std::move(*result));
      // Drops the sender before saying so: the poll sees the job's end.
      { auto gone = std::move(sender); }
      ended.set_value();
    });
  }
  // Takes the body out again. Without this, a later check would call into a destroyed object.
  ~FakeCheck() { up::set_update_job_body({}); }

  // Lets the job answer and waits until it has let go of its channel.
  void finish(std::optional<UpdateCheckResult> result) {
    // The order is fixed: the job is blocked until the value is set, so waiting first would hang.
    // After the wait the sender is gone, and the test can poll for the result or for the closed
    // channel.
    release.set_value(std::move(result));
    done.wait();
  }
};

std::string phase_name(const up::UpdatePhase& phase) {
  // One overload for each phase. std::visit needs a match for every alternative, so a phase added
  // without one here stops the build.
  struct Name {
    std::string operator()(const up::Idle&) const { return "idle"; }
    std::string operator()(const up::Checking&) const { return "checking"; }
    std::string operator()(const UpToDate&) const { return "up to date"; }
    std::string operator()(const UpdateInfo& info) const { return "offer " + info.version; }
    std::string operator()(const CheckFailed& failed) const { return "failed: " + failed.text.english(); }
  };
  return std::visit(Name{}, phase);
}

TEST(UpdateStart, ThePhaseWhileAndAfterACheck) {
  // Only has to be an https address so that the check starts. The replaced job never connects to
  // it.
  testkit::EnvGuard url("HALDORA_UPDATE_URL", "https://127.0.0.1:9/latest.json");
  const UpdateInfo offer{"2.1", "https://get.example/h", "", {}};
  struct Case {
    up::UpdatePhase before;
    bool asked;
    std::string while_running;
  };
  // An automatic check is quiet when there is something worth showing: "up to date" or an offer
  // stays until the new result arrives. After idle or a failure, or when the user asked, the phase
  // turns to "checking" at once.
  const Case cases[] = {
      {up::Idle{}, false, "checking"},
      {CheckFailed{haldora::i18n::Text::verbatim("x")}, false, "checking"},
      {UpToDate{}, false, "up to date"},
      {offer, false, "offer 2.1"},
      {UpToDate{}, true, "checking"},
      {offer, true, "checking"},
  };
  for (const auto& c : cases) {
    FakeCheck fake;
    up::UpdateState state;
    state.running_version = kRunning;
    state.phase = c.before;
    up::start_update_check(state, c.asked);
    EXPECT_EQ(phase_name(state.phase), c.while_running);
    EXPECT_EQ(state.user_asked, c.asked);
    EXPECT_TRUE(state.last_started.has_value());
    // A running check refuses a second one.
    up::start_update_check(state, true);
    // The job is still waiting for its answer, so the poll returns nothing and does not block.
    EXPECT_FALSE(up::poll_update_check(state, nullptr));
    fake.finish(UpdateCheckResult(UpToDate{}));
    std::optional<up::UpdatePhase> got;
    // Gives the result up to 200 × 5 ms, one second, and fails at the assertion below instead of
    // hanging.
    for (int i = 0; i < 200 && !got; ++i) {
      got = up::poll_update_check(state, nullptr);
      if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(phase_name(state.phase), "up to date");
    // Still one run, although start_update_check was called twice.
    EXPECT_EQ(fake.runs.load(), 1);
    EXPECT_EQ(state.user_asked, c.asked) << "never cleared by the check";
  }
}

TEST(UpdateStart, AJobThatEndsWithoutAResultStoppedUnexpectedly) {
  testkit::EnvGuard url("HALDORA_UPDATE_URL", "https://127.0.0.1:9/latest.json");
  FakeCheck fake;
  up::UpdateState state;
  up::start_update_check(state, true);
  // The empty answer makes the job drop its sender without sending. The poll takes the closed
  // channel for a failure, so the phase cannot stay at "checking" for good.
  fake.finish(std::nullopt);
  std::optional<up::UpdatePhase> got;
  for (int i = 0; i < 200 && !got; ++i) {
    got = up::poll_update_check(state, nullptr);
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(phase_name(state.phase), "failed: The check stopped unexpectedly.");
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(up::update_status_text(state.phase, true), "无法检查: 检查意外停止。");
}

TEST(UpdateStart, ABlankUpdateAddressStartsNothing) {
  testkit::EnvGuard url("HALDORA_UPDATE_URL", "  \t ");
  FakeCheck fake;
  up::UpdateState state;
  // Returns before it touches the state: although the user asked, neither user_asked nor the start
  // time is set.
  up::start_update_check(state, true);
  EXPECT_TRUE(state.job.empty());
  EXPECT_EQ(phase_name(state.phase), "idle");
  EXPECT_FALSE(state.user_asked);
  EXPECT_FALSE(state.last_started);
  EXPECT_EQ(fake.runs.load(), 0);
}

TEST(UpdateFrame, ChecksAtStartAndEverySixHoursAndOpensTheNotice) {
  testkit::EnvGuard url("HALDORA_UPDATE_URL", "https://127.0.0.1:9/latest.json");
  haldora::app::App app;
  app.updates.scheduled = true;
  app.settings.check_updates = true;
  // The frame step is given its time as an argument, so hours pass here without waiting.
  const auto start = std::chrono::steady_clock::now();
  {
    FakeCheck fake;
    up::update_frame_step(app, start);
    EXPECT_EQ(phase_name(app.updates.state.phase), "checking");
    fake.finish(UpdateCheckResult(UpdateInfo{"2.1", "https://get.example/h", "Faster.", {"One", "Two"}}));
    // One hour after the start is inside the six-hour interval, so these steps only poll. A second
    // run would show in the count below.
    for (int i = 0; i < 200 && !app.updates.notice; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      up::update_frame_step(app, start + std::chrono::hours(1));
    }
    ASSERT_TRUE(app.updates.notice);
    // The test gives the App no version, so the number in this headline is the App's own and has
    // to change along with it.
    EXPECT_EQ(app.updates.notice->content.headline,
              "HALDORA 2.1 is available. You have version 2.0.0.945.\nFaster.");
    EXPECT_TRUE(app.updates.notice->content.list_offered);
    EXPECT_EQ(fake.runs.load(), 1);
  }
  {
    FakeCheck fake;
    // One second short of 6 × 3600 = 21,600, counted from the start of the first check.
    up::update_frame_step(app, start + std::chrono::seconds(21'599));
    EXPECT_TRUE(app.updates.state.job.empty()) << "not due yet";
    // The same seven hours are tried twice, with checks off and then on, which shows that the
    // switch alone held the check back.
    app.settings.check_updates = false;
    up::update_frame_step(app, start + std::chrono::hours(7));
    EXPECT_TRUE(app.updates.state.job.empty()) << "checks are off";
    app.settings.check_updates = true;
    up::update_frame_step(app, start + std::chrono::hours(7));
    EXPECT_FALSE(app.updates.state.job.empty());
    EXPECT_EQ(phase_name(app.updates.state.phase), "offer 2.1") << "kept while the automatic check runs";
    fake.finish(UpdateCheckResult(UpToDate{}));
    // Polled alone: a frame step now would find the next check due.
    std::optional<up::UpdatePhase> got;
    for (int i = 0; i < 200 && !got; ++i) {
      got = up::poll_update_check(app.updates.state, nullptr);
      if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(phase_name(app.updates.state.phase), "up to date");
  }
}

TEST(NoticeText, EstimatedRows) {
  const std::string hundred(100, 'x');
  const std::string chinese = "新版本";  // three characters, nine bytes
  // A character counts as 5.6 wide and each line is rounded up by itself: 100 × 5.6 = 560, and 560
  // / 388 = 1.44 gives 2 rows. Two such lines give 2 + 2 = 4, where rounding their sum would give
  // 3.
  const std::pair<std::string, float> cases[] = {
      {"", 1.0f},
      {hundred, 2.0f},
      {std::string(69, 'x'), 1.0f},   // 386.4 / 388
      {std::string(70, 'x'), 2.0f},   // 392 / 388
      {"one\n\nthree", 3.0f},         // the blank line counts one row
      {hundred + "\n" + hundred, 4.0f},
      {chinese, 1.0f},
  };
  for (const auto& [text, rows] : cases) EXPECT_EQ(up::estimate_text_rows(text, 388.0f), rows) << text;
  EXPECT_EQ(up::estimate_text_rows(std::string(140, 'x'), 372.0f), 3.0f);  // 784 / 372 = 2.1
}

TEST(NoticeText, StatusLines) {
  // The second argument says whether automatic checks are on. While idle it decides whether the
  // line says that they are off.
  EXPECT_EQ(up::update_status_text(up::Idle{}, false), "checks are off");
  EXPECT_EQ(up::update_status_text(up::Idle{}, true), "");
  EXPECT_EQ(up::update_status_text(up::Checking{}, true), "checking…");
  EXPECT_EQ(up::update_status_text(UpToDate{}, true), "up to date");
  EXPECT_EQ(up::update_status_text(CheckFailed{haldora::i18n::Text::verbatim("127.0.0.1 answered HTTP 404")}, true),
            "could not check: 127.0.0.1 answered HTTP 404");
}

// A failure kept from a check reads in the language shown when the line is
// written, its data as they came: the server's own words stay as given.
TEST(NoticeText, AFailedCheckReadsInTheLanguageShown) {
  namespace i18n = haldora::i18n;
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<UpdateCheckResult>();
  // Makes a real failure before any language is set, so that the rows below read one stored object
  // in both languages.
  up::run_update_check(sender, kRunning, [](const std::string&) -> UpdateCheckResult {
    throw std::runtime_error("parser exploded");
  });
  const auto stopped = receiver.try_recv();
  ASSERT_TRUE(stopped);
  struct Case {
    up::UpdatePhase phase;
    std::string chinese;
    std::string english;
  };
  // The first row needs no server, since an http address is refused before anything is sent. In
  // the last row the text is verbatim and has no translation, so only the words in front of it
  // change.
  const Case cases[] = {
      {std::get<CheckFailed>(up::check_update_at(kRunning, "http://127.0.0.1:9/latest.json")),
       "无法检查: 更新地址不是 https：http://127.0.0.1:9/latest.json",
       "could not check: the update address is not https: http://127.0.0.1:9/latest.json"},
      {std::get<CheckFailed>(*stopped), "无法检查: 意外停止：parser exploded",
       "could not check: Stopped unexpectedly: parser exploded"},
      {CheckFailed{i18n::Text::verbatim("127.0.0.1 answered HTTP 404")}, "无法检查: 127.0.0.1 answered HTTP 404",
       "could not check: 127.0.0.1 answered HTTP 404"},
  };
  for (const auto& c : cases) {
    {
      // Lives in a block of its own so that it has ended before the English guard begins.
      const i18n::LanguageGuard chinese(i18n::UiLanguage::Chinese);
      EXPECT_EQ(up::update_status_text(c.phase, true), c.chinese);
    }
    const i18n::LanguageGuard english(i18n::UiLanguage::English);
    EXPECT_EQ(up::update_status_text(c.phase, true), c.english);
  }
}

// The notice drawn headless at a fixed place, 420 wide.
struct NoticeFrames : ::testing::Test {
  testkit::gui::FormHarness harness{{1000.0f, 700.0f}};
  up::UpdateNotice notice;

  void SetUp() override { show(UpdateInfo{"2.1", "https://get.example/h", "", {"One", "Two"}}); }

  void show(const UpdateInfo& info) {
    // Replaces the whole notice, flags and open list included, so a second show() starts clean.
    // The position is then pinned, because the clicks are computed from it.
    notice = up::compose_notice(info, kRunning);
    notice.frame.position = {100.0f, 80.0f};
  }
  up::ChildStyle style() const {
    // 418 is the window's 420 less a one-pixel border on either side. The height is worked out
    // anew for each frame, since opening the list changes it.
    return up::child_style("Update available", {418.0f, up::notice_content_height(notice.content)});
  }
  ImDrawData& frame() {
    // ImGui's draw data is valid only until the next frame, so anything needed from the returned
    // reference has to be taken before then.
    return harness.frame([&](haldora::gui::DrawArea&) {
      up::show_whats_new_window(harness.context(), notice.frame, style(), notice.content);
    });
  }
  // The content area's top-left.
  ImVec2 content() const { return {notice.frame.position.x + 1.0f, notice.frame.position.y + 31.0f}; }
  // Moving, pressing and releasing each get a frame, because the window reads the mouse once per
  // frame. On return the notice is as the release frame left it, which is where flags that last
  // one frame can be seen.
  void click(ImVec2 at) {
    harness.headless().move_mouse(at);
    frame();
    harness.headless().press_mouse();
    frame();
    harness.headless().release_mouse();
    frame();
  }
};

TEST_F(NoticeFrames, TheWhatsNewRowOpensTheListAndIsMissingWithoutChanges) {
  frame();
  const float height = up::notice_content_height(notice.content);
  // 14 + headline height + 8 reaches the top of the row, and 10 more lands inside it. The headline
  // height is read after a first frame has been drawn.
  const ImVec2 row{content().x + 60.0f, content().y + 14.0f + notice.content.headline_height + 8.0f + 10.0f};
  click(row);
  EXPECT_TRUE(notice.content.list_open);
  // Set by hand to a known value: an open list adds 4 + 34 = 38 to the height.
  notice.content.list_height = 34.0f;
  EXPECT_EQ(up::notice_content_height(notice.content), height + 4.0f + 34.0f);
  click(row);
  EXPECT_FALSE(notice.content.list_open);

  show(UpdateInfo{"2.1", "https://get.example/h", "", {}});
  EXPECT_FALSE(notice.content.list_offered);
  EXPECT_EQ(up::notice_content_height(notice.content), height - 28.0f) << "no row";
  frame();
  // The same point as before. With no changes to list, the notice is 28 shorter and the click
  // opens nothing.
  click(row);
  EXPECT_FALSE(notice.content.list_open);
}

TEST_F(NoticeFrames, UpdateNowSetsOnlyItsFlagAndTheCheckBoxIsReportedAtOnce) {
  frame();
  const float w = 418.0f, h = up::notice_content_height(notice.content);
  // Buttons are placed from the bottom right: this one begins 190 from the right edge and is 88
  // wide, so its middle is at 418 - 190 + 44 = 272.
  const ImVec2 update_now{content().x + w - 190.0f + 44.0f, content().y + h - 40.0f + 13.0f};
  harness.headless().move_mouse(update_now);
  frame();
  harness.headless().press_mouse();
  frame();
  harness.headless().release_mouse();
  frame();
  EXPECT_TRUE(notice.content.update_now_clicked);
  EXPECT_FALSE(notice.content.later_clicked);
  EXPECT_FALSE(notice.content.dont_ask_again);
  // The window only reports the click. Closing the notice is left to whoever reads the flag.
  EXPECT_FALSE(notice.frame.close);
  frame();
  EXPECT_FALSE(notice.content.update_now_clicked) << "the flag is for the frame of the click";

  const ImVec2 box{content().x + 16.0f + 6.0f, content().y + h - 66.0f + 8.0f};
  harness.headless().move_mouse(box);
  frame();
  harness.headless().press_mouse();
  frame();
  harness.headless().release_mouse();
  frame();
  EXPECT_TRUE(notice.content.dont_ask_again) << "in the frame of the release";
  EXPECT_FALSE(notice.content.update_now_clicked);

  click({content().x + w - 96.0f + 40.0f, content().y + h - 40.0f + 13.0f});
  EXPECT_TRUE(notice.content.later_clicked);
  EXPECT_FALSE(notice.content.update_now_clicked);
  frame();
  EXPECT_FALSE(notice.content.later_clicked) << "only in its frame";
}

TEST_F(NoticeFrames, DraggingTheTitleMovesTheWindowInTheSameFrame) {
  frame();
  const ImVec2 grab{notice.frame.position.x + 150.0f, notice.frame.position.y + 15.0f};
  harness.headless().move_mouse(grab);
  frame();
  // The press needs a frame of its own to take hold of the title before the mouse moves. The 30
  // pixels must then show after a single further frame.
  harness.headless().press_mouse();
  frame();
  const ImVec2 before = notice.frame.position;
  harness.headless().move_mouse({grab.x + 30.0f, grab.y});
  frame();
  EXPECT_EQ(notice.frame.position.x, before.x + 30.0f);
  EXPECT_EQ(notice.frame.position.y, before.y);
  harness.headless().release_mouse();
  frame();
}

// The vertices of one colour in the draw data, and their bounding box.
struct Painted {
  int vertices = 0;
  // The box starts inside out, so the first matching vertex sets all four sides. With no match it
  // stays that way, so the count has to be looked at before the size.
  ImVec2 min{1e9f, 1e9f}, max{-1e9f, -1e9f};
};
// Counts vertices of exactly this colour over all draw lists. A filled rectangle brings four, so
// the count divided by four is the number of rectangles.
Painted painted(const ImDrawData& data, ImU32 colour) {
  Painted p;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const ImDrawVert& v : data.CmdLists[i]->VtxBuffer) {
      if (v.col != colour) continue;
      ++p.vertices;
      p.min = {std::min(p.min.x, v.pos.x), std::min(p.min.y, v.pos.y)};
      p.max = {std::max(p.max.x, v.pos.x), std::max(p.max.y, v.pos.y)};
    }
  }
  return p;
}

TEST_F(NoticeFrames, TheCloseCrossIsGreyDotsAndTheHoveredBoxLighter) {
  constexpr ImU32 kDots = IM_COL32(0xBF, 0xBF, 0xBF, 0xFF);
  // #404040 lightened by a fifth: 64 + 191 × 0.2 = 102.2.
  constexpr ImU32 kHovered = IM_COL32(0x66, 0x66, 0x66, 0xFF);
  EXPECT_EQ(haldora::common::lighten(IM_COL32(0x40, 0x40, 0x40, 0xFF), 0.2f), kHovered);
  const Painted dots = painted(frame(), kDots);
  EXPECT_EQ(dots.vertices, 34 * 4) << "one rectangle a dot";
  // One-pixel dots in 7 columns and 8 rows: 6 + 1 = 7 wide and 7 + 1 = 8 high.
  EXPECT_EQ(dots.max.x - dots.min.x, 7.0f);
  EXPECT_EQ(dots.max.y - dots.min.y, 8.0f);
  EXPECT_EQ(painted(frame(), kHovered).vertices, 0);

  // Taken from the dots themselves, so the test need not know where the title bar puts the button.
  const ImVec2 centre{(dots.min.x + dots.max.x) / 2.0f, (dots.min.y + dots.max.y) / 2.0f};
  harness.headless().move_mouse(centre);
  frame();
  const Painted hovered = painted(frame(), kHovered);
  EXPECT_EQ(hovered.max.x - hovered.min.x, 20.0f);
  EXPECT_EQ(hovered.max.y - hovered.min.y, 20.0f);
  harness.headless().press_mouse();
  frame();
  harness.headless().release_mouse();
  frame();
  EXPECT_TRUE(notice.frame.close);

  // The Encryption Manager's cross: 2 × 2 squares on a 3-pixel grid.
  up::ChildFrame wide{77, {300.0f, 300.0f}};
  const up::ChildStyle grid = up::child_style("Encryption Manager", {300.0f, 200.0f}, std::nullopt, 3.0f);
  // Moves the mouse off the cross, so the second window is drawn without a hover. Only that window
  // is drawn in this frame, so no dot of the notice is counted.
  harness.headless().move_mouse({0.0f, 0.0f});
  const Painted squares = painted(harness.frame([&](haldora::gui::DrawArea&) {
    up::show_child_window(harness.context(), wide, grid, [] {});
  }), kDots);
  EXPECT_EQ(squares.vertices, 34 * 4);
  // The same 7 by 8 pattern at the wider spacing: 6 × 3 + 2 = 20 and 7 × 3 + 2 = 23.
  EXPECT_EQ(squares.max.x - squares.min.x, 20.0f);
  EXPECT_EQ(squares.max.y - squares.min.y, 23.0f);
}


// The frame's notice: "Update now" hands the offered address, as one
// argument, to a recording xdg-open first on PATH; "Don't ask again" with
// "Later" turns automatic checks off and saves that.
TEST(UpdateNoticeActions, UpdateNowOpensTheAddressAndDontAskAgainTurnsChecksOff) {
  testkit::TempDir temp;
  const fs::path bin = temp / "bin";
  const fs::path record = temp / "record.txt";
  fs::create_directories(bin);
  // Puts every argument in brackets of its own, so an address that was split would show as several
  // pairs. The text is written to a .part file and then renamed, so once record.txt exists it is
  // complete and the wait below cannot read half of it.
  temp.write("bin/xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" + record.string() +
                                 ".part\"\nmv \"" + record.string() + ".part\" \"" + record.string() + "\"\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const char* old_path = std::getenv("PATH");
  // The old folders stay behind the new one, since the script itself still needs mv.
  testkit::EnvGuard path("PATH", bin.string() + ":" + (old_path ? old_path : "/usr/bin:/bin"));

  testkit::gui::FormHarness harness{{1000.0f, 700.0f}};
  haldora::app::App app;
  // Points saving into the temporary folder before anything can be saved, which keeps the user's
  // real settings out of the test.
  app.settings_file = temp / "settings.json";
  // The space and the semicolon would break the address apart if it went through a shell.
  const UpdateInfo offer{"2.1", "https://get.example/h?a=1 b;c", "", {"One"}};
  auto frame = [&] { harness.frame([&](haldora::gui::DrawArea&) { up::update_windows(app, harness.context()); }); };
  // The place is given as a function and asked for only after a frame has been drawn, because the
  // notice's position and height are read from its state. It is also asked for before the press,
  // while the notice is still open.
  auto click = [&](auto where) {
    frame();
    const ImVec2 at = where();
    harness.headless().move_mouse(at);
    frame();
    harness.headless().press_mouse();
    frame();
    harness.headless().release_mouse();
    frame();
  };
  auto button = [&](float left_of_right, float width) {
    const auto& notice = *app.updates.notice;
    const ImVec2 content{notice.frame.position.x + 1.0f, notice.frame.position.y + 31.0f};
    const float h = up::notice_content_height(notice.content);
    return ImVec2{content.x + 418.0f - left_of_right + width / 2.0f, content.y + h - 27.0f};
  };

  app.updates.notice = up::compose_notice(offer, kRunning);
  click([&] { return button(190.0f, 88.0f); });
  EXPECT_FALSE(app.updates.notice) << "closed by Update now";
  // The recording is made by another process, so its file may come later than the click. The wait
  // ends after 400 × 5 ms, two seconds.
  for (int i = 0; i < 400 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(testkit::TempDir::read(record), "[https://get.example/h?a=1 b;c]");
  EXPECT_FALSE(app.message);
  EXPECT_FALSE(app.settings.check_updates) << "the switch is left alone";
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the viewer's reaper ends

  app.updates.notice = up::compose_notice(offer, kRunning);
  // Set directly, without a click on the box. It is the click on Later that makes it count.
  app.updates.notice->content.dont_ask_again = true;
  click([&] { return button(96.0f, 80.0f); });
  EXPECT_FALSE(app.updates.notice) << "closed by Later";
  // Asks for a stored "no": an optional without a value would not be equal to this.
  EXPECT_EQ(app.settings.check_updates, std::optional<bool>(false));
  EXPECT_FALSE(up::automatic_checks(app));
  const auto saved = nlohmann::json::parse(testkit::TempDir::read(temp / "settings.json"));
  // The fallback is true, so a file without the key fails here just as a wrong value would.
  EXPECT_EQ(saved.value("CheckForUpdates", true), false);
}

}  // namespace updates_test
