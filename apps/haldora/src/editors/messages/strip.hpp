#pragma once
// The tool strip the message panes share: the stored strip's buttons made
// as wide as the captions the panes give them, drawn enabled or not, and
// the small drop-down menus under them.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::messages::look {

// The strip's stored widths were laid out for other captions: each button
// grows to what its caption and picture need, and the items right of it
// move along. `items` in strip order.
void fit_strip_captions(designer::FormView& view, gui::DrawArea& area, std::span<const std::string_view> items);

// A strip button drawn in the disabled look (and reporting no click) unless
// `enabled`.
gui::Response strip_button(const designer::FormView& view, const gui::DrawArea& area, std::string_view control,
                           bool enabled);

// A toolkit popup menu of `entries`; the index of the chosen one (the menu
// then closes).
std::optional<std::size_t> strip_menu(const char* popup, std::span<const std::string_view> entries);

// Opens the popup on a click of `button`, or closes it when it is open.
void toggle_menu_under(const char* popup, const gui::Response& button);

}  // namespace haldora::editors::messages::look
