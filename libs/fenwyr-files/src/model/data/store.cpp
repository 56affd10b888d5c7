#include "fenwyr_files/data/store.hpp"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

#include "fenwyr_files/data/transformer.hpp"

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

void insert_pending_key(std::vector<std::uint64_t>& pending, std::uint64_t key) {
  // Descending: the smallest time sits at the back.
  auto it = std::lower_bound(pending.begin(), pending.end(), key, std::greater<>());
  if (it != pending.end() && *it == key) return;
  pending.insert(it, key);
}

inline void insert_pending(std::vector<std::uint64_t>& pending, double time) {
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

std::expected<std::size_t, IoError> add_column(ChannelStore& store, std::uint64_t key, std::string name,
                                              std::string unit) {
  StoreChannel channel;
  if (!store.keep_in_memory) {
    if (!store.spill_file || store.spill_file_channels >= kChannelsPerSpillFile) {
      auto file = column::SpillFile::create(store.spill_folder);
      if (!file) return std::unexpected(file.error());
      store.spill_file = std::move(*file);
      store.spill_file_channels = 0;
    }
    ++store.spill_file_channels;
    channel.times = ChannelColumn::spilled(store.spill_file, store.memory_budget);
    channel.values = ChannelColumn::spilled(store.spill_file, store.memory_budget);
  }
  channel.name = std::move(name);
  channel.unit = std::move(unit);
  if (store.resample) channel.resampler.emplace(*store.resample);
  channel.key = key;
  store.channels.push_back(std::move(channel));
  return store.channels.size() - 1;
}

std::expected<void, IoError> enable_raw_state(StoreChannel& channel, bool keep_in_memory,
                                              const std::filesystem::path& spill_folder) {
  if (channel.error) return poisoned(channel);
  if (channel.raw_states) return {};
  if (channel.stored > 0) {
    return std::unexpected(IoError::invalid_input("Enable raw-state retention before writing samples"));
  }
  if (keep_in_memory) {
    channel.raw_states.emplace();
    return {};
  }
  auto column = ChannelColumn::spilled(spill_folder);
  if (!column) return std::unexpected(column.error());
  channel.raw_states.emplace(std::move(*column));
  return {};
}

std::expected<void, IoError> append_sample(StoreChannel& channel, double time, double value,
                                           double raw_state) {
  if (auto r = channel.times.push_value(time); !r) return r;
  if (auto r = channel.values.push_value(value); !r) return r;
  if (channel.raw_states) {
    if (auto r = channel.raw_states->push_value(raw_state); !r) return r;
  }
  ++channel.stored;
  return {};
}

std::expected<double, IoError> push_payload_sample(StoreChannel& channel, double time,
                                                   std::span<const std::uint8_t> payload) {
  if (!channel.layout) return kNaN;
  const RawValueLayout& layout = *channel.layout;
  const std::size_t n = layout.byte_count;
  const std::size_t o = layout.byte_offset;
  if (n > 8 || o > payload.size() || n > payload.size() - o) return kNaN;
  const auto raw = fenwyr_core::binary_data::extract_raw(layout, payload);
  if (!raw) return kNaN;
  const double physical = fenwyr_core::binary_data::convert_raw(layout, *raw);
  if (!channel.raw_states && !channel.resampler) {
    // Nothing to resample and no raw state: the pair goes straight in.
    if (auto r = append_sample(channel, time, physical, kNaN); !r) return std::unexpected(r.error());
  } else if (!channel.raw_states || channel.resampler) {
    if (auto r = transformer::push_sample(channel, time, physical); !r) return std::unexpected(r.error());
  } else {
    if (auto r = append_sample(channel, time, physical, raw_state_of(layout, *raw)); !r) {
      return std::unexpected(r.error());
    }
  }
  return physical;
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
  auto time = channel.times.next_value();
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

std::expected<void, IoError> prepare_channel(StoreChannel& channel) {
  if (channel.error) return poisoned(channel);
  if (auto r = channel.times.rewind(); !r) return r;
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

std::expected<void, IoError> start_reading(ChannelStore& store) {
  store.pending_times.clear();
  store.reading = row_order(store);
  for (std::size_t index : store.reading) {
    if (index >= store.channels.size()) {
      store.reading.clear();
      return std::unexpected(IoError::invalid_input("the row order names a channel that does not exist"));
    }
  }
  for (std::size_t index : store.reading) {
    StoreChannel& channel = store.channels[index];
    if (auto r = prepare_channel(channel); !r) return r;
    insert_pending(store.pending_times, channel.current_time);
  }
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

// Writes the row's time, then one value per channel of `reading`, to `out`.
std::expected<bool, IoError> rows_of(std::vector<StoreChannel>& channels, const std::vector<std::size_t>& reading,
                                     std::vector<std::uint64_t>& pending, double* out) {
  double t = kNaN;
  if (!pending.empty()) {
    t = from_total_order_key(pending.back());
    pending.pop_back();
  }
  *out++ = t;
  bool any_live = false;
  for (std::size_t index : reading) {
    StoreChannel& channel = channels[index];
    if (channel.exhausted) {
      *out++ = kNaN;
      continue;
    }
    any_live = true;
    // A sample whose time is not a number has no place among the others: it
    // comes out in a row of its own, timed NaN, once nothing else is pending
    // (without this the row loop would never pass it).
    if (channel.current_time == t || (std::isnan(t) && std::isnan(channel.current_time))) {
      *out++ = channel.current_value;
      if (auto r = advance_reading(channel); !r) return std::unexpected(r.error());
      insert_pending(pending, channel.current_time);
    } else {
      *out++ = kNaN;
    }
  }
  return any_live;
}

}  // namespace

std::expected<bool, IoError> next_row(ChannelStore& store, std::vector<double>& row) {
  row.resize(store.reading.size() + 1);
  return rows_of(store.channels, store.reading, store.pending_times, row.data());
}

RowSlice row_slice(const ChannelStore& store, std::vector<std::size_t> reading) {
  RowSlice slice;
  slice.reading = std::move(reading);
  for (std::size_t index : slice.reading) insert_pending(slice.pending_times, store.channels[index].current_time);
  return slice;
}

std::expected<bool, IoError> next_slice_row(std::vector<StoreChannel>& channels, RowSlice& slice,
                                            std::span<double> row) {
  if (row.size() != slice.reading.size() + 1) {
    return std::unexpected(IoError::invalid_input("a slice row holds its time and one value per channel"));
  }
  return rows_of(channels, slice.reading, slice.pending_times, row.data());
}

namespace {
// The share of a channel's samples its cursor has passed; 0 before reading.
double channel_progress(const StoreChannel& channel) {
  if (!channel.reading) return 0.0;
  const std::uint64_t held = channel.times.written();
  return held == 0 ? 1.0 : static_cast<double>(channel.times.read()) / static_cast<double>(held);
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
