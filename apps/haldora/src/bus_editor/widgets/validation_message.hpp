#pragma once
// The one-line message under a rejected field: a warning sign and the text
// in crimson, gone by itself 3.5 seconds after it first showed. The editor
// that rejected the input owns the message; this widget draws, times and
// clears it.

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"

namespace haldora::bus_editor::widgets {

inline constexpr double kMessageSeconds = 3.5;
inline constexpr float kMessageIcon = 16.0f;
inline constexpr float kMessageMinWrap = 40.0f;

// What a message line occupies for a text `text_width` wide on one line.
struct MessagePlace {
  ImRect icon;      // the 16 × 16 box of the warning sign
  ImVec2 text_at;   // the text's top-left corner
  float wrap = 0;   // the width the text wraps at
};

// The icon at (x, y) and the text after it; a line that would end past
// right − 2 moves left, but its icon never starts left of left + 2. The
// text wraps in the room left of right − 2, at least 40 points.
MessagePlace message_place(float x, float y, float left, float right, float text_width);

// Paints one message line (9-point form font, #DC143C); no state.
MessagePlace paint_message(gui::DrawArea& area, float x, float y, float left, float right, std::string_view text);

// The record of the text shown under a name, and when it first showed
// (seconds of the toolkit's input clock).
struct ShownMessage {
  std::string text;
  double start = 0.0;
};
ImGuiID message_id(std::string_view name);

// Draws the caller's message at `at` and times it: a text shows for 3.5
// seconds from the first frame that showed it (the same text set again
// meanwhile does not prolong it), then `message` is cleared. A repaint is
// asked for when it is due, so it goes without user input. No message
// forgets the record, so the next one starts a new timer.
void validation_message(gui::DrawArea& area, std::string_view name, ImVec2 at, float left, float right,
                        std::optional<std::string>& message);

}  // namespace haldora::bus_editor::widgets
