#include "zvd/export_extract.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "fenwyr_core/ticks.hpp"
#include "fenwyr_files/data/transformer.hpp"
#include "platform/worker.hpp"
#include "zvd/export.hpp"

namespace zvd::export_ {

using collectors::CanFrameHead;
using collectors::RecordKind;
using fenwyr_core::binary_data::RawValueType;

// ---------------------------------------------------------------------------

std::uint64_t WrapTracker::latest() const {
  std::uint64_t end = 0;
  for (std::size_t uid = 0; uid < last.size(); ++uid) end = std::max(end, last[uid] + offset[uid]);
  return end;
}

WrapTracker new_wrap_tracker(const ZvdReader& reader) {
  WrapTracker t;
  t.last.assign(blocks::ZvdConfig::kUidCount, 0);
  t.offset = ::zvd::zvd::uid_slot_table(reader, false);
  t.period = reader.timestamp_range;
  return t;
}

std::uint32_t chain_first_stamp(const ZvdReader& reader) {
  const reader::PrebufferChain& chain = reader.repaired_chain ? *reader.repaired_chain : reader.main_chain;
  if (chain.links.empty()) return 0;
  // After rebasing, a link's second word is the file sector after its
  // trigger sector and its first word the stamp the trigger recorded.
  const auto& words = chain.links.front().words;
  return words[1] == reader.data_start / reader::kSectorSize + 1 ? words[0] : 0;
}

std::uint64_t first_timestamp(const ZvdReader& reader) {
  const std::uint32_t chain = chain_first_stamp(reader);
  return chain != 0 ? chain : reader.timeline.start_b;
}

// ---------------------------------------------------------------------------

bool has_short_upload_key(const MessageEntry& entry, std::uint64_t key) {
  for (const auto& s : entry.selected) {
    if (s.UDS == kShortUploadMode && s.Mode == key) return true;
  }
  return false;
}

bool has_short_uploads(const ExportSelection& selection) {
  for (const auto& m : selection.messages) {
    for (const auto& s : m.selected) {
      if (s.UDS == kShortUploadMode) return true;
    }
  }
  return false;
}

ShortUploadState new_short_upload_state(const ExportSelection* selection, double seconds_per_tick) {
  ShortUploadState s;
  s.seconds_per_tick = seconds_per_tick;
  s.enabled = selection != nullptr && has_short_uploads(*selection);
  return s;
}

double carry_time(ShortUploadState& state, std::uint32_t stamp) {
  if (state.last_ts > stamp && state.last_ts - stamp >= 0x80000001u) state.high += std::uint64_t{1} << 32;
  state.last_ts = stamp;
  return fenwyr_core::ticks::TickClock(state.seconds_per_tick)
      .seconds(static_cast<std::int64_t>(state.high + stamp));
}

std::uint64_t short_upload_key(std::span<const std::uint8_t, 8> request) {
  const std::uint64_t address = (std::uint64_t{request[4]} << 24) | (std::uint64_t{request[5]} << 16) |
                                (std::uint64_t{request[6]} << 8) | std::uint64_t{request[7]};
  return (std::uint64_t{request[3]} << 32) + address + (request[0] == 0x0F ? kCcpKeyBit : 0);
}

void register_short_upload(ShortUploadState& state, std::uint8_t bus, std::uint32_t identifier,
                           std::span<const std::uint8_t> data, double time) {
  auto row = std::find_if(state.pending.begin(), state.pending.end(), [&](const PendingShortUpload& p) {
    return p.bus == bus && p.identifier == identifier;
  });
  const bool request = data.size() >= 8 && (data[0] == 0xF4 || data[0] == 0x0F);
  if (!request) {
    if (row != state.pending.end()) {
      *row = state.pending.back();
      state.pending.pop_back();
    }
    return;
  }
  const bool ccp = data[0] == 0x0F;
  PendingShortUpload p;
  p.bus = bus;
  p.identifier = identifier;
  p.key = short_upload_key(data.first<8>());
  p.time = time;
  p.counter = data[1];
  p.size = ccp ? data[2] : data[1];
  if (row != state.pending.end()) {
    *row = p;
  } else {
    state.pending.push_back(p);
  }
}

ShortUploadMatch match_short_upload(ShortUploadState& state, const ShortUploadFrame& frame,
                                    const ShortUploadKeyTest* can_decode) {
  if (!state.enabled) return {};
  const double w = carry_time(state, frame.stamp);
  if (frame.transmitted) {
    register_short_upload(state, frame.bus, frame.identifier, frame.data, w);
    return {};
  }
  if (can_decode == nullptr || state.pending.empty() || frame.data.empty()) return {};

  const auto d = frame.data;
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < state.pending.size(); ++i) {
    const PendingShortUpload& p = state.pending[i];
    if (p.bus != frame.bus) continue;
    const double age = w - p.time;
    if (!(age >= 0.0 && age <= 1.0)) continue;
    const bool ccp = (p.key & kCcpKeyBit) != 0;
    const bool fits = ccp ? (d.size() >= 3 && d[0] == 0xFF && d[2] == p.counter) : d[0] >= 0xFC;
    if (!fits || !(*can_decode)(p.key)) continue;
    // The latest request wins; on equal times the later row.
    if (!best || p.time >= state.pending[*best].time) best = i;
  }
  if (!best) return {};
  const PendingShortUpload p = state.pending[*best];
  state.pending[*best] = state.pending.back();
  state.pending.pop_back();
  const bool ccp = (p.key & kCcpKeyBit) != 0;
  const bool ok = ccp ? (d[1] == 0 && d.size() >= std::size_t{p.size} + 3)
                      : (d[0] == 0xFF && d.size() >= std::size_t{p.size} + 1);
  return {ok, p.key};
}

ShortUploadMatch pair_short_upload(ShortUploadState& state, const ParsedRecord& record,
                                   const MessageEntry* entry) {
  if (!state.enabled) return {};
  const auto* can = std::get_if<CanFrameHead>(&record.head);
  if (can == nullptr) return {};
  ShortUploadFrame frame;
  frame.bus = record.bus;
  frame.identifier = can->id;
  frame.transmitted = (can->flags & collectors::kCanTransmitted) != 0;
  frame.stamp = can->time;
  frame.data = record.data.span();
  if (entry == nullptr) return match_short_upload(state, frame, nullptr);
  const ShortUploadKeyTest test = [entry](std::uint64_t key) { return has_short_upload_key(*entry, key); };
  return match_short_upload(state, frame, &test);
}

// ---------------------------------------------------------------------------

std::pair<bool, double> decode_layout_value(std::span<const std::uint8_t> bytes, const RawValueLayout& layout) {
  if (layout.byte_count > 8 || layout.byte_offset > bytes.size() ||
      layout.byte_count > bytes.size() - layout.byte_offset) {
    return {false, 0.0};
  }
  const auto raw = fenwyr_core::binary_data::extract_raw(layout, bytes);
  if (!raw) return {false, 0.0};
  switch (layout.value_type) {
    case RawValueType::Unsigned: return {true, static_cast<double>(*raw)};
    case RawValueType::Signed: return {true, static_cast<double>(static_cast<std::int64_t>(*raw))};
    case RawValueType::Float32:
      return {true, static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*raw)))};
    case RawValueType::Float64: return {true, std::bit_cast<double>(*raw)};
  }
  return {false, 0.0};
}

std::size_t read_ahead_collectors(unsigned threads) {
  if (threads < 8) return 0;
  return std::clamp<std::size_t>(threads / 6, 2, 3);
}

std::int32_t read_percent(const ZvdRecordIter& iter) {
  const ZvdReader& r = iter.reader();
  const std::uint64_t length = std::max<std::uint64_t>(r.file_length, 1);
  const std::uint64_t position = std::min(r.data_start + iter.sectors_done() * reader::kSectorSize, length);
  return static_cast<std::int32_t>(position * 100 / length);
}

std::optional<RawValueLayout> lin_signal_layout(const dbc::model::LdfSignal& signal) {
  dbc::model::DbcSignal as_can;
  as_can.StartBit = signal.StartBit;
  as_can.BitCount = signal.BitCount;
  as_can.ByteOrder = dbc::model::DbcByteOrder::Intel;
  as_can.ValueType = dbc::model::DbcValueType::Unsigned;
  as_can.Conversion = signal.Conversion;
  return fenwyr_files::export_::signal_converter(as_can);
}

}  // namespace zvd::export_

// ===========================================================================

namespace zvd::export_::double_data {

namespace {

namespace fd = fenwyr_files::data;
namespace kinds = ::zvd::zvd::kinds;
using fenwyr_files::export_::Percent;
using fenwyr_files::export_::Stage;
using fd::StoreChannel;

ZvdExportError write_error(fenwyr_files::export_::IoError e) { return ZvdExportError::write_failed(std::move(e)); }

// "CAN3", "LIN0": the group text of a column, set per record, so made once.
class BusLabels {
 public:
  explicit BusLabels(const char* prefix) {
    for (int i = 0; i < 256; ++i) labels_[i] = fmt::format("{}{}", prefix, i);
  }
  // Sets the label; the text is only copied when it changes.
  void apply(std::string& source, std::uint8_t bus) const {
    if (source != labels_[bus]) source = labels_[bus];
  }

 private:
  std::array<std::string, 256> labels_;
};

bool has_value_descriptions(const dbc::model::SignalConversion& c) {
  return c.TableVerbal && !c.TableVerbal->Entries.empty();
}

bool is_value_kind(std::uint16_t kind) {
  switch (kind) {
    case kinds::kCanSignal:
    case kinds::kAdc:
    case kinds::kDigitalInput:
    case kinds::kAccelerometer:
    case kinds::kGyro:
    case kinds::kGnssMessage:
    case kinds::kInternalParameter:
    case kinds::kLinSignal:
    case kinds::kOrientation:
    case kinds::kSignalOperator:
    case kinds::kSignalFilter: return true;
    default: return false;
  }
}

using ::zvd::zvd::kVehicleChannels;
using ::zvd::zvd::VehicleChannel;

// Tables by UID that start zeroed: the system's zeroed pages are touched
// only where the UIDs of a log occur, not all 64 Ki entries first.
struct FreeTable {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using UidTable = std::unique_ptr<T[], FreeTable>;
template <class T>
UidTable<T> zeroed_uid_table() {
  auto* p = static_cast<T*>(std::calloc(blocks::ZvdConfig::kUidCount, sizeof(T)));
  if (p == nullptr) throw std::bad_alloc();
  return UidTable<T>(p);
}

// Reads records into a store. Several extractors may share the records of
// one pass: one of them then routes every record in order (it alone
// follows the CAN frames' time stamps and short-upload pairing, as a lone
// extractor would), and each decodes the routed CAN frames of its share of
// the selection's positions, the first also every record of another kind.
// Each column so gets the same samples either way.
class Extractor {
 public:
  Extractor(const ZvdReader& reader, const ExportOptions& options, ChannelStore& store, std::size_t shares = 1)
      : reader_(reader), options_(options), store_(store), shares_(shares) {}

  std::expected<void, ZvdExportError> setup() {
    first_ts_ = first_timestamp(reader_);
    clock_ = fenwyr_core::ticks::TickClock(reader_.tick);
    if (shares_ == 1 && !lazy_tables_) wrap_ = new_wrap_tracker(reader_);
    if (options_.block_uids) {
      uid_allowed_.assign(blocks::ZvdConfig::kUidCount, false);
      for (const std::uint16_t uid : *options_.block_uids) uid_allowed_[uid] = true;
    }
    if (options_.selection) {
      selection_ = options_.selection.get();
      index_ = message_index(*selection_);
      plans_.reserve(selection_->messages.size());
      plain_lists_.reserve(selection_->messages.size());
      for (std::size_t position = 0; position < selection_->messages.size(); ++position) {
        const auto& m = selection_->messages[position];
        auto& plan = plans_.emplace_back();
        auto& plain = plain_lists_.emplace_back();
        plan.reserve(m.selected.size());
        bool plain_mux = false;
        for (const auto& s : m.selected) {
          const bool mode_dependent = s.Type == dbc::model::DbcSignalType::ModeDependent;
          if (s.UDS == 0) {
            plain.push_back(plan.size());
            plain_mux = plain_mux || mode_dependent;
          }
          plan.push_back(SignalPlan{s.Mode, static_cast<double>(s.Mode), s.UDS, mode_dependent,
                                    has_value_descriptions(s.Conversion)});
        }
        plain_needs_mux_.push_back(plain_mux);
        message_groups_.emplace_back();
        ready_.emplace_back();
        owners_.push_back(static_cast<std::uint32_t>(position % shares_));
      }
    }
    short_uploads_ = new_short_upload_state(selection_, reader_.tick);
    imu_ = ::zvd::zvd::imu_transform(reader_);
    return {};
  }

  std::expected<void, ZvdExportError> record(const ParsedRecord& r) {
    const blocks::ConfigBlock* block = collectors::record_block(reader_.config, r.uid());
    if (block == nullptr) return {};
    const RecordKind kind = r.kind();
    switch (block->kind) {
      case kinds::kCanMessage:
      case kinds::kSdMessage:
        if (kind == RecordKind::CanFrame) return can_message(r);
        return {};
      default:
        break;
    }
    switch (block->kind) {
      case kinds::kTrigger:
        if (kind == RecordKind::Trigger) return trigger(r, *block);
        return {};
      case kinds::kLinMessage:
        if (kind == RecordKind::LinFrame) return lin_frame(r);
        return {};
      default:
        if (kind == RecordKind::ChannelValue && is_value_kind(block->kind)) return value(r, *block);
        return {};
    }
  }

  // The latest unwrapped time seen over every UID (those never seen at their
  // starting offset). The routing extractor and the first share see the
  // time stamps of different UIDs, so the larger of theirs is a lone one's.
  std::uint64_t latest() const { return wrap_.last.empty() ? 0 : wrap_.latest(); }

  // A share of a pass whose routers follow the CAN frames' stamps makes its
  // per-UID tables (a few hundred KiB each) only once a record of another
  // kind needs them: most shares never see one.
  void use_lazy_tables() { lazy_tables_ = true; }

  std::expected<void, ZvdExportError> finish() { return finish(latest()); }
  std::expected<void, ZvdExportError> finish(std::uint64_t latest) {
    for (ReadyColumns& ready : ready_) {
      if (auto f = store_pending(ready); !f) return f;
    }
    if (store_.resample) {
      const double end = seconds_of(latest);
      for (StoreChannel& c : store_.channels) {
        if (auto f = fd::transformer::finish_channel(c, end); !f) return std::unexpected(write_error(f.error()));
      }
    }
    if (auto s = fd::settle_time_groups(store_); !s) return std::unexpected(write_error(s.error()));
    if (store_.channels.size() >= 2) fd::sort_channels(store_.channels);
    return {};
  }

 private:
  double seconds_of(std::uint64_t ticks) const {
    return clock_.seconds(static_cast<std::int64_t>(ticks - first_ts_));
  }
  bool uid_selected(std::uint16_t uid) const { return uid_allowed_.empty() || uid_allowed_[uid]; }

  std::expected<std::size_t, ZvdExportError> add(std::uint64_t key, std::string name, std::string unit,
                                                 std::optional<RawValueLayout> layout) {
    auto index = fd::add_column(store_, key, std::move(name), std::move(unit));
    if (!index) return std::unexpected(write_error(index.error()));
    store_.channels[*index].layout = std::move(layout);
    columns_.emplace(key, *index);
    label_of_.resize(store_.channels.size(), kNoLabel);
    return *index;
  }

  // The time-stamp tracking, made on its first use.
  WrapTracker& wrap() {
    if (wrap_.last.empty()) wrap_ = new_wrap_tracker(reader_);
    return wrap_;
  }

  // Remembered column indices: the column of a key never changes once made,
  // so the map is asked once per message signal, frame signal or block.
  static constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);
  std::size_t& cached_slot(std::vector<std::vector<std::size_t>>& table, std::size_t position,
                           std::size_t signal, std::size_t signals) {
    if (table.size() <= position) table.resize(position + 1);
    auto& slots = table[position];
    if (slots.size() < signals) slots.resize(signals, kNoColumn);
    return slots[signal];
  }

  // The bus label of a column ("CAN3", "LIN0"), copied only when it changes
  // from the one last set through here.
  static constexpr std::uint16_t kNoLabel = 0xFFFF;
  void apply_label(std::size_t index, const BusLabels& labels, std::uint16_t family, std::uint8_t bus) {
    const auto code = static_cast<std::uint16_t>(family << 8 | bus);
    if (label_of_[index] == code) return;
    labels.apply(store_.channels[index].source, bus);
    label_of_[index] = code;
  }

  // The column of a logger block, made on its first record.
  std::expected<std::size_t, ZvdExportError> channel_for_uid(const blocks::ConfigBlock& block) {
    if (uid_columns_.empty()) uid_columns_.assign(blocks::ZvdConfig::kUidCount, kNoColumn);
    std::size_t& slot = uid_columns_[block.uid];
    if (slot != kNoColumn) return slot;
    if (auto it = columns_.find(block.uid); it != columns_.end()) return slot = it->second;
    const auto spec = ::zvd::zvd::read_signal(block, reader_.temperature_unit);
    std::optional<RawValueLayout> layout;
    if (spec) layout = ::zvd::zvd::spec_layout(*spec);
    std::string name = ::zvd::zvd::channel_name(block);
    std::string unit = ::zvd::zvd::channel_unit(block.kind, reader_.temperature_unit);
    if (block.kind != kinds::kTrigger) {
      auto index = add(block.uid, std::move(name), std::move(unit), std::move(layout));
      if (index) slot = *index;
      return index;
    }
    // Event columns keep their raw event times, even when the export resamples.
    auto resample = std::move(store_.resample);
    store_.resample.reset();
    auto index = add(block.uid, std::move(name), std::move(unit), std::move(layout));
    store_.resample = std::move(resample);
    if (index) slot = *index;
    return index;
  }

  std::expected<void, ZvdExportError> value(const ParsedRecord& r, const blocks::ConfigBlock& block) {
    if (!uid_selected(r.uid())) return {};
    auto index = channel_for_uid(block);
    if (!index) return std::unexpected(index.error());
    apply_label(*index, can_labels_, 0, r.bus);
    StoreChannel& column = store_.channels[*index];
    const double time = seconds_of(wrap().unwrap(r.uid(), r.time()));
    auto v = fd::push_payload_sample(column, time, r.data.span());
    if (!v) return std::unexpected(write_error(v.error()));
    if (!imu_ || std::isnan(*v) || !::zvd::zvd::is_imu_channel(*imu_, r.uid())) return {};
    const auto triple = ::zvd::zvd::accumulate_imu_sample(*imu_, r.uid(), *v);
    if (!triple) return {};
    const std::size_t first = triple->sensor == ::zvd::zvd::ImuSensor::Accelerometer ? 0 : 3;
    for (std::size_t k = 0; k < 3; ++k) {
      const VehicleChannel& vc = kVehicleChannels[first + k];
      std::size_t at;
      if (auto it = columns_.find(vc.key); it != columns_.end()) {
        at = it->second;
      } else {
        auto made = add(vc.key, vc.name, vc.unit, std::nullopt);
        if (!made) return std::unexpected(made.error());
        at = *made;
        store_.channels[at].source = "Vehicle";
      }
      if (auto p = fd::transformer::push_sample(store_.channels[at], time, triple->value[k]); !p) {
        return std::unexpected(write_error(p.error()));
      }
    }
    return {};
  }

  std::expected<void, ZvdExportError> trigger(const ParsedRecord& r, const blocks::ConfigBlock& block) {
    if (!uid_selected(r.uid())) return {};
    auto index = channel_for_uid(block);
    if (!index) return std::unexpected(index.error());
    StoreChannel& column = store_.channels[*index];
    column.source = "Event " + ::zvd::zvd::channel_name(block);
    // Only the short event records take part in the wrap tracking; the
    // pre-buffer chain records are timed as they stand.
    const bool event = r.first_length() == 4 && r.data_length() == 1;
    const std::uint64_t ticks = event ? wrap().unwrap(r.uid(), r.time()) : r.time();
    auto v = fd::push_payload_sample(column, seconds_of(ticks), r.data.span());
    if (!v) return std::unexpected(write_error(v.error()));
    return {};
  }

  // Lazily unwrapped record time: the tracker sees a frame only once one of
  // its signals is decoded.
  struct FrameTime {
    std::optional<double> seconds;
  };
  double frame_time(FrameTime& ft, const ParsedRecord& r) {
    if (!ft.seconds) ft.seconds = seconds_of(wrap().unwrap(r.uid(), r.time()));
    return *ft.seconds;
  }

  // The column of a selected signal, made on its first decoded frame;
  // `describe` gives (name, unit, layout) then.
  template <class Describe>
  std::expected<std::size_t, ZvdExportError> signal_column(std::uint64_t key, std::uint8_t source_address,
                                                           bool value_table, std::size_t& slot,
                                                           Describe&& describe) {
    std::size_t index;
    if (slot != kNoColumn) {
      index = slot;
    } else if (auto it = columns_.find(key); it != columns_.end()) {
      index = it->second;
    } else {
      auto [name, unit, layout] = describe();
      if (source_address != kNoSourceAddress) name += fmt::format(" [SA {:02X}]", source_address);
      auto made = add(key, std::move(name), std::move(unit), std::move(layout));
      if (!made) return std::unexpected(made.error());
      index = *made;
    }
    slot = index;
    if (options_.keep_raw_states && value_table && !store_.channels[index].raw_states) {
      if (auto e = fd::enable_raw_state(store_.channels[index], store_.keep_in_memory, store_.spill_folder); !e) {
        return std::unexpected(write_error(e.error()));
      }
    }
    return index;
  }

 public:
  // What the decoding of one CAN frame of a selected message needs beyond
  // the frame itself, worked out in record order: the message, the frame's
  // mode, its short-upload pairing, its multiplexor value and, when one of
  // its signals is stored, its unwrapped time. Any extractor then stores
  // the frame's signals from this alone, so one pass over the records can
  // hand each message's frames to the extractor of its share.
  struct CanRoute {
    const ParsedRecord* record = nullptr;
    std::size_t position = kNotRouted;  // kNotRouted: a record of another kind
    std::uint64_t paired_key = 0;
    std::uint64_t ticks = 0;  // valid when `timed`
    double mux = fd::kNaN;
    std::uint8_t mode = 0;
    bool paired = false;
    bool timed = false;
  };
  static constexpr std::size_t kNotRouted = static_cast<std::size_t>(-1);

  // A route as it is handed to a helper, in 32 bytes: the router writes one
  // for nearly every record and each helper reads its share of them, so
  // their bytes travel between cores. The data bytes of a frame that has at
  // most eight travel in the route itself: the helper then never reads the
  // record, whose line the reading thread wrote on another core. Any other
  // record the helper needs is copied into the list's own records, so that
  // a list outlives the read-ahead's hand-over it came from: the helpers
  // may then fall many ranges behind the routers without holding up the
  // reading. A multiplexor value or a short-upload pairing, which few
  // frames have, goes to the list's extras.
  struct PackedRoute {
    std::uint64_t word = 0;  // the index of the list's copy of the record, or with kInline its data bytes
    std::uint64_t ticks = 0;
    std::uint32_t extra = 0;  // 1 + its index in the list's extras; 0: none
    std::uint16_t position = kOther;
    std::uint16_t uid = 0;
    std::uint8_t mode = 0;
    std::uint8_t flags = 0;  // kTimed, kPaired, kInline
    std::uint8_t length = 0;  // of inline data bytes
    std::uint8_t bus = 0;
    std::uint8_t source = kNoSourceAddress;  // a J1939 frame's source address
  };
  static_assert(sizeof(PackedRoute) == 32);
  static constexpr std::uint16_t kOther = 0xFFFF;  // a record of another kind
  static constexpr std::uint8_t kTimed = 1, kPaired = 2, kInline = 4;

  // A route's bytes as four words, made in registers: see RouteBuffer.
  struct RouteWords {
    std::uint64_t word = 0, ticks = 0, ids = 0, tail = 0;
  };
  static_assert(std::endian::native == std::endian::little);
  static_assert(offsetof(PackedRoute, extra) == 16 && offsetof(PackedRoute, position) == 20 &&
                offsetof(PackedRoute, uid) == 22 && offsetof(PackedRoute, mode) == 24 &&
                offsetof(PackedRoute, flags) == 25 && offsetof(PackedRoute, length) == 26 &&
                offsetof(PackedRoute, bus) == 27 && offsetof(PackedRoute, source) == 28);
  static RouteWords route_words(std::uint64_t word, std::uint64_t ticks, std::uint32_t extra, std::uint16_t position,
                                std::uint16_t uid, std::uint8_t mode, std::uint8_t flags, std::uint8_t length,
                                std::uint8_t bus, std::uint8_t source) {
    return RouteWords{word, ticks,
                      std::uint64_t{extra} | std::uint64_t{position} << 32 | std::uint64_t{uid} << 48,
                      std::uint64_t{mode} | std::uint64_t{flags} << 8 | std::uint64_t{length} << 16 |
                          std::uint64_t{bus} << 24 | std::uint64_t{source} << 32};
  }

  // The routes of one list. A router writes some 400 KiB of them for each
  // range, into memory the storing threads read on other cores some ranges
  // before: written the usual way, each cache line is first fetched from
  // wherever it lies, and those fetches were most of the routing's time.
  // So two routes at a time go out as one whole line with stores that
  // bypass the caches and fetch nothing: the first waits in `stage_` (a
  // line the router keeps while it routes the range) until the second
  // comes. finish() writes a last lone route and orders the lines before
  // the range is handed over.
  class RouteBuffer {
   public:
    RouteBuffer() = default;
    RouteBuffer(RouteBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)), stage_(other.stage_) {}
    RouteBuffer& operator=(RouteBuffer&&) = delete;
    RouteBuffer(const RouteBuffer&) = delete;
    ~RouteBuffer() { std::free(data_); }

    std::size_t size() const { return size_; }
    const PackedRoute* begin() const { return data_; }
    const PackedRoute* end() const { return data_ + size_; }
    void clear() { size_ = 0; }
    // Gives the memory back.
    void release() {
      std::free(std::exchange(data_, nullptr));
      size_ = 0;
      capacity_ = 0;
    }

    void push(const RouteWords& w) {
      if (size_ == capacity_) grow();
      if ((size_ & 1) == 0) {
        stage_ = w;
      } else {
        write_line(data_ + size_ - 1, stage_, w);
      }
      ++size_;
    }
    void finish() {
      if ((size_ & 1) != 0) std::memcpy(static_cast<void*>(data_ + size_ - 1), &stage_, sizeof stage_);
#if defined(__x86_64__) || defined(__i386__)
      _mm_sfence();
#endif
    }

   private:
    static void write_line(PackedRoute* at, const RouteWords& a, const RouteWords& b) {
#if defined(__x86_64__) || defined(__i386__)
      auto* line = reinterpret_cast<__m128i*>(at);
      _mm_stream_si128(line, _mm_set_epi64x(static_cast<long long>(a.ticks), static_cast<long long>(a.word)));
      _mm_stream_si128(line + 1, _mm_set_epi64x(static_cast<long long>(a.tail), static_cast<long long>(a.ids)));
      _mm_stream_si128(line + 2, _mm_set_epi64x(static_cast<long long>(b.ticks), static_cast<long long>(b.word)));
      _mm_stream_si128(line + 3, _mm_set_epi64x(static_cast<long long>(b.tail), static_cast<long long>(b.ids)));
#else
      std::memcpy(static_cast<void*>(at), &a, sizeof a);
      std::memcpy(static_cast<void*>(at + 1), &b, sizeof b);
#endif
    }
    // Whole lines from the start: a route at an even index begins one.
    void grow() {
      const std::size_t capacity = capacity_ == 0 ? 256 : 2 * capacity_;
      auto* data = static_cast<PackedRoute*>(std::aligned_alloc(64, capacity * sizeof(PackedRoute)));
      if (data == nullptr) throw std::bad_alloc();
      if (data_ != nullptr) std::memcpy(static_cast<void*>(data), data_, (size_ & ~std::size_t{1}) * sizeof(PackedRoute));
      std::free(data_);
      data_ = data;
      capacity_ = capacity;
    }

    PackedRoute* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    RouteWords stage_;
  };
  struct RouteExtra {
    double mux = fd::kNaN;
    std::uint64_t paired_key = 0;
  };
  struct RouteList {
    RouteBuffer routes;
    std::vector<RouteExtra> extras;
    std::vector<ParsedRecord> records;  // the routes' records that are not inline
    void clear() {
      routes.clear();
      extras.clear();
      records.clear();
    }
    void release() {
      routes.release();
      std::vector<RouteExtra>().swap(extras);
      std::vector<ParsedRecord>().swap(records);
    }
    // Copies a record the helper reads as it stands; gives the index the
    // route keeps.
    std::uint64_t keep_record(const ParsedRecord& r) {
      records.push_back(r);
      return records.size() - 1;
    }
    const ParsedRecord& record(const PackedRoute& p) const { return records[p.word]; }
  };

  // The extractor whose share holds a message position.
  std::size_t owner(std::size_t position) const { return owners_[position]; }

  // Routing a range of the records without those before it: each UID's
  // time stamps are unwrapped as if the range began the log (its first
  // stamp with no turn of the counter), and what the range saw of each UID
  // is kept, so that the turns of the counter before the range can be
  // added once the ranges before it are known.
  struct UidStamps {
    std::uint16_t uid = 0;
    std::uint32_t first = 0;   // the range's first stamp of the UID
    std::uint32_t last = 0;    // and its last
    std::uint64_t turns = 0;   // the periods added within the range
  };
  // One per routing thread. Tables of every UID's last stamp and turns,
  // filled first, cost each router 1 MiB and most of a millisecond of page
  // faults before it could start; the stamps now live in the rows of the
  // UIDs the range saw, and the table of rows starts zeroed.
  class RangeStamps {
   public:
    explicit RangeStamps(std::uint64_t period) : period_(period), slot_(zeroed_uid_table<std::uint32_t>()) {}
    std::uint64_t unwrap(std::uint16_t uid, std::uint32_t stamp) {
      std::uint32_t& slot = slot_[uid];
      if (slot == 0) {
        seen_.push_back(UidStamps{uid, stamp, stamp, 0});
        slot = static_cast<std::uint32_t>(seen_.size());
        return stamp;
      }
      UidStamps& u = seen_[slot - 1];
      if (u.last > stamp && u.last - stamp > period_ / 2) u.turns += period_;
      u.last = stamp;
      return stamp + u.turns;
    }
    // What the range saw (in the order of each UID's first stamp), and a
    // fresh start for the next range.
    void take(std::vector<UidStamps>& out) {
      out.clear();
      for (const UidStamps& u : seen_) {
        slot_[u.uid] = 0;
        out.push_back(u);
      }
      seen_.clear();
    }

   private:
    std::uint64_t period_ = 0;
    UidTable<std::uint32_t> slot_;  // [uid]: 1 + its row of seen_, 0 unseen
    std::vector<UidStamps> seen_;
  };
  // Routes with the stamps of a range (null: the whole log in order).
  void route_in_range(RangeStamps* stamps) { range_stamps_ = stamps; }

  // Before a range's routes are stored: the periods each UID's stamps had
  // gathered before that range began.
  void set_range_bases(std::span<const std::pair<std::uint16_t, std::uint64_t>> bases) {
    if (!range_bases_) range_bases_ = zeroed_uid_table<std::uint64_t>();
    for (const auto& [uid, base] : bases) range_bases_[uid] = base;
  }

  // Routes one record of the pass: the CAN frames of selected messages to
  // the list of their share, every record of another kind than a CAN frame
  // to the first share's; everything else stays here (it only moves the
  // time tracking and the short-upload pairing, as in a lone extractor).
  // Message positions fit the packed routes' 16 bits: a pass is shared
  // only for fewer than 2^16 messages.
  void route(const ParsedRecord& r, std::vector<RouteList>& lists) {
    const blocks::ConfigBlock* block = collectors::record_block(reader_.config, r.uid());
    if (block == nullptr) return;
    if (block->kind == kinds::kCanMessage || block->kind == kinds::kSdMessage) {
      if (r.kind() != RecordKind::CanFrame) return;
      CanRoute x;
      if (!route_can(r, x)) return;
      RouteList& list = lists[owner(x.position)];
      std::uint8_t flags = static_cast<std::uint8_t>((x.timed ? kTimed : 0) | (x.paired ? kPaired : 0));
      std::uint64_t word = 0;
      std::uint8_t length = 0;
      const auto data = r.data.span();
      if (data.size() <= sizeof word) {
        std::memcpy(&word, data.data(), data.size());
        length = static_cast<std::uint8_t>(data.size());
        flags |= kInline;
      } else {
        word = list.keep_record(r);
      }
      // Without a pairing the key is never looked at, and a NaN multiplexor
      // value matches no mode whatever its bits.
      std::uint32_t extra = 0;
      if (x.paired || !std::isnan(x.mux)) {
        list.extras.push_back(RouteExtra{x.mux, x.paired_key});
        extra = static_cast<std::uint32_t>(list.extras.size());
      }
      list.routes.push(route_words(word, x.ticks, extra, static_cast<std::uint16_t>(x.position), r.uid(), x.mode,
                                   flags, length, r.bus, source_address(x.position, r)));
      return;
    }
    const PackedRoute other;
    lists[0].routes.push(route_words(lists[0].keep_record(r), other.ticks, other.extra, other.position, other.uid,
                                     other.mode, other.flags, other.length, other.bus, other.source));
  }

  // Stores one routed record of this extractor's share.
  std::expected<void, ZvdExportError> routed(const PackedRoute& p, const RouteList& list) {
    if (p.position == kOther) return record(list.record(p));
    CanRoute x;
    x.position = p.position;
    x.ticks = p.ticks;
    if (range_bases_) x.ticks += range_bases_[p.uid];
    x.mode = p.mode;
    x.timed = (p.flags & kTimed) != 0;
    x.paired = (p.flags & kPaired) != 0;
    if (p.extra != 0) {
      const RouteExtra& e = list.extras[p.extra - 1];
      x.mux = e.mux;
      x.paired_key = e.paired_key;
    }
    std::span<const std::uint8_t> data;
    if ((p.flags & kInline) != 0) {
      data = {reinterpret_cast<const std::uint8_t*>(&p.word), p.length};
    } else {
      data = list.record(p).data.span();
    }
    return store_can(data, p.bus, p.source, x);
  }

 private:
  std::expected<void, ZvdExportError> can_message(const ParsedRecord& r) {
    CanRoute x;
    if (!route_can(r, x)) return {};
    return store_can(r.data.span(), r.bus, source_address(x.position, r), x);
  }

  // A J1939 message's columns are per source address: the frame
  // identifier's low byte.
  std::uint8_t source_address(std::size_t position, const ParsedRecord& r) const {
    if (selection_->messages[position].kind() != 4) return kNoSourceAddress;
    return static_cast<std::uint8_t>(std::get<collectors::CanFrameHead>(r.head).id & 0xFF);
  }

  // The signals a frame of `mode` decodes: mostly a plain frame's (mode 0,
  // no short upload), whose list is made once.
  const std::vector<std::size_t>& decode_list(std::size_t position, std::uint8_t mode, bool paired,
                                              std::uint64_t paired_key, bool& needs_mux) {
    const std::vector<SignalPlan>& plan = plans_[position];
    if (mode == 0 && !paired) {
      needs_mux = plain_needs_mux_[position];
      return plain_lists_[position];
    }
    decode_list_.clear();
    for (std::size_t i = 0; i < plan.size(); ++i) {
      if (plan[i].uds == mode) decode_list_.push_back(i);
    }
    if (paired) {
      for (std::size_t i = 0; i < plan.size(); ++i) {
        if (plan[i].uds == kShortUploadMode && plan[i].key == paired_key) decode_list_.push_back(i);
      }
    }
    needs_mux = std::any_of(decode_list_.begin(), decode_list_.end(),
                            [&](std::size_t i) { return plan[i].mode_dependent; });
    return decode_list_;
  }

  // Fills `x` for a CAN frame; false when the frame decodes nothing (it then
  // still moves the short-upload pairing).
  bool route_can(const ParsedRecord& r, CanRoute& x) {
    if (selection_ == nullptr) return false;
    const RecordDecoder found = decoders_for_record(index_, r);
    if (found.kind != RecordDecoder::Kind::Message) {
      (void)pair_short_upload(short_uploads_, r, nullptr);
      return false;
    }
    const MessageEntry& entry = selection_->messages[found.position];
    const ShortUploadMatch paired =
        short_uploads_.enabled ? pair_short_upload(short_uploads_, r, &entry) : ShortUploadMatch{};
    const auto mode = record_mode_code(r);
    if (!mode) return false;
    bool needs_mux = false;
    const std::vector<std::size_t>& decode = decode_list(found.position, *mode, paired.ok, paired.key, needs_mux);
    if (decode.empty()) return false;

    x.record = &r;
    x.position = found.position;
    x.mode = *mode;
    x.paired = paired.ok;
    x.paired_key = paired.key;
    // The multiplexor value matters only to mode-dependent signals.
    x.mux = fd::kNaN;
    if (const auto* group = needs_mux ? find_mode_entry(entry, *mode) : nullptr;
        group != nullptr && group->has_multiplexor && group->multiplexor_layout) {
      const auto [ok, v] = decode_layout_value(r.data.span(), *group->multiplexor_layout);
      if (ok) x.mux = v;
    }
    // The time tracking sees a frame only once one of its signals is stored.
    bool stored = !needs_mux;
    if (needs_mux) {
      const std::vector<SignalPlan>& plan = plans_[found.position];
      stored = std::any_of(decode.begin(), decode.end(),
                           [&](std::size_t i) { return !skipped_by_mode(plan[i], x.mux); });
    }
    x.timed = stored;
    if (stored) x.ticks = range_stamps_ != nullptr ? range_stamps_->unwrap(r.uid(), r.time()) : wrap().unwrap(r.uid(), r.time());
    return true;
  }

  // Stores the signals of a routed frame: every signal the frame decodes
  // gets its column, even one its multiplexor value leaves out.
  std::expected<void, ZvdExportError> store_can(std::span<const std::uint8_t> data, std::uint8_t bus,
                                                std::uint8_t source, const CanRoute& x) {
    const double time = x.timed ? seconds_of(x.ticks) : fd::kNaN;
    // A plain frame of a message whose columns are all made and labelled
    // for this bus goes straight to them: kept with the message's frames
    // before it and stored with them a batch at a time.
    const bool plain = x.mode == 0 && !x.paired && source == kNoSourceAddress && !plain_needs_mux_[x.position];
    ReadyColumns& ready = ready_[x.position];
    if (plain && ready.bus == bus) {
      if (data.size() <= 8) {
        if (!ready.pending) ready.pending = std::make_unique<fd::PayloadFrames>();
        ready.pending->add(time, data);
        if (ready.pending->full()) return store_pending(ready);
        return {};
      }
      if (auto f = store_pending(ready); !f) return f;
      for (const std::size_t index : ready.columns) {
        auto v = fd::push_payload_sample(store_.channels[index], time, data);
        if (!v) return std::unexpected(write_error(v.error()));
      }
      return {};
    }
    // Whatever this frame stores comes after the message's kept frames.
    if (auto f = store_pending(ready); !f) return f;
    const MessageEntry& entry = selection_->messages[x.position];
    const std::vector<SignalPlan>& plan = plans_[x.position];
    bool needs_mux = false;
    const std::vector<std::size_t>& decode = decode_list(x.position, x.mode, x.paired, x.paired_key, needs_mux);
    std::vector<std::size_t> made;
    if (plain) made.reserve(decode.size());
    for (const std::size_t i : decode) {
      const std::uint64_t key = can_signal_key(i, x.position, source);
      // Source-address columns are many per signal: those keep to the map.
      std::size_t by_address = kNoColumn;
      std::size_t& slot = source == kNoSourceAddress
                              ? cached_slot(message_columns_, x.position, i, entry.selected.size())
                              : by_address;
      const bool fresh = source == kNoSourceAddress && slot == kNoColumn;
      auto index = signal_column(key, source, plan[i].value_table, slot, [&] {
        const auto& signal = entry.selected[i];
        return std::tuple{signal.Name, signal.Units, fenwyr_files::export_::signal_converter(signal)};
      });
      if (!index) return std::unexpected(index.error());
      apply_label(*index, can_labels_, 0, bus);
      if (fresh) {
        if (auto g = join_message_group(x.position, *index); !g) return std::unexpected(g.error());
      }
      StoreChannel& column = store_.channels[*index];
      if (plain) made.push_back(*index);
      if (skipped_by_mode(plan[i], x.mux)) continue;
      auto v = fd::push_payload_sample(column, time, data);
      if (!v) return std::unexpected(write_error(v.error()));
    }
    if (plain) {
      ready.bus = bus;
      ready.columns = std::move(made);
    }
    return {};
  }

  // The columns of a plain frame's signals, in their order, once made;
  // `bus` is the bus their labels were set for (kNoBus: none yet).
  static constexpr std::uint16_t kNoBus = 0xFFFF;
  // `pending`: the plain frames on that bus not yet stored, made on the
  // first.
  struct ReadyColumns {
    std::uint16_t bus = kNoBus;
    std::vector<std::size_t> columns;
    std::unique_ptr<fd::PayloadFrames> pending;
  };

  // Stores the frames a message's plain frames left waiting.
  std::expected<void, ZvdExportError> store_pending(ReadyColumns& ready) {
    if (!ready.pending || ready.pending->count == 0) return {};
    if (auto r = fd::push_payload_frames(store_.channels, ready.columns, *ready.pending); !r) {
      return std::unexpected(write_error(r.error()));
    }
    return {};
  }

  // The signals of a message that every frame decodes alike (no modes, no
  // short uploads, no resampling, no raw states) keep one time column: a
  // new column joins its message's group. A member that misses a frame
  // (too short for it) takes its own times then, in the store.
  std::expected<void, ZvdExportError> join_message_group(std::size_t position, std::size_t index) {
    StoreChannel& column = store_.channels[index];
    if (store_.resample || column.raw_states || column.stored > 0 || column.time_group) return {};
    if (plans_[position].size() < 2) return {};  // nothing to share
    if (plain_needs_mux_[position] || plain_lists_[position].size() != plans_[position].size()) return {};
    std::shared_ptr<fd::TimeGroup>& group = message_groups_[position];
    if (!group) {
      auto made = fd::add_time_group(store_);
      if (!made) return std::unexpected(write_error(made.error()));
      group = std::move(*made);
    }
    if (auto j = fd::join_time_group(column, group); !j) return std::unexpected(write_error(j.error()));
    return {};
  }

  // What a frame's decoding reads of a selected signal, apart from the
  // database signal itself: every extractor runs through these for every
  // frame of a selected message, and the signals' own records are large
  // enough that walking them cost more than all the rest of the frame.
  struct SignalPlan {
    std::uint64_t key = 0;  // the short upload the signal answers (its mode)
    double mode = 0.0;      // the multiplexor value of a mode-dependent signal
    std::uint8_t uds = 0;
    bool mode_dependent = false;
    bool value_table = false;
  };

  // A mode-dependent signal of another mode than the frame's multiplexor
  // value (NaN matches nothing).
  static bool skipped_by_mode(const SignalPlan& signal, double mux) {
    return signal.mode_dependent && !(mux == signal.mode);
  }

  std::expected<void, ZvdExportError> lin_frame(const ParsedRecord& r) {
    if (selection_ == nullptr) return {};
    const RecordDecoder found = decoders_for_record(index_, r);
    if (found.kind != RecordDecoder::Kind::LinFrame) return {};
    const auto& frame = selection_->frames[found.position];
    FrameTime ft;
    for (std::size_t i = 0; i < frame.selected.size(); ++i) {
      const auto& signal = frame.selected[i];
      const std::uint64_t key = lin_signal_key(i, found.position);
      std::size_t& slot = cached_slot(frame_columns_, found.position, i, frame.selected.size());
      auto index = signal_column(key, kNoSourceAddress, has_value_descriptions(signal.Conversion), slot, [&] {
        return std::tuple{signal.Name, signal.Units, lin_signal_layout(signal)};
      });
      if (!index) return std::unexpected(index.error());
      apply_label(*index, lin_labels_, 1, r.bus);
      StoreChannel& column = store_.channels[*index];
      auto v = fd::push_payload_sample(column, frame_time(ft, r), r.data.span());
      if (!v) return std::unexpected(write_error(v.error()));
    }
    return {};
  }

  const ZvdReader& reader_;
  const ExportOptions& options_;
  ChannelStore& store_;
  std::size_t shares_ = 1;  // extractors sharing the pass (routing only)
  RangeStamps* range_stamps_ = nullptr;       // routing a range: its own stamps
  UidTable<std::uint64_t> range_bases_;       // [uid], storing routed ranges
  // [message position]: its share, worked out once (the router asks for
  // every frame, and a division per frame costs more than all else there).
  std::vector<std::uint32_t> owners_;
  std::uint64_t first_ts_ = 0;
  fenwyr_core::ticks::TickClock clock_;
  WrapTracker wrap_;  // see wrap()
  bool lazy_tables_ = false;
  std::vector<bool> uid_allowed_;  // empty: every UID
  const ExportSelection* selection_ = nullptr;
  MessageIndex index_;
  std::vector<std::vector<SignalPlan>> plans_;  // [message position][selected signal]
  // [message position]: the signals a plain frame decodes (UDS mode 0).
  std::vector<std::vector<std::size_t>> plain_lists_;
  std::vector<bool> plain_needs_mux_;  // [message position]: a plain frame has mode-dependent signals
  ShortUploadState short_uploads_;
  std::optional<::zvd::zvd::ImuTransform> imu_;
  std::unordered_map<std::uint64_t, std::size_t> columns_;
  std::vector<std::size_t> uid_columns_;  // [uid], made on the first logger channel
  std::vector<std::vector<std::size_t>> message_columns_;  // [message position][signal index]
  std::vector<std::shared_ptr<fd::TimeGroup>> message_groups_;  // [message position]: none made yet
  std::vector<ReadyColumns> ready_;                              // [message position]
  std::vector<std::vector<std::size_t>> frame_columns_;    // [frame position][signal index]
  std::vector<std::uint16_t> label_of_;                    // per column, kNoLabel: none set here
  std::vector<std::size_t> decode_list_;
  BusLabels can_labels_{"CAN"};
  BusLabels lin_labels_{"LIN"};
};

// How many extractors share one pass over the records, each on a thread of
// its own with the CAN messages of some selection positions, and how many
// threads route the records to them: together one per thread the export
// may use, at most kMaxExtractionShares extractors and one per message.
// Storing a plain frame's signals a batch at a time costs about as much as
// routing it and collecting its sector together, so a routing thread serves
// about three extractors, and from 8 threads on a collecting thread takes the
// place of an extractor after the first. With more extractors they wait on
// the routing and the collecting half their time (8 threads: 2 routers, 5
// extractors, 1.15 s for the bench log where 1 and 7 took 1.45 s; 16: 4
// routers, 3 collectors and 10 extractors, 0.69 s against 0.79 s for 3, 2
// and 13). One extractor alone unless
// the columns of different extractors cannot share a key (fewer than 2^16
// messages of fewer than 2^14 signals each), so that all columns sort into
// the order a lone extractor's take.
constexpr std::size_t kMaxExtractionShares = 16;
constexpr std::size_t kMaxRouters = 4;
struct ExtractionSplit {
  std::size_t shares = 1;
  std::size_t routers = 1;
  std::size_t collectors = 0;  // threads collecting the sectors read ahead
};
ExtractionSplit extraction_split(const ExportOptions& options, unsigned threads, const ExtractTuning& tuning) {
  if (threads <= 2 || !options.selection) return {};
  const auto& messages = options.selection->messages;
  if (messages.size() < 2 || messages.size() >= (std::size_t{1} << 16)) return {};
  for (const auto& m : messages) {
    if (m.selected.size() >= (std::size_t{1} << 14)) return {};
  }
  ExtractionSplit split;
  split.routers = tuning.routers != 0 ? tuning.routers : std::clamp<std::size_t>(threads / 4, 1, kMaxRouters);
  // The short-upload pairing follows every CAN frame of the log in order:
  // one routing thread then takes the ranges one after the other.
  if (has_short_uploads(*options.selection)) split.routers = 1;
  // All collecting threads but one take an extractor's place (see above).
  split.collectors = tuning.collectors != 0     ? tuning.collectors
                     : read_ahead_collectors(threads) == 0 ? 0
                                                           : std::clamp<std::size_t>(threads / 5, 2, 3);
  const std::size_t beside = split.routers + (split.collectors > 0 ? split.collectors - 1 : 0);
  const std::size_t left = threads > beside ? threads - beside : 1;
  split.shares = std::min<std::size_t>({std::max<std::size_t>(left, 2), kMaxExtractionShares, messages.size()});
  return split;
}

using Routed = Extractor::RouteList;

// Stores one share's routed records of a hand-over; the first error stops
// that extractor for good.
void extract_routed(Extractor& x, const Routed& list, std::optional<ZvdExportError>& error) {
  if (error) return;
  for (const Extractor::PackedRoute& r : list.routes) {
    if (auto e = x.routed(r, list); !e) {
      error = e.error();
      return;
    }
  }
}

// One range of the records in reading order (a read-ahead chunk of
// sectors): its batches, each share's routes and what its routing saw of
// the time stamps; once the ranges before it are settled, the periods each
// UID's stamps gathered before it.
struct RouteRange {
  std::vector<Routed> lists;  // [share]
  std::vector<Extractor::UidStamps> seen;
  std::vector<std::pair<std::uint16_t, std::uint64_t>> bases;
  std::int32_t percent = 0;
  bool routed = false;  // under the publishing lock
};

// Adds a routed range's stamps to the tracking of the whole log, in
// reading order: a range's first stamp of a UID may turn the counter
// against the last one before it, exactly as in one pass.
void settle_range(WrapTracker& log, RouteRange& range) {
  range.bases.clear();
  for (const Extractor::UidStamps& u : range.seen) {
    const std::uint64_t last = log.last[u.uid];
    if (last > u.first && last - u.first > log.period / 2) log.offset[u.uid] += log.period;
    range.bases.emplace_back(u.uid, log.offset[u.uid]);
    log.offset[u.uid] += u.turns;
    log.last[u.uid] = u.last;
  }
}

// Counters shared between threads, one cache line each: they are written
// once per range, and read by threads waiting on them.
struct alignas(64) RangeCount {
  std::atomic<std::uint64_t> value{0};
};
constexpr std::uint64_t kStopBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kEndBit = std::uint64_t{1} << 62;
constexpr std::uint64_t kCountBits = kEndBit - 1;

// Ranges the routers may be ahead of the slowest share.
constexpr std::size_t kRoutedRanges = 32;
// The largest log whose columns are held in the store's memory budget
// before they go to their files.
constexpr std::uint64_t kHeldLogBytes = 4 * std::uint64_t{fd::column::kStoreMemoryBudget};
// Sectors of one range (256 KiB, about 12,000 records). Each range costs
// every share a hand-over, and at 16 threads those came to a tenth of the
// extraction with half as many sectors a range; twice as many again keep
// about 35 MiB more records in flight.
constexpr std::size_t kRangeSectors = 512;

// Waits until `ready` holds for the counter: first briefly looking again
// (a range takes a few tens of microseconds, less than a sleep and wake-up
// costs the kernel), then sleeping on it.
template <class Ready>
std::uint64_t wait_until(const std::atomic<std::uint64_t>& counter, bool spin, Ready&& ready) {
  if (spin) {
    for (int i = 0; i < 256; ++i) {
      const std::uint64_t v = counter.load(std::memory_order_acquire);
      if (ready(v)) return v;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
  for (;;) {
    const std::uint64_t v = counter.load(std::memory_order_acquire);
    if (ready(v)) return v;
    counter.wait(v, std::memory_order_acquire);
  }
}

// The records, read ahead in ranges of sectors, are routed by `routers`
// threads (the calling one among them), each taking the next range and
// routing it on its own, with its own time-stamp tracking; the ranges are
// then settled in reading order, and each of `shares` extractors, on
// threads of their own, stores the frames of its messages range after
// range, so every column gets its samples in reading order. Each fills a
// store of its own, with its part of the memory budget. The columns then
// join `store`, sorted by key as a lone extractor's would be.
std::expected<void, ZvdExportError> extract_shared(const ZvdReader& reader, const ExportOptions& options,
                                                   const ExportProgress& progress, reader::ReadStats* stats,
                                                   ZvdRecordIter records, ChannelStore& store, ExtractionSplit split,
                                                   unsigned cores, const ExtractTuning& tuning) {
  const std::size_t shares = split.shares;
  std::vector<ChannelStore> parts(shares);
  std::vector<std::unique_ptr<Extractor>> extractors;
  for (std::size_t k = 0; k < shares; ++k) {
    ChannelStore& part = parts[k];
    part.spill_folder = store.spill_folder;
    part.keep_in_memory = store.keep_in_memory;
    part.resample = store.resample;
    if (store.memory_budget) {
      part.memory_budget = std::make_shared<fd::column::MemoryBudget>(
          fd::column::MemoryBudget{store.memory_budget->left / shares});
    }
    extractors.push_back(std::make_unique<Extractor>(reader, options, part));
    extractors.back()->use_lazy_tables();
    if (auto s = extractors.back()->setup(); !s) return std::unexpected(s.error());
  }

  // What the read-ahead gives stays valid for `keep` further ranges: enough
  // for every router to hold one while the others take theirs. A range's
  // routes hold copies of the records they need, so they outlive that: the
  // ring holds many more ranges routed, being routed or being stored, and a
  // share that falls behind for a while (its core taken by another thread)
  // holds up neither the routers nor the reading until the ring is full.
  // A range's slot is filled again once every share has stored it. The
  // read-ahead holds as many hand-overs in all as when the ring was the
  // kept ones: more of them are read ahead instead.
  const std::size_t keep = split.routers + 2;
  const std::size_t range_sectors = tuning.range_sectors != 0 ? tuning.range_sectors : kRangeSectors;
  // Every thread starts at once and waits on the first ranges, whose
  // collecting, in fresh memory, sets the pace of the start: the collecting
  // threads make room in their heaps first. (The MF4 export, where one
  // routing thread sets the pace, ran slower with it.)
  RecordBatches batches(std::move(records), true, keep, range_sectors, split.routers + 6, split.collectors, true);
  // Without reading ahead a range lasts only until the next is taken.
  const std::size_t valid_for = batches.reads_ahead() ? keep : 0;
  const std::size_t slots = kRoutedRanges;
  std::vector<RouteRange> ring(slots);
  const std::uint64_t wake_every = slots > 4 ? 4 : 1;
  for (RouteRange& range : ring) range.lists.resize(shares);

  // Spinning helps only where every thread has a core of its own.
  const bool spin = cores > split.routers + shares + split.collectors;
  RangeCount published;                   // ranges settled in order, kEndBit, kStopBit
  std::vector<RangeCount> stored(shares);  // ranges each share has stored, kStopBit
  std::atomic<std::uint32_t> stored_waiters{0};  // routers waiting in wait_stored
  std::atomic<std::int32_t> percent{0};   // of the last settled range

  std::mutex error_mutex;
  std::optional<ZvdExportError> first_error;  // under error_mutex
  std::mutex publish_mutex;
  std::condition_variable settled_changed;  // under publish_mutex
  auto stop = [&](std::optional<ZvdExportError> error) {
    {
      std::lock_guard lock(error_mutex);
      if (error && !first_error) first_error = std::move(error);
    }
    published.value.fetch_or(kStopBit, std::memory_order_acq_rel);
    published.value.notify_all();
    { std::lock_guard lock(publish_mutex); }  // a router about to wait sees the stop
    settled_changed.notify_all();
    for (RangeCount& c : stored) {
      c.value.fetch_or(kStopBit, std::memory_order_acq_rel);
      c.value.notify_all();
    }
  };

  // Taking ranges from the read-ahead (under fetch_mutex).
  std::mutex fetch_mutex;
  std::uint64_t fetched = 0;
  bool ended = false;
  // Settling in order (under publish_mutex).
  std::uint64_t settled = 0;
  std::optional<std::uint64_t> total;
  std::size_t settle_waiters = 0;  // routers in wait_settled
  WrapTracker log_stamps = new_wrap_tracker(reader);

  auto publish = [&](std::uint64_t r) {
    bool wake_routers = false;
    bool wake_shares = false;
    {
      std::lock_guard lock(publish_mutex);
      if (r != ~std::uint64_t{0}) ring[r % slots].routed = true;
      std::uint64_t n = settled;
      for (; ring[n % slots].routed; ++n) {
        RouteRange& range = ring[n % slots];
        settle_range(log_stamps, range);
        range.routed = false;
        percent.store(range.percent, std::memory_order_relaxed);
      }
      const std::uint64_t before = settled;
      settled = n;
      if (n != before) published.value.fetch_add(n - before, std::memory_order_acq_rel);
      wake_routers = n != before && settle_waiters > 0;
      const bool end = total && settled == *total;
      if (end) published.value.fetch_or(kEndBit, std::memory_order_acq_rel);
      // A share that caught up sleeps until `wake_every` more ranges are
      // settled (or the last is): waking it for each would cost the kernel
      // more than the range's work. The routers run that far ahead, since
      // the ring holds more ranges.
      wake_shares = end || n / wake_every != before / wake_every;
    }
    // The wake-ups go out after the lock: the other routers need not wait
    // for the kernel to publish their own ranges.
    if (wake_routers) settled_changed.notify_all();
    if (wake_shares) published.value.notify_all();
  };

  // Shares whose thread did not start: the calling thread stores their
  // ranges (then it routes alone, so it never waits on itself).
  std::vector<std::size_t> orphans;
  std::vector<std::optional<ZvdExportError>> orphan_errors(shares);
  auto store_range = [&](std::size_t k, std::uint64_t r, std::optional<ZvdExportError>& error) {
    const RouteRange& range = ring[r % slots];
    extractors[k]->set_range_bases(range.bases);
    extract_routed(*extractors[k], range.lists[k], error);
  };
  auto run_orphans = [&] {
    for (const std::size_t k : orphans) {
      for (;;) {
        const std::uint64_t have = published.value.load(std::memory_order_acquire);
        const std::uint64_t done = stored[k].value.load(std::memory_order_relaxed);
        if ((have & kStopBit) != 0 || (done & kStopBit) != 0 || (done & kCountBits) >= (have & kCountBits)) break;
        store_range(k, done & kCountBits, orphan_errors[k]);
        if (orphan_errors[k]) {
          stop(orphan_errors[k]);
          return;
        }
        stored[k].value.fetch_add(1, std::memory_order_acq_rel);
      }
    }
  };

  // Until every share has stored the ranges before `need`; false once the
  // work stops.
  auto wait_stored = [&](std::uint64_t need, bool calling) {
    // Every range routed so far is settled when orphans exist (the calling
    // thread then routes alone), so theirs are stored by this.
    if (calling) run_orphans();
    // The shares wake a router only while one waits (see the shares' loop):
    // the first look at each counter after saying so is ordered against
    // their count and look at the waiters.
    stored_waiters.fetch_add(1, std::memory_order_seq_cst);
    bool going = true;
    for (RangeCount& c : stored) {
      auto ready = [&](std::uint64_t w) { return (w & kStopBit) != 0 || (w & kCountBits) >= need; };
      std::uint64_t v = c.value.load(std::memory_order_seq_cst);
      if (!ready(v)) v = wait_until(c.value, spin, ready);
      if ((v & kStopBit) != 0) {
        going = false;
        break;
      }
    }
    stored_waiters.fetch_sub(1, std::memory_order_relaxed);
    return going;
  };

  // Until the ranges before `need` are routed and settled; false once the
  // work stops. Rare: only a router far behind the others holds this up.
  auto wait_settled = [&](std::uint64_t need) {
    std::unique_lock lock(publish_mutex);
    ++settle_waiters;
    settled_changed.wait(lock, [&] {
      return settled >= need || (published.value.load(std::memory_order_acquire) & kStopBit) != 0;
    });
    --settle_waiters;
    return (published.value.load(std::memory_order_acquire) & kStopBit) == 0;
  };

  auto route_ranges = [&](Extractor& router, Extractor::RangeStamps& stamps, bool calling) {
    router.route_in_range(&stamps);
    std::vector<RecordBatches::Batch> taken;  // the range being routed
    for (;;) {
      std::uint64_t r = 0;
      RouteRange* range = nullptr;
      {
        std::lock_guard lock(fetch_mutex);
        if ((published.value.load(std::memory_order_acquire) & kStopBit) != 0) return;
        // Before the end is looked at: a cancel that comes while the shares
        // still store the last ranges is honoured, not lost because another
        // router fetched the end first.
        if (options.cancel && options.cancel->is_set()) {
          stop(write_error(fenwyr_files::export_::IoError::cancelled()));
          return;
        }
        if (ended) return;
        r = fetched;
        // The slot's earlier range must be stored by every share, and the
        // hand-over this one ends the validity of routed.
        if (r >= slots && !wait_stored(r + 1 - slots, calling)) return;
        if (r > valid_for && !wait_settled(r - valid_for)) return;
        auto many = batches.next_many();
        if (!many) {
          stop(ZvdExportError::read_failed(many.error()));
          return;
        }
        if (many->empty()) {
          ended = true;
          {
            std::lock_guard publishing(publish_mutex);
            total = r;
          }
          publish(~std::uint64_t{0});
          return;
        }
        range = &ring[r % slots];
        taken.assign(many->begin(), many->end());
        ++fetched;
      }
      for (Routed& list : range->lists) list.clear();
      for (const RecordBatches::Batch& batch : taken) {
        for (const ParsedRecord& rec : *batch.records) router.route(rec, range->lists);
      }
      for (Routed& list : range->lists) list.routes.finish();
      stamps.take(range->seen);
      range->percent = taken.back().percent;
      publish(r);
      if (calling) {
        run_orphans();
        progress.report(Percent{percent.load(std::memory_order_relaxed)});
      }
    }
  };

  // Each router stores nothing: its store stays empty.
  std::vector<ChannelStore> unused(split.routers);
  std::vector<std::unique_ptr<Extractor>> routers;
  std::vector<std::unique_ptr<Extractor::RangeStamps>> router_stamps;
  for (std::size_t k = 0; k < split.routers; ++k) {
    routers.push_back(std::make_unique<Extractor>(reader, options, unused[k], shares));
    if (auto s = routers.back()->setup(); !s) return std::unexpected(s.error());
    router_stamps.push_back(std::make_unique<Extractor::RangeStamps>(reader.timestamp_range));
  }

  std::vector<std::thread> helpers;  // the shares'
  std::vector<std::thread> routing;
  // On any way out before the work ended, the threads still running are
  // stopped and joined.
  struct Joiner {
    decltype(stop)& stop_all;
    std::vector<std::thread>& helpers;
    std::vector<std::thread>& routing;
    ~Joiner() {
      const auto running = [](const std::thread& t) { return t.joinable(); };
      if (std::none_of(helpers.begin(), helpers.end(), running) &&
          std::none_of(routing.begin(), routing.end(), running)) {
        return;
      }
      stop_all(std::nullopt);
      for (auto& t : routing) {
        if (t.joinable()) t.join();
      }
      for (auto& t : helpers) {
        if (t.joinable()) t.join();
      }
    }
  } joiner{stop, helpers, routing};
  for (std::size_t k = 0; k < shares; ++k) {
    try {
      helpers.emplace_back([&, k] {
        std::optional<ZvdExportError> error;
        for (std::uint64_t r = 0;; ++r) {
          const std::uint64_t v = wait_until(published.value, spin, [&](std::uint64_t w) {
            return (w & (kStopBit | kEndBit)) != 0 || (w & kCountBits) > r;
          });
          if ((v & kStopBit) != 0) return;
          if ((v & kCountBits) <= r) {
            // Every range is routed and stored: the share's lists go now,
            // beside the others', not one after another on the calling
            // thread once all are done.
            for (RouteRange& range : ring) range.lists[k].release();
            return;
          }
          store_range(k, r, error);
          if (error) {
            stop(error);
            return;
          }
          // Waking goes through a table shared by every atomic of the
          // process (these counters' addresses all land on one of its
          // entries, with the shares waiting for ranges): each wake-up
          // there wakes every sleeping share too. So only when a router
          // waits (both orders pair with its own).
          stored[k].value.fetch_add(1, std::memory_order_seq_cst);
          if (stored_waiters.load(std::memory_order_seq_cst) != 0) stored[k].value.notify_all();
        }
      });
    } catch (const std::system_error&) {
      orphans.push_back(k);
    }
  }
  const std::size_t router_helpers = orphans.empty() ? split.routers - 1 : 0;
  for (std::size_t k = 1; k <= router_helpers; ++k) {
    try {
      routing.emplace_back([&, k] { route_ranges(*routers[k], *router_stamps[k], false); });
    } catch (const std::system_error&) {
      break;  // fewer routing threads
    }
  }
  route_ranges(*routers[0], *router_stamps[0], true);
  for (auto& t : routing) t.join();
  // Every range is settled now (or the work stopped): each share's thread
  // ends once it has stored the last one.
  run_orphans();
  for (auto& t : helpers) t.join();
  {
    std::lock_guard lock(error_mutex);
    if (first_error) return std::unexpected(*first_error);
  }
  if (stats != nullptr) *stats = batches.stats();

  const std::uint64_t latest = std::max(log_stamps.latest(), extractors[0]->latest());
  for (auto& x : extractors) {
    if (auto e = x->finish(latest); !e) return std::unexpected(e.error());
  }
  for (ChannelStore& part : parts) {
    for (StoreChannel& c : part.channels) store.channels.push_back(std::move(c));
  }
  if (store.channels.size() >= 2) fd::sort_channels(store.channels);
  return {};
}

}  // namespace

std::expected<ChannelStore, ZvdExportError> extract_channels(const ZvdReader& reader,
                                                             const ExportOptions& options,
                                                             const ExportProgress& progress,
                                                             reader::ReadStats* stats) {
  return extract_channels(reader, options, progress, stats, ExtractTuning{});
}

std::expected<ChannelStore, ZvdExportError> extract_channels(const ZvdReader& reader,
                                                             const ExportOptions& options,
                                                             const ExportProgress& progress,
                                                             reader::ReadStats* stats,
                                                             const ExtractTuning& tuning) {
  if (options.cancel && options.cancel->is_set()) {
    return std::unexpected(write_error(fenwyr_files::export_::IoError::cancelled()));
  }
  ChannelStore store;
  store.measurement = reader.name;
  store.spill_folder = options.temp_folder;
  store.keep_in_memory = options.keep_in_memory;
  store.start = reader.start_time;
  store.time_fraction_digits = fenwyr_core::ticks::TickClock(reader.tick).fraction_digits();
  store.threads = fenwyr_files::export_::resolved_threads(options.threads);
  // A log that converts within the budget does so without file traffic. One
  // far larger outgrows it early on, and filling it first only costs:
  // growing and then writing out 64 MiB of values, and that much more memory
  // for the whole export. Its columns write to their files from the first
  // value.
  const std::uint64_t held_log_bytes = tuning.held_log_bytes != 0 ? tuning.held_log_bytes : kHeldLogBytes;
  if (!store.keep_in_memory && reader.file_length <= held_log_bytes) {
    store.memory_budget = std::make_shared<fd::column::MemoryBudget>(fd::column::MemoryBudget{fd::column::kStoreMemoryBudget});
  }
  progress.report(Percent{0});
  progress.report(Stage{std::string(kExtractStage)});

  auto records = open_records(reader, false);
  if (!records) return std::unexpected(ZvdExportError::read_failed(records.error()));

  if (options.resampling) {
    fd::ResampleSettings settings = *options.resampling;
    // Seconds from the first time stamp to the start of the timeline: the
    // two coincide for the time base used here.
    settings.file_first_time = fenwyr_core::ticks::TickClock(reader.tick)
                                   .seconds(static_cast<std::int64_t>(reader.timeline.start_b - first_timestamp(reader)));
    settings.previous_at_sample_time = options.legacy_mode;
    store.resample = settings;
  }

  // More threads than the process has cores only take turns on them, and
  // each share and routing thread adds hand-overs: the split fits the cores.
  const unsigned cores = tuning.cores != 0 ? tuning.cores : platform::worker::usable_cores();
  const ExtractionSplit split = extraction_split(options, std::min(store.threads, cores), tuning);
  if (split.shares > 1) {
    if (auto e = extract_shared(reader, options, progress, stats, std::move(*records), store, split, cores, tuning); !e) {
      return std::unexpected(e.error());
    }
    progress.report(Percent{100});
    return store;
  }

  Extractor x(reader, options, store);
  if (auto s = x.setup(); !s) return std::unexpected(s.error());
  RecordBatches batches(std::move(*records), store.threads > 1);
  for (;;) {
    if (options.cancel && options.cancel->is_set()) {
      return std::unexpected(write_error(fenwyr_files::export_::IoError::cancelled()));
    }
    auto batch = batches.next();
    if (!batch) return std::unexpected(ZvdExportError::read_failed(batch.error()));
    if (!*batch) break;
    for (const ParsedRecord& r : *(*batch)->records) {
      if (auto e = x.record(r); !e) return std::unexpected(e.error());
    }
    progress.report(Percent{(*batch)->percent});
  }
  if (stats != nullptr) *stats = batches.stats();
  if (auto e = x.finish(); !e) return std::unexpected(e.error());
  progress.report(Percent{100});
  return store;
}

}  // namespace zvd::export_::double_data
