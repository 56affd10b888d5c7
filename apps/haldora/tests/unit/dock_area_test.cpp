/*
 * Drives the docking area without a screen and checks the resulting state, layout and painted
 * vertices. Tests that use the pointer fill a DockState by hand, draw frames so that the layout
 * and pane rectangles exist, and compute from those where to point. Pointer and key changes take
 * effect with the next frame, so each step of a gesture is followed by one. Other tests call the
 * rules for resizing, actions, sides and clamping directly on a state, some without drawing at
 * all.
 */
#include <gtest/gtest.h>
#include <cfloat>

#include "dock/area.hpp"
#include "dock/floating.hpp"
#include "dock/frame_helpers.hpp"
#include "dock/frame_input.hpp"
#include "dock/pane_frame.hpp"
#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "dock_area_harness.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"

namespace dock_area_test {

using namespace haldora::dock;
using namespace dock_test;

constexpr PaneKind kSummary = pane(PaneTag::Summary);
constexpr PaneKind kExport = pane(PaneTag::ExportSettings);

// Tools | document, over the whole 1000 × 600 display.
void tools_and_document(DockState& state, std::vector<PaneKind> tools, std::vector<PaneKind> documents) {
  // The First rule gives the left child 300 pixels and leaves the rest to the document side. With
  // the 4-pixel bar, a display 1000 wide is shared as 300 for the tools and 696 for the documents.
  state.tree = split(SplitDirection::Horizontal, SplitRule::First, 300, dock_test::tabs(tools), document(documents));
  // The tree says where a pane belongs and places says how it is shown now. Both are needed, since
  // a floating or auto-hidden pane may keep its leaf in the tree.
  for (const PaneKind& p : tools) state.places[p] = TabPlace::Docked;
  for (const PaneKind& p : documents) state.places[p] = TabPlace::Docked;
}

// Finds the leaf whose visible tab is the pane; a pane behind another tab gives null. The pointer
// leads into the layout's vector, so it is good only until that vector changes, and the layout is
// empty before the first frame.
const LeafRect* leaf_showing(const DockState& state, const PaneKind& pane) {
  for (const LeafRect& leaf : state.layout.leaves)
    if (leaf.shown == pane) return &leaf;
  return nullptr;
}

TEST(DockArea, HiddenPaneClosedAtTheStartOfTheNextFrameOnce) {
  AreaHarness area;
  tools_and_document(area.state, {kTools}, {kLive});
  // Streaming has to be on, so that closing the Live pane has something to stop.
  area.live.streaming = true;
  area.frame();
  reset_to_default(area.state);  // hides Live: its close is queued
  ASSERT_FALSE(area.state.closed_panes.empty());
  // Hiding only queues the close; the stop request must not appear before the next frame works
  // through the queue.
  EXPECT_FALSE(area.live.stop_requested);
  area.frame();
  EXPECT_TRUE(area.live.stop_requested);
  EXPECT_EQ(area.live.status, "Stopping…");
  EXPECT_TRUE(area.state.closed_panes.empty());
  // Put back by hand, so that a second handling of the same close would set it again and be seen.
  area.live.stop_requested = false;
  area.frame();
  EXPECT_FALSE(area.live.stop_requested);
}

TEST(DockArea, EmptyDocumentAreaAndToolStrip) {
  AreaHarness area;
  tools_and_document(area.state, {kTools, kLibrary}, {});
  area.frame();
  // Draws a second frame and inspects that one, when the layout from the first is already in
  // place.
  const ImDrawData& data = area.frame();
  const ImRect document = area.state.layout.document_rect;
  ASSERT_GT(document.GetWidth(), 0.0f);
  EXPECT_TRUE(filled(data, document, colour(0xF5F5F5)));
  // Two shown tabs: a strip at the bottom of the leaf, the frame ends above.
  const LeafRect* tools = leaf_showing(area.state, kTools);
  ASSERT_NE(tools, nullptr);
  // The strip takes the lowest 21 pixels of the leaf: with a bottom edge at 600 it runs from 579
  // to 600.
  const ImRect strip(tools->rect.Min.x, tools->rect.Max.y - 21.0f, tools->rect.Max.x, tools->rect.Max.y);
  EXPECT_TRUE(filled(data, strip, colour(0xEFEFF2)));

  // One shown tab: no strip.
  AreaHarness single;
  tools_and_document(single.state, {kTools}, {});
  single.frame();
  const ImDrawData& one = single.frame();
  const LeafRect* alone = leaf_showing(single.state, kTools);
  ASSERT_NE(alone, nullptr);
  // One corner is enough here, because a filled strip would have a vertex exactly at this point.
  EXPECT_FALSE(painted_at(one, ImVec2(alone->rect.Min.x, alone->rect.Max.y - 21.0f), colour(0xEFEFF2)));
}


// Tab widths follow their titles, so click positions are computed from this measure. It uses the
// current context's font at 12 pixels, which needs a harness that has already drawn a frame.
float title_width(const char* title) { return ImGui::GetFont()->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, title).x; }

TEST(DockArea, CaptionColourFollowsTheFocus) {
  struct Row {
    PaneKind focused;
    ImU32 tools_caption;
  };
  // The Tools caption is teal while Tools has the focus and the strip's grey while Live has it.
  // The focus is set in the state, so no click is involved.
  const Row rows[] = {{kTools, colour(0x1DA099)}, {kLive, colour(0xEFEFF2)}};
  for (const Row& row : rows) {
    AreaHarness area;
    tools_and_document(area.state, {kTools}, {kLive});
    area.state.focused_pane = row.focused;
    area.frame();
    const ImDrawData& data = area.frame();
    const LeafRect* leaf = leaf_showing(area.state, kTools);
    ASSERT_NE(leaf, nullptr);
    EXPECT_TRUE(filled(data, ImRect(leaf->rect.Min, ImVec2(leaf->rect.Max.x, leaf->rect.Min.y + 23.0f)),
                       row.tools_caption));
  }
}

TEST(DockArea, SplitterDragMovesTheBar) {
  // 1004 px wide: the split shares 1000 px, its bar lies at 700..704.
  AreaHarness area({1004.0f, 600.0f});
  // Under the Second rule the 300 belongs to the right child, so the left one gets 1000 - 300 =
  // 700 and the bar starts there.
  area.state.tree = split(SplitDirection::Horizontal, SplitRule::Second, 300, dock_test::tabs({kTools}), document());
  area.state.places[kTools] = TabPlace::Docked;
  area.frames(2);
  ASSERT_EQ(area.state.layout.splitters.size(), 1u);
  ASSERT_FLOAT_EQ(area.state.layout.splitters[0].length, 1000.0f);
  // Hovers the bar for a frame before the press, so that the press falls on a widget the toolkit
  // already knows is under the pointer.
  area.move({702, 300});
  area.press({702, 300});
  area.ui.move_mouse({712, 300});
  area.frame();
  area.release();
  const auto& root = std::get<DockSplit>(area.state.tree.node);
  // Moving the bar 10 pixels right takes them from the second child: 300 - 10 = 290.
  EXPECT_FLOAT_EQ(root.value, 290.0f);
}

TEST(DockArea, PendingResizeRules) {
  struct Row {
    const char* name;
    SplitRule rule;
    float value;
    float delta;
    float expected;
  };
  // With a length of 1000, a share moves by delta / length: 0.5 + 10 / 1000 = 0.51. Pixel sizes
  // stop 40 from either end, so 200 - 500 ends at 40 and 200 + 5000 at 960. The second child
  // shrinks when the bar goes right, so 300 - 5000 also ends at 40. The 40-pixel end applies to
  // shares too: 960 / 1000 = 0.96, which is reached before 0.98.
  const Row rows[] = {
      {"second, 10 right", SplitRule::Second, 300, 10, 290},
      {"share, 10 right", SplitRule::Share, 0.5f, 10, 0.51f},
      {"first, 10 left", SplitRule::First, 200, -10, 190},
      {"first stops 40 from the start", SplitRule::First, 200, -500, 40},
      {"first stops 40 from the end", SplitRule::First, 200, 5000, 960},
      {"second stops 40 from the end", SplitRule::Second, 300, 5000, 40},
      {"share kept within 0.98", SplitRule::Share, 0.5f, 5000, 0.96f},
  };
  for (const Row& row : rows) {
    DockState state;
    state.tree = split(SplitDirection::Horizontal, row.rule, row.value, dock_test::tabs({kTools}), document());
    // The empty path names the root split; the last value is the length in pixels that the two
    // children share.
    apply_resizes(state, {PendingResize{{}, row.delta, 1000.0f}});
    EXPECT_NEAR(std::get<DockSplit>(state.tree.node).value, row.expected, 1e-4f) << row.name;
  }
  // A split drawn squeezed keeps the size it was drawn at before the drag.
  {
    // The stored size is 300, but only 200 pixels are there and the child was drawn at 120. The
    // drag starts from what the user saw: 120 + 10 = 130. Starting from the stored 300 would run
    // into the end at 160 and make the bar jump.
    DockState squeezed;
    squeezed.tree = split(SplitDirection::Vertical, SplitRule::First, 300, dock_test::tabs({kTools}), document());
    SplitterRect bar;
    bar.length = 200.0f;
    bar.first_length = 120.0f;
    bar.squeezed = true;
    // No frame is drawn in this case, so the rectangle that drawing would have recorded is put
    // into the layout by hand.
    squeezed.layout.splitters.push_back(bar);
    apply_resizes(squeezed, {PendingResize{{}, 10.0f, 200.0f}});
    EXPECT_FLOAT_EQ(std::get<DockSplit>(squeezed.tree.node).value, 130.0f);
  }
  // A short split: the ends are half its length; shares stay in 0.02..0.98.
  DockState state;
  state.tree = split(SplitDirection::Horizontal, SplitRule::Share, 0.5f, dock_test::tabs({kTools}), document());
  // A length of 20 cannot leave 40 at both ends, so the margin becomes 10 from each side and the
  // middle is the only place left: 10 / 20 = 0.5.
  apply_resizes(state, {PendingResize{{}, -500.0f, 20.0f}});
  EXPECT_FLOAT_EQ(std::get<DockSplit>(state.tree.node).value, 0.5f);
  state.tree = split(SplitDirection::Horizontal, SplitRule::Share, 0.01f, dock_test::tabs({kTools}), document());
  // Even a drag of zero applies the limits: with a length of 1 the margin is 0.5, so the share of
  // 0.01 is lifted to 0.5.
  apply_resizes(state, {PendingResize{{}, 0.0f, 1.0f}});
  EXPECT_FLOAT_EQ(std::get<DockSplit>(state.tree.node).value, 0.5f);
  // A path that leads to no split changes nothing.
  apply_resizes(state, {PendingResize{{0, 1}, 30.0f, 1000.0f}});
  EXPECT_FLOAT_EQ(std::get<DockSplit>(state.tree.node).value, 0.5f);
}

TEST(DockArea, PressSelectsTheLeafThenTheTabActivates) {
  AreaHarness area;
  tools_and_document(area.state, {kTools, kLibrary}, {kLive});
  area.state.focused_pane = kLive;
  area.frames(2);
  const LeafRect* leaf = leaf_showing(area.state, kTools);
  ASSERT_NE(leaf, nullptr);
  // Adds up where the second tab starts: 2 pixels of indent, the first tab at title width plus 16,
  // then a gap of 1. The click goes 10 pixels into the tab, halfway up the 21-pixel strip.
  const float x = leaf->rect.Min.x + 2.0f + title_width("Tools") + 16.0f + 1.0f;
  const ImVec2 library_tab{x + 10.0f, leaf->rect.Max.y - 10.5f};
  area.move(library_tab);
  area.press(library_tab);
  // The press focuses the leaf through the tab it is showing, which is still Tools; the tab under
  // the pointer takes over on the release.
  EXPECT_EQ(area.state.focused_pane, kTools);
  area.release();
  EXPECT_EQ(area.state.focused_pane, kLibrary);
  auto found = tree::find_leaf(area.state.tree, kLibrary);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found->first.active, 1u);
}

TEST(DockArea, TogglePinOfADocumentTabGoesByItsStandardPosition) {
  AreaHarness area;
  // Tools sits among the document tabs although it is a tool pane, so its current leaf cannot tell
  // which edge it should go to.
  area.state.tree =
      split(SplitDirection::Horizontal, SplitRule::First, 250, dock_test::tabs({kProjects}), document({kLive, kTools}));
  for (const PaneKind& p : {kProjects, kLive, kTools}) area.state.places[p] = TabPlace::Docked;
  apply_actions(area.state, area.viewer, {DockAction{kTools, DockActionKind::TogglePin}});
  EXPECT_EQ(tab_place(area.state, kTools), TabPlace::AutoHide);
  EXPECT_EQ(area.state.edges.at(kTools), DockSide::Left);
  // The pane leaves the document tabs but keeps a tab elsewhere in the tree, which is the place
  // the second toggle docks it to.
  EXPECT_FALSE(tree::in_document_tabs(area.state.tree, kTools));
  EXPECT_TRUE(tree_contains_tab(area.state.tree, kTools));
  EXPECT_EQ(area.state.focused_pane, kTools);
  apply_actions(area.state, area.viewer, {DockAction{kTools, DockActionKind::TogglePin}});
  EXPECT_EQ(tab_place(area.state, kTools), TabPlace::Docked);
  EXPECT_FALSE(tree::in_document_tabs(area.state.tree, kTools));
  check_invariants(area.state.tree);
}

TEST(DockArea, GroupGoesToOneStripAndComesBackTogether) {
  AreaHarness area;
  tools_and_document(area.state, {kTools, kLibrary}, {kLive});
  area.frames(2);
  // Taken before the action, because the docked width becomes the slide-out size of every pane in
  // the group.
  const float width = area.state.pane_rects.at(kTools).GetWidth();
  // The action names Tools alone, yet Library shares its leaf and has to go to the same strip.
  apply_actions(area.state, area.viewer, {DockAction{kTools, DockActionKind::MakeAutoHide}});
  for (const PaneKind& p : {kTools, kLibrary}) {
    EXPECT_EQ(tab_place(area.state, p), TabPlace::AutoHide);
    EXPECT_EQ(area.state.edges.at(p), DockSide::Left);
    EXPECT_FLOAT_EQ(area.state.slide_sizes.at(p), width);
  }
  area.frames(2);
  // The left strip is 22 pixels wide and is taken off the central area.
  EXPECT_FLOAT_EQ(area.state.central_rect.Min.x, 22.0f);
  // Unpinning the other member brings both back in their old tab order, and the focus goes to the
  // pane that was asked for.
  apply_actions(area.state, area.viewer, {DockAction{kLibrary, DockActionKind::TogglePin}});
  EXPECT_EQ(tab_place(area.state, kTools), TabPlace::Docked);
  EXPECT_EQ(tab_place(area.state, kLibrary), TabPlace::Docked);
  EXPECT_EQ(*haldora::app::tab_group_of(area.state.tree, kTools), (std::vector<PaneKind>{kTools, kLibrary}));
  EXPECT_EQ(area.state.focused_pane, kLibrary);
}

TEST(DockArea, FloatingPaneAskedToAutoHideGoesToAStrip) {
  AreaHarness area;
  tools_and_document(area.state, {kTools, kLibrary}, {kLive});
  area.state.places[kDatalogs] = TabPlace::Floating;
  area.state.places[kTools] = TabPlace::Floating;  // its leaf stays while it floats
  apply_actions(area.state, area.viewer,
                {DockAction{kDatalogs, DockActionKind::MakeAutoHide}, DockAction{kTools, DockActionKind::MakeAutoHide}});
  EXPECT_EQ(tab_place(area.state, kDatalogs), TabPlace::AutoHide);
  // Datalogs has no leaf in this tree to take a side from and goes to the top; Tools still has its
  // leaf left of the documents and goes to the left.
  EXPECT_EQ(area.state.edges.at(kDatalogs), DockSide::Top);
  EXPECT_EQ(tab_place(area.state, kTools), TabPlace::AutoHide);
  EXPECT_EQ(area.state.edges.at(kTools), DockSide::Left);
  // Only the floating pane itself: its docked neighbour stays.
  EXPECT_EQ(tab_place(area.state, kLibrary), TabPlace::Docked);
  check_invariants(area.state.tree);
}

TEST(DockArea, AutoHideSideFollowsTheDocumentArea) {
  struct Row {
    const char* name;
    DockTree tree;
    DockSide side;
  };
  // The side comes from the split that separates the pane from the document area. In the column
  // case the outer split holds both in its right child, so the inner vertical split decides and
  // gives Bottom. A pane without a leaf falls back to Left.
  Row rows[] = {
      {"left of it", split(SplitDirection::Horizontal, SplitRule::First, 200, dock_test::tabs({kTools}), document()),
       DockSide::Left},
      {"right of it", split(SplitDirection::Horizontal, SplitRule::First, 200, document(), dock_test::tabs({kTools})),
       DockSide::Right},
      {"above it", split(SplitDirection::Vertical, SplitRule::First, 200, dock_test::tabs({kTools}), document()),
       DockSide::Top},
      {"below it, inside a column on the left",
       split(SplitDirection::Horizontal, SplitRule::First, 200, dock_test::tabs({kLibrary}),
             split(SplitDirection::Vertical, SplitRule::First, 200, document(), dock_test::tabs({kTools}))),
       DockSide::Bottom},
      {"not in the tree", document(), DockSide::Left},
  };
  for (const Row& row : rows) EXPECT_EQ(tree::auto_hide_side(row.tree, kTools), row.side) << row.name;
}

// A floating Log Export Settings window with a text box in its body.
struct EscapeCase {
  AreaHarness area;
  char text[16] = "";
  EscapeCase() {
    // The callback captures this, so the object has to stay where it was built for as long as
    // frames are drawn.
    area.bodies.side_pane = [this](std::uint8_t, const haldora::app::LinkHandle&) {
      ImGui::InputText("##name", text, sizeof text);
    };
    area.state.places[kExport] = TabPlace::Floating;
    area.state.focused_pane = kExport;
    // Parks the pointer outside the floating window, so that hovering plays no part in who gets
    // the key.
    area.ui.move_mouse({5, 590});
    area.frames(3);
  }
  // Press and release get a frame each, so the key is seen going down once and is up again before
  // the result is checked.
  void escape() {
    area.ui.press_key(ImGuiKey_Escape);
    area.frame();
    area.ui.release_key(ImGuiKey_Escape);
    area.frame();
  }
};

TEST(DockArea, EscapeClosesTheFocusedExportSettingsWindow) {
  EscapeCase plain;
  // The clicks further down use fixed coordinates that assume the window starts at x 100, so a
  // changed default rectangle stops the test here.
  ASSERT_EQ(plain.area.state.pane_rects.at(kExport).Min.x, 100.0f);
  plain.escape();
  EXPECT_EQ(tab_place(plain.area.state, kExport), TabPlace::Hidden);

  // The text box has the focus: Escape is the text box's.
  EscapeCase typing;
  typing.area.click({200, 110});
  // A nonzero active id shows that the click really reached the text box; without that the case
  // would not test what it is about.
  ASSERT_NE(ImGui::GetActiveID(), 0u);
  typing.escape();
  EXPECT_EQ(tab_place(typing.area.state, kExport), TabPlace::Floating);

  // The pane-mode menu is open.
  EscapeCase menu;
  // The window spans 100 to 900 and has a border of 1. The menu button is the third from the
  // right, centred 10 + 2 × 18 = 46 pixels inside the border at 899, so x is 853.
  menu.area.click({899.0f - 10.0f - 36.0f, 75.0f + 1.0f + 11.5f});
  ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  menu.escape();
  EXPECT_EQ(tab_place(menu.area.state, kExport), TabPlace::Floating);

  // Another floating pane with the focus keeps Escape for itself.
  EscapeCase live;
  // Moves the focus to a second floating window. Escape must then close neither: Export Settings
  // lacks the focus, and Live does not close on Escape.
  live.area.state.places[kLive] = TabPlace::Floating;
  live.area.state.focused_pane = kLive;
  live.area.frames(2);
  live.escape();
  EXPECT_EQ(tab_place(live.area.state, kExport), TabPlace::Floating);
  EXPECT_EQ(tab_place(live.area.state, kLive), TabPlace::Floating);
}

TEST(PaneModeMenu, CheckedAndEnabledByPlace) {
  DockState state;
  state.tree = split(SplitDirection::Horizontal, SplitRule::First, 250, dock_test::tabs({kTools}), document({kLive}));
  state.places = {{kTools, TabPlace::Docked}, {kLive, TabPlace::Docked}, {kLibrary, TabPlace::AutoHide},
                  {kDatalogs, TabPlace::Floating}};
  struct Row {
    const char* name;
    PaneKind pane;
    std::array<bool, 5> checked;
    std::array<bool, 5> enabled;
  };
  // The five flags follow the order of the actions and texts below. The check mark sits on the
  // current mode, and Auto Hide is disabled for a pane in the document tabs. Snapshots is in
  // neither the tree nor the places, so it counts as hidden and has no check mark.
  const Row rows[] = {
      {"floating", kDatalogs, {true, false, false, false, false}, {true, true, true, true, true}},
      {"docked", kTools, {false, true, false, false, false}, {true, true, true, true, true}},
      {"document tab", kLive, {false, false, true, false, false}, {true, true, true, false, true}},
      {"auto hide", kLibrary, {false, false, false, true, false}, {true, true, true, true, true}},
      {"hidden", kSnapshots, {false, false, false, false, false}, {true, true, true, true, true}},
  };
  const DockActionKind actions[] = {DockActionKind::MakeFloating, DockActionKind::MakeDocked,
                                    DockActionKind::MakeDocument, DockActionKind::MakeAutoHide, DockActionKind::Hide};
  const char* texts[] = {"Floating", "Dockable", "Tabbed Document", "Auto Hide", "Hide"};
  for (const Row& row : rows) {
    const auto entries = pane_mode_entries(state, row.pane);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_STREQ(entries[i].text, texts[i]);
      EXPECT_EQ(entries[i].checked, row.checked[i]) << row.name << " " << texts[i];
      EXPECT_EQ(entries[i].enabled, row.enabled[i]) << row.name << " " << texts[i];
      EXPECT_EQ(entries[i].action, actions[i]);
    }
  }
}

TEST(PaneModeMenu, ChoosingAnEntryFromTheCaption) {
  AreaHarness area;
  tools_and_document(area.state, {kTools}, {kLive});
  area.frames(2);
  const LeafRect* leaf = leaf_showing(area.state, kTools);
  ASSERT_NE(leaf, nullptr);
  // The third button from the right: its centre is 10 pixels in from the edge plus two steps of
  // 18, in the middle of the 23-pixel caption.
  const ImVec2 menu_button{leaf->rect.Max.x - 10.0f - 36.0f, 11.5f};
  area.click(menu_button);
  ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  // Lets the popup draw once with the pointer over the entry, so that the entry is hovered when
  // the press comes.
  area.move({menu_button.x + 20.0f, menu_button.y + 8.0f + 12.0f});
  // The popup opens under the button; "Floating" is its first entry.
  area.click({menu_button.x + 20.0f, menu_button.y + 8.0f + 12.0f});
  EXPECT_EQ(tab_place(area.state, kTools), TabPlace::Floating);
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
}

TEST(PaneModeMenu, TextsStayEnglishInChinese) {
  AreaHarness area;
  tools_and_document(area.state, {kTools}, {kLive});
  // Counts the vertices the menu adds to the draw list. Each visible glyph adds four, so
  // translated words of another length would change the count.
  const auto menu_vertices = [&] {
    int vertices = 0;
    area.ui.frame([&] {
      ImGui::OpenPopup("menu");
      if (ImGui::BeginPopup("menu")) {
        const int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        DockActions actions;
        pane_mode_menu(area.state, kTools, actions);
        vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
        ImGui::EndPopup();
      }
    });
    return vertices;
  };
  menu_vertices();  // the menu measures itself in its first frame
  const int english = menu_vertices();
  ASSERT_GT(english, 0);
  haldora::i18n::LanguageGuard chinese(haldora::i18n::UiLanguage::Chinese);
  // The catalog does translate "Hide" and the titles: only the menu keeps
  // its words.
  ASSERT_STRNE(haldora::i18n::tr("Hide"), "Hide");
  // Shows that the language switch has reached the pane titles, so an unchanged menu cannot be put
  // down to a guard without effect.
  EXPECT_NE(haldora::app::pane_title(area.viewer, kTools), "Tools");
  EXPECT_EQ(menu_vertices(), english);
}

TEST(PaneFrame, CaptionWrapWidth) {
  // The buttons and margins take 70 pixels and at least 10 stay for the text: 500 gives 430, 81
  // gives 11, and both 80 and 0 give 10.
  const std::pair<float, float> rows[] = {{80, 10}, {500, 430}, {0, 10}, {81, 11}};
  for (const auto& [width, wrap] : rows) EXPECT_FLOAT_EQ(caption_wrap_width(width), wrap) << width;
}

// A narrow caption keeps its title on one line, cut with an ellipsis at a
// character boundary; a title that fits stays whole.
TEST(PaneFrame, CaptionLineCutsWithAnEllipsis) {
  // An atlas of its own with the program's two faces, measured directly.
  ImFontAtlas atlas;
  const haldora::gui::FontFiles files;
  ImFontConfig latin;
  ImFont* font = atlas.AddFontFromFileTTF(files.latin.c_str(), 13.0f, &latin);
  ImFontConfig cjk;
  // Merging puts the second face's glyphs into the first font, so that one ImFont measures Latin
  // and Chinese text alike.
  cjk.MergeMode = true;
  cjk.FontNo = files.cjk_face;
  atlas.AddFontFromFileTTF(files.cjk.c_str(), 13.0f, &cjk, haldora::gui::program_glyph_ranges());
  ASSERT_NE(font, nullptr);
  // Glyph widths exist only once the atlas is built, so this has to come before any measuring.
  ASSERT_TRUE(atlas.Build());
  const auto width_of = [&](const std::string& text) {
    return font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, text.c_str(), text.c_str() + text.size()).x;
  };
  const std::string english = "Project Databases (DBC, LDF, A2L)";
  const std::string chinese = "项目数据库 (DBC, LDF, A2L)";
  EXPECT_EQ(caption_line(font, 13.0f, english, 1000.0f), english);
  // A width exactly equal to the title's still counts as fitting; one pixel less, tried below, has
  // to cut.
  EXPECT_EQ(caption_line(font, 13.0f, english, width_of(english)), english);
  for (const std::string& title : {english, chinese}) {
    for (const float width : {40.0f, 80.0f, width_of(title) - 1.0f}) {
      const std::string line = caption_line(font, 13.0f, title, width);
      ASSERT_TRUE(line.ends_with("\u2026")) << line;
      EXPECT_LE(width_of(line), width) << line;
      // The ellipsis takes three bytes in UTF-8, so dropping them leaves the part of the title
      // that was kept. The check for a clean cut looks at the first byte left out: a byte of the
      // form 10xxxxxx continues a character. The first Chinese character is E9 A1 B9, so a cut
      // after E9 would meet A1, and A1 & C0 is 80.
      const std::string kept = line.substr(0, line.size() - 3);
      EXPECT_TRUE(title.starts_with(kept)) << line;
      EXPECT_FALSE(kept.empty()) << width;
      // Cut between characters, never inside one.
      EXPECT_TRUE(kept.size() == title.size() || (static_cast<unsigned char>(title[kept.size()]) & 0xC0) != 0x80) << line;
    }
  }
  // When not even the ellipsis fits, it is returned all the same, so a narrow caption is not left
  // blank.
  EXPECT_EQ(caption_line(font, 13.0f, chinese, 1.0f), "\u2026");
}

TEST(PaneFrame, CaptionDragStartsBeyondThreePixelsOnce) {
  // The limit is exclusive: a pointer 3 pixels away is still a click, and 4 pixels start a drag.
  for (const float distance : {3.0f, 4.0f}) {
    AreaHarness area;
    tools_and_document(area.state, {kTools}, {kLive});
    area.frames(2);
    area.move({40, 10});
    area.press({40, 10});
    area.ui.move_mouse({40.0f + distance, 10.0f});
    area.frame();
    EXPECT_EQ(area.state.drag.running(), distance > 3.0f) << distance;
    if (!area.state.drag.running()) continue;
    EXPECT_EQ(area.state.drag.pane, kTools);
    // The pane floats as soon as the drag starts, while the button is still held.
    EXPECT_EQ(tab_place(area.state, kTools), TabPlace::Floating);
    const ImVec2 grab = area.state.drag.grab_offset;
    // Moving on follows the one drag; nothing starts a second one.
    area.ui.move_mouse({80, 30});
    area.frame();
    EXPECT_EQ(area.state.drag.pane, kTools);
    EXPECT_FLOAT_EQ(area.state.drag.grab_offset.x, grab.x);
    // The window follows the pointer less the grab offset: with an offset of 40 and the pointer at
    // 80 its left edge is at 40.
    EXPECT_FLOAT_EQ(area.state.floating_rects.at(kTools).Min.x, 80.0f - grab.x);
  }
}

TEST(PaneFrame, DragDetectionBeyondThreePixelsWithoutARunningDrag) {
  // The toolkit floors pointer positions to whole pixels: 3.16 px is as
  // close above 3 as a pointer gets.
  AreaHarness area;
  struct Row {
    ImVec2 move;
    std::optional<TabPlace> running;
    bool drag;
  };
  // Distance is measured in a straight line: {2, 2} is about 2.83 and does not count, {3, 1} is
  // about 3.16 and does. A drag that is already running blocks detection whatever the distance.
  const Row rows[] = {{{3, 0}, std::nullopt, false},
                      {{2, 2}, std::nullopt, false},
                      {{3, 1}, std::nullopt, true},
                      {{0, -4}, std::nullopt, true},
                      {{4, 0}, TabPlace::Docked, false},
                      {{4, 0}, TabPlace::Floating, false}};
  for (const Row& row : rows) {
    std::optional<DragGeometry> found;
    const auto draw = [&] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({400, 400});
      ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      ImGui::SetCursorScreenPos({50, 50});
      ImGui::InvisibleButton("tab", {40, 20});
      // Has to follow the button directly, because GetItemID names the last widget drawn; the
      // rectangle repeats the button's position and size.
      found = detect_tab_drag(row.running, ImGui::GetItemID(), ImRect(50, 50, 90, 70));
      ImGui::End();
    };
    // The previous row ends with the button held, so it is let go and the pointer brought back
    // before the next press.
    area.ui.release_mouse();
    area.ui.move_mouse({60, 60});
    area.ui.frame(draw);
    area.ui.frame(draw);
    area.ui.press_mouse();
    area.ui.frame(draw);
    area.ui.move_mouse({60.0f + row.move.x, 60.0f + row.move.y});
    area.ui.frame(draw);
    EXPECT_EQ(found.has_value(), row.drag) << row.move.x << ", " << row.move.y;
    if (found) {
      // The press point stays where the button went down and does not follow the pointer, so that
      // a caller can work out the grab offset from it.
      EXPECT_EQ(found->press_origin, ImVec2(60, 60));
      EXPECT_EQ(found->pointer, ImVec2(60.0f + row.move.x, 60.0f + row.move.y));
      EXPECT_EQ(found->widget_min, ImVec2(50, 50));
    }
  }
}

TEST(TabStrip, CloseBoxOnlyOnTheActiveDocumentTab) {
  struct Row {
    const char* name;
    int tab;  // 0 the active document tab, 1 the next one, 2 the active tool tab
    bool hides;
  };
  const Row rows[] = {{"active document tab", 0, true}, {"other document tab", 1, false}, {"tool tab", 2, false}};
  for (const Row& row : rows) {
    AreaHarness area;
    tools_and_document(area.state, {kTools, kLibrary}, {kLive, kDatalogs});
    area.frames(2);
    const LeafRect* document_leaf = leaf_showing(area.state, kLive);
    const LeafRect* tools_leaf = leaf_showing(area.state, kTools);
    ASSERT_TRUE(document_leaf && tools_leaf);
    ImVec2 at;
    PaneKind pane = kLive;
    if (row.tab == 0) {
      // The active document tab is 16 pixels wider than the others, title plus 32, to make room
      // for the close box, whose centre lies 11 pixels from the tab's right edge.
      const float w = title_width("Live Data") + 32.0f;
      at = {document_leaf->rect.Min.x + 2.0f + w - 11.0f, 10.5f};
    } else if (row.tab == 1) {
      const float x = document_leaf->rect.Min.x + 2.0f + title_width("Live Data") + 32.0f + 1.0f;
      // Aims at the same spot, 11 pixels from the right edge, on a tab that has no close box; the
      // click must then act as one on the tab itself.
      at = {x + title_width("Datalogs") + 16.0f - 11.0f, 10.5f};
      pane = kDatalogs;
    } else {
      at = {tools_leaf->rect.Min.x + 2.0f + title_width("Tools") + 16.0f - 11.0f, tools_leaf->rect.Max.y - 10.5f};
      pane = kTools;
    }
    area.move(at);
    area.click(at);
    EXPECT_EQ(tab_place(area.state, pane) == TabPlace::Hidden, row.hides) << row.name;
    if (!row.hides) {
      EXPECT_EQ(area.state.focused_pane, pane) << row.name;
    }
  }
}

TEST(TabStrip, RightClickOpensTheMenuAndDoubleClickFloats) {
  AreaHarness area;
  tools_and_document(area.state, {kTools, kLibrary}, {kLive});
  area.frames(2);
  const LeafRect* leaf = leaf_showing(area.state, kTools);
  ASSERT_NE(leaf, nullptr);
  const ImVec2 library_tab{leaf->rect.Min.x + 2.0f + title_width("Tools") + 16.0f + 1.0f + 10.0f,
                           leaf->rect.Max.y - 10.5f};
  area.move(library_tab);
  area.ui.press_mouse(1);
  area.frame();
  area.ui.release_mouse(1);
  area.frame();
  EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  // The right click opens the menu for Library without bringing that tab to the front.
  EXPECT_EQ(*tree::find_leaf(area.state.tree, kTools)->first.active, 0u);

  AreaHarness twice;
  tools_and_document(twice.state, {kTools, kLibrary}, {kLive});
  twice.frames(2);
  // The position measured in the first harness serves here too, because both have the same tree
  // and display size.
  twice.move(library_tab);
  twice.click(library_tab);
  EXPECT_EQ(*tree::find_leaf(twice.state.tree, kLibrary)->first.active, 1u);
  // A second click at the same point right after the first makes a double click, which floats the
  // pane that the first one activated.
  twice.click(library_tab);
  EXPECT_EQ(tab_place(twice.state, kLibrary), TabPlace::Floating);
  EXPECT_EQ(twice.state.focused_pane, kLibrary);
}

TEST(AutoHide, StripsInOrderLeftRightTopBottom) {
  AreaHarness area;
  area.state.tree = document({kLive});
  area.state.places = {{kLive, TabPlace::Docked},
                       {kProjects, TabPlace::AutoHide},
                       {kTools, TabPlace::AutoHide},
                       {kLibrary, TabPlace::AutoHide},
                       {kConfiguration, TabPlace::AutoHide}};
  // Projects is left out on purpose of the comparison with the others: without an edge entry it
  // goes to the left strip.
  area.state.edges = {{kTools, DockSide::Right}, {kLibrary, DockSide::Top}, {kConfiguration, DockSide::Bottom}};
  // Keeps the pointer away from the strips, since hovering a button there would slide a panel out
  // and fail the last check.
  area.ui.move_mouse({500, 300});
  area.frame();
  const ImDrawData& data = area.frame();
  const ImRect central = area.state.central_rect;
  EXPECT_EQ(central.Min, ImVec2(22, 22));
  EXPECT_EQ(central.Max, ImVec2(978, 578));
  const ImU32 strip = colour(0xEFEFF2);
  // The left and right strips run over the full height; the top and bottom ones fit between them,
  // from 22 to 978.
  EXPECT_TRUE(filled(data, ImRect(0, 0, 22, 600), strip));
  EXPECT_TRUE(filled(data, ImRect(978, 0, 1000, 600), strip));
  EXPECT_TRUE(filled(data, ImRect(22, 0, 978, 22), strip));
  EXPECT_TRUE(filled(data, ImRect(22, 578, 978, 600), strip));
  EXPECT_TRUE(is_no_pane(area.state.autohide_shown));
}

TEST(AutoHide, HoverOpensThePanelAndAPressOutsideClosesIt) {
  AreaHarness area;
  tools_and_document(area.state, {kLibrary}, {kLive});
  area.state.places[kTools] = TabPlace::AutoHide;
  area.state.edges[kTools] = DockSide::Right;
  area.ui.move_mouse({500, 300});
  area.frames(2);
  // Points at the right strip, which covers 978 to 1000; hovering alone opens the panel, with no
  // press.
  area.move({989, 10});
  EXPECT_EQ(area.state.autohide_shown, kTools);
  area.frame();
  const ImRect panel = area.state.pane_rects.at(kTools);
  // No slide size is stored for Tools, so the panel takes its default of 322 and ends where the
  // strip begins: 978 - 322 = 656.
  EXPECT_EQ(panel, ImRect(978.0f - 322.0f, 0.0f, 978.0f, 600.0f));
  // Leaving the button keeps it open; a press inside focuses the pane.
  area.move({700, 300});
  area.click({700, 300});
  EXPECT_EQ(area.state.autohide_shown, kTools);
  EXPECT_EQ(area.state.focused_pane, kTools);
  // With the panel's pane-mode menu open a press outside leaves it open.
  const ImVec2 menu_button{panel.Max.x - 1.0f - 10.0f - 36.0f, 1.0f + 11.5f};
  area.move(menu_button);
  area.click(menu_button);
  ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  area.move({100, 300});
  area.click({100, 300});
  // The press that closes the menu is used up by it and must not close the panel as well.
  EXPECT_EQ(area.state.autohide_shown, kTools);
  // Now the menu is closed: the next press outside closes the panel.
  ASSERT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  area.click({100, 300});
  EXPECT_TRUE(is_no_pane(area.state.autohide_shown));
}

TEST(AutoHide, PanelBesideItsStrip) {
  struct Row {
    DockSide side;
    std::optional<float> slide;
    ImRect panel;
  };
  // Configuration slides out at its column width (517) unless it has its own.
  const Row rows[] = {
      {DockSide::Left, std::nullopt, ImRect(22, 0, 22 + 517, 600)},
      {DockSide::Right, 150.0f, ImRect(978 - 200, 0, 978, 600)},  // at least 200 wide
      {DockSide::Top, 100.0f, ImRect(0, 22, 1000, 22 + 120)},     // at least 120 high
      {DockSide::Bottom, 250.0f, ImRect(0, 578 - 250, 1000, 578)},
  };
  // Expected rectangles count from the inner edge of the strip: on the left 22 + 517 = 539, and on
  // the right the stored 150 is raised to 200, giving 978 - 200 = 778.
  for (const Row& row : rows) {
    AreaHarness area;
    area.state.tree = document({kLive});
    area.state.places = {{kLive, TabPlace::Docked}, {kConfiguration, TabPlace::AutoHide}};
    area.state.edges[kConfiguration] = row.side;
    if (row.slide) area.state.slide_sizes[kConfiguration] = *row.slide;
    // Opens the panel through the state instead of by hovering; with the pointer elsewhere and no
    // press, it has to stay open.
    area.state.autohide_shown = kConfiguration;
    area.ui.move_mouse({500, 300});
    area.frames(2);
    EXPECT_EQ(area.state.autohide_shown, kConfiguration) << static_cast<int>(row.side);
    EXPECT_EQ(area.state.pane_rects.at(kConfiguration), row.panel) << static_cast<int>(row.side);
  }
}

TEST(AutoHide, VerticalTitlesReadTopToBottomInsideTheStrip) {
  AreaHarness area;
  area.state.tree = document({kLive});
  area.state.places = {{kLive, TabPlace::Docked}, {kProjects, TabPlace::AutoHide}};
  area.ui.move_mouse({500, 300});
  area.frame();
  const ImDrawData& data = area.frame();
  int glyph_vertices = 0;
  float lowest = 0.0f;
  for (int l = 0; l < data.CmdListsCount; ++l) {
    for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer) {
      // Keeps the title's text colour within the left strip and its first 200 pixels, so other
      // text in that colour is not measured.
      if (v.col != colour(0x262626) || v.pos.x > 22.0f || v.pos.y > 200.0f) continue;
      ++glyph_vertices;
      EXPECT_GE(v.pos.x, 1.0f);
      EXPECT_LE(v.pos.x, 17.0f);
      EXPECT_GE(v.pos.y, 12.0f);
      // Remembers the lowest vertex. Turned text grows downwards, so a title 45 pixels wide that
      // starts at y 12 should end near 57.
      lowest = std::max(lowest, v.pos.y);
    }
  }
  ASSERT_GT(glyph_vertices, 0);
  // "Projects" runs down the strip about as far as it is wide.
  EXPECT_NEAR(lowest - 12.0f, title_width("Projects"), 3.0f);
}

TEST(Floating, RaiseRequestPutsTheWindowOnTop) {
  AreaHarness area;
  area.state.tree = document();
  area.state.places = {{kLive, TabPlace::Floating}, {kSummary, TabPlace::Floating}};
  area.ui.move_mouse({5, 5});
  area.frames(2);
  // Live comes twice, so that a window which was on top before and has since been covered is
  // raised again.
  for (const PaneKind& raised : {kLive, kSummary, kLive}) {
    area.state.raise_request = raised;
    area.frame();
    // The request is used up by one frame; left in place, it would hold the window on top in every
    // later one.
    EXPECT_TRUE(is_no_pane(area.state.raise_request));
    const ImGuiWindow* top = toolkit::top_most_window(*ImGui::GetCurrentContext());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->ID, toolkit::window_id_of(floating_window_id(area.state, raised)));
  }
}

TEST(Floating, DefaultRectangles) {
  struct Row {
    const char* name;
    ImVec2 display;
    PaneKind pane;
    ImRect expected;
  };
  // Each window is centred and no larger than the area. Live takes 800 × 450 where it fits, so in
  // 1000 × 600 it starts at (1000 - 800) / 2 = 100 and (600 - 450) / 2 = 75; in 600 × 300 it fills
  // everything.
  const Row rows[] = {
      {"live", {1000, 600}, kLive, ImRect(100, 75, 900, 525)},
      {"live in a small area", {600, 300}, kLive, ImRect(0, 0, 600, 300)},
      {"datalogs", {2000, 1200}, kDatalogs, ImRect(350, 225, 1650, 975)},
      {"summary", {1000, 600}, kSummary, ImRect(300, 75, 700, 525)},
  };
  for (const Row& row : rows) {
    AreaHarness area(row.display);
    area.state.tree = document();
    area.state.places[row.pane] = TabPlace::Floating;
    area.frames(2);
    EXPECT_EQ(area.state.pane_rects.at(row.pane), row.expected) << row.name;
  }
}

TEST(Floating, KeptReachableInsideTheArea) {
  DockState state;
  state.available_rect = ImRect(0, 0, 1000, 600);
  struct Row {
    ImVec2 at;
    ImVec2 size;
    ImVec2 expected;
  };
  // For a window of 300 × 200 the largest allowed corner is 1000 - 300 = 700 across and 600 - 200
  // = 400 down; the smallest is 0 for both.
  const Row rows[] = {
      // The caption's buttons sit at its right end: the window stays whole
      // across the area.
      {{990, 100}, {300, 200}, {700, 100}},
      {{-290, 100}, {300, 200}, {0, 100}},
      {{650, 100}, {300, 200}, {650, 100}},  // just inside: unchanged
      {{100, -50}, {300, 200}, {100, 0}},      // never above
      {{100, 590}, {300, 200}, {100, 400}},    // nothing hangs below the area
      {{100, 450}, {300, 200}, {100, 400}},    // over the status row under it
      {{100, 400}, {300, 200}, {100, 400}},    // touching the bottom: unchanged
      {{0, 0}, {1000, 600}, {0, 0}},           // as large as the area
  };
  for (const Row& row : rows) EXPECT_EQ(clamped_floating_position(state, row.at, row.size), row.expected);
  // The width is cut to the area's 1000 and the height raised to the minimum of 80.
  EXPECT_EQ(clamped_floating_size(state, {2000, 50}), ImVec2(1000, 80));
}

TEST(Floating, NewGenerationOnlyForASizeChangeWithoutTheButton) {
  AreaHarness area;
  area.state.tree = document();
  area.state.places[kLive] = TabPlace::Floating;
  area.ui.move_mouse({500, 300});
  area.frames(2);
  const ImGuiID first = floating_window_id(area.state, kLive);
  // Resize by the bottom-right grip with the button held.
  area.move({897, 522});
  area.press({897, 522});
  // Pulls the corner 30 right and 20 down, which takes the right edge from 900 to 930 and the
  // bottom from 525 to 545.
  area.ui.move_mouse({927, 542});
  area.frames(2);
  area.release();
  EXPECT_EQ(area.state.floating_rects.at(kLive), ImRect(100, 75, 930, 545));
  // The toolkit knows a window by its id, so a new one in the middle of the drag would make it
  // another window and break the hold on the grip.
  EXPECT_EQ(floating_window_id(area.state, kLive), first);
  // The area shrinks under it: the clamp gives a new identity.
  area.ui.io().DisplaySize = ImVec2(700, 400);
  area.frames(2);
  EXPECT_NE(floating_window_id(area.state, kLive), first);
  // Two frames were drawn after the area shrank, yet the count rose once: a size that already fits
  // does not raise it again.
  EXPECT_EQ(area.state.floating_generation.at(kLive), 1u);
  EXPECT_EQ(area.state.pane_rects.at(kLive).GetSize(), ImVec2(700, 400));
}

// A person's click holds the button down for a few frames: the caption's
// buttons of a floating pane act on the release over themselves whatever
// the press lasted, and not when the pointer left the button before it.
TEST(Floating, CaptionButtonsActOnAReleaseAfterAHeldPress) {
  struct Row {
    const char* name;
    int position;     // from the right: 0 close, 2 the pane-mode menu
    int held_frames;  // frames between press and release
    bool leave;       // the pointer leaves the button before the release
  };
  const Row rows[] = {
      {"close, instant", 0, 0, false}, {"close, held", 0, 12, false}, {"close, held, left", 0, 12, true},
      {"menu, instant", 2, 0, false},  {"menu, held", 2, 12, false},  {"menu, held, left", 2, 12, true},
  };
  for (const Row& row : rows) {
    AreaHarness area;
    area.state.tree = document();
    area.state.places[kLive] = TabPlace::Floating;
    area.ui.move_mouse({500, 300});
    area.frames(2);
    const ImRect w = area.state.pane_rects.at(kLive);
    // Counts from the right: 1 for the border, 10 to the centre of the close box and 18 for each
    // button further left. With a right edge at 900, close is at 889 and the menu at 853.
    const ImVec2 button{w.Max.x - 1.0f - 10.0f - 18.0f * static_cast<float>(row.position), w.Min.y + 1.0f + 11.0f};
    area.move(button);
    area.press(button);
    for (int i = 0; i < row.held_frames; ++i) area.frame();
    if (row.leave) area.move({w.Min.x + 100.0f, w.Min.y + 200.0f});
    area.release();
    area.frames(2);
    // Closing hides the pane, while the menu shows as exactly one open popup; a release that
    // toggled it twice would leave none.
    const bool acted = row.position == 0 ? tab_place(area.state, kLive) == TabPlace::Hidden
                                         : ImGui::GetCurrentContext()->OpenPopupStack.Size == 1;
    EXPECT_EQ(acted, !row.leave) << row.name;
  }
}

// A menu opened while an auto-hide pane's panel is slid out stays in front
// of the panel: the menu bar opens it before the dock draws the panel, which
// must not then be raised over it.
TEST(Floating, AnOpenMenuStaysInFrontOfASlidOutPanel) {
  AreaHarness area;
  area.state.tree = document();
  area.state.places[kTools] = TabPlace::AutoHide;
  area.state.autohide_shown = kTools;
  // Builds its own host window instead of using the harness's frame, because the popup has to be
  // submitted before the docking area within the same frame.
  const auto frame = [&] {
    area.ui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
      ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
      ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
      ImGui::OpenPopup("menu");
      ImGui::SetNextWindowPos(ImVec2(40.0f, 40.0f));
      if (ImGui::BeginPopup("menu")) {
        ImGui::TextUnformatted("entry");
        ImGui::EndPopup();
      }
      show_dock_area(area.state, area.viewer);
      ImGui::End();
    });
  };
  // Several frames, so that a panel raised a little later than its first appearance would show up
  // as well.
  for (int i = 0; i < 4; ++i) frame();
  ASSERT_EQ(area.state.autohide_shown, kTools);
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  int panel = -1;
  int popup = -1;
  // The toolkit's window list is searched by name, as neither window's id is at hand; the toolkit
  // itself gives popups names that begin with ##Popup_.
  for (int i = 0; i < g.Windows.Size; ++i) {
    const std::string name = g.Windows[i]->Name;
    if (name.find("###dock_slide_out") != std::string::npos) panel = i;
    if (name.starts_with("##Popup_")) popup = i;
  }
  // Both windows must be found first, or an index still at -1 could let the comparison below pass
  // without a panel.
  ASSERT_GE(panel, 0);
  ASSERT_GE(popup, 0);
  // Later in the list is drawn later, in front.
  EXPECT_GT(popup, panel);
}

}  // namespace dock_area_test
