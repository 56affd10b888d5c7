#include "fenwyr_files/data/store.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "fenwyr_files/data/transformer.hpp"
#include "platform/split_work.hpp"

namespace fenwyr_files::data {
namespace {

using fenwyr_core::binary_data::RawValueLayout;
using fenwyr_core::binary_data::RawValueType;

// Maps a double onto an unsigned key whose order is IEEE total order
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
std::uint64_t total_order_key(double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

double from_total_order_key(std::uint64_t key) {
  const std::uint64_t bits = (key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key;
  return std::bit_cast<double>(bits);
}

// Out of line, and its caller forced in line: the row loops call the caller
// once per channel and row, and nearly always leave at its first check.
[[gnu::noinline]] void insert_pending_key(std::vector<std::uint64_t>& pending, std::uint64_t key) {
  // Descending: the smallest time sits at the back.
  auto it = std::lower_bound(pending.begin(), pending.end(), key, std::greater<>());
  if (it != pending.end() && *it == key) return;
  pending.insert(it, key);
}

[[gnu::always_inline]] inline void insert_pending(std::vector<std::uint64_t>& pending, double time) {
  if (std::isnan(time)) return;
  const std::uint64_t key = total_order_key(time);
  // Channels sampled together all come back with the same next time, which
  // is then usually the smallest one pending.
  if (!pending.empty() && pending.back() == key) return;
  insert_pending_key(pending, key);
}

// The raw number as a double when that double is exact; NaN otherwise.
double raw_state_of(const RawValueLayout& layout, std::uint64_t raw) {
  constexpr double kTwo63 = 9223372036854775808.0;
  switch (layout.value_type) {
    case RawValueType::Unsigned: {
      const auto d = static_cast<double>(raw);
      return d < 2.0 * kTwo63 && static_cast<std::uint64_t>(d) == raw ? d : kNaN;
    }
    case RawValueType::Signed: {
      const auto v = static_cast<std::int64_t>(raw);
      const auto d = static_cast<double>(v);
      return d >= -kTwo63 && d < kTwo63 && static_cast<std::int64_t>(d) == v ? d : kNaN;
    }
    case RawValueType::Float32: {
      const auto f = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
      return std::isfinite(f) ? f : kNaN;
    }
    case RawValueType::Float64: {
      const auto d = std::bit_cast<double>(raw);
      return std::isfinite(d) ? d : kNaN;
    }
  }
  return kNaN;
}

std::expected<void, IoError> poisoned(const StoreChannel& channel) {
  return std::unexpected(IoError::invalid_data(*channel.error));
}

}  // namespace

ResamplerState::ResamplerState(const ResampleSettings& s) : settings(s) {
  switch (s.axis) {
    case TimeAxisStart::Zero:
      axis_start = 0.0;
      break;
    case TimeAxisStart::FirstSampleInFile:
      axis_start = s.file_first_time;
      break;
    case TimeAxisStart::OwnFirstSample:
    default:
      axis_start = kNaN;
      break;
  }
}

namespace {
// The spill file the store's next columns share, a new one every
// kChannelsPerSpillFile channels (or time groups).
std::expected<std::shared_ptr<column::SpillFile>, IoError> next_spill_file(ChannelStore& store) {
  if (!store.spill_file || store.spill_file_channels >= kChannelsPerSpillFile) {
    auto file = column::SpillFile::create(store.spill_folder);
    if (!file) return std::unexpected(file.error());
    store.spill_file = std::move(*file);
    store.spill_file_channels = 0;
  }
  ++store.spill_file_channels;
  return store.spill_file;
}
}  // namespace

void release_channels(ChannelStore& store) {
  // Dropping a spill file is the slow part: the kernel frees the pages it
  // cached, and past a few threads at once that gains little. So the
  // channels go on the same threads, a file's channels together (the file
  // closes with the last of them), the largest files first: the channels'
  // memory is freed while other files are being dropped.
  std::vector<std::vector<StoreChannel>> groups;
  std::vector<std::uint64_t> sizes;
  {
    std::unordered_map<const column::SpillFile*, std::size_t> group_of;
    for (StoreChannel& ch : store.channels) {
      const auto& file = ch.values.spill_file() ? ch.values.spill_file() : ch.times.spill_file();
      auto [it, fresh] = group_of.try_emplace(file.get(), groups.size());
      if (fresh) {
        groups.emplace_back();
        sizes.push_back(file ? file->size() : 0);
      }
      groups[it->second].push_back(std::move(ch));
    }
  }
  store.channels.clear();
  store.spill_file.reset();
  store.spill_file_channels = 0;
  std::vector<std::size_t> order(groups.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::atomic<std::size_t> next{0};
  auto drop = [&] {
    for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < order.size();) {
      std::vector<StoreChannel>().swap(groups[order[k]]);
    }
  };
  const std::size_t parts = std::clamp<std::size_t>(std::min<std::size_t>(store.threads, groups.size()), 1, 8);
  std::vector<std::thread> threads;
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      threads.emplace_back(drop);
    } catch (const std::system_error&) {
      break;  // the calling thread drops what is left
    }
  }
  drop();
  for (auto& t : threads) t.join();
}

std::expected<std::size_t, IoError> add_column(ChannelStore& store, std::uint64_t key, std::string name,
                                              std::string unit) {
  StoreChannel channel;
  if (!store.keep_in_memory) {
    auto file = next_spill_file(store);
    if (!file) return std::unexpected(file.error());
    channel.times = ChannelColumn::spilled(*file, store.memory_budget);
    channel.values = ChannelColumn::spilled(*file, store.memory_budget);
  }
  channel.name = std::move(name);
  channel.unit = std::move(unit);
  if (store.resample) channel.resampler.emplace(*store.resample);
  channel.key = key;
  store.channels.push_back(std::move(channel));
  return store.channels.size() - 1;
}

std::expected<std::shared_ptr<TimeGroup>, IoError> add_time_group(ChannelStore& store) {
  auto group = std::make_shared<TimeGroup>();
  if (!store.keep_in_memory) {
    auto file = next_spill_file(store);
    if (!file) return std::unexpected(file.error());
    group->times = ChannelColumn::spilled(*file, store.memory_budget);
  }
  return group;
}

std::expected<void, IoError> join_time_group(StoreChannel& channel, std::shared_ptr<TimeGroup> group) {
  if (channel.stored > 0 || channel.times.written() > 0) {
    return std::unexpected(IoError::invalid_input("a channel joins a time group before it holds samples"));
  }
  // Raw states are read in step with a channel's own times.
  if (channel.raw_states) return {};
  channel.time_group = std::move(group);
  return {};
}

std::expected<void, IoError> leave_time_group(StoreChannel& channel) {
  if (!channel.time_group) return {};
  std::shared_ptr<TimeGroup> group = std::move(channel.time_group);
  channel.time_group.reset();
  return group->times.copy_first(channel.stored, channel.times);
}

std::expected<void, IoError> enable_raw_state(StoreChannel& channel, bool keep_in_memory,
                                              const std::filesystem::path& spill_folder) {
  if (channel.error) return poisoned(channel);
  if (channel.raw_states) return {};
  if (channel.stored > 0) {
    return std::unexpected(IoError::invalid_input("Enable raw-state retention before writing samples"));
  }
  channel.time_group.reset();
  if (keep_in_memory) {
    channel.raw_states.emplace();
    return {};
  }
  auto column = ChannelColumn::spilled(spill_folder);
  if (!column) return std::unexpected(column.error());
  channel.raw_states.emplace(std::move(*column));
  return {};
}

namespace {
// The time of a member's next sample: already the group's when it is the
// last one written there, else written there, else the member leaves.
std::expected<void, IoError> push_group_time(StoreChannel& channel, double time) {
  TimeGroup& group = *channel.time_group;
  const auto bits = std::bit_cast<std::uint64_t>(time);
  const std::uint64_t held = group.times.written();
  const std::uint64_t own = channel.stored;
  if (own == held) {
    group.last_bits = bits;
    return group.times.push_value(time);
  }
  if (own + 1 == held && bits == group.last_bits) return {};
  if (auto r = leave_time_group(channel); !r) return r;
  return channel.times.push_value(time);
}
}  // namespace

std::expected<void, IoError> append_sample(StoreChannel& channel, double time, double value,
                                           double raw_state) {
  if (channel.time_group) {
    if (auto r = push_group_time(channel, time); !r) return r;
  } else if (auto r = channel.times.push_value(time); !r) {
    return r;
  }
  if (auto r = channel.values.push_value(value); !r) return r;
  if (channel.raw_states) {
    if (auto r = channel.raw_states->push_value(raw_state); !r) return r;
  }
  ++channel.stored;
  return {};
}

namespace {
// Whether a payload of `size` bytes holds the channel's value: a value of
// more than eight bytes is never stored.
bool value_within(const RawValueLayout& layout, std::size_t size) {
  const std::size_t n = layout.byte_count;
  const std::size_t o = layout.byte_offset;
  return n <= 8 && o <= size && n <= size - o;
}
// Whether the channel stores a value from any payload at all.
bool decodes_values(const StoreChannel& channel) { return channel.layout && channel.layout->byte_count <= 8; }
}  // namespace

std::expected<double, IoError> push_payload_sample(StoreChannel& channel, double time,
                                                   std::span<const std::uint8_t> payload) {
  if (!channel.layout) return kNaN;
  const RawValueLayout& layout = *channel.layout;
  if (!value_within(layout, payload.size())) return kNaN;
  std::uint64_t raw = 0;
  if (!fenwyr_core::binary_data::extract_raw_to(layout, payload, raw)) return kNaN;
  const double physical = fenwyr_core::binary_data::convert_raw(layout, raw);
  if (!channel.raw_states && !channel.resampler) {
    // Nothing to resample and no raw state: the pair goes straight in.
    if (auto r = append_sample(channel, time, physical, kNaN); !r) return std::unexpected(r.error());
  } else if (!channel.raw_states || channel.resampler) {
    if (auto r = transformer::push_sample(channel, time, physical); !r) return std::unexpected(r.error());
  } else {
    if (auto r = append_sample(channel, time, physical, raw_state_of(layout, raw)); !r) {
      return std::unexpected(r.error());
    }
  }
  return physical;
}

std::expected<void, IoError> push_payload_frames(std::span<StoreChannel> channels,
                                                 std::span<const std::size_t> columns, PayloadFrames& frames) {
  const std::size_t n = frames.count;
  frames.count = 0;
  if (n == 0) return {};
  // Frames [from, to) frame by frame, as one push_payload_sample per channel
  // and frame.
  const auto in_turn = [&](std::size_t from, std::size_t to) -> std::expected<void, IoError> {
    for (std::size_t j = from; j < to; ++j) {
      for (const std::size_t c : columns) {
        if (auto v = push_payload_sample(channels[c], frames.times[j], frames.payload(j)); !v) {
          return std::unexpected(v.error());
        }
      }
    }
    return {};
  };
  // A channel whose value is never decoded stores nothing; every other one
  // must find its value in every frame, or the members of a time group would
  // part ways frame by frame.
  const std::size_t shortest = *std::min_element(frames.sizes.begin(), frames.sizes.begin() + n);
  for (const std::size_t c : columns) {
    const StoreChannel& channel = channels[c];
    if (decodes_values(channel) && !value_within(*channel.layout, shortest)) return in_turn(0, n);
  }
  // The first frame settles every group member: each one still in its
  // group holds the group's times then (one that was behind has left), and
  // each later frame's time is written once for all of them, as the first
  // of them in turn writes it and the others find it there.
  if (auto r = in_turn(0, 1); !r) return r;
  if (n == 1) return {};
  TimeGroup* group = nullptr;
  for (const std::size_t c : columns) {
    StoreChannel& channel = channels[c];
    if (!decodes_values(channel) || !channel.time_group) continue;
    if (group != nullptr && channel.time_group.get() != group) return in_turn(1, n);  // more than one group
    group = channel.time_group.get();
  }
  const std::size_t later = n - 1;
  const std::span<const double> times(frames.times.data() + 1, later);
  if (group != nullptr) {
    if (auto r = group->times.push_values(times); !r) return r;
    group->last_bits = std::bit_cast<std::uint64_t>(frames.times[n - 1]);
  }
  std::array<std::uint64_t, PayloadFrames::kCapacity> raw;
  std::array<double, PayloadFrames::kCapacity> values;
  for (const std::size_t c : columns) {
    StoreChannel& channel = channels[c];
    if (!decodes_values(channel)) continue;
    if (channel.raw_states || channel.resampler) {
      for (std::size_t j = 1; j < n; ++j) {
        if (auto v = push_payload_sample(channel, frames.times[j], frames.payload(j)); !v) {
          return std::unexpected(v.error());
        }
      }
      continue;
    }
    const RawValueLayout& layout = *channel.layout;
    for (std::size_t j = 1; j < n; ++j) {
      // Within the payload, checked above.
      (void)fenwyr_core::binary_data::extract_raw_to(layout, frames.payload(j), raw[j - 1]);
    }
    fenwyr_core::binary_data::convert_raws(layout, std::span<const std::uint64_t>(raw.data(), later),
                                           std::span<double>(values.data(), later));
    if (!channel.time_group) {
      if (auto r = channel.times.push_values(times); !r) return r;
    }
    if (auto r = channel.values.push_values(std::span<const double>(values.data(), later)); !r) return r;
    channel.stored += later;
  }
  return {};
}

void sort_channels(std::vector<StoreChannel>& channels) {
  std::stable_sort(channels.begin(), channels.end(),
                   [](const StoreChannel& a, const StoreChannel& b) { return a.key < b.key; });
}

std::vector<std::size_t> row_order(const ChannelStore& store) {
  if (store.order) return *store.order;
  std::vector<std::size_t> all(store.channels.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return all;
}

std::expected<void, IoError> advance_channel(StoreChannel& channel) {
  auto time = time_column(channel).next_value();
  if (!time) return std::unexpected(time.error());
  auto value = channel.values.next_value();
  if (!value) return std::unexpected(value.error());
  const bool pair = time->has_value() && value->has_value();

  channel.current_raw = kNaN;
  if (channel.raw_states) {
    auto raw = channel.raw_states->next_value();
    if (!raw) {
      channel.error = "Raw-state cache: " + raw.error().text();
    } else if (raw->has_value() && pair) {
      channel.current_raw = **raw;
    } else if (raw->has_value() != pair) {
      channel.error = "Raw-state cache length does not match channel samples";
    }
    if (channel.error) channel.raw_states.reset();
  }

  if (pair) {
    channel.current_time = **time;
    channel.current_value = **value;
  } else {
    channel.exhausted = true;
    channel.current_time = kNaN;
    channel.current_value = kNaN;
  }
  return {};
}

namespace {
// A member with fewer samples than its group takes its own times: read
// alone or in rows, every member then ends where its group does.
std::expected<void, IoError> settle_time_group(StoreChannel& channel) {
  if (channel.time_group && channel.time_group->times.written() != channel.stored) return leave_time_group(channel);
  return {};
}
}  // namespace

std::expected<void, IoError> settle_time_groups(ChannelStore& store) {
  for (StoreChannel& channel : store.channels) {
    if (auto r = settle_time_group(channel); !r) return r;
  }
  return {};
}

std::expected<void, IoError> prepare_channel(StoreChannel& channel) {
  if (channel.error) return poisoned(channel);
  if (auto r = settle_time_group(channel); !r) return r;
  if (auto r = time_column(channel).rewind(); !r) return r;
  if (auto r = channel.values.rewind(); !r) return r;
  if (channel.raw_states) {
    if (auto r = channel.raw_states->rewind(); !r) return r;
  }
  channel.exhausted = false;
  channel.reading = true;
  if (auto r = advance_channel(channel); !r) return r;
  if (channel.error) return poisoned(channel);
  return {};
}

std::vector<ReadRun> read_runs(const std::vector<StoreChannel>& channels, const std::vector<std::size_t>& reading) {
  std::vector<ReadRun> runs;
  std::unordered_map<const TimeGroup*, std::size_t> run_of;
  for (std::size_t p = 0; p < reading.size(); ++p) {
    TimeGroup* group = channels[reading[p]].time_group.get();
    if (group != nullptr) {
      auto [it, fresh] = run_of.try_emplace(group, runs.size());
      if (!fresh) {
        runs[it->second].positions.push_back(p);
        continue;
      }
    }
    runs.push_back({{p}, group});
  }
  return runs;
}

namespace {

// Members of a group that the row order names more than once take their
// own times: a group's run takes each member's value once per row.
std::expected<void, IoError> split_repeated_groups(ChannelStore& store) {
  std::vector<bool> named(store.channels.size(), false);
  std::vector<const TimeGroup*> repeated;
  for (const std::size_t index : store.reading) {
    const TimeGroup* group = store.channels[index].time_group.get();
    if (named[index] && group != nullptr) repeated.push_back(group);
    named[index] = true;
  }
  if (repeated.empty()) return {};
  for (std::size_t index : store.reading) {
    StoreChannel& channel = store.channels[index];
    if (!channel.time_group) continue;
    if (std::find(repeated.begin(), repeated.end(), channel.time_group.get()) == repeated.end()) continue;
    if (auto r = leave_time_group(channel); !r) return r;
  }
  return {};
}

// Rewinds a group and its members of `run` and reads their first samples.
std::expected<void, IoError> prepare_group(std::vector<StoreChannel>& channels, const std::vector<std::size_t>& reading,
                                           const ReadRun& run) {
  TimeGroup& group = *run.group;
  for (const std::size_t p : run.positions) {
    if (channels[reading[p]].error) return poisoned(channels[reading[p]]);
  }
  if (auto r = group.times.rewind(); !r) return r;
  auto time = group.times.next_value();
  if (!time) return std::unexpected(time.error());
  group.exhausted = !time->has_value();
  group.current_time = group.exhausted ? kNaN : **time;
  for (const std::size_t p : run.positions) {
    StoreChannel& channel = channels[reading[p]];
    if (auto r = channel.values.rewind(); !r) return r;
    auto value = channel.values.next_value();
    if (!value) return std::unexpected(value.error());
    channel.reading = true;
    channel.exhausted = group.exhausted || !value->has_value();
    channel.current_time = channel.exhausted ? kNaN : group.current_time;
    channel.current_value = channel.exhausted ? kNaN : **value;
    channel.current_raw = kNaN;
  }
  return {};
}

// Runs prepared on each thread at least when reading starts: a thread
// costs about as much to start as a few runs take.
constexpr std::size_t kRunsPerThread = 4;

// The time a run's next row is at.
double run_time(const std::vector<StoreChannel>& channels, const std::vector<std::size_t>& reading, const ReadRun& run) {
  if (run.group == nullptr) return channels[reading[run.positions[0]]].current_time;
  return run.group->exhausted ? kNaN : run.group->current_time;
}

}  // namespace

std::expected<void, IoError> start_reading(ChannelStore& store) {
  store.pending_times.clear();
  store.runs.clear();
  store.reading = row_order(store);
  for (std::size_t index : store.reading) {
    if (index >= store.channels.size()) {
      store.reading.clear();
      return std::unexpected(IoError::invalid_input("the row order names a channel that does not exist"));
    }
  }
  for (std::size_t index : store.reading) {
    if (auto r = settle_time_group(store.channels[index]); !r) return r;
  }
  if (auto r = split_repeated_groups(store); !r) return r;
  store.runs = read_runs(store.channels, store.reading);
  // Each run rewinds its columns and reads their first values on its own
  // (a few hundred channels took milliseconds on one thread between the
  // extraction and the writing), so the runs are prepared side by side, a
  // channel the row order names twice once, and then queued in order.
  std::vector<std::size_t> units;
  {
    std::vector<char> seen(store.channels.size(), 0);
    for (std::size_t i = 0; i < store.runs.size(); ++i) {
      const ReadRun& run = store.runs[i];
      if (run.group == nullptr && std::exchange(seen[store.reading[run.positions[0]]], 1) != 0) continue;
      units.push_back(i);
    }
  }
  std::vector<std::optional<IoError>> failed(units.size());
  auto prepare = [&](std::size_t u) {
    const ReadRun& run = store.runs[units[u]];
    auto r = run.group == nullptr ? prepare_channel(store.channels[store.reading[run.positions[0]]])
                                  : prepare_group(store.channels, store.reading, run);
    if (r) return true;
    failed[u] = std::move(r.error());
    return false;
  };
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(store.threads, units.size() / kRunsPerThread));
  if (threads > 1) {
    platform::split_work::run("Starting the reading", units.size(), threads, prepare);
  } else {
    for (std::size_t u = 0; u < units.size() && prepare(u); ++u) {
    }
  }
  // The first failure in the row order, as one pass would meet it.
  for (std::optional<IoError>& f : failed) {
    if (f) return std::unexpected(std::move(*f));
  }
  for (const ReadRun& run : store.runs) insert_pending(store.pending_times, run_time(store.channels, store.reading, run));
  return {};
}

namespace {

// advance_channel with the common case inline: no raw states, and both
// columns' next values at hand.
inline std::expected<void, IoError> advance_reading(StoreChannel& channel) {
  double time;
  if (channel.raw_states || !channel.times.next_value_at_hand(time)) return advance_channel(channel);
  double value;
  if (!channel.values.next_value_at_hand(value)) {
    auto next = channel.values.next_value();
    if (!next) return std::unexpected(next.error());
    if (!next->has_value()) {
      channel.exhausted = true;
      channel.current_time = kNaN;
      channel.current_value = kNaN;
      channel.current_raw = kNaN;
      return {};
    }
    value = **next;
  }
  channel.current_time = time;
  channel.current_value = value;
  channel.current_raw = kNaN;
  return {};
}

// Moves a group on to its next time; at the end of its times, the group
// and its members of `run` are exhausted (their current values left to
// the caller when `keep_values`: values still to be taken).
std::expected<void, IoError> advance_group_time(std::vector<StoreChannel>& channels,
                                                const std::vector<std::size_t>& reading, const ReadRun& run,
                                                bool keep_values = false) {
  TimeGroup& group = *run.group;
  double time;
  if (group.times.next_value_at_hand(time)) {
    group.current_time = time;
    return {};
  }
  auto next = group.times.next_value();
  if (!next) return std::unexpected(next.error());
  if (next->has_value()) {
    group.current_time = **next;
    return {};
  }
  group.exhausted = true;
  group.current_time = kNaN;
  for (const std::size_t p : run.positions) {
    StoreChannel& channel = channels[reading[p]];
    channel.exhausted = true;
    channel.current_time = kNaN;
    if (!keep_values) channel.current_value = kNaN;
  }
  return {};
}

// advance_group_time with its common case in line: the next time at hand.
inline std::expected<void, IoError> step_group_time(std::vector<StoreChannel>& channels,
                                                    const std::vector<std::size_t>& reading, const ReadRun& run,
                                                    bool keep_values = false) {
  double time;
  if (run.group->times.next_value_at_hand(time)) {
    run.group->current_time = time;
    return {};
  }
  return advance_group_time(channels, reading, run, keep_values);
}

// A member's next value into `value`: NaN past its last one.
inline std::expected<void, IoError> next_member_value(StoreChannel& channel, double& value) {
  if (channel.values.next_value_at_hand(value)) return {};
  auto next = channel.values.next_value();
  if (!next) return std::unexpected(next.error());
  value = next->has_value() ? **next : kNaN;
  return {};
}

// Takes the members' values of a group's row and moves the group and
// them on.
std::expected<void, IoError> advance_group(std::vector<StoreChannel>& channels, const std::vector<std::size_t>& reading,
                                           const ReadRun& run, double* out) {
  for (const std::size_t p : run.positions) {
    StoreChannel& channel = channels[reading[p]];
    out[p] = channel.current_value;
    double value = kNaN;
    if (auto r = next_member_value(channel, value); !r) return r;
    channel.current_value = value;
  }
  return step_group_time(channels, reading, run);
}

// A sample whose time is not a number has no place among the others: it
// comes out in a row of its own, timed NaN, once nothing else is pending
// (without this the row loop would never pass it).
inline bool at_row_time(double time, double t) { return time == t || (std::isnan(t) && std::isnan(time)); }

// The next row's time: the smallest one pending, NaN once none is.
inline double take_row_time(std::vector<std::uint64_t>& pending) {
  if (pending.empty()) return kNaN;
  const double t = from_total_order_key(pending.back());
  pending.pop_back();
  return t;
}

// A row of a channel with times of its own: its value at row time `t` into
// `to` and the channel moved on past it, or NaN where it has none then.
// False once the channel has ended.
inline std::expected<bool, IoError> own_times_row(StoreChannel& channel, double t, double* to,
                                                  std::vector<std::uint64_t>& pending) {
  if (channel.exhausted) {
    *to = kNaN;
    return false;
  }
  if (!at_row_time(channel.current_time, t)) {
    *to = kNaN;
    return true;
  }
  *to = channel.current_value;
  if (auto r = advance_reading(channel); !r) return std::unexpected(r.error());
  insert_pending(pending, channel.current_time);
  return true;
}

// Writes the row's time, then one value per channel of `reading`, to `out`.
std::expected<bool, IoError> rows_of(std::vector<StoreChannel>& channels, const std::vector<std::size_t>& reading,
                                     const std::vector<ReadRun>& runs, std::vector<std::uint64_t>& pending,
                                     double* out) {
  const double t = take_row_time(pending);
  *out++ = t;
  bool any_live = false;
  for (const ReadRun& run : runs) {
    if (run.group != nullptr) {
      TimeGroup& group = *run.group;
      if (group.exhausted || !at_row_time(group.current_time, t)) {
        any_live = any_live || !group.exhausted;
        for (const std::size_t p : run.positions) out[p] = kNaN;
        continue;
      }
      any_live = true;
      if (auto r = advance_group(channels, reading, run, out); !r) return std::unexpected(r.error());
      insert_pending(pending, group.exhausted ? kNaN : group.current_time);
      continue;
    }
    const std::size_t position = run.positions[0];
    auto live = own_times_row(channels[reading[position]], t, out + position, pending);
    if (!live) return std::unexpected(live.error());
    any_live = any_live || *live;
  }
  return any_live;
}

}  // namespace

std::expected<bool, IoError> next_row(ChannelStore& store, std::vector<double>& row) {
  row.resize(store.reading.size() + 1);
  return rows_of(store.channels, store.reading, store.runs, store.pending_times, row.data());
}

RowSlice row_slice(const ChannelStore& store, std::vector<std::size_t> reading) {
  RowSlice slice;
  slice.reading = std::move(reading);
  slice.runs = read_runs(store.channels, slice.reading);
  for (const ReadRun& run : slice.runs) {
    insert_pending(slice.pending_times, run_time(store.channels, slice.reading, run));
  }
  return slice;
}

std::expected<bool, IoError> next_slice_row(std::vector<StoreChannel>& channels, RowSlice& slice,
                                            std::span<double> row) {
  if (row.size() != slice.reading.size() + 1) {
    return std::unexpected(IoError::invalid_input("a slice row holds its time and one value per channel"));
  }
  return rows_of(channels, slice.reading, slice.runs, slice.pending_times, row.data());
}

namespace {

// A group's values of the first `rows` rows of a block, member by member:
// its value in the rows at its times (`marks`, ascending), NaN in the
// others. A value that cannot be read fails its row: `rows` then ends
// before the first row that fails, and that row's fault is given (the
// first member's, as row by row).
std::optional<IoError> fill_group(std::vector<StoreChannel>& channels, const std::vector<std::size_t>& reading,
                                  const ReadRun& run, const std::vector<std::uint32_t>& marks, double* out,
                                  std::size_t width, std::size_t& rows) {
  std::size_t taken = 0;  // of the marks, those within `rows`
  while (taken < marks.size() && marks[taken] < rows) ++taken;
  const bool every_row = taken == rows;
  std::optional<IoError> fault;
  for (const std::size_t p : run.positions) {
    if (rows == 0) break;
    StoreChannel& channel = channels[reading[p]];
    double* to = out + 1 + p;
    double current = channel.current_value;
    if (every_row) {
      // Row r takes the member's r-th value from here, and the one after
      // the last row's is its current value then.
      to[0] = current;
      for (std::size_t r = 1;;) {
        r += channel.values.take_at_hand(to + r * width, width, rows - r);
        double value = kNaN;
        if (auto e = next_member_value(channel, value); !e) {
          rows = r - 1;  // the row before the value that failed
          fault = e.error();
          break;
        }
        if (r == rows) {
          current = value;
          break;
        }
        to[r * width] = value;
        ++r;
      }
    } else {
      std::size_t m = 0;
      for (std::size_t r = 0; r < rows; ++r) {
        if (m == taken || marks[m] != r) {
          to[r * width] = kNaN;
          continue;
        }
        ++m;
        to[r * width] = current;
        if (auto e = next_member_value(channel, current); !e) {
          rows = r;
          fault = e.error();
          break;
        }
      }
    }
    channel.current_value = current;
  }
  if (run.group->exhausted) {
    for (const std::size_t p : run.positions) channels[reading[p]].current_value = kNaN;
  }
  return fault;
}

// next_slice_rows for up to `room` rows at `out`.
SliceRows slice_tile(std::vector<StoreChannel>& channels, RowSlice& slice, double* const out, std::size_t room) {
  SliceRows got;
  const std::size_t width = slice.reading.size() + 1;
  const std::vector<std::size_t>& reading = slice.reading;
  std::vector<std::uint64_t>& pending = slice.pending_times;
  slice.run_rows.resize(slice.runs.size());
  for (auto& marks : slice.run_rows) marks.clear();
  // First the rows' times, each group's rows among them and the values of
  // the channels with times of their own, row by row as next_slice_row
  // takes them; then each group's values, member by member, which keeps
  // one member's reading state at hand for the whole block instead of
  // every member's for each row.
  std::size_t filled = 0;
  for (; filled < room; ++filled) {
    double* const row = out + filled * width;
    const double t = take_row_time(pending);
    row[0] = t;
    bool any_live = false;
    for (std::size_t k = 0; k < slice.runs.size() && !got.error; ++k) {
      const ReadRun& run = slice.runs[k];
      if (run.group != nullptr) {
        TimeGroup& group = *run.group;
        if (group.exhausted || !at_row_time(group.current_time, t)) {
          any_live = any_live || !group.exhausted;
          continue;
        }
        any_live = true;
        slice.run_rows[k].push_back(static_cast<std::uint32_t>(filled));
        if (auto r = step_group_time(channels, reading, run, true); !r) {
          got.error = r.error();
          continue;
        }
        insert_pending(pending, group.exhausted ? kNaN : group.current_time);
        continue;
      }
      const std::size_t position = run.positions[0];
      auto live = own_times_row(channels[reading[position]], t, row + 1 + position, pending);
      if (!live) {
        got.error = live.error();
        continue;
      }
      any_live = any_live || *live;
    }
    if (got.error) break;
    if (!any_live) {
      got.end = true;
      break;
    }
  }
  for (std::size_t k = 0; k < slice.runs.size(); ++k) {
    const ReadRun& run = slice.runs[k];
    if (run.group == nullptr) continue;
    // The first row that fails is the one reported, as row by row: later
    // groups fill only the rows before it.
    if (auto fault = fill_group(channels, reading, run, slice.run_rows[k], out, width, filled)) {
      got.error = std::move(fault);
    }
  }
  got.rows = filled;
  return got;
}

}  // namespace

SliceRows next_slice_rows(std::vector<StoreChannel>& channels, RowSlice& slice, std::span<double> rows) {
  // A tile of rows at a time: the members' values go down its rows one
  // member after another, and a tile stays in the nearest cache meanwhile.
  constexpr std::size_t kTileValues = 2048;
  const std::size_t width = slice.reading.size() + 1;
  const std::size_t room = rows.size() / width;
  const std::size_t tile = std::max<std::size_t>(1, kTileValues / width);
  SliceRows got;
  while (got.rows < room) {
    SliceRows part = slice_tile(channels, slice, rows.data() + got.rows * width, std::min(tile, room - got.rows));
    got.rows += part.rows;
    if (part.end || part.error) {
      got.end = part.end;
      got.error = std::move(part.error);
      break;
    }
  }
  return got;
}

namespace {
// The share of a channel's samples its cursor has passed; 0 before reading.
double channel_progress(const StoreChannel& channel) {
  if (!channel.reading) return 0.0;
  const ChannelColumn& times = time_column(channel);
  const std::uint64_t held = times.written();
  return held == 0 ? 1.0 : static_cast<double>(times.read()) / static_cast<double>(held);
}
}  // namespace

double slice_progress(const std::vector<StoreChannel>& channels, const RowSlice& slice) {
  double sum = 0.0;
  for (std::size_t i : slice.reading) sum += channel_progress(channels[i]);
  return sum;
}

double read_progress(const ChannelStore& store) {
  const std::vector<std::size_t>& order = store.reading;
  if (order.empty()) {
    const auto all = row_order(store);
    if (all.empty()) return 1.0;
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i : all) {
      if (i < store.channels.size()) sum += channel_progress(store.channels[i]), ++n;
    }
    return n == 0 ? 1.0 : sum / static_cast<double>(n);
  }
  double sum = 0.0;
  for (std::size_t i : order) sum += channel_progress(store.channels[i]);
  return sum / static_cast<double>(order.size());
}

}  // namespace fenwyr_files::data
