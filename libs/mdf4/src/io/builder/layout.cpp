// The layout of an MF4 file converted from a logger log: header, bus
// groups, one group per logger signal channel and the groups decoded from
// the assigned bus databases.

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <unordered_set>

#include "mdf4/io/builder.hpp"

#include "fatal.hpp"

namespace mdf4::io::builder {

using namespace mdf4::blocks;

std::string_view text(LayoutError e) {
  switch (e) {
    case LayoutError::SignalIndexOutOfRange:
      return "a multiplexor of the export selection names a signal its message does not have";
    case LayoutError::PositionOutOfRange:
      return "a multiplexor value of the export selection names a signal position the multiplexor does not have";
    case LayoutError::Internal:
      return "MF4 writer internal error while laying out the file";
    case LayoutError::Cancelled:
      return "Export cancelled";
  }
  return "invalid export selection";
}

namespace {

constexpr std::uint8_t kConvLinear = 1;
constexpr std::uint8_t kConvRational = 2;
constexpr std::uint8_t kConvTableInterp = 4;

struct Group {
  std::size_t dg;
  std::size_t cg;
  std::uint32_t master_end;  // M: first byte after the time stamp
};

Group add_plain_group(Mdf4Builder& b, std::string_view name, std::uint64_t record_id) {
  auto dg = b.add_data_group(b.compatible_layout ? 0 : 2);
  auto cg = b.add_channel_group(dg, name, record_id);
  auto master = b.add_master_channel(cg, b.timestamp_bytes, b.timestamp_precision * 1e-6);
  const auto& m = b.fixed<CnData>(master, "master is a CN block");
  return {dg, cg, m.byte_offset + m.bit_count / 8};
}

std::size_t add_value_channel(Mdf4Builder& b, std::size_t cg, std::string_view name, std::string_view unit,
                              std::uint8_t data_type, std::uint32_t byte_offset, std::uint8_t bit_offset,
                              std::uint32_t bit_count) {
  auto cn = b.add_channel(name, data_type, byte_offset, bit_offset, bit_count, 0);
  b.append_child(cg, cn);
  b.set_unit(cn, unit);
  return cn;
}

void grow(Mdf4Builder& b, std::size_t cg, std::uint32_t bytes) {
  b.fixed<CgData>(cg, "group without channel group").data_bytes += bytes;
}

std::vector<double> table_values(const std::optional<std::vector<std::pair<double, double>>>& pairs,
                                 double scale, double shift) {
  std::vector<double> v;
  if (!pairs) return v;
  v.reserve(pairs->size() * 2);
  for (const auto& [x, y] : *pairs) {
    v.push_back((x - shift) / scale);
    v.push_back(y);
  }
  return v;
}

void add_signal_conversion(Mdf4Builder& b, std::size_t cn, const ConversionPart& c) {
  switch (c.kind) {
    case 1:
    case 5: {
      std::array<double, 6> p = c.coefficients.value_or(std::array<double, 6>{0, 1, 0, 0, 0, 1});
      b.add_conversion(cn, kConvRational, p);
      break;
    }
    case 2:
      b.add_conversion(cn, kConvTableInterp, table_values(c.pairs, 1, 0));
      break;
    case 3: {
      auto [a, off] = c.scale.value_or(std::array<double, 2>{1, 0});
      b.add_conversion(cn, kConvTableInterp, table_values(c.pairs, a, off));
      break;
    }
    default:
      break;
  }
}

void add_logger_signal_group(Mdf4Builder& b, const SignalChannel& s) {
  auto g = add_plain_group(b, s.name, s.channel_id);
  std::uint8_t le = s.little_endian == 1 ? 1 : 0;
  std::uint8_t data_type;
  switch (s.value_type) {
    case 0: data_type = 1 ^ le; break;
    case 1: data_type = 3 ^ le; break;
    case 2:
    case 3: data_type = 5 ^ le; break;
    default: data_type = 10; break;
  }
  auto cn = add_value_channel(b, g.cg, s.name, s.unit, data_type, g.master_end, 0, s.bit_count);
  switch (s.conversion) {
    case 1: {
      const double v[] = {s.offset, s.factor};
      b.add_conversion(cn, kConvLinear, v);
      break;
    }
    case 2:
      b.add_conversion(cn, kConvTableInterp, table_values(s.table, 1, 0));
      break;
    case 3:
      b.add_conversion(cn, kConvTableInterp, table_values(s.table, s.factor, s.offset));
      break;
    default:
      break;
  }
  // Whole bytes that hold the value, rounded up so that a value of, say, 12
  // bits stays inside its record.
  grow(b, g.cg, bytes_covering(0, s.bit_count));
}

std::uint8_t message_data_type(const LayoutSignal& s) {
  bool big = s.byte_order != 0;
  switch (s.value_type) {
    case 0: return big ? 1 : 0;
    case 1: return big ? 3 : 2;
    case 2:
    case 3: return big ? 5 : 4;
    case 4:
    case 5: return 2;
    default: return 10;
  }
}

// A message signal as a value channel; returns the bytes it needs from the
// start of the record data (after the time stamp).
std::uint32_t add_message_signal(Mdf4Builder& b, const Group& g, const LayoutSignal& s) {
  std::uint32_t start = s.start_bit;
  std::uint32_t n = s.bit_count;
  std::uint8_t bit;
  if (s.byte_order == 0) {
    bit = static_cast<std::uint8_t>(start % 8);
  } else {
    // Motorola signals: the bit of the least significant end within its
    // byte, as a signed remainder of 32-bit arithmetic.
    std::int32_t v = static_cast<std::int32_t>(start) - static_cast<std::int32_t>(n) + 65;
    bit = static_cast<std::uint8_t>(v % 8);
  }
  auto cn = add_value_channel(b, g.cg, s.name, s.unit, message_data_type(s), g.master_end + start / 8, bit, n);
  add_signal_conversion(b, cn, s.conversion);
  return start / 8 + (n + bit + 7) / 8;
}

std::uint32_t message_bytes(const Mdf4Builder& b, std::uint32_t needed, std::uint8_t length) {
  return b.compatible_layout && needed > length ? needed : length;
}

std::string group_name(std::string_view bus, std::uint8_t number, std::string_view name) {
  return fmt::format("{}{}.{}", bus, number, name);
}

}  // namespace

std::expected<MessageGroupMaps, LayoutError> build(Mdf4Builder& b, std::uint64_t start_time_ms,
                                                   std::span<const SignalChannel> signals,
                                                   SelectionLayout* selection) try {
  b.build_hd(start_time_ms);
  add_bus_groups(b);
  for (const auto& s : signals) add_logger_signal_group(b, s);

  MessageGroupMaps maps;
  if (!selection) return maps;

  // Every message-derived group takes the next id of one ascending search
  // from 0; an id taken is used by its group before the next search.
  // The ids in use are gathered once and each id taken joins them, so that
  // a database of many messages costs one step per group, not one pass
  // over every group per group.
  std::unordered_set<std::uint64_t> used;
  for (auto i : b.registered) {
    if (const auto* cg = std::get_if<CgData>(&b.blocks[i].data)) used.insert(cg->record_id);
  }
  // Room for the groups' blocks up front: a database of tens of thousands
  // of messages would otherwise move the whole tree many times over.
  std::size_t expected_blocks = 0;
  for (const auto& msg : selection->messages) {
    expected_blocks += 10 + 4 * msg.signals.size();
    for (const auto& mux : msg.multiplexors) expected_blocks += 10 * mux.mode_values.size();
  }
  for (const auto& frame : selection->frames) expected_blocks += 10 + 4 * frame.signals.size();
  b.blocks.reserve(b.blocks.size() + expected_blocks);
  b.registered.reserve(b.registered.size() + expected_blocks);
  std::uint64_t next = 0;
  auto take_id = [&] {
    while (used.contains(next)) ++next;
    used.insert(next);
    return next;
  };

  // Looked at every so many groups: often enough to stop within a moment,
  // seldom enough to cost nothing.
  std::size_t since_asked = 0;
  auto stop_asked = [&] {
    if (!b.stop_requested || ++since_asked < 256) return false;
    since_asked = 0;
    return b.stop_requested();
  };

  for (auto& msg : selection->messages) {
    if (stop_asked()) return std::unexpected(LayoutError::Cancelled);
    std::string name = group_name("CAN", msg.bus, msg.name);
    msg.record_id = take_id();
    auto g = add_plain_group(b, name, msg.record_id);
    std::uint32_t needed = 0;
    for (const auto& s : msg.signals) {
      if (s.multiplexing == 2 || s.mode_code == kShortUploadMode) continue;
      needed = std::max(needed, add_message_signal(b, g, s));
    }
    grow(b, g.cg, message_bytes(b, needed, msg.length));

    auto& modes = maps.mode_groups.emplace_back();
    for (const auto& mux : msg.multiplexors) {
      if (!mux.enabled || !mux.usable) continue;
      std::vector<std::uint64_t> ids;
      for (const auto& mv : mux.mode_values) {
        for (auto pos : mv.positions) {
          if (pos >= mux.signal_indices.size()) return std::unexpected(LayoutError::PositionOutOfRange);
        }
        auto id = take_id();
        ids.push_back(id);
        auto mg = add_plain_group(b, fmt::format("{}.mode{:02X}.{}", name, mux.mode_code, mv.value), id);
        std::uint32_t mode_needed = 0;
        for (std::size_t k = 0; k < mux.signal_indices.size(); ++k) {
          if (std::find(mv.positions.begin(), mv.positions.end(), k) == mv.positions.end()) continue;
          auto index = mux.signal_indices[k];
          if (index >= msg.signals.size()) return std::unexpected(LayoutError::SignalIndexOutOfRange);
          mode_needed = std::max(mode_needed, add_message_signal(b, mg, msg.signals[index]));
        }
        grow(b, mg.cg, message_bytes(b, mode_needed, msg.length));
      }
      modes.emplace_back(mux.mode_code, std::move(ids));
    }
  }

  for (auto& frame : selection->frames) {
    if (stop_asked()) return std::unexpected(LayoutError::Cancelled);
    frame.record_id = take_id();
    auto g = add_plain_group(b, group_name("LIN", frame.bus, frame.name), frame.record_id);
    std::uint32_t needed = 0;
    for (const auto& s : frame.signals) {
      std::uint8_t bit = static_cast<std::uint8_t>(s.start_bit % 8);
      auto cn = add_value_channel(b, g.cg, s.name, s.unit, 0, g.master_end + s.start_bit / 8, bit,
                                s.bit_count);
      add_signal_conversion(b, cn, s.conversion);
      needed = std::max<std::uint32_t>(needed, s.start_bit / 8 + (s.bit_count + bit + 7) / 8);
    }
    grow(b, g.cg, b.compatible_layout ? std::max<std::uint32_t>(needed, frame.length) : frame.length);
  }

  for (const auto& msg : selection->messages) {
    if (stop_asked()) return std::unexpected(LayoutError::Cancelled);
    std::string name = group_name("CAN", msg.bus, msg.name);
    std::vector<std::uint64_t> keys;
    for (const auto& s : msg.signals) {
      if (s.mode_code == kShortUploadMode &&
          std::find(keys.begin(), keys.end(), s.short_upload_key) == keys.end())
        keys.push_back(s.short_upload_key);
    }
    auto& items = maps.short_upload_groups.emplace_back();
    for (auto key : keys) {
      auto id = take_id();
      auto first_signal = std::find_if(msg.signals.begin(), msg.signals.end(), [&](const LayoutSignal& s) {
        return s.mode_code == kShortUploadMode && s.short_upload_key == key;
      });
      auto g = add_plain_group(b, name + ".SHORT_UPLOAD." + first_signal->name, id);
      std::uint32_t needed = 0;
      for (const auto& s : msg.signals) {
        if (s.mode_code != kShortUploadMode || s.short_upload_key != key) continue;
        needed = std::max(needed, add_message_signal(b, g, s));
      }
      grow(b, g.cg, message_bytes(b, needed, msg.length));
      items.emplace_back(key, id);
    }
  }
  return maps;
} catch (const detail::InternalError&) {
  return std::unexpected(LayoutError::Internal);
}

}  // namespace mdf4::io::builder
