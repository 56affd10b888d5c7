#pragma once
// The rows of the health window: a coloured dot, a caption and a value per
// row, and the plain line lists of its log sections. Everything here comes
// from a networked logger and is drawn as data, never read as a format.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "haldora/gui/draw_area.hpp"

namespace haldora::pro_health {

// One status row as the window hands it over; status 0 to 3 picks the dot
// colour and 3 also colours the value.
struct StatusRow {
  std::string value;
  std::string caption;
  std::uint8_t status = 0;
};

inline constexpr float kCaptionWidth = 118.0f;
inline constexpr float kRowHeight = 16.0f;

// The dot colour of a status (anything past 3 is drawn as 3).
ImU32 status_colour(std::uint8_t status);
// The value's colour: red for status 3, else dark grey.
ImU32 value_colour(std::uint8_t status);

// What a row drew, for the window's own checks and for tests.
struct StatusRowDrawn {
  ImVec2 dot_centre;
  ImU32 dot_colour = 0;
  float value_x = 0.0f;
  ImU32 value_colour = 0;
  float right = 0.0f;  // where the row ends
};

// The caption at the area's cursor in a cell at least 118 wide, in grey;
// answers the cell's right edge. The cursor moves below the cell.
float status_caption(std::string_view caption, gui::DrawArea& area);

// One row at the area's cursor (a horizontal line); the cursor moves to
// the next line.
StatusRowDrawn status_row(const StatusRow& row, gui::DrawArea& area);

// One plain label per line at the area's cursor, in list order; an empty
// list adds nothing. Answers how many labels were added.
std::size_t line_list(const std::vector<std::string>& lines, gui::DrawArea& area);

// A log held as one text, as its lines (a trailing line break adds no
// empty line; "\r\n" counts as one break).
std::vector<std::string> split_lines(std::string_view text);

}  // namespace haldora::pro_health
