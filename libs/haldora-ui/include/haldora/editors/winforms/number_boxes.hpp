#pragma once
// Number-entry boxes over the form text box: unsigned counts, byte lists in
// hexadecimal and decimal numbers with spin buttons. Each edits a number the
// caller owns; the text being typed lives in the toolkit's per-widget memory
// and returns to the number's own text when the focus leaves.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::designer {
struct FormView;
}

namespace haldora::editors::winforms {

// The characters a decimal number may be typed with: 0-9, "-" and ".".
bool float_char_filter(ImWchar c);

// Bytes as two upper-case hexadecimal digits each, joined by single spaces.
std::string format_items(const std::vector<std::uint8_t>& bytes);

// Exactly `n` bytes read from hexadecimal pairs (white space anywhere is
// ignored, missing bytes are zero), or none for an odd digit count, a
// non-hexadecimal character or more than `n` bytes.
std::optional<std::vector<std::uint8_t>> parse_number(std::uint8_t n, std::string_view text);

// A signed decimal integer (optional sign, surrounding white space allowed)
// within [minimum, maximum].
std::optional<std::int64_t> parse_int_in_range(std::int64_t minimum, std::int64_t maximum, std::string_view text);

// An unsigned decimal integer (surrounding white space and one leading "+"
// allowed) that fits in `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// Applies `number` to a decimal box's value: clamped to [minimum, maximum]
// (a number that is not finite counts as the minimum), rounded half away
// from zero to `decimals` decimals of its shortest decimal text; `changed`
// is set when the value differs (or was not a number). The edit text
// becomes the value with `decimals` decimals.
void set_float_value(double minimum, double maximum, std::size_t decimals, bool& changed, double number,
                     std::string& edit_text, double& value);

// The value's text with exactly `decimals` decimals.
std::string format_fixed(double value, std::size_t decimals);

// An unsigned count in the text-box control `control` of a stored form,
// within [minimum, maximum]. Every keystroke that leaves a valid number
// stores it; text that fails when the focus leaves gives back the value
// from before the edit. True when the value changed.
bool numeric_box_u32(const designer::FormView& view, gui::DrawArea& area, std::string_view control,
                     std::uint32_t& value, std::uint32_t minimum, std::uint32_t maximum);

// Integer boxes for one grid cell each: the key of the typed text is the
// area's own id. Text that fails its parse or limit is shown in red and
// leaves the value alone. True when the value changed.
bool numeric_box_u32_min(gui::DrawArea& area, const ImRect& cell, std::uint32_t& value, std::uint32_t minimum);
bool numeric_box_u16_min(gui::DrawArea& area, const ImRect& cell, std::uint16_t& value, std::uint16_t minimum);
bool hex_bytes_box(gui::DrawArea& area, const ImRect& cell, std::vector<std::uint8_t>& bytes, std::uint8_t n);
// Drops the typed text a cell box keeps under `key` (the id of the area it
// was drawn in), for grids that forget the cells they no longer draw.
void forget_cell_box(gui::GuiContext& context, ImGuiID key);

// A decimal spin box in `rect`: typed text is committed on Enter or when
// the focus leaves; the buttons at the right edge add or take `step`.
bool float_box(gui::DrawArea& area, const ImRect& rect, double& value, double minimum, double maximum, double step,
               std::size_t decimals);

// A 78 × 20 field at the area's cursor for a 32-bit value in −10000..10000
// with 3 decimals; `highlight` outlines it in orange.
bool float_box_framed(gui::DrawArea& area, float& value, bool highlight);

}  // namespace haldora::editors::winforms
