/*
 * Draws the dock area once per frame, then changes the dock tree to match what the user did.
 * Panes, tab strips and splitters are drawn from one layout computed from the tree, while clicks
 * and splitter drags are only queued. The queues are applied after drawing, resizes first, because
 * their paths point into the tree as it was laid out and an action may rebuild it. Pane places,
 * focus, the last pane rectangles and the layout stay in the shared dock state between frames.
 */
#include "dock/area.hpp"

#include <algorithm>
#include <cmath>

#include "dock/drag.hpp"
#include "dock/floating.hpp"
#include "dock/frame_helpers.hpp"
#include "dock/frame_input.hpp"
#include "dock/palette.hpp"
#include "dock/pane_frame.hpp"
#include "dock/registry.hpp"
#include "dock/show.hpp"
#include "dock/tree.hpp"
#include "haldora/editors/winforms.hpp"

namespace haldora::dock {

namespace {

constexpr ImU32 kDocumentFill = palette::kDocument;
constexpr ImU32 kWhite = palette::kWhite;
constexpr ImU32 kBodyBorder = palette::kBorder;
constexpr ImU32 kLeafEdge = palette::kStrip;
constexpr ImU32 kBarActive = palette::kHover;

// Rounds to the nearest 1/32 of a pixel: 10.02 becomes 10.03125.
float snap(float v) { return std::round(v * 32.0f) / 32.0f; }

void focus(DockState& state, const PaneKind& pane) { state.focused_pane = pane; }

// Writes the tab's index through the pointer the lookup returned, so the tree itself changes. A
// pane that the tree does not hold is ignored.
void activate(DockState& state, const PaneKind& pane) {
  if (auto found = tree::find_leaf(state.tree, pane)) *found->first.active = found->second;
}

void set_docked(DockState& state, const PaneKind& pane) { set_place(state, pane, TabPlace::Docked); }

void draw_document_leaf(DockState& state, const LeafRect& leaf, app::PaneViewer& viewer, DockActions& actions) {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImRect& r = leaf.rect;
  painter.AddRectFilled(r.Min, r.Max, kDocumentFill);
  tab_strip(state, ImRect(r.Min.x, r.Min.y, r.Max.x, r.Min.y + kTabStripHeight), leaf, StripMode::DocumentTabs, viewer,
            actions);
  const ImRect frame(r.Min.x, r.Min.y + kTabStripHeight, r.Max.x, r.Max.y);
  painter.AddRectFilled(frame.Min, frame.Max, kWhite);
  editors::winforms::stroke_rect(painter, frame, kBodyBorder, 0.0f);
  // The border (1 px) and the inner margin (3 px).
  const ImRect body(frame.Min.x + 4.0f, frame.Min.y + 4.0f, frame.Max.x - 4.0f, frame.Max.y - 4.0f);
  pane_body_child(body, leaf.shown, 4.0f, viewer);
  app::draw_separator(painter, r);
}

void draw_tabs_leaf(DockState& state, const LeafRect& leaf, app::PaneViewer& viewer, DockActions& actions) {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImRect& r = leaf.rect;
  painter.AddRectFilled(r.Min, r.Max, kWhite);
  // A lone tool pane gets no strip: h is 0 and the pane frame fills the leaf. From two tabs on,
  // the strip takes its height off the bottom.
  const float h = leaf.tabs.size() >= 2 ? kTabStripHeight : 0.0f;
  pane_frame(state, ImRect(r.Min.x, r.Min.y, r.Max.x, r.Max.y - h), leaf.shown, viewer, actions);
  if (h > 0.0f)
    tab_strip(state, ImRect(r.Min.x, r.Max.y - kTabStripHeight, r.Max.x, r.Max.y), leaf, StripMode::ToolTabs, viewer,
              actions);
  // The pane frame's body is a window of its own; the edge lines go on top
  // of the leaf in the area's window.
  painter.AddLine(ImVec2(r.Min.x + 0.5f, r.Min.y), ImVec2(r.Min.x + 0.5f, r.Max.y), kLeafEdge);
  painter.AddLine(ImVec2(r.Max.x - 0.5f, r.Min.y), ImVec2(r.Max.x - 0.5f, r.Max.y), kLeafEdge);
  painter.AddLine(ImVec2(r.Min.x, r.Max.y - 0.5f), ImVec2(r.Max.x, r.Max.y - 0.5f), kLeafEdge);
}

void draw_leaf(DockState& state, const LeafRect& leaf, app::PaneViewer& viewer, DockActions& actions) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const std::string_view id = pane_id(leaf.shown);
  ImGui::PushID("dock_pane");
  ImGui::PushID(id.data(), id.data() + id.size());
  ImRect clip = leaf.rect;
  // The push below does not intersect with the current clip, so that is done here by hand.
  // ClipWithFull clamps both corners, so a leaf outside the window gives an empty rectangle, not
  // an inverted one.
  clip.ClipWithFull(window->ClipRect);
  ImGui::PushClipRect(clip.Min, clip.Max, false);
  if (leaf.is_document)
    draw_document_leaf(state, leaf, viewer, actions);
  else
    draw_tabs_leaf(state, leaf, viewer, actions);
  ImGui::PopClipRect();
  ImGui::PopID();
  ImGui::PopID();
  if (app::pointer_pressed_in(*ImGui::GetCurrentContext(), leaf.rect))
    actions.push_back(DockAction{leaf.shown, DockActionKind::Select});
  // Tabs behind the shown one get the rectangle too, because make_auto_hide reads it for each
  // docked member of a group.
  for (const PaneKind& pane : leaf.tabs) state.pane_rects[pane] = leaf.rect;
}

void draw_empty_document(const ImRect& r, app::PaneViewer& viewer) {
  if (r.Min.x >= r.Max.x || r.Min.y >= r.Max.y) return;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRectFilled(r.Min, r.Max, kDocumentFill);
  ImGui::PushID("dock_empty_document");
  const ImRect inner(r.Min.x + 3.0f, r.Min.y + 3.0f, r.Max.x - 3.0f, r.Max.y - 3.0f);
  ImGui::PushClipRect(inner.Min, inner.Max, true);
  ImGui::SetCursorScreenPos(inner.Min);
  ImGui::BeginGroup();
  app::empty_area_note(viewer);
  ImGui::EndGroup();
  ImGui::PopClipRect();
  ImGui::PopID();
  app::draw_separator(painter, r);
}

// A splitter bar: hovered and pressed by hand rather than through the
// toolkit's button, because its grip reaches 3 px over the pane windows on
// either side.
void draw_splitter(const SplitterRect& splitter, std::vector<PendingResize>& resizes) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiIO& io = g.IO;
  const bool across = splitter.direction == SplitDirection::Horizontal;
  // Only the area that reacts is widened: a bar from x 200 to 204 answers from 197 to 207 but is
  // painted at its own width.
  ImRect grip = splitter.bar;
  if (across) {
    grip.Min.x -= 3.0f;
    grip.Max.x += 3.0f;
  } else {
    grip.Min.y -= 3.0f;
    grip.Max.y += 3.0f;
  }
  // The path from the root names the splitter, so the id stays the same between frames while the
  // tree keeps its shape, and a drag can go on.
  const ImGuiID id = ImHashData(splitter.path.data(), splitter.path.size(), ImHashStr("dock_splitter"));
  // No toolkit widget is submitted for this id, so it must be reported alive each frame, or ImGui
  // drops it as the active item in mid-drag.
  ImGui::KeepAliveID(id);
  // Comparing root windows accepts the pane child windows that lie under the grip, while a window
  // with another root in front of the bar blocks it.
  const bool over = ImGui::IsMousePosValid(&io.MousePos) && rect_holds(grip, io.MousePos) &&
                    g.HoveredWindow != nullptr && g.HoveredWindow->RootWindow == window->RootWindow;
  const bool hovered = over && (g.ActiveId == 0 || g.ActiveId == id);
  if (hovered && io.MouseClicked[0]) {
    ImGui::SetActiveID(id, window);
    ImGui::FocusWindow(window);
  }
  bool dragged = g.ActiveId == id;
  if (dragged && !io.MouseDown[0]) {
    ImGui::ClearActiveID();
    dragged = false;
  }
  ImGui::GetWindowDrawList()->AddRectFilled(splitter.bar.Min, splitter.bar.Max, hovered || dragged ? kBarActive : kWhite);
  if (hovered || dragged) ImGui::SetMouseCursor(across ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
  if (dragged) {
    const float delta = across ? io.MouseDelta.x : io.MouseDelta.y;
    if (delta != 0.0f) resizes.push_back(PendingResize{splitter.path, delta, splitter.length});
  }
}

void make_auto_hide(DockState& state, const PaneKind& pane) {
  const TabPlace place = tab_place(state, pane);
  if (place == TabPlace::AutoHide) return;
  // The side is read from the pane's spot in the tree, so a pane without one, or one among the
  // document tabs, is docked first.
  if (!tree_contains_tab(state.tree, pane) || tree::in_document_tabs(state.tree, pane)) {
    std::optional<DockTree> rest = tree::remove_tab(std::move(state.tree), pane);
    state.tree = rest ? std::move(*rest) : DockTree{DockDocument{}};
    dock_into_tree(state, pane);
  }
  const DockSide side = tree::auto_hide_side(state.tree, pane);
  std::vector<PaneKind> group{pane};
  if (place == TabPlace::Docked)
    if (auto found = app::tab_group_of(state.tree, pane)) group = std::move(*found);
  for (const PaneKind& member : group) {
    // A floating (or hidden) pane asked to auto-hide goes to the strip of
    // its docked position alone, rather than the request doing nothing.
    const TabPlace old = tab_place(state, member);
    // Other members move only if they are docked: with A docked and B floating in one group,
    // pinning A leaves B floating.
    if (old != TabPlace::Docked && !(member == pane && place != TabPlace::Docked)) continue;
    // The slide size comes from where the pane was last drawn: a leaf of 300 by 500 slides out 300
    // wide at the left, or 500 high at the bottom. Without a recorded rectangle, the size entry is
    // left untouched.
    if (const auto rect = state.pane_rects.find(member); rect != state.pane_rects.end())
      state.slide_sizes[member] = side == DockSide::Top || side == DockSide::Bottom ? rect->second.GetHeight()
                                                                                     : rect->second.GetWidth();
    state.edges[member] = side;
    set_place(state, member, TabPlace::AutoHide);
  }
  focus(state, pane);
}

// The pane has to be in the tree before activate can find its leaf, so dock_into_tree comes first.
void make_docked(DockState& state, const PaneKind& pane) {
  dock_into_tree(state, pane);
  set_docked(state, pane);
  activate(state, pane);
  focus(state, pane);
}

}  // namespace

namespace tree {

bool in_document_tabs(const DockTree& root, const PaneKind& pane) {
  const auto tabs = app::document_tabs(root);
  return tabs && std::find(tabs->begin(), tabs->end(), pane) != tabs->end();
}

}  // namespace tree

// A running drag, an open popup, a pressed mouse button or an active widget has first claim on
// Escape, so each of them yields nothing here. The function only reads state, which lets
// show_dock_area ask twice in a frame.
std::optional<PaneKind> escape_close_candidate(const DockState& state, const ImGuiContext& context) {
  const ImGuiIO& io = context.IO;
  if (state.drag.running()) return std::nullopt;
  if (context.DragDropActive || context.OpenPopupStack.Size > 0) return std::nullopt;
  for (const bool down : io.MouseDown)
    if (down) return std::nullopt;
  if (context.ActiveId != 0 || io.WantTextInput) return std::nullopt;
  const PaneKind pane = state.focused_pane;
  if (!app::describe(pane).escape_closes_floating) return std::nullopt;
  if (tab_place(state, pane) != TabPlace::Floating) return std::nullopt;
  const ImGuiWindow* top = toolkit::top_most_window(context);
  // Focus alone is not enough: with another window on top, Escape must not close a pane behind it.
  if (top == nullptr || top->ID != toolkit::window_id_of(floating_window_id(state, pane))) return std::nullopt;
  return pane;
}

void apply_resizes(DockState& state, const std::vector<PendingResize>& resizes) {
  // For a squeezed splitter the length laid out replaces the stored one before any drag is added,
  // so the drag starts from the bar as laid out. Share splits keep their fraction.
  for (const SplitterRect& splitter : state.layout.splitters) {
    if (!splitter.squeezed) continue;
    DockTree* node = tree::node_at(state.tree, splitter.path);
    auto* split = node ? std::get_if<DockSplit>(&node->node) : nullptr;
    if (split == nullptr) continue;
    if (split->rule == SplitRule::First) split->value = splitter.first_length;
    if (split->rule == SplitRule::Second) split->value = splitter.length - splitter.first_length;
  }
  for (const PendingResize& resize : resizes) {
    DockTree* node = tree::node_at(state.tree, resize.path);
    auto* split = node ? std::get_if<DockSplit>(&node->node) : nullptr;
    if (split == nullptr) continue;
    const float l = resize.length;
    const float v = split->value;
    // Whatever the rule, c becomes the first side's present length. In a 1000 px split, First with
    // 300 gives 300, Second with 300 gives 700 and Share with 0.3 gives 300.
    float c = v;
    if (split->rule == SplitRule::Second) c = std::max(l - v, std::min(l / 2.0f, 150.0f));
    if (split->rule == SplitRule::Share) c = v * l;
    // Each side keeps 40 px, or half of a split shorter than 80: at 60 px lo and hi are both 30,
    // and the bar cannot move.
    const float lo = std::min(l / 2.0f, 40.0f);
    const float hi = std::max(l - lo, lo);
    // Clamping c before adding the delta keeps an oversized stored value from swallowing the
    // movement: 2000 in a 1000 px split with a delta of -5 gives 960 - 5 = 955.
    const float n = std::min(hi, std::max(lo, std::min(hi, std::max(lo, c)) + resize.delta));
    // The new length goes back into the rule's own terms. With the 1000 px examples above and a
    // delta of 10, First stores 310, Second 290 and Share 0.31.
    switch (split->rule) {
      case SplitRule::First: split->value = n; break;
      case SplitRule::Second: split->value = l - n; break;
      case SplitRule::Share: split->value = std::clamp(n / std::max(l, 1.0f), 0.02f, 0.98f); break;
    }
  }
}

void apply_actions(DockState& state, app::PaneViewer& viewer, const DockActions& actions) {
  for (const DockAction& action : actions) {
    const PaneKind& p = action.pane;
    // Read anew for each action, so an action sees the places that earlier ones of the same frame
    // have set.
    const TabPlace place = tab_place(state, p);
    switch (action.action) {
      case DockActionKind::Select: focus(state, p); break;
      case DockActionKind::Activate:
        activate(state, p);
        focus(state, p);
        break;
      case DockActionKind::Hide:
        set_place(state, p, TabPlace::Hidden);
        if (state.focused_pane == p) state.focused_pane = kNoPane;
        if (state.drag.running() && state.drag.pane == p) state.drag.from_place.reset();
        app::close_pane(viewer, p);
        break;
      case DockActionKind::TogglePin:
        if (place == TabPlace::Docked) {
          make_auto_hide(state, p);
        } else if (place == TabPlace::AutoHide) {
          std::vector<PaneKind> group{p};
          if (auto found = app::tab_group_of(state.tree, p)) group = std::move(*found);
          // Unpinning acts on the whole tab group, but members that float or are hidden stay where
          // they are.
          for (const PaneKind& member : group)
            if (tab_place(state, member) == TabPlace::AutoHide) set_docked(state, member);
          activate(state, p);
          focus(state, p);
        } else {
          make_docked(state, p);
        }
        break;
      case DockActionKind::MakeFloating:
        if (place == TabPlace::Floating) break;
        make_floating(state, p);
        focus(state, p);
        break;
      case DockActionKind::MakeDocked: make_docked(state, p); break;
      case DockActionKind::MakeDocument: {
        std::optional<DockTree> rest = tree::remove_tab(std::move(state.tree), p);
        state.tree = rest ? std::move(*rest) : DockTree{DockDocument{}};
        DropTarget target;
        target.kind = DropTargetKind::IntoLeaf;
        target.target = kNoPane;
        tree::insert_at_target(state.tree, p, target, SplitRule::Share, 0.5f);
        set_docked(state, p);
        focus(state, p);
        break;
      }
      case DockActionKind::MakeAutoHide: make_auto_hide(state, p); break;
      case DockActionKind::ToggleFloating:
        // An auto-hidden or hidden pane matches neither test and stays as it is.
        if (place == TabPlace::Docked) {
          make_floating(state, p);
          focus(state, p);
        } else if (place == TabPlace::Floating) {
          make_docked(state, p);
        }
        break;
      case DockActionKind::StartDrag:
        start_drag(state, p, action.press_origin, action.pointer, action.widget_min);
        break;
    }
  }
}

void show_dock_area(DockState& state, app::PaneViewer& viewer) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  // 1. Close what was hidden since the last frame, once.
  std::vector<PaneKind> closed = std::move(state.closed_panes);
  // A moved-from vector has no promised content, so it is emptied explicitly. This comes before
  // the calls below, so that an entry added while they run would wait for the next frame.
  state.closed_panes.clear();
  for (const PaneKind& pane : closed) app::close_pane(viewer, pane);
  // 2.
  const std::optional<PaneKind> escape = escape_close_candidate(state, g);
  // 3.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImVec2 room = ImGui::GetContentRegionAvail();
  room.y -= state.reserved_bottom;
  // Clamping at zero keeps the rectangle from being inverted: 100 px of room less 120 reserved
  // counts as height 0.
  state.available_rect = ImRect(origin, ImVec2(origin.x + std::max(room.x, 0.0f), origin.y + std::max(room.y, 0.0f)));
  // 4. The only tree change before drawing: a drop.
  if (state.drag.running()) follow_drag(state, drag_input_from(g.IO));
  DockActions actions;
  std::vector<PendingResize> resizes;
  // 5.
  auto [strips, central] = auto_hide_strips(state, state.available_rect, viewer);
  // 6.
  DockLayout layout;
  std::vector<std::uint8_t> path;
  tree::compute_layout(state, state.tree, central, path, layout);
  // 7.
  const bool document_shown =
      std::any_of(layout.leaves.begin(), layout.leaves.end(), [](const LeafRect& leaf) { return leaf.is_document; });
  if (!document_shown) draw_empty_document(layout.document_rect, viewer);
  // 8.
  for (const LeafRect& leaf : layout.leaves) draw_leaf(state, leaf, viewer, actions);
  // 9.
  for (const SplitterRect& splitter : layout.splitters) draw_splitter(splitter, resizes);
  // 10.
  state.central_rect = central;
  // Moved only after the last use of the local layout. apply_resizes reads the squeezed splitters
  // from here later in the frame.
  state.layout = std::move(layout);
  // 11.
  const ImVec2 min(snap(state.available_rect.Min.x), snap(state.available_rect.Min.y));
  const ImVec2 max(snap(state.available_rect.Max.x), snap(state.available_rect.Max.y));
  // Drawing may have left the cursor elsewhere. Going back and submitting one item of the area's
  // size tells ImGui that this space is taken.
  ImGui::SetCursorScreenPos(min);
  ImGui::Dummy(ImVec2(max.x - min.x, max.y - min.y));
  // 12.
  floating_windows(state, viewer, actions);
  state.raise_request = kNoPane;
  // 13.
  slide_out_panel(state, strips, viewer, actions);
  // 14. Escape closes the focused summary or export settings window when
  // nothing else of the frame wanted the key.
  if (escape && actions.empty()) {
    // Asked again because drawing may have opened a popup or activated a field since the first
    // check. The key is consumed last in the test, so it is taken only when the pane will really
    // be hidden.
    const auto again = escape_close_candidate(state, g);
    if (again && *again == *escape && toolkit::consume_key(viewer.gui, ImGuiKey_Escape))
      actions.push_back(DockAction{*escape, DockActionKind::Hide});
  }
  // 15.
  if (state.drag.running() && ImGui::IsMousePosValid(&g.IO.MousePos))
    draw_drop_overlay(state, *ImGui::GetForegroundDrawList(), g.IO.MousePos);
  // 16.
  if (!resizes.empty()) apply_resizes(state, resizes);
  // 17.
  apply_actions(state, viewer, actions);
}

}  // namespace haldora::dock
