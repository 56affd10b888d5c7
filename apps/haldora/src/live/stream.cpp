// The live view's intake: each frame it takes what the worker sent (at
// most 128 messages), walks the raw frames into records, and files records
// and values into the trace ring, the latest-value maps, the chart series
// and the GNSS track. Also the ring's return from an export job and the
// teardown with its deadline.

#include <stdexcept>
#include <algorithm>
#include <cmath>
#include <exception>

#include "fenwyr_core/unicode.hpp"
#include "haldora/common/channels.hpp"
#include "live/selection.hpp"
#include "live/view.hpp"
#include "platform/worker.hpp"

namespace haldora::live {

// --- the worker thread ------------------------------------------------------

LiveWorker::LiveWorker(std::function<std::optional<std::string>()> body) : shared_(std::make_shared<Shared>()) {
  std::string refusal;
  // The thread holds its own share of the outcome block, so a detached worker can still store its
  // result after this object is gone.
  thread_ = platform::worker::start_joinable_worker("Live Data", [shared = shared_, body = std::move(body)]() mutable {
    Outcome outcome;
    try {
      if (auto error = body()) outcome = std::move(*error);
    } catch (...) {
      outcome = Panicked{};
    }
    // What the body captured (its sender among it) goes before the thread
    // counts as finished.
    body = nullptr;
    // The outcome is written before the release store. A reader that sees `done` through the
    // acquire load in finished() therefore sees the complete outcome as well.
    shared->outcome = std::move(outcome);
    shared->done.store(true, std::memory_order_release);
  }, [&refusal](std::string text) { refusal = std::move(text); });
  // The body catches all it throws; only a refused start reaches the sink.
  if (!refusal.empty()) throw std::runtime_error(refusal);
}

LiveWorker& LiveWorker::operator=(LiveWorker&& other) noexcept {
  if (this != &other) {
    // Assigning to a std::thread that is still joinable terminates the program, so the old thread
    // is let go first.
    if (thread_.joinable()) thread_.detach();
    shared_ = std::move(other.shared_);
    thread_ = std::move(other.thread_);
  }
  return *this;
}

LiveWorker::~LiveWorker() {
  // A worker nobody waited for runs on; it never takes the program down.
  if (thread_.joinable()) thread_.detach();
}

// A moved-from worker has no shared block and counts as finished, so no one waits for it.
bool LiveWorker::finished() const { return !shared_ || shared_->done.load(std::memory_order_acquire); }

// Blocks until the thread has ended; ask finished() first where waiting is not acceptable. The
// outcome is moved out, so a second call returns a default one.
LiveWorker::Outcome LiveWorker::join() {
  if (thread_.joinable()) thread_.join();
  if (!shared_) return std::monostate{};
  return std::exchange(shared_->outcome, Outcome{});
}

void LiveWorker::detach() {
  if (thread_.joinable()) thread_.detach();
}

// --- plain copies -------------------------------------------------------------

TraceRecord clone_trace_value(const TraceRecord& record) { return record; }
DecodedValue clone_decoded_value(const DecodedValue& value) { return value; }

// --- the trace ring -----------------------------------------------------------

namespace stream {

// Appends an entry and, above the capacity, takes out the oldest. While the view is paused,
// removed entries are kept until as many are held as there were rows at the pause: with 100 rows
// then, the first 100 removals stay readable and the 101st is lost. dropped_entries counts the
// kept ones too.
void push_entry(LiveView& view, LiveEntry entry) {
  view.trace.push_back(std::move(entry));
  if (view.trace.size() <= kTraceCapacity) return;
  LiveEntry removed = view.trace.take_front();
  ++view.dropped_entries;
  if (view.paused && view.paused->evicted.size() < view.paused->rows_at_pause)
    view.paused->evicted.push_back(std::move(removed));
}

}  // namespace stream

bool take_back_trace(LiveView& view) {
  if (!view.lent_trace) return true;
  // A count of one means the borrower has released its share, so the ring can be moved out without
  // anyone else reading it. Until then the caller has to try again later.
  if (view.lent_trace.use_count() != 1) return false;
  // Entries pushed while the ring was out go with the fresh ring.
  view.trace = std::move(*view.lent_trace);
  view.lent_trace.reset();
  return true;
}

ValueRows::node_type remap_value_rows_step(ValueRows& rest, const ChannelKeyMap& map) {
  ValueRows::node_type node = remap_rows_step(rest, map);
  // The value's own key picks its value table when the row is drawn.
  if (!node.empty()) node.mapped().key = node.key();
  return node;
}

ChartChannels::node_type remap_chart_channels_step(ChartChannels& rest, const ChannelKeyMap& map) {
  return remap_rows_step(rest, map);
}

namespace {

// Value entries move to their new key; those whose channel is gone stay
// visible as plain numbers.
void remap_trace(TraceRing& ring, const ChannelKeyMap& map) {
  // Record entries carry no channel key and stay as they are. Entries already turned into plain
  // values stay plain, even if a later selection brings their channel back.
  ring.for_each([&](LiveEntry& entry) {
    auto* value = std::get_if<ValueEntry>(&entry);
    if (value == nullptr) return;
    if (std::optional<ChannelKey> key = remap_channel_key(map, value->value.key)) {
      value->value.key = *key;
    } else {
      // The plain entry is built completely, taking the value out, before the assignment destroys
      // the alternative that held it.
      entry = PlainValueEntry{std::move(value->value)};
    }
  });
}

}  // namespace

// Switches the view to a new selection and moves everything keyed by channel along with it. While
// the trace ring is lent out its entries can't be rekeyed, so the selection is parked and the view
// keeps the old one. A second selection arriving meanwhile replaces the parked one, which is
// enough because the map is built from the selection in force.
void apply_new_configuration(LiveView& view, ExportSelection selection) {
  if (!take_back_trace(view)) {
    view.deferred_selection = std::move(selection);
    return;
  }
  view.deferred_selection.reset();
  // Needs the old selection, so it has to be built before the next line overwrites it.
  const ChannelKeyMap map = channel_key_map(view.selection, selection);
  view.selection = std::move(selection);
  remap_rows(view.value_rows, map, remap_value_rows_step);
  remap_rows(view.chart_channels, map, remap_chart_channels_step);
  if (view.paused) {
    remap_rows(view.paused->value_rows, map, remap_value_rows_step);
    remap_rows(view.paused->chart_channels, map, remap_chart_channels_step);
  }
  // Rebuilt in a second map because old and new keys can overlap: if signal 0 moves to 1 while 1
  // moves to 0, renaming in place would overwrite one of them. Channels without a new key are left
  // out.
  std::unordered_map<ChannelKey, Clock::time_point, ChannelKeyHash> last_update;
  last_update.reserve(view.last_update.size());
  for (const auto& [key, instant] : view.last_update) {
    if (std::optional<ChannelKey> moved = remap_channel_key(map, key)) last_update.emplace(*moved, instant);
  }
  view.last_update = std::move(last_update);
  remap_trace(view.trace, map);
  if (view.paused) remap_trace(view.paused->evicted, map);
}

// --- the intake -----------------------------------------------------------------

bool plotted_by_default(std::string_view name) {
  // Decides whether a channel starts out plotted when the user has made no choice. The case is
  // folded once, so the tests below need upper-case words.
  const std::string upper = fenwyr_core::unicode::to_upper(name);
  // These words count anywhere in the name, so "GpsLatitudeRaw" is excluded as well.
  if (upper.contains("TIMESTAMP") || upper.contains("DATETIME")) return false;
  for (std::string_view part : {"LATITUDE", "LONGITUDE", "QUALITY", "SATELLITE", "GEOID", "COURSE"}) {
    if (upper.contains(part)) return false;
  }
  const auto is_word_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  // DATE, TIME and UTC have to stand as whole words, because they also occur inside others.
  // "UTC_Offset" splits into UTC and OFFSET and is not plotted, while "Runtime" and "Update rate"
  // are. An underscore or a byte outside ASCII separates words.
  std::size_t i = 0;
  while (i < upper.size()) {
    if (!is_word_char(upper[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < upper.size() && is_word_char(upper[end])) ++end;
    const std::string_view word = std::string_view(upper).substr(i, end - i);
    if (word == "DATE" || word == "TIME" || word == "UTC") return false;
    i = end;
  }
  return true;
}

namespace {

// What one call took from the channel.
struct Taken {
  std::vector<std::unique_ptr<LiveBatch>> batches;
  std::optional<ExportSelection> selection;
  std::size_t messages = 0;
  std::size_t raw_frames = 0;
  std::size_t records = 0;
  std::size_t values = 0;
  bool disconnected = false;
};

// Empties the channel into `taken` up to the limit per poll. Small messages take effect on the
// view at once, while batches and a new selection are handed back so that poll_live can file them
// in its own order.
Taken take_messages(LiveView& view, LiveRun& run) {
  Taken taken;
  while (taken.messages < kMessagesPerPoll) {
    std::optional<LiveMessage> message = run.events.try_recv();
    if (!message) {
      // Asked when nothing could be received, so messages sent before the worker closed its end
      // are still taken before the run is ended.
      taken.disconnected = run.events.drained();
      break;
    }
    ++taken.messages;
    bool stop = false;
    std::visit(
        [&](auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, BatchMessage>) {
            // Leaves the visitor, not the loop: a message without a batch counts towards the limit
            // but not as a raw frame.
            if (!m.batch) return;
            view.repairs += m.batch->repairs;
            ++taken.raw_frames;
            taken.records += m.batch->records.size();
            taken.values += m.batch->values.size();
            taken.batches.push_back(std::move(m.batch));
          } else if constexpr (std::is_same_v<M, ChannelsMessage>) {
            view.channels = std::move(m.channels);
            run.started = true;
            // After a stop request the old status text stays, even though the start message may
            // still be in the channel.
            if (!run.stop_flag->load()) view.status = "Live data running";
          } else if constexpr (std::is_same_v<M, SelectionMessage>) {
            taken.selection = std::move(m.selection);
            // Taking ends at a selection, so batches queued behind it wait for the next poll, when
            // this selection has been handed to the view.
            stop = true;
          } else if constexpr (std::is_same_v<M, BusesMessage>) {
            view.physical_buses = std::move(m.buses);
          } else {
            run.stream_error = std::move(m.text);
          }
        },
        *message);
    if (stop) break;
  }
  return taken;
}

// Picks the closing text. A panic outranks the rest; a stream error and an error from the worker's
// end are both named when both exist. The wording is matched by the status bar, which shows "Live
// data stopped" without a colon as plain offline, so change the two together.
std::string final_status(const std::optional<std::string>& stream_error, const std::optional<LiveWorker::Outcome>& join) {
  if (join && std::holds_alternative<LiveWorker::Panicked>(*join)) return "Live data worker panicked";
  const std::string* stop_error = join ? std::get_if<std::string>(&*join) : nullptr;
  if (stop_error == nullptr) return stream_error ? "Live data stopped: " + *stream_error : "Live data stopped";
  if (!stream_error) return "Live data: " + *stop_error;
  return "Live data stopped: " + *stream_error + " (stop also failed: " + *stop_error + ")";
}

void end_run(LiveView& view) {
  LiveRun& run = *view.run;
  std::optional<LiveWorker::Outcome> join;  // none: no handle
  // Joining collects the worker's outcome and waits for the thread if it is still on its way out
  // after closing the channel.
  if (run.worker && run.worker->joinable()) join = run.worker->join();
  view.status = final_status(run.stream_error, join);
  // `run` refers into the object destroyed here, so the status has to be formed before this line.
  view.run.reset();
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Splits a frame into records. The first two bytes give the number of used bytes, low byte first.
// Each record then has a two-byte uid, a stamp length, a data length, the stamp and the data. With
// 12 used bytes the end is 14; a record at 2 with a 3-byte stamp and 5 data bytes ends at 2 + 4 +
// 3 + 5 = 14, so the frame is well formed.
void walk_raw_frame(LiveView& view, const std::array<std::uint8_t, kRawFrameSize>& frame) {
  ++view.frames;
  const std::size_t used = le16(frame.data());
  // Bounds each later access: once this holds, `end` lies within the frame, and the loop reads
  // nothing beyond `end`.
  if (used > kRawFrameSize - 2) {
    ++view.malformed_frames;
    return;
  }
  const std::size_t end = used + 2;
  std::size_t at = 2;
  while (at + 4 <= end) {
    const std::size_t stamp_length = frame[at + 2];
    const std::size_t data_length = frame[at + 3];
    const std::size_t next = at + 4 + stamp_length + data_length;
    // A record that claims more bytes than are used ends the walk. Records already read from the
    // frame stay listed, and the frame is counted as malformed below.
    if (next > end) break;
    RawRecordItem item;
    item.uid = le16(frame.data() + at);
    item.stamp.assign(frame.begin() + static_cast<std::ptrdiff_t>(at + 4),
                      frame.begin() + static_cast<std::ptrdiff_t>(at + 4 + stamp_length));
    item.data.assign(frame.begin() + static_cast<std::ptrdiff_t>(at + 4 + stamp_length),
                     frame.begin() + static_cast<std::ptrdiff_t>(next));
    // The serial keeps rising when old records are popped, so it identifies a record where its
    // position in the queue does not.
    item.serial = ++view.record_serial;
    view.raw_records.push_back(std::move(item));
    while (view.raw_records.size() > kRawRecordCapacity) view.raw_records.pop_front();
    at = next;
  }
  // Without records `at` equals `end`, so an empty frame has to be told apart here. One to three
  // bytes left over, too few for a record head, make a frame malformed too.
  if (used == 0) {
    ++view.empty_frames;
  } else if (at != end) {
    ++view.malformed_frames;
  }
}

void file_record(LiveView& view, TraceRecord& record) {
  std::string bus;
  std::string ident;
  bus_and_ident(record, bus, ident);
  std::string key = std::move(bus);
  key += " \\ ";
  key += ident;
  if (auto found = view.record_rows.find(key); found != view.record_rows.end()) {
    found->second = clone_trace_value(record);
  } else if (view.record_rows.size() < kRecordRowsCapacity) {
    view.record_rows.emplace(std::move(key), clone_trace_value(record));
  }
  // Moves the record away, so the copies for the map have to be made before this.
  stream::push_entry(view, RecordEntry{std::move(record)});
}

// Folds ASCII letters only. The space belongs to the prefix: "Orientation X" gets the unit,
// "Orientation" alone does not.
bool gets_degree_unit(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper == "LATITUDE" || upper == "LONGITUDE" || upper.starts_with("ORIENTATION ");
}

LiveChannel::Position position_of(std::string_view name) {
  if (common::is_latitude_channel(name)) return LiveChannel::Position::Latitude;
  if (common::is_longitude_channel(name)) return LiveChannel::Position::Longitude;
  return LiveChannel::Position::None;
}

void file_value(LiveView& view, DecodedValue& value) {
  static const SharedText degrees{"°"};
  // Done before anything is copied from the value, so that the channel, the value row and the
  // trace entry carry the same unit.
  if (value.unit.empty_text() && gets_degree_unit(value.name.str())) value.unit = degrees;
  auto channel = view.chart_channels.find(value.key);
  if (channel == view.chart_channels.end()) {
    LiveChannel fresh;
    fresh.name = value.name;
    fresh.bus = value.bus;
    fresh.unit = value.unit;
    // The number of channels before the insertion picks the colour: the first takes entry 0, and
    // the palette repeats once it is used up.
    fresh.colour = kLiveChartPalette[view.chart_channels.size() % kLiveChartPalette.size()];
    // The choice is stored under bus and name rather than the channel key, as positions in the key
    // can change with the selection.
    const std::string choice_key = value.bus.str() + "\\" + value.name.str();
    const auto choice = view.chart_choice.find(choice_key);
    fresh.plotted = choice != view.chart_choice.end() ? choice->second : plotted_by_default(value.name.str());
    fresh.position = position_of(value.name.str());
    channel = view.chart_channels.emplace(value.key, std::move(fresh)).first;
  }
  // Infinite and not-a-number values still create the channel and appear in the rows and the
  // trace, but they leave its series and its limits untouched.
  if (std::isfinite(value.value)) {
    LiveChannel& series = channel->second;
    series.raw = value.raw;
    // NaN means that no value has been seen yet. It has to be tested, since std::min with NaN as
    // its first argument returns NaN and the limit would stay unset.
    series.min = std::isnan(series.min) ? value.value : std::min(series.min, value.value);
    series.max = std::isnan(series.max) ? value.value : std::max(series.max, value.value);
    series.last = value.value;
    series.samples.emplace_back(value.time, value.value);
  }
  // Values can arrive out of time order; a late one doesn't pull the newest time back, from which
  // the chart window is cut.
  if (!std::isnan(value.time)) view.newest_time = std::max(view.newest_time, value.time);
  // The channel's name was classified when it was created; a value under a
  // key whose name changed is classified afresh.
  const LiveChannel::Position position =
      channel->second.name == value.name ? channel->second.position : position_of(value.name.str());
  if (position == LiveChannel::Position::Latitude) {
    view.latest_latitude = value.value;
  } else if (position == LiveChannel::Position::Longitude) {
    view.latest_longitude = value.value;
  }
  view.value_rows.insert_or_assign(value.key, clone_decoded_value(value));
  // Comes last because it moves the value away; each step above still reads it.
  stream::push_entry(view, ValueEntry{std::move(value)});
}

// Adds at most one point per poll, made from the latest latitude and longitude after all batches
// are filed. Values that are not finite or out of range are stored by file_value and turned away
// here.
void extend_track(LiveView& view) {
  if (!view.latest_latitude || !view.latest_longitude) return;
  const double latitude = *view.latest_latitude;
  const double longitude = *view.latest_longitude;
  if (!std::isfinite(latitude) || !std::isfinite(longitude)) return;
  if (std::abs(latitude) > 90.0 || std::abs(longitude) > 180.0) return;
  // Both have to be near zero for the point to be skipped, so positions on the equator or the
  // prime meridian are kept.
  if (std::abs(latitude) <= 1e-7 && std::abs(longitude) <= 1e-7) return;
  if (!view.track.empty() && view.track.back().latitude == latitude && view.track.back().longitude == longitude)
    return;
  // Removes a whole block at once, so the cost of erasing at the front is not paid for each new
  // point.
  if (view.track.size() >= kTrackCapacity)
    view.track.erase(view.track.begin(), view.track.begin() + static_cast<std::ptrdiff_t>(kTrackTrim));
  view.track.push_back({view.newest_time, latitude, longitude});
}

// Runs after the values are filed, when newest_time is final for this poll, and covers channels
// that got no new value as well. It stops at the first sample young enough, so an older one behind
// it waits until that one leaves.
void trim_chart_window(LiveView& view) {
  const double oldest = view.newest_time - kChartSeconds;
  for (auto& [key, channel] : view.chart_channels) {
    while (!channel.samples.empty() && oldest > channel.samples.front().time) channel.samples.pop_front();
  }
}

}  // namespace

// One intake step: take messages, update the rate, close an ended run, file the batches, then
// apply a new selection. The order matters, as the comments at the steps explain.
void poll_live(LiveView& view) {
  if (!view.run) return;
  LiveRun& run = *view.run;
  const Clock::time_point now = Clock::now();
  Taken taken = take_messages(view, run);
  // Both cases ended the taking early, so the channel may hold more and the next poll should not
  // be put off.
  view.more_pending = taken.selection.has_value() || taken.messages >= kMessagesPerPoll;

  if (taken.raw_frames > 0) run.last_data_at = now;
  view.receiving = run.last_data_at && now - *run.last_data_at < std::chrono::seconds(2);
  run.window_count += view.decode_off ? taken.raw_frames : taken.records + taken.values;
  const double elapsed = std::chrono::duration<double>(now - run.rate_window_start).count();
  if (elapsed >= 1.0) {
    // Divided by the time actually elapsed, not by one second: 500 items in 1.25 s give 400 per
    // second.
    run.rate_per_s = static_cast<double>(run.window_count) / elapsed;
    run.window_count = 0;
    run.rate_window_start = now;
  }
  // Destroys the run, so `run` must not be used below. The batches taken are owned by `taken` and
  // are still filed, which keeps the last data of a run.
  if (taken.disconnected) end_run(view);

  for (const auto& batch : taken.batches) walk_raw_frame(view, batch->frame);
  for (const auto& batch : taken.batches) {
    for (TraceRecord& record : batch->records) file_record(view, record);
  }
  // Has to precede the next loop, where file_value moves the values out of the batches.
  for (const auto& batch : taken.batches) {
    for (const DecodedValue& value : batch->values) view.last_update[value.key] = now;
  }
  for (const auto& batch : taken.batches) {
    for (DecodedValue& value : batch->values) file_value(view, value);
  }
  extend_track(view);
  trim_chart_window(view);
  // Left to the end so that values taken ahead of the selection are filed under the old keys and
  // then moved along with the rest.
  if (taken.selection) apply_new_configuration(view, std::move(*taken.selection));
}

// The step for each frame. A parked selection is applied as soon as the ring is back and before
// new messages are taken. The result tells whether the ring was home, not whether data arrived.
bool poll_frame(LiveView& view) {
  const bool back = take_back_trace(view);
  if (back) {
    if (auto waiting = std::exchange(view.deferred_selection, std::nullopt))
      apply_new_configuration(view, std::move(*waiting));
  }
  poll_live(view);
  return back;
}

// Asks the worker to stop and gives it up to three seconds, looking every 20 ms. join() is called
// only once the worker is finished, so it can't hang past the deadline; a worker still busy is
// detached and runs on with its own share of the outcome block.
void drop_live_view(LiveView& view) {
  if (view.run) {
    view.run->stop_flag->store(true);
    if (std::optional<LiveWorker> worker = std::exchange(view.run->worker, std::nullopt); worker && worker->joinable()) {
      const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
      while (!worker->finished() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (worker->finished()) {
        worker->join();
      } else {
        worker->detach();
      }
    }
  }
  view = LiveView{};
}

// --- rows of the trace list ------------------------------------------------------

const TraceRing& shown_trace(const LiveView& view) { return view.lent_trace ? *view.lent_trace : view.trace; }

// While the ring is lent out this counts the lent one, so entries pushed meanwhile into the fresh
// ring are not shown.
std::size_t shown_rows(const LiveView& view) {
  return (view.paused ? view.paused->evicted.size() : 0) + shown_trace(view).size();
}

// Positions run through the entries kept during the pause first, then through the ring: with 10
// kept entries, position 12 is ring entry 2. A position past the end gives null. The pointer
// refers into the rings, so don't hold it across a poll.
const LiveEntry* entry_at(const LiveView& view, std::size_t position) {
  if (view.paused) {
    const TraceRing& evicted = view.paused->evicted;
    if (position < evicted.size()) return &evicted[position];
    position -= evicted.size();
  }
  const TraceRing& ring = shown_trace(view);
  return position < ring.size() ? &ring[position] : nullptr;
}

TraceCells value_row_cells(const LiveView& view, const DecodedValue& value) {
  return value_row_cells(view.selection, value);
}

TraceCells entry_cells(const LiveView& view, const LiveEntry& entry) {
  return std::visit(
      [&](const auto& e) -> TraceCells {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, RecordEntry>) {
          return format_trace_row(e.record);
        } else if constexpr (std::is_same_v<E, ValueEntry>) {
          // Formatted with the selection now in force, which is why value entries have to be
          // rekeyed when it changes.
          return value_row_cells(view, e.value);
        } else {
          return plain_value_cells(e.value);
        }
      },
      entry);
}

TraceCells row_cells_at(const LiveView& view, std::size_t position) {
  const LiveEntry* entry = entry_at(view, position);
  return entry != nullptr ? entry_cells(view, *entry) : TraceCells{};
}

}  // namespace haldora::live
