#pragma once
// The single-selection list of texts in the form look: a white field with a
// thin grey outline, the selected row in the accent blue, a click selecting
// a row and a double click reporting it. Only the rows in view are laid out.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"

// The list box belongs to the combo and check-box unit of the kit.
namespace haldora::editors::winforms::combo_check {

// The row height: the form font's line height, at least 13.
float list_box_row_height(gui::DrawArea& area);

// Draws into `rect` (nothing reserved in the caller's layout). A selection
// at or past the item count marks no row. The row double-clicked on this
// pass, if any.
std::optional<std::size_t> list_box(gui::DrawArea& area, const ImRect& rect, std::string_view key,
                                    std::span<const std::string> items, std::optional<std::size_t>& selection);

}  // namespace haldora::editors::winforms::combo_check

namespace haldora::editors::winforms {
using combo_check::list_box;
using combo_check::list_box_row_height;
}  // namespace haldora::editors::winforms
