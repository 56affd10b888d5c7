#pragma once
// The check box painter and the OK button of the input forms, with the
// taking of the shared form flag that the OK button raises.

#include <string_view>

#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::bus_editor::widgets {

// Paints the form check box for `response` (colours by state: disabled area,
// then pressed, then hovered).
void paint_check_box(gui::DrawArea& area, const ImRect& rect, bool checked, std::string_view caption,
                     const gui::Response& response);

// A standard form button captioned "OK"; a primary click raises the shared
// form flag. A disabled area draws it disabled and never raises the flag.
gui::Response ok_button(gui::DrawArea& area, const ImRect& rect);

// Reads and removes the shared form flag; false when it was not raised.
bool take_shared_form_flag(gui::GuiContext& context);

}  // namespace haldora::bus_editor::widgets
