// The live pane in headless frames: the refresh-rate file, the tool strip's
// buttons by what is shown, the live button's enabled rule, the status line,
// the records list's UID filter, the trace list's resumable filter and its
// paused rows, the throttled row counts, the Fixed list's rows and the
// chart rules (value range, window zoom and pan, separators, empty texts).

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "fenwyr_core/channel.hpp"
#include "haldora/i18n.hpp"
#include "live/chart.hpp"
#include "live/pane.hpp"
#include "live/status.hpp"
#include "live/views.hpp"
#include "scope/series.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace haldora::live {
namespace live_pane_test {

using namespace std::chrono_literals;

// Puts a run into the view with no worker behind it. The sending end is a local that dies on
// return, so no message ever arrives; tests set the run's flags and instants by hand instead.
void start_run(LiveView& view) {
  auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(4);
  view.run.emplace(std::move(rx));
}

// The name, the bus and the key are independent of each other here. A test can therefore file two
// values called "Speed" under different keys, or many names under one key.
DecodedValue value(std::string name, std::string bus, double v, double time, ChannelKey key) {
  DecodedValue out;
  out.name = SharedText(std::move(name));
  out.bus = SharedText(std::move(bus));
  out.value = v;
  out.time = time;
  out.key = key;
  return out;
}

// Two such keys differ by their uid alone; the message and signal positions, the flag and the
// selector stay zero.
ChannelKey internal(std::uint16_t uid) { return ChannelKey{kChannelInternal, uid, 0, 0, false, 0}; }

// A clock the test moves.
struct TestClock {
  // Starts 1000 s past the clock's epoch, so that an instant set up to 10 s earlier is still a
  // plausible time and not one before the epoch.
  Clock::time_point at = Clock::time_point{} + 1000s;
  // The callback keeps a pointer to this object, so the clock must stay in place for as long as
  // the view asks it for the time. A later change of `at` is seen by the next call.
  void install(LiveView& view) {
    view.now = [this] { return at; };
  }
};

// --- refresh rate ----------------------------------------------------------------

TEST(LivePane, TheRefreshRateFileIsReadOnceAndOnlyTwoFiveOrSixtyCount) {
  struct Row {
    std::optional<std::string> text;  // none: no file
    std::uint32_t rate;
  };
  // Blanks, a line end and one leading plus sign are accepted. 3 and 61 are proper numbers but not
  // offered rates, and 4294967301 is 2^32 + 5, which would pass for 5 if it were cut to 32 bits.
  // Everything refused gives 60.
  const Row rows[] = {{"5\n", 5}, {"+60", 60}, {"2", 2},  {"0", 60},  {"3", 60},       {"61", 60},
                      {"abc", 60}, {"", 60},   {" 2 ", 2}, {"++5", 60}, {"4294967301", 60}, {std::nullopt, 60}};
  for (const Row& row : rows) {
    // Each row needs its own view as well as its own folder, because the first live_fps call keeps
    // its answer in the view and would hide the next row's file.
    testkit::TempDir dir;
    LiveView view;
    view.fps_file = dir / "LiveFps.txt";
    // An empty text still creates a file, which is a different case from no file at all. The
    // temporary stream closes at the end of the statement, so the bytes are on disk before
    // live_fps reads them.
    if (row.text) std::ofstream(*view.fps_file, std::ios::binary) << *row.text;
    EXPECT_EQ(live_fps(view), row.rate) << row.text.value_or("(missing)");
    // Read once: a later change of the file is not seen in this run.
    std::ofstream(*view.fps_file, std::ios::binary) << "2";
    EXPECT_EQ(live_fps(view), row.rate) << row.text.value_or("(missing)");
  }
  // A view that was never given a file path falls back to 60 too.
  LiveView unknown;
  EXPECT_EQ(live_fps(unknown), 60u);
}

TEST(LivePane, PickingARateWritesItWithoutALineEnd) {
  testkit::TempDir dir;
  LiveView view;
  view.fps_file = dir / "LiveFps.txt";
  set_live_fps(view, 2);
  EXPECT_EQ(live_fps(view), 2u);
  // Read back in binary and compared as a whole, so that a line end added by the writer would show
  // up as a difference.
  std::ifstream in(*view.fps_file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "2");
  // A folder that cannot be written still changes the rate for this run.
  view.fps_file = dir / "missing" / "LiveFps.txt";
  set_live_fps(view, 5);
  // The write fails because the folder `missing` does not exist, so the rate 5 can only live in
  // the cache.
  EXPECT_EQ(view.fps_cache, 5u);
}

// --- the tool strip ---------------------------------------------------------------

struct PaneHarness {
  testkit::gui::FormHarness harness{{1100.0f, 640.0f}};
  LiveView view;
  // What the newest frame laid out. It goes stale as soon as the view changes, so a test has to
  // draw again before it reads a rectangle or clicks on one.
  StripFrame last;

  // Runs one headless frame and keeps its result. Without a link argument the pane is drawn as if
  // no logger were connected, which matters for the live button.
  StripFrame draw(const std::shared_ptr<kolven_link::LoggerLink>& link = nullptr) {
    harness.frame([&](gui::DrawArea& area) { last = show_live_pane(view, area, link, nullptr, nullptr); });
    return last;
  }
  // The names come in the order the strip reported them, so comparing with a Names list checks the
  // order and the absence of extra buttons at once.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& [name, rect] : last.buttons) out.push_back(name);
    return out;
  }
  // A button that was not drawn gives an all-zero rectangle instead of a failure; its absence then
  // shows as wrong coordinates in the caller's check.
  ImRect rect_of(std::string_view name) const {
    for (const auto& [n, r] : last.buttons)
      if (n == name) return r;
    return {};
  }
};

using Names = std::vector<std::string>;

TEST(LivePane, TheStripShowsTheViewButtonsOnlyWithData) {
  PaneHarness pane;
  // With decoding off and nothing received, the buttons List, Fixed, Chart and map have nothing to
  // show and drop out. The view mode is still List, which is why the rate box stays.
  pane.view.decode_off = true;
  pane.draw();
  EXPECT_EQ(pane.names(), (Names{"btnLiveData", "btnClear", "btnSave", "3d", "dbc"}));
  EXPECT_TRUE(pane.last.fps_box);
  // Decoding on again: the views' buttons come back before any data.
  pane.view.decode_off = false;
  pane.draw();
  EXPECT_EQ(pane.names(), (Names{"btnLiveData", "btnClear", "btnSave", "btnList", "btnFixed", "btnChart", "map", "3d",
                                 "dbc"}));
  // The extra buttons start one gap (Clear's left less Online's right) after
  // the last form button, at Clear's height.
  const float gap = pane.rect_of("btnClear").Min.x - pane.rect_of("btnLiveData").Max.x;
  EXPECT_FLOAT_EQ(pane.rect_of("map").Min.x, pane.rect_of("btnChart").Max.x + gap);
  EXPECT_FLOAT_EQ(pane.rect_of("3d").Min.x, pane.rect_of("map").Max.x + gap);
  EXPECT_FLOAT_EQ(pane.rect_of("map").Min.y, pane.rect_of("btnClear").Min.y);
  EXPECT_FLOAT_EQ(pane.rect_of("map").GetHeight(), pane.rect_of("btnClear").GetHeight());
  // In List the rate box sits 6 px after DBC, 68 × 21, centred on Clear.
  ASSERT_TRUE(pane.last.fps_box);
  EXPECT_FLOAT_EQ(pane.last.fps_box->Min.x, pane.rect_of("dbc").Max.x + 6.0f);
  EXPECT_FLOAT_EQ(pane.last.fps_box->GetWidth(), 68.0f);
  EXPECT_FLOAT_EQ(pane.last.fps_box->GetHeight(), 21.0f);
  EXPECT_NEAR((pane.last.fps_box->Min.y + pane.last.fps_box->Max.y) / 2,
              (pane.rect_of("btnClear").Min.y + pane.rect_of("btnClear").Max.y) / 2, 0.5f);
  EXPECT_FLOAT_EQ(pane.last.status_area.Min.x, pane.last.fps_box->Max.x + 6.0f);
}

TEST(LivePane, SeparateOnlyInChartAndTheRateBoxOnlyInList) {
  PaneHarness pane;
  pane.view.view_mode = LiveViewMode::Chart;
  // Set before drawing so that the last check can tell whether passing through Fixed and Map
  // resets it.
  pane.view.charts_combined = true;
  pane.draw();
  EXPECT_EQ(pane.names(), (Names{"btnLiveData", "btnClear", "btnSave", "btnList", "btnFixed", "btnChart",
                                 "btnSeparate", "map", "3d", "dbc"}));
  // Neither of these views has the rate box, so the status area closes up and starts 6 px after
  // dbc instead of after the box.
  for (LiveViewMode mode : {LiveViewMode::Fixed, LiveViewMode::Map}) {
    pane.view.view_mode = mode;
    pane.draw();
    EXPECT_EQ(std::ranges::count(pane.names(), "btnSeparate"), 0);
    EXPECT_FALSE(pane.last.fps_box);
    EXPECT_FLOAT_EQ(pane.last.status_area.Min.x, pane.rect_of("dbc").Max.x + 6.0f);
  }
  // Leaving the Chart view keeps the layout choice.
  EXPECT_TRUE(pane.view.charts_combined);
}

TEST(LivePane, TheLiveButtonNeedsALinkUnlessARunExists) {
  // The second argument of live_button_enabled says whether a link is there. Without a run the
  // link decides. With a run the button stays enabled even when the link is gone, so that the run
  // can be stopped. Once the stop flag is set the button is disabled, link or not.
  LiveView view;
  EXPECT_FALSE(live_button_enabled(view, false));
  EXPECT_TRUE(live_button_enabled(view, true));
  start_run(view);
  EXPECT_TRUE(live_button_enabled(view, false));
  view.run->stop_flag->store(true);
  EXPECT_FALSE(live_button_enabled(view, true));
  // A click on the disabled button starts nothing.
  PaneHarness pane;
  pane.draw();
  // The position comes from a frame drawn just before, because the strip's rectangles exist only
  // after a layout.
  const ImVec2 at = pane.rect_of("btnLiveData").GetCenter();
  pane.harness.click(at, [&](gui::DrawArea& area) { pane.last = show_live_pane(pane.view, area, nullptr, nullptr, nullptr); });
  EXPECT_FALSE(pane.view.run);
  EXPECT_FALSE(pane.last.live_enabled);
}

TEST(LivePane, ClickingAViewButtonSwitchesTheView) {
  PaneHarness pane;
  pane.draw();
  const ImVec2 at = pane.rect_of("btnFixed").GetCenter();
  pane.harness.click(at, [&](gui::DrawArea& area) { pane.last = show_live_pane(pane.view, area, nullptr, nullptr, nullptr); });
  EXPECT_EQ(pane.view.view_mode, LiveViewMode::Fixed);
  // Draw again before the second click: the view is now Fixed, and `last` must describe that strip
  // when the 3d button's centre is looked up.
  pane.draw();
  pane.harness.click(pane.rect_of("3d").GetCenter(),
                     [&](gui::DrawArea& area) { pane.last = show_live_pane(pane.view, area, nullptr, nullptr, nullptr); });
  EXPECT_TRUE(pane.view.imu_window_open);
}

TEST(LivePane, TheStatisticsLineHasItsOwnChineseForm) {
  LiveView view;
  view.frames = 7;
  view.empty_frames = 1;
  view.malformed_frames = 2;
  // The records figure is taken from this serial and the channels figure from the number of value
  // rows. The English text does not adapt to the number, so a single row reads "1 channels".
  view.record_serial = 30;
  view.value_rows[internal(1)] = value("a", "", 1, 0, internal(1));
  EXPECT_EQ(statistics_text(view, i18n::UiLanguage::English), "7 frames (1 empty, 2 malformed), 30 records, 1 channels");
  EXPECT_EQ(statistics_text(view, i18n::UiLanguage::Chinese), "7 帧（1 个空帧，2 个异常帧），30 条记录，1 个通道");
}

// --- the status line --------------------------------------------------------------

TEST(LiveStatus, TheRuleGivesTextAndColour) {
  using i18n::UiLanguage;
  // Each row prepares a fresh view and clock, and status_line is then asked for the instant of
  // that same clock. The name serves to find the row when a check fails.
  struct Row {
    const char* name;
    std::function<void(LiveView&, TestClock&)> setup;
    UiLanguage language;
    std::string text;
    ImU32 colour;
  };
  // The text is captured by value, since the returned function runs long after this call has
  // ended.
  const auto offline = [](std::string status) {
    return [status](LiveView& view, TestClock&) { view.status = status; };
  };
  // Both ages count back from the test clock. An absent start age means started just now; an
  // absent data age leaves last_data_at unset, which is how a run looks before its first data.
  const auto running = [](std::optional<std::chrono::milliseconds> started_ago,
                          std::optional<std::chrono::milliseconds> data_ago) {
    return [=](LiveView& view, TestClock& clock) {
      start_run(view);
      view.run->started = true;
      // A negative age puts the start after the clock's instant: -5000 ms starts 5 s in the
      // future. The line must then read like that of a fresh run, not like that of one that has
      // waited long.
      view.run->started_at = clock.at - started_ago.value_or(0ms);
      // The limit of 3 s is inclusive. Data 100 ms old counts as online, while 3000 ms already
      // reads "no data for 3 s". Waiting for the first data follows the same limit: 2900 ms is
      // still patient and 3000 ms turns orange.
      if (data_ago) view.run->last_data_at = clock.at - *data_ago;
    };
  };
  // Without a run the stored status sentence decides. An export counts as done only if the
  // sentence ends with its exclamation mark; without it the line falls back to Offline. "Live data
  // stopped" alone is an ordinary end and shows grey, but with a reason after it the whole
  // sentence appears in crimson.
  const Row rows[] = {
      {"exported", offline("File C:\\logs\\live.asc successfully exported!"), UiLanguage::English,
       "Exported: C:\\logs\\live.asc", kStatusBlack},
      {"exported zh", offline("File /x.asc successfully exported!"), UiLanguage::Chinese, "已导出：/x.asc", kStatusBlack},
      {"no !", offline("File C:\\logs\\live.asc successfully exported"), UiLanguage::English, "Offline", kStatusGrey},
      {"failed", offline("Export failed: disk full"), UiLanguage::English, "Export failed: disk full", kStatusCrimson},
      {"failed zh", offline("Export failed: disk full"), UiLanguage::Chinese, "导出失败：disk full", kStatusCrimson},
      // The export job gone without its outcome: its label and the sentence
      // follow the language shown.
      {"worker stopped", offline("Export failed: Save datalog: worker stopped"), UiLanguage::English,
       "Export failed: Save datalog: worker stopped", kStatusCrimson},
      {"worker stopped zh", offline("Export failed: Save datalog: worker stopped"), UiLanguage::Chinese,
       "导出失败：保存数据日志：工作线程已停止", kStatusCrimson},
      {"stopped", offline("Live data stopped"), UiLanguage::English, "Offline", kStatusGrey},
      {"stopped with reason", offline("Live data stopped: cable"), UiLanguage::English, "Live data stopped: cable",
       kStatusCrimson},
      {"configuration", offline("Active configuration unreadable"), UiLanguage::English,
       "Active configuration unreadable", kStatusCrimson},
      {"panic", offline("Live data worker panicked"), UiLanguage::English, "Live data worker panicked", kStatusCrimson},
      {"frames", [](LiveView& view, TestClock&) { view.frames = 40; }, UiLanguage::English,
       "Offline · 40 frames received", kStatusGrey},
      {"stopping",
       [](LiveView& view, TestClock&) {
         start_run(view);
         // The stop flag decides although the run never reported its start, so stopping during
         // start-up reads "Stopping…".
         view.run->stop_flag->store(true);
       },
       UiLanguage::English, "Stopping…", kStatusGrey},
      {"starting",
       [](LiveView& view, TestClock&) {
         // `started` is left unset, so the status text is shown as it stands, without "Online"
         // before it.
         start_run(view);
         view.status = "Reading active logger configuration…";
       },
       UiLanguage::English, "Reading active logger configuration…", kStatusGrey},
      {"waiting 2.9 s", running(2900ms, std::nullopt), UiLanguage::English, "Online · waiting for the first data…",
       kStatusGrey},
      {"waiting 3.0 s", running(3000ms, std::nullopt), UiLanguage::English,
       "Online · no data yet (3 s). Check that the logger's configuration sends data to USB/Wi-Fi (Live) and that its "
       "buses or sensors are active.",
       kStatusOrange},
      {"clock before start", running(-5000ms, std::nullopt), UiLanguage::English,
       "Online · waiting for the first data…", kStatusGrey},
      {"silent 3 s", running(10s, 3000ms), UiLanguage::English, "Online · no data for 3 s", kStatusOrange},
      {"online",
       [=](LiveView& view, TestClock& clock) {
         // Reuses the general set-up for a start 10 s ago and data 100 ms ago, then adds the
         // counters on top. start_run happens in there, so it must come before the rate is set on
         // the run.
         running(10s, 100ms)(view, clock);
         // Shown without decimals: 12.4 becomes "12 records/s".
         view.run->rate_per_s = 12.4;
         view.frames = 40;
       },
       UiLanguage::English, "Online · 12 records/s · 40 frames", kStatusBlack},
      {"online zh",
       [=](LiveView& view, TestClock& clock) {
         running(10s, 100ms)(view, clock);
         view.run->rate_per_s = 12.4;
         view.frames = 40;
         // Malformed frames add a part to the line but leave it black, unlike the excluded records
         // further down, which turn it crimson.
         view.malformed_frames = 3;
       },
       UiLanguage::Chinese, "在线 · 12 条记录/秒 · 40 帧 · 3 帧格式错误", kStatusBlack},
      {"silent zh", running(10s, 3000ms), UiLanguage::Chinese, "在线 · 3 秒无数据", kStatusOrange},
      {"waiting zh", running(2900ms, std::nullopt), UiLanguage::Chinese, "在线 · 正在等待第一批数据…", kStatusGrey},
      {"offline with frames zh", [](LiveView& view, TestClock&) { view.frames = 274; }, UiLanguage::Chinese,
       "离线 · 已接收 274 帧", kStatusGrey},
      {"repairs",
       [=](LiveView& view, TestClock& clock) {
         // Excluded records win over the healthy state: the line keeps its counts, gets the
         // sentence at its end and turns crimson. No rate was set, so it reads 0 records/s.
         running(10s, 100ms)(view, clock);
         view.frames = 40;
         view.repairs = 2;
       },
       UiLanguage::English, "Online · 0 records/s · 40 frames · 2 invalid CAN record(s) excluded before decoding",
       kStatusCrimson},
      {"repairs zh",
       [](LiveView& view, TestClock&) { view.repairs = 2; }, UiLanguage::Chinese,
       "离线 · 解码前已排除 2 条无效 CAN 记录", kStatusCrimson},
  };
  for (const Row& row : rows) {
    LiveView view;
    TestClock clock;
    row.setup(view, clock);
    const StatusLine line = status_line(view, clock.at, row.language);
    EXPECT_EQ(line.text, row.text) << row.name;
    EXPECT_EQ(line.colour, row.colour) << row.name;
  }
}

// --- the records list and the trace list --------------------------------------------

TEST(LiveViews, TheUidFilterReadsHexAfterAnyNumberOfPrefixes) {
  // A value has to fit 16 bits, so "ffff" is the largest that passes and "12345" is refused
  // although its digits are valid hex. "0x" has no digits left after the prefix and gives no
  // filter value.
  const std::pair<const char*, std::optional<std::uint16_t>> rows[] = {
      {"0x1a3", 0x01A3}, {"0x0x1a3", 0x01A3}, {" 1A3 ", 0x01A3}, {"+ff", 0x00FF}, {"ffff", 0xFFFF},
      {"xyz", std::nullopt}, {"12345", std::nullopt}, {"", std::nullopt}, {"0x", std::nullopt}, {"-1", std::nullopt}};
  for (const auto& [text, uid] : rows) EXPECT_EQ(uid_filter(text), uid) << text;
}

// Names alternate from index 0, so the given name sits on even indexes and "other" on odd ones.
// Each call counts its times from 0 again, while the rows are added behind those already in the
// trace.
void fill_trace(LiveView& view, std::size_t rows, std::string_view every_other) {
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string name = i % 2 == 0 ? std::string(every_other) : "other";
    stream::push_entry(view, ValueEntry{value(name, "CAN 0", 1.0, static_cast<double>(i), internal(1))});
  }
}

TEST(LiveViews, TheTraceFilterScansFiftyThousandRowsAFrameAndRestartsOnANewPattern) {
  LiveView view;
  fill_trace(view, 120'000, "tx");
  // The numbers are the first shown row and the row count. True means that rows are left to scan,
  // so the three calls end at 50,000, 100,000 and 120,000, and only the last returns false.
  EXPECT_TRUE(filter_trace_step(view, "tx", 0, 120'000));
  EXPECT_EQ(view.list_filter_cache.next_serial, 50'000u);
  EXPECT_TRUE(filter_trace_step(view, "tx", 0, 120'000));
  EXPECT_FALSE(filter_trace_step(view, "tx", 0, 120'000));
  // Half of the 120,000 rows carry "tx", the even ones, so there are 60,000 matches and the first
  // is row 0.
  EXPECT_EQ(view.list_filter_cache.matches.size(), 60'000u);
  EXPECT_EQ(filtered_positions(view, 0, 120'000).front(), 0u);
  // Another pattern starts again from the oldest shown row.
  EXPECT_TRUE(filter_trace_step(view, "other", 0, 120'000));
  // One step on the new pattern has looked at 50,000 rows, of which the 25,000 odd ones match. A
  // larger number would mean that matches of the old pattern were kept.
  EXPECT_EQ(view.list_filter_cache.matches.size(), 25'000u);
  EXPECT_EQ(view.list_filter_cache.matches.front(), 1u);
  // Rows that left the ring leave the front of the matches.
  LiveView small;
  fill_trace(small, 10, "tx");
  EXPECT_FALSE(filter_trace_step(small, "tx", 0, 10));
  // The window now starts at row 4 and holds six rows, 4 to 9. Of the matches 0, 2, 4, 6 and 8 the
  // first two leave, and the rest are given relative to the window: 4, 6 and 8 become 0, 2 and 4.
  EXPECT_FALSE(filter_trace_step(small, "tx", 4, 6));
  EXPECT_EQ(filtered_positions(small, 4, 6), (std::vector<std::uint64_t>{0, 2, 4}));
  // The time never matches.
  EXPECT_FALSE(filter_trace_step(small, "0.000000", 0, 10));
  EXPECT_TRUE(small.list_filter_cache.matches.empty());
}

TEST(LiveViews, APausedListKeepsItsRowsWhileTheRingMovesOn) {
  LiveView view;
  for (int i = 0; i < 10; ++i)
    stream::push_entry(view, ValueEntry{value("v" + std::to_string(i), "", 1, i, internal(1))});
  const auto bus_at = [&](std::uint64_t i) { return trace_list_row(view, i).cells[1].text; };
  std::vector<std::string> before;
  for (std::uint64_t i = 0; i < 10; ++i) before.push_back(bus_at(i));
  // Pause as the pane does, then five entries fall out of the ring.
  PausedView& paused = view.paused.emplace();
  // The pause fixes the number of rows. Entries that leave the ring must go to `evicted`, or the
  // paused list could no longer show them. After five evictions, rows 0 to 4 come from `evicted`
  // and rows 5 to 9 from the ring's places 0 to 4.
  paused.rows_at_pause = 10;
  for (int i = 0; i < 5; ++i) {
    // Taken from the front and appended at the back, so `evicted` keeps the order of age on which
    // the row lookup depends.
    view.paused->evicted.push_back(view.trace.take_front());
    view.trace.push_back(ValueEntry{value("new" + std::to_string(i), "", 1, 20 + i, internal(1))});
  }
  for (std::uint64_t i = 0; i < 10; ++i) EXPECT_EQ(bus_at(i), before[i]) << i;
}

TEST(LiveViews, SlowRefreshesTheRowCountsAtMostTwiceASecond) {
  LiveView view;
  TestClock clock;
  clock.install(view);
  // Set directly in the cache, so no rate file is involved. Rate 2 is the slow setting, in which
  // the counts are refreshed every 500 ms.
  view.fps_cache = 2;
  start_run(view);
  fill_trace(view, 5, "tx");
  // The first call takes the count and starts the interval. At 499 ms the five new rows are still
  // held back, and one millisecond later, at exactly 500, all ten show.
  EXPECT_EQ(shown_counts(view).rows, 5u);
  fill_trace(view, 5, "tx");
  clock.at += 499ms;
  EXPECT_EQ(shown_counts(view).rows, 5u);
  clock.at += 1ms;
  EXPECT_EQ(shown_counts(view).rows, 10u);
  // Fast follows every frame; so does a view without a run.
  fill_trace(view, 1, "tx");
  view.fps_cache = 60;
  // The clock has not moved since the last refresh, so 11 proves that the fast rate skips the
  // interval. The same goes for 12 below, where the rate is slow again but the run is gone.
  EXPECT_EQ(shown_counts(view).rows, 11u);
  view.fps_cache = 2;
  view.run.reset();
  fill_trace(view, 1, "tx");
  EXPECT_EQ(shown_counts(view).rows, 12u);
}

// --- the Fixed list -------------------------------------------------------------------

TEST(LiveViews, FixedRowsNameDuplicatesByBusAndTellStaleValues) {
  LiveView view;
  TestClock clock;
  start_run(view);
  // The three keys differ only in the message position, which is enough to make them separate
  // channels even where the names agree.
  const ChannelKey a{kChannelCan, 0, 0, 0, false, 0};
  const ChannelKey b{kChannelCan, 0, 1, 0, false, 0};
  const ChannelKey c{kChannelCan, 0, 2, 0, false, 0};
  view.value_rows[a] = value("Speed", "CAN 0", 1, 1, a);
  view.value_rows[b] = value("Speed", "CAN 1", 2, 1, b);
  view.value_rows[c] = value("Rpm", "CAN 1", 3, 1, c);
  // 2.9 s is just fresh and 3.0 s already stale, the two sides of the limit. The age is measured
  // against the instant handed to fixed_rows, so the clock is not installed in the view.
  view.last_update[a] = clock.at - 2900ms;
  view.last_update[b] = clock.at - 3000ms;
  view.last_update[c] = clock.at;
  // Announced but without a value yet. Such a channel still gets a row, placed after those with
  // values.
  view.channels.push_back(ChannelInfo{"Battery", internal(7), "V"});
  auto rows = fixed_rows(view, clock.at);
  ASSERT_EQ(rows.size(), 4u);
  // "Speed" occurs twice, so both rows carry their bus in front. "Rpm" is the only one of its name
  // and stays bare, although it has a bus as well.
  EXPECT_EQ(rows[0][0], "CAN 0 \\ Speed");
  EXPECT_FALSE(rows[0][4].contains("no update"));
  EXPECT_EQ(rows[1][0], "CAN 1 \\ Speed");
  EXPECT_TRUE(rows[1][4].ends_with("   (no update for 3 s)")) << rows[1][4];
  EXPECT_EQ(rows[2][0], "Rpm");
  EXPECT_EQ(rows[3], (FixedRow{"Battery", "", "", "", "waiting for the first value"}));
  // Without a run nothing can be late any more: the note on stale values disappears and the
  // channel without a value no longer claims to be waiting.
  view.run.reset();
  rows = fixed_rows(view, clock.at);
  EXPECT_EQ(rows[3][4], "no value received");
  EXPECT_FALSE(rows[1][4].contains("no update"));
  // The filter looks at every cell, the time included.
  view.filter_text = "RPM";
  // The filter ignores case: "RPM" keeps the row "Rpm" and drops the other three.
  rows = fixed_rows(view, clock.at);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "Rpm");
}

// --- charts ----------------------------------------------------------------------------

LiveChannel channel_with(std::initializer_list<std::pair<double, double>> samples) {
  LiveChannel channel;
  // Samples go in exactly as listed, out of order or not a number included; the line test relies
  // on that.
  for (const auto& [t, v] : samples) channel.samples.emplace_back(t, v);
  return channel;
}

TEST(LiveCharts, TheValueRangeOfOneChart) {
  const auto one = channel_with({{10.0, 5.0}});
  const auto [low, high] = channel_y_range(one, 0.0, 20.0);
  // One value has no spread, so a small margin around it stands in: 5 gives 5 ± 0.055. Without it
  // the axis would have no height.
  EXPECT_NEAR(low, 4.945, 1e-12);
  EXPECT_NEAR(high, 5.055, 1e-12);
  EXPECT_EQ(channel_y_range(LiveChannel{}, 0.0, 20.0), (std::pair{-1.0, 1.0}));
  // With a spread, the range is the middle plus or minus 1.1 times half the span. 0 and 10 have
  // the middle 5 and the half span 5, which gives -0.5 to 10.5.
  const auto spread = channel_with({{1.0, 0.0}, {2.0, 10.0}});
  const auto [l2, h2] = channel_y_range(spread, 0.0, 20.0);
  EXPECT_NEAR(l2, 5.0 - 5.5, 1e-12);
  EXPECT_NEAR(h2, 5.0 + 5.5, 1e-12);
}

// A chart's value axis labels its marks, not only the range's two ends:
// labels lie inside the frame, never meet, and name values of the range.
TEST(LiveCharts, ValueLabelsAtTheAxisMarks) {
  struct Case {
    std::pair<double, double> range;
    float height;
    std::vector<std::string> texts;  // top to bottom
  };
  // The step between marks follows the height. 0 to 50 gets marks 20 apart in 66 px, but only its
  // two ends fit in 30 px. Marks are round values, so 4.945 to 5.055 starts at 5.05 and not at its
  // end. A range without length and a frame without height give no labels.
  const Case cases[] = {
      {{-1.0, 1.0}, 66.0f, {"1", "0", "-1"}},
      {{-1.0, 1.0}, 140.0f, {"1", "0.5", "0", "-0.5", "-1"}},
      {{-5.5, 105.5}, 66.0f, {"100", "50", "0"}},
      {{0.0, 50.0}, 66.0f, {"40", "20", "0"}},
      {{0.0, 50.0}, 30.0f, {"50", "0"}},
      {{4.945, 5.055}, 66.0f, {"5.05", "5", "4.95"}},
      {{1e6, 1e6 + 3.0}, 66.0f, {"1000003", "1000002", "1000001", "1000000"}},
      {{1.0, 1.0}, 66.0f, {}},
      {{0.0, 1.0}, 0.0f, {}},
  };
  for (const Case& c : cases) {
    const auto labels = value_labels(c.range, c.height, 12.0f);
    std::vector<std::string> texts;
    for (const ValueLabel& label : labels) texts.push_back(label.text);
    EXPECT_EQ(texts, c.texts) << c.range.first << ".." << c.range.second << " in " << c.height;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      EXPECT_GE(labels[i].top, 0.0f);
      EXPECT_LE(labels[i].top + 12.0f, c.height);
      EXPECT_GE(labels[i].value, c.range.first);
      EXPECT_LE(labels[i].value, c.range.second);
      // Labels run from top to bottom, 12 px high each. They may touch but not overlap.
      if (i > 0) {
        EXPECT_GE(labels[i].top, labels[i - 1].top + 12.0f) << labels[i].text;
      }
    }
  }
}

TEST(LiveCharts, TheLineKeepsFiniteSamplesInOrderReducedToTheWidth) {
  LiveChannel channel;
  for (int i = 0; i < 10'000; ++i) channel.samples.emplace_back(i * 0.001, std::sin(i * 0.01));
  const auto points = plot_channel_line(channel, 0.0, 10.0, 100);
  // A pixel column contributes at most its first, lowest, highest and last sample, so 100 columns
  // give up to 400 points, and two more are allowed. The 10,000 samples must have been reduced.
  EXPECT_LE(points.size(), 4u * 100 + 2);
  EXPECT_TRUE(std::ranges::is_sorted(points, {}, &std::pair<double, double>::first));
  // The sample that is not a number is dropped and the other two come out sorted by time, although
  // they were stored the other way round.
  const auto unsorted = channel_with({{3.0, 1.0}, {1.0, 2.0}, {2.0, std::nan("")}});
  EXPECT_EQ(plot_channel_line(unsorted, 0.0, 5.0, 100), (std::vector<std::pair<double, double>>{{1.0, 2.0}, {3.0, 1.0}}));
}

// The line read straight from the ring is the log viewer's reduction of the
// same samples, across the ring's wrap, for windows wider and narrower than
// the samples and widths from one column up.
TEST(LiveCharts, TheLineIsTheViewersReductionOfTheRing) {
  LiveChannel channel;
  std::vector<std::pair<double, double>> kept;
  // A fixed start makes the noise the same in each run. The multiplication wraps modulo 2^64,
  // which unsigned arithmetic defines.
  std::uint64_t seed = 7;
  auto noise = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the upper 53 bits, as many as a double holds exactly, and scales them into the range
    // from 0 up to but excluding 1.
    return static_cast<double>(seed >> 11) * 0x1.0p-53;
  };
  for (int i = 0; i < 6'000; ++i) channel.samples.emplace_back(i * 0.01, std::sin(i * 0.003) + noise());
  // Taking samples from the front makes room at the start of the storage for the next ones. What
  // remains are 5,500 samples, from 25.00 s to 79.99 s.
  for (int i = 0; i < 2'500; ++i) channel.samples.pop_front();
  for (int i = 6'000; i < 8'000; ++i) channel.samples.emplace_back(i * 0.01, std::sin(i * 0.003) + noise());
  // Guards the premise: if the samples lay in one piece, the comparison below would no longer
  // cover the wrap.
  ASSERT_FALSE(channel.samples.slices().second.empty());
  for (std::size_t i = 0; i < channel.samples.size(); ++i)
    kept.emplace_back(channel.samples[i].time, channel.samples[i].value);
  scope::ChannelSeries series;
  std::vector<double> times;
  std::vector<double> values;
  for (const auto& [t, v] : kept) {
    times.push_back(t);
    values.push_back(v);
  }
  series.times = scope::SeriesColumn<double>(std::move(times));
  series.values = scope::SeriesColumn<double>(std::move(values));
  // The levels summarise the two columns, so times and values must be filled in first.
  scope::build_summary_levels(series);
  // The last window, 20 to 24 s, ends before the oldest sample at 25 s and still has to give a
  // line. Others run past the newest sample or squeeze the full span into one column.
  const std::vector<std::tuple<double, double, std::size_t>> windows = {
      {0.0, 100.0, 300}, {25.0, 79.99, 1}, {30.005, 31.5, 7}, {50.0, 59.0, 640}, {70.0, 90.0, 13}, {20.0, 24.0, 5},
  };
  for (const auto& [start, end, width] : windows) {
    const auto line = plot_channel_line(channel, start, end, width);
    EXPECT_EQ(line, scope::data::visible_points(series, start, end, width)) << start << " " << end << " " << width;
    EXPECT_FALSE(line.empty());
  }
}

// Of equal extremes in a pixel column, the earliest is drawn.
TEST(LiveCharts, TheLineKeepsTheEarliestOfEqualExtremes) {
  const auto channel = channel_with({{1.0, 5.0}, {2.0, 1.0}, {3.0, 7.0}, {4.0, 1.0}, {5.0, 7.0}, {6.0, 3.0}});
  // With one column, the first sample, the lowest, the highest and the last remain. The low 1 is
  // taken at 2.0 and not at 4.0, the high 7 at 3.0 and not at 5.0.
  EXPECT_EQ(plot_channel_line(channel, 0.5, 6.5, 1),
            (std::vector<std::pair<double, double>>{{1.0, 5.0}, {2.0, 1.0}, {3.0, 7.0}, {6.0, 3.0}}));
}

LiveView chart_view() {
  LiveView view;
  // The samples span 400 s, more than the longest window of 300 s, so zooming out is stopped by
  // the limit and not by the data. newest_time is set by hand because no intake runs here.
  view.chart_channels[internal(1)] = channel_with({{0.0, 1.0}, {100.0, 2.0}, {400.0, 3.0}});
  view.newest_time = 400.0;
  return view;
}

TEST(LiveCharts, WheelZoomStopsAtHalfASecondAndFiveMinutes) {
  LiveView view = chart_view();
  ChartInput in;
  in.plot_width = 500.0f;
  // A factor of 2 halves the window. Ten steps from 20 s would reach about 0.02 s, so the lower
  // limit of 0.5 s must hold. Ten doublings from there would give 512 s, and the upper limit stops
  // them at 300.
  in.zoom_factor = 2.0f;
  for (int i = 0; i < 10; ++i) apply_chart_input(view, in);
  EXPECT_DOUBLE_EQ(view.chart_window_s, 0.5);
  in.zoom_factor = 0.5f;
  for (int i = 0; i < 10; ++i) apply_chart_input(view, in);
  EXPECT_DOUBLE_EQ(view.chart_window_s, 300.0);
  // A double click goes back to the default window and follows again.
  view.chart_end = 100.0;
  in = ChartInput{};
  in.double_clicked = true;
  apply_chart_input(view, in);
  // Zero stands for the default length, which chart_window turns into 20 s.
  EXPECT_EQ(view.chart_window_s, 0.0);
  EXPECT_FALSE(view.chart_end);
  EXPECT_DOUBLE_EQ(chart_window(view).length, 20.0);
}

TEST(LiveCharts, DraggingMovesTheEndAndPastTheNewestFollowsAgain) {
  LiveView view = chart_view();
  ChartInput in;
  in.plot_width = 200.0f;  // 0.1 s a pixel
  // 100 px to the right at 0.1 s each move the end back by 10 s, from 400 to 390.
  in.drag.x = 100.0f;
  apply_chart_input(view, in);
  ASSERT_TRUE(view.chart_end);
  EXPECT_DOUBLE_EQ(*view.chart_end, 390.0);
  EXPECT_EQ(chart_status_text(view, false), "10.0 s before the newest data - double-click for live");
  // Not before the oldest sample plus the window.
  in.drag.x = 100'000.0f;
  apply_chart_input(view, in);
  EXPECT_DOUBLE_EQ(*view.chart_end, 20.0);
  // Dragging far to the left passes the newest sample. The end is then cleared rather than set to
  // 400, since an absent end is what makes the chart follow new data.
  in.drag.x = -100'000.0f;
  apply_chart_input(view, in);
  EXPECT_FALSE(view.chart_end);
  EXPECT_FALSE(chart_status_text(view, false));
}

TEST(LiveCharts, SeparatorsClampTheRowHeight) {
  LiveView view = chart_view();
  ChartInput in;
  // Far more than the row height in either direction, so the results are the limits themselves: 28
  // at the least and 400 at the most.
  in.separator_drag = -100.0f;
  apply_chart_input(view, in);
  EXPECT_FLOAT_EQ(view.chart_row_height, 28.0f);
  in.separator_drag = 1000.0f;
  apply_chart_input(view, in);
  EXPECT_FLOAT_EQ(view.chart_row_height, 400.0f);
}

TEST(LiveCharts, TheCombinedChartZoomsItsValuesAboutThePointer) {
  LiveView view = chart_view();
  ChartInput in;
  in.hovered = true;
  in.zoom_factor = 2.0f;
  // The distances from the pointer to both ends are divided by the factor: 4 below becomes 2 and 6
  // above becomes 3. The range is then 2 to 7, and the value 4 stays under the pointer.
  in.drawn_range = std::pair{0.0, 10.0};
  in.pointer_value = 4.0;
  apply_chart_input(view, in);
  ASSERT_TRUE(view.chart_zoom);
  EXPECT_DOUBLE_EQ(view.chart_zoom->first, 2.0);
  EXPECT_DOUBLE_EQ(view.chart_zoom->second, 7.0);
  // The factor went to the values: the window keeps its length.
  EXPECT_EQ(view.chart_window_s, 0.0);
  EXPECT_EQ(chart_status_text(view, true), "Values zoomed - double-click to fit");
}

TEST(LiveCharts, TheEmptyTextsAndATickChosenWhilePaused) {
  LiveView view;
  EXPECT_EQ(chart_empty_text(view), "No decoded values yet.");
  // The step that decoding still needs is named.
  view.decode_off = true;
  EXPECT_EQ(chart_empty_text(view), "Decode is off: right-click the strip, tick Decode and go Online again.");
  view.decode_off = false;
  auto [tx, rx] = fenwyr_core::channel::make_bounded<LiveMessage>(4);
  // From here on a run exists, and the hint about DBC appears because there is neither a channel
  // nor a selected message. Either of the two is enough to bring back the plain text, as the next
  // steps show one at a time.
  view.run.emplace(std::move(rx));
  EXPECT_EQ(chart_empty_text(view), "No DBC signals to decode: click DBC to choose a database for a bus.");
  view.channels.push_back({"Speed", internal(1), ""});
  EXPECT_EQ(chart_empty_text(view), "No decoded values yet.");
  view.channels.clear();
  view.selection.messages.emplace_back();
  EXPECT_EQ(chart_empty_text(view), "No decoded values yet.");
  view.selection.messages.clear();
  view.run.reset();
  view.chart_channels[internal(1)] = channel_with({{0.0, 1.0}});
  view.chart_channels[internal(1)].name = SharedText("Speed");
  view.chart_channels[internal(1)].bus = SharedText("CAN 0");
  // The pause holds its own copy of the charts. The tick is changed while that copy is shown and
  // must still count after the pause ends.
  view.paused.emplace().chart_channels = view.chart_channels;
  toggle_chart_item(view, internal(1));
  EXPECT_TRUE(drawn_channels(view).empty());
  EXPECT_EQ(chart_empty_text(view), "No channels are checked.");
  view.paused.reset();
  EXPECT_TRUE(drawn_channels(view).empty());
  // The choice is stored under bus and name, not under the key, whose positions can change with
  // the configuration.
  EXPECT_EQ(view.chart_choice.at("CAN 0\\Speed"), false);
  // The filter lists by name or bus.
  EXPECT_TRUE(chart_item_matches(view.chart_channels.at(internal(1)), "can 0"));
  EXPECT_FALSE(chart_item_matches(view.chart_channels.at(internal(1)), "rpm"));
}

}  // namespace live_pane_test
}  // namespace haldora::live
