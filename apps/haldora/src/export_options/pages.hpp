#pragma once
// The tab pages of the "Export data" window other than the InfluxDB server
// tab: each draws into the page rectangle `page` (screen points) and changes
// the window state in place.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "export_options/state.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::export_options {

// The grid of the "File channels" tab in the GUI context's memory.
inline constexpr std::uint64_t kChannelGridId = 0x6578'706f'7274'6772ULL;
// The tool strip above the grid.
inline constexpr float kChannelStripHeight = 25.0f;
// The tick column of the grid.
inline constexpr float kTickColumnWidth = 20.0f;

// The format list, the location (or the server target) with "Browse" (or
// "Settings"), and the notices.
void general_page(ExportWindowState& state, gui::DrawArea& area, const ImRect& page,
                  const gui::GuiContextHandle& context);

// Takes a new format from the format list: the index held to the table and
// the location given the new format's extension (not for the server
// target, which keeps it as it was).
void choose_format(ExportWindowState& state, std::uint8_t format);

// Starts the save dialog of "Browse" unless the busy slot is taken.
void start_browse(ExportWindowState& state, const gui::GuiContextHandle& context);

// The count, a line of explanation and one box per input file.
void input_files_page(ExportWindowState& state, gui::DrawArea& area, const ImRect& page);

// The notice the General tab shows under the start time for the chosen
// format: the trace notice, the UTC notice of the InfluxDB layouts, the
// MDF4 notice while resampling is ticked, or none.
std::optional<std::string_view> general_notice(const ExportWindowState& state);

// "Check All", "Uncheck All" and the grid of channel rows with their ticks.
// Gives how many rows the grid asked for: only those in view.
std::uint64_t channels_page(ExportWindowState& state, gui::DrawArea& area, const ImRect& page);

// The "Use resampling when processing data" tick over the resampling
// controls.
void resampling_page(ExportWindowState& state, gui::DrawArea& area, const ImRect& page);

}  // namespace haldora::export_options
