#pragma once
// The cloud logs pane under the Logger page's "Cloud logs" header: the tool
// strip with Refresh, Download, Show datalog, the find bar and the day
// group; the grid of the day's logs with its selection; the status bar with
// a running download; and the Download Options window.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cloud_browser/state.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/accounts.hpp"

namespace haldora_model::project {
struct Project;
}
namespace haldora::library {
struct LibraryEntry;
}

namespace haldora::cloud_browser::logs::pane {

using Databases = std::vector<library::LibraryEntry>;
using Project = haldora_model::project::Project;

// The download's two starters, which the download module provides. Left
// empty, the pane's download actions start nothing.
struct DownloadStarters {
  // A download of the selected logs in a format (0 keeps the logs as they
  // are), merged or not.
  std::function<void(CloudBrowserState& state, const Databases* databases, const Project* project,
                     std::size_t format_index, bool merge)>
      start_download;
  // The destination question; Show datalog asks with `show_datalog` set, no
  // conversion (an extension otherwise) and no merge.
  std::function<void(CloudBrowserState& state, bool show_datalog, std::optional<std::string> conversion, bool merge)>
      choose_destination;
};

// What the App hands the pane through the browser's frame.
struct PaneInput {
  const Databases* databases = nullptr;  // the Library's databases
  const Project* project = nullptr;      // the open project
  DownloadStarters starters;
};

// No download under way or waiting for its folder, and no listing running.
bool idle(const CloudBrowserState& state);

// The quick list of the Download drop-down: (label, extension).
struct QuickFormat {
  std::string_view label;
  std::string_view extension;
};
std::span<const QuickFormat> quick_formats();
// The format index of an extension (0 … 8).
std::optional<std::size_t> format_index(std::string_view extension);

// The drop-down's answer.
struct FormatChoice {
  std::optional<std::size_t> format;
  bool advanced = false;
};
// The drop-down's rows at the area's cursor.
FormatChoice download_format_list(gui::DrawArea& area);

// A click on row `row` with the modifiers held.
void click_row(CloudBrowserState& state, std::size_t row, bool shift, bool ctrl);

// Find next over the listed names from the find position.
void find_next(CloudBrowserState& state);

// The neighbours of the selected day in the listed days.
std::pair<std::optional<std::chrono::year_month_day>, std::optional<std::chrono::year_month_day>> neighbour_days(
    const CloudBrowserState& state);

// Applies a chosen day: a new day, or the same one while its logs are not
// listed yet, lists its logs afresh.
void apply_day(CloudBrowserState& state, std::chrono::year_month_day day);

// The day button's text.
std::string day_button_text(const CloudBrowserState& state);

// The status bar's line when no download runs, and whether it is an error.
struct StatusLine {
  std::string text;
  bool error = false;
};
StatusLine status_line(const CloudBrowserState& state);
// The progress text and the bar's fraction of a running download.
std::pair<std::string, float> progress_line(const CloudBrowserState& state);

// The selected rows and how many of them are encrypted logs (indices beyond
// the listed list count only in the first).
std::pair<std::size_t, std::size_t> selection_counts(const CloudBrowserState& state);

// The Download Options window's content for one frame.
enum class OptionsAnswer : std::uint8_t { None, Download, Cancel };
struct OptionsView {
  CloudBrowserState& state;
  std::size_t selected = 0;
  std::size_t encrypted = 0;
  bool can_start = false;
  const Project* project = nullptr;  // only with export signals
  const Databases* databases = nullptr;
};
OptionsAnswer download_options_content(gui::DrawArea& content, const OptionsView& view);

// The pane, `height` high at least 240, at the area's cursor.
void show(gui::DrawArea& area, CloudBrowserState& state, float height,
          const haldora_model::accounts::CloudAccount& account, const PaneInput& input);

}  // namespace haldora::cloud_browser::logs::pane
