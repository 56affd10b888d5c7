#pragma once
// Character filters of the text boxes: a box that owns one drops every typed
// character the filter refuses. `char_filter<is_x_char>` is the filter as a
// toolkit callback for ImGuiInputTextFlags_CallbackCharFilter.

#include <imgui.h>

namespace haldora::common {

bool is_digit_char(ImWchar c);    // 0-9
bool is_float_char(ImWchar c);    // 0-9 - . E e
bool is_hex_char(ImWchar c);      // 0-9 a-f A-F x X
bool is_percent_char(ImWchar c);  // 0-9, space, %
bool is_time_char(ImWchar c);     // 0-9, space, + :
bool is_decimal_char(ImWchar c);  // 0-9 - .

template <bool (*Accepts)(ImWchar)>
int char_filter(ImGuiInputTextCallbackData* data) {
  return Accepts(data->EventChar) ? 0 : 1;  // non-zero drops the character
}

}  // namespace haldora::common
