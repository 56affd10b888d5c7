#pragma once
// Small toolkit helpers the docking area draws and reads input with: the
// first press of a frame, the sunken separator frame, the side strips in
// order, a key that one widget may take for itself, drags measured by our own
// threshold, and the window on top of the ordinary layer.

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <utility>
#include <vector>

#include "dock/state.hpp"
#include "haldora/gui/context.hpp"

namespace haldora::app {

// Where this frame's first press (of any pointer button) began; none without
// a press or a known position.
std::optional<ImVec2> first_press(const ImGuiContext& context);

// True when this frame's first press (of any pointer button) began inside
// the rectangle, edges included; false without a known pointer position.
bool pointer_pressed_in(const ImGuiContext& context, const ImRect& rect);

// A sunken two-pixel frame just inside the rectangle.
void draw_separator(ImDrawList& painter, const ImRect& rect);

// Walks the sides Left, Right, Top, Bottom; each call gives the next side
// with auto-hidden panes (in standard order), none once the sides are done.
struct SideCursor {
  int next = 0;
};
std::optional<std::pair<dock::DockSide, std::vector<dock::PaneKind>>> next_listed_pane(SideCursor& cursor,
                                                                                      const dock::DockState& state);

}  // namespace haldora::app

namespace haldora::dock::toolkit {

// The key pressed this frame (not a repeat, no Alt, Ctrl or Shift) and not
// yet taken by another widget this frame: the first caller takes it. The
// toolkit of this version has no such flag, so it lives in the context
// memory under the frame number.
bool consume_key(gui::GuiContext& context, ImGuiKey key);

// The primary button held on the widget and the pointer more than
// `threshold` pixels from where the press began; the toolkit's own drag
// threshold plays no part.
struct PressDrag {
  ImVec2 origin;
  ImVec2 pointer;
};
std::optional<PressDrag> primary_drag_beyond(ImGuiID widget, float threshold);

// The top-most root window of the ordinary layer (no popups, menus, tooltips
// or children) that is shown this frame or was last frame, or null.
ImGuiWindow* top_most_window(const ImGuiContext& context);

// The toolkit's name for a window whose identity we choose ourselves.
void window_name(ImGuiID id, char (&name)[32]);
ImGuiID window_id_of(ImGuiID id);

}  // namespace haldora::dock::toolkit
