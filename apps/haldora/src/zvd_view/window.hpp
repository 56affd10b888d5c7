#pragma once
// The data-log viewer pane: the open logs as document tabs over a tool
// strip with Export, the right-click menu with Open, the log's view
// selector and body, the panels of opening logs and of the selected log's
// status, and the export of a log with the "Export data" window's settings.
// The frame's poller moves finished openings into tabs and opens the logs
// queued by drops and the file browser.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export_options/options.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "library/entry.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

inline constexpr std::string_view kRightClickHint = "Right-click for Open, log details, start time and trace filtering";
inline constexpr std::string_view kEmptyHint =
    "Open one or more ZVD logs to view their trace, chart their channels and export them.";
inline constexpr std::string_view kImportConfigCaption = "Import config used to make this file";

inline constexpr float kToolStripHeight = 40.0f;
inline constexpr float kMenuRegionWithTabs = 75.0f;
inline constexpr float kMenuRegionWithoutTabs = 184.0f;
inline constexpr float kOpenButtonLeft = 80.0f;
inline constexpr float kPanelMaxHeight = 180.0f;
inline constexpr float kPanelMinHeight = 20.0f;

// Closes tab `closed`: cancels its running job, drops it, closes the export
// window bound to it and keeps `selected` and `export_target` on the same
// logs where they remain.
void close_tab(ZvdViewer& viewer, std::size_t closed);

// Whether Export may start: a selected, idle, loaded tab.
bool export_possible(const ZvdViewer& viewer);

// The channel list of the export window for a tab: empty without a
// current decoding set, else the scope's channels in list order.
std::vector<export_options::ExportChannelRow> export_channel_rows(const ZvdLogTab& tab);

// The Export click: prepares and opens the "Export data" window for the
// selected tab, keeps the decoding set its channel list indexes and binds
// the window to the tab.
void begin_export(ZvdViewer& viewer);

// What "Exporting {}…" names: the InfluxDB server (without user
// information, query or fragment of its address) or the output file.
std::string export_target_text(const export_options::ExportOptions& options);

// A confirmed export for `export_target`: dropped while that tab's job
// runs or without such a tab, else started as the tab's cancellable job,
// counted among the program's running jobs under its status text.
void start_confirmed_export(ZvdViewer& viewer, export_options::ExportOptions options,
                            std::span<const library::LibraryEntry> library, const gui::GuiContextHandle& context);

// Where the last frame put the pane's parts, for the tests and the scenes.
struct ViewerLayout {
  ImRect tool_strip;
  ImRect menu_region;
  std::optional<ImRect> open_button;
  std::optional<ImRect> export_button;
  std::optional<ImRect> opening_panel;
  std::optional<ImRect> status_panel;
  std::vector<ImRect> doc_tabs;
  bool hint_shown = false;
};

// One frame of the pane in the current toolkit window over `area`.
void show_viewer(ZvdViewer& viewer, gui::DrawArea& area, std::span<const library::LibraryEntry> library,
                 editors::designer::FormView form, const gui::GuiContextHandle& context,
                 ViewerLayout* layout = nullptr);

// The "FormZVD" form view laid out over `area`.
editors::designer::FormView viewer_form(const ImRect& area);

// The frame's step for the viewer: polls every tab's and opening's job,
// moves ended openings (loaded: a selected tab; an error: a failed open;
// cancelled or otherwise: dropped), opens the logs the chooser gave and
// those queued in `queued` (emptied) with channels. True when a log began
// opening, whatever road it came by (the chooser or a drop), so the pane is
// brought forward with it; a log that only finished loading leaves the
// front to whatever the user turned to meanwhile.
bool poll_viewer(ZvdViewer& viewer, std::vector<std::filesystem::path>& queued, const gui::GuiContextHandle& context);

}  // namespace haldora::zvd_view

namespace haldora::app {

// The rows of the opening panel: per log being opened its status block and
// a "Filter" menu button with the filter box; per failed open its message
// with "Retry" and "Dismiss", which fill the out values.
void show_open_rows(gui::DrawArea& area, std::vector<zvd_view::ZvdLogTab>& opening,
                    const std::vector<zvd_view::OpenLogError>& open_errors,
                    std::optional<std::filesystem::path>& retry, std::optional<std::size_t>& dismiss);

}  // namespace haldora::app
