// The Projects tree headless: its lines and boxes, clicks and double clicks,
// hover texts and the bold current file, the row menu's entries and what a
// click on one does, and the browser's requests as the pane's actions.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "haldora/editors/winforms/paths.hpp"
#include "project/projects/tree.hpp"
#include "testkit/gui/drawn_text.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/temp_dir.hpp"

namespace project_projects_tree_test {

namespace fs = std::filesystem;
namespace pp = haldora::project::projects;
namespace lib = haldora::library;
using pp::ProjectsCommand;
using pp::RowItem;
using Kind = pp::ProjectSelection::Kind;

// Draws the tree in headless frames and plays a user's mouse against it, while table tests call
// the menu, run and browser rules directly. A frame reads the fixture's rows and flags, may change
// the selection, the open folders, the browser and the pending action, and records in the layout
// where things were drawn. Tests aim their clicks with that layout, so a frame must come before
// the first click. Layout index 0 is the logger line; with the first folder open and the second
// closed, 1 to 4 are cars, van.zpf, bus.zpf and boats.
ImVec2 centre(const ImRect& r) { return r.GetCenter(); }

// The dots of the tree lines (1 px squares in (160, 160, 160)) whose left
// edge is at x, as the y values of their tops: a square's first vertex is
// its top left corner, the next its top right.
std::vector<float> dots_at(const ImDrawData& data, float x) {
  // The set sorts the tops and merges equal ones, so callers can take front and back as the ends
  // of the line and measure the spacing.
  std::set<float> tops;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    const auto& vertices = data.CmdLists[i]->VtxBuffer;
    // The bound leaves out the last vertex, which has no successor, and skips an empty buffer.
    for (int k = 0; k + 1 < vertices.Size; ++k) {
      // Only a pair running one pixel to the right at equal height is a top edge; the bottom edge
      // runs the other way. Positions are compared exactly, so x must be the square's left edge
      // and not the column's centre.
      const ImDrawVert& a = vertices[k];
      const ImDrawVert& b = vertices[k + 1];
      if (a.col == IM_COL32(160, 160, 160, 255) && b.col == a.col && a.pos.x == x && b.pos.x == x + 1.0f &&
          a.pos.y == b.pos.y)
        tops.insert(a.pos.y);
    }
  }
  return {tops.begin(), tops.end()};
}

// Keeps what the tree reads and writes between frames. Whether a folder is open is held twice, as
// a flag in its row and as a path in expanded; the tree changes only the set, so a test that opens
// a folder must update the row itself.
struct ProjectsTree : ::testing::Test {
  ProjectsTree() {
    rows = {
        {true, "/data/fleet/cars", "", true, false, false},
        {false, "/data/fleet/cars/van.zpf", "van.zpf", false, false, false},
        {false, "/data/fleet/cars/bus.zpf", "bus.zpf", false, true, false},
        {true, "/data/boats", "", false, true, false},
        {false, "/data/boats/ferry.zpf", "ferry.zpf", false, true, true},
    };
    expanded = {"/data/fleet/cars"};
  }
  // The draw data belongs to the harness and is replaced by the next frame, so it has to be
  // examined before drawing again.
  ImDrawData& frame() {
    return harness.frame([&](haldora::gui::DrawArea& area) { draw(area); });
  }
  // The input is rebuilt from the members on every frame, so a test changes a member and draws.
  // Selection, open folders and browser go in by pointer, and their changes last into the next
  // frame.
  void draw(haldora::gui::DrawArea& area) {
    pp::ProjectsTreeInput input;
    input.rows = &rows;
    input.logger_line = logger_line;
    input.logger_connected = connected;
    input.current_file = current_file;
    input.run_allowed = run_allowed;
    pp::projects_tree(area, input, {&selection, &expanded, &browser}, action, &layout);
  }
  // Moving, pressing and releasing each get a frame of their own, so the tree sees the hover, then
  // the press, then the release. Button 1 is the right button.
  void click(ImVec2 at, int button = 0) {
    harness.headless().move_mouse(at);
    frame();
    harness.headless().press_mouse(button);
    frame();
    harness.headless().release_mouse(button);
    frame();
  }
  // Both clicks land on the same point, since ImGui counts a double click only when the second
  // press is close to the first in place and time.
  void double_click(ImVec2 at) {
    click(at);
    click(at);
  }

  testkit::gui::FormHarness harness;
  std::vector<pp::ProjectsRow> rows;
  std::set<std::string> expanded;
  std::optional<pp::ProjectSelection> selection;
  haldora::zvd_view::FileBrowser browser;
  std::optional<pp::ProjectsAction> action;
  pp::ProjectsTreeLayout layout;
  std::string logger_line = "KOLVEN: Not Connected";
  bool connected = false;
  bool run_allowed = false;
  std::optional<fs::path> current_file = fs::path("/data/fleet/cars/van.zpf");
};

TEST_F(ProjectsTree, LoggerDoubleClickLoadsOnlyWithALogger) {
  frame();
  double_click(centre(layout.labels[0]));
  // Without a logger the double click still selects the line, but leaves no action.
  EXPECT_EQ(action, std::nullopt);
  EXPECT_EQ(selection, pp::logger_selection());
  connected = true;
  frame();
  double_click(centre(layout.labels[0]));
  ASSERT_TRUE(action);
  EXPECT_EQ(action->command, ProjectsCommand::LoadFromLogger);
}

TEST_F(ProjectsTree, FileDoubleClickOpensItsPath) {
  frame();
  ASSERT_EQ(layout.rows.size(), 5u);  // the closed folder's file is not drawn
  // Label 3 is bus.zpf: the logger line, the folder and van.zpf come before it.
  double_click(centre(layout.labels[3]));
  ASSERT_TRUE(action);
  EXPECT_EQ(*action, (pp::ProjectsAction{ProjectsCommand::OpenProject, "/data/fleet/cars/bus.zpf"}));
}

TEST_F(ProjectsTree, PlusBoxOpensWithoutSelectingAndLabelSelectsWithoutOpening) {
  frame();
  // Entry 4 is the closed folder /data/boats, whose box is 9 pixels wide. The click 1.5 pixels
  // past its right edge falls within the 2 pixel margin.
  const ImRect box = layout.boxes[4];
  ASSERT_GT(box.GetWidth(), 0.0f);
  EXPECT_EQ(box.GetWidth(), 9.0f);
  // Two pixels outside the box still counts as the box.
  click({box.Max.x + 1.5f, box.GetCenter().y});
  EXPECT_TRUE(expanded.contains("/data/boats"));
  EXPECT_EQ(selection, std::nullopt);
  const std::uint64_t counter = browser.change_counter;
  // The click put the folder into the set only; the row's flag is set by hand, as rebuilt rows
  // would have it.
  rows[3].expanded = true;
  click(centre(layout.labels[4]));
  EXPECT_EQ(selection, (pp::ProjectSelection{Kind::Folder, "/data/boats"}));
  EXPECT_TRUE(expanded.contains("/data/boats"));
  // Selecting a folder by its label counts as exactly one change in the browser.
  EXPECT_EQ(browser.change_counter, counter + 1);
  EXPECT_EQ(action, std::nullopt);
}

TEST_F(ProjectsTree, ShortenedFolderHoversWholePathAndCurrentFileIsBold) {
  rows[0].path = "/data/fleet/cars/vans";
  frame();
  // The expected text comes from the shortening function itself, so the next check makes sure that
  // this path really is shortened.
  EXPECT_EQ(layout.texts[1], haldora::editors::winforms::short_path_text("/data/fleet/cars/vans"));
  EXPECT_NE(layout.texts[1], "/data/fleet/cars/vans");
  harness.headless().move_mouse(centre(layout.labels[1]));
  frame();
  frame();
  EXPECT_EQ(layout.hover_text, "/data/fleet/cars/vans");
  // Entry 2 is van.zpf, the current file. Bold goes by current_file, so renaming the folder's row
  // does not touch it.
  EXPECT_EQ(layout.bold, (std::vector<bool>{false, false, true, false, false}));
  // Bold stays while another row is selected.
  click(centre(layout.labels[3]));
  EXPECT_TRUE(layout.bold[2]);
}

TEST_F(ProjectsTree, LastFolderAndLastFileLinesEndAtTheMiddle) {
  ImDrawData& data = frame();
  // The layout gives the columns at pixel centres, while dots_at wants the left edge of a square
  // half a pixel before that.
  const float first = layout.first_column - 0.5f;
  const float second = layout.second_column - 0.5f;
  // Rounds a row's centre to a whole pixel and adds the half again: a centre of 50.3 gives 50.5,
  // and the dot there has its top at 50.
  const auto middle = [&](std::size_t row) { return std::round(layout.rows[row].GetCenter().y) + 0.5f; };
  const std::vector<float> first_dots = dots_at(data, first);
  const std::vector<float> second_dots = dots_at(data, second);
  ASSERT_FALSE(first_dots.empty());
  ASSERT_FALSE(second_dots.empty());
  // The first column starts at the logger's middle and ends at the last
  // folder's middle; the second ends at the last file's middle.
  EXPECT_EQ(first_dots.front(), middle(0) - 0.5f);
  EXPECT_LE(first_dots.back(), middle(4) - 0.5f);
  // Dots lie two pixels apart, so the last one may stop short of the middle by up to that step.
  // With a middle of 50.5, tops from 48 to 50 pass.
  EXPECT_GE(first_dots.back(), middle(4) - 2.5f);
  EXPECT_LE(second_dots.back(), middle(3) - 0.5f);
  EXPECT_GE(second_dots.back(), middle(3) - 2.5f);
  // The lines are dotted: one square every two pixels.
  for (std::size_t i = 1; i < first_dots.size(); ++i) EXPECT_EQ(first_dots[i] - first_dots[i - 1], 2.0f);
}

TEST_F(ProjectsTree, SelectionFillsBehindTheLabelWithWhiteText) {
  selection = pp::ProjectSelection{Kind::ProjectFile, "/data/fleet/cars/bus.zpf"};
  ImDrawData& data = frame();
  const testkit::gui::ColourVertices fill = testkit::gui::vertices_of(data, IM_COL32(0, 120, 215, 255));
  // Without any vertex in this colour the bounds below would say nothing about the fill.
  ASSERT_GT(fill.count, 0);
  EXPECT_EQ(fill.min.x, layout.labels[3].Min.x - 2.0f);
  EXPECT_EQ(fill.max.x, layout.labels[3].Max.x + 2.0f);
  // The bounds span the vertices of this colour, so a fill on a second row would make the height
  // exceed 15.
  EXPECT_EQ(fill.max.y - fill.min.y, 15.0f);
}

TEST_F(ProjectsTree, BookmarkEntryTwiceAddsThenRemoves) {
  for (const bool added : {true, false}) {
    frame();
    // The right click opens the menu for the folder; its entries are read after a further frame.
    // Entry 3 is the bookmark entry, adding on the first pass and removing on the second.
    click(centre(layout.labels[1]), 1);
    frame();
    ASSERT_EQ(layout.menu_entries.size(), 4u);
    click(centre(layout.menu_entries[3]));
    EXPECT_EQ(browser.bookmarks.size(), added ? 1u : 0u);
    frame();
    EXPECT_TRUE(layout.menu_entries.empty()) << "the menu closed";
  }
  // Bookmarks change the browser directly and do not pass through the pending action.
  EXPECT_EQ(action, std::nullopt);
}

// A bookmark list that cannot be written (its file's place is a folder)
// keeps the new bookmark and shows why under the browser; a list that saves
// shows no such line.
TEST_F(ProjectsTree, AnUnsavedBookmarkListIsShownUnderTheBrowser) {
  struct Case {
    const char* what;
    bool writable;
  };
  for (const Case& c : {Case{"unwritable", false}, Case{"writable", true}}) {
    testkit::TempDir dir;
    // A folder in the file's place makes writing fail whatever rights the test runs with.
    if (!c.writable) fs::create_directory(dir.path() / "bookmarks.txt");
    // Starts each case without bookmarks. One left from the first case would turn the second
    // case's click into a removal.
    browser = {};
    browser.bookmarks_file = dir.path() / "bookmarks.txt";
    frame();
    EXPECT_FALSE(layout.status_line) << c.what;
    click(centre(layout.labels[1]), 1);
    frame();
    ASSERT_EQ(layout.menu_entries.size(), 4u) << c.what;
    click(centre(layout.menu_entries[3]));
    EXPECT_EQ(browser.bookmarks.size(), 1u) << c.what;
    const ImDrawData& data = frame();
    std::vector<std::string> lines;
    // Looks for the message in the text actually drawn, so that a status line merely recorded in
    // the layout is not enough.
    for (const testkit::gui::DrawnRun& run : testkit::gui::drawn_runs(data))
      if (run.text.starts_with("Bookmarks: ")) lines.push_back(run.text);
    if (c.writable) {
      EXPECT_FALSE(layout.status_line) << c.what;
      // The streamed message is evaluated only when the check fails, and then lines has a front to
      // show.
      EXPECT_TRUE(lines.empty()) << c.what << ": " << lines.front();
      continue;
    }
    ASSERT_TRUE(layout.status_line) << c.what;
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines.front(), browser.status_text);
    EXPECT_GT(browser.status_text.size(), std::string_view("Bookmarks: ").size());
    // Under the browser's last line, inside the pane.
    EXPECT_GE(layout.status_line->Min.y, layout.rows.back().Max.y);
  }
}

TEST_F(ProjectsTree, MenuClickReplacesThePendingAction) {
  // An action still waiting from before is overwritten, not queued, so the last click wins.
  action = pp::ProjectsAction{ProjectsCommand::ImportProject, {}};
  frame();
  click(centre(layout.labels[4]), 1);
  frame();
  ASSERT_EQ(layout.menu_entries.size(), 4u);
  click(centre(layout.menu_entries[0]));
  EXPECT_EQ(action, (pp::ProjectsAction{ProjectsCommand::DeleteFolder, "/data/boats"}));
  frame();
  EXPECT_TRUE(layout.menu_entries.empty());
}

TEST(ProjectsRowMenu, EnablingTable) {
  const fs::path open = "/data/cars/van.zpf";
  // The four flags follow the order of the entries. The first, deletion, is off for the open file,
  // its folder, browser files and the logger. The second needs a runnable file and run_allowed,
  // the third just such a file, as the bus.zpf row shows with true, false, true, true. The fourth
  // is off for the logger and while a bookmark job runs; its caption follows bookmarked alone.
  const struct {
    const char* what;
    RowItem item;
    std::optional<fs::path> current;
    bool run_allowed;
    bool bookmarked;
    bool idle;
    std::vector<bool> enabled;
    const char* bookmark_caption;
  } cases[] = {
      {"the current file", {RowItem::Kind::ProjectFile, "/data/cars/van.zpf"}, open, true, false, true,
       {false, true, true, true}, "Add to bookmarks"},
      {"its folder", {RowItem::Kind::Folder, "/data/cars/"}, open, true, true, true, {false, false, false, true},
       "Remove from bookmarks"},
      {"another folder", {RowItem::Kind::Folder, "/data/boats"}, open, true, false, true, {true, false, false, true},
       "Add to bookmarks"},
      {"another file, running not allowed", {RowItem::Kind::ProjectFile, "/data/cars/bus.zpf"}, open, false, false,
       true, {true, false, true, true}, "Add to bookmarks"},
      {"never saved", {RowItem::Kind::ProjectFile, "/data/cars/van.zpf"}, std::nullopt, true, false, true,
       {true, true, true, true}, "Add to bookmarks"},
      {"a browser configuration", {RowItem::Kind::BrowserFile, "/logs/setup.XML"}, open, true, false, true,
       {false, true, true, true}, "Add to bookmarks"},
      {"a browser text file", {RowItem::Kind::BrowserFile, "/logs/notes.txt"}, open, true, false, true,
       {false, false, false, true}, "Add to bookmarks"},
      {"a bookmark job runs", {RowItem::Kind::Folder, "/data/boats"}, open, true, false, false,
       {true, false, false, false}, "Add to bookmarks"},
      {"the logger", {RowItem::Kind::Logger, ""}, open, true, false, true, {false, false, false, false},
       "Add to bookmarks"},
  };
  for (const auto& c : cases) {
    const std::vector<pp::RowMenuEntry> entries =
        pp::row_menu_entries({c.item, c.current, c.run_allowed, c.bookmarked, c.idle});
    ASSERT_EQ(entries.size(), 4u) << c.what;
    std::vector<bool> enabled;
    for (const auto& e : entries) enabled.push_back(e.enabled);
    EXPECT_EQ(enabled, c.enabled) << c.what;
    EXPECT_EQ(entries[3].caption, c.bookmark_caption) << c.what;
  }
}

TEST(ProjectsRowMenu, RunnableFilesAndTheirFlags) {
  // The number beside the path depends on the extension, 0 for zpf and 1 for xml, and upper case
  // makes no difference. Other extensions and folders give nothing to run.
  EXPECT_EQ(pp::runnable_file({RowItem::Kind::ProjectFile, "/a/b.zpf"}), (pp::RunnableFile{"/a/b.zpf", 0}));
  EXPECT_EQ(pp::runnable_file({RowItem::Kind::BrowserFile, "/a/b.ZPF"}), (pp::RunnableFile{"/a/b.ZPF", 0}));
  EXPECT_EQ(pp::runnable_file({RowItem::Kind::BrowserFile, "/a/c.xml"}), (pp::RunnableFile{"/a/c.xml", 1}));
  EXPECT_EQ(pp::runnable_file({RowItem::Kind::BrowserFile, "/a/d.zvd"}), std::nullopt);
  EXPECT_EQ(pp::runnable_file({RowItem::Kind::Folder, "/a"}), std::nullopt);
}

TEST(ProjectsBrowserRequests, BecomeThePanesActions) {
  using K = lib::LibraryActionKind;
  // An Open request is sorted by extension regardless of case, and notes.txt yields no action. The
  // run request carries the same 1 that runnable_file gives an xml file; the remaining kinds pass
  // their path on unchanged.
  const struct {
    lib::LibraryAction request;
    std::optional<pp::ProjectsAction> action;
  } cases[] = {
      {{K::Open, "/p/van.zpf"}, pp::ProjectsAction{ProjectsCommand::OpenProject, "/p/van.zpf"}},
      {{K::Open, "/p/setup.Xml"}, pp::ProjectsAction{ProjectsCommand::OpenConfiguration, "/p/setup.Xml"}},
      {{K::Open, "/p/notes.txt"}, std::nullopt},
      {{K::RunConfiguration, "/p/setup.xml"}, pp::ProjectsAction{ProjectsCommand::SendToLogger, "/p/setup.xml", 1}},
      {{K::OpenInLogViewer, "/l/a.zvd"}, pp::ProjectsAction{ProjectsCommand::OpenLog, "/l/a.zvd"}},
      {{K::ShowInExplorer, "/l"}, pp::ProjectsAction{ProjectsCommand::ShowFolder, "/l"}},
      {{K::ImportConfigFromLog, "/l/a.zvd"}, pp::ProjectsAction{ProjectsCommand::ConfigurationFromLog, "/l/a.zvd"}},
  };
  for (const auto& c : cases) EXPECT_EQ(pp::browser_action(c.request), c.action) << c.request.path;
}

}  // namespace project_projects_tree_test
