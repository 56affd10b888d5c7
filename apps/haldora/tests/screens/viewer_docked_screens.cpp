// The log viewer as a user meets it in the program's window: opened with
// View Logged Data…, docked through its pane menu, a database of the
// library assigned to its buses and its Chart view chosen, at the window's
// default size and at 1600 x 1000, in both languages. The chart keeps a
// width a user can read a curve in, and no two texts run into each other.

#include <algorithm>
#include <fstream>
#include <iterator>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"
#include "fenwyr_core/unicode.hpp"
#include "scope/bus_config.hpp"
#include "screens_fixture.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "zvd_view/selector.hpp"
#include "zvd_view/viewer.hpp"
#include "dock/drag.hpp"
#include "dock/state.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace zv = haldora::zvd_view;

const std::filesystem::path& examples() {
  static const std::filesystem::path dir = std::filesystem::path(HALDORA_SOURCE_DIR) / "examples";
  return dir;
}

// The first text of the last frame that reads `text` (blanks around it
// left out), or none.
std::optional<DrawnRun> drawn(std::string_view text) {
  if (ImGui::GetDrawData() == nullptr) return std::nullopt;
  for (DrawnRun& run : drawn_runs(*ImGui::GetDrawData()))
    if (fenwyr_core::unicode::trim(run.text) == text) return std::move(run);
  return std::nullopt;
}

// The longest run of pixels in row `y` between `left` and `right` that are
// `colour` (within 2 per channel).
int longest_run(const Image& image, int y, int left, int right, std::array<std::uint8_t, 3> colour) {
  int best = 0, run = 0;
  for (int x = std::max(left, 0); x < std::min(right, image.width); ++x) {
    const auto p = image.at(x, y);
    bool same = true;
    for (int c = 0; c < 3; ++c) same = same && std::abs(p[c] - colour[c]) <= 2;
    run = same ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

class DockedViewerScreens : public Screens {
 protected:
  const haldora::dock::PaneKind datalogs_{haldora::dock::PaneTag::Datalogs, 0};
  std::shared_ptr<FakeDialogs> dialogs_ = std::make_shared<FakeDialogs>();
  int shown_dialogs_ = 0;

  void SetUp() override {
    Screens::SetUp();
    haldora::file_picker::set_dialog_backend(dialogs_);
  }
  void TearDown() override {
    haldora::file_picker::set_dialog_backend(nullptr);
    Screens::TearDown();
  }

  // The example database in the Databases library, as an import leaves it.
  void library_with_the_example_database() {
    std::ifstream in(examples() / "sample.dbc", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto parsed = dbc::parser::parse_bytes(std::string_view(bytes));
    ASSERT_TRUE(parsed);
    app_->library.state.entries.push_back(
        {haldora::library::LibraryDatabase::dbc(fenwyr_files::dbc_modes::from_dbc(*parsed)),
         (examples() / "sample.dbc").string(),
         {}});
  }

  // View Logged Data… with the example log chosen in its dialog.
  void view_the_example_log() {
    app_->commands.push_back(haldora::app::menu_action(haldora::app::MenuActionKind::ViewLoggedData));
    frame({});
    ASSERT_TRUE(dialogs_->wait_shown(++shown_dialogs_)) << "no file dialog";
    dialogs_->answer(std::vector<std::filesystem::path>{examples() / "sample_1234567_20240305_101530.zvd"});
    frames_until([&] { return !app_->zvd_viewer.tabs.empty() && app_->zvd_viewer.opening.empty(); });
    ASSERT_EQ(app_->zvd_viewer.tabs.size(), 1u);
    settle();
  }

  // The pane's ▼ and its menu's "Dockable", as the user docks a pane.
  void dock_the_viewer() {
    ASSERT_TRUE(app_->dock.pane_rects.contains(datalogs_));
    const ImRect caption = app_->dock.pane_rects.at(datalogs_);
    click({caption.Max.x - 10.0f - 36.0f, caption.Min.y + haldora::dock::kCaptionHeight / 2.0f});
    const auto entry = drawn("Dockable");
    ASSERT_TRUE(entry) << "no pane menu";
    click({(entry->min.x + entry->max.x) / 2.0f, (entry->min.y + entry->max.y) / 2.0f});
    ASSERT_EQ(haldora::dock::tab_place(app_->dock, datalogs_), haldora::dock::TabPlace::Docked);
  }

  // With `database`, the library's database on every bus of the log (what
  // a drop in the Config view does); then the Chart view, its channels
  // decoded.
  void chart(bool database) {
    zv::ZvdLogTab& tab = app_->zvd_viewer.tabs.front();
    namespace bc = haldora::scope::bus_config;
    const std::vector<bc::LibraryPick> pick{bc::DragDatabase{(examples() / "sample.dbc").string()}};
    if (database) {
      for (std::size_t bus = 0; bus < tab.bus_map.entries.size(); ++bus)
        bc::add_picks(tab.bus_map.entries, bus, pick, app_->library.state.entries);
      tab.channels_stale = true;
    }
    settle();
    // The view selector's Chart tab.
    const auto chart = drawn(haldora::i18n::tr("Chart"));
    ASSERT_TRUE(chart) << "no Chart tab";
    click({(chart->min.x + chart->max.x) / 2.0f, (chart->min.y + chart->max.y) / 2.0f});
    ASSERT_EQ(tab.view, zv::LogView::Chart);
    frames_until([&] { return !tab.job && tab.decoding_set; });
    ASSERT_EQ(tab.scope.channels.empty(), !database);
    settle(4);
  }

  // The program in a window of `width` by `height` with the example log's
  // Chart view in the docked viewer.
  void docked_chart(int width, int height, bool database) {
    reopen_program(width, height);
    if (database) library_with_the_example_database();
    view_the_example_log();
    dock_the_viewer();
    chart(database);
  }

  // The pictures of both languages, each checked by `check`.
  template <class Check>
  void keep_both_languages(const std::string& name, Check&& check) {
    for (const auto language : {haldora::i18n::UiLanguage::English, haldora::i18n::UiLanguage::Chinese}) {
      app_->settings.language = language;
      const Image shot = settle(4);
      const std::string picture = name + (language == haldora::i18n::UiLanguage::Chinese ? "_zh" : "");
      keep(shot, picture + ".png");
      const haldora::i18n::LanguageGuard texts(language);
      check(shot, picture);
    }
    app_->settings.language = haldora::i18n::UiLanguage::English;
  }
};

const std::pair<int, int> kSizes[] = {{1280, 800}, {1600, 1000}};

std::string size_suffix(int width) { return width == 1280 ? "" : "_1600x1000"; }

// A title drawn down a column (a value axis's, a vertical tab's): taller
// than twice its width, of more than one character.
bool lies_down_a_column(const DrawnRun& run) {
  return run.max.y - run.min.y > 2.0f * (run.max.x - run.min.x) && run.byte_min.size() > 1;
}

// What the docked chart shows at every size: the Measurements panel with
// its cursor rows inside the pane, and at least two lanes, their value-axis
// titles one above another with a gap between them.
void expect_measurements_and_two_lanes(const ImRect& pane, const std::string& name) {
  const auto runs = drawn_runs(*ImGui::GetDrawData());
  const auto inside = [&](std::string_view text) {
    return std::ranges::any_of(runs, [&](const DrawnRun& run) {
      return fenwyr_core::unicode::trim(run.text).starts_with(text) && pane.Contains(run.min) && pane.Contains(run.max);
    });
  };
  EXPECT_TRUE(inside(haldora::i18n::tr("Measurements"))) << name << ": no Measurements panel";
  EXPECT_TRUE(inside(haldora::i18n::tr("Cursor A"))) << name << ": no cursor A row";
  EXPECT_TRUE(inside(haldora::i18n::tr("Cursor B"))) << name << ": no cursor B row";
  std::vector<DrawnRun> titles;
  for (const DrawnRun& run : runs)
    if (run.min.x > pane.Min.x + zv::kViewSelectorWidth + 2.0f && run.max.x < pane.Max.x && run.min.y >= pane.Min.y &&
        run.max.y <= pane.Max.y && lies_down_a_column(run))
      titles.push_back(run);
  ASSERT_GE(titles.size(), 2u) << name << ": the lanes' titles";
  std::ranges::sort(titles, {}, [](const DrawnRun& run) { return run.min.y; });
  for (std::size_t i = 1; i < titles.size(); ++i) {
    if (titles[i].min.x >= titles[i - 1].max.x || titles[i - 1].min.x >= titles[i].max.x) continue;
    EXPECT_GE(titles[i].min.y - titles[i - 1].max.y, 8.0f)
        << name << ": \"" << titles[i - 1].text << "\" runs into \"" << titles[i].text << "\"";
  }
}

// Docked beside the Tools and Configuration columns the viewer is some 450
// points wide at the window's default size: the channel list narrows and
// folds before the Measurements panel gives up any of its width, so the
// cursor values show beside a plot still wide enough to read a curve in
// (the rows' plot was about 100 points with the list beside it).
TEST_F(DockedViewerScreens, ChartKeepsItsWidthDocked) {
  for (const auto& [width, height] : kSizes) {
    docked_chart(width, height, true);
    keep_both_languages("viewer_docked_chart" + size_suffix(width), [&](const Image& shot, const std::string& name) {
      const ImRect pane = app_->dock.pane_rects.at(datalogs_);
      // The widest plot frame (its grey border) in the pane.
      int frame = 0;
      for (int y = static_cast<int>(pane.Min.y); y < static_cast<int>(pane.Max.y); ++y)
        frame = std::max(frame, longest_run(shot, y, static_cast<int>(pane.Min.x), static_cast<int>(pane.Max.x),
                                            {160, 160, 160}));
      EXPECT_GE(frame, 140) << name;
      expect_measurements_and_two_lanes(pane, name);
    });
  }
}

// Docked as a tabbed document under the event-messages pane, which keeps
// the top of the document column, the viewer is short as well as narrow:
// the rows still show two lanes (they had one lane some 40 points high) and
// the Measurements panel its cursor rows.
TEST_F(DockedViewerScreens, ChartUnderTheEventMessagesPane) {
  namespace dock = haldora::dock;
  for (const auto& [width, height] : kSizes) {
    reopen_program(width, height);
    library_with_the_example_database();
    haldora_model::project::ProjectInterface can;
    can.kind = haldora_model::buses::InterfaceKind::Can;
    can.index = 0;
    can.settings = haldora_model::buses::BusSettings{};
    app_->project_window.project.interfaces = {can};
    make_editable(*app_);
    const dock::PaneKind events{dock::PaneTag::EventMessages, 0};
    app_->commands.push_back(haldora::app::show_pane_command(dock::PaneTag::EventMessages));
    frame({});
    settle();
    ASSERT_EQ(dock::tab_place(app_->dock, events), dock::TabPlace::Docked);
    view_the_example_log();
    // Dropped on the middle of the document area, as a tab of it.
    const dock::DropTarget document{{}, dock::DropTargetKind::IntoLeaf, dock::DockSide::Left, dock::kNoPane};
    ASSERT_TRUE(dock::tree::insert_at_target(app_->dock.tree, datalogs_, document, dock::SplitRule::Share, 0.5f));
    dock::set_place(app_->dock, datalogs_, dock::TabPlace::Docked);
    settle();
    chart(true);
    if (HasFatalFailure()) return;
    const ImRect pane = app_->dock.pane_rects.at(datalogs_);
    ASSERT_TRUE(app_->dock.pane_rects.contains(events));
    EXPECT_LT(app_->dock.pane_rects.at(events).Max.y, pane.Min.y) << "the viewer is not under the event messages";
    keep_both_languages("viewer_docked_under_events" + size_suffix(width),
                        [&](const Image&, const std::string& name) { expect_measurements_and_two_lanes(pane, name); });
  }
}

// The Chart view of a log whose buses have no database: its note breaks
// into lines inside the docked pane instead of running past its edge (the
// text check of every kept picture fails a cut text).
TEST_F(DockedViewerScreens, NoChannelsNoteWrapsDocked) {
  for (const auto& [width, height] : kSizes) {
    docked_chart(width, height, false);
    keep_both_languages("viewer_docked_no_channels" + size_suffix(width), [&](const Image&, const std::string& name) {
      const ImRect pane = app_->dock.pane_rects.at(datalogs_);
      const std::string note =
          without_spaces(haldora::i18n::tr("This log has no decoded channels to plot. Assign signal databases in Config."));
      // The note's lines, top to bottom, each inside the pane.
      std::string drawn_note;
      for (const DrawnRun& run : drawn_runs(*ImGui::GetDrawData())) {
        const std::string line = without_spaces(run.text);
        // The note starts at the body's left edge once the empty channel list is folded.
        const bool in_body = run.min.x >= pane.Min.x + zv::kViewSelectorWidth && run.min.x < pane.Max.x &&
                             run.min.y > pane.Min.y && run.max.y < pane.Max.y;
        if (!in_body || line.size() < 2 || note.find(line) == std::string::npos) continue;
        drawn_note += line;
        EXPECT_LE(run.max.x, pane.Max.x) << name << ": \"" << run.text << "\" runs past the pane";
      }
      EXPECT_EQ(drawn_note, note) << name;
    });
  }
}

// The view selector in Chinese: each caption's characters stand upright one
// under another (each drawn alone, in reading order from the top), where a
// Latin caption lies turned.
TEST_F(DockedViewerScreens, ChineseSideTabsStandUpright) {
  view_the_example_log();
  app_->settings.language = haldora::i18n::UiLanguage::Chinese;
  const Image shot = settle(4);
  keep(shot, "viewer_side_tabs_zh.png");
  const ImRect pane = app_->dock.pane_rects.at(datalogs_);
  const auto in_selector = [&](const DrawnRun& run) {
    return run.min.x >= pane.Min.x && run.max.x <= pane.Min.x + zv::kViewSelectorWidth + 2.0f;
  };
  std::vector<DrawnRun> drawn_there;
  for (DrawnRun& run : drawn_runs(*ImGui::GetDrawData()))
    if (in_selector(run)) drawn_there.push_back(std::move(run));
  std::ranges::sort(drawn_there, {}, [](const DrawnRun& run) { return run.min.y; });
  std::string column;
  for (const DrawnRun& run : drawn_there) {
    EXPECT_EQ(run.byte_min.size(), 3u) << "\"" << run.text << "\" is not one character standing alone";
    column += run.text;
  }
  std::string captions;
  const haldora::i18n::LanguageGuard zh(haldora::i18n::UiLanguage::Chinese);
  for (const zv::ViewEntry& entry : zv::view_entries()) captions += entry.caption;
  EXPECT_EQ(column, captions);
  app_->settings.language = haldora::i18n::UiLanguage::English;
}

}  // namespace


