#pragma once
// The whole state of the live data pane: the running live worker and the
// channel from it, everything received so far (trace, raw records, latest
// values and frames, chart series, GNSS track), the decoding selection in
// use and the pane's view settings. The App holds exactly one. GUI thread
// only; the worker shares the channel, the stop flag and the pending
// selection cell with it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "fenwyr_core/channel.hpp"
#include "fenwyr_core/date.hpp"
#include "fenwyr_files/export/selection.hpp"
#include "haldora/file_picker.hpp"
#include "dock/plot_gestures.hpp"
#include "haldora/live/view.hpp"
#include "imu3d/mesh.hpp"
#include "imu3d/view.hpp"
#include "live/chart_samples.hpp"
#include "live/database_types.hpp"
#include "live/ring.hpp"
#include "live/selection.hpp"
#include "live/texts.hpp"
#include "map/view_state.hpp"
#include "scope/series.hpp"

namespace haldora::live {

using Clock = std::chrono::steady_clock;
using fenwyr_files::export_::ExportSelection;

inline constexpr std::size_t kTraceCapacity = 500'000;
inline constexpr std::size_t kRawRecordCapacity = 20'000;
inline constexpr std::size_t kTrackCapacity = 100'000;
inline constexpr std::size_t kTrackTrim = 10'000;
inline constexpr std::size_t kMessagesPerPoll = 128;
inline constexpr std::size_t kLiveChannelCapacity = 1024;
// The Fixed view keeps one row per bus identifier; a bus of random
// extended identifiers would grow it without end, so later new keys show in
// the trace only.
inline constexpr std::size_t kRecordRowsCapacity = 65'536;
inline constexpr double kChartSeconds = 300.0;
inline constexpr std::size_t kRawFrameSize = 512;

// One undecoded logger record of the stream.
struct RawRecordItem {
  std::vector<std::uint8_t> stamp;
  std::vector<std::uint8_t> data;
  std::uint64_t serial = 0;
  std::uint16_t uid = 0;
  friend bool operator==(const RawRecordItem&, const RawRecordItem&) = default;
};

struct RecordEntry {
  TraceRecord record;
};
struct ValueEntry {
  DecodedValue value;
};
// A value whose channel the current selection no longer has.
struct PlainValueEntry {
  DecodedValue value;
};
using LiveEntry = std::variant<RecordEntry, ValueEntry, PlainValueEntry>;
using TraceRing = Ring<LiveEntry>;

// What the worker sends.
struct LiveBatch {
  std::vector<TraceRecord> records;  // no named values
  std::vector<DecodedValue> values;
  std::array<std::uint8_t, kRawFrameSize> frame{};
  std::uint64_t repairs = 0;
};

struct ChannelInfo {
  std::string name;
  ChannelKey key;
  std::string unit;
  friend bool operator==(const ChannelInfo&, const ChannelInfo&) = default;
};

struct PhysicalBus {
  std::uint8_t kind = 0;  // 0 CAN, 1 LIN
  std::uint8_t number = 0;
  friend auto operator<=>(const PhysicalBus&, const PhysicalBus&) = default;
};

struct BatchMessage {
  std::unique_ptr<LiveBatch> batch;
};
struct ChannelsMessage {
  std::vector<ChannelInfo> channels;
};
struct SelectionMessage {
  ExportSelection selection;
};
struct BusesMessage {
  std::vector<PhysicalBus> buses;
};
struct StreamErrorMessage {
  std::string text;
};
using LiveMessage = std::variant<BatchMessage, ChannelsMessage, SelectionMessage, BusesMessage, StreamErrorMessage>;

// The selection the frame hands the running worker; a newer one replaces
// one not yet taken.
struct PendingSelection {
  std::mutex lock;
  std::optional<ExportSelection> selection;
};

// The live worker's thread. The body's result is none (finished) or an
// error text; an exception leaving the body counts as a panic. The thread
// marks itself finished only after the body and everything it captured
// (its channel sender among them) are gone, so a teardown can wait for it
// with a deadline instead of joining blindly.
class LiveWorker {
 public:
  struct Panicked {
    friend bool operator==(const Panicked&, const Panicked&) = default;
  };
  // None, an error text, or a panic.
  using Outcome = std::variant<std::monostate, std::string, Panicked>;

  LiveWorker() = default;
  explicit LiveWorker(std::function<std::optional<std::string>()> body);
  LiveWorker(LiveWorker&&) noexcept = default;
  LiveWorker& operator=(LiveWorker&&) noexcept;
  ~LiveWorker();

  bool joinable() const { return thread_.joinable(); }
  bool finished() const;
  // Waits for the thread and gives its outcome.
  Outcome join();
  // Lets the thread run on without a handle.
  void detach();

 private:
  struct Shared {
    std::atomic<bool> done{false};
    Outcome outcome;
  };
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// One running live worker.
struct LiveRun {
  explicit LiveRun(fenwyr_core::channel::Receiver<LiveMessage> receiver) : events(std::move(receiver)) {}

  fenwyr_core::channel::Receiver<LiveMessage> events;
  std::optional<std::string> stream_error;
  Clock::time_point started_at = Clock::now();
  Clock::time_point rate_window_start = started_at;
  std::optional<Clock::time_point> last_data_at;
  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<PendingSelection> pending_selection = std::make_shared<PendingSelection>();
  std::optional<LiveWorker> worker;
  std::uint64_t window_count = 0;
  double rate_per_s = 0.0;
  bool started = false;
};

// One series of the live chart.
struct LiveChannel {
  std::optional<double> raw;
  SharedText name;
  SharedText bus;
  SharedText unit;
  ChartSamples samples;  // by arrival
  double last = std::numeric_limits<double>::quiet_NaN();
  double min = std::numeric_limits<double>::quiet_NaN();
  double max = std::numeric_limits<double>::quiet_NaN();
  scope::Rgba colour;
  bool plotted = true;
  // Whether the name is a latitude or longitude channel's.
  enum class Position : std::uint8_t { None, Latitude, Longitude };
  Position position = Position::None;
};

// The colours of new chart channels, in order.
inline constexpr std::array<scope::Rgba, 10> kLiveChartPalette = {{
    {0x1B, 0xA1, 0xE2, 255},
    {0xA0, 0x50, 0x00, 255},
    {0x33, 0x99, 0x33, 255},
    {0xA2, 0xC1, 0x39, 255},
    {0xD8, 0x00, 0x73, 255},
    {0xF0, 0x96, 0x09, 255},
    {0xE6, 0x71, 0xB8, 255},
    {0xA2, 0x00, 0xFF, 255},
    {0xE5, 0x14, 0x00, 255},
    {0x00, 0x9A, 0x98, 255},
}};

// The track is handed to the tile map as it stands.
using GnssTrackPoint = map::TrackPoint;

using ValueRows = std::map<ChannelKey, DecodedValue>;
using RecordRows = std::map<std::string, TraceRecord>;
using ChartChannels = std::map<ChannelKey, LiveChannel>;

// What the display froze on when it was paused.
struct PausedView {
  // Trace entries that fell out of the ring since the pause, oldest first.
  TraceRing evicted;
  std::deque<RawRecordItem> raw_records;
  std::vector<GnssTrackPoint> track;
  ValueRows value_rows;
  RecordRows record_rows;
  ChartChannels chart_channels;
  double newest_time = 0.0;
  std::size_t rows_at_pause = 0;
  std::uint64_t dropped_entries = 0;
};

enum class LiveViewMode : std::uint8_t { List, Fixed, Chart, Map };

// The IMU 3D window's view: its camera, the loaded housing model with its
// kind, and why the connected model's own mesh could not be loaded.
struct ImuView {
  imu3d::Imu3dViewState camera;
  std::optional<imu3d::ImuMesh> model;
  std::uint8_t model_kind = 3;
  std::optional<std::string> load_error;
};

// What the trace export job sends once: the chosen path (none when the
// dialog was cancelled) and, with a path, whether the file was written.
struct ExportOutcome {
  std::optional<std::filesystem::path> path;
  std::optional<std::expected<void, std::string>> result;
};
using ExportSlot = file_picker::JobSlot<ExportOutcome>;

// The status an export found when it started, and the stamp it had.
struct StatusBeforeExport {
  std::string status;
  std::uint64_t stamp = 0;
};

// The trace list's filter scan, resumed frame by frame: the pattern it was
// made for, the serial numbers of the rows that matched (ascending), and the
// next serial to test.
struct ListFilterCache {
  std::string text;
  std::deque<std::uint64_t> matches;
  std::uint64_t next_serial = 0;
};

// The row counts the lists showed at their last refresh, and when that was.
struct ShownCountsCache {
  std::uint64_t trace_total = 0;
  std::uint64_t record_serial = 0;
  std::optional<Clock::time_point> refreshed_at;
};

struct LiveView {
  std::optional<double> chart_end;
  std::optional<std::pair<double, double>> chart_zoom;
  std::optional<double> latest_latitude;
  std::optional<double> latest_longitude;
  std::optional<std::uint64_t> run_fingerprint;
  std::optional<LiveRun> run;
  std::deque<RawRecordItem> raw_records;
  std::string status;
  std::string filter_text;
  std::vector<ChannelInfo> channels;
  TraceRing trace;
  ExportSelection selection;
  std::vector<GnssTrackPoint> track;
  std::optional<ExportSelection> deferred_selection;
  // Taken when an export starts; its outcome replaces the status only while
  // neither the status nor the stamp changed since.
  std::optional<StatusBeforeExport> status_before_export;
  // Raised by every clear: an export outcome arriving later is not shown.
  std::uint64_t status_stamp = 0;
  // The running export job's result channel and label; empty when none runs.
  ExportSlot export_slot;
  // The local date and time of the last start; the export's file stamp.
  std::optional<fenwyr_core::date::DateTime> start_datetime;
  // The ring lent to an export job; the views read it while it is out.
  std::shared_ptr<TraceRing> lent_trace;
  std::optional<PausedView> paused;
  std::optional<std::filesystem::path> fps_file;
  std::optional<std::vector<PhysicalBus>> physical_buses;
  std::unordered_map<ChannelKey, Clock::time_point, ChannelKeyHash> last_update;
  // "{bus}\{name}" of a value: whether the user plots the channel.
  std::unordered_map<std::string, bool> chart_choice;
  std::uint64_t record_serial = 0;
  std::uint64_t frames = 0;
  std::uint64_t empty_frames = 0;
  std::uint64_t malformed_frames = 0;
  std::uint64_t repairs = 0;
  ValueRows value_rows;
  std::uint64_t dropped_entries = 0;
  RecordRows record_rows;
  ChartChannels chart_channels;
  double newest_time = 0.0;
  // The chart window's length in seconds; 0 or less means 20.
  double chart_window_s = 0.0;
  // The height of one per-channel chart (0 or less means 70) and the scroll
  // offset of their stack.
  float chart_row_height = 0.0f;
  float chart_scroll = 0.0f;
  // Where the charts were drawn and what the pointer did on them.
  dock::PlotGestures chart_gestures;
  // The refresh rate in frames per second; 0 until LiveFps.txt was read.
  std::uint32_t fps_cache = 0;
  ListFilterCache list_filter_cache;
  ShownCountsCache shown_counts_cache;
  map::MapViewState map_view;
  // The lists' stored scroll position, reset by a clear.
  float list_scroll = 0.0f;
  // The clock the pane reads; tests put their own here.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::uint64_t project_generation = 0;
  // Which bus channel paths have received something (the bus lookups read it).
  LiveChannelTable channel_table;
  bool pane_shown = false;
  bool follow = true;
  bool decode_off = false;
  bool charts_combined = false;
  bool more_pending = false;
  bool receiving = false;
  bool dbc_window_open = false;
  bool imu_window_open = false;
  LiveViewMode view_mode = LiveViewMode::List;
  // The connected logger's model (0 Zod, 1 Two, 2 Zoz, 3 unknown); 255
  // without a logger.
  std::uint8_t logger_model = 255;

  // The databases per bus: the rows last made and their key, why the
  // project cannot be changed now (copied in every frame), the running
  // database load, the change waiting for the frame logic, the outcome of
  // the last change or load, a dropped file waiting for its bus, and the
  // save the window asked for.
  BusDatabaseCache bus_database_cache;
  std::optional<std::string> edit_block;
  std::optional<DecoderJob> decoder_job;
  std::optional<PendingBusChange> pending_bus_change;
  std::optional<DatabaseMessage> database_message;
  std::optional<std::filesystem::path> waiting_file;
  bool save_requested = false;
  // The rows of the databases window as last drawn, and the window's and
  // the live pane's last rectangles (for dropped files).
  std::vector<BusDropArea> bus_drop_areas;
  std::optional<std::pair<ImVec2, ImVec2>> dbc_window_rect;
  std::optional<std::pair<ImVec2, ImVec2>> pane_rect;
  // Reads database files; tests put a fake here.
  DatabaseImporter database_importer;
  // The IMU 3D window: absent until first shown; (0, 0) until first sized.
  std::optional<ImuView> imu_view;
  std::pair<float, float> imu_window_size{0.0f, 0.0f};
};

// The per-frame intake of what the worker sent.
void poll_live(LiveView& view);
namespace stream {
// Appends an entry to the trace ring, dropping its oldest entry when full
// (into the pause's evicted ring while that still shows it).
void push_entry(LiveView& view, LiveEntry entry);
}  // namespace stream
// Takes back the lent ring once its borrower let go; true when no ring is
// out any more.
bool take_back_trace(LiveView& view);
// Stops the worker (waiting at most 3 s, then detaching it) and drops
// everything.
void drop_live_view(LiveView& view);
// Hands a selection the worker has switched to to the view: deferred while
// the ring is lent; otherwise everything stored under a bus signal's key
// moves to the signal's key in the new selection, and what the new
// selection lacks loses its latest value and series (its trace entries
// become plain numbers).
void apply_new_configuration(LiveView& view, ExportSelection selection);
// One step of moving the latest values or the chart series over to a new
// selection (see remap_rows_step).
ValueRows::node_type remap_value_rows_step(ValueRows& rest, const ChannelKeyMap& map);
ChartChannels::node_type remap_chart_channels_step(ChartChannels& rest, const ChannelKeyMap& map);

// The poll steps of one frame, in their order: the lent ring, a waiting
// selection, the intake. False when the frame should repaint soon (the
// ring is still lent).
bool poll_frame(LiveView& view);

// Whether a new chart channel is plotted unless the user chose.
bool plotted_by_default(std::string_view name);

TraceRecord clone_trace_value(const TraceRecord& record);
DecodedValue clone_decoded_value(const DecodedValue& value);

// The ring the views read: the lent one while it is out.
const TraceRing& shown_trace(const LiveView& view);
// Rows the trace list shows: the pause's evicted entries, then the ring.
std::size_t shown_rows(const LiveView& view);
// The entry at a position of the trace list; none past the end.
const LiveEntry* entry_at(const LiveView& view, std::size_t position);
TraceCells entry_cells(const LiveView& view, const LiveEntry& entry);
// The cells of the row at a position; an empty row past the end.
TraceCells row_cells_at(const LiveView& view, std::size_t position);
TraceCells value_row_cells(const LiveView& view, const DecodedValue& value);

}  // namespace haldora::live
