#pragma once
// Tool strips of the panes: buttons with an icon and a name that drop their
// names for icons alone when the row is too narrow, and take them back when
// the full row fits again; the find box that list panes put in their strips;
// the text edit with a hint that it uses.
//
// The fit is decided once per pass from the complete measurements of the
// previous pass, so a strip never oscillates and never shows a half-switched
// row: when the decision flips, the pass is discarded and the UI reruns at
// once (at most once per frame), and only the rerun is drawn.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

// One strip in one frame, handed to each of its buttons in turn.
struct ToolStripCursor {
  gui::DrawArea* area = nullptr;
  ImRect row;    // only its top and bottom are read
  ImRect strip;  // left and top identify the strip; right bounds its room
  float next_x = 0.0f;  // callers start 3 points right of the row's left edge
};

// One button at the cursor's next x; moves next x past it.
gui::Response tool_strip_button(ToolStripCursor& cursor, std::string_view text, std::optional<std::string_view> icon);

namespace strip_fit {

struct StripFitState {
  bool valid = false;
  std::uint64_t pass = 0;
  float reach = 0.0f;          // right-most right edge measured since the start
  float dropped_width = 0.0f;  // width given up by hidden names since the start
  bool icons_only = false;
};

inline constexpr std::string_view kDiscardReason = "a tool strip's buttons changed between names and icons";

// The memory key of a strip's record: its left and top edges rounded to
// whole points (saturating; not a number counts as 0).
std::uint64_t state_key(float strip_left, float strip_top);

// The strip's record as stored (a default one when there is none).
StripFitState state(gui::GuiContext& context, float strip_left, float strip_top);

// Adds one button's right edge and the width its hidden name gave up.
void measure(gui::GuiContext& context, float strip_left, float strip_top, float right_edge, float dropped_width);

// The strip's decision for this pass: taken by the first call of a pass from
// the previous pass's measurements, then answered unchanged. A change asks
// the frame loop to discard the pass.
bool icons_only(gui::DrawArea& area, const ImRect& strip);

}  // namespace strip_fit

// The list pane's find text and its active filter (none: no filter).
struct FindBoxState {
  std::string find_text;
  std::optional<std::string> active_filter;
};

// The filter a find text gives: trimmed and lower-cased; none when empty.
std::optional<std::string> find_filter(std::string_view find_text);

// The find edit and the filter button at the area's cursor.
void find_box(FindBoxState& state, gui::DrawArea& area);

// How far right of the area's cursor find_box reaches, filter button
// included, in the UI language of this pass: what a strip has to leave for
// it.
float find_box_width(gui::DrawArea& area);

// A one-line edit of `width` at the area's cursor in the 8.25-point form
// font, showing `hint` (unchanged) while the text is empty.
gui::Response hint_text_edit(gui::DrawArea& area, std::string& text, float width, std::string_view hint);

}  // namespace haldora::editors::winforms

namespace haldora::project {

// A tool-strip button of the project window's look.
struct StripIconButton {
  std::string_view icon;     // picture name; empty: no icon
  std::string_view caption;  // already translated
  float icon_width = 24.0f;
  float icon_height = 24.0f;
  float height = 28.0f;
  bool sense_click = true;
  bool highlighted = false;   // the selected look
  bool show_caption = true;
  bool show_frame = true;     // the frame around the hovered or selected fill
  std::string_view hover_text;  // already translated; empty: none
  // The strip the button sits in: its icons-only decision of this pass
  // hides the caption, and the button's size is measured for the next.
  std::optional<ImRect> strip;
};

// Drawn at the area's cursor (which moves right past it): the icon, a
// 4-point gap, then the caption in the 9-point form font; highlighted (or
// hovered) it shows a #B4DEDB fill with a #1DA099 frame, #96CDC8 while
// held. A disabled area draws it greyed and it reports no click. Icons
// only, the caption becomes the hover text unless one is given.
gui::Response strip_icon_button(gui::DrawArea& area, const StripIconButton& button);

// The width strip_icon_button gives `button` with its caption shown.
float strip_icon_button_width(gui::DrawArea& area, const StripIconButton& button);

}  // namespace haldora::project
