/*
 * Drives the live view through starting, stopping, clearing, pausing and exporting, then checks
 * the same state through the app's frame step. The first tests run a real worker against an
 * emulated logger, and their view changes as poll_frame is called on the test thread, so they wait
 * by polling. The export tests swap in fake dialogs and follow a job from export_live through the
 * dialog's answer to poll_export, which sets the status and empties the slot. The last two build
 * the job or run by hand around a channel, so no worker races with the checks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/app.hpp"
#include "haldora_model/project.hpp"
#include "kolven_link/wifi.hpp"
#include "live/actions.hpp"
#include "live/worker.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"
#include "testkit/manual_clock.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "zvd/zvd.hpp"

namespace haldora::live {
namespace live_actions_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace zt = zvd::trace;

// The emulated logger over localhost TCP, sending a generated frame every
// 2 ms.
struct Logger {
  Logger() : emulator(make_emulator(clock)), tcp(emulator) {
    kolven_link::socket::SocketSettings s;
    s.command_port = tcp.command_port();
    s.stream_port = tcp.stream_port();
    s.connect_timeout = 2s;
    s.reply_timeout = 2s;
    // The callback advances the manual clock by the duration it is given and returns at once, so
    // it costs no real time. It captures this, so a Logger must stay where it was built while the
    // link is in use.
    auto made =
        kolven_link::wifi::new_socket_logger("127.0.0.1", s, clock, [this](std::chrono::milliseconds d) { clock.advance(d); });
    // A failed connection leaves link null, which is why the tests assert logger.link before they
    // start anything.
    if (made) link = *made;
    tcp.set_live_frame_gap(2ms);
  }
  static std::shared_ptr<testkit::emu::LoggerEmulator> make_emulator(testkit::ManualClock& clock) {
    namespace cfg = testkit::zvd_config;
    auto config = cfg::log_config(10);
    cfg::can_interface(config, 1, 0);
    cfg::can_message(config, 2, 1);
    testkit::emu::EmuSetup setup;
    setup.config = *zvd::zvd::encode_config(config, true);
    return std::make_shared<testkit::emu::LoggerEmulator>(std::move(setup), clock);
  }

  // The order of these members matters: the emulator is built from the clock and the TCP face from
  // the emulator. Destruction runs backwards, so the link is released before the face, emulator
  // and clock it works with.
  testkit::ManualClock clock;
  std::shared_ptr<testkit::emu::LoggerEmulator> emulator;
  testkit::emu::TcpFace tcp;
  std::shared_ptr<kolven_link::LoggerLink> link;
};

// Polls the view until `done` holds (or 10 s passed).
template <class Done>
bool poll_until(LiveView& view, Done done) {
  // 2000 rounds of 5 ms sleep make the 10 s; time spent in poll_frame comes on top. The condition
  // is tested after a poll, so at least one poll takes place even if it already holds.
  for (int i = 0; i < 2000; ++i) {
    poll_frame(view);
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // A timeout is returned, not reported as a failure, so callers wrap the call in ASSERT_TRUE or
  // EXPECT_TRUE.
  return false;
}

LiveEntry can_entry(double time) {
  zt::CanFrameRow row;
  row.id = 0x123;
  row.length = 2;
  row.data = {1, 2};
  return RecordEntry{TraceRecord{time, 0, false, row}};
}

// The key is the same whatever v is, so storing speed(2) under it replaces the row of speed(1).
// The pause test relies on that.
DecodedValue speed(double v) {
  DecodedValue d;
  d.bus = SharedText("CAN 1");
  d.name = SharedText("Speed");
  d.key = ChannelKey{kChannelCan, 0, 0, 0};
  d.value = v;
  d.time = 1.0;
  return d;
}

TEST(LiveActions, StartShowsWhatTheWorkerDoesFirstAndResetsTheView) {
  struct Case {
    bool decode_off;
    LiveViewMode mode;
    std::string status;
  };
  // Both cases begin in Chart mode. With decoding off the view must switch to List; with decoding
  // on it stays on Chart and the first status is about reading the configuration.
  const std::vector<Case> cases = {
      {true, LiveViewMode::List, "Starting live data…"},
      {false, LiveViewMode::Chart, "Reading active logger configuration…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Logger logger;
    ASSERT_TRUE(logger.link);
    LiveView view;
    // Everything set from here to the start is leftover state that differs from what a new run
    // should show, so a field that start_live forgot to reset would fail its check below.
    view.decode_off = c.decode_off;
    view.view_mode = LiveViewMode::Chart;
    view.filter_text = "123";
    view.follow = false;
    view.project_generation = 5;
    view.trace.push_back(can_entry(1.0));
    view.value_rows[speed(1).key] = speed(1);
    view.channels.push_back({"Speed", {}, ""});
    view.paused.emplace();
    view.status_before_export = StatusBeforeExport{"before", 0};
    start_live(view, logger.link, nullptr);
    ASSERT_TRUE(view.run.has_value());
    EXPECT_EQ(view.status, c.status);
    EXPECT_EQ(view.view_mode, c.mode);
    EXPECT_TRUE(view.filter_text.empty());
    EXPECT_TRUE(view.follow);
    EXPECT_FALSE(view.paused.has_value());
    EXPECT_TRUE(view.trace.empty());
    EXPECT_TRUE(view.value_rows.empty());
    EXPECT_TRUE(view.channels.empty());
    EXPECT_FALSE(view.status_before_export.has_value());
    EXPECT_EQ(view.status_stamp, 1u);
    EXPECT_TRUE(view.start_datetime.has_value());
    // No project is passed, so the fingerprint is that of a null project with the generation 5 set
    // above.
    EXPECT_EQ(view.run_fingerprint, database_fingerprint(nullptr, 5));
    EXPECT_FALSE(view.run->stop_flag->load());
    // Stopping raises the flag and changes the status, but the run stays in place. It goes away in
    // a later poll, once the worker has ended.
    stop_live(view);
    EXPECT_EQ(view.status, "Stopping…");
    EXPECT_TRUE(view.run->stop_flag->load());
    EXPECT_TRUE(poll_until(view, [&] { return !view.run; }));
  }
}

TEST(LiveActions, StartWithoutALinkAndStopWithoutARunDoNothing) {
  LiveView view;
  view.status = "Live data stopped";
  view.trace.push_back(can_entry(1.0));
  // A null link must return before the reset that a start performs, or the old status and the
  // trace entry would be lost.
  start_live(view, nullptr, nullptr);
  stop_live(view);
  EXPECT_FALSE(view.run.has_value());
  EXPECT_EQ(view.status, "Live data stopped");
  EXPECT_EQ(view.trace.size(), 1u);
}

TEST(LiveActions, ClearWhileRunningCountsOnFromZero) {
  Logger logger;
  ASSERT_TRUE(logger.link);
  LiveView view;
  view.decode_off = true;
  start_live(view, logger.link, nullptr);
  ASSERT_TRUE(poll_until(view, [&] { return view.frames >= 5; }));
  // These values are put in by hand so that the clear has something to remove whatever the stream
  // has delivered so far.
  view.trace.push_back(can_entry(1.0));
  view.latest_latitude = 48.1;
  view.chart_end = 12.0;
  clear_live(view);
  // No poll happens between the clear and these checks, so the counters read zero although the
  // stream is still running.
  EXPECT_EQ(view.frames, 0u);
  EXPECT_EQ(view.record_serial, 0u);
  EXPECT_TRUE(view.raw_records.empty());
  EXPECT_TRUE(view.trace.empty());
  EXPECT_FALSE(view.latest_latitude.has_value());
  EXPECT_FALSE(view.chart_end.has_value());
  ASSERT_TRUE(view.run.has_value());  // the stream goes on
  ASSERT_TRUE(poll_until(view, [&] { return view.frames >= 2; }));
  ASSERT_FALSE(view.raw_records.empty());
  // Serials restart with the clear: the oldest record kept afterwards has number 1, not the number
  // following the five or more frames counted before.
  EXPECT_EQ(view.raw_records.front().serial, 1u);
  stop_live(view);
  EXPECT_TRUE(poll_until(view, [&] { return !view.run; }));
}

TEST(LiveActions, APauseOutlivesTheRunAndPausingAgainShowsTheLiveData) {
  Logger logger;
  ASSERT_TRUE(logger.link);
  LiveView view;
  view.decode_off = true;
  start_live(view, logger.link, nullptr);
  ASSERT_TRUE(poll_until(view, [&] { return view.frames >= 2; }));
  view.trace.push_back(can_entry(1.0));
  view.value_rows[speed(1).key] = speed(1);
  view.newest_time = 1.0;
  view.dropped_entries = 7;
  toggle_pause(view);
  ASSERT_TRUE(view.paused.has_value());
  // For the trace the pause notes a length, here 1 for the entry pushed above. Raw records and
  // value rows are compared by content, so they must match the live ones at this moment.
  EXPECT_EQ(view.paused->rows_at_pause, 1u);
  EXPECT_EQ(view.paused->raw_records, view.raw_records);
  EXPECT_EQ(view.paused->value_rows, view.value_rows);
  EXPECT_EQ(view.paused->newest_time, 1.0);
  EXPECT_EQ(view.paused->dropped_entries, 7u);
  // A separate copy to compare with later, after at least three more frames have reached the live
  // view.
  const auto frozen = view.paused->raw_records;
  const std::uint64_t frames = view.frames;
  ASSERT_TRUE(poll_until(view, [&] { return view.frames > frames + 2; }));  // the stream goes on
  // Overwrites the live row under the same key with 2.0. The paused row must still read 1.0 after
  // the run has ended, which shows it is not shared with the live one.
  view.value_rows[speed(1).key] = speed(2);
  stop_live(view);
  ASSERT_TRUE(poll_until(view, [&] { return !view.run; }));
  ASSERT_TRUE(view.paused.has_value());
  EXPECT_EQ(view.paused->raw_records, frozen);
  EXPECT_EQ(view.paused->value_rows.at(speed(1).key).value, 1.0);
  toggle_pause(view);
  EXPECT_FALSE(view.paused.has_value());
}

// The export with the fake dialogs: what it refuses, what it lends, and the
// status its outcome leaves.
struct LiveExportAction : ::testing::Test {
  testkit::gui::HeadlessContext headless{{800.0f, 600.0f}};
  gui::GuiContextHandle context =
      std::make_shared<gui::GuiContext>(headless.context(), std::make_shared<testkit::gui::FakeRepainter>());
  std::shared_ptr<testkit::gui::FakeDialogs> dialogs = std::make_shared<testkit::gui::FakeDialogs>();
  testkit::TempDir dir;
  LiveView view;

  LiveExportAction() {
    // The backend is set for the whole process, not for this view, so the destructor has to remove
    // it again.
    file_picker::set_dialog_backend(dialogs);
    view.status = "Live data stopped";
    view.trace.push_back(can_entry(0.25));
  }
  // A failed ASSERT can leave a dialog open or a job pending. Open dialogs are cancelled first so
  // that their jobs can end, then the slot is drained for up to 400 × 5 ms = 2 s, and the backend
  // is removed last. The view and the temporary folder are destroyed after that.
  ~LiveExportAction() override {
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    for (int i = 0; i < 400 && !view.export_slot.empty(); ++i) {
      poll_export(view, nullptr);
      std::this_thread::sleep_for(5ms);
    }
    file_picker::set_dialog_backend(nullptr);
  }
  // Waits for the outcome and lets the frame's step apply it.
  bool settle() {
    // An empty slot means poll_export has applied the outcome, so the status can be checked as
    // soon as this returns true. The limit is again 2000 × 5 ms = 10 s.
    for (int i = 0; i < 2000; ++i) {
      poll_export(view, context.get());
      if (view.export_slot.empty()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
};

TEST_F(LiveExportAction, LendsTheTraceAndReportsTheWrittenFile) {
  export_live(view, context);
  ASSERT_FALSE(view.export_slot.empty());
  ASSERT_TRUE(dialogs->wait_shown(1));
  const auto shown = dialogs->shown();
  EXPECT_EQ(shown[0].op, testkit::gui::FakeDialogs::Op::SaveFile);
  EXPECT_EQ(shown[0].dialog.title, "Save datalog");
  EXPECT_EQ(shown[0].dialog.file_name, "live.asc");
  EXPECT_EQ(shown[0].dialog.filters, (std::vector<file_picker::FileFilter>{{"Vector ASCII trace", {"asc"}},
                                                                           {"Vector binary logging", {"blf"}},
                                                                           {"Decoded values (CSV)", {"csv"}}}));
  // The views read the lent rows while the job holds them.
  EXPECT_TRUE(view.trace.empty());
  ASSERT_TRUE(view.lent_trace);
  EXPECT_EQ(shown_trace(view).size(), 1u);
  const fs::path file = dir / "live.asc";
  dialogs->answer(std::vector<fs::path>{file});
  ASSERT_TRUE(settle());
  EXPECT_EQ(view.status, "File " + file.string() + " successfully exported!");
  // Never started since the program began: the file is stamped 1970.
  EXPECT_EQ(testkit::TempDir::read(file).substr(0, 38), "date Thu Jan 01 12:00:00.000 AM 1970\r\n");
  // Settling the export does not by itself end the loan; this call moves the rows back into
  // view.trace and clears lent_trace.
  EXPECT_TRUE(take_back_trace(view));
  EXPECT_EQ(view.trace.size(), 1u);
  EXPECT_FALSE(view.lent_trace);
}

TEST_F(LiveExportAction, TheOutcomeDecidesTheStatusUnlessAClearCameBetween) {
  struct Case {
    std::optional<std::string> name;  // none: cancelled
    bool clear_between;
    std::string status;
  };
  // In order: a cancelled dialog restores the earlier status, a missing folder and an unsupported
  // extension each give their error, and a clear during the export keeps the outcome from
  // replacing the status.
  const std::vector<Case> cases = {
      {std::nullopt, false, "Live data stopped"},
      {"gone/live.blf", false, "Export failed: Cannot export to " + (dir / "gone/live.blf").string() +
                                   ": The destination folder does not exist."},
      {"live.txt", false, "Export failed: Choose an .asc or .blf file"},
      {"live.blf", true, "Live data stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.value_or("cancelled"));
    view.status = "Live data stopped";
    // An empty trace is refused for export, so each round first takes back the rows lent in the
    // round before and adds a new entry if there is still none.
    if (view.trace.empty()) take_back_trace(view);
    if (view.trace.empty()) view.trace.push_back(can_entry(0.25));
    // The fake keeps counting dialogs across rounds, so the wait is for one more than before;
    // waiting for 1 would pass at once from the second round on.
    const std::size_t before = dialogs->shown().size();
    export_live(view, context);
    ASSERT_FALSE(view.export_slot.empty());
    ASSERT_TRUE(dialogs->wait_shown(before + 1));
    if (c.clear_between) {
      clear_live_data(view);
      view.trace.push_back(can_entry(0.5));
    }
    if (c.name) {
      dialogs->answer(std::vector<fs::path>{dir / *c.name});
    } else {
      dialogs->answer(std::nullopt);
    }
    ASSERT_TRUE(settle());
    EXPECT_EQ(view.status, c.status);
    EXPECT_FALSE(view.status_before_export.has_value());
  }
}

TEST_F(LiveExportAction, RefusedWhileRunningEmptyAlreadyExportingOrBusy) {
  // A dialog of another pane holds the busy slot.
  std::optional<file_picker::BusyGuard> other = file_picker::begin_job(context, "Import");
  ASSERT_TRUE(other.has_value());
  export_live(view, context);
  EXPECT_TRUE(view.export_slot.empty());
  // A refusal must come before the loan, so the row is still in view.trace and nothing is lent.
  EXPECT_EQ(view.trace.size(), 1u);
  EXPECT_FALSE(view.lent_trace);
  other.reset();

  // An empty trace, and a run.
  LiveView empty;
  export_live(empty, context);
  EXPECT_TRUE(empty.export_slot.empty());
  // A run made from a bare receiver is enough to count as running. tx stays in scope, so the
  // channel is not closed under it.
  auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(4);
  view.run.emplace(std::move(rx));
  export_live(view, context);
  EXPECT_TRUE(view.export_slot.empty());
  view.run.reset();

  // A second export while the first one's dialog is open.
  export_live(view, context);
  ASSERT_FALSE(view.export_slot.empty());
  ASSERT_TRUE(dialogs->wait_shown(1));
  export_live(view, context);
  EXPECT_EQ(dialogs->shown().size(), 1u);
  // Still empty because the first export holds the rows; the refused second one must not disturb
  // that loan.
  EXPECT_TRUE(view.trace.empty());
  dialogs->answer(std::nullopt);
  ASSERT_TRUE(settle());
  EXPECT_EQ(view.status, "Live data stopped");
}

// The frame's step, through the live family's hooks: a job that ended
// without an outcome is reported with the slot's label.
TEST(LiveActions, TheFrameReportsAnExportThatEndedWithoutAnOutcome) {
  app::App app;
  app.live.status = "Live data stopped";
  app.live.status_before_export = StatusBeforeExport{app.live.status, app.live.status_stamp};
  auto [tx, rx] = fenwyr_core::channel::make_unbounded<ExportOutcome>();
  {
    // The inner scope releases the mutex before frame_logic runs on this same thread and looks at
    // the slot.
    std::lock_guard lock(app.live.export_slot.cell().mutex);
    app.live.export_slot.cell().job.emplace(file_picker::PendingJob<ExportOutcome>{std::move(rx), "Save datalog", {}});
  }
  app::frame_logic(app, std::nullopt);
  // The sender is alive and has sent nothing, so the job counts as pending and the frame leaves
  // slot and status alone.
  EXPECT_FALSE(app.live.export_slot.empty());
  EXPECT_EQ(app.live.status, "Live data stopped");
  { auto gone = std::move(tx); }
  // Moving tx into a block destroyed the last sender, so the channel is now closed with no outcome
  // in it. The job's label "Save datalog" becomes part of the message.
  app::frame_logic(app, std::nullopt);
  EXPECT_TRUE(app.live.export_slot.empty());
  EXPECT_EQ(app.live.status, "Export failed: Save datalog: worker stopped");
}

// The running worker decodes with the open project: the frame hands its
// selection over once, and again when the project changes.
TEST(LiveActions, TheFrameHandsTheOpenProjectsSelectionToTheRun) {
  app::App app;
  app.project_window.generation = 4;
  app.project_window.project.signal_refs.push_back({0, 0, 0x123, "engine.dbc", "Speed"});
  // No worker reads from this run, so a selection handed over stays in pending_selection where the
  // test can see it.
  auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(kLiveChannelCapacity);
  app.live.run.emplace(std::move(rx));
  app::frame_logic(app, std::nullopt);
  EXPECT_EQ(app.live.project_generation, 4u);
  EXPECT_EQ(app.live.run_fingerprint, database_fingerprint(&app.project_window.project, 4));
  EXPECT_TRUE(app.live.run->pending_selection->selection.has_value());
  // Emptied by hand, as if taken. If it is still empty after the next frame, an unchanged project
  // was not handed over twice.
  app.live.run->pending_selection->selection.reset();
  app::frame_logic(app, std::nullopt);
  EXPECT_FALSE(app.live.run->pending_selection->selection.has_value());
  // The generation stays 4, so the change has to be noticed from the project's signal references
  // alone.
  app.project_window.project.signal_refs[0].signal_name = "Torque";
  app::frame_logic(app, std::nullopt);
  EXPECT_TRUE(app.live.run->pending_selection->selection.has_value());
  EXPECT_EQ(app.live.run_fingerprint, database_fingerprint(&app.project_window.project, 4));
}

}  // namespace live_actions_test
}  // namespace haldora::live
