#pragma once
// The identifier and address entry of the filter editors, and the small
// "..." button beside it that offers the library. Neither keeps state: the
// text lives in the editor that owns the box.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"

namespace haldora::bus_editor::widgets {

// Length limits of the callers, in characters.
inline constexpr std::size_t kJ1939AddressLength = 4;
inline constexpr std::size_t kPgnLength = 7;
inline constexpr std::size_t kCanIdentifierLength = 10;

// "0x" and the upper-case hexadecimal digits of `text` after one leading
// "0x"/"0X" ("0x" alone when there are none).
std::string normalise_hex_id(std::string_view text);

// The text the box keeps after an edit turned `before` into `after`: "0x"
// when an "x" was typed after exactly "0x0", the normal form otherwise.
std::string hex_box_text(std::string_view before, std::string_view after);

// A form-look text box of at most `max_length` characters in which only
// 0-9, A-F, a-f, x and X can be typed; an edit leaves "0x" and upper-case
// digits, with the cursor at the end when the text was rewritten. Its
// response's changed flag tells that the user edited the text this frame.
gui::Response hex_text_box(gui::DrawArea& area, const ImRect& rect, std::string& text, std::size_t max_length);

// A white "..." button with a light grey border; hovering it tells that it
// picks from the library. The caller decides what a click does.
gui::Response library_button(gui::DrawArea& area, const ImRect& rect);

}  // namespace haldora::bus_editor::widgets
