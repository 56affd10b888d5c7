#pragma once
// The column store of one conversion: the decoded samples of every channel,
// filled channel by channel while a log is read, then read back as rows
// ordered by time (table writers) or as whole columns (MAT writers).
//
// A store belongs to the one thread that runs its conversion.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fenwyr_core/binary_data.hpp"
#include "fenwyr_core/date.hpp"
#include "fenwyr_files/data/column.hpp"
#include "fenwyr_files/export/cancel.hpp"

namespace fenwyr_files::data {

using column::ChannelColumn;
using export_::IoError;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class ResampleMethod : std::uint8_t {
  LastValue = 1,
  Nearest = 2,
  Linear = 3,
};

enum class TimeAxisStart : std::uint8_t {
  OwnFirstSample = 0,  // each channel's grid starts at its own first sample
  Zero = 1,
  FirstSampleInFile = 2,  // the grid starts at file_first_time
};

// Fill modes of before_first / after_last.
inline constexpr std::uint8_t kFillNothing = 0;
inline constexpr std::uint8_t kFillDuplicate = 1;

struct ResampleSettings {
  double file_first_time = 0.0;  // seconds; read only with FirstSampleInFile
  std::uint64_t rate_ms = 0;     // grid step in milliseconds; 0 stores samples as they come
  ResampleMethod method = ResampleMethod::LastValue;
  TimeAxisStart axis = TimeAxisStart::OwnFirstSample;
  std::uint8_t before_first = kFillNothing;
  std::uint8_t after_last = kFillNothing;
  bool previous_at_sample_time = false;
};

// The resampling state of one channel: at most two pending input points.
struct ResamplerState {
  struct Point {
    double time = 0.0;
    double value = 0.0;
  };

  explicit ResamplerState(const ResampleSettings& s);

  ResampleSettings settings;
  double axis_start = kNaN;  // NaN: the channel's own first sample
  double next = kNaN;        // next grid time; NaN until the first sample
  bool first_pending = true;
  std::array<Point, 2> points{};
  std::size_t point_count = 0;
};

// The one time column of channels that take a value at every time of it:
// the signals of one message, each decoded from every frame. Stored and
// spilled once, and read once per row for all of them. A member's times
// are always the first of the group's, as many as the member holds (a
// member that would differ gets a time column of its own first).
struct TimeGroup {
  // Row cursor, as a channel's.
  double current_time = kNaN;
  bool exhausted = false;
  ChannelColumn times;
  // The bits of the last time written: a member's next sample joins it
  // when equal.
  std::uint64_t last_bits = 0;
};

struct StoreChannel {
  // Row cursor. It and the columns' reading state come first: reading rows
  // touches little else.
  double current_time = kNaN;
  double current_value = kNaN;
  double current_raw = kNaN;
  // Rewound for reading at least once: read_progress counts the samples read
  // from then on (reckoned when asked, not per sample).
  bool reading = false;
  bool exhausted = false;

  // The values' reading state comes right after the cursor: a time group's
  // members, the most common channels, read nothing else per row, and so
  // touch one or two cache lines of the channel instead of two or three.
  ChannelColumn values;
  ChannelColumn times;  // unused while the channel is in a time group
  std::shared_ptr<TimeGroup> time_group;  // none: the channel's own times
  std::optional<ChannelColumn> raw_states;
  std::optional<fenwyr_core::binary_data::RawValueLayout> layout;
  std::string name;
  std::string unit;
  std::string source;
  std::optional<std::string> error;  // set: the channel is poisoned
  std::optional<ResamplerState> resampler;
  std::uint64_t key = 0;

  std::uint32_t stored = 0;
};

// Channels of a row order read together: one channel, or the members of
// one time group (wherever the order puts them), which share their time
// and its one compare.
struct ReadRun {
  std::vector<std::size_t> positions;  // in the row order, ascending
  TimeGroup* group = nullptr;          // none: one channel with its own times
};
// The runs of the row order `reading`, by their first positions.
std::vector<ReadRun> read_runs(const std::vector<StoreChannel>& channels, const std::vector<std::size_t>& reading);

// Channels whose columns share one spill file. Files stay small enough
// that dropping one stays cheap (the file system's cost of dropping a
// file's cached pages grows faster than the file), and few enough that
// dropping a store does not wait on one release per column.
inline constexpr std::size_t kChannelsPerSpillFile = 16;

struct ChannelStore {
  std::vector<StoreChannel> channels;
  std::string measurement;
  std::filesystem::path spill_folder;
  std::optional<std::vector<std::size_t>> order;
  std::optional<ResampleSettings> resample;
  fenwyr_core::date::DateTime start{};
  bool keep_in_memory = false;
  bool full_date_time = false;
  // Decimals of a second the sample times need (5 for stamps of 10 us);
  // writers of absolute times keep at least this many.
  int time_fraction_digits = 3;
  // Set: what the spilling columns added afterwards may hold in memory
  // before they write to their files (the conversions give
  // kStoreMemoryBudget to a log that may fit it); none: they write from the
  // first value.
  std::shared_ptr<column::MemoryBudget> memory_budget;
  // The spill file the next columns added share (see column::SpillFile),
  // and how many share it so far: a new one is made every
  // kChannelsPerSpillFile channels.
  std::shared_ptr<column::SpillFile> spill_file;
  std::size_t spill_file_channels = 0;
  // Threads the table writers may use to format rows (1: the calling one
  // alone); the bytes written do not depend on it.
  unsigned threads = 1;

  // The current time of every live channel, kept sorted (IEEE total order,
  // no duplicates) from the largest down so the smallest is taken from the
  // back. One entry per distinct pending time, so it stays small.
  std::vector<std::uint64_t> pending_times;
  // The row order fixed by the last start_reading, and its runs.
  std::vector<std::size_t> reading;
  std::vector<ReadRun> runs;
};

// Appends a channel (its columns spilled below the store's spill folder
// unless keep_in_memory) and gives its index; on failure nothing is added.
std::expected<std::size_t, IoError> add_column(ChannelStore& store, std::uint64_t key, std::string name,
                                              std::string unit);

// A new, empty time group whose column spills as the store's columns do.
std::expected<std::shared_ptr<TimeGroup>, IoError> add_time_group(ChannelStore& store);
// Puts a channel that holds no samples yet into `group`.
std::expected<void, IoError> join_time_group(StoreChannel& channel, std::shared_ptr<TimeGroup> group);
// Gives a channel its own time column (a copy of its times in the group)
// and takes it out of its group; nothing for a channel without one.
std::expected<void, IoError> leave_time_group(StoreChannel& channel);
// Once a store is filled: every member with fewer samples than its group
// takes its own times, so that each member's times are its group's whole
// column (readers of whole columns rely on it).
std::expected<void, IoError> settle_time_groups(ChannelStore& store);
// The column the channel's sample times are in.
inline ChannelColumn& time_column(StoreChannel& channel) {
  return channel.time_group ? channel.time_group->times : channel.times;
}
inline const ChannelColumn& time_column(const StoreChannel& channel) {
  return channel.time_group ? channel.time_group->times : channel.times;
}

// Keeps, per stored sample, the raw number the value came from.
std::expected<void, IoError> enable_raw_state(StoreChannel& channel, bool keep_in_memory,
                                              const std::filesystem::path& spill_folder);

// Decodes a value from payload bytes with the channel's layout and stores it;
// gives the physical value, NaN when nothing was decoded (then nothing is
// stored).
std::expected<double, IoError> push_payload_sample(StoreChannel& channel, double time,
                                                   std::span<const std::uint8_t> payload);

// Frames of one message waiting to be stored together: their times, and
// payloads of up to eight bytes each (the bytes past a payload's size zero).
struct PayloadFrames {
  static constexpr std::size_t kCapacity = 64;
  std::array<double, kCapacity> times;
  std::array<std::uint64_t, kCapacity> words;
  std::array<std::uint8_t, kCapacity> sizes;
  std::size_t count = 0;

  bool full() const { return count == kCapacity; }
  // Keeps one frame; its payload has eight bytes at most, and there is room.
  void add(double time, std::span<const std::uint8_t> payload) {
    std::uint64_t word = 0;
    if (!payload.empty()) std::memcpy(&word, payload.data(), payload.size());  // an empty one may have no bytes at all
    times[count] = time;
    words[count] = word;
    sizes[count] = static_cast<std::uint8_t>(payload.size());
    ++count;
  }
  std::span<const std::uint8_t> payload(std::size_t i) const {
    return {reinterpret_cast<const std::uint8_t*>(&words[i]), sizes[i]};
  }
};

// Stores the kept frames in the channels `columns` of `channels` and empties
// `frames`: the same samples as push_payload_sample for each of those
// channels of each frame in turn. A channel's samples of many frames are
// decoded and packed in one loop instead of a call per sample.
std::expected<void, IoError> push_payload_frames(std::span<StoreChannel> channels,
                                                 std::span<const std::size_t> columns, PayloadFrames& frames);

// Stores one (time, value) pair with a raw state (NaN when unknown) in every
// column of the channel.
std::expected<void, IoError> append_sample(StoreChannel& channel, double time, double value,
                                           double raw_state);

// Stable sort by key.
void sort_channels(std::vector<StoreChannel>& channels);

// The channels that make up a row: `order` when set, else every channel.
std::vector<std::size_t> row_order(const ChannelStore& store);

// Rewinds the channel and reads its first sample. A poisoned channel, and a
// spill file that cannot be read, fail.
std::expected<void, IoError> prepare_channel(StoreChannel& channel);
// Moves the channel's cursor to its next sample; sets `exhausted` at the end.
// A spill file that cannot be read fails (the store cannot be read on
// without losing samples).
std::expected<void, IoError> advance_channel(StoreChannel& channel);

// Drops every channel and the store's hold on its spill files. The kernel
// takes about as long to drop a spill file's cached pages as it took to
// write them, one file at a time on the thread that closes it: the files go
// on up to `threads` threads side by side, all joined before this returns.
void release_channels(ChannelStore& store);

// Prepares every channel of the row order for reading (again). A row order
// that names a channel beyond the list fails (InvalidInput).
std::expected<void, IoError> start_reading(ChannelStore& store);
// The next row into `row`: its time, then one value per channel of the row
// order (NaN: no sample at this time). False at the end of the store.
std::expected<bool, IoError> next_row(ChannelStore& store, std::vector<double>& row);
// The mean progress (0.0 to 1.0) of the channels of the row order.
double read_progress(const ChannelStore& store);

// The rows of some channels of a started store on their own: a slice of
// the row order, merged by time with its own pending times, so that slices
// can be read on different threads (each channel by one thread only). The
// rows of all slices, merged by time once more, are the store's rows.
struct RowSlice {
  std::vector<std::size_t> reading;  // channels of the store, in row order
  std::vector<std::uint64_t> pending_times;
  std::vector<ReadRun> runs;
  std::vector<std::vector<std::uint32_t>> run_rows;  // next_slice_rows' own
};
// A slice of channels that start_reading prepared.
RowSlice row_slice(const ChannelStore& store, std::vector<std::size_t> reading);
// next_row over the slice alone: its time, then one value per channel of it,
// into `row`, which holds exactly that many (anything else fails with
// InvalidInput; `row` is then left as it was).
std::expected<bool, IoError> next_slice_row(std::vector<StoreChannel>& channels, RowSlice& slice,
                                            std::span<double> row);
// What next_slice_rows gave: its rows, then the slice's end or the fault
// that stopped it at the row after them.
struct SliceRows {
  std::size_t rows = 0;
  bool end = false;
  std::optional<IoError> error;
};
// The next rows next_slice_row would give, as many as `rows` holds whole,
// side by side into it. Their values are the same, but taken a block at a
// time: each member of a time group goes through its values of the block
// at once.
SliceRows next_slice_rows(std::vector<StoreChannel>& channels, RowSlice& slice, std::span<double> rows);
// The summed progress (0.0 to 1.0 each) of the slice's channels.
double slice_progress(const std::vector<StoreChannel>& channels, const RowSlice& slice);

}  // namespace fenwyr_files::data
