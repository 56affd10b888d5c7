// The event messages pane, headless: the tool strip, its menus, the jobs
// with the dialogs answered by the test, and the import question.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "editors/messages/event_pane.hpp"
#include "editors/messages/file_formats/file_formats.hpp"
#include "haldora/common/closures.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "testkit/gui/fake_dialogs.hpp"
#include "testkit/temp_dir.hpp"

namespace event_pane_test {

namespace msg = haldora::editors::messages;
namespace ds = haldora::editors::designer;
namespace wf = haldora::editors::winforms;
namespace fp = haldora::file_picker;
using haldora::gui::DrawArea;
using msg::OutputMessage;
using Uids = std::vector<std::uint16_t>;

// The tests pass this size to the base fixture as the display. Controls are found by laying the
// form out in the same area, so the click points follow if it changes.
const ImVec2 kDisplay{1000.0f, 600.0f};

// Makes n rows with consecutive uids. The CAN id and the data bytes depend only on the position,
// not on first_uid: commands(2, 6) has uids 6 and 7 but CAN ids 0x700 and 0x701, the same ids as
// commands(2). Tests that must tell the two lists apart by CAN id have to change one themselves.
std::vector<OutputMessage> commands(std::size_t n, std::uint16_t first_uid = 1) {
  std::vector<OutputMessage> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows[i].uid = static_cast<std::uint16_t>(first_uid + i);
    rows[i].can_id = static_cast<std::uint32_t>(0x700 + i);
    rows[i].dlc = 8;
    rows[i].data.assign(8, static_cast<std::uint8_t>(i));
  }
  return rows;
}

// Reduces rows to their uids in list order, so one comparison shows which rows remain and how they
// are ordered.
Uids uids_of(const std::vector<OutputMessage>& rows) {
  Uids out;
  for (const auto& r : rows) out.push_back(r.uid);
  return out;
}

// Fixture that draws the pane over two lists the test owns. The pane edits those lists in place,
// so a test changes them between frames and checks them after clicks. The clicking helpers run
// frames of their own, so state() may differ after each of them.
struct EventPane : ui_test::FormTest {
  EventPane() : ui_test::FormTest(kDisplay), dialogs(std::make_shared<testkit::gui::FakeDialogs>()) {
    fp::set_dialog_backend(dialogs);
    // The pane starts its jobs with a handle; the harness owns the context.
    handle = haldora::gui::GuiContextHandle(std::shared_ptr<void>(), &ui.context());
    // Every helper that needs the pane on screen draws through this function, and a test may
    // replace it to draw something else. It records the id under which the pane keeps its state;
    // before the first frame key is 0 and state() gives a default value.
    draw = [this](DrawArea& area) {
      key = area.make_id("event-messages-pane");
      changed = msg::event_messages_pane(area, handle, single, repeatable, project, "CAN 0");
      if (changed) ++changes;
    };
  }
  // Cancels the open dialogs, then keeps drawing until the job slot is empty, because a finished
  // job is taken up by the pane during a frame. The wait ends after 1000 frames at most, so a
  // stuck job cannot hang the run. The dialog backend is removed last, once the jobs have had
  // their answers.
  ~EventPane() override {
    // No job may outlive the test's dialogs.
    while (dialogs->open_now() > 0) dialogs->answer(std::nullopt);
    for (int i = 0; i < 1000 && !state().job.empty(); ++i) {
      step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fp::set_dialog_backend(nullptr);
  }

  void step() { frame(draw); }
  // Returns a copy of the stored state, so changing the result does not change the pane. Call it
  // again after a frame instead of keeping an old copy.
  msg::EventPaneState state() {
    return ui.context().memory().read<msg::EventPaneState>(key).value_or(msg::EventPaneState{});
  }
  // Lays out the form in a frame that does not draw the pane and returns a point 8 pixels inside
  // the control's left edge, at half its height. The view goes through event_strip_view, so the
  // point follows the strip's arrangement and not just the stored form.
  ImVec2 control(std::string_view name) {
    ImRect r;
    frame([&](DrawArea& area) {
      const auto [w, h] = haldora::common::stored_form_size("FormEventMessage");
      const auto view = msg::look::event_strip_view(ds::form("FormEventMessage", area.rect(), {w, h}), area);
      r = ds::control_rect(view, name);
    });
    return {r.Min.x + 8.0f, r.GetCenter().y};
  }
  void click(std::string_view name) { ui.click(control(name), draw); }
  // Move, press and release each get a frame of their own, so the pane sees the pointer over the
  // control before the button goes down, and the press and the release as separate events.
  void secondary_click(std::string_view name) {
    ui.headless().move_mouse(control(name));
    step();
    ui.headless().press_mouse(ImGuiMouseButton_Right);
    step();
    ui.headless().release_mouse(ImGuiMouseButton_Right);
    step();
  }
  // Entry `i` of the open popup menu.
  void choose(std::size_t i) {
    // A failed ASSERT leaves only this helper and the test goes on, so later failures in the same
    // test may merely follow from this one.
    ASSERT_TRUE(menu_open()) << "no menu open";
    const ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
    ASSERT_NE(menu, nullptr);
    // Entries are taken to be one font height plus the vertical item spacing apart, and the click
    // lands halfway down the row: entry 1 is hit 1.5 rows below the top padding. A separator or a
    // taller row above the entry would shift it.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
    ui.click({menu->Pos.x + style.WindowPadding.x + 4.0f,
              menu->Pos.y + style.WindowPadding.y + line * (static_cast<float>(i) + 0.5f)},
             draw);
  }
  // A menu, not a modal box, is open.
  bool menu_open() {
    // An entry on the popup stack has no window until its popup is first drawn, hence the null
    // check. The import question is modal and is passed over, so tests can check that no menu
    // opened while it is up.
    for (const auto& popup : GImGui->OpenPopupStack) {
      if (popup.Window != nullptr && !(popup.Window->Flags & ImGuiWindowFlags_Modal)) return true;
    }
    return false;
  }
  // Clicks button i of the open import question (the pane drawn in every
  // frame: a box left out of a frame closes).
  void answer_question(std::size_t i) {
    std::uint64_t box = 0;
    wf::message_box::Layout l;
    frame([&](DrawArea& area) {
      draw(area);
      // The id must be built from the same name and parent key as the pane uses, or no stored
      // position is found. An import must be pending here, since its text is read to measure the
      // box.
      box = area.make_id("event-messages-import", key);
      l = wf::message_box::measure(ui.context(), msg::import_question_text(*state().pending_import),
                                   wf::MessageIcon::Question, wf::MessageButtons::YesNoCancel);
    });
    const auto at = haldora::common::stored_dialog_position(ui.context(), box);
    ASSERT_TRUE(at) << "no question shown";
    // Buttons are 88 wide with gaps of 10, so each starts 98 after the one before; adding 44 gives
    // its centre. Vertically, 31 is border plus title bar, 37 is the button height of 26 plus 11
    // below it, and 13 is half the height. For Cancel, i is 2 and the click lands 196 to the right
    // of Yes.
    const float left = at->x + 1.0f + l.content_width - 12.0f - l.buttons_width + 98.0f * static_cast<float>(i);
    ui.click({left + 44.0f, at->y + 31.0f + l.content_height - 37.0f + 13.0f}, draw);
  }
  // Draws before each test of the condition, so done() sees the state after at least one new
  // frame. It gives up after 5000 frames, each with a sleep of a millisecond, and returns false.
  template <class Pred>
  bool frames_until(Pred done) {
    for (int i = 0; i < 5000; ++i) {
      step();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Imports `file` through the Import menu and waits for its question.
  void import_file(const std::filesystem::path& file) {
    // The fake keeps every dialog it was asked for, so the wait is for one more than before.
    // Waiting for a fixed count of 1 would pass at once on a second import in the same test.
    const std::size_t before = dialogs->shown().size();
    click("toolStripDropDownButton1");
    choose(0);
    ASSERT_TRUE(dialogs->wait_shown(before + 1));
    EXPECT_EQ(dialogs->shown().back().dialog.title, "Import");
    dialogs->answer(std::vector<std::filesystem::path>{file});
    ASSERT_TRUE(frames_until([&] { return state().pending_import.has_value(); }));
    step();
  }

  std::shared_ptr<testkit::gui::FakeDialogs> dialogs;
  haldora::gui::GuiContextHandle handle;
  std::function<void(DrawArea&)> draw;
  std::uint64_t key = 0;
  std::vector<OutputMessage> single;
  std::vector<OutputMessage> repeatable;
  std::string project = "Bench";
  bool changed = false;
  // Counts the frames in which the pane reported a change, while changed holds only the last
  // frame's answer.
  int changes = 0;
};

TEST_F(EventPane, TheActiveListAlwaysHasASelectedRowWhenItHasRows) {
  repeatable = commands(2);
  step();
  // Rows in the repeatable list do not count here: the selection belongs to the active list, which
  // starts as the single one.
  EXPECT_EQ(state().selected, std::nullopt) << "the single list is active and empty";
  click("btnDelete");
  EXPECT_EQ(repeatable.size(), 2u) << "Remove is disabled without a selection";
  single = commands(3);
  step();
  EXPECT_EQ(state().selected, 0u);
  // Selecting the first row by itself is not reported as an edit.
  EXPECT_EQ(changes, 0);
}

TEST_F(EventPane, AddAppendsADefaultRowToTheChosenListAndSelectsIt) {
  repeatable = commands(2, 6);  // uids 6 and 7
  step();
  click("toolStripButton1");
  ASSERT_TRUE(menu_open());
  choose(0);
  ASSERT_EQ(single.size(), 1u);
  OutputMessage expected;
  expected.uid = 1;
  expected.can_id = 1;
  expected.dlc = 8;
  expected.data.assign(8, 0);
  expected.period = 100;
  EXPECT_EQ(single[0], expected);
  EXPECT_EQ(state().active_list, msg::look::EventList::Single);
  EXPECT_EQ(state().selected, 0u);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(menu_open());
  click("toolStripButton1");
  choose(1);
  ASSERT_EQ(repeatable.size(), 3u);
  // Uids are numbered within each list: the repeatable rows end at 7, so the new one gets 8, while
  // the single list above started at 1.
  EXPECT_EQ(repeatable.back().uid, 8u);
  EXPECT_EQ(state().active_list, msg::look::EventList::Repeatable);
  EXPECT_EQ(state().selected, 2u);
}

TEST_F(EventPane, RemoveAndTheMovesActOnTheSelectedRow) {
  single = commands(5);
  step();
  EXPECT_EQ(state().selected, 0u);
  click("btnUp");
  EXPECT_EQ(uids_of(single), (Uids{1, 2, 3, 4, 5})) << "Move Up is disabled on the first row";
  click("btnDown");
  click("btnDown");
  // Row 1 moves past 2 and then past 3, which shows that the second click acted on the moved row
  // and not on whichever row took its old place.
  EXPECT_EQ(uids_of(single), (Uids{2, 3, 1, 4, 5}));
  EXPECT_EQ(state().selected, 2u) << "the moved row stays selected";
  click("btnDelete");
  EXPECT_EQ(uids_of(single), (Uids{2, 3, 4, 5}));
  step();
  EXPECT_EQ(state().selected, 0u) << "after Remove the first row is selected";
  for (int i = 0; i < 3; ++i) click("btnDown");
  EXPECT_EQ(uids_of(single), (Uids{3, 4, 5, 2}));
  click("btnDown");
  EXPECT_EQ(uids_of(single), (Uids{3, 4, 5, 2})) << "Move Down is disabled on the last row";
  // The selection stood at index 3 and the new list has one row. Remove still works after a frame,
  // so the pane has brought the selection back into range.
  single = commands(1);
  step();
  click("btnDelete");
  EXPECT_TRUE(single.empty());
  EXPECT_EQ(state().selected, std::nullopt);
}

TEST_F(EventPane, ExportNeedsARowAndItsContextMenuWritesTheSingleRowsFirst) {
  step();
  click("toolStripButton3");
  secondary_click("toolStripButton3");
  EXPECT_FALSE(menu_open());
  EXPECT_TRUE(dialogs->shown().empty()) << "Export is disabled while both lists are empty";

  testkit::TempDir temp;
  single = commands(2);
  repeatable = commands(1);
  // Without this the row would have CAN id 0x700, like the first single row, and the order in the
  // file could not be checked.
  repeatable[0].can_id = 0x123;
  step();
  secondary_click("toolStripButton3");
  ASSERT_TRUE(menu_open());
  choose(0);
  ASSERT_TRUE(dialogs->wait_shown(1));
  dialogs->answer(std::vector<std::filesystem::path>{temp / "log.txt"});
  // The file is read only after the job has ended; earlier it might be absent or half written.
  ASSERT_TRUE(frames_until([&] { return state().job.empty(); }));
  const auto back = msg::file_formats::import_kvaser_log(testkit::TempDir::read(temp / "log.txt"));
  ASSERT_TRUE(back) << back.error();
  std::vector<std::uint32_t> ids;
  for (const auto& row : *back) ids.push_back(row.can_id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x700, 0x701, 0x123}));
  EXPECT_EQ(state().pending_text, std::nullopt);
}

TEST_F(EventPane, AnImportIsReplacedAppendedOrDroppedAsAnswered) {
  testkit::TempDir temp;
  const auto file = temp.write("commands.csv",
                               "List;Name;TxID\nSingle;a;0x10\nSingle;b;0x11\nSingle;c;0x12\nRepeat;d;0x20\nRepeat;e;0x21\n");
  struct Case {
    std::size_t button;  // Yes, No, Cancel
    Uids single;
    Uids repeatable;
  };
  // Yes replaces both lists and numbers them from 1. No appends, continuing after the highest uid
  // in each list: 4 and 9 are followed by 10, 11 and 12, and 7 by 8 and 9. Cancel leaves both as
  // they were.
  const Case cases[] = {
      {0, {1, 2, 3}, {1, 2}},
      {1, {4, 9, 10, 11, 12}, {7, 8, 9}},
      {2, {4, 9}, {7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    single = commands(1, 4);
    // The gap between 4 and 9 shows that appended rows do not fill free uids such as 5.
    single.push_back(commands(1, 9)[0]);
    repeatable = commands(1, 7);
    changes = 0;
    import_file(file);
    // The question holds the form: nothing reacts meanwhile.
    click("btnDelete");
    click("toolStripButton1");
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(single.size(), 2u);
    answer_question(c.button);
    EXPECT_EQ(uids_of(single), c.single);
    EXPECT_EQ(uids_of(repeatable), c.repeatable);
    // Replacing or appending counts as one change even though both lists are altered, and Cancel
    // as none.
    EXPECT_EQ(changes, c.button == 2 ? 0 : 1);
    EXPECT_FALSE(state().pending_import.has_value());
    if (c.button == 0) {
      EXPECT_EQ(single[2].can_id, 0x12u);
      EXPECT_EQ(single[2].name, "c");
    }
  }
}

TEST_F(EventPane, NothingReactsWhileAJobRuns) {
  single = commands(2);
  step();
  click("toolStripButton3");
  ASSERT_TRUE(dialogs->wait_shown(1));
  click("btnDelete");
  click("btnDown");
  click("toolStripButton1");
  EXPECT_FALSE(menu_open());
  EXPECT_EQ(uids_of(single), (Uids{1, 2}));
  click("toolStripButton3");
  dialogs->answer(std::nullopt);
  ASSERT_TRUE(frames_until([&] { return state().job.empty(); }));
  // Checked after the job has ended, so a second dialog from the Export click made during the job
  // would have been counted.
  EXPECT_EQ(dialogs->shown().size(), 1u);
  click("btnDelete");
  EXPECT_EQ(uids_of(single), (Uids{2})) << "the form takes input again";
}

TEST_F(EventPane, TheHostFindsTheCanBusOfThePaneOrSaysThereIsNone) {
  haldora_model::project::Project loaded;
  haldora_model::project::ProjectInterface lin;
  // This interface has the same index as the CAN one and comes first, so a search by index alone
  // would pick the wrong entry.
  lin.kind = haldora_model::buses::InterfaceKind::FlexRay;
  lin.index = 1;
  haldora_model::project::ProjectInterface can;
  can.kind = haldora_model::buses::InterfaceKind::CANFD;
  can.index = 1;
  haldora_model::buses::BusSettings bus;
  bus.ecu_commands_b = commands(2);
  can.settings = bus;
  loaded.interfaces = {lin, can};
  draw = [&](DrawArea& area) {
    key = area.make_id("event-messages-pane");
    if (msg::event_messages_host(area, handle, loaded, 1)) ++changes;
  };
  step();
  click("toolStripButton1");
  choose(1);
  const auto& edited = std::get<haldora_model::buses::BusSettings>(loaded.interfaces[1].settings);
  EXPECT_EQ(uids_of(edited.ecu_commands_b), (Uids{1, 2, 3}));
  EXPECT_EQ(changes, 1);

  // The earlier frames left state under this key. It is removed so that the last check can tell
  // whether drawing the missing bus creates any.
  ui.context().memory().remove<msg::EventPaneState>(key);
  bool drawn = true;
  draw = [&](DrawArea& area) { drawn = msg::event_messages_host(area, handle, loaded, 2); };
  step();
  EXPECT_FALSE(drawn);
  EXPECT_FALSE(ui.context().memory().read<msg::EventPaneState>(key).has_value()) << "no pane for a missing bus";
  EXPECT_EQ(haldora::common::project_has_no_text("CAN2 bus"), "This project has no CAN2 bus.");
}

TEST(CommandCountSummary, ShowsFifteenProblemsAndCountsTheRest) {
  struct Case {
    std::size_t problems;
    std::size_t lines;  // problem lines shown
    std::string tail;
  };
  // Fifteen is the limit: 15 problems are all listed with no closing line, while 20 list 15 and
  // end with the 5 left over.
  const Case cases[] = {{0, 0, "found."}, {2, 2, "Line 3: problem 2"}, {3, 3, "Line 4: problem 3"},
                        {15, 15, "Line 16: problem 15"}, {20, 15, "\n... and 5 more."}};
  for (const auto& c : cases) {
    msg::PendingImport import;
    import.single.resize(2);
    import.repeatable.resize(3);
    for (std::size_t i = 1; i <= c.problems; ++i) import.descriptions.push_back(fmt::format("Line {}: problem {}", i + 1, i));
    const std::string text = msg::command_count_summary(import);
    EXPECT_TRUE(text.starts_with("2 single and 3 repeated command(s) found.")) << text;
    EXPECT_TRUE(text.ends_with(c.tail)) << text;
    EXPECT_EQ(text.find("\n\nProblems:\n") != std::string::npos, c.problems > 0) << text;
    // Each problem line holds one colon and the heading one more, so colons count the lines shown:
    // 20 problems give 16 colons, less 1 is 15.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), ':')) - (c.problems > 0 ? 1 : 0), c.lines)
        << text;
  }
}

TEST(ImportQuestion, TheSentenceFollowsTheUiLanguage) {
  msg::PendingImport import;
  import.single.resize(1);
  EXPECT_EQ(msg::import_question_text(import),
            "1 single and 0 repeated command(s) found.\n\nReplace the current commands? Choose No to append.");
  // Only the question is expected in Chinese; the sentence with the counts stays in English in
  // both languages.
  const haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  EXPECT_EQ(msg::import_question_text(import),
            "1 single and 0 repeated command(s) found.\n\n是否替换当前命令？选择“否”将追加命令。");
}

}  // namespace event_pane_test
