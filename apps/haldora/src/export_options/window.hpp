#pragma once
// The "Export data" window: a modal form-look window with a column of tab
// headers on the left, the shown tab's page beside it and the button panel
// at the bottom. Its owner calls `show_export_window` every frame, open or
// not, and starts the decoded export with what it returns.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export_options/options.hpp"
#include "export_options/state.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::export_options {

// The window's identity among the form-look windows.
inline constexpr std::uint64_t kExportWindowId = 0x6578'706f'7274'6f70ULL;

// The places of the form, in points of the client area.
inline constexpr float kTabStripWidth = 137.0f;
inline constexpr float kTabHeaderHeight = 34.0f;
inline constexpr float kButtonPanelHeight = 47.0f;
// The part of the bottom-right corner that resizes the window.
inline constexpr float kResizeGripSize = 12.0f;

inline constexpr std::string_view kTraceNotice =
    "Trace formats contain the bus frames; channel selection and resampling don't apply.";
inline constexpr std::string_view kUtcNotice = "InfluxDB data always carries absolute UTC date and time stamps.";
inline constexpr std::string_view kMdf4ResamplingNotice = "Resampling applies to CSV, Parquet and MATLAB exports only.";

// The tabs the window shows now, in order: "General" always; "InfluxDB
// server" for the server target; "Input files" while there are input files;
// "File channels" while there are rows and the format carries channels;
// "Resampling" while the caller offers it and the format carries channels.
std::vector<std::uint8_t> shown_tabs(const ExportWindowState& state);

// The caption of a tab (English; translated when drawn).
std::string_view tab_caption(std::uint8_t tab);

// The window size of this frame: at least the least size, at most the
// display less 20 by 50; the least size wins on a small display.
ImVec2 clamped_window_size(ImVec2 wanted, ImVec2 display);

// One frame of the window. Takes up a finished "Browse" dialog first, draws
// nothing while the window is closed, and gives the export in the frame in
// which "Process" succeeded.
std::optional<ExportOptions> show_export_window(ExportWindowState& state, const gui::GuiContextHandle& context);

// What the "Browse" job gets: the prepared save dialog and the trimmed
// location.
struct BrowseInputs {
  file_picker::FileDialog dialog;
  std::string location;
};

// Where the save dialog starts for a location: the folder that holds it,
// when that is a real directory (not a link to one); none leaves the
// dialog's own default.
std::optional<std::filesystem::path> browse_start_folder(std::string_view location);

// The body of the "Browse" job: shows the save dialog, gives the busy slot
// back and sends the chosen path (none when cancelled).
void browse_destination_job(file_picker::JobArgs<BrowseInputs, BrowseAnswer> args);

// The form inside the client area `area` (its rectangle is the client
// area): the tab strip, the shown page and the button panel.
struct FormResult {
  std::optional<ExportOptions> options;  // "Process" succeeded
  bool close = false;                    // "Cancel", or a successful "Process"
};
FormResult export_form(ExportWindowState& state, gui::DrawArea& area, const gui::GuiContextHandle& context);

}  // namespace haldora::export_options
