/*
 * Feeds hand-made worker events and finished export jobs to ph::poll and checks what it leaves in
 * ProHealthState, with no SSH connection or window involved. A test puts a channel's receiving end
 * into the state, sends through the other end, calls poll itself and then reads the state and the
 * remembered hosts. Nothing needs waiting for, since whatever was sent before the call is already
 * queued. The log merge tests skip the channel and call merge_daemon_log directly.
 */
#include "pro_health/poll.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "haldora/i18n.hpp"
#include "pro_health/hosts.hpp"
#include "testkit/env_guard.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/temp_dir.hpp"

namespace pro_health_poll_test {

namespace ph = haldora::pro_health;
using ph::ProLogEntry;
using ph::ProSshEvent;

// A worker handle whose events the test sends itself.
struct FakeWorker {
  // Must outlive the polls in which the worker should look alive: once it is destroyed the channel
  // closes, and poll treats that as a failed worker.
  ph::ProSshSender sender;
  // Shares the flag stored in state.worker, so a test can still read it after poll has dropped the
  // worker.
  std::shared_ptr<std::atomic<bool>> stop;
};

FakeWorker attach(ph::ProHealthState& state) {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<ProSshEvent>();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  state.worker.emplace(ph::SshWorker{std::move(receiver), stop});
  return {std::move(sender), stop};
}

// Fills in just the log lines and the probe clock. A test that needs more edits the event before
// sending it, as the traffic case does.
ProSshEvent report_event(std::vector<ph::DaemonLogLine> lines, std::optional<std::int64_t> probe_time = {}) {
  auto report = std::make_unique<ph::ProStatusReport>();
  report->daemon_log = std::move(lines);
  report->probe_time = probe_time;
  return {ProSshEvent::Report{std::move(report)}};
}

// Declaration order matters here: local reads the path of dir, and context takes repainter, so
// each must come after the member it uses.
class ProHealthPoll : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  testkit::EnvGuard local{"LOCALAPPDATA", dir.path().string()};
  std::shared_ptr<testkit::gui::FakeRepainter> repainter = std::make_shared<testkit::gui::FakeRepainter>();
  haldora::gui::GuiContext context{nullptr, repainter};
  ph::ProHealthState state;
};

// A log entry holds the text, the time it was last seen and a repeat count. The same text at times
// 1, 2 and 3 therefore becomes one entry with time 3 and count 3.
TEST(ProHealthLogMerge, MergeTable) {
  struct Case {
    std::vector<std::vector<ph::DaemonLogLine>> reports;
    std::vector<ProLogEntry> log;
    const char* what;
  };
  // Reports overlap, so a line counts as new when it is later than the newest time seen, or at
  // that time with a text not yet logged. After {2, "b"}, a second "b" at 2 is ignored while "c"
  // at 2 is added. The NaN line is dropped without disturbing the newest time, or "z" at 2 would
  // be lost with it.
  const std::vector<Case> cases = {
      {{{{1, "a"}, {2, "b"}}, {{1, "a"}, {2, "b"}}}, {{"a", 1, 1}, {"b", 2, 1}}, "the same journal twice"},
      {{{{2, "b"}}, {{2, "b"}, {2, "c"}}}, {{"b", 2, 1}, {"c", 2, 1}}, "new text at the newest time"},
      {{{{5, "b"}}, {{4, "new"}}}, {{"b", 5, 1}}, "an older line is never added"},
      {{{{1, "x"}, {2, "x"}, {3, "x"}}}, {{"x", 3, 3}}, "t1 < t2 < t3 identical"},
      {{{{1, "x"}}, {{2, "x"}}}, {{"x", 2, 2}}, "a repeat across reports"},
      {{{{1, "x"}, {std::nan(""), "y"}, {2, "z"}}}, {{"x", 1, 1}, {"z", 2, 1}}, "a time that is not a number"},
  };
  for (const auto& c : cases) {
    ph::ProHealthState state;
    for (const auto& lines : c.reports) ph::merge_daemon_log(state, lines);
    EXPECT_EQ(state.log, c.log) << c.what;
  }
}

TEST(ProHealthLogMerge, KeepsTheNewestFiveThousand) {
  ph::ProHealthState state;
  std::vector<ph::DaemonLogLine> lines;
  for (int i = 0; i < 5003; ++i) lines.push_back({static_cast<double>(i), "line " + std::to_string(i)});
  ph::merge_daemon_log(state, lines);
  ASSERT_EQ(state.log.size(), ph::kMaxLogEntries);
  EXPECT_EQ(state.log.front().text, "line 3");
  EXPECT_EQ(state.log.back().text, "line 5002");
}

TEST_F(ProHealthPoll, WorkerEventsTable) {
  state.address = " 10.0.0.7 ";
  state.username = " root ";
  state.connection_state = 1;
  auto worker = attach(state);

  // LoggedIn: the user name is remembered, a remembered key stays.
  ph::remember_ssh_host("10.0.0.7", "SHA256:kept", "old");
  worker.sender.send({ProSshEvent::LoggedIn{}});
  ph::poll(state, context);
  EXPECT_EQ(state.connection_state, 2);
  // The host is filed under the trimmed address and the trimmed user name, although the state
  // holds both with spaces around them.
  EXPECT_EQ(ph::read_ssh_hosts().at("10.0.0.7"), (ph::RememberedSshHost{"SHA256:kept", "root"}));
  // With a worker attached poll asks for another frame 250 ms ahead, so later events are picked up
  // without any user input.
  EXPECT_EQ(repainter->last_delay_ms(), 250);

  // Two reports: the first builds rows without traffic, the second keeps the first as previous.
  worker.sender.send(report_event({{1, "x"}}, 1700000000));
  ph::poll(state, context);
  ASSERT_TRUE(state.current_report);
  EXPECT_FALSE(state.previous_report);
  EXPECT_TRUE(state.last_update);
  EXPECT_FALSE(std::any_of(state.rows.begin(), state.rows.end(), [](auto& r) { return r.item == "Traffic"; }));
  EXPECT_EQ(state.rows.front().item, "Internet via");
  auto second = report_event({{2, "y"}}, 1700000005);
  // Has to happen before the move below, which hands the event to the channel.
  std::get<ProSshEvent::Report>(second.kind).report->traffic["wlan0"] = {10, 10};
  worker.sender.send(std::move(second));
  ph::poll(state, context);
  EXPECT_EQ(state.previous_report->probe_time, 1700000000);
  EXPECT_EQ(state.current_report->probe_time, 1700000005);
  // The second report adds to the log and does not replace it: "x" at 1 and "y" at 2 are both
  // there.
  EXPECT_EQ(state.log.size(), 2u);

  // Failed: the text, the worker stopped, idle; rows and log stay.
  worker.sender.send({ProSshEvent::Failed{"Lost the connection to the Zoz: gone"}});
  worker.sender.send({ProSshEvent::LoggedIn{}});  // never read: the worker is gone
  ph::poll(state, context);
  EXPECT_EQ(state.error_text, "Lost the connection to the Zoz: gone");
  EXPECT_TRUE(worker.stop->load());
  EXPECT_FALSE(state.worker);
  EXPECT_EQ(state.connection_state, 0);
  EXPECT_FALSE(state.rows.empty());
}

// The question ends the connection attempt: the worker is stopped and dropped, and the fingerprint
// is kept in the state until the user answers.
TEST_F(ProHealthPoll, UnknownHostKeyAsksInBothLanguages) {
  for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
    const haldora::i18n::LanguageGuard speak(language);
    state.address = " 10.0.0.7 ";
    auto worker = attach(state);
    worker.sender.send({ProSshEvent::UnknownHostKey{"SHA256:abc"}});
    // Would show up in error_text if poll went on reading after the question.
    worker.sender.send({ProSshEvent::Failed{"never read"}});
    ph::poll(state, context);
    EXPECT_FALSE(state.worker);
    EXPECT_TRUE(worker.stop->load());
    EXPECT_EQ(state.connection_state, 0);
    EXPECT_EQ(state.pending_fingerprint, "SHA256:abc");
    EXPECT_FALSE(state.error_text);
    ASSERT_TRUE(state.message_box);
    EXPECT_EQ(state.message_box->buttons, haldora::editors::winforms::MessageButtons::CancelTrust);
    EXPECT_EQ(state.message_box->icon, haldora::editors::winforms::MessageIcon::Question);
    EXPECT_EQ(state.message_box->text,
              language == haldora::i18n::UiLanguage::English
                  ? "First connection to 10.0.0.7.\n\nIts SSH key fingerprint is\nSHA256:abc\n\nTrust this Zoz and connect?"
                  : "首次连接到 10.0.0.7。\n\nSSH 密钥指纹为\nSHA256:abc\n\n是否信任此 Zoz 并连接？");
    EXPECT_EQ(state.message_box->title, haldora::i18n::tr("Zoz SSH"));
    // Both passes share one state, so the box is removed here to make the next pass prove that
    // poll opened a new one.
    state.message_box.reset();
  }
}

TEST_F(ProHealthPoll, AWorkerThatVanishesSilentlyCountsAsFailed) {
  {
    // The handle has to die inside this block, while state.worker keeps the receiving end, so that
    // poll meets a closed and empty channel.
    auto worker = attach(state);
    state.connection_state = 2;
  }  // the sender goes without a word
  ph::poll(state, context);
  EXPECT_EQ(state.error_text, std::string(ph::kWorkerStoppedText));
  EXPECT_FALSE(state.worker);
  EXPECT_EQ(state.connection_state, 0);
}

// An export job that has already ended with `outcome` (or without one).
void finished_export(ph::ProHealthState& state, std::optional<ph::ProLogExportOutcome> outcome) {
  // The sender is destroyed on return, so a job without an outcome looks like a thread that ended
  // without reporting.
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<ph::ProLogExportOutcome>();
  if (outcome) sender.send(std::move(*outcome));
  auto& cell = state.export_job.cell();
  std::lock_guard lock(cell.mutex);
  // The name given here is the one that appears in "Export Log: worker stopped".
  cell.job.emplace(haldora::file_picker::PendingJob<ph::ProLogExportOutcome>{std::move(receiver), "Export Log", {}});
}

// A failure is shown only while the address, user name and connection counter still equal those
// stored with the request. With counter 4 on both sides the message box opens; with 5 in the state
// the same failure is dropped silently.
TEST_F(ProHealthPoll, ExportOutcomesAreTiedToTheirSession) {
  const ph::ProLogExportOutcome failed{ph::ProLogExportOutcome::Failed{"disk full"}};
  state.address = "a";
  state.username = "u";
  state.connection_counter = 4;
  const ph::ProExportSession session{"a", "u", 4};
  struct Case {
    std::optional<ph::ProLogExportOutcome> outcome;
    std::uint64_t counter_after;  // Disconnect or Connect bumps it
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {failed, 4, "The log could not be saved: disk full"},
      {std::nullopt, 4, "The log could not be saved: Export Log: worker stopped"},
      {ph::ProLogExportOutcome{ph::ProLogExportOutcome::Saved{}}, 4, std::nullopt},
      {ph::ProLogExportOutcome{ph::ProLogExportOutcome::Cancelled{}}, 4, std::nullopt},
      {failed, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    state.connection_counter = 4;
    state.export_request = session;
    finished_export(state, c.outcome);
    // Changed after the request is stored, as when the user disconnects while the export is still
    // running.
    state.connection_counter = c.counter_after;
    ph::poll(state, context);
    // The request and the job are cleared for every outcome, the silent ones included, so a new
    // export can start.
    EXPECT_FALSE(state.export_request);
    EXPECT_TRUE(state.export_job.empty());
    EXPECT_EQ(state.message_box ? std::optional<std::string>(state.message_box->text) : std::nullopt, c.text);
    state.message_box.reset();
  }
}

TEST_F(ProHealthPoll, AnExportFailureWaitsBehindTheTrustQuestion) {
  state.address = "a";
  // Has to match the session in the state, or the failure would be dropped and not held back.
  state.export_request = ph::ProExportSession{"a", "", 0};
  state.message_box.emplace();
  state.message_box->text = "trust?";
  finished_export(state, ph::ProLogExportOutcome{ph::ProLogExportOutcome::Failed{"locked"}});
  // Takes the result out of the job but finds a box already open, so it parks the result in
  // export_outcome.
  ph::poll(state, context);
  EXPECT_EQ(state.message_box->text, "trust?");
  EXPECT_TRUE(state.export_outcome);
  state.message_box.reset();  // the user answered
  // No job is left by now, so the message can come only from the parked outcome.
  ph::poll(state, context);
  ASSERT_TRUE(state.message_box);
  EXPECT_EQ(state.message_box->text, "The log could not be saved: locked");
  EXPECT_FALSE(state.export_outcome);
}

}  // namespace pro_health_poll_test
