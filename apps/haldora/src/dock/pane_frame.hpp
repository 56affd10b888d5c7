#pragma once
// The frame of a pane outside the document tabs: a caption with the title
// and the close, pin and menu buttons, the body below it, and the pane-mode
// menu with the five ways to place a pane. Controls append requests to the
// frame's action list; the docking area applies them after drawing.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string>
#include <string_view>

#include "panes/context.hpp"
#include "dock/state.hpp"
#include "dock/tab_strip.hpp"

namespace haldora::dock {

inline constexpr float kCaptionHeight = 23.0f;

// Caption and body of the pane in `rect` of the current toolkit window.
void pane_frame(DockState& state, const ImRect& rect, const PaneKind& pane, app::PaneViewer& viewer,
                DockActions& actions);

// The width a caption's title may take, left of its buttons.
inline float caption_wrap_width(float caption_width) { return std::max(caption_width - 70.0f, 10.0f); }

// The title as one line of at most `width` in `font` at `size`: whole when
// it fits, otherwise cut at a character boundary and ended with "…" (only
// "…" when not even one character fits before it).
std::string caption_line(ImFont* font, float size, std::string_view title, float width);

// The pane-mode menu's entries for a pane as they stand now.
struct PaneModeEntry {
  const char* text;  // shown as written, in every UI language
  bool checked = false;
  bool enabled = true;
  DockActionKind action = DockActionKind::Hide;
};
std::array<PaneModeEntry, 5> pane_mode_entries(const DockState& state, const PaneKind& pane);
// Draws the entries into the open popup.
void pane_mode_menu(DockState& state, const PaneKind& pane, DockActions& actions);

// The margin around a pane's body and the item spacing inside it.
float body_margin(const PaneKind& pane);

// The body of a pane in a child window that only the pane names, so the
// remembered state of its widgets goes with it.
ImGuiID pane_child_id(const PaneKind& pane);
void pane_body_child(const ImRect& rect, const PaneKind& pane, float spacing, app::PaneViewer& viewer);

}  // namespace haldora::dock
