#pragma once
// The data-log viewer's state: its open logs as tabs (each with its scope,
// trace, bus database assignment and running job), the logs still opening,
// failed opens, and the one message each of a tab's jobs sends.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "export_options/state.hpp"
#include "fenwyr_core/channel.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "haldora/common/progress.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"
#include "logs/bus_database_map.hpp"
#include "map/view_state.hpp"
#include "scope/extract.hpp"
#include "scope/state.hpp"
#include "zvd/reader.hpp"
#include "zvd/reader/stats.hpp"
#include "zvd_view/pick.hpp"
#include "zvd_view/trace.hpp"

namespace haldora::zvd_view {

using scope::data::ChannelExtraction;

// The largest trace a tab keeps.
inline constexpr std::size_t kTraceLimit = 5'000'000;

enum class LogView : std::uint8_t { Trace = 0, Chart = 1, Config = 2, Map = 3 };

struct TraceFilter {
  std::string text;
  // Indices of the matching frames, ascending; none: no filter.
  std::optional<std::vector<std::uint32_t>> matches;
  // The lower-cased pattern while matching is under way.
  std::optional<std::string> pending;
  std::size_t resume = 0;
};

// A GNSS position of the log, as the tile map draws it.
using GnssPoint = map::TrackPoint;

struct LogSummary {
  std::string serial;
  std::vector<std::uint8_t> can_buses;
  std::vector<std::uint8_t> lin_buses;
  std::uint64_t size = 0;
  std::uint64_t block_count = 0;
  zvd::reader::LocalDateTime start{};
};

struct LogLoadResult {
  std::shared_ptr<const zvd::reader::ZvdReader> log;
  LogSummary summary;
  Trace trace;  // in record order, at most kTraceLimit frames
  bool truncated = false;
  // One per trigger event among the trace's rows.
  std::vector<scope::EventMarker> event_markers;
  zvd::reader::ReadStats read_statistics;
  std::optional<ChannelExtraction> channels;
};

struct LogLoaded {
  LogLoadResult result;
};
struct LogChannels {
  ChannelExtraction extraction;
};
struct LogExported {
  i18n::Text text;
};
struct LogFailed {
  std::string text;
};
// Every job of a tab sends exactly one.
using LogJobMessage = std::variant<LogLoaded, LogChannels, LogExported, LogFailed>;

enum class TabJobKind : std::uint8_t { Loading, Decoding, Export };

// A tab's running job: its kind, its result slot, its shared progress with
// the cancel flag, and whether Cancel may be pressed.
struct TabJob {
  TabJobKind kind = TabJobKind::Loading;
  file_picker::JobSlot<LogJobMessage> slot;
  std::shared_ptr<common::JobProgress> progress;
  bool cancellable = true;
};

struct ZvdLogTab {
  scope::ScopeState scope;
  logs::BusDatabaseMap bus_map;
  std::optional<TabJob> job;
  std::filesystem::path path;
  bool with_channels = false;
  Trace trace;
  // The trigger events among the trace's rows.
  std::vector<scope::EventMarker> trace_events;
  std::optional<std::size_t> selected_row;
  TraceFilter filter;
  export_options::StartTimeEntry start_time_field;
  std::string status;
  // What `status` was made from (the English pattern and its values), so
  // the line is drawn in the language shown now while it is not replaced.
  struct StatusSource {
    std::string made;
    i18n::Text text;
  };
  std::optional<StatusSource> status_source;
  bool status_is_error = false;
  // Notes of the last load (damage, corrections), drawn in the language
  // shown at the time.
  std::vector<i18n::Text> messages;
  // The first implausible step of time between the trace's rows, and the
  // decoded channels' first: drawn in the language shown at the time.
  std::optional<scope::TimeJump> trace_jump;
  std::optional<LogSummary> summary;
  std::optional<fenwyr_files::export_::ExportSelection> decoding_set;
  std::optional<scope::TimeJump> warning;
  std::vector<GnssPoint> gnss_track;
  bool gnss_track_changed = false;
  map::MapViewState map_view;
  std::shared_ptr<const zvd::reader::ZvdReader> log;
  bool trace_truncated = false;
  bool channels_stale = false;
  // The last decoding failed or was cancelled: the Chart and Map views do
  // not start another by themselves until the user asks again (a view
  // switch or a change of the bus assignment).
  bool decoding_failed = false;
  LogView view = LogView::Trace;
};

struct OpenLogError {
  std::filesystem::path path;
  i18n::Text message;
};

struct ZvdViewer {
  export_options::ExportWindowState export_settings;
  std::optional<std::size_t> export_target;
  // The decoding set the export window's channel list was made from: its
  // source ids index this set, so the export uses it even when the bus
  // assignment changed while the window was open.
  std::optional<fenwyr_files::export_::ExportSelection> export_decoding_set;
  std::vector<ZvdLogTab> tabs;
  std::vector<ZvdLogTab> opening;
  std::vector<OpenLogError> open_errors;
  std::optional<std::filesystem::path> import_request;
  // The pending "Open" dialog.
  LogChooser log_chooser;
  std::size_t selected = 0;
};

// The body of a decoding job: decodes the shared log with the decoding set
// and sends Channels with the result, or Failed with the error's text.
void decode_channels_job(fenwyr_core::channel::Sender<LogJobMessage> sender,
                         fenwyr_files::export_::ExportSelection decoding_set,
                         std::shared_ptr<const zvd::reader::ZvdReader> log,
                         std::shared_ptr<common::JobProgress> progress);

}  // namespace haldora::zvd_view
