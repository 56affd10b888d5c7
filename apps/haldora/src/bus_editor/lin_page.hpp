#pragma once
// The page of a LIN bus: protocol version, baud rate, time base, time
// jitter and master mode. The values stay in the page's state while the
// user types, are checked on every edit, and reach the project only when OK
// accepts them; a refused value keeps the window open with its message.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project.hpp"

namespace haldora::bus_editor {

struct BusEditorState;

inline constexpr float kLinPageWidth = 260.0f;
inline constexpr float kLinPageHeight = 176.0f;

struct LinPageState {
  std::string baud_rate;    // decimal texts of the three boxes
  std::string time_base;
  std::string time_jitter;
  std::optional<std::string> message;  // the last refusal, until the values pass
  bool master_mode = false;            // the "Master Mode" box
  bool protocol_touched = false;       // an item of the drop-down was chosen
  std::uint64_t protocol_index = 1;    // 0 "1.3", 1 "2.0"
};

// The state of a page first shown for `settings`.
LinPageState lin_page_state(const haldora_model::buses::LinSettings& settings);

// The trimmed text as decimal digits after at most one "+", within
// low..high; otherwise "{field}: enter a number from {low} to {high}".
std::expected<std::uint16_t, std::string> parse_u16_in_range(std::string_view text, std::string_view field,
                                                             std::uint16_t low, std::uint16_t high);

// The settings the page's values make of `stored`: what the page does not
// show is kept, and a protocol or master mode the user left alone keeps its
// stored byte. The first refused value's message otherwise (baud rate, then
// time base, then time jitter).
std::expected<haldora_model::buses::LinSettings, std::string> lin_settings_from_page(
    const LinPageState& page, const haldora_model::buses::LinSettings& stored);

// Draws the page of LIN bus `index` from the area's cursor. OK with values
// that pass writes them and asks the window to close; the result is true
// when that changed a field.
bool lin_bus_page(gui::DrawArea& area, BusEditorState& state, haldora_model::project::Project& project,
                  std::uint8_t index);

}  // namespace haldora::bus_editor
