/*
 * Resolves the signals picked for an export against the loaded databases and prepares their
 * decoding. build_selection looks each choice up and files it under one entry per bus and message
 * or frame; the signals of a message are also grouped by mode, with a multiplexor in front and its
 * dependents listed by value. Other helpers turn a signal's description into a coding, and that
 * into byte offsets, shifts and masks, or make repeated names distinct.
 */
#include "fenwyr_files/export/selection.hpp"

#include <algorithm>
#include <charconv>

namespace fenwyr_files::export_ {

using dbc::model::ConversionType;
using dbc::model::DbcMessage;
using dbc::model::DbcMsgType;
using dbc::model::DbcSignal;
using dbc::model::DbcSignalType;
using fenwyr_core::binary_data::RawConversion;
using fenwyr_core::binary_data::RawValueType;
using fenwyr_core::table::TablePoint;

// Nothing is returned for a value type above 3. A big-endian signal counts its start bit as the
// highest one: start 7 with 12 bits gives 7 - 12 + 1 = -4, so shift 4, (12 + 4 + 7) / 8 = 2 bytes
// from byte 0, mask 0xFFF and sign mask 0x800.
std::optional<RawValueLayout> signal_converter(const SignalCoding& c) {
  if (c.value_type > 3) return std::nullopt;

  auto shared_table = [&] { return c.table ? *c.table : InterpolationTable(); };
  RawValueLayout layout;
  switch (c.conversion) {
    case 1:
    case 5:
      layout.conversion = RawConversion::linear(c.factor, c.offset);
      break;
    case 2:
      layout.conversion = RawConversion::lookup(shared_table());
      break;
    case 3:
      layout.conversion = RawConversion::linear_then_table(c.factor, c.offset, shared_table());
      break;
    default:
      layout.conversion = RawConversion::none();
      break;
  }

  const unsigned d = c.start_bit;
  const unsigned e = c.bit_count;
  // The difference may be negative: two's complement keeps the low three
  // bits right.
  const unsigned shift = (c.little_endian ? d : d - e + 1u) & 7u;
  layout.byte_offset = d / 8;
  layout.shift = static_cast<std::uint8_t>(shift);
  // This can reach 9: a 64-bit signal with a shift of 1 touches one byte more than a 64-bit word
  // holds.
  layout.byte_count = (e + shift + 7) / 8;
  // Shifting a 64-bit value by 64 is undefined, so the full mask is a case of its own.
  layout.mask = e >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << e) - 1;
  layout.sign_mask = std::uint64_t{1} << ((e - 1u) & 63u);
  layout.little_endian = c.little_endian;
  layout.value_type = static_cast<RawValueType>(c.value_type);
  layout.start_bit = c.start_bit;
  layout.bit_count = c.bit_count;
  return layout;
}

// Without a formula the pair is 1 and 0, which leaves a value unchanged. B = 1, C = -400 and F =
// 10 give a factor of 0.1 and an offset of -40.
std::pair<double, double> linear_part(const dbc::model::SignalConversion& conversion) {
  const auto kind = conversion.Type;
  const bool has_formula = kind == ConversionType::Formula ||
                           kind == ConversionType::FormulaAndTableNumeric ||
                           kind == ConversionType::FormulaAndTableVerbal;
  if (!has_formula || !conversion.Formula) return {1.0, 0.0};
  const auto& f = *conversion.Formula;
  // A linear formula is (b*x + c) / f; a zero f (a damaged database) is
  // read as 1 rather than turning every value into an infinity.
  const double d = f.CoeffF != 0.0 ? f.CoeffF : 1.0;
  return {f.CoeffB / d, f.CoeffC / d};
}

// Byte orders other than Motorola are read as little-endian. The table is filled just for the two
// numeric table kinds; when the database carries no points list it stays unset, and
// signal_converter takes a default-constructed one.
SignalCoding dbc_signal_coding(const DbcSignal& signal) {
  SignalCoding c;
  c.start_bit = signal.StartBit;
  c.bit_count = signal.BitCount;
  c.little_endian = signal.ByteOrder != dbc::model::DbcByteOrder::Motorola;
  const auto vt = static_cast<std::uint8_t>(signal.ValueType);
  c.value_type = vt <= 3 ? vt : kNotDecodable;
  c.conversion = static_cast<std::uint8_t>(signal.Conversion.Type);
  const auto [factor, offset] = linear_part(signal.Conversion);
  c.factor = factor;
  c.offset = offset;
  const auto kind = signal.Conversion.Type;
  // A database's numeric table maps the raw value straight to the physical
  // one; its formula is only carried beside it (for writers that want the
  // factor and offset), so the table is looked up with the raw value.
  if (kind == ConversionType::FormulaAndTableNumeric) {
    c.conversion = static_cast<std::uint8_t>(ConversionType::TableNumeric);
  }
  if ((kind == ConversionType::TableNumeric || kind == ConversionType::FormulaAndTableNumeric) &&
      signal.Conversion.TableNumeric) {
    std::vector<TablePoint> points;
    points.reserve(signal.Conversion.TableNumeric->size());
    for (const auto& p : *signal.Conversion.TableNumeric) points.push_back({p.x, p.y});
    c.table = InterpolationTable(std::move(points));
  }
  return c;
}

// ---------------------------------------------------------------------------

const SignalGroup* MessageEntry::group(std::uint8_t mode) const {
  for (const auto& [m, g] : groups) {
    if (m == mode) return &g;
  }
  return nullptr;
}

// Bit 31 marks the extended kinds, so a standard 0x123 and an extended 0x123 (0x80000123) differ.
// build_selection compares the result with can_id, which has to carry the same bit.
std::uint32_t comparison_identifier(const DbcMessage& message) {
  const auto t = message.MsgType;
  const bool extended = t == DbcMsgType::Extended || t == DbcMsgType::CanFDExtended ||
                        t == DbcMsgType::J1939PG;
  return extended ? (message.CANID | 0x8000'0000u) : message.CANID;
}

// The key is bus, type and CANID, not the database: the same message picked from a second database
// joins the first entry and its description. The reference points into the vector, so use it
// before another entry is added.
MessageEntry& message_entry(std::vector<MessageEntry>& messages, std::uint8_t bus,
                            const DbcMessage& message) {
  for (MessageEntry& e : messages) {
    if (e.bus == bus && e.message.MsgType == message.MsgType && e.message.CANID == message.CANID) {
      return e;
    }
  }
  MessageEntry& e = messages.emplace_back();
  e.message = message;
  e.groups.emplace_back(std::uint8_t{0}, SignalGroup{});
  e.bus = bus;
  return e;
}

// The group of the signal's mode is rebuilt from all selected signals after each addition, because
// a multiplexor may be picked after its dependents and shifts their positions when it moves to the
// front.
void add_message_channels(MessageEntry& entry, DbcSignal signal) {
  const std::uint8_t mode = signal.UDS;
  entry.selected.push_back(std::move(signal));

  auto it = std::find_if(entry.groups.begin(), entry.groups.end(),
                         [&](const auto& g) { return g.first == mode; });
  if (it == entry.groups.end()) {
    entry.groups.emplace_back(mode, SignalGroup{});
    it = std::prev(entry.groups.end());
  }

  SignalGroup group;
  for (std::size_t i = 0; i < entry.selected.size(); ++i) {
    if (entry.selected[i].UDS == mode) group.members.push_back(i);
  }
  auto is_mux = [&](std::size_t i) { return entry.selected[i].Type == DbcSignalType::Mode; };
  auto mux = std::find_if(group.members.begin(), group.members.end(), is_mux);
  if (mux != group.members.end()) {
    // The multiplexor moves to the front; the others keep their order.
    std::rotate(group.members.begin(), mux, std::next(mux));
    group.has_multiplexor = true;
    group.multiplexor = group.members.front();
    for (std::size_t k = 0; k < group.members.size(); ++k) {
      const DbcSignal& s = entry.selected[group.members[k]];
      if (s.Type != DbcSignalType::ModeDependent) continue;
      const auto value = static_cast<std::int64_t>(s.Mode);
      // by_value holds positions in members, not indexes into selected. With a dependent of value
      // 0, the multiplexor and a dependent of value 1 picked in that order, members is {1, 0, 2},
      // value 0 maps to {1} and value 1 to {2}.
      auto [slot, inserted] = group.by_value.try_emplace(value);
      if (inserted) group.value_order.push_back(value);
      slot->second.push_back(static_cast<std::uint16_t>(k));
    }
    group.multiplexor_layout = signal_converter(entry.selected[group.multiplexor]);
  }
  it->second = std::move(group);
}

FrameEntry& frame_entry(std::vector<FrameEntry>& frames, std::uint8_t bus,
                        const dbc::model::LdfMessage& frame) {
  for (FrameEntry& e : frames) {
    if (e.bus == bus && e.frame.ID == frame.ID) return e;
  }
  FrameEntry& e = frames.emplace_back();
  e.frame = frame;
  e.bus = bus;
  return e;
}

// A choice whose database, message, frame or signal is not found is skipped without an error, as
// is a kind other than 0 and 1. Results are added to what selection already holds.
void build_selection(ExportSelection& selection, const std::vector<SelectedSignal>& choice,
                     const DatabaseLists& databases) {
  for (const SelectedSignal& item : choice) {
    if (item.kind == 0) {
      auto db = std::find_if(databases.databases.begin(), databases.databases.end(),
                             [&](const auto& d) { return d.FileName == item.database_name; });
      if (db == databases.databases.end()) continue;
      auto msg = std::find_if(db->Messages.begin(), db->Messages.end(), [&](const auto& m) {
        return comparison_identifier(m) == item.can_id;
      });
      if (msg == db->Messages.end()) continue;
      auto sig = std::find_if(msg->Items.begin(), msg->Items.end(),
                              [&](const auto& s) { return s.Name == item.signal_name; });
      if (sig == msg->Items.end()) continue;
      add_message_channels(message_entry(selection.messages, item.bus, *msg), *sig);
    } else if (item.kind == 1) {
      auto ldf = std::find_if(databases.ldf_files.begin(), databases.ldf_files.end(),
                              [&](const auto& d) { return d.FileName == item.database_name; });
      if (ldf == databases.ldf_files.end()) continue;
      auto frame = std::find_if(ldf->Messages.begin(), ldf->Messages.end(), [&](const auto& f) {
        return f.ID == static_cast<std::int32_t>(item.lin_frame_id);
      });
      if (frame == ldf->Messages.end()) continue;
      auto sig = std::find_if(frame->Items.begin(), frame->Items.end(),
                              [&](const auto& s) { return s.Name == item.signal_name; });
      if (sig == frame->Items.end()) continue;
      frame_entry(selection.frames, item.bus, *frame).selected.push_back(*sig);
    }
  }
}

// ---------------------------------------------------------------------------

std::string insert_unique_name(std::string_view name,
                               std::map<std::string, std::uint64_t, std::less<>>& counters,
                               std::set<std::string, std::less<>>& used) {
  // The counter of each base name outlives the call, so a name repeated often does not try its
  // suffixes from 1 again. A first "A" stays "A" and the next become "A_1" and "A_2"; where "A_1"
  // is already used, the loop goes on to "A_2".
  auto counter = counters.find(name);
  if (counter == counters.end()) counter = counters.emplace(std::string(name), 1).first;
  std::string result(name);
  if (used.contains(result)) {
    char digits[24];
    do {
      auto [end, ec] = std::to_chars(digits, digits + sizeof digits, counter->second);
      (void)ec;
      result.assign(name);
      result += '_';
      result.append(digits, end);
      ++counter->second;
    } while (used.contains(result));
  }
  used.insert(result);
  return result;
}

}  // namespace fenwyr_files::export_
