#pragma once
// The small widgets of the bit-timing form and the error line of the input
// forms: the square-cornered bit-rate drop-down, the sampling-point track
// bar, a caption centred over a 240-wide band and the red error mark with
// its message.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

// The index of the row clicked on this pass (also the current one), or none.
std::optional<std::size_t> bus_speed_combo(gui::DrawArea& area, const ImRect& rect, std::string_view id,
                                           std::optional<std::size_t> current, std::span<const std::string> items,
                                           float list_width);

// The travel of a track bar over `rect`: 13 in from each end.
struct TrackTravel {
  float left = 0.0f;    // L
  float length = 0.0f;  // T = R − L
};
TrackTravel track_travel(const ImRect& rect);

// The value under pointer x: m × clamp((x − L) / T, 0, 1) rounded half away
// from zero, saturated to 64 bits.
std::uint64_t track_value_at(const TrackTravel& travel, std::uint64_t maximum, float pointer_x);

// The tick step ⌈3m / max(T, 1)⌉ (1 for m = 0), computed without wrapping
// for every m.
std::uint64_t track_tick_step(std::uint64_t maximum, float travel_length);

// The tick values: 0, s, 2s, … up to m, then m once more. Ends for every m;
// the count is bounded by the travel length (about T / 3 + 2).
std::vector<std::uint64_t> track_ticks(std::uint64_t maximum, float travel_length);

void bus_track_bar(gui::DrawArea& area, const ImRect& rect, std::string_view id, std::uint64_t& value,
                   std::uint64_t maximum);

// Where a caption `text_width` wide starts: x + ⌊(240 − w) / 2⌋.
float caption_label_left(float x, float text_width);

void caption_label(gui::DrawArea& area, float x, float y, float vertical_offset, std::string_view text);

void paint_error_line(gui::DrawArea& area, float x, float y, std::string_view text, float wrap_width);

}  // namespace haldora::editors::winforms
