#pragma once
// The live pane's one-line status bar: what the stream is doing (offline,
// starting, waiting, online with its rate, silent, stopping, exported,
// failed), derived each frame from the live view, with one of four colours.

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "live/view.hpp"

namespace haldora::live {

inline constexpr ImU32 kStatusBlack = IM_COL32(0x00, 0x00, 0x00, 255);
inline constexpr ImU32 kStatusGrey = IM_COL32(0x6D, 0x6D, 0x6D, 255);
inline constexpr ImU32 kStatusOrange = IM_COL32(0xC8, 0x64, 0x00, 255);
inline constexpr ImU32 kStatusCrimson = IM_COL32(0xDC, 0x14, 0x3C, 255);

inline constexpr float kStatusBarHeight = 20.0f;

struct StatusLine {
  std::string text;
  ImU32 colour = kStatusGrey;
  friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

// The status text and colour at `now` in `language`.
StatusLine status_line(const LiveView& view, Clock::time_point now, i18n::UiLanguage language);

// The bar along the bottom of `area`'s rectangle.
void show_status_bar(gui::DrawArea& area, const LiveView& view);

}  // namespace haldora::live
