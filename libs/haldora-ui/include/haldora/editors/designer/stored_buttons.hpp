#pragma once
// The button-like controls of stored forms: push buttons and the buttons of
// tool strips, with the two ways a stored strip copes with too little room.
// It collapses (buttons with an image and a name show the image alone, the
// name as a tooltip) and, when even that does not fit, moves the buttons
// that no longer fit into a list that opens below the strip from a "»"
// button.
//
// Everything here is computed from the stored values of one control, which
// the form readers supply in a `StoredButton`; nothing but the strip's
// overflow state is kept between passes.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/gui/font_set.hpp"

namespace haldora::editors::designer {

// What one button-like control of a stored form is drawn from.
struct StoredButton {
  std::string_view form_name;
  std::string_view control_name;
  std::string_view type;          // "Button", "ToolStripButton", …
  std::string_view parent;        // the strip or panel holding it; empty when missing
  std::string_view parent_type;
  std::string_view parent_theme;  // the parent's "ThemeName"
  std::string_view display_style;
  std::string_view flat_style;
  std::optional<ImU32> back_colour;    // "BackColor", parsed
  std::optional<ImU32> border_colour;  // "FlatAppearance.BorderColor", parsed
  std::optional<std::string> image;    // the picture name
  gui::FontId font;
  ImU32 fore_colour = IM_COL32(0, 0, 0, 255);
  ImRect rect;           // the control's rectangle
  bool visible = true;
  bool collapsed = false;  // a collapsible strip item of a collapsed strip
  ImRect strip_rect;       // the parent's rectangle
  // Right edges of the visible items the parent's "order" entry names; none
  // when the parent has no such entry.
  std::vector<float> strip_item_rights;
};

// The collapse rule of a stored strip: the distance to its first item (8
// with a grip, else 3) plus its items' stored width passes the room.
// `area_right` not a number: the strip's own right edge bounds the room.
bool strip_collapsed(bool has_grip, float items_width, float strip_left, float strip_right, float area_right);

// The caption `image_button` gives a control: none when it shows its image
// alone.
std::string_view image_button_text(std::string_view display_style, std::string_view label);

// The style a stored button is drawn with (`shown_text` borrowed).
winforms::ButtonStyle stored_button_style(const StoredButton& button, std::string_view shown_text);

// The style of a stored form's own push button: flat white, the control's
// picture (when it has one) beside its caption, pressed as the caller says.
winforms::ButtonStyle form_button_style(std::string_view label, const gui::FontId& font, ImU32 fore_colour,
                                        std::optional<std::string_view> image, bool pressed);

// The memory key of a strip's overflow state.
std::uint64_t overflow_key(std::string_view form_name, std::string_view strip_name);

// Whether a strip's overflow list is open.
bool overflow_open(gui::GuiContext& context, std::string_view form_name, std::string_view strip_name);

// Draws the control with the caption `text` (already translated): at its
// place, or as a row of its strip's overflow list, or not at all (hidden,
// or in a closed overflow list: an inert response).
gui::Response stored_button_control(gui::DrawArea& area, const StoredButton& button, std::string_view text);

// The stored values of one control of the form the view shows.
StoredButton stored_button(const FormView& view, gui::DrawArea& area, std::string_view control_name);

// A control of the view's form drawn with the caption `text` (already
// translated).
gui::Response button_control(const FormView& view, gui::DrawArea& area, std::string_view control_name,
                             std::string_view text);
// The same with the control's own label, or no caption when it shows its
// image alone (the label is then its hover text). Callers test the
// response for a click.
gui::Response image_button(const FormView& view, gui::DrawArea& area, std::string_view control_name);

// A stored form's own push button: flat white at the control's rectangle,
// its label, font, colour and picture; pressed as the caller says. Its
// visibility is the caller's.
gui::Response button(const FormView& view, gui::DrawArea& area, std::string_view control_name, bool pressed);

}  // namespace haldora::editors::designer

namespace haldora::editors::triggers {

// A square-cornered fill of the rectangle, no outline, no text.
void add_text_item(gui::DrawArea& area, const ImRect& rect, ImU32 colour);

}  // namespace haldora::editors::triggers
