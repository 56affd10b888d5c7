#pragma once
// The logs pane drawn into the current toolkit window once per frame: the
// "Export data" window's result, the tool strip with its Export menu, the
// status area, and the opened log with its start time, its one-row table and
// the export settings beside it.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "haldora/gui/context.hpp"
#include "export_options/options.hpp"
#include "library/entry.hpp"
#include "logs/pane.hpp"

namespace haldora::logs::pickers {

inline constexpr const char* kNoLogHint = "Open or drop a ZVD log to inspect it and export traces or decoded signals.";
inline constexpr float kStripHeight = 36.0f;
inline constexpr float kStatusHeight = 24.0f;
inline constexpr float kProgressWidth = 260.0f;
inline constexpr float kSidePanelWidth = 260.0f;  // at least
// The share of the pane's width the settings panel takes: the library tree
// and the bus table side by side need room.
inline constexpr float kSidePanelShare = 0.6f;
inline constexpr std::uint64_t kLogGridId = 0x6c6f'6773'6772'6964ULL;

// What the pane drew this frame, for the frame's own checks and the tests.
struct ConvertWindowDrawn {
  bool export_enabled = false;
  bool hint_shown = false;
  bool icons_only = false;
  std::vector<std::string> row;  // the grid row's texts, when a log is loaded
  // Where the strip's buttons, the open Export menu's entries (the formats,
  // "Compress MDF4", "Advanced") and the job's Cancel button were drawn.
  ImRect open, export_button, merge, settings;
  std::vector<ImRect> menu_entries;
  // The log's grid row, and the entries of its open context menu ("Show
  // datalog", then those of the Export menu).
  std::optional<ImRect> row_rect;
  std::vector<ImRect> row_menu_entries;
  // A log the user asked to see in the log viewer (the row's double-click
  // or "Show datalog"); the frame hands it on and clears it.
  std::optional<std::filesystem::path> view_request;
  std::optional<ImRect> cancel;
  std::optional<ImRect> settings_panel;  // while "Log Export Settings" is shown
};

// What the Convert Logs pane of the program drew on its last frame.
const ConvertWindowDrawn& last_pane_drawing();

// Step one of a frame: the export the "Export data" window gave, started
// when the pane is idle, refused with a warning otherwise.
void take_export(LogsPane& pane, std::optional<export_options::ExportOptions> options,
                 const std::vector<library::LibraryEntry>& library, const gui::GuiContextHandle& context);

void show_convert_window(LogsPane& pane, const gui::GuiContextHandle& context,
                         const std::vector<library::LibraryEntry>& library, bool offer_resampling,
                         ConvertWindowDrawn* drawn = nullptr);

// The texts of the one grid row for a loaded log and its start-time entry.
std::vector<std::string> log_row(const LoadedLog& log, const export_options::StartTimeEntry& start_time);

// "CAN 0, CAN 2, LIN 0".
std::string buses_text(const LoadedLog& log);

}  // namespace haldora::logs::pickers
