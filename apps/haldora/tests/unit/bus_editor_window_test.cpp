// The bus editor window over an App: when it shows, how it closes, which
// page fits a selection, and the sentences of its short pages.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "../../../../libs/haldora-ui/tests/ui_fixture.hpp"
#include "app/app.hpp"
#include "bus_editor/can_bus/window.hpp"
#include "bus_editor/pages.hpp"
#include "bus_editor/window.hpp"
#include "panes/families.hpp"
#include "scheme/panes.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/i18n.hpp"
#include "testkit/configuration_codec.hpp"

namespace bus_editor_window_test {

namespace be = haldora::bus_editor;
namespace cb = haldora::bus_editor::can_bus;
using be::BusEditorSelection;
using cb::EditorPage;
using haldora::gui::DrawArea;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;

// Interface kinds as the selections in these tests carry them. The four numbers of a selection are
// its level, interface index, interface kind and element index, so {2, 2, kCanFd, 1} means the
// module at position 1 of CANFD2.
constexpr std::uint8_t kCan = 0, kCanFd = 1, kChannels = 5, kCustom = 7, kLin = 8;

// The standard interfaces, a CANFD2 bus, and modules: Can0 holds Log All,
// Errors, Filter, J1939, XCP and Analog; CANFD2 Log All (29), Filter, XCP;
// Lin0 Log All, Schedule, Filter.
Project sample_project() {
  Project project = haldora_model::project::new_project();
  haldora_model::project::add_standard_interfaces(project);
  haldora_model::project::push_interface(project, InterfaceKind::CANFD, 2);
  // Appends the modules to the interface with this kind and index, in the order given. That order
  // matters: a module's position here is the element index the tests select by. The lambda returns
  // nothing because FAIL() can only be used in a void function, and it leaves just the lambda, so
  // sample_project() still returns its project.
  auto add = [&](InterfaceKind kind, std::uint8_t index, std::vector<std::uint8_t> modules) {
    for (auto& i : project.interfaces) {
      if (i.kind != kind || i.index != index) continue;
      for (std::uint8_t m : modules) haldora_model::buses::push_bus_database(i.databases, m);
      return;
    }
    FAIL() << "no interface";
  };
  // Positions 0 to 5 on Can0. Selecting element 4 therefore reaches module 15, element 5 reaches
  // module 20, and element 6 is the first one past the end.
  add(InterfaceKind::Can, 0, {0, 17, 18, 19, 15, 20});
  add(InterfaceKind::CANFD, 2, {29, 18, 15});
  add(InterfaceKind::Lin, 0, {0, 30, 18});
  return project;
}

// Puts recorders in place of the real pages, so a test sees which page the window chose, and in
// which order, without depending on what that page draws. Each test starts with the sample
// project, editable, and no window requested by the fixture.
struct Editor : ui_test::FormTest {
  haldora::app::App app;
  std::vector<std::string> drawn;  // the seams that drew, in order
  std::vector<bool> enabled;       // whether each seam's area was enabled
  // What the recorded form, filter and J1939 pages return to the window. True stands for a page
  // that has just edited the project.
  bool page_changes = false;

  Editor() {
    // Aliases an empty shared_ptr, so the pointer owns nothing: the context belongs to the
    // fixture's ui, and destroying the app must not delete it.
    app.context = std::shared_ptr<haldora::gui::GuiContext>(std::shared_ptr<void>{}, &ui.context());
    app.project_window.project = sample_project();
    make_editable(true);
    auto record = [this](std::string name) {
      return [this, name](haldora::app::App&, DrawArea& area, const BusEditorSelection&) {
        drawn.push_back(name);
        enabled.push_back(area.enabled());
        // The cursor is kept so that the button does not decide where the Dummy below goes.
        const ImVec2 at = area.cursor();
        // The pages' OK button, 10 points in.
        haldora::bus_editor::widgets::ok_button(area, {{at.x + 10, at.y + 10}, {at.x + 85, at.y + 33}});
        ImGui::SetCursorScreenPos(at);
        // Gives the page a content size of 200 by 60, whatever the button takes up. The check that
        // the popup is at least 200 wide rests on it.
        ImGui::Dummy({200, 60});
        return page_changes;
      };
    };
    auto& pages = app.bus_editor.pages;
    pages.can_form = record("can form");
    pages.lin_page = record("lin page");
    pages.can_filters = record("filters");
    pages.j1939 = record("j1939");
    // Reports through the reference that an LDF is wanted, on every pass. Unlike the recorded
    // pages it draws no OK button and does not note whether its area was enabled.
    pages.lin_schedules = [this](haldora::app::App&, DrawArea&, const BusEditorSelection&, bool& ldf) {
      drawn.push_back("schedules");
      ldf = true;
      return false;
    };
    pages.open_lin_database_picker = [this](haldora::app::App&) { drawn.push_back("ldf picker"); };
    // Writes the reference down as kind/interface index/module kind, the form in which
    // PagesByKindInterfaceAndModule compares it.
    pages.item_settings = [this](DrawArea&, Project&, const be::ItemReference& item,
                                 const std::vector<haldora_services::rsa_keys::LoggerKey>&) {
      drawn.push_back("item " + std::to_string(item.kind) + "/" + std::to_string(item.interface_index) + "/" +
                      std::to_string(item.module_kind));
      return false;
    };
    pages.xcp_panel = [this](haldora::app::App&, DrawArea&, const BusEditorSelection&, ImVec2) {
      drawn.push_back("xcp");
      return be::XcpPanelOutcome{};
    };
    pages.forget_xcp_panel = [this](haldora::gui::GuiContext&) { drawn.push_back("forget xcp"); };
  }

  void make_editable(bool editable) {
    // The presence of a codec is what makes the editor editable here. The configuration counts as
    // loaded in both cases, so the codec is the one difference between them.
    app.project_window.codec = editable ? std::make_shared<testkit::ScriptedCodec>() : nullptr;
    app.project_window.configuration_loaded = true;
  }

  // The tree selects `selection` and the window is requested for it.
  void open(const BusEditorSelection& selection) {
    // The selection has to match the request before a frame is drawn, since the window gives up a
    // request that differs from the tree's selection.
    app.scheme.window.selection = selection;
    be::open_editor_window(app, selection, {100, 100});
  }

  ImDrawData& pass() {
    ImDrawData& data = frame([&](DrawArea& area) { cb::show_editor_window(app, area); });
    return data;
  }
  // Holds the key down for one frame only. Without the release it would still be down when the
  // next row of a test loop runs.
  void press(ImGuiKey key) {
    ui.headless().press_key(key);
    pass();
    ui.headless().release_key(key);
  }
  // Clicks at (141, 121): the window's corner at 100, one point of border, then 40 across and 20
  // down. The recorded pages put their button from 10 to 85 across and 10 to 33 down, so the point
  // lies well inside it.
  void click_ok() { ui.click({100 + 1 + 40, 100 + 1 + 20}, [&](DrawArea& area) { cb::show_editor_window(app, area); }); }
  bool shown() const { return be::editor_shown(app); }
};

TEST(BusEditorSelection, EqualityByKind) {
  struct Row {
    BusEditorSelection a, b;
    bool equal;
  };
  // The level decides which fields count: none for 0 and 255, index and kind for 1, the element as
  // well for 2, and the index alone for 3. Rows that differ only in an ignored field must compare
  // equal.
  const Row rows[] = {
      {{0, 1, 2, 3}, {0, 4, 5, 6}, true},       // the project, whatever else
      {{1, 1, kCan, 0}, {1, 1, kCan, 9}, true},  // a bus: the position is not its
      {{1, 1, kCan, 0}, {1, 2, kCan, 0}, false},
      {{1, 1, kCan, 0}, {1, 1, kLin, 0}, false},
      {{2, 1, kCan, 3}, {2, 1, kCan, 3}, true},
      {{2, 1, kCan, 3}, {2, 1, kCan, 4}, false},
      {{2, 1, kCan, 3}, {2, 0, kCan, 3}, false},
      {{2, 1, kCan, 3}, {2, 1, kLin, 3}, false},
      {{3, 4, 1, 1}, {3, 4, 7, 8}, true},  // another item: its number only
      {{3, 4, 1, 1}, {3, 5, 1, 1}, false},
      {{255, 0, 0, 0}, {255, 9, 9, 9}, true},
      {{255, 0, 0, 0}, {0, 0, 0, 0}, false},
      {{1, 0, kCan, 0}, {2, 0, kCan, 0}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.a == row.b, row.equal) << int(row.a.level) << " " << int(row.b.level);
    // Compared the other way round too, as an equality that favours its left operand would pass
    // the line above.
    EXPECT_EQ(row.b == row.a, row.equal);
  }
}

TEST_F(Editor, ShownWhileTheRequestIsTheTreesSelection) {
  const BusEditorSelection can0{1, 0, kCan, 0};
  open(can0);
  pass();
  pass();
  EXPECT_TRUE(shown());
  EXPECT_EQ(drawn.back(), "can form");
  ASSERT_TRUE(app.scheme.window.popup_rect);
  EXPECT_FLOAT_EQ(app.scheme.window.popup_rect->Min.x, 100);
  EXPECT_FLOAT_EQ(app.scheme.window.popup_rect->Min.y, 100);
  EXPECT_GE(app.scheme.window.popup_rect->GetWidth(), 200.0f);

  // Another tree selection hides it; selecting the bus again does not
  // bring it back.
  app.scheme.window.selection = {1, 1, kCan, 0};
  // Emptied here so that the check further down covers all the passes in between, not just the
  // last one.
  drawn.clear();
  pass();
  // Dropping the request itself, rather than merely not drawing, is what keeps the window away
  // when the same bus is selected again.
  EXPECT_EQ(app.bus_editor.pending.level, be::kNoWindow);
  EXPECT_FALSE(app.scheme.window.popup_rect);
  app.scheme.window.selection = can0;
  pass();
  pass();
  EXPECT_FALSE(shown());
  EXPECT_TRUE(drawn.empty());
  // Until it is requested again, with a fresh identity.
  const auto counter = app.bus_editor.counter;
  open(can0);
  pass();
  // Opening the same selection again counts as a new window, so the counter goes up by exactly
  // one.
  EXPECT_EQ(app.bus_editor.counter, counter + 1);
  EXPECT_EQ(drawn.back(), "can form");
}

TEST_F(Editor, EscapeOrOkCloses) {
  struct Case {
    BusEditorSelection selection;
    bool escape;
    bool editable;
    bool closes;
  };
  const Case cases[] = {
      {{1, 0, kCan, 0}, true, true, true},     {{1, 0, kCan, 0}, false, true, true},
      {{2, 0, kCan, 2}, true, true, true},     {{2, 0, kCan, 2}, false, true, true},
      {{1, 0, kLin, 0}, false, true, true},    {{3, 2, 0, 0}, true, true, true},
      // Not editable: the OK button is greyed and deaf, Escape still closes.
      {{1, 0, kCan, 0}, true, false, true},    {{1, 0, kCan, 0}, false, false, false},
      {{2, 0, kCan, 3}, true, false, true},
  };
  for (const Case& c : cases) {
    make_editable(c.editable);
    open(c.selection);
    pass();
    pass();
    ASSERT_TRUE(shown());
    ASSERT_TRUE(app.scheme.window.popup_rect);
    // Leaves a tab and an error behind, so that closing can be seen to reset both. In the row that
    // stays open the tab must survive as 1.
    app.bus_editor.state.can_tab = 1;
    app.bus_editor.state.apply_error = "late";
    // Forgets the passes before the input, so that front() belongs to a frame drawn from here on.
    enabled.clear();
    if (c.escape) {
      press(ImGuiKey_Escape);
    } else {
      click_ok();
    }
    pass();
    const std::string what = std::to_string(c.selection.level) + (c.escape ? " escape" : " ok") +
                             (c.editable ? "" : " not editable");
    EXPECT_EQ(!shown(), c.closes) << what;
    if (!enabled.empty()) {
      EXPECT_EQ(enabled.front(), c.editable) << what;
    }
    if (c.closes) {
      EXPECT_EQ(app.bus_editor.pending.level, be::kNoWindow) << what;
      EXPECT_EQ(app.scheme.window.selection.level, be::kProjectItself) << what;
      EXPECT_EQ(app.bus_editor.state.can_tab, 0) << what;
      EXPECT_FALSE(app.bus_editor.state.apply_error) << what;
      EXPECT_FALSE(app.scheme.window.popup_rect) << what;
    } else {
      EXPECT_EQ(app.scheme.window.selection, c.selection) << what;
      EXPECT_EQ(app.bus_editor.state.can_tab, 1) << what;
    }
    // The greyed OK row ends with its window still requested. Taking the request back lets the
    // next row start without it.
    be::take_pending_selection(app);
  }
}

TEST_F(Editor, TheConfigurationPaneDrawsTheWindow) {
  // The frame step has to come first: the hooks used below are expected to be in place once it has
  // run.
  haldora::bus_editor::family_hooks().frame_step(app);
  auto& hooks = app.scheme.hooks;
  ASSERT_TRUE(hooks.open_item_editor);
  // The pane checks the selection against the scheme's interfaces.
  app.scheme.window.interfaces = {{kCan, 0, {}}};
  app.scheme.window.selection = {1, 0, kCan, 0};
  hooks.open_item_editor(app.scheme.window.selection, {100, 100});
  // Draws through the configuration pane instead of calling show_editor_window directly, so this
  // test covers the hooks that connect the two.
  auto pane = [&](DrawArea&) { haldora::scheme::configuration_pane(ui.context(), app.scheme.window, hooks); };
  frame(pane);
  frame(pane);
  EXPECT_TRUE(shown());
  EXPECT_TRUE(app.scheme.window.popup_rect);
  EXPECT_EQ(drawn.back(), "can form");
  hooks.take_pending_selection();
  EXPECT_FALSE(shown());
  EXPECT_EQ(app.scheme.window.selection.level, be::kProjectItself);
}

TEST_F(Editor, XcpPanelInPlaceOfTheWindow) {
  open({2, 0, kCan, 4});
  pass();
  pass();
  // An exact list: one panel call for each pass, and no call to forget the panel while it is open.
  EXPECT_EQ(drawn, (std::vector<std::string>{"xcp", "xcp"}));
  EXPECT_FALSE(app.scheme.window.popup_rect);
  haldora::common::context_flag(ui.context());  // the panel's own close request
  pass();
  EXPECT_FALSE(shown());
  // Closing also has to forget the panel.
  EXPECT_EQ(drawn.back(), "forget xcp");
  EXPECT_EQ(app.scheme.window.selection.level, be::kProjectItself);
}

TEST_F(Editor, AChangeMarksTheProjectAndDropsOrphans) {
  // A digital-input trigger without any digital input is an orphan.
  haldora_model::project::ProjectTrigger orphan;
  orphan.source = haldora_model::project::trigger_source::Digital{};
  app.project_window.project.triggers.push_back(orphan);
  open({2, 0, kCan, 2});
  pass();
  // The first pass reports no change, so the orphan must still be there: triggers are cleaned up
  // in answer to an edit, not by drawing.
  EXPECT_FALSE(app.project_window.project_modified);
  EXPECT_EQ(app.project_window.project.triggers.size(), 1u);
  page_changes = true;
  pass();
  EXPECT_TRUE(app.project_window.project_modified);
  EXPECT_TRUE(app.project_window.project.triggers.empty());
}

TEST_F(Editor, ScheduleAsksForAnLdf) {
  open({2, 0, kLin, 1});
  pass();
  // Both entries come from a single pass. The page raises its flag and the window opens the picker
  // after the page has returned.
  EXPECT_EQ(drawn, (std::vector<std::string>{"schedules", "ldf picker"}));
}

TEST_F(Editor, StaleCloseRequestDoesNotCloseTheNextWindow) {
  haldora::common::context_flag(ui.context());
  pass();  // no window: the request is dropped
  open({1, 0, kCan, 0});
  pass();
  pass();
  EXPECT_TRUE(shown());
}

TEST_F(Editor, AccountRequestBecomesTheEditorsPage) {
  using haldora::project::EditorRequest;
  const std::pair<EditorRequest, std::uint8_t> rows[] = {
      {EditorRequest::MobileNetwork, 0}, {EditorRequest::FtpAccount, 2}, {EditorRequest::CloudAccount, 3}};
  for (const auto& [request, page] : rows) {
    app.project_window.editor_request = request;
    pass();
    EXPECT_FALSE(app.project_window.editor_request);
    // Page 1 is missing from the rows because none of these three requests leads to it.
    EXPECT_EQ(ui.context().memory().read<std::uint8_t>(be::account_editor_page_key()), page);
  }
}

TEST_F(Editor, PagesByKindInterfaceAndModule) {
  struct Row {
    BusEditorSelection selection;
    EditorPage page;
  };
  // A module's page follows from the kind found at the element's position and from the interface
  // it sits on: 18 is the filters page on Can0 but plain item settings on CANFD2 and Lin0. Only
  // Can and Lin have a page for a missing bus; a custom interface with index 9 still gets
  // NoSettings.
  const Row rows[] = {
      {{0, 0, 0, 0}, EditorPage::Summary},
      {{1, 0, kCan, 0}, EditorPage::CanForm},
      {{1, 7, kCan, 0}, EditorPage::CanMissing},
      {{1, 0, kLin, 0}, EditorPage::LinPage},
      {{1, 5, kLin, 0}, EditorPage::LinMissing},
      {{1, 2, kCanFd, 0}, EditorPage::NoSettings},
      {{1, 0, kChannels, 0}, EditorPage::NoSettings},
      {{1, 0, kCustom, 0}, EditorPage::NoSettings},
      {{1, 9, kCustom, 0}, EditorPage::NoSettings},
      {{2, 0, kCan, 0}, EditorPage::LogAll},
      {{2, 2, kCanFd, 0}, EditorPage::LogAll},  // 29
      {{2, 0, kLin, 0}, EditorPage::LogAll},
      {{2, 0, kCan, 1}, EditorPage::Errors},
      {{2, 0, kCan, 2}, EditorPage::CanFilters},
      {{2, 2, kCanFd, 1}, EditorPage::ItemSettings},  // a filter only on Can
      {{2, 0, kLin, 2}, EditorPage::ItemSettings},
      {{2, 0, kCan, 3}, EditorPage::J1939},
      {{2, 0, kCan, 4}, EditorPage::XcpPanel},
      {{2, 2, kCanFd, 2}, EditorPage::XcpPanel},
      {{2, 0, kLin, 1}, EditorPage::LinSchedules},
      {{2, 0, kCan, 5}, EditorPage::ItemSettings},
      {{2, 0, kCan, 6}, EditorPage::Nothing},  // past the module list
      {{2, 3, kLin, 0}, EditorPage::Nothing},  // no such interface
      {{3, 2, 0, 0}, EditorPage::ItemSettings},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cb::editor_page(app.project_window.project, row.selection), row.page)
        << int(row.selection.level) << "/" << int(row.selection.interface_index) << "/"
        << int(row.selection.interface_kind) << "/" << row.selection.element_index;
  }
  // The item settings panel is told which item it edits.
  open({2, 0, kCan, 5});
  pass();
  open({3, 2, 0, 0});
  pass();
  // The first entry is module 20, found at position 5 of Can0. The second is an item of its own,
  // where only the number 2 carries over.
  EXPECT_EQ(drawn, (std::vector<std::string>{"item 0/0/20", "item 1/2/0"}));
}

TEST_F(Editor, AMissingModuleDrawsNothing) {
  open({2, 0, kCan, 6});
  pass();
  ImDrawData& data = pass();
  EXPECT_TRUE(shown());
  EXPECT_TRUE(drawn.empty());
  // Black is the ink of the sentence pages when editable, so no black vertices means no sentence
  // was drawn in the open window.
  EXPECT_EQ(testkit::gui::vertices_of(data, haldora::editors::winforms::rgb(0x000000)).count, 0);
}

TEST_F(Editor, InformationPagesDrawTheirSentence) {
  for (const BusEditorSelection& selection :
       {BusEditorSelection{2, 0, kCan, 1}, BusEditorSelection{1, 2, kCanFd, 0}}) {
    open(selection);
    pass();
    ImDrawData& data = pass();
    const auto ink = testkit::gui::vertices_of(data, haldora::editors::winforms::rgb(0x000000));
    // ImGui draws a glyph as a quad of four vertices, so more than 40 means more than ten visible
    // characters.
    EXPECT_GT(ink.count, 40);
    // The text starts 12 points in from the window's corner at 100, with one point of tolerance
    // for glyph edges.
    EXPECT_GE(ink.min.x, 100 + 12 - 1);
    EXPECT_GE(ink.min.y, 100 + 12 - 1);
    // Greyed when not editable.
    make_editable(false);
    pass();
    ImDrawData& grey = pass();
    EXPECT_EQ(testkit::gui::vertices_of(grey, haldora::editors::winforms::rgb(0x000000)).count, 0);
    EXPECT_GT(testkit::gui::vertices_of(grey, haldora::editors::winforms::kDisabledText).count, 40);
    // Undone for the next selection in the loop, which expects black text first.
    make_editable(true);
  }
}

TEST(BusEditorSentences, EnglishAndChinese) {
  using haldora::i18n::UiLanguage;
  struct Row {
    // A function rather than a finished string, so that the sentence is made while the row's
    // language is in force.
    std::string (*make)();
    const char* english;
    const char* chinese;
  };
  // The log-all sentence takes the interface kind and writes the bus as Can0, while the other
  // sentences take a number alone and write CAN3 or LIN1.
  const Row rows[] = {
      {[] { return be::log_all_sentence(InterfaceKind::Can, 0); },
       "All messages from Can0 are logged to the internal storage.", "Can0 的全部报文将记录到内部存储。"},
      {[] { return be::log_all_sentence(InterfaceKind::CANFD, 2); },
       "All messages from CANFD2 are logged to the internal storage.", "CANFD2 的全部报文将记录到内部存储。"},
      {[] { return be::errors_sentence(3); }, "Errors from CAN3 are logged to the internal storage.",
       "CAN3 的错误将记录到内部存储。"},
      {[] { return be::can_missing_sentence(3); }, "CAN3 is not in this project.", "此项目中没有 CAN3。"},
      {[] { return be::lin_missing_sentence(1); }, "LIN1 is not in this project.", "此项目中没有 LIN1。"},
  };
  for (const Row& row : rows) {
    {
      // The braces end this guard before the Chinese one begins, so the two never overlap.
      const haldora::i18n::LanguageGuard guard(UiLanguage::English);
      EXPECT_EQ(row.make(), row.english);
    }
    const haldora::i18n::LanguageGuard guard(UiLanguage::Chinese);
    EXPECT_EQ(row.make(), row.chinese);
  }
}

}  // namespace bus_editor_window_test
