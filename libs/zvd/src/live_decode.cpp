/*
 * Turns single log sectors into named physical values while data is still arriving. A decoder is
 * built once from the configuration and the selection, with the bit layouts worked out in advance;
 * each sector is then copied, repaired, split into records and matched to those layouts. Channel
 * records are found by uid, while CAN and LIN records go through the message index to a position
 * in the selection. The sector state and the record buffer live in the decoder and change with
 * each call, so one decoder must not be used by two threads at once.
 */
#include "zvd/live_decode.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "fenwyr_core/ticks.hpp"
#include "fenwyr_files/common.hpp"
#include "zvd/channels.hpp"

namespace zvd::live_decode {
namespace {

using fenwyr_core::binary_data::RawValueType;

// Kinds whose channels are decoded live (trigger events, thermocouples and
// the IMU mounting block are not).
bool is_live_channel_kind(std::uint16_t kind) {
  switch (kind) {
    case zvd::kinds::kCanSignal:
    case zvd::kinds::kAdc:
    case zvd::kinds::kDigitalInput:
    case zvd::kinds::kAccelerometer:
    case zvd::kinds::kGyro:
    case zvd::kinds::kGnssMessage:
    case zvd::kinds::kInternalParameter:
    case zvd::kinds::kLinSignal:
    case zvd::kinds::kOrientation:
    case zvd::kinds::kSignalOperator:
    case zvd::kinds::kSignalFilter:
      return true;
    default:
      return false;
  }
}

// A LIN signal: Intel order, unsigned, linear with the signal's scaling.
RawValueLayout lin_layout(const dbc::model::LdfSignal& signal) {
  const auto spec = fenwyr_files::common::lin_signal_spec(signal);
  fenwyr_files::export_::SignalCoding coding;
  coding.start_bit = spec.start_bit;
  coding.bit_count = spec.bit_count;
  coding.little_endian = true;
  coding.value_type = 0;
  coding.conversion = 1;
  coding.factor = spec.factor;
  coding.offset = spec.offset;
  // An unsigned value always has a layout.
  return *fenwyr_files::export_::signal_converter(coding);
}

// A layout that reads at most 8 bytes inside the data.
bool readable(const RawValueLayout& l, std::size_t size) {
  // The offset is tested before the subtraction, which would otherwise wrap around. With 8 bytes
  // of data and offset 6, a count of 2 fits and a count of 3 does not.
  return l.byte_count <= 8 && l.byte_offset <= size && l.byte_count <= size - l.byte_offset;
}

// A raw value as a double, with a flag that tells whether the double holds exactly the number that
// was read.
struct RawNumber {
  double value = 0.0;
  bool exact = false;
};

RawNumber raw_number(const RawValueLayout& l, std::uint64_t raw) {
  switch (l.value_type) {
    case RawValueType::Signed: {
      const auto v = static_cast<std::int64_t>(raw);
      const double d = static_cast<double>(v);
      // 2^63 itself is out of range for the way back.
      const bool exact = d < 9223372036854775808.0 && static_cast<std::int64_t>(d) == v;
      return {d, exact};
    }
    case RawValueType::Float32: {
      const double d = std::bit_cast<float>(static_cast<std::uint32_t>(raw));
      // Widening a float to double loses nothing, so only NaN and infinity count as not exact.
      return {d, std::isfinite(d)};
    }
    case RawValueType::Float64: {
      const double d = std::bit_cast<double>(raw);
      return {d, std::isfinite(d)};
    }
    case RawValueType::Unsigned:
    default: {
      const double d = static_cast<double>(raw);
      // The largest 64-bit value rounds up to 2^64, which the first test rejects before the cast
      // back could overflow.
      const bool exact = d < 18446744073709551616.0 && static_cast<std::uint64_t>(d) == raw;
      return {d, exact};
    }
  }
}

std::string hex2(std::uint8_t v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return {kHex[v >> 4], kHex[v & 0xF]};
}

}  // namespace

LiveSectorState new_live_sector_state() { return {}; }

// Gives nothing when the block yields no signal or the signal has no layout. The temperature unit
// is fixed here, so a decoder has to be rebuilt to show another one.
std::optional<ChannelDecoder> block_decoder(const blocks::ConfigBlock& block, std::uint8_t temperature_unit) {
  auto spec = zvd::read_signal(block, temperature_unit);
  if (!spec) return std::nullopt;
  auto layout = zvd::spec_layout(*spec);
  if (!layout) return std::nullopt;
  return ChannelDecoder{std::move(*layout), std::move(spec->name), std::move(spec->unit)};
}

LiveDecoder build_live_decoder(std::shared_ptr<const reader::ZvdReader> config,
                               fenwyr_files::export_::ExportSelection selection) {
  LiveDecoder d;
  for (const blocks::ConfigBlock& b : config->config.blocks()) {
    if (!is_live_channel_kind(b.kind)) continue;
    // Blocks without a decoder are left out and their records are later skipped. If two blocks
    // share a uid, the later one wins.
    if (auto decoder = block_decoder(b, config->temperature_unit)) d.channels.insert_or_assign(b.uid, std::move(*decoder));
  }
  d.message_layouts.reserve(selection.messages.size());
  for (const auto& e : selection.messages) {
    auto& layouts = d.message_layouts.emplace_back();
    // A signal without a converter still takes a place, as an empty optional. Layout i must stay
    // the layout of selected signal i, since decoding walks both lists by one index.
    for (const auto& s : e.selected) layouts.push_back(fenwyr_files::export_::signal_converter(s));
  }
  d.frame_layouts.reserve(selection.frames.size());
  for (const auto& f : selection.frames) {
    auto& layouts = d.frame_layouts.emplace_back();
    for (const auto& s : f.selected) layouts.push_back(lin_layout(s));
  }
  // The index is built while the selection is still whole; the move on the next line would leave
  // it nothing to read. Positions in the index stay right, as the move keeps the order of the
  // entries.
  d.message_index = export_::message_index(selection);
  d.selection = std::move(selection);
  d.config = std::move(config);
  d.sector_state = new_live_sector_state();
  return d;
}

// Works on a copy in the state's buffer, so the caller's sector is never changed and the buffer is
// allocated only once. Transport state and statistics carry over from call to call, so use one
// state per stream and pass its sectors in order.
void decode_live_sector_into(LiveSectorState& state, const reader::ZvdReader& config,
                             std::span<const std::uint8_t> sector,
                             std::vector<collectors::ParsedRecord>& out) {
  if (state.work.size() < kWorkBufferSize) state.work.assign(kWorkBufferSize, 0);
  const std::size_t n = std::min(sector.size(), reader::kSectorSize);
  std::copy_n(sector.begin(), n, state.work.begin());
  // A short sector is padded with zeros; without this, bytes of the sector before it would be read
  // as its tail. Input longer than a sector was cut above.
  std::fill(state.work.begin() + static_cast<std::ptrdiff_t>(n), state.work.end(), 0);
  std::span<std::uint8_t> view(state.work.data(), reader::kSectorSize);
  if (!state.raw) (void)collectors::repair_sector(config.config, view);
  if (!collectors::collect_sector_into(config, view, state.transport_state, state.raw, state.stats,
                                       nullptr, out)) {
    // A sector that could not be collected yields no records at all, not the part gathered before
    // the failure.
    out.clear();
  }
}

std::vector<collectors::ParsedRecord> decode_live_sector(LiveSectorState& state,
                                                         const reader::ZvdReader& config,
                                                         std::span<const std::uint8_t> sector) {
  std::vector<collectors::ParsedRecord> out;
  decode_live_sector_into(state, config, sector, out);
  return out;
}

std::vector<LiveValue> decode_live_values(LiveDecoder& d, std::span<const std::uint8_t> sector) {
  std::vector<LiveValue> values;
  decode_live_sector_into(d.sector_state, *d.config, sector, d.records);
  const fenwyr_core::ticks::TickClock clock(d.config->tick);

  for (const collectors::ParsedRecord& record : d.records) {
    const auto data = record.data.span();
    const double time = clock.seconds(record.time());
    if (record.kind() == collectors::RecordKind::ChannelValue) {
      if (d.channels.empty()) continue;
      auto it = d.channels.find(record.uid());
      // Records of blocks that are not live kinds, or that have no decoder, end here without a
      // value.
      if (it == d.channels.end()) continue;
      auto value = fenwyr_core::binary_data::decode_physical(it->second.layout, data);
      if (!value) continue;
      LiveValue v;
      v.source = live::kSourceChannel;
      v.uid = record.uid();
      v.group = "Inputs";
      v.name = it->second.name;
      v.unit = it->second.unit;
      v.value = *value;
      v.time = time;
      values.push_back(std::move(v));
      continue;
    }

    const export_::RecordDecoder which = export_::decoders_for_record(d.message_index, record);
    if (which.kind == export_::RecordDecoder::Kind::Message) {
      const auto service = export_::service_code(record);
      if (!service) continue;
      const auto& entry = d.selection.messages[which.position];
      const auto& layouts = d.message_layouts[which.position];
      // Stays empty when the multiplexor is absent or lies outside the data. Mode-dependent
      // signals are then all skipped, while the other signals of the message are still decoded.
      std::optional<double> m;
      if (const auto* g = export_::find_mode_entry(entry, *service);
          g && g->has_multiplexor && g->multiplexor_layout &&
          readable(*g->multiplexor_layout, data.size())) {
        if (auto raw = fenwyr_core::binary_data::extract_raw(*g->multiplexor_layout, data)) {
          m = static_cast<double>(*raw);
        }
      }
      const auto* can = std::get_if<collectors::CanFrameHead>(&record.head);
      const bool j1939 = entry.message.MsgType == dbc::model::DbcMsgType::J1939PG && can != nullptr;
      // The source address is the low byte of the identifier: 0x18FEF121 gives 0x21, and a J1939
      // signal's name then ends in " [SA 21]". This keeps the same signal from several senders
      // apart.
      const std::uint8_t sa = can ? static_cast<std::uint8_t>(can->id & 0xFF) : 0;
      for (std::size_t i = 0; i < entry.selected.size(); ++i) {
        const auto& s = entry.selected[i];
        // One message entry can hold signals of several services; only those of this record's
        // service are read from its data.
        if (s.UDS != *service) continue;
        // With a multiplexor value of 3, a signal of mode 3 is decoded and one of mode 2 is
        // skipped.
        if (s.Type == dbc::model::DbcSignalType::ModeDependent &&
            (!m || *m != static_cast<double>(s.Mode))) {
          continue;
        }
        const auto& layout = layouts[i];
        // A record too short for a signal drops that signal only, so the number of values can
        // differ between records of one message.
        if (!layout || !readable(*layout, data.size())) continue;
        const auto raw = fenwyr_core::binary_data::extract_raw(*layout, data);
        if (!raw) continue;
        const RawNumber number = raw_number(*layout, *raw);
        LiveValue v;
        v.source = live::kSourceCan;
        v.j1939 = j1939;
        v.source_address = sa;
        // Entry and signal are positions in the selection, the same pair that
        // live_channel_positions stores for a key.
        v.entry = which.position;
        v.signal = i;
        v.group = "CAN" + std::to_string(record.bus);
        v.name = entry.message.Name;
        v.name += '.';
        v.name += s.Name;
        if (j1939) {
          v.name += " [SA ";
          v.name += hex2(sa);
          v.name += ']';
        }
        v.unit = s.Units;
        // The value has the signal's scaling applied; raw below keeps the number before scaling.
        v.value = fenwyr_core::binary_data::convert_raw(*layout, *raw);
        v.raw_exact = number.exact;
        v.raw = number.value;
        v.time = time;
        values.push_back(std::move(v));
      }
    } else if (which.kind == export_::RecordDecoder::Kind::LinFrame) {
      const auto& entry = d.selection.frames[which.position];
      const auto& layouts = d.frame_layouts[which.position];
      for (std::size_t i = 0; i < entry.selected.size(); ++i) {
        const auto& layout = layouts[i];
        // Frames need no service or mode test: each selected signal whose bytes lie inside the
        // data gives a value.
        if (!readable(layout, data.size())) continue;
        const auto raw = fenwyr_core::binary_data::extract_raw(layout, data);
        if (!raw) continue;
        const RawNumber number = raw_number(layout, *raw);
        LiveValue v;
        v.source = live::kSourceLin;
        v.entry = which.position;
        v.signal = i;
        v.group = "LIN" + std::to_string(record.bus);
        v.name = entry.frame.Name;
        v.name += '.';
        v.name += entry.selected[i].Name;
        v.unit = entry.selected[i].Units;
        v.value = fenwyr_core::binary_data::convert_raw(layout, *raw);
        v.raw_exact = number.exact;
        v.raw = number.value;
        v.time = time;
        values.push_back(std::move(v));
      }
    }
  }
  return values;
}

}  // namespace zvd::live_decode

namespace zvd::reader {

// Looks up one block's layout by uid, dropping its name and unit. A missing uid, an unknown block
// and a block without a decoder all give an empty result. The block's kind is not checked against
// the live kinds here.
std::optional<std::pair<std::uint16_t, fenwyr_core::binary_data::RawValueLayout>> channel_decoder(
    const ZvdReader& config, std::optional<std::uint16_t> uid) {
  if (!uid) return std::nullopt;
  const blocks::ConfigBlock* block = config.config.find_block(*uid);
  if (block == nullptr) return std::nullopt;
  auto decoder = live_decode::block_decoder(*block, config.temperature_unit);
  if (!decoder) return std::nullopt;
  return std::pair{*uid, std::move(decoder->layout)};
}

}  // namespace zvd::reader
