#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "scope/apply.hpp"
#include "zvd_view/filter.hpp"
#include "live/log_tab_job.hpp"
#include "zvd_view/poll.hpp"
#include "zvd_view/status.hpp"
#include "zvd_view/window.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/gui/headless.hpp"

namespace haldora::zvd_view {
namespace zvd_view_poll_test {

namespace zt = zvd::trace;
using fenwyr_core::channel::Sender;

// A tab whose job the test scripts: the job's sender, or none for a job that
// ends without a result.
struct ScriptedTab {
  ZvdLogTab tab;
  std::optional<Sender<LogJobMessage>> sender;

  ScriptedTab() {
    auto [tx, rx] = fenwyr_core::channel::make_unbounded<LogJobMessage>();
    sender.emplace(std::move(tx));
    TabJob job;
    job.progress = std::make_shared<common::JobProgress>();
    job.slot.cell().job.emplace(file_picker::PendingJob<LogJobMessage>{std::move(rx), "Opening log…", std::nullopt});
    tab.job.emplace(std::move(job));
  }
  void finish(LogJobMessage message) {
    sender->send(std::move(message));
    sender.reset();
    live::poll_log_tab_job(tab);
  }
};

Trace trace_at(std::initializer_list<double> times) {
  Trace trace;
  for (double t : times) {
    zt::TraceRow row;
    row.time = t;
    row.row = zt::CanFrameRow{{0xAB}, 0x100, 1, false, false, false, false, false, 1};
    trace.push(row);
  }
  return trace;
}

LogLoaded loaded(Trace trace, zvd::reader::ReadStats stats = {}) {
  LogLoaded result;
  result.result.trace = std::move(trace);
  result.result.read_statistics = stats;
  return result;
}

TEST(ZvdViewPoll, WaitsWhileTheJobRuns) {
  ScriptedTab s;
  live::poll_log_tab_job(s.tab);
  EXPECT_TRUE(s.tab.job);
  s.sender.reset();
  live::poll_log_tab_job(s.tab);
  EXPECT_FALSE(s.tab.job);
  EXPECT_EQ(s.tab.status, "The worker stopped unexpectedly");
  EXPECT_TRUE(s.tab.status_is_error);
  // The same words in both languages.
  {
    const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
    EXPECT_EQ(zvd_view::shown_status(s.tab), "The worker stopped unexpectedly");
  }
  EXPECT_EQ(zvd_view::shown_status(s.tab), "The worker stopped unexpectedly");

  // A cancelled job that died is shown but does not fail the tab.
  ScriptedTab cancelled;
  cancelled.tab.job->progress->cancel.set();
  cancelled.sender.reset();
  live::poll_log_tab_job(cancelled.tab);
  EXPECT_EQ(cancelled.tab.status, "The worker stopped unexpectedly");
  EXPECT_FALSE(cancelled.tab.status_is_error);
}

// The frame's poll keeps frames coming while a tab's or an opening log's
// job runs, so its progress moves without any input; an idle viewer asks
// for none.
TEST(ZvdViewPoll, RunningJobsOfTabsAndOpeningsAskForTheNextFrame) {
  testkit::gui::HeadlessContext headless{{400.0f, 300.0f}};
  auto repainter = std::make_shared<testkit::gui::FakeRepainter>();
  const gui::GuiContextHandle context = std::make_shared<gui::GuiContext>(headless.context(), repainter);
  std::vector<std::filesystem::path> queued;
  for (const bool opening : {false, true}) {
    ZvdViewer viewer;
    ScriptedTab s;
    (opening ? viewer.opening : viewer.tabs).push_back(std::move(s.tab));
    const int before = repainter->delayed();
    (void)poll_viewer(viewer, queued, context);
    EXPECT_EQ(repainter->delayed(), before + 1) << opening;
    EXPECT_EQ(repainter->last_delay_ms(), 20) << opening;
    s.sender.reset();  // the job ends: no further frames are asked for
    (void)poll_viewer(viewer, queued, context);
    const int after = repainter->delayed();
    (void)poll_viewer(viewer, queued, context);
    EXPECT_EQ(repainter->delayed(), after) << opening;
  }
}

TEST(ZvdViewPoll, FailureTexts) {
  const char* too_early = "This file ends too early to be a Zov data log. It may be damaged or still being written.";
  struct Case {
    const char* error;
    bool cancelled;
    const char* status;
  };
  const Case cases[] = {
      {"read: failed to fill whole buffer", false, too_early},
      {"the unexpected end of file here", false, too_early},
      {"Raw-state cache: unexpected end of file", false, "Raw-state cache: unexpected end of file"},
      {"Opening cancelled", true, "Opening cancelled"},
      {"disk error", false, "disk error"},
  };
  for (const Case& c : cases) {
    ScriptedTab s;
    if (c.cancelled) s.tab.job->progress->cancel.set();
    s.finish(LogFailed{c.error});
    EXPECT_EQ(s.tab.status, c.status) << c.error;
    EXPECT_EQ(s.tab.status_is_error, !c.cancelled) << c.error;
    EXPECT_FALSE(s.tab.job);
  }
}

TEST(ZvdViewPoll, StatusAndChannelMessagesOnlyChangeTheStatusLine) {
  ScriptedTab s;
  s.tab.messages = {i18n::Text::verbatim("kept")};
  s.finish(LogExported{i18n::Text::verbatim("Export finished")});
  EXPECT_EQ(s.tab.status, "Export finished");
  ScriptedTab c;
  c.tab.messages = {i18n::Text::verbatim("kept")};
  ChannelExtraction extraction;
  extraction.series.resize(2);
  c.finish(LogChannels{std::move(extraction)});
  EXPECT_EQ(c.tab.status, "2 channels decoded");
  EXPECT_EQ(c.tab.scope.channels.size(), 2u);
  EXPECT_EQ(status_messages(c.tab), std::vector<std::string>{"kept"});
  EXPECT_EQ(c.tab.view, LogView::Trace);
}

TEST(ZvdViewPoll, DamageAndCorrectionNotes) {
  zvd::reader::ReadStats corrected;
  corrected.wrong_length = 2;
  corrected.recovered = 3;
  zvd::reader::ReadStats damaged;
  damaged.skipped = 1;
  struct Case {
    zvd::reader::ReadStats stats;
    std::string note;
  };
  const Case cases[] = {
      {corrected, "This log was read with corrections: " + zvd::reader::damage_report(corrected)},
      {damaged, "This log is damaged: " + zvd::reader::damage_report(damaged)},
      {{}, ""},
  };
  for (const Case& c : cases) {
    ScriptedTab s;
    s.tab.messages = {i18n::Text::verbatim("old")};
    s.tab.selected_row = 3;
    s.finish(loaded(trace_at({1, 2, 3}), c.stats));
    EXPECT_EQ(s.tab.status, "3 trace rows");
    EXPECT_FALSE(s.tab.selected_row);
    EXPECT_EQ(status_messages(s.tab), c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
  }
}

// A log loaded in one language shows its counted status line in the
// language the program is switched to later, until another line replaces it.
TEST(ZvdViewPoll, TheCountedStatusFollowsTheLanguage) {
  using i18n::UiLanguage;
  ScriptedTab s;
  s.finish(loaded(trace_at({1, 2, 3}), {}));
  EXPECT_EQ(shown_status(s.tab), "3 trace rows");
  {
    const i18n::LanguageGuard chinese(UiLanguage::Chinese);
    EXPECT_EQ(shown_status(s.tab), "3 条跟踪记录");
  }
  EXPECT_EQ(shown_status(s.tab), "3 trace rows");

  ScriptedTab c;
  {
    // Decoded while the program shows Chinese, read in English after.
    const i18n::LanguageGuard chinese(UiLanguage::Chinese);
    ChannelExtraction extraction;
    extraction.series.resize(2);
    c.finish(LogChannels{std::move(extraction)});
    EXPECT_EQ(shown_status(c.tab), "已解码 2 个通道");
  }
  EXPECT_EQ(shown_status(c.tab), "2 channels decoded");

  // A line set since (as an export sets its own) is shown as it was set.
  s.tab.status = "Exporting trip.csv…";
  const i18n::LanguageGuard chinese(UiLanguage::Chinese);
  EXPECT_EQ(shown_status(s.tab), "Exporting trip.csv…");
}

TEST(ZvdViewPoll, TimeJumpNotes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Trace trace;
    std::optional<std::string> note;
  };
  auto note = [](const char* amount, int row) {
    return "The time jumps by " + std::string(amount) + " at row " + std::to_string(row) +
           ", so the data after it may be damaged.";
  };
  const Case cases[] = {
      {trace_at({10.0, 9.5}), std::nullopt},
      {trace_at({10, 100010}), note("1.2 days", 1)},
      {trace_at({10, 85}), std::nullopt},
      {trace_at({0, 100, 20, 1e9}), note("-80 s", 2)},  // only the first jump
      {trace_at({1, nan}), note("an unreadable amount", 1)},
      {trace_at({100000, 0}), note("-1.2 days", 1)},
  };
  for (const Case& c : cases) {
    const auto jump = trace_time_jump(c.trace);
    EXPECT_EQ(jump ? std::optional(scope::time_jump_text(*jump)) : std::nullopt, c.note);
  }
}

// The texts of the drawn status rows, one drawn line a line.
std::string drawn_status(testkit::gui::FormHarness& harness, ZvdLogTab& tab) {
  const auto draw = [&](gui::DrawArea& area) {
    area.set_cursor({area.rect().Min.x + 8.0f, area.rect().Min.y + 8.0f});
    show_status_rows(area, tab);
  };
  harness.frame(draw);
  std::string out;
  for (const auto& run : testkit::gui::drawn_runs(harness.frame(draw))) out += run.text + "\n";
  return out;
}

// A log loaded in English and decoded, with a jump of time in its rows and
// in a channel: both notes are written in the language shown when they are
// drawn, before and after a switch, with the amount, row, sample and
// channel kept.
TEST(ZvdViewPoll, TimeJumpNotesFollowTheLanguage) {
  using i18n::UiLanguage;
  ScriptedTab s;
  s.finish(loaded(trace_at({0, 100, 20, 30})));
  ASSERT_TRUE(s.tab.trace_jump);
  ChannelExtraction extraction;
  extraction.series.resize(1);
  extraction.warning = scope::data::channel_time_jump(std::vector<double>{0.0, 1.0, 172800.0}, "EngineSpeed");
  scope::apply_channels(s.tab, std::move(extraction));
  ASSERT_TRUE(s.tab.warning);

  const std::vector<std::string> english = {
      "The time jumps by -80 s at row 2, so the data after it may be damaged.",
      "The time jumps by 2.0 days in channel 'EngineSpeed' at sample 2, so the data after it may be damaged."};
  EXPECT_EQ(status_messages(s.tab), english);
  {
    const i18n::LanguageGuard chinese(UiLanguage::Chinese);
    EXPECT_EQ(status_messages(s.tab),
              (std::vector<std::string>{"时间在第 2 行跳变了 -80 s，其后的数据可能已损坏。",
                                        "时间跳变了 2.0 天（通道 'EngineSpeed'，第 2 个样本），其后的数据可能已损坏。"}));
  }
  EXPECT_EQ(status_messages(s.tab), english);

  // What the status block draws: the notes in English, and in Chinese no
  // English left (the harness fails on any) but the channel's name.
  testkit::gui::FormHarness harness{{1600.0f, 300.0f}};
  const std::string drawn = drawn_status(harness, s.tab);
  for (const std::string& note : english) EXPECT_NE(drawn.find(note + "\n"), std::string::npos) << drawn;
  {
    const i18n::LanguageGuard chinese(UiLanguage::Chinese);
    harness.allow_latin({"EngineSpeed"});
    const std::string zh = drawn_status(harness, s.tab);
    EXPECT_NE(zh.find("-80 s"), std::string::npos) << zh;
    EXPECT_NE(zh.find("'EngineSpeed'"), std::string::npos) << zh;
  }
  EXPECT_EQ(drawn_status(harness, s.tab), drawn);
}

// The texts drawn by one pass of `draw`, one drawn line a line.
std::string drawn_lines(testkit::gui::FormHarness& harness, const std::function<void(gui::DrawArea&)>& draw) {
  // Until the glyphs the texts need are in the font atlas.
  for (int i = 0; i < 5; ++i) {
    harness.frame(draw);
    if (!harness.rebuilt()) break;
  }
  std::string out;
  for (const auto& run : testkit::gui::drawn_runs(harness.frame(draw))) out += run.text + "\n";
  return out;
}

// What the reading thread reports (the counters of a damaged log, a failure
// of the reader with the system's reason, a fixed sentence of the reader)
// is written out when drawn: switched to Chinese after the result came in,
// the damage note, the tab's status line and the failed open's row read in
// Chinese (the harness fails on any English left but the values), and in
// English again after the switch back.
TEST(ZvdViewPoll, LoadNotesAndFailuresFollowTheLanguage) {
  using i18n::UiLanguage;
  zvd::reader::ReadStats damaged;
  damaged.empty = 1;
  damaged.skipped = 1;
  damaged.wrong_length = 2;
  damaged.recovered = 5;
  ScriptedTab loaded_tab;
  loaded_tab.finish(loaded(trace_at({1, 2}), damaged));
  const std::string note =
      "This log is damaged: 2 damaged sector(s) (1 empty, 0 cut short, 1 skipped); 5 record(s) recovered from 2 "
      "sector(s) with a wrong length";
  EXPECT_EQ(status_messages(loaded_tab.tab), std::vector<std::string>{note});

  ScriptedTab failed_tab;  // a decoding that fails on the tab's own log
  failed_tab.finish(LogFailed{"This file cannot be read. Check its access permissions or choose another copy."});

  ZvdViewer viewer;  // a log that fails to open
  ScriptedTab opening;
  opening.tab.path = "/data/trip.zvd";
  viewer.opening.push_back(std::move(opening.tab));
  opening.sender->send(LogFailed{"This file could not be read: Input/output error"});
  opening.sender.reset();
  std::vector<std::filesystem::path> queued;
  (void)poll_viewer(viewer, queued, gui::GuiContextHandle{});
  ASSERT_EQ(viewer.open_errors.size(), 1u);

  testkit::gui::FormHarness harness{{1600.0f, 400.0f}};
  const auto draw = [&](gui::DrawArea& area) {
    area.set_cursor({area.rect().Min.x + 8.0f, area.rect().Min.y + 8.0f});
    show_status_rows(area, loaded_tab.tab);
    show_progress_row(area, failed_tab.tab);
    std::vector<ZvdLogTab> none;
    std::optional<std::filesystem::path> retry;
    std::optional<std::size_t> dismiss;
    app::show_open_rows(area, none, viewer.open_errors, retry, dismiss);
  };
  const std::string english = drawn_lines(harness, draw);
  for (const char* line : {note.c_str(), "This file cannot be read. Check its access permissions or choose another copy.",
                           "/data/trip.zvd: This file could not be read: Input/output error"}) {
    EXPECT_NE(english.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << english;
  }
  {
    const i18n::LanguageGuard chinese(UiLanguage::Chinese);
    harness.allow_latin({"Input", "output", "error"});
    // The note is drawn in the form face; the status line and the failed
    // open's row in the toolkit's, whose headless atlas holds no Chinese
    // glyphs: those are read as they are handed to the toolkit.
    const std::string zh = drawn_lines(harness, draw);
    const std::string zh_note =
        "此日志已损坏：2 个损坏的扇区（1 个为空，0 个被截短，1 个被跳过）；从 2 个长度错误的扇区中恢复了 5 条记录";
    EXPECT_NE(zh.find(zh_note + "\n"), std::string::npos) << zh;
    EXPECT_EQ(status_messages(loaded_tab.tab), std::vector<std::string>{zh_note});
    EXPECT_EQ(shown_status(failed_tab.tab), "无法读取此文件。请检查其访问权限或选择另一个副本。");
    EXPECT_EQ(viewer.open_errors[0].message.str(), "无法读取此文件：Input/output error");
  }
  EXPECT_EQ(drawn_lines(harness, draw), english);
}

// The assignment is made for the log's own buses; a bus the tab held
// databases for keeps them (same number and kind), the others start empty.
TEST(ZvdViewPoll, BusDatabasesMadeForTheLogsBusesKeepThoseOfTheSameBus) {
  ScriptedTab s;
  const logs::AssignedDatabase engine{"engine.dbc", 0, {}};
  const logs::AssignedDatabase body{"body.dbc", 0, {}};
  const logs::AssignedDatabase lin{"doors.ldf", 0, {}};
  s.tab.bus_map.entries = {{{engine}, false, 0}, {{body}, false, 2}, {{lin}, true, 0}};
  LogLoaded result = loaded(trace_at({1}));
  result.result.summary.can_buses = {0, 1};
  result.result.summary.lin_buses = {1};
  s.finish(std::move(result));
  const std::vector<logs::BusDatabaseEntry> expected{{{engine}, false, 0}, {{}, false, 1}, {{}, true, 1}};
  EXPECT_EQ(s.tab.bus_map.entries, expected);
  // The load decoded without them: the charts decode again with them.
  EXPECT_TRUE(s.tab.channels_stale);

  ScriptedTab fresh;
  fresh.finish(loaded(trace_at({1})));
  ASSERT_EQ(fresh.tab.bus_map.entries.size(), 6u);  // CAN 0-3 and LIN 0-1 when the log names none
  EXPECT_TRUE(fresh.tab.bus_map.entries[4].is_lin);
  EXPECT_FALSE(fresh.tab.channels_stale);
}

scope::ChannelSeries series(std::string name, std::vector<double> times) {
  scope::ChannelSeries s;
  s.name = std::move(name);
  s.values = scope::SeriesColumn<double>(std::vector<double>(times.size(), 1.0));
  s.times = scope::SeriesColumn<double>(std::move(times));
  return s;
}

TEST(ZvdViewPoll, ChartOnlyWithANonEmptyChannel) {
  struct Case {
    std::optional<std::vector<double>> times;  // none: no channels in the result
    LogView view;
  };
  const Case cases[] = {{std::nullopt, LogView::Config}, {std::vector<double>{}, LogView::Config},
                        {std::vector<double>{2.0}, LogView::Chart}};
  for (const Case& c : cases) {
    ScriptedTab s;
    s.tab.view = LogView::Config;
    LogLoaded result = loaded(trace_at({1}));
    if (c.times) {
      result.result.channels.emplace();
      result.result.channels->series.push_back(series("Speed", *c.times));
    }
    s.finish(std::move(result));
    EXPECT_EQ(s.tab.view, c.view);
  }
}

TEST(ZvdViewPoll, DecodedChannelsKeepTheUsersColours) {
  ZvdLogTab tab;
  ChannelExtraction first;
  first.series.push_back(series("Speed", {1.0, 3.0}));
  first.series.push_back(series("Latitude", {1.0}));
  scope::apply_channels(tab, std::move(first));
  ASSERT_EQ(tab.scope.channels.size(), 2u);
  EXPECT_EQ(tab.scope.view, (std::pair{1.0, 3.0}));
  tab.scope.channels[1].visible = false;
  tab.scope.channels[1].colour = scope::Rgba{1, 2, 3, 255};
  ChannelExtraction second;
  second.series.push_back(series("Latitude", {5.0}));
  second.series.push_back(series("Gear", {5.0}));
  scope::apply_channels(tab, std::move(second));
  EXPECT_FALSE(tab.scope.channels[0].visible);
  EXPECT_EQ(tab.scope.channels[0].colour, (scope::Rgba{1, 2, 3, 255}));
  EXPECT_EQ(tab.scope.channels[1].colour, scope::palette_colour(1));
  EXPECT_EQ(tab.scope.view, (std::pair{4.5, 5.5}));  // one instant gets a second around it
  EXPECT_EQ(tab.scope.current_generation, 2u);
}

// The start time is proposed from the file unless its name carries one; the
// log's trigger events reach the chart with its channels.
TEST(ZvdViewPoll, StartTimeProposalAndEventMarkers) {
  struct Case {
    bool name_has_start;
    export_options::StartTimeEntry expected;
  };
  for (const Case& c : {Case{true, {}}, Case{false, {"", true}}}) {
    ScriptedTab s;
    s.tab.path = "/nowhere/trip.zvd";
    s.tab.start_time_field = {"2024-01-01 00:00:00", false};
    LogLoaded result = loaded(trace_at({1}));
    auto log = std::make_shared<zvd::reader::ZvdReader>();
    log->start_time_from_name = c.name_has_start;
    result.result.log = log;
    result.result.event_markers = {{"Door", 0.5, true}};
    result.result.channels.emplace();
    result.result.channels->series.push_back(series("Speed", {1.0}));
    s.finish(std::move(result));
    EXPECT_EQ(s.tab.start_time_field, c.expected) << c.name_has_start;
    ASSERT_EQ(s.tab.scope.event_markers.size(), 1u);
    EXPECT_EQ(s.tab.scope.event_markers[0].text, "Door");
    EXPECT_EQ(s.tab.trace_events.size(), 1u);
  }
}

// A start time typed into the shown entry survives the load, written out
// again; one that does not read, or a log with absolute times, gets the
// file's proposal instead.
TEST(ZvdViewPoll, ATypedStartTimeIsNormalisedOnLoad) {
  struct Case {
    export_options::StartTimeEntry before;
    bool absolute;
    export_options::StartTimeEntry after;
  };
  const Case cases[] = {
      {{" 2024-03-01 12:00:00 ", true}, false, {"2024-03-01 12:00:00", true}},
      {{"2024-03-01 12:00", true}, false, {"", true}},
      {{"2024-03-01 12:00:00", true}, true, {}},
  };
  for (const Case& c : cases) {
    ScriptedTab s;
    s.tab.path = "/nowhere/trip.zvd";
    s.tab.start_time_field = c.before;
    LogLoaded result = loaded(trace_at({1}));
    auto log = std::make_shared<zvd::reader::ZvdReader>();
    log->start_time_from_name = c.absolute;
    result.result.log = log;
    s.finish(std::move(result));
    EXPECT_EQ(s.tab.start_time_field, c.after) << c.before.text;
  }
}

TEST(ZvdViewPoll, StartTimeNormalised) {
  EXPECT_EQ(normalise_start_time(" 2024-02-29 23:59:59 ", false), "2024-02-29 23:59:59");
  EXPECT_EQ(normalise_start_time("2024-02-29 23:59:59", true), std::nullopt);
  EXPECT_EQ(normalise_start_time("2023-02-29 10:00:00", false), std::nullopt);
  EXPECT_EQ(normalise_start_time("2024-01-01 24:00:00", false), std::nullopt);
  EXPECT_EQ(normalise_start_time("2024-1-01 10:00:00", false), std::nullopt);
}

TEST(ZvdViewFilter, StepsOverALargeTrace) {
  ZvdLogTab tab;
  for (std::size_t i = 0; i < 450'000; ++i) {
    zt::TraceRow row;
    row.row = zt::CanFrameRow{{}, static_cast<std::uint32_t>(i % 3 == 0 ? 0x7FF : 0x100), 0, false, false, false,
                              false, false, 1};
    tab.trace.push(row);
  }
  tab.filter.text = "  0X7f ";
  live::set_trace_filter(tab);
  ASSERT_TRUE(tab.filter.pending);
  EXPECT_EQ(*tab.filter.pending, "0x7f");
  EXPECT_EQ(tab.filter.resume, 200'000u);
  EXPECT_EQ(tab.filter.matches->size(), 66'667u);
  EXPECT_TRUE(filter_trace_rows_step(tab));
  EXPECT_FALSE(filter_trace_rows_step(tab));
  EXPECT_FALSE(tab.filter.pending);
  EXPECT_EQ(tab.filter.matches->size(), 150'000u);
  EXPECT_EQ(tab.filter.matches->at(1), 3u);

  tab.filter.text = "   ";
  live::set_trace_filter(tab);
  EXPECT_FALSE(tab.filter.matches);
  EXPECT_FALSE(tab.filter.pending);
}

TEST(ZvdViewFilter, ANewTraceIsFilteredOnArrival) {
  ScriptedTab s;
  s.tab.filter.text = "can 1";
  s.tab.filter.matches = std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5};
  s.finish(loaded(trace_at({1, 2})));
  EXPECT_EQ(s.tab.filter.matches, (std::vector<std::uint32_t>{0, 1}));
  // The time column never matches.
  s.tab.filter.text = "1.000000";
  live::set_trace_filter(s.tab);
  EXPECT_EQ(s.tab.filter.matches, std::vector<std::uint32_t>{});
}

}  // namespace zvd_view_poll_test
}  // namespace haldora::zvd_view
