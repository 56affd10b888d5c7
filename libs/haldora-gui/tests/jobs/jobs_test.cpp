/*
 * Follows a job from launch to poll: the launch takes the busy slot and counts a pending job, the
 * body gets both guards in its arguments, and its sender hands the outcome to the slot that the
 * test polls as a frame would. Where a test has to look at the state midway, the body waits on a
 * shared future that the test sets. Bodies whose pending count is checked right after the outcome
 * release their ticket before they send. The last tests write progress from one thread while
 * another reads it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>

#include "haldora/common/progress.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "job_fixture.hpp"

namespace {

using namespace haldora::file_picker;
using jobs_test::JobFixture;

// Input for jobs that need none, since a launch takes an input value in any case.
struct Nothing {};

TEST_F(JobFixture, BusySlotIsTakenOnceAndKeepsTheHoldersLabel) {
  auto first = begin_job(context, "Import");
  ASSERT_TRUE(first);
  EXPECT_TRUE(shared().busy.load());
  // Read after the first take, so that only what follows is compared: the refused take must add 0
  // and the release exactly 1.
  const int repaints = repaint->immediate();
  EXPECT_FALSE(begin_job(context, "Reflash"));
  EXPECT_EQ(shared().busy_label, "Import");
  EXPECT_EQ(repaint->immediate(), repaints);  // a refused take asks nothing
  release_busy(std::move(*first));
  EXPECT_FALSE(shared().busy.load());
  EXPECT_EQ(repaint->immediate(), repaints + 1);
  // The frame shows the label only while busy; it stays as it was.
  EXPECT_EQ(shared().busy_label, "Import");
  // The label changes only with a take that succeeds. Reflash was refused above and left Import
  // standing; now the slot is free and the name is written.
  auto second = begin_job(context, "Reflash");
  ASSERT_TRUE(second);
  EXPECT_EQ(shared().busy_label, "Reflash");
}

TEST_F(JobFixture, GuardsReleaseExactlyOnceAcrossMoves) {
  // Set by hand because making a ticket does not count up, it only takes one off on release. Code
  // that makes a ticket must have counted the job first.
  shared().pending_jobs = 1;
  PendingJobTicket ticket(shared_state(*context), context);
  PendingJobTicket moved = std::move(ticket);
  ticket.release();  // moved-from: nothing
  EXPECT_EQ(shared().pending_jobs.load(), 1u);
  release_pending_job(std::move(moved));
  EXPECT_EQ(shared().pending_jobs.load(), 0u);
  // A ticket that was never tied to a context must not count down: from 0, one extra decrement
  // would no longer read 0.
  PendingJobTicket empty;
  release_pending_job(std::move(empty));
  EXPECT_EQ(shared().pending_jobs.load(), 0u);
}

TEST_F(JobFixture, PollGivesNothingWhileRunningThenTheOutcome) {
  JobSlot<int> slot;
  std::promise<void> go;
  // Shared, because the body captures the future by value and a plain std::future cannot be
  // copied. If the test returns early, the destroyed promise makes the future ready, so the body
  // is not left waiting.
  auto go_future = go.get_future().share();
  spawn_job(slot, context, "Count", true, 41, [go_future](JobArgs<int, int> args) {
    // Frees the busy slot while the job goes on. The ticket is kept, which is why the count still
    // reads 1 during the wait.
    args.busy.reset();
    go_future.wait();
    // Released before the send: the test reads the count as soon as it has the outcome, and a
    // later release would race with that read.
    args.ticket.release();
    args.sender.send(args.inputs + 1);
  });
  EXPECT_FALSE(slot.empty());
  EXPECT_FALSE(poll_job(slot, *context));
  // A poll that finds the job still running asks for another frame in 20 ms, so the window keeps
  // polling even when no input arrives.
  EXPECT_GE(repaint->delayed(), 1);
  EXPECT_EQ(repaint->last_delay_ms(), 20);
  EXPECT_EQ(shared().pending_jobs.load(), 1u);
  go.set_value();
  auto outcome = wait_outcome(slot);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, 42);
  EXPECT_TRUE(slot.empty());
  EXPECT_FALSE(poll_job(slot, *context));  // empty slot: nothing
  EXPECT_EQ(shared().pending_jobs.load(), 0u);
  EXPECT_FALSE(shared().busy.load());
}

// A body that throws and one that returns without sending both leave the
// slot and count as they were and report the label.
TEST_F(JobFixture, BodyThatStopsWithoutSendingReportsWorkerStopped) {
  struct Case {
    const char* name;
    std::function<void(JobArgs<Nothing, int>)> body;
  };
  const Case cases[] = {
      {"throws", [](JobArgs<Nothing, int>) { throw std::runtime_error("boom"); }},
      {"throws a non-exception", [](JobArgs<Nothing, int>) { throw 7; }},
      {"returns early", [](JobArgs<Nothing, int>) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from 3 shows that the failed job takes off only its own count: 3 becomes 4 at the
    // launch and 3 again at the end. From 0, a reset to zero would look just as right.
    shared().pending_jobs = 3;  // other jobs' tickets
    JobSlot<int> slot;
    spawn_job(slot, context, "Import", true, Nothing{}, c.body);
    auto outcome = wait_outcome(slot);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), "Import: worker stopped");
    // Checked without waiting, so both guards must be given back before the error can be polled.
    EXPECT_FALSE(shared().busy.load());
    EXPECT_EQ(shared().pending_jobs.load(), 3u);
    EXPECT_TRUE(slot.empty());
  }
}

TEST_F(JobFixture, RefusedThreadStartIsReportedByThePoll) {
  // Fails as the std::thread constructor does when the system can start no more threads. The
  // exception has to be caught inside the launch, or it would end the test here.
  detail::set_thread_starter([](std::move_only_function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  JobSlot<int> slot;
  bool ran = false;
  spawn_job(slot, context, "Update FW", true, Nothing{}, [&](JobArgs<Nothing, int>) { ran = true; });
  // With no thread there is nothing to wait for. When the launch returns, the busy slot and the
  // count are back and the error already lies in the slot, so a single poll finds it.
  EXPECT_FALSE(ran);
  EXPECT_FALSE(shared().busy.load());
  EXPECT_EQ(shared().pending_jobs.load(), 0u);
  auto outcome = poll_job(slot, *context);
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  // The reason is built at run time because the wording of message() depends on the platform's
  // library.
  EXPECT_EQ(outcome->error(), "Update FW failed: " +
                                  std::make_error_code(std::errc::resource_unavailable_try_again).message());
  EXPECT_TRUE(slot.empty());
}

// The slot's own failures are kept as texts: polled while English is shown
// and read after a switch, they are Chinese, the label too where the
// catalog knows it. The plain poll writes them in the polling thread's
// language.
TEST_F(JobFixture, SlotFailuresAreTextsThatFollowTheLanguage) {
  using haldora::i18n::LanguageGuard;
  using haldora::i18n::UiLanguage;
  JobSlot<int> stopped;
  spawn_job(stopped, context, "Import DBC", true, Nothing{}, [](JobArgs<Nothing, int>) {});
  std::optional<std::expected<int, haldora::i18n::Text>> got;
  // Stored and tested in one expression, because a slot gives its outcome only once and a second
  // poll would find it empty.
  ASSERT_TRUE(eventually([&] { return (got = poll_job_text(stopped, *context)).has_value(); }));
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().str(), "Import DBC: worker stopped");
  {
    const LanguageGuard chinese(UiLanguage::Chinese);
    EXPECT_EQ(got->error().str(), "导入 DBC：工作线程已停止");
  }

  detail::set_thread_starter([](std::move_only_function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  // The system's reason is not translated: the Chinese text below ends with this same string.
  const std::string reason = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  JobSlot<int> refused;
  spawn_job(refused, context, "Import DBC", true, Nothing{}, [](JobArgs<Nothing, int>) {});
  got = poll_job_text(refused, *context);
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().english(), detail::spawn_failure_text("Import DBC", std::system_error(
                                                                                 std::make_error_code(std::errc::resource_unavailable_try_again))));
  // Stays in force to the end of the test, so the plain poll below writes its error in Chinese.
  // That result is an ordinary string and, unlike a Text, keeps its wording after a later switch.
  const LanguageGuard chinese(UiLanguage::Chinese);
  EXPECT_EQ(got->error().str(), "导入 DBC 失败：" + reason);
  JobSlot<int> plain;
  // The throwing starter is still installed, so this launch is refused as well and one poll is
  // enough.
  spawn_job(plain, context, "Import DBC", true, Nothing{}, [](JobArgs<Nothing, int>) {});
  auto written = poll_job(plain, *context);
  ASSERT_TRUE(written);
  ASSERT_FALSE(*written);
  EXPECT_EQ(written->error(), "导入 DBC 失败：" + reason);
}

TEST_F(JobFixture, FullSlotDropsTheSecondLaunch) {
  JobSlot<int> slot;
  std::promise<void> go;
  auto go_future = go.get_future().share();
  spawn_job(slot, context, "First", true, Nothing{}, [go_future](JobArgs<Nothing, int> args) {
    args.busy.reset();
    go_future.wait();
    args.ticket.release();
    args.sender.send(1);
  });
  // Without this wait the second launch could be refused because the busy slot is taken, and the
  // rule for a full job slot would not be tested.
  ASSERT_TRUE(eventually([&] { return !shared().busy.load(); }));
  std::atomic<bool> second_ran{false};
  spawn_job(slot, context, "Second", true, Nothing{}, [&](JobArgs<Nothing, int> args) {
    second_ran = true;
    args.sender.send(2);
  });
  // The dropped launch leaves no trace: the 1 is the first job's ticket, and the busy slot is not
  // left taken.
  EXPECT_EQ(shared().pending_jobs.load(), 1u);
  EXPECT_FALSE(shared().busy.load());
  go.set_value();
  auto outcome = wait_outcome(slot);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, 1);
  EXPECT_FALSE(second_ran.load());
}

// A background job starts while a dialog holds the busy slot, never touches
// that slot, and is still counted and polled like any job.
TEST_F(JobFixture, BackgroundJobRunsBesideTheBusySlot) {
  auto dialog = begin_job(context, "Import");
  ASSERT_TRUE(dialog);
  JobSlot<int> slot;
  // Starts as true, so reading false later proves that the body ran and found no busy guard in its
  // arguments.
  std::atomic<bool> had_guard{true};
  spawn_background_job(slot, context, "Discovery", true, 20, [&](JobArgs<int, int> args) {
    had_guard = args.busy.has_value();
    args.ticket.release();
    args.sender.send(args.inputs + 2);
  });
  auto outcome = wait_outcome(slot);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, 22);
  EXPECT_FALSE(had_guard.load());
  EXPECT_TRUE(shared().busy.load());
  EXPECT_EQ(shared().busy_label, "Import");
  EXPECT_EQ(shared().pending_jobs.load(), 0u);
  // Its own full slot still drops a second start.
  std::promise<void> go;
  auto go_future = go.get_future().share();
  // The slot can be used again because the wait above took its outcome. This body does not release
  // its ticket before sending, as nothing below reads the count.
  spawn_background_job(slot, context, "First", false, 0, [go_future](JobArgs<int, int> args) {
    go_future.wait();
    args.sender.send(1);
  });
  std::atomic<bool> second_ran{false};
  spawn_background_job(slot, context, "Second", false, 0, [&](JobArgs<int, int> args) {
    second_ran = true;
    args.sender.send(2);
  });
  go.set_value();
  outcome = wait_outcome(slot);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, 1);
  EXPECT_FALSE(second_ran.load());
  release_busy(std::move(*dialog));
}

TEST_F(JobFixture, JobOfAClosedPaneRunsToItsEndAndItsResultIsDropped) {
  std::promise<bool> sent;
  auto sent_future = sent.get_future();
  std::promise<void> go;
  auto go_future = go.get_future().share();
  {
    // The slot dies while the body is still held at the gate, so the send is sure to come after
    // the receiving side has gone and returns false. Dropping a slot neither stops the job nor
    // waits for it.
    JobSlot<int> slot;
    spawn_job(slot, context, "Import", true, Nothing{}, [&sent, go_future](JobArgs<Nothing, int> args) {
      go_future.wait();
      args.busy.reset();
      args.ticket.release();
      // The promise is captured by reference; the get() below keeps the test from leaving before
      // the value is set.
      sent.set_value(args.sender.send(5));
    });
  }  // the pane and its slot go away
  go.set_value();
  EXPECT_FALSE(sent_future.get());
  EXPECT_TRUE(eventually([&] { return !shared().busy.load() && shared().pending_jobs.load() == 0; }));
}

TEST_F(JobFixture, JobSpeaksTheLaunchingThreadsLanguage) {
  JobSlot<std::string> slot;
  {
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    // The body may run before or after the guard ends, and must give Chinese either way. The
    // language therefore has to be taken at the launch, not read when the body starts.
    spawn_job(slot, context, "Import", false, Nothing{}, [](JobArgs<Nothing, std::string> args) {
      args.busy.reset();
      args.sender.send(std::string(haldora::i18n::tr("Cancel")));
    });
  }
  auto outcome = wait_outcome(slot);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, "取消");
  EXPECT_EQ(haldora::i18n::current_language(), haldora::i18n::UiLanguage::English);
}

// ---- progress --------------------------------------------------------------

using fenwyr_files::export_::Percent;
using fenwyr_files::export_::Stage;
using haldora::common::JobProgress;

TEST(JobProgressEvents, PercentIsClampedAndTextAndPercentStayApart) {
  struct Case {
    std::int32_t given;
    std::uint32_t shown;
  };
  // The clamp has to work on the signed value. Turned into unsigned first, -5 would be 4294967291
  // and end up as 100 instead of 0.
  const Case cases[] = {{-5, 0}, {0, 0}, {42, 42}, {100, 100}, {250, 100}, {INT32_MIN, 0}, {INT32_MAX, 100}};
  JobProgress progress;
  haldora::common::set_progress_text(progress, Stage{"Reading"});
  for (const auto& c : cases) {
    haldora::common::report_progress(progress, Percent{c.given});
    EXPECT_EQ(progress.percent.load(), c.shown) << c.given;
    EXPECT_EQ(progress.copy_text(), "Reading");
  }
  haldora::common::report_progress(progress, Percent{37});
  haldora::common::report_progress(progress, Stage{"Writing MF4"});
  EXPECT_EQ(progress.percent.load(), 37u);
  EXPECT_EQ(progress.copy_text(), "Writing MF4");
}

TEST(JobProgressEvents, ConvertersReportThroughTheSharedCellFromTheirThread) {
  auto progress = std::make_shared<JobProgress>();
  auto reporter = haldora::common::export_progress(progress);
  std::thread job([&] {
    // The percents run from -50 to 250 in steps of 3, past both ends of the range: i = 0 gives
    // -50, shown as 0, i = 50 gives 100, and i = 100 gives 250, shown as 100. Every tenth step
    // also replaces the text, the last one with "Stage 100".
    for (int i = 0; i <= 100; ++i) {
      reporter.report(Percent{i * 3 - 50});
      if (i % 10 == 0) reporter.report(Stage{"Stage " + std::to_string(i)});
    }
  });
  // These reads may fall anywhere among the writes, so the checks hold for any timing: no percent
  // over 100 is ever seen, and the text can be copied while the other thread replaces it.
  for (int i = 0; i < 200; ++i) {
    EXPECT_LE(progress->percent.load(), 100u);
    (void)progress->copy_text();
  }
  job.join();
  EXPECT_EQ(progress->percent.load(), 100u);
  EXPECT_EQ(progress->copy_text(), "Stage 100");
  haldora::common::SharedProgress shared{progress};
  // The percent may also go down: -1 is clamped to 0 and replaces the 100.
  haldora::common::report_progress_shared(shared, Percent{-1});
  EXPECT_EQ(progress->percent.load(), 0u);
}

}  // namespace
