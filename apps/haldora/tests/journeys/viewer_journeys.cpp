// The log viewer as a user meets it: a log opened from the file chooser,
// its Chart view's layout saved and loaded back, a bus database assigned
// and the log exported through the "Export data" window from the Convert
// Logs pane and from the viewer, closing the program while such an export
// runs, the progress of an opening that moves by itself, the trace's
// truncation note, and playback in the Chart view.

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dock/nodes.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "journey.hpp"
#include "logs/pane.hpp"
#include "dock/pane_frame.hpp"
#include "scope/layout_file.hpp"
#include "scope/measurements.hpp"
#include "scope/series.hpp"
#include "scope/workspace.hpp"
#include "zvd_view/selector.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"

namespace {

namespace fs = std::filesystem;
using haldora::app::MenuActionKind;
using journeys::Journey;

fs::path examples() { return fs::path(HALDORA_SOURCE_DIR) / "examples"; }
fs::path sample_log() { return examples() / "sample_1234567_20240305_101530.zvd"; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The viewer's file chooser (File > View Logged Data…) answered with
// `logs`, one path a line as the chooser gives several.
// The sample log copied into the home's logs folder under a trip's name.
fs::path trip_in_logs(Journey& j) {
  const fs::path logs = j.home().path() / "logs";
  fs::create_directories(logs);
  const fs::path trip = logs / "trip_1234567_20240305_101530.zvd";
  fs::copy_file(sample_log(), trip);
  return trip;
}

void open_in_viewer(Journey& j, const std::vector<fs::path>& logs) {
  j.command(MenuActionKind::ViewLoggedData);
  const auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  std::string answer;
  for (const fs::path& log : logs) answer += (answer.empty() ? "" : "\n") + log.string();
  j.answer(*dialog, fs::path(answer));
}

// A secondary click on a drawn text.
::testing::AssertionResult right_click(Journey& j, std::string_view text, std::string_view window = {}) {
  const auto at = j.find(text, window);
  if (!at) return ::testing::AssertionFailure() << "no \"" << text << "\" drawn:\n" << j.shown();
  j.click_at(*at, 1);
  return ::testing::AssertionSuccess();
}

// The Chart view's layout menu (the secondary click on "Date/Time axis").
::testing::AssertionResult layout_menu_entry(Journey& j, std::string_view entry) {
  if (auto shown = j.until_shown("Date/Time axis"); !shown) return shown;
  if (auto opened = right_click(j, "Date/Time axis"); !opened) return opened;
  if (auto listed = j.until_shown(entry, {}, 60); !listed) return listed;
  return j.click(entry);
}

// The channel lines of a saved layout, in file order.
std::vector<std::string> channel_lines(const std::string& layout) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < layout.size()) {
    const std::size_t end = layout.find('\n', at);
    const std::string line = layout.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.starts_with("channel=")) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

namespace cfg = testkit::zvd_config;

// A log written sector by sector straight to the file: `frames` CAN frames
// of one message on CAN 0, each followed by a sample of the logger's own
// channel 40 every `sample_every` frames. Ticks of 10 us.
fs::path write_generated_log(const fs::path& file, std::uint32_t frames, std::uint32_t sample_every) {
  auto c = cfg::log_config(10, 7);
  cfg::can_interface(c, 1, 0, 1);
  auto& message = cfg::can_message(c, 10, 1);
  cfg::set(message, "MessageIdentStart", zvd::blocks::PropValue::u32(0x100));
  cfg::set(message, "MessageIdentEnd", zvd::blocks::PropValue::u32(0x100));
  cfg::set(message, "DLC", zvd::blocks::PropValue::u8(8));
  cfg::channel(c, 40);
  std::ofstream out(file, std::ios::binary);
  const testkit::LogBytes head = cfg::config_area(std::move(c));
  out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
  std::vector<testkit::LogBytes> sector;
  std::size_t used = 2;
  const auto flush = [&] {
    const testkit::LogBytes bytes = testkit::zvd_sector(std::span<const testkit::LogBytes>(sector));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    sector.clear();
    used = 2;
  };
  const auto add = [&](testkit::LogBytes record) {
    if (used + record.size() > 512) flush();
    used += record.size();
    sector.push_back(std::move(record));
  };
  for (std::uint32_t i = 0; i < frames; ++i) {
    const auto b = static_cast<std::uint8_t>(i);
    add(testkit::can_record(10, 100 * i, 0x100, 0, {b, 2, 3, 4, 5, 6, 7, b}));
    if (sample_every != 0 && i % sample_every == 0)
      add(testkit::sample_f32(40, 100 * i + 50, static_cast<float>(i % 1000)));
  }
  if (!sector.empty()) flush();
  return file;
}

// Whether the run is drawn in a window named `window` or titled so.
bool drawn_in(const testkit::gui::DrawnRun& run, std::string_view window) {
  return run.window.find(window) != std::string::npos || run.title.find(window) != std::string::npos;
}

// One of the log's views, chosen in the selector down the left of the
// viewer, whose captions are drawn turned, one letter under the other: the
// reader gives such a caption as one run taller than wide, or as a run a
// letter.
::testing::AssertionResult choose_view(Journey& j, std::string_view caption) {
  const auto& runs = j.drawn();
  for (const auto& run : runs) {
    if (run.text != caption || !drawn_in(run, "Datalogs") || run.max.y - run.min.y <= run.max.x - run.min.x) continue;
    j.click_at({(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f});
    return ::testing::AssertionSuccess();
  }
  for (std::size_t i = 0; i + caption.size() <= runs.size(); ++i) {
    bool spelled = true;
    for (std::size_t k = 0; k < caption.size() && spelled; ++k) {
      const auto& run = runs[i + k];
      spelled = run.text == caption.substr(k, 1) && drawn_in(run, "Datalogs");
    }
    if (!spelled) continue;
    const auto& first = runs[i];
    const auto& last = runs[i + caption.size() - 1];
    j.click_at({(first.min.x + first.max.x) / 2.0f, (first.min.y + last.max.y) / 2.0f});
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no view \"" << caption << "\" in the selector\n" << j.shown();
}

// A drag with the primary button: pressed on `from`, moved a little so the
// toolkit sees a drag, carried to `to` and released there.
void drag(Journey& j, ImVec2 from, ImVec2 to) {
  j.point_at(from);
  j.frames(2);
  ImGui::GetIO().MouseDown[0] = true;
  j.frames(1);
  j.point_at({from.x + 20.0f, from.y});
  j.point_at(to);
  j.frames(3);
  ImGui::GetIO().MouseDown[0] = false;
  j.frames(3);
}

// The leftmost drawn `text` in the windows named `window`: the library tree
// lies left of the bus table in the assignment panel.
std::optional<ImVec2> leftmost(const Journey& j, std::string_view text, std::string_view window) {
  std::optional<ImVec2> found;
  for (const auto& run : j.drawn()) {
    if (run.text != text || !drawn_in(run, window)) continue;
    const ImVec2 middle{(run.min.x + run.max.x) / 2.0f, (run.min.y + run.max.y) / 2.0f};
    if (!found || middle.x < found->x) found = middle;
  }
  return found;
}

// examples/sample.dbc into the library, as Import DBC of the Databases
// pane brings it.
void import_sample_dbc(Journey& j) {
  j.command(haldora::app::show_pane_command(haldora::dock::PaneTag::Databases));
  ASSERT_TRUE(j.until_shown("Import DBC"));
  ASSERT_TRUE(j.click("Import DBC"));
  const auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog) << j.shown();
  j.answer(*dialog, examples() / "sample.dbc");
  ASSERT_TRUE(j.frames_until([&] { return !j.app().library.state.entries.empty(); }, "the DBC in the library"));
}

// The library's sample.dbc (its tree names it "sample") dragged onto the "CAN 0" row of the assignment
// panel drawn in `window`.
::testing::AssertionResult assign_to_can0(Journey& j, std::string_view window) {
  if (auto shown = j.until_shown("sample", window); !shown) return shown;
  if (auto shown = j.until_shown("CAN 0", window); !shown) return shown;
  const auto from = leftmost(j, "sample", window);
  const auto to = leftmost(j, "CAN 0", window);
  if (!from || !to) return ::testing::AssertionFailure() << "no tree row or bus row\n" << j.shown();
  drag(j, *from, *to);
  // The database's row appears under the bus, right of the tree.
  j.frames(3);
  int drawn = 0;
  for (const auto& run : j.drawn())
    if (run.text.starts_with("sample") && drawn_in(run, window)) ++drawn;
  if (drawn < 2) return ::testing::AssertionFailure() << "nothing assigned to CAN 0\n" << j.shown();
  return ::testing::AssertionSuccess();
}

// The "Export data" window's output chosen with Browse, then Process, which
// closes the window. A window still open says what held it: its own error,
// or the busy layer that takes the pointer.
::testing::AssertionResult process_export(Journey& j, const fs::path& target,
                                          const haldora::export_options::ExportWindowState& window) {
  if (auto shown = j.until_shown("Output location"); !shown) return shown;
  if (auto browsed = j.click("Browse"); !browsed) return browsed;
  const auto dialog = j.until_dialog();
  if (!dialog) return ::testing::AssertionFailure() << "no save dialog\n" << j.shown();
  j.answer(*dialog, target);
  if (auto typed = j.frames_until([&] { return window.location == target.string(); },
                                  "the chosen file in the location box");
      !typed)
    return typed;
  // The save dialog's process and its busy layer are gone a few frames
  // after its answer arrived; the click then meets the window as a hand's
  // would.
  j.frames(5);
  if (auto clicked = j.click("Process"); !clicked) return clicked;
  if (auto closed = j.frames_until([&] { return !window.open; }, "the export window closed by Process", 600); !closed) {
    const auto shared = haldora::file_picker::shared_state(*j.app().context);
    return closed << "\nthe window's error: " << (window.error ? window.error->english() : std::string("none"))
                  << "\nbusy: " << shared->busy.load() << " (" << shared->busy_label << ")";
  }
  return ::testing::AssertionSuccess();
}

// The log's menu of the viewer (the secondary click on the tool strip's
// left part, where its Export button is), which shows the trace filter
// with its counts and the truncation note.
::testing::AssertionResult open_log_menu(Journey& j) {
  if (auto shown = j.until_shown("Export", "Datalogs"); !shown) return shown;
  if (auto opened = right_click(j, "Export", "Datalogs"); !opened) return opened;
  return j.until_shown("rows", {}, 60);
}

// The tab's status line, which the log's menu shows once the job is over:
// the menu opened, read and closed again.
::testing::AssertionResult status_in_log_menu(Journey& j, std::string_view text) {
  if (auto opened = open_log_menu(j); !opened) return opened;
  const bool shown = j.shows(text);
  const std::string seen = j.shown();
  j.press(ImGuiKey_Escape);
  if (auto closed = j.until_gone("rows", {}, 60); !closed) return closed;
  if (!shown) return ::testing::AssertionFailure() << "the log's menu shows no \"" << text << "\"\n" << seen;
  return ::testing::AssertionSuccess();
}

// The sample's channels come from its CAN frames: sample.dbc on CAN 0 in
// the selected tab's Config view, then its Chart view decodes them.
::testing::AssertionResult decode_in_chart(Journey& j) {
  if (auto chosen = choose_view(j, "Config"); !chosen) return chosen;
  if (auto assigned = assign_to_can0(j, "Datalogs"); !assigned) return assigned;
  if (auto chosen = choose_view(j, "Chart"); !chosen) return chosen;
  return j.frames_until(
      [&] {
        const auto& tab = j.app().zvd_viewer.tabs[j.app().zvd_viewer.selected];
        return !tab.job && tab.scope.channels.size() >= 2;
      },
      "the channels decoded");
}

// A copy of the sample log opened alone in the viewer, its Chart view
// decoded with sample.dbc on CAN 0.
void open_decoded_sample(Journey& j) {
  import_sample_dbc(j);
  if (::testing::Test::HasFatalFailure()) return;
  const fs::path log = j.home().path() / "trip_1234567_20240305_101530.zvd";
  fs::copy_file(sample_log(), log);
  open_in_viewer(j, {log});
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 1; }, "the log open"));
  ASSERT_TRUE(decode_in_chart(j));
}

// The databases chosen for the buses of the log on screen go with the next
// log opened: its CAN 0 shows sample.dbc and its Chart decodes with it
// without choosing it again.
TEST(ViewerJourney, TheNextLogKeepsTheDatabasesOfTheLogOnScreen) {
  Journey j;
  import_sample_dbc(j);
  if (HasFatalFailure()) return;
  const fs::path logs = j.home().path() / "logs";
  fs::create_directories(logs);
  const fs::path first = logs / "trip_1234567_20240305_101530.zvd";
  const fs::path second = logs / "other_1234567_20240305_111530.zvd";
  fs::copy_file(sample_log(), first);
  fs::copy_file(sample_log(), second);
  open_in_viewer(j, {first});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 1; }, "the first log open"));
  ASSERT_TRUE(choose_view(j, "Config"));
  ASSERT_TRUE(assign_to_can0(j, "Datalogs"));

  open_in_viewer(j, {second});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 2; }, "the second log open"));
  ASSERT_EQ(j.app().zvd_viewer.selected, 1u);
  ASSERT_TRUE(choose_view(j, "Config"));
  j.frames(3);
  // The tree's row and the one under CAN 0.
  int drawn = 0;
  for (const auto& run : j.drawn())
    if (run.text.starts_with("sample") && drawn_in(run, "Datalogs")) ++drawn;
  EXPECT_GE(drawn, 2) << j.shown();
  ASSERT_TRUE(choose_view(j, "Chart"));
  EXPECT_TRUE(j.frames_until(
      [&] {
        const auto& tab = j.app().zvd_viewer.tabs[1];
        return !tab.job && tab.scope.channels.size() >= 2;
      },
      "the second log decoded with the carried database"));
}

// Save layout… from a log's Chart view, the tab closed, the log opened
// again, Load layout…: the channels come back with their colours, ticks
// and order.
TEST(ViewerJourney, ChartLayoutSavedAndLoadedBackOnTheReopenedLog) {
  Journey j;
  import_sample_dbc(j);
  if (HasFatalFailure()) return;
  const fs::path logs = j.home().path() / "logs";
  fs::create_directories(logs);
  const fs::path first = logs / "trip_1234567_20240305_101530.zvd";
  const fs::path second = logs / "other_1234567_20240305_111530.zvd";
  fs::copy_file(sample_log(), first);
  fs::copy_file(sample_log(), second);
  open_in_viewer(j, {first, second});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 2; }, "two open logs"));
  ASSERT_TRUE(j.click("trip_1234567_20240305_101530"));
  const auto decode_with_dbc = [&] { return decode_in_chart(j); };
  ASSERT_TRUE(decode_with_dbc());
  ASSERT_TRUE(j.until_shown("Uncheck All"));
  // Untick the first channel of the list so the layout differs from a
  // fresh chart: its tick box is the first cell of the table's first row.
  const auto& tab = j.app().zvd_viewer.tabs[j.app().zvd_viewer.selected];
  ASSERT_EQ(tab.path, first);
  ASSERT_GE(tab.scope.channels.size(), 2u);
  const std::string unticked = tab.scope.channels[0].series->name;
  // The channel list is the leftmost place that names the channel.
  std::optional<ImVec2> tick;
  for (const auto& run : j.drawn()) {
    if (run.text == unticked && (!tick || run.min.x - 34.0f < tick->x))
      tick = ImVec2{run.min.x - 34.0f, (run.min.y + run.max.y) / 2.0f};
  }
  ASSERT_TRUE(tick) << j.shown();
  j.click_at(*tick);
  ASSERT_TRUE(j.frames_until(
      [&] { return !j.app().zvd_viewer.tabs[j.app().zvd_viewer.selected].scope.channels[0].visible; },
      "the first channel unticked"));

  ASSERT_TRUE(layout_menu_entry(j, "Save layout…"));
  const auto save = j.until_dialog();
  ASSERT_TRUE(save) << j.shown();
  EXPECT_TRUE(save->saves());
  EXPECT_NE(save->filename().find("scope.zsl"), std::string::npos) << save->filename();
  const fs::path layout = j.home().path() / "trip.zsl";
  j.answer(*save, layout);
  ASSERT_TRUE(j.frames_until([&] { return fs::exists(layout); }, "the layout file written"));
  const std::string saved = read_text(layout);
  ASSERT_TRUE(saved.starts_with("Haldora scope layout 1\n")) << saved;
  const std::vector<std::string> channels = channel_lines(saved);
  ASSERT_GE(channels.size(), 2u) << saved;
  EXPECT_TRUE(channels[0].starts_with("channel=0;")) << channels[0];

  // The chosen entry closed the layout menu on its own.
  ASSERT_TRUE(j.until_gone("Save layout…"));
  // The tab's close cross lies right of its title, in the strip at the top;
  // the pointer finds it by its "Close" hover.
  std::optional<ImVec2> title_end;
  for (const auto& run : j.drawn()) {
    if (run.text == "trip_1234567_20240305_101530" && drawn_in(run, "Datalogs") &&
        (!title_end || run.min.y < title_end->y))
      title_end = ImVec2{run.max.x, (run.min.y + run.max.y) / 2.0f};
  }
  ASSERT_TRUE(title_end) << j.shown();
  std::optional<ImVec2> cross;
  for (float dx = 2.0f; dx < 40.0f && !cross; dx += 3.0f) {
    j.point_at({title_end->x + dx, title_end->y});
    j.frames(1);
    if (j.shows("Close")) cross = ImVec2{title_end->x + dx, title_end->y};
  }
  ASSERT_TRUE(cross) << "no close cross right of the tab's title\n" << j.shown();
  j.click_at(*cross);
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 1; }, "the tab closed"));

  open_in_viewer(j, {first});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 2; }, "the log open again"));
  ASSERT_EQ(j.app().zvd_viewer.selected, 1u);
  ASSERT_TRUE(decode_with_dbc());
  // A fresh chart: every channel ticked again.
  EXPECT_TRUE(j.app().zvd_viewer.tabs.back().scope.channels[0].visible);
  ASSERT_TRUE(layout_menu_entry(j, "Load layout…"));
  const auto load = j.until_dialog();
  ASSERT_TRUE(load) << j.shown();
  EXPECT_FALSE(load->saves());
  j.answer(*load, layout);
  ASSERT_TRUE(j.frames_until([&] { return !j.app().zvd_viewer.tabs.back().scope.channels[0].visible; },
                             "the layout applied"));
  // The reopened log's scope now says what the file says, line for line.
  const auto& reopened = j.app().zvd_viewer.tabs.back();
  ASSERT_EQ(reopened.path, first);
  EXPECT_EQ(channel_lines(haldora::scope::save_layout_text(reopened.scope)), channels);
  EXPECT_FALSE(reopened.scope.message) << *reopened.scope.message;
}

// A layout file that is none: the reason comes from the loading thread,
// which runs in English, and the chart's message follows the language the
// user switches to afterwards, and back.
TEST(ViewerJourney, AFailedLayoutLoadFollowsTheLanguage) {
  Journey j;
  open_decoded_sample(j);
  if (HasFatalFailure()) return;
  const fs::path foreign = j.home().path() / "notes.zsl";
  std::ofstream(foreign) << "shopping list\n";
  ASSERT_TRUE(layout_menu_entry(j, "Load layout…"));
  const auto load = j.until_dialog();
  ASSERT_TRUE(load) << j.shown();
  j.answer(*load, foreign);
  ASSERT_TRUE(j.until_shown("Not a Haldora scope layout")) << j.shown();
  EXPECT_TRUE(j.shows("Could not load ")) << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  EXPECT_TRUE(j.until_shown("这不是 Haldora 示波器布局", {}, 60)) << j.shown();
  EXPECT_TRUE(j.shows("无法加载 ")) << j.shown();
  EXPECT_FALSE(j.shows("Not a Haldora scope layout")) << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::English;
  EXPECT_TRUE(j.until_shown("Not a Haldora scope layout", {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("无法加载")) << j.shown();
}

// Play in the Chart view moves the playhead along the log by itself, frame
// after frame, and its position text with it; Pause holds it.
TEST(ViewerJourney, PlayMovesThePlayheadUntilPause) {
  Journey j;
  open_decoded_sample(j);
  if (HasFatalFailure()) return;
  const auto& scope = j.app().zvd_viewer.tabs[0].scope;
  ASSERT_TRUE(scope.data_time_range);
  // The position row: "<playhead> s / <end> s".
  const auto position = [&]() -> std::string {
    for (const auto& run : j.drawn()) {
      if (drawn_in(run, "Datalogs") && run.text.find(" s / ") != std::string::npos) return run.text;
    }
    return {};
  };
  ASSERT_TRUE(j.until_shown("Play", "Datalogs"));
  const std::string before = position();
  ASSERT_TRUE(before.starts_with("0.000 s / ")) << j.shown();
  EXPECT_DOUBLE_EQ(scope.playback.playhead, 0.0);

  ASSERT_TRUE(j.click("Play", "Datalogs"));
  ASSERT_TRUE(j.until_shown("Pause", "Datalogs"));
  ASSERT_TRUE(j.frames_until([&] { return scope.playback.playhead > 0.05 && position() != before; },
                             "the playhead and its position text moving"));
  EXPECT_TRUE(scope.playback.playing);

  ASSERT_TRUE(j.click("Pause", "Datalogs"));
  ASSERT_TRUE(j.until_shown("Play", "Datalogs"));
  const double held = scope.playback.playhead;
  const std::string held_text = position();
  j.frames(20);
  EXPECT_DOUBLE_EQ(scope.playback.playhead, held);
  EXPECT_EQ(position(), held_text);
  EXPECT_FALSE(scope.playback.playing);
}

// "Earlier (←)" and "Later (→)" of the Chart view's layout menu move the
// visible window a quarter of its width back and forth, keeping its width,
// and the chart is drawn over the moved window.
TEST(ViewerJourney, EarlierAndLaterMoveTheVisibleWindow) {
  Journey j;
  open_decoded_sample(j);
  if (HasFatalFailure()) return;
  const auto& scope = j.app().zvd_viewer.tabs[0].scope;
  j.frames(3);
  const auto shown_window = [&] { return j.texts("Datalogs"); };
  struct Step {
    std::string_view entry;
    double moved_by;  // in widths of the window
  };
  for (const Step step : {Step{"Earlier (←)", -0.25}, Step{"Earlier (←)", -0.25}, Step{"Later (→)", 0.25}}) {
    const auto before = scope.view;
    const auto drawn_before = shown_window();
    const double width = before.second - before.first;
    ASSERT_GT(width, 0.0);
    ASSERT_TRUE(layout_menu_entry(j, step.entry)) << step.entry;
    ASSERT_TRUE(j.until_gone(step.entry)) << "the menu stays open after " << step.entry;
    j.frames(3);
    EXPECT_NEAR(scope.view.first, before.first + step.moved_by * width, 1e-9 * width) << step.entry;
    EXPECT_NEAR(scope.view.second - scope.view.first, width, 1e-9 * width) << step.entry;
    // The time axis under the rows is drawn over the moved window.
    EXPECT_NE(shown_window(), drawn_before) << step.entry;
  }
}

// A database assigned to CAN 0 in the Convert Logs pane's Log Export
// Settings decodes the log's export through "Export data" (Export >
// Advanced); the viewer's Config view and its Export do the same.
TEST(ViewerJourney, ExportDataDecodesWithTheAssignedDatabase) {
  Journey j;
  import_sample_dbc(j);
  if (HasFatalFailure()) return;
  const fs::path log = trip_in_logs(j);

  j.command(MenuActionKind::ConvertLogs);
  ASSERT_TRUE(j.until_shown("Open", "Convert Logs"));
  ASSERT_TRUE(j.click("Open", "Convert Logs"));
  auto dialog = j.until_dialog();
  ASSERT_TRUE(dialog);
  j.answer(*dialog, log);
  ASSERT_TRUE(j.until_shown("trip_1234567_20240305_101530", "Convert Logs"));
  if (!j.shows("Log Export Settings", "Convert Logs")) {
    ASSERT_TRUE(j.click("Export Settings", "Convert Logs"));
  }
  ASSERT_TRUE(assign_to_can0(j, "Convert Logs"));
  ASSERT_TRUE(j.click("Export", "Convert Logs"));
  ASSERT_TRUE(j.until_shown("Advanced", {}, 60));
  ASSERT_TRUE(j.click("Advanced"));
  const fs::path from_pane = j.home().path() / "from_pane.csv";
  ASSERT_TRUE(process_export(j, from_pane, j.app().logs.export_window));
  ASSERT_TRUE(j.frames_until([&] { return fs::exists(from_pane) && !haldora::logs::is_busy(j.app().logs); },
                             "the CSV written"));
  const std::string pane_csv = read_text(from_pane);
  for (const char* signal : {"EngineSpeed", "CoolantTemp", "Speed"})
    EXPECT_NE(pane_csv.find(signal), std::string::npos) << signal << " missing from\n" << pane_csv.substr(0, 400);

  // The viewer: the same database on the same bus in its Config view.
  open_in_viewer(j, {log});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 1 && !j.app().zvd_viewer.tabs[0].job; },
                             "the log open"));
  ASSERT_TRUE(choose_view(j, "Config"));
  ASSERT_TRUE(assign_to_can0(j, "Datalogs"));
  ASSERT_TRUE(j.click("Export", "Datalogs"));
  const fs::path from_viewer = j.home().path() / "from_viewer.csv";
  ASSERT_TRUE(process_export(j, from_viewer, j.app().zvd_viewer.export_settings));
  // The export's job may not have started when the dialog closed: its file
  // in place and no job left is what says it is done.
  ASSERT_TRUE(j.frames_until([&] { return fs::exists(from_viewer) && !j.app().zvd_viewer.tabs[0].job; },
                             "the export done"));
  EXPECT_TRUE(status_in_log_menu(j, "successfully exported"));
  const std::string viewer_csv = read_text(from_viewer);
  for (const char* signal : {"EngineSpeed", "CoolantTemp", "Speed"})
    EXPECT_NE(viewer_csv.find(signal), std::string::npos) << signal << " missing from\n" << viewer_csv.substr(0, 400);
}

// The sample's 1,700-odd rows are all in the trace: its filter counts them
// and says nothing of a truncation; a generated log over the trace's limit
// says it was truncated.
TEST(ViewerJourney, TruncationNoteOnlyWhenRowsWereDropped) {
  Journey j;
  const fs::path sample = trip_in_logs(j);
  const fs::path big =
      write_generated_log(sample.parent_path() / "long_1234567_20240305_101530.zvd", 5'000'100, 0);
  open_in_viewer(j, {sample});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 1; }, "the sample open"));
  ASSERT_TRUE(open_log_menu(j));
  const std::size_t rows = j.app().zvd_viewer.tabs[0].trace.size();
  EXPECT_GT(rows, 1000u);
  EXPECT_TRUE(j.shows(std::to_string(rows) + " of " + std::to_string(rows) + " rows")) << j.shown();
  EXPECT_FALSE(j.shows("Trace truncated")) << j.shown();
  j.press(ImGuiKey_Escape);
  j.frames(3);

  open_in_viewer(j, {big});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 2; }, "the long log open", 20000));
  ASSERT_TRUE(open_log_menu(j));
  EXPECT_TRUE(j.shows("5000000 of 5000000 rows")) << j.shown();
  EXPECT_TRUE(j.shows("Trace truncated to the first 5000000 rows")) << j.shown();
}

// A log opened in English keeps a status line that follows the language:
// switched to Chinese, the tab's count of trace rows reads in Chinese.
TEST(ViewerJourney, TheStatusLineFollowsTheLanguage) {
  Journey j;
  const fs::path sample = trip_in_logs(j);
  open_in_viewer(j, {sample});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until(
      [&] { return j.app().zvd_viewer.tabs.size() == 1 && !j.app().zvd_viewer.tabs[0].job; }, "the sample open"));
  const std::size_t rows = j.app().zvd_viewer.tabs[0].trace.size();
  // The log's menu shows the tab's status line; it stays open while the
  // language is switched.
  ASSERT_TRUE(open_log_menu(j));
  ASSERT_TRUE(j.until_shown(std::to_string(rows) + " trace rows"));
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  EXPECT_TRUE(j.until_shown(std::to_string(rows) + " 条跟踪记录", {}, 60));
  EXPECT_FALSE(j.shows("trace rows")) << j.shown();
}

// A log that cannot be opened: the reason comes from the reading thread,
// which runs in English, and the failed open's row follows the language
// the user switches to afterwards.
TEST(ViewerJourney, AFailedOpenFollowsTheLanguage) {
  Journey j;
  const fs::path empty = j.home().path() / "empty_1234567_20240305_101530.zvd";
  { std::ofstream(empty, std::ios::binary).flush(); }
  open_in_viewer(j, {empty});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.until_shown("This file is empty. Choose a recorded Zov data log or download it again."));
  EXPECT_TRUE(j.app().zvd_viewer.tabs.empty());
  j.app().settings.language = haldora::i18n::UiLanguage::Chinese;
  EXPECT_TRUE(j.until_shown("此文件为空。请选择已记录的 Zov 数据日志或重新下载。", {}, 60)) << j.shown();
  EXPECT_FALSE(j.shows("This file is empty")) << j.shown();
  j.app().settings.language = haldora::i18n::UiLanguage::English;
  EXPECT_TRUE(j.until_shown("This file is empty. Choose a recorded Zov data log or download it again.", {}, 60));
}

// Threads started while this lives run on one core, and only when that core
// has nothing else to do: an export started then (with its workers, which
// size themselves from the cores they may use) still runs while the user
// clicks through a menu and a question on a loaded machine, where the
// frames are slow and the export would otherwise end first. On a quiet
// machine the core is free and the export runs at its pace. Every thread of
// the process gets its cores and its share of them back at the end.
class NewThreadsOnOneCore {
 public:
  NewThreadsOnOneCore() {
    CPU_ZERO(&all_);
    if (sched_getaffinity(0, sizeof all_, &all_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
    const sched_param idle{};
    idle_ = sched_setscheduler(0, SCHED_IDLE, &idle) == 0;
  }
  NewThreadsOnOneCore(const NewThreadsOnOneCore&) = delete;
  NewThreadsOnOneCore& operator=(const NewThreadsOnOneCore&) = delete;
  // The frames go back to every core; the threads started meanwhile stay.
  void release_this_thread() {
    if (pinned_) (void)sched_setaffinity(0, sizeof all_, &all_);
    const sched_param normal{};
    if (idle_) (void)sched_setscheduler(0, SCHED_OTHER, &normal);
  }
  ~NewThreadsOnOneCore() {
    if (!pinned_ && !idle_) return;
    const sched_param normal{};
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
      const pid_t tid = static_cast<pid_t>(std::stol(task.path().filename().string()));
      if (pinned_) (void)sched_setaffinity(tid, sizeof all_, &all_);
      if (idle_) (void)sched_setscheduler(tid, SCHED_OTHER, &normal);
    }
  }

 private:
  cpu_set_t all_;
  bool pinned_ = false;
  bool idle_ = false;
};

// While a log opens the program keeps drawing by itself: every frame of the
// opening asks for the next one within 20 ms, and the progress moves from
// frame to frame without any input.
TEST(ViewerJourney, OpeningProgressMovesWithoutInput) {
  Journey j;
  const fs::path log = write_generated_log(j.home().path() / "long_1234567_20240305_101530.zvd", 3'000'000, 1);
  auto repainter = std::dynamic_pointer_cast<testkit::gui::FakeRepainter>(j.app().context->repainter());
  ASSERT_TRUE(repainter);
  // The opening's thread runs only when its core is otherwise idle: on a
  // loaded machine, where the frames are slow, the open had ended within
  // the first frame. On a quiet machine it runs at its pace. Once the
  // progress has been seen to move it gets its cores back.
  std::optional<NewThreadsOnOneCore> slow_open;
  slow_open.emplace();
  open_in_viewer(j, {log});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until(
      [&] {
        const auto& opening = j.app().zvd_viewer.opening;
        return (!opening.empty() && opening[0].job) || !j.app().zvd_viewer.tabs.empty();
      },
      "the open started"));
  slow_open->release_this_thread();
  // From the answered chooser on, frame by frame, with no input at all.
  int frames = 0;
  int opening_frames = 0;
  int asked = 0;
  std::vector<std::uint32_t> percents;
  while (j.app().zvd_viewer.tabs.empty() && frames < 20000) {
    const auto& opening = j.app().zvd_viewer.opening;
    const bool open_now = !opening.empty() && opening[0].job && opening[0].job->progress;
    if (open_now) percents.push_back(opening[0].job->progress->percent.load());
    if (slow_open && percents.size() >= 2 && percents.front() < percents.back()) slow_open.reset();
    (void)repainter->take_shortest_delay_ms();
    j.frames(1);
    ++frames;
    const long long soonest = repainter->take_shortest_delay_ms();
    if (!open_now) continue;
    ++opening_frames;
    if (soonest >= 0 && soonest <= 20) ++asked;
  }
  ASSERT_EQ(j.app().zvd_viewer.tabs.size(), 1u) << "the log did not open\n" << j.shown();
  // Every frame of the opening asked for the next (a frame at its end may
  // have seen the job gone).
  EXPECT_GE(asked, opening_frames - 1) << asked << " of " << opening_frames;
  ASSERT_GE(percents.size(), 2u) << frames << " frames, " << opening_frames << " while opening";
  EXPECT_LT(percents.front(), percents.back());
}

// An export of a large log runs while the user closes the program: the
// close question names it; waiting lets it finish, and closing afterwards
// asks nothing. A cancelled export leaves no file behind.
TEST(ViewerJourney, ClosingDuringAnExportAsksAndWaits) {
  Journey j;
  const fs::path logs = j.home().path() / "logs";
  fs::create_directories(logs);
  // Long enough that the export still runs through the menu clicks and the
  // question's answer: a shorter one ended between Exit and Wait.
  const fs::path log = write_generated_log(logs / "long_1234567_20240305_101530.zvd", 12'000'000, 1);
  open_in_viewer(j, {log});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 1 && !j.app().zvd_viewer.tabs[0].job; },
                             "the log open", 20000));
  const fs::path out = j.home().path() / "out";
  fs::create_directories(out);

  const auto start_export = [&](const fs::path& target) -> ::testing::AssertionResult {
    if (auto clicked = j.click("Export", "Datalogs"); !clicked) return clicked;
    return process_export(j, target, j.app().zvd_viewer.export_settings);
  };
  {
    NewThreadsOnOneCore slow_export;
    ASSERT_TRUE(start_export(out / "long.csv"));
    ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs[0].job.has_value(); }, "the export running"));
    slow_export.release_this_thread();
    ASSERT_TRUE(j.menu("File", "Exit"));
    ASSERT_TRUE(j.until_shown("is still running.", {}, 200));
    EXPECT_TRUE(j.shows("Exporting " + (out / "long.csv").string())) << j.shown();
    ASSERT_TRUE(j.click("Wait"));
    ASSERT_TRUE(j.app().zvd_viewer.tabs[0].job) << "the export ended before the question was answered: " << j.shown();
    EXPECT_FALSE(j.app().exit_now);
  }
  ASSERT_TRUE(j.frames_until([&] { return !j.app().zvd_viewer.tabs[0].job; }, "the export finished", 30000));
  EXPECT_TRUE(fs::exists(out / "long.csv"));
  EXPECT_GT(fs::file_size(out / "long.csv"), 1'000'000u);

  // Cancelled half way: neither the file nor a temporary one stays.
  {
    NewThreadsOnOneCore slow_export;
    ASSERT_TRUE(start_export(out / "again.csv"));
    slow_export.release_this_thread();
    ASSERT_TRUE(j.until_shown("Cancel", {}, 200));
    ASSERT_TRUE(j.click("Cancel"));
  }
  ASSERT_TRUE(j.frames_until([&] { return !j.app().zvd_viewer.tabs[0].job; }, "the export ended", 30000));
  EXPECT_FALSE(fs::exists(out / "again.csv"));
  for (const auto& entry : fs::directory_iterator(out))
    EXPECT_EQ(entry.path().filename(), "long.csv") << "left behind: " << entry.path();

  // Nothing runs: the program closes without asking.
  ASSERT_TRUE(j.menu("File", "Exit"));
  ASSERT_TRUE(j.frames_until([&] { return j.app().exit_now; }, "the program closing", 50));
  EXPECT_FALSE(j.shows("is still running."));
}

// The export ends while the close question is open: the question stays
// until the user answers it, and the program closes only on Close anyway.
TEST(ViewerJourney, AnExportEndingUnderTheCloseQuestionLeavesItOpen) {
  Journey j;
  const fs::path logs = j.home().path() / "logs";
  fs::create_directories(logs);
  const fs::path log = write_generated_log(logs / "long_1234567_20240305_101530.zvd", 12'000'000, 1);
  open_in_viewer(j, {log});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs.size() == 1 && !j.app().zvd_viewer.tabs[0].job; },
                             "the log open", 20000));
  const fs::path out = j.home().path() / "out";
  fs::create_directories(out);
  {
    NewThreadsOnOneCore slow_export;
    ASSERT_TRUE(j.click("Export", "Datalogs"));
    ASSERT_TRUE(process_export(j, out / "long.csv", j.app().zvd_viewer.export_settings));
    ASSERT_TRUE(j.frames_until([&] { return j.app().zvd_viewer.tabs[0].job.has_value(); }, "the export running"));
    slow_export.release_this_thread();
    ASSERT_TRUE(j.menu("File", "Exit"));
    ASSERT_TRUE(j.until_shown("is still running.", {}, 200));
  }
  ASSERT_TRUE(j.frames_until([&] { return !j.app().zvd_viewer.tabs[0].job; }, "the export finished", 30000));
  j.frames(10);
  EXPECT_FALSE(j.app().exit_now) << "the program closed by itself";
  ASSERT_TRUE(j.shows("is still running.")) << j.shown();
  ASSERT_TRUE(j.click("Close anyway"));
  EXPECT_TRUE(j.frames_until([&] { return j.app().exit_now; }, "the program closing", 50));
}

}  // namespace

namespace {

// The Datalogs pane docked as a user docks a pane: its caption's ▼, then
// "Dockable" in the menu it opens.
::testing::AssertionResult dock_the_viewer(Journey& j) {
  const haldora::dock::PaneKind datalogs{haldora::dock::PaneTag::Datalogs, 0};
  const auto& rects = j.app().dock.pane_rects;
  if (!rects.contains(datalogs)) return ::testing::AssertionFailure() << "no Datalogs pane\n" << j.shown();
  const ImRect caption = rects.at(datalogs);
  j.click_at({caption.Max.x - 10.0f - 36.0f, caption.Min.y + haldora::dock::kCaptionHeight / 2.0f});
  if (auto shown = j.until_shown("Dockable"); !shown) return shown;
  if (auto clicked = j.click("Dockable"); !clicked) return clicked;
  j.frames(4);
  if (haldora::dock::tab_place(j.app().dock, datalogs) != haldora::dock::TabPlace::Docked)
    return ::testing::AssertionFailure() << "the viewer is not docked\n" << j.shown();
  return ::testing::AssertionSuccess();
}

}  // namespace

// The drawn run in the pane whose text begins with `text`, leftmost first.
std::optional<testkit::gui::DrawnRun> in_pane(const Journey& j, const ImRect& pane, std::string_view text,
                                              float from_x = -1e9f) {
  std::optional<testkit::gui::DrawnRun> found;
  for (const auto& run : j.drawn()) {
    if (!run.text.starts_with(text) || !pane.Contains(run.min) || !pane.Contains(run.max) || run.min.x < from_x) continue;
    if (!found || run.min.x < found->min.x) found = run;
  }
  return found;
}

// Docked beside the Tools and Configuration columns of a window of the
// default size, the viewer's Chart still works as a chart and its cursor
// values can be read: the Measurements panel stands beside rows whose plot
// a curve can be read in (the channel list folded away to make room), a
// click there puts cursor A and a right-click cursor B at those times, and
// the panel reads both times and a channel's values at them. Floated, the
// viewer is wide again and the list comes back whole, every channel listed.
TEST(ViewerJourney, TheDockedChartAtTheDefaultWindowSize) {
  journeys::JourneyOptions options;
  options.display = {1280.0f, 800.0f};
  options.monitor_points = 1600.0f;  // a small screen: Projects and the Databases library hidden at the edge
  Journey j(options);
  open_decoded_sample(j);
  if (HasFatalFailure()) return;
  // The Databases pane the import opened floats over the viewer: closed.
  const haldora::dock::PaneKind databases{haldora::dock::PaneTag::Databases, 0};
  ASSERT_TRUE(j.app().dock.floating_rects.contains(databases)) << j.shown();
  const ImRect over = j.app().dock.floating_rects.at(databases);
  j.click_at({over.Max.x - 10.0f, over.Min.y + haldora::dock::kCaptionHeight / 2.0f});
  ASSERT_TRUE(j.frames_until(
      [&] { return haldora::dock::tab_place(j.app().dock, databases) == haldora::dock::TabPlace::Hidden; },
      "the Databases pane closed"));
  ASSERT_TRUE(dock_the_viewer(j));
  const haldora::dock::PaneKind datalogs{haldora::dock::PaneTag::Datalogs, 0};
  const ImRect pane = j.app().dock.pane_rects.at(datalogs);
  auto& tab = j.app().zvd_viewer.tabs.front();

  // The Measurements panel at the pane's right, its cursor rows empty.
  const auto measurements = in_pane(j, pane, "Measurements");
  ASSERT_TRUE(measurements) << "no Measurements panel\n" << j.shown();
  const float panel_left = measurements->min.x - 8.0f;
  ASSERT_TRUE(in_pane(j, pane, "Cursor A", panel_left)) << j.shown();

  // The first row's value axis: its topmost tick text, right of which the
  // row's plot runs to the Measurements panel (less the rows' scroll bar).
  std::optional<testkit::gui::DrawnRun> top;
  for (const auto& run : j.drawn()) {
    const bool number = !run.text.empty() && run.text.find_first_not_of("0123456789.-") == std::string::npos;
    const bool in_rows = run.max.x < panel_left && pane.Contains(run.min) && pane.Contains(run.max);
    if (number && in_rows && (!top || run.min.y < top->min.y)) top = run;
  }
  ASSERT_TRUE(top) << "no value axis\n" << j.shown();
  const float left = top->max.x + 4.0f;
  const float plot = panel_left - 16.0f - left;
  EXPECT_GE(plot, 120.0f) << "the rows' plot is " << plot << " points wide\n" << j.shown();

  // A click three quarters along the plot: cursor A there; a right-click a
  // quarter along: cursor B there.
  const auto [t0, t1] = tab.scope.view;
  j.click_at({left + plot * 0.75f, top->max.y + 20.0f});
  ASSERT_TRUE(tab.scope.cursors.a) << j.shown();
  j.click_at({left + plot * 0.25f, top->max.y + 20.0f}, 1);
  ASSERT_TRUE(tab.scope.cursors.b) << j.shown();
  const double a = *tab.scope.cursors.a, b = *tab.scope.cursors.b;
  EXPECT_GT((a - t0) / (t1 - t0), 0.6);
  EXPECT_LT((a - t0) / (t1 - t0), 0.9);
  EXPECT_GT((b - t0) / (t1 - t0), 0.1);
  EXPECT_LT((b - t0) / (t1 - t0), 0.4);
  j.frames(3);

  // The panel reads both cursors' times ...
  for (const auto& [label, at] : {std::pair{"Cursor A", a}, std::pair{"Cursor B", b}}) {
    const auto row = in_pane(j, pane, label, panel_left);
    ASSERT_TRUE(row) << label << "\n" << j.shown();
    EXPECT_TRUE(row->text.ends_with(" " + haldora::scope::seconds_text(at))) << row->text << " at " << at;
  }
  // ... and, its block opened, EngineSpeed's values at them.
  const haldora::scope::ChannelSeries* engine = nullptr;
  for (const auto& channel : tab.scope.channels)
    if (channel.series && channel.series->name == "EngineSpeed") engine = channel.series.get();
  ASSERT_NE(engine, nullptr);
  const auto title = in_pane(j, pane, "EngineSpeed  ", panel_left);
  ASSERT_TRUE(title) << j.shown();
  // (open already where the channel is the selected one)
  if (!in_pane(j, pane, "CAN0\\EngineSpeed", panel_left))
    j.click_at({(title->min.x + title->max.x) / 2.0f, (title->min.y + title->max.y) / 2.0f});
  ASSERT_TRUE(j.frames_until([&] { return in_pane(j, pane, "CAN0\\EngineSpeed", panel_left).has_value(); },
                             "EngineSpeed's block open"))
      << j.shown();
  const auto row_value = [&](std::string_view label) -> std::optional<std::string> {
    std::optional<testkit::gui::DrawnRun> row;
    for (const auto& run : j.drawn())
      if (run.text == label && pane.Contains(run.min) && run.min.x >= panel_left && run.min.y > title->max.y &&
          (!row || run.min.y < row->min.y))
        row = run;
    if (!row) return std::nullopt;
    for (const auto& run : j.drawn())
      if (run.min.x > row->max.x + 4.0f && std::abs(run.min.y - row->min.y) < 3.0f && pane.Contains(run.max))
        return run.text;
    return std::nullopt;
  };
  EXPECT_EQ(row_value("A"), haldora::scope::data::display_value_at(*engine, a)) << j.shown();
  EXPECT_EQ(row_value("B"), haldora::scope::data::display_value_at(*engine, b)) << j.shown();

  // The Configuration column closed, the viewer is wide: the list is whole
  // again, every channel in it.
  const haldora::dock::PaneKind configuration{haldora::dock::PaneTag::Configuration, 0};
  ASSERT_TRUE(j.app().dock.pane_rects.contains(configuration));
  const ImRect beside = j.app().dock.pane_rects.at(configuration);
  j.click_at({beside.Max.x - 10.0f, beside.Min.y + haldora::dock::kCaptionHeight / 2.0f});
  ASSERT_TRUE(j.frames_until(
      [&] { return haldora::dock::tab_place(j.app().dock, configuration) == haldora::dock::TabPlace::Hidden; },
      "the Configuration pane closed"));
  j.frames(4);
  const ImRect wide = j.app().dock.pane_rects.at(datalogs);
  EXPECT_GT(wide.GetWidth(), pane.GetWidth() + 300.0f);
  const auto check_all = in_pane(j, wide, "Check All");
  ASSERT_TRUE(check_all) << j.shown();
  for (const char* channel : {"EngineSpeed", "Speed", "CoolantTemp", "Gear", "ThrottlePosition"}) {
    bool listed = false;
    for (const auto& run : j.drawn())
      listed = listed || (run.text == channel && wide.Contains(run.min) && run.max.x < check_all->min.x + 230.0f);
    EXPECT_TRUE(listed) << channel << "\n" << j.shown();
  }

  // A click on the tick box of a channel in the list unticks it.
  const ImRect pane_now = wide;
  const float list_right = check_all->min.x + 230.0f;
  std::optional<ImVec2> speed;
  for (const auto& run : j.drawn())
    if (run.text == "Speed" && run.min.x >= pane_now.Min.x && run.max.x < list_right && (!speed || run.min.x < speed->x))
      speed = ImVec2{run.min.x, (run.min.y + run.max.y) / 2.0f};
  ASSERT_TRUE(speed) << j.shown();
  std::size_t speed_index = tab.scope.channels.size();
  for (std::size_t c = 0; c < tab.scope.channels.size(); ++c)
    if (tab.scope.channels[c].series->name == "Speed") speed_index = c;
  ASSERT_LT(speed_index, tab.scope.channels.size());
  ASSERT_TRUE(tab.scope.channels[speed_index].visible);
  j.click_at({speed->x - 34.0f, speed->y});
  EXPECT_TRUE(j.frames_until([&] { return !j.app().zvd_viewer.tabs.front().scope.channels[speed_index].visible; },
                             "Speed unticked"))
      << j.shown();
}
