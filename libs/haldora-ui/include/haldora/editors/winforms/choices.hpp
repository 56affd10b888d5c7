#pragma once
// Radio buttons and check boxes of the form look. The radio button draws and
// reports; its bound variants store a one-byte choice when clicked. The
// check box flips its bound flag itself.

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

inline constexpr ImU32 kMarkDisabled = IM_COL32(0xE9, 0xE9, 0xE9, 0xFF);
inline constexpr ImU32 kMarkHovered = IM_COL32(0x00, 0x78, 0xD7, 0xFF);
inline constexpr ImU32 kMarkNormal = IM_COL32(0x33, 0x33, 0x33, 0xFF);
inline constexpr ImU32 kMarkPressedFill = IM_COL32(0xCC, 0xE4, 0xF7, 0xFF);
inline constexpr ImU32 kMarkPressedBorder = IM_COL32(0x00, 0x54, 0x99, 0xFF);

gui::Response radio_button(gui::DrawArea& area, const ImRect& rect, bool checked, std::string_view caption);

// The bound radio button: checked while `bound == value`; a click on it
// while unchecked stores `value`. True when it changed `bound`.
template <class Choice>
  requires(sizeof(Choice) == 1 && (std::is_enum_v<Choice> || std::is_integral_v<Choice>))
bool radio_button_choice(gui::DrawArea& area, const ImRect& rect, Choice& bound, Choice value,
                         std::string_view caption) {
  const bool checked = bound == value;
  const gui::Response response = radio_button(area, rect, checked, caption);
  if (response.clicked && !checked) {
    bound = value;
    return true;
  }
  return false;
}

inline bool radio_button_u8(gui::DrawArea& area, const ImRect& rect, std::uint8_t& bound, std::uint8_t value,
                            std::string_view caption) {
  return radio_button_choice(area, rect, bound, value, caption);
}

template <class Choice>
void radio_button_choice_b(gui::DrawArea& area, const ImRect& rect, Choice& bound, Choice value,
                           std::string_view caption) {
  radio_button_choice(area, rect, bound, value, caption);
}

template <class Choice>
void radio_button_choice_c(gui::DrawArea& area, const ImRect& rect, Choice& bound, Choice value,
                           std::string_view caption) {
  radio_button_choice(area, rect, bound, value, caption);
}

// The check box: a click flips `value` and marks the response changed.
gui::Response form_check_box(gui::DrawArea& area, const ImRect& rect, bool& value, std::string_view caption);

}  // namespace haldora::editors::winforms
