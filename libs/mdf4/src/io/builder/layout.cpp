// The layout of an MF4 file converted from a logger log: header, bus
// groups, one group per logger signal channel and the groups decoded from
// the assigned bus databases.

#include <fmt/format.h>

#include <algorithm>
#include <string>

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
    case LayoutError::TooManyGroups:
      return "the export selection needs more than 65,536 channel groups, more than one MF4 file holds here: "
             "select fewer messages";
  }
  // Reached for a value that is none of the enumerators.
  return "invalid export selection";
}

namespace {

// These are the type numbers written to the file. The kinds found in signals and selections count
// differently: their kind 2, a table, is written as type 4.
constexpr std::uint8_t kConvLinear = 1;
constexpr std::uint8_t kConvRational = 2;
constexpr std::uint8_t kConvTableInterp = 4;

// dg and cg are indices into the builder's blocks, so a Group stays usable while more blocks are
// added.
struct Group {
  std::size_t dg;
  std::size_t cg;
  std::uint32_t master_end;  // M: first byte after the time stamp
};

// Makes a data group with one channel group and its time channel, the start of every group below
// except the bus groups. The normal layout puts a two-byte record id before each record, the
// compatible one none. For an eight-byte time stamp at offset 0, master_end is 8.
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

// Adds to the time stamp bytes that add_master_channel has already counted, so it is called once
// per group with the bytes of the values alone.
void grow(Mdf4Builder& b, std::size_t cg, std::uint32_t bytes) {
  b.fixed<CgData>(cg, "group without channel group").data_bytes += bytes;
}

// Flattens the pairs to key, value, key, value. The file's table is looked up with the raw value,
// so keys given as scaled values are turned back: with scale 2 and shift 10 the pair (30, 7)
// becomes 10, 7. Scale 1 and shift 0 leave keys unchanged, and missing pairs give an empty table.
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
      // The six numbers are the factors of x², x and 1 above the fraction line, then the three
      // below it. The fallback is (0x² + 1x + 0) / (0x² + 0x + 1), which gives x itself.
      std::array<double, 6> p = c.coefficients.value_or(std::array<double, 6>{0, 1, 0, 0, 0, 1});
      b.add_conversion(cn, kConvRational, p);
      break;
    }
    case 2:
      b.add_conversion(cn, kConvTableInterp, table_values(c.pairs, 1, 0));
      break;
    // Here the table's keys are values after scaling, so table_values needs the scale; without one
    // it falls back to 1 and 0, which equals case 2.
    case 3: {
      auto [a, off] = c.scale.value_or(std::array<double, 2>{1, 0});
      b.add_conversion(cn, kConvTableInterp, table_values(c.pairs, a, off));
      break;
    }
    // Other kinds get no conversion block, and the channel shows its raw value.
    default:
      break;
  }
}

// A logger signal gets a group of its own, with its channel id as record id and the value right
// behind the time stamp.
void add_logger_signal_group(Mdf4Builder& b, const SignalChannel& s) {
  auto g = add_plain_group(b, s.name, s.channel_id);
  std::uint8_t le = s.little_endian == 1 ? 1 : 0;
  std::uint8_t data_type;
  // The odd types are the big-endian ones, and flipping the lowest bit gives the little-endian
  // partner: signed is 3, and 3 ^ 1 is 2. Any little_endian other than 1 counts as big-endian.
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
      // Offset comes first in the file: with offset 10 and factor 0.5 the raw value 4 reads as 12.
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
  // The sense is the reverse of SignalChannel's little_endian field: here 0 means little-endian.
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

// Where a message signal's value starts within its first byte, and the
// bytes it needs from the start of the record data (after the time stamp).
struct SignalPlace {
  std::uint8_t bit = 0;
  std::uint32_t needed = 0;
};

// For a little-endian signal, start 12 and 10 bits give bit 4 and 1 + (10 + 4 + 7) / 8 = 3 bytes.
// For a Motorola one, start 7 and 12 bits give 60 % 8 = 4 and 0 + (12 + 4 + 7) / 8 = 2 bytes.
// Deferred groups take their size from here without making a channel, so both ways agree on it.
SignalPlace place_of(const LayoutSignal& s) {
  std::uint32_t start = s.start_bit;
  std::uint32_t n = s.bit_count;
  std::uint8_t bit;
  if (s.byte_order == 0) {
    bit = static_cast<std::uint8_t>(start % 8);
  } else {
    // Motorola signals: the bit of the least significant end within its
    // byte, as a signed remainder of 32-bit arithmetic.
    std::int32_t v = static_cast<std::int32_t>(start) - static_cast<std::int32_t>(n) + 65;
    // The 65 is 1 plus 64. The 64 does not change the remainder but keeps v positive for lengths
    // up to 64 bits; without it, start 7 and 12 bits would give -4.
    bit = static_cast<std::uint8_t>(v % 8);
  }
  return {bit, start / 8 + (n + bit + 7) / 8};
}

// A message signal as a value channel; returns the bytes it needs.
std::uint32_t add_message_signal(Mdf4Builder& b, const Group& g, const LayoutSignal& s) {
  // The channel's offset counts from the start of the record, so master_end is added; the bytes
  // returned leave the time stamp out, as grow expects.
  const auto place = place_of(s);
  auto cn = add_value_channel(b, g.cg, s.name, s.unit, message_data_type(s), g.master_end + s.start_bit / 8,
                              place.bit, s.bit_count);
  add_signal_conversion(b, cn, s.conversion);
  return place.needed;
}

// The compatible layout widens the record when a signal reaches past the message: 10 bytes needed
// and a length of 8 give 10. The normal layout keeps the length of 8.
std::uint32_t message_bytes(const Mdf4Builder& b, std::uint32_t needed, std::uint8_t length) {
  return b.compatible_layout && needed > length ? needed : length;
}

std::string group_name(std::string_view bus, std::uint8_t number, std::string_view name) {
  return fmt::format("{}{}.{}", bus, number, name);
}

// The signals a message's own group holds: not the multiplexed ones and
// not the short-upload items, which have groups of their own.
bool in_message_group(const LayoutSignal& s) { return s.multiplexing != 2 && s.mode_code != kShortUploadMode; }
bool in_short_upload_group(const LayoutSignal& s, std::uint64_t key) {
  return s.mode_code == kShortUploadMode && s.short_upload_key == key;
}

// The message signals of one mode value, in the multiplexor's order.
std::expected<std::vector<std::size_t>, LayoutError> mode_signals(const MessageLayout& msg,
                                                                  const LayoutMultiplexor& mux,
                                                                  const ModeValue& mv) {
  // Positions are checked before any are used, since the loop below would silently pass over one
  // beyond the multiplexor's list.
  for (auto pos : mv.positions) {
    if (pos >= mux.signal_indices.size()) return std::unexpected(LayoutError::PositionOutOfRange);
  }
  std::vector<std::size_t> out;
  // Walking the multiplexor's list rather than the positions fixes the order and drops duplicates:
  // indices 7, 3, 9 with positions 2, 0, 2 give 7, 9.
  for (std::size_t k = 0; k < mux.signal_indices.size(); ++k) {
    if (std::find(mv.positions.begin(), mv.positions.end(), k) == mv.positions.end()) continue;
    auto index = mux.signal_indices[k];
    // make_mode_group and the sizing of deferred groups use these indices unchecked, so they rely
    // on this test.
    if (index >= msg.signals.size()) return std::unexpected(LayoutError::SignalIndexOutOfRange);
    out.push_back(static_cast<std::size_t>(index));
  }
  return out;
}

// The distinct short-upload keys of a message, in order of first appearance.
std::vector<std::uint64_t> short_upload_keys(const MessageLayout& msg) {
  std::vector<std::uint64_t> keys;
  for (const auto& s : msg.signals) {
    if (s.mode_code == kShortUploadMode && std::find(keys.begin(), keys.end(), s.short_upload_key) == keys.end())
      keys.push_back(s.short_upload_key);
  }
  return keys;
}

std::uint8_t frame_bit(const LinSignalLayout& s) { return static_cast<std::uint8_t>(s.start_bit % 8); }
// LIN signals are placed as little-endian: start 6 and 4 bits need 0 + (4 + 6 + 7) / 8 = 2 bytes.
std::uint32_t frame_needed(const LinSignalLayout& s) {
  return s.start_bit / 8 + (s.bit_count + frame_bit(s) + 7) / 8;
}
std::uint32_t frame_bytes(const Mdf4Builder& b, std::uint32_t needed, std::uint8_t length) {
  return b.compatible_layout ? std::max<std::uint32_t>(needed, length) : length;
}

// The groups themselves, made the same way by build and, for a deferred
// group, by lay_out_deferred. Each returns its data group.

std::size_t make_message_group(Mdf4Builder& b, const MessageLayout& msg, std::uint64_t id) {
  auto g = add_plain_group(b, group_name("CAN", msg.bus, msg.name), id);
  // The farthest end counts, not the sum, because signals may overlap or leave gaps. A message
  // with no signal for this group still gets one, sized by its length.
  std::uint32_t needed = 0;
  for (const auto& s : msg.signals) {
    if (in_message_group(s)) needed = std::max(needed, add_message_signal(b, g, s));
  }
  grow(b, g.cg, message_bytes(b, needed, msg.length));
  return g.dg;
}

// signals must be the result of mode_signals for the same message. The mode code appears in
// hexadecimal with at least two digits, so 34 on bus 1 gives "CAN1.Name.mode22." followed by the
// value.
std::size_t make_mode_group(Mdf4Builder& b, const MessageLayout& msg, const LayoutMultiplexor& mux,
                            const ModeValue& mv, std::span<const std::size_t> signals, std::uint64_t id) {
  auto g = add_plain_group(
      b, fmt::format("{}.mode{:02X}.{}", group_name("CAN", msg.bus, msg.name), mux.mode_code, mv.value), id);
  std::uint32_t needed = 0;
  for (auto index : signals) needed = std::max(needed, add_message_signal(b, g, msg.signals[index]));
  grow(b, g.cg, message_bytes(b, needed, msg.length));
  return g.dg;
}

std::size_t make_frame_group(Mdf4Builder& b, const FrameLayout& frame, std::uint64_t id) {
  auto g = add_plain_group(b, group_name("LIN", frame.bus, frame.name), id);
  std::uint32_t needed = 0;
  for (const auto& s : frame.signals) {
    // Data type 0 makes every LIN signal an unsigned little-endian number.
    auto cn = add_value_channel(b, g.cg, s.name, s.unit, 0, g.master_end + s.start_bit / 8, frame_bit(s),
                                s.bit_count);
    add_signal_conversion(b, cn, s.conversion);
    needed = std::max(needed, frame_needed(s));
  }
  grow(b, g.cg, frame_bytes(b, needed, frame.length));
  return g.dg;
}

std::size_t make_short_upload_group(Mdf4Builder& b, const MessageLayout& msg, std::uint64_t key, std::uint64_t id) {
  // The first signal with the key gives the group its name, so at least one must exist; keys taken
  // from short_upload_keys guarantee that.
  auto first = std::find_if(msg.signals.begin(), msg.signals.end(),
                            [&](const LayoutSignal& s) { return in_short_upload_group(s, key); });
  if (first == msg.signals.end()) detail::fatal("a short-upload group without its signals");
  auto g = add_plain_group(b, group_name("CAN", msg.bus, msg.name) + ".SHORT_UPLOAD." + first->name, id);
  std::uint32_t needed = 0;
  for (const auto& s : msg.signals) {
    if (in_short_upload_group(s, key)) needed = std::max(needed, add_message_signal(b, g, s));
  }
  grow(b, g.cg, message_bytes(b, needed, msg.length));
  return g.dg;
}

}  // namespace

// Lays out the header, the bus groups and the logger signals, then gives ids to the groups of the
// selection and either makes or only records them. The ids are also written into the selection's
// messages and frames. An InternalError thrown anywhere inside becomes LayoutError::Internal.
// Nothing is rolled back on an error, so the builder then holds a partial tree.
std::expected<MessageGroupMaps, LayoutError> build(Mdf4Builder& b, std::uint64_t start_time_ms,
                                                   std::span<const SignalChannel> signals,
                                                   SelectionLayout* selection) try {
  b.build_hd(start_time_ms);
  add_bus_groups(b);
  for (const auto& s : signals) add_logger_signal_group(b, s);

  MessageGroupMaps maps;
  // Entries of an earlier build would point into another selection, so both are reset even when
  // there is no selection now.
  b.deferred.clear();
  b.deferred_from = nullptr;
  if (!selection) return maps;
  const bool defer = b.defer_selection_groups && b.compatible_layout;
  // This keeps a pointer, not a copy: the selection must outlive every call of lay_out_deferred
  // and keep its messages, frames and mode values in place.
  if (defer) b.deferred_from = selection;

  // Every message-derived group takes the next id of one ascending search
  // from 0; an id taken is used by its group before the next search. The
  // search never goes back, so only the ids in use before it can be met
  // again: they are gathered once, in order, and passed over as the search
  // reaches them, one step per group however many messages.
  std::vector<std::uint64_t> used;
  // Gathered after the bus and signal groups are made, because their ids are the ones to avoid.
  for (auto i : b.registered) {
    if (const auto* cg = std::get_if<CgData>(&b.blocks[i].data)) used.push_back(cg->record_id);
  }
  std::sort(used.begin(), used.end());
  // These counts only reserve room. Switched-off multiplexors make them too high and short-upload
  // groups are not counted; a wrong estimate costs memory or a regrowth, never a wrong layout.
  std::size_t expected_groups = selection->frames.size();
  std::size_t expected_blocks = 0;
  for (const auto& msg : selection->messages) {
    expected_groups += 1;
    expected_blocks += 10 + 4 * msg.signals.size();
    for (const auto& mux : msg.multiplexors) {
      expected_groups += mux.mode_values.size();
      expected_blocks += 10 * mux.mode_values.size();
    }
  }
  for (const auto& frame : selection->frames) expected_blocks += 10 + 4 * frame.signals.size();
  if (defer) {
    b.deferred.reserve(expected_groups);
  } else {
    // Room for the groups' blocks up front: a database of tens of thousands
    // of messages would otherwise move the whole tree many times over.
    b.blocks.reserve(b.blocks.size() + expected_blocks);
    b.registered.reserve(b.registered.size() + expected_blocks);
  }
  std::uint64_t next = 0;
  auto in_use = used.begin();
  // With 0, 1 and 3 in use the calls give 2, 4, 5. The inner skip uses "less than", so ids that
  // occur twice in the sorted list do no harm.
  auto take_id = [&] {
    for (;;) {
      while (in_use != used.end() && *in_use < next) ++in_use;
      if (in_use == used.end() || *in_use != next) break;
      ++next;
    }
    return next++;
  };
  // A deferred group's record takes the time stamp and its signals' bytes.
  auto defer_group = [&](DeferredGroup::Kind kind, std::size_t entry, std::uint64_t id, std::uint32_t bytes) {
    DeferredGroup d;
    d.kind = kind;
    d.entry = static_cast<std::uint32_t>(entry);
    d.record_id = id;
    // The same sum a laid-out group reaches through add_master_channel and grow, so group_sizes
    // reports one size either way.
    d.data_bytes = b.timestamp_bytes + bytes;
    b.deferred.push_back(d);
    // The pointer is good until the next push_back; callers set the remaining fields through it at
    // once.
    return &b.deferred.back();
  };

  // Looked at every so many groups: often enough to stop within a moment,
  // seldom enough to cost nothing.
  std::size_t since_asked = 0;
  // Called once per message or frame, with one counter across the three loops. The callback runs
  // on every 256th call, and without a callback the count is not touched.
  auto stop_asked = [&] {
    if (!b.stop_requested || ++since_asked < 256) return false;
    since_asked = 0;
    return b.stop_requested();
  };

  // The order of the three loops decides the ids: each message followed by its modes, then the
  // frames, then the short-upload groups. It is the same whether groups are deferred or made at
  // once.
  for (std::size_t m = 0; m < selection->messages.size(); ++m) {
    if (stop_asked()) return std::unexpected(LayoutError::Cancelled);
    auto& msg = selection->messages[m];
    msg.record_id = take_id();
    if (defer) {
      std::uint32_t needed = 0;
      for (const auto& s : msg.signals) {
        if (in_message_group(s)) needed = std::max(needed, place_of(s).needed);
      }
      defer_group(DeferredGroup::Kind::Message, m, msg.record_id, message_bytes(b, needed, msg.length));
    } else {
      make_message_group(b, msg, msg.record_id);
    }

    // Added before the multiplexors are looked at, so that mode_groups[m] belongs to messages[m]
    // even if the message has no modes.
    auto& modes = maps.mode_groups.emplace_back();
    for (std::size_t x = 0; x < msg.multiplexors.size(); ++x) {
      const auto& mux = msg.multiplexors[x];
      // A skipped multiplexor leaves no entry, so the entries are found by mode code, not by the
      // multiplexor's position.
      if (!mux.enabled || !mux.usable) continue;
      std::vector<std::uint64_t> ids;
      for (std::size_t v = 0; v < mux.mode_values.size(); ++v) {
        const auto& mv = mux.mode_values[v];
        // Checked in the deferred case too, so a bad selection is reported here and not later,
        // when the group is laid out.
        auto members = mode_signals(msg, mux, mv);
        if (!members) return std::unexpected(members.error());
        auto id = take_id();
        ids.push_back(id);
        if (defer) {
          std::uint32_t needed = 0;
          for (auto index : *members) needed = std::max(needed, place_of(msg.signals[index]).needed);
          auto* d = defer_group(DeferredGroup::Kind::Mode, m, id, message_bytes(b, needed, msg.length));
          d->mux = static_cast<std::uint32_t>(x);
          d->value = static_cast<std::uint32_t>(v);
        } else {
          make_mode_group(b, msg, mux, mv, *members, id);
        }
      }
      modes.emplace_back(mux.mode_code, std::move(ids));
    }
  }

  for (std::size_t f = 0; f < selection->frames.size(); ++f) {
    if (stop_asked()) return std::unexpected(LayoutError::Cancelled);
    auto& frame = selection->frames[f];
    frame.record_id = take_id();
    if (defer) {
      std::uint32_t needed = 0;
      for (const auto& s : frame.signals) needed = std::max(needed, frame_needed(s));
      defer_group(DeferredGroup::Kind::Frame, f, frame.record_id, frame_bytes(b, needed, frame.length));
    } else {
      make_frame_group(b, frame, frame.record_id);
    }
  }

  for (std::size_t m = 0; m < selection->messages.size(); ++m) {
    if (stop_asked()) return std::unexpected(LayoutError::Cancelled);
    const auto& msg = selection->messages[m];
    // Like the modes, one entry per message, empty when it has no short-upload signals.
    auto& items = maps.short_upload_groups.emplace_back();
    for (auto key : short_upload_keys(msg)) {
      auto id = take_id();
      if (defer) {
        std::uint32_t needed = 0;
        for (const auto& s : msg.signals) {
          if (in_short_upload_group(s, key)) needed = std::max(needed, place_of(s).needed);
        }
        defer_group(DeferredGroup::Kind::ShortUpload, m, id, message_bytes(b, needed, msg.length))->key = key;
      } else {
        make_short_upload_group(b, msg, key, id);
      }
      items.emplace_back(key, id);
    }
  }
  // The writer routes records by 16-bit record ids: an id past them would
  // land in another group's place.
  if (next > 0x10000) return std::unexpected(LayoutError::TooManyGroups);
  return maps;
} catch (const detail::InternalError&) {
  return std::unexpected(LayoutError::Internal);
}

std::size_t lay_out_deferred(Mdf4Builder& b, const DeferredGroup& d) {
  if (b.deferred_from == nullptr) detail::fatal("a deferred group without its selection");
  const auto& sel = *b.deferred_from;
  auto message = [&]() -> const MessageLayout& {
    // Entries are indices into the selection; a selection that shrank since build ends here
    // instead of in a read past its end.
    if (d.entry >= sel.messages.size()) detail::fatal("a deferred group of no message");
    return sel.messages[d.entry];
  };
  switch (d.kind) {
    case DeferredGroup::Kind::Message:
      return make_message_group(b, message(), d.record_id);
    case DeferredGroup::Kind::Mode: {
      const auto& msg = message();
      if (d.mux >= msg.multiplexors.size() || d.value >= msg.multiplexors[d.mux].mode_values.size())
        detail::fatal("a deferred mode group of no mode value");
      const auto& mux = msg.multiplexors[d.mux];
      const auto& mv = mux.mode_values[d.value];
      // The members are not stored in the entry but worked out again, which gives the same list as
      // long as the selection has not changed.
      auto members = mode_signals(msg, mux, mv);
      if (!members) detail::fatal("a deferred mode group of no mode value");
      return make_mode_group(b, msg, mux, mv, *members, d.record_id);
    }
    case DeferredGroup::Kind::Frame:
      if (d.entry >= sel.frames.size()) detail::fatal("a deferred group of no frame");
      return make_frame_group(b, sel.frames[d.entry], d.record_id);
    case DeferredGroup::Kind::ShortUpload:
      return make_short_upload_group(b, message(), d.key, d.record_id);
  }
  // fatal does not return, so no value is needed here for a kind outside the enumerators.
  detail::fatal("a deferred group of no kind");
}

// Lists the record id and data bytes of the groups already in the tree, newest data group first,
// followed by the deferred ones in the order build recorded them. The sizes include the time stamp
// but not the record id in front of a record.
std::vector<GroupSize> group_sizes(const Mdf4Builder& b) {
  std::vector<GroupSize> out;
  for (auto dg : b.data_groups()) {
    const auto& links = b.blocks[dg].links;
    if (links.size() < 2) continue;
    for (auto cg : b.chain(links[1])) {
      if (const auto* c = std::get_if<CgData>(&b.blocks[cg].data)) out.push_back({c->record_id, c->data_bytes});
    }
  }
  out.reserve(out.size() + b.deferred.size());
  for (const auto& d : b.deferred) out.push_back({d.record_id, d.data_bytes});
  return out;
}

}  // namespace mdf4::io::builder
