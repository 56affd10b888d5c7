#pragma once
// What a widget needs to draw one control of a stored form: its screen
// rectangle (the designer's positions, sizes, docking and anchoring laid
// onto the rectangle the form is drawn in, tool-strip items placed left to
// right), whether it shows, its font, colours, picture and caption, and the
// tool-strip measures. All read a FormView and change nothing.

#include <imgui.h>
#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/gui/font_set.hpp"

namespace haldora::editors::designer {

// The control's rectangle. A name that is neither "$form", empty, a
// rectangle override nor a control of the form stops the program with
// "unknown <form> control <name>": callers pass fixed names of the forms
// they draw.
ImRect control_rect(const FormView& view, std::string_view control_name);

// Shown unless the control or one of its parents is hidden (by "Visible"
// "false" or an override of false); components outside the control tree
// and names the form lacks are hidden.
bool control_visible(const FormView& view, std::string_view control_name);

// The family and size in points that a "Font" text names, with `type` the
// control's type for the default of an empty text.
struct FontChoice {
  winforms::FormFontFamily family = winforms::FormFontFamily::MsSansSerif;
  float points = 8.25f;
  bool operator==(const FontChoice&) const = default;
};
FontChoice font_choice(std::string_view font_text, std::string_view type);

gui::FontId control_font(const FormView& view, gui::DrawArea& area, std::string_view control_name);

// The first "ForeColor" that parses, walking up from the control; black
// when none does.
ImU32 control_fore_color(const FormView& view, std::string_view control_name);

// A designer colour text: a named colour of the program's table, or the
// three or four numbers of a FromArgb-like text (alpha first; premultiplied).
std::optional<ImU32> parse_form_color(std::string_view text);

// The picture name for the icon loader, from the "Image" property.
std::optional<std::string> control_image(const FormView& view, std::string_view control_name);

bool strip_has_grip(const FormView& view, std::string_view control_name);
float strip_items_width(const FormView& view, const nlohmann::json& order_list);
float strip_item_width(const FormView& view, std::string_view item_name, bool collapsed);
std::optional<float> strip_icon_width(const FormView& view, std::string_view control_name);

// The caption: "Text" decoded as a JSON string literal (or taken raw with
// each backslash-r-backslash-n turned into a line feed), then translated.
std::string control_text_label(const FormView& view, std::string_view control_name);

// The control's "type", "parent" (empty when not a string) and stored size.
std::string_view control_type(const FormView& view, std::string_view control_name);
std::string_view control_parent(const FormView& view, std::string_view control_name);

// `control_prop` for a control whose description the caller holds already
// (`control` is the view's control of that name): the same result, one
// look-up fewer.
std::string_view control_prop_in(const FormView& view, const nlohmann::json& control, std::string_view control_name,
                                 std::string_view property);

// A decimal number of a property text (std::from_chars, blanks around it
// ignored); nothing when it does not parse.
std::optional<float> parse_real(std::string_view text);
// Decimal digits with an optional leading '+'; nothing for anything else.
std::optional<unsigned long long> parse_unsigned(std::string_view text);

}  // namespace haldora::editors::designer
