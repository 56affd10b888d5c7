#pragma once
// The bus editor pages' own share of the shared widgets: the unlabelled
// check glyph of grid cells, and the window's taking of the close request
// that the kit's OK button raises.

#include <imgui.h>
#include <imgui_internal.h>

#include "haldora/bus_editor/widgets.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::bus_editor::widgets {

inline constexpr float kCheckSide = 13.0f;

// A 13 × 13 check box centred in `rect`, painted by the kit's painter;
// true when it was clicked (never in a disabled area).
bool check_glyph(gui::DrawArea& area, const ImRect& rect, bool checked);

// Takes the close request (the shared form flag) out of the context
// memory; true when it was set. Only the editor window takes it.
inline bool take_close_request(gui::DrawArea& area) { return take_shared_form_flag(area.context()); }

}  // namespace haldora::bus_editor::widgets
