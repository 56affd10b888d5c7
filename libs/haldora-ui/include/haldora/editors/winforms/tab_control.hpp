#pragma once
// A row of tab headers above a framed white page. The caller keeps the
// selected index and draws the selected page into the returned rectangle.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

// The page's inside: (left + 1, top + 21)–(right − 1, bottom − 1). An index
// outside the tabs marks none.
ImRect tab_control(gui::DrawArea& area, const ImRect& rect, std::string_view id, std::size_t& selection,
                   std::span<const std::string> tabs);

}  // namespace haldora::editors::winforms
