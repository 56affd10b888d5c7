#pragma once
// The Bit Timing window of the CAN bus form: for each bit-rate phase of a
// bus (one for classic CAN, arbitration and data for CAN FD) a rate the
// controller reaches from its 40 MHz clock, a sampling point and an SJW.
// Everything chosen lives in the window's state until "Ok" writes it into
// the bus record.
//
// Field names of the bus record: `UseBitTiming` is `bit_timing_mode`,
// `TSeg1`, `TSeg2`, `SJW`, `Prescaler` are `can_tseg1` … `can_prescaler`,
// `TSeg1FD` … `PrescalerFD` are `fd_tseg1` … `fd_prescaler`; the timing
// rates and sampling points are `can_timing_rate`, `can_sample_point`,
// `fd_timing_rate` and `fd_sample_point`. In a candidate, TSeg1 is
// `tseg1_reg`, TSeg2 `tseg2_reg`, BRP `prescaler_reg`, SJW `sjw_reg` and the
// largest SJW `max_sjw`.

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/netsort.hpp"

namespace haldora::bus_editor::bit_timing {

using haldora_model::buses::BusSettings;
using haldora_model::netsort::BitRateRow;
using haldora_model::netsort::BitTimingCandidate;
using haldora_model::netsort::BitTimingSearch;

inline constexpr std::uint64_t kControllerClock = 40000000;

// The speed lists of the CAN bus form, bit/s.
inline constexpr std::array<std::uint32_t, 5> kCanSpeeds{100000, 125000, 250000, 500000, 1000000};
inline constexpr std::array<std::uint32_t, 2> kFdArbitrationSpeeds{500000, 1000000};
inline constexpr std::array<std::uint32_t, 5> kFdDataSpeeds{1000000, 2000000, 4000000, 5000000, 8000000};

// The lowest rate a CAN FD arbitration phase runs at.
inline constexpr std::uint64_t kFdArbitrationFloor = 500000;

struct RateLimits {
  std::uint64_t lowest = 0;
  std::uint64_t highest = 0;
};
// The rates that may be typed for a phase of a classic or CAN FD bus.
RateLimits rate_limits(bool can_fd, bool data_phase);
// "Bit rate: {lowest} to {highest} bit/s".
std::string rate_limit_text(const RateLimits& limits);
// A typed rate: trimmed, one leading "+" allowed, digits only, at most
// 2^64 − 1; none otherwise.
std::optional<std::uint64_t> parse_rate(std::string_view text);

struct BitTimingPhase {
  BitTimingSearch search;
  std::string rate_text;                        // what the phase's text box holds
  std::vector<BitTimingCandidate> shown;        // the picked candidates of the chosen rate
  std::optional<std::string> error;             // a refused typed rate
  std::size_t rate_index = 0;                   // into search.rates; may lie outside
  std::size_t candidate_index = 0;              // into shown
  bool data_phase = false;
};

// One phase's timing as stored in the bus record.
struct StoredTiming {
  std::uint64_t rate = 0;
  float sample_point = 0.0f;
  std::uint8_t tseg1 = 0, tseg2 = 0, sjw = 0, prescaler = 0;
  friend bool operator==(const StoredTiming&, const StoredTiming&) = default;
};
StoredTiming arbitration_timing(const BusSettings& bus);
StoredTiming data_timing(const BusSettings& bus);

struct BitTimingState {
  std::vector<BitTimingPhase> phases;  // classic: one; CAN FD: arbitration, then data
  StoredTiming arbitration;            // as the window opened, after the fall-backs
  StoredTiming data;
  bool use_bit_timing = false;
  bool can_fd = false;
};

struct SelectedTiming {
  BitTimingCandidate candidate;
  std::uint64_t rate = 0;  // the achievable rate of the chosen rate row
};

BitTimingState open_state(const BusSettings& bus);
BitTimingPhase new_phase(BitTimingSearch search, bool data_phase, std::uint64_t rate, float sample_point);
void select_rate(BitTimingPhase& phase, std::size_t index, float sample_point);
// Every phase's chosen candidate and rate; none when a phase has an error,
// no rate row or no candidate chosen.
std::optional<std::vector<SelectedTiming>> selected_timings(std::span<const BitTimingPhase> phases);
// Writes the chosen timing into `bus`; the error text when nothing valid is
// chosen (and `bus` is unchanged).
std::optional<std::string> apply_to_bus(const BitTimingState& state, BusSettings& bus);

// |value| with two decimals and "," every three digits, "-" in front of a
// negative value that does not read 0.00.
std::string format_two_decimals(double value);
// A rate row of the drop-down: "500.00  kbit/s    Err. 0.00 %".
std::string rate_row_text(const BitRateRow& row, bool data_phase);
// What a caption shows in the `room` before the control beside it: the
// whole caption when its `width` fits, else its words up to and with its
// first colon (":" or "："), which the control beside them completes; the
// whole caption when it has no colon.
std::string_view caption_before_control(std::string_view caption, float room,
                                        const std::function<float(std::string_view)>& width);
// "1" … max(largest SJW, SJW); the single "1" when both are 0.
std::vector<std::string> sjw_items(const BitTimingCandidate& candidate);

// The window's edits applied after drawing: a typed rate and a chosen row.
void take_rate_text(BitTimingState& state, std::size_t phase);
void choose_rate_row(BitTimingState& state, std::size_t phase, std::size_t row);

inline constexpr float kWindowWidth = 256.0f;
inline constexpr float kWindowHeight = 412.0f;
// Where the window goes: `at`, moved to keep 10 points from each edge of
// `screen` (the top-left edges win when the screen is too small).
ImVec2 window_position(ImVec2 at, const ImRect& screen);

struct WindowOutcome {
  bool pressed_outside = false;
  std::uint8_t outcome = 2;  // 1 "Ok", 0 "Cancel", 2 still open
};
WindowOutcome show_window(gui::DrawArea& area, ImVec2 at, BitTimingState& state);
// The second group greyed out, for a classic bus; `origin` is the group's
// top-left corner.
void show_disabled_phase(gui::DrawArea& area, ImVec2 origin);

}  // namespace haldora::bus_editor::bit_timing
