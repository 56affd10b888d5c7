#pragma once
// The configuration summary: plain sentences that tell what the logger will
// do with the project (what it logs and transmits, live data, how it sleeps
// and wakes, what it downsamples), built as a list of lines and drawn with
// bold headings. It only reads the project.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"

namespace haldora::bus_editor {

struct SummaryLine {
  std::string text;
  bool heading = false;
  friend bool operator==(const SummaryLine&, const SummaryLine&) = default;
};

// Appends `text` as a heading, after an empty line unless the list is
// still empty: every heading but a first one stands apart.
void push_heading(std::vector<SummaryLine>& lines, std::string_view text);

// The name a GNSS channel of type `code` goes by in the summary: the GNSS
// item's name (the code in decimal past the table), with "GNSS " in front
// unless it starts with it.
std::string gnss_channel_name(std::uint8_t code);

// The wake-up time as stored, no time zone applied: "%d/%m/%Y %H:%M:%S"
// and its time of day "%H:%M:%S".
std::string wake_date_time_text(const haldora_model::project::LocalDateTime& at);
std::string wake_time_of_day_text(const haldora_model::project::LocalDateTime& at);

// The summary's lines under its "Summary" heading, headings translated.
std::vector<SummaryLine> summary_lines(const haldora_model::project::Project& project);

// Draws the "Summary" heading and the lines from the area's cursor, one row
// each, and reserves their size in the layout.
void summary_text(gui::DrawArea& area, const haldora_model::project::Project& project);

}  // namespace haldora::bus_editor
