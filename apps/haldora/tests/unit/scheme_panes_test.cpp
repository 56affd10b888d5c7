/*
 * Checks the scheme panes from their small decision functions up to whole frames drawn in a
 * headless ImGui context. Hovers and removals are passed between panes through the GuiContext: one
 * pane writes a value with its frame number, and the reader accepts it only while it is fresh. The
 * plain tests call functions that need no context; those on SchemeFixture share its headless
 * screen, fonts and icon loader. The last two draw panes with stub hooks and record what the panes
 * ask for.
 */
#include <gtest/gtest.h>
#include <imgui.h>

#include "haldora/gui/fonts.hpp"
#include "haldora/icons.hpp"
#include "scheme/panes.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/headless.hpp"

namespace scheme_panes_test {

using namespace haldora::scheme;

struct SchemeFixture : ::testing::Test {
  // Must be declared before context, which is built from headless.context(); members are
  // initialised in the order of their declaration.
  testkit::gui::HeadlessContext headless{{800.0f, 600.0f}};
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};

  SchemeFixture() {
    haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    // Called for its side effect: it builds the font atlas from the fonts just loaded. The pixels
    // and the size are not used.
    headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    context.set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    haldora::icons::register_icon_loader(context);
  }
};

TEST(SchemeTools, ElementCodesAndEditors) {
  // Tool numbers and element codes are separate series: tool 1 gives code 17 and tool 9 gives code
  // 10. Tool 18 is the last with a code here; 19 and 255 give 255, meaning none.
  const std::pair<ToolKind, std::uint8_t> rows[] = {{0, 0},   {1, 17},  {4, 5},   {6, 29},  {9, 10},
                                                    {13, 33}, {14, 34}, {18, 32}, {19, 255}, {255, 255}};
  for (const auto& [tool, code] : rows) EXPECT_EQ(tool_element_code(tool), code) << int(tool);
  EXPECT_TRUE(element_has_editor(10));
  EXPECT_TRUE(element_has_editor(34));
  EXPECT_FALSE(element_has_editor(0));
  EXPECT_FALSE(element_has_editor(29));
  EXPECT_FALSE(element_has_editor(255));
}

TEST_F(SchemeFixture, HoverCountsForOneFrame) {
  EXPECT_TRUE(write_hover(context, 2, 10));
  EXPECT_FALSE(write_hover(context, 2, 10));  // unchanged: no repaint asked
  const auto hover = context.memory().read<ToolHover>(hover_key());
  // Tool 2 has code 18. The hover was written in frame 10 and holds for frames 10 and 11, so a
  // pane drawn earlier in the frame can still show it on its next turn; in frame 12 it has lapsed.
  EXPECT_EQ(highlighted_code(std::nullopt, hover, 10, true), 18);
  EXPECT_EQ(highlighted_code(std::nullopt, hover, 11, true), 18);
  EXPECT_EQ(highlighted_code(std::nullopt, hover, 12, true), 255);
  EXPECT_EQ(highlighted_code(std::nullopt, hover, 10, false), 255);
  // A tool given directly wins over the hover: tool 9 yields its own code 10, not the hovered 18.
  EXPECT_EQ(highlighted_code(ToolKind{9}, hover, 10, true), 10);
  EXPECT_EQ(highlighted_code(std::nullopt, std::nullopt, 10, true), 255);
  // Writing kNoTool counts as a change and replaces the earlier hover, so frame 11 highlights
  // nothing although the old entry would still have been fresh.
  EXPECT_TRUE(write_hover(context, kNoTool, 11));
  EXPECT_EQ(highlighted_code(std::nullopt, context.memory().read<ToolHover>(hover_key()), 11, true), 255);
  EXPECT_EQ(dragged_code(ToolKind{3}, true), 19);
  EXPECT_EQ(dragged_code(ToolKind{3}, false), 255);
  EXPECT_EQ(dragged_code(std::nullopt, true), 255);
}

TEST_F(SchemeFixture, RemovalTakenOnceAndOnlyWhenValid) {
  struct Row {
    std::uint8_t element;
    int written, now;
    bool editable, removes;
  };
  // A removal written in frame 5 is accepted in frames 5 and 6 and has lapsed in frame 7. Element
  // 253 is still accepted, while 254 and 255 never remove anything, and neither does a project
  // that can't be edited.
  const Row rows[] = {
      {7, 5, 5, true, true},  {7, 5, 6, true, true},    {7, 5, 7, true, false},
      {253, 5, 6, true, true}, {254, 5, 6, true, false}, {255, 5, 6, true, false}, {7, 5, 6, false, false},
  };
  for (const Row& row : rows) {
    write_removal(context, SchemeItemRef{42, row.element, 3}, row.written);
    const auto action = take_removal(context, row.now, row.editable);
    EXPECT_EQ(action.has_value(), row.removes) << int(row.element) << " " << row.now;
    if (action) {
      ASSERT_EQ(action->index(), kRemoveAction);
      const auto& remove = std::get<haldora::project::action::DeleteItem>(*action);
      EXPECT_EQ(remove.interface_kind, row.element);
      EXPECT_EQ(remove.interface_index, 3);
      EXPECT_EQ(remove.position, 42u);
    }
    // Emptied whatever the outcome.
    EXPECT_FALSE(take_removal(context, row.now, true));
  }
}

TEST(SchemeSelection, VanishedInterfacesAndEditorRules) {
  // Each interface is its kind, its index and its element codes. A selection is level, interface
  // index, interface kind and element index, so {2, 0, 1, 1} means element 1 of kind 1, index 0,
  // which is code 10.
  const std::vector<SchemeInterface> interfaces = {{1, 0, {0, 10, 29}}, {2, 1, {18}}};
  struct Row {
    PendingSelection selection;
    std::uint8_t level_after;
    bool opens;
  };
  const Row rows[] = {
      {{1, 0, 1, 0}, 1, true},
      {{1, 5, 1, 0}, 0, false},   // the interface was removed
      {{2, 0, 1, 1}, 2, true},    // element code 10 has an editor
      {{2, 0, 1, 2}, 2, false},   // code 29 has none
      {{2, 0, 1, 3}, 0, false},   // element index out of range
      {{2, 1, 3, 0}, 0, false},   // no interface of that kind
      {{3, 0, 9, 0}, 3, true},
      {{3, 1, 9, 0}, 3, false},   // third kind with interface byte 1
      {{0, 0, 1, 0}, 0, false},
  };
  for (const Row& row : rows) {
    // checked_selection drops a selection whose target is gone to level 0, and opens_editor then
    // judges the result. Level 3 is not matched against the interfaces: kind 9 is not in the list,
    // yet the level stays 3.
    const PendingSelection checked = checked_selection(row.selection, interfaces);
    EXPECT_EQ(checked.level, row.level_after) << int(row.selection.level) << "/" << int(row.selection.interface_index);
    EXPECT_EQ(opens_editor(checked, interfaces), row.opens) << int(row.selection.level);
  }
}

TEST(SchemeSelection, PressOutsideThePopupCloses) {
  const std::optional<ImRect> popup = ImRect(100, 100, 300, 300);
  // A press closes the popup only if the first three flags are all true, the last is false and the
  // point lies outside the rectangle. Without a rectangle every point counts as outside.
  EXPECT_TRUE(press_closes_popup(true, true, true, {50, 50}, popup, false));
  EXPECT_TRUE(press_closes_popup(true, true, true, {50, 50}, std::nullopt, false));
  EXPECT_FALSE(press_closes_popup(true, true, true, {150, 150}, popup, false));
  EXPECT_FALSE(press_closes_popup(true, true, true, {50, 50}, popup, true));
  EXPECT_FALSE(press_closes_popup(true, true, false, {50, 50}, popup, false));
  EXPECT_FALSE(press_closes_popup(true, false, true, {50, 50}, popup, false));
  EXPECT_FALSE(press_closes_popup(false, true, true, {50, 50}, popup, false));
}

TEST_F(SchemeFixture, DropOnToolsPaneRemovesThroughTheScheme) {
  const ImRect pane(0, 0, 200, 400);
  ToolsHooks tools;
  tools.tools_palette = [] { return kNoTool; };
  std::vector<ProjectAction> applied;
  SchemeHooks scheme;
  scheme.project_editable = [] { return true; };
  scheme.apply_action = [&](const ProjectAction& action) { applied.push_back(action); };
  SchemeWindow window;
  const SchemeItemRef item{7, 18, 1};
  ToolsPaneDrawn drawn;
  // Draws one frame with the Tools pane before the Configuration pane. That order lets a drop on
  // the first be applied by the second within the same frame.
  auto frame = [&](bool dragging) {
    headless.frame([&] {
      // An external drag source needs no widget under the mouse, so the drag can be simulated
      // without drawing the scheme item itself.
      if (dragging && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceExtern)) {
        ImGui::SetDragDropPayload(kSchemeItemPayload, &item, sizeof item);
        ImGui::EndDragDropSource();
      }
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({200, 400});
      ImGui::Begin("tools", nullptr, ImGuiWindowFlags_NoDecoration);
      drawn = tools_pane(context, pane, tools);
      ImGui::End();
      ImGui::SetNextWindowPos({200, 0});
      ImGui::SetNextWindowSize({600, 400});
      ImGui::Begin("configuration", nullptr, ImGuiWindowFlags_NoDecoration);
      configuration_pane(context, window, scheme);
      ImGui::End();
    });
  };
  headless.move_mouse({500, 200});
  headless.press_mouse();
  frame(true);
  frame(true);
  EXPECT_TRUE(drawn.drop_zone);
  EXPECT_EQ(drawn.zone_alpha, 170);
  // The mouse moves from x = 500 to x = 100, inside the 200 wide Tools pane. The zone's alpha
  // rises from 170 to 230, but nothing is applied while the button is held.
  headless.move_mouse({100, 200});
  frame(true);
  EXPECT_EQ(drawn.zone_alpha, 230);
  EXPECT_TRUE(applied.empty());
  headless.release_mouse();
  frame(false);
  // Taken by the Configuration pane drawn after the Tools pane.
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].index(), kRemoveAction);
  // DeleteItem lists index, kind and position, the reverse of SchemeItemRef: {7, 18, 1} becomes
  // {1, 18, 7}.
  EXPECT_EQ(std::get<haldora::project::action::DeleteItem>(applied[0]),
            (haldora::project::action::DeleteItem{1, 18, 7}));
  frame(false);
  EXPECT_FALSE(drawn.drop_zone);
  EXPECT_EQ(applied.size(), 1u);
}

TEST_F(SchemeFixture, PressOverAFloatingWindowKeepsThePopup) {
  SchemeWindow window;
  window.open_editor = OpenEditor{3, 2};
  window.popup_rect = ImRect(300, 300, 400, 400);
  int popup_draws = 0, closed = 0;
  SchemeHooks scheme;
  scheme.project_editable = [] { return true; };
  scheme.show_bus_popup = [&] { ++popup_draws; };
  scheme.take_pending_selection = [&] { ++closed; };
  auto frame = [&] {
    headless.frame([&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({800, 600});
      // Keeps the full-size dock behind the floating pane even after a press on it; otherwise it
      // would come to the front and cover the pane.
      ImGui::Begin("dock", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
      configuration_pane(context, window, scheme);
      ImGui::End();
      ImGui::SetNextWindowPos({600, 0});
      ImGui::SetNextWindowSize({200, 200});
      ImGui::Begin("floating pane", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::End();
    });
  };
  auto press_at = [&](ImVec2 at) {
    headless.move_mouse(at);
    frame();
    headless.press_mouse();
    frame();
    headless.release_mouse();
    frame();
  };
  frame();
  press_at({700, 100});  // inside the floating window
  EXPECT_EQ(closed, 0);
  press_at({350, 350});  // inside the popup's rectangle
  EXPECT_EQ(closed, 0);
  // press_at draws three frames, so the difference below is 3 regular draws plus the extra one
  // before closing.
  const int before = popup_draws;
  press_at({100, 500});  // on the docked panes
  EXPECT_EQ(closed, 1);
  // The bus popup is drawn once more before closing, and once every frame.
  EXPECT_EQ(popup_draws - before, 4);
}

}  // namespace scheme_panes_test
