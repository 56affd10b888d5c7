#pragma once
// The start time of a log whose file name lost its yyyyMMdd_HHmmss stamp:
// the proposal from the file's modification time, the notice with the entry
// the user checks, and the one reading of a typed start time that every
// export step uses.

#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "export_options/state.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::export_options {

// The refusal of an export whose start time does not read.
inline constexpr std::string_view kStartTimeRefusal = "Enter the log's start time as YYYY-MM-DD HH:MM:SS";

// A stamped name gives the empty entry. Otherwise the file's modification
// time in the system's local time; a file whose metadata cannot be read
// gives an empty text, still proposed, so the row asks for a time.
StartTimeEntry propose_start_time(const std::filesystem::path& log, bool name_has_start_time);

// The local wall-clock time of "%Y-%m-%d %H:%M:%S" after trimming white
// space at both ends: exactly that shape, a real calendar day and a time of
// day; none otherwise.
std::optional<std::chrono::local_seconds> parse_start_time(std::string_view text);

// "%Y-%m-%d %H:%M:%S" of a local wall-clock time.
std::string format_start_time(std::chrono::local_seconds time);

// The warning, the entry row and the note under it at the area's cursor,
// only while the entry is proposed; the cursor moves below what was drawn.
void start_time_notice(StartTimeEntry& entry, gui::DrawArea& area);

// The row inside the notice at `at`: the label, the text box and, while the
// text does not read, "invalid". Returns the row's height.
float start_time_row(StartTimeEntry& entry, gui::DrawArea& area, ImVec2 at);

}  // namespace haldora::export_options
