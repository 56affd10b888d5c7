#pragma once
// The body of the Set Time window: the logger's clock line, the choice
// between the PC's time and a typed one, the date box and the button. The
// owner opens the window, keeps the choice and the text, and turns the
// button's request into a clock value.

#include <cstdint>
#include <string>
#include <string_view>

#include "device/state.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::device::windows {

inline constexpr float kSetTimeWidth = 313.0f;
inline constexpr float kSetTimeHeight = 184.0f;
inline constexpr std::string_view kSetTimePicture = "FenwyrApps.Forms.FormSetTime/pictureBox1.Image";

// Where the date box lies in the body.
inline constexpr float kCustomBoxX = 151.0f;
inline constexpr float kCustomBoxY = 118.0f;
inline constexpr float kCustomBoxWidth = 154.0f;
inline constexpr float kCustomBoxHeight = 20.0f;

// "Logger Time:  dd/mm/yyyy HH:MM:SS" for a known clock, else "Current Time:".
std::string clock_line(const std::optional<std::uint32_t>& logger_time);

// One frame of the body into `area`. `set_time` is set when the button was
// clicked while enabled; the owner clears it before each frame.
void set_time_window(gui::DrawArea& area, std::string_view clock_line, TimeChoice& choice, std::string& custom_text,
                     bool set_time_enabled, bool& set_time);

// What a custom time must look like.
std::string custom_time_hint();

// "Set Time" with its 313 × 184 body in the form kit's teal frame.
editors::winforms::ModalWindow set_time_style();

}  // namespace haldora::device::windows
