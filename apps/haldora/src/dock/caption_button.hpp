#pragma once
// The small buttons at the right end of a docked pane's title bar (close,
// pin, pane menu): where one button's square lies, its input and its hover
// fill. The caller draws the glyph over it and acts on the click.

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace haldora::dock {

struct CaptionButtonResponse {
  ImRect rect;  // the square, cut to the clip rectangle
  ImGuiID id = 0;
  bool hovered = false;
  bool held = false;
  bool clicked = false;
};

// A button of the dock under an identity made by hand rather than from the
// ID stack: kept alive while it is held, since the toolkit keeps alive only
// identities it hands out itself. Without that a press held past the next
// frame is dropped and its release never clicks. True on the release over
// the button, however long the press lasted.
bool hand_made_button(const ImRect& rect, ImGuiID id, bool* hovered, bool* held);

// The hover fill on the active pane's coloured bar, and on the others.
inline constexpr ImU32 kActiveCaptionHover = IM_COL32(70, 70, 70, 70);
inline constexpr ImU32 kCaptionHover = IM_COL32(0xB4, 0xDE, 0xDB, 0xFF);

// Button `position` counted from the right (0 close, 1 pin, 2 menu): a
// 16 × 16 square centred on the bar's height, its centre 10 + 18 × position
// points left of the bar's right edge, cut (never moved) to the current
// clip rectangle, under an identity of "pane-header", the pane's identity
// and `key`; hovered, its fill is painted into `painter`.
CaptionButtonResponse captioned_panel(const ImRect& bar, std::string_view pane_identity, bool active,
                                      ImDrawList& painter, int position, std::string_view key);

}  // namespace haldora::dock
