#pragma once
// The decoding set of a conversion: which CAN messages and LIN frames are
// decoded and which of their signals become channels, with what a decoder
// needs for multiplexed signals (per UDS mode: the multiplexor, how to read
// its value and which chosen signals each value carries). Also the value
// decoder of one signal and the rule that keeps channel names unique within
// one output file.
//
// ("export" is a keyword, hence the trailing underscore of the namespace.)

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dbc/model.hpp"
#include "fenwyr_core/binary_data.hpp"
#include "fenwyr_core/table.hpp"

namespace fenwyr_files::export_ {

using fenwyr_core::binary_data::RawValueLayout;
using fenwyr_core::table::InterpolationTable;

// ---------------------------------------------------------------------------
// The value decoder of one signal.

// Value type that marks a signal whose bytes are not a number (texts, byte
// arrays): such a signal gets no decoder.
inline constexpr std::uint8_t kNotDecodable = 255;

// What a value decoder is made from: where the raw value sits and how it
// becomes physical. Start bit and byte order follow the CAN database
// convention (Intel: the least significant bit; Motorola: the most
// significant bit, running on at bit 7 of the next byte).
struct SignalCoding {
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
  bool little_endian = true;
  std::uint8_t value_type = 0;  // 0 unsigned, 1 signed, 2 float32, 3 float64, 255 none
  // 1 and 5 linear, 2 table, 3 linear then table; 0, 4 and others none.
  std::uint8_t conversion = 0;
  double factor = 1.0;
  double offset = 0.0;
  std::optional<InterpolationTable> table;
};

// The layout of a coding; none for value type 255 (and any type above 3).
std::optional<RawValueLayout> signal_converter(const SignalCoding& coding);

// Any channel description that carries the coding fields (the channel
// specifications of a log configuration among them).
template <class S>
concept HasSignalCoding = requires(const S& s) {
  s.start_bit;
  s.bit_count;
  s.little_endian;
  s.value_type;
  s.conversion;
  s.factor;
  s.offset;
  s.table;
};

template <HasSignalCoding S>
std::optional<RawValueLayout> signal_converter(const S& spec) {
  return signal_converter(SignalCoding{static_cast<std::uint16_t>(spec.start_bit),
                                       static_cast<std::uint16_t>(spec.bit_count),
                                       static_cast<bool>(spec.little_endian),
                                       static_cast<std::uint8_t>(spec.value_type),
                                       static_cast<std::uint8_t>(spec.conversion),
                                       static_cast<double>(spec.factor),
                                       static_cast<double>(spec.offset), spec.table});
}

// The coding of a database signal: its bit position and byte order, its
// value type (ASCII and byte arrays not decodable), its conversion kind (a
// formula with a numeric table decodes through the table, which maps raw
// values), the linear part b / f and c / f of its rational formula, its
// numeric table.
SignalCoding dbc_signal_coding(const dbc::model::DbcSignal& signal);
// The factor and offset of a conversion's rational formula (1 and 0 when
// the kind has no formula or no coefficients are held).
std::pair<double, double> linear_part(const dbc::model::SignalConversion& conversion);

inline std::optional<RawValueLayout> signal_converter(const dbc::model::DbcSignal& signal) {
  return signal_converter(dbc_signal_coding(signal));
}

// ---------------------------------------------------------------------------
// The selection.

// One item of the user's channel choice.
struct SelectedSignal {
  std::uint8_t kind = 0;  // 0 a CAN signal, 1 a LIN signal, others ignored
  std::uint8_t bus = 0;
  std::uint8_t lin_frame_id = 0;
  std::uint32_t can_id = 0;  // bit 31 set for extended identifiers
  std::string database_name;
  std::string signal_name;
};

// The databases a channel choice refers to, searched in list order.
struct DatabaseLists {
  std::vector<dbc::model::DbcDatabase> databases;
  std::vector<dbc::model::LdfFile> ldf_files;
};

// The chosen signals of one message for one UDS mode.
struct SignalGroup {
  // Indices into the entry's `selected`; the multiplexor, when there is one,
  // stands first.
  std::vector<std::size_t> members;
  bool has_multiplexor = false;
  std::size_t multiplexor = 0;  // index into `selected`
  std::optional<RawValueLayout> multiplexor_layout;
  // Multiplexor value -> positions in `members` of the signals that value
  // carries. Hashed for the per-frame lookup; `value_order` keeps the
  // values in order of first appearance.
  std::unordered_map<std::int64_t, std::vector<std::uint16_t>> by_value;
  std::vector<std::int64_t> value_order;
};

// One CAN message to decode.
struct MessageEntry {
  dbc::model::DbcMessage message;              // the whole message as the database has it
  std::vector<dbc::model::DbcSignal> selected;  // the chosen signals, in order of addition
  // UDS mode -> group, in order of insertion (mode 0 always first).
  std::vector<std::pair<std::uint8_t, SignalGroup>> groups;
  std::uint8_t bus = 0;

  // The message kind code: the database message type (0 standard, 1
  // extended, 2 and 3 CAN FD, 4 J1939, 6 identifier matched on bits 16-26).
  std::uint8_t kind() const { return static_cast<std::uint8_t>(message.MsgType); }
  std::uint32_t identifier() const { return message.CANID; }
  const SignalGroup* group(std::uint8_t mode) const;
};

// One LIN frame to decode.
struct FrameEntry {
  dbc::model::LdfMessage frame;                 // header and all its signals
  std::vector<dbc::model::LdfSignal> selected;  // the chosen signals, in order of addition
  std::uint8_t bus = 0;

  std::uint32_t identifier() const { return static_cast<std::uint32_t>(frame.ID); }
};

struct ExportSelection {
  std::vector<MessageEntry> messages;
  std::vector<FrameEntry> frames;
};

// The entry for (bus, message type, identifier), appended when absent.
MessageEntry& message_entry(std::vector<MessageEntry>& messages, std::uint8_t bus,
                            const dbc::model::DbcMessage& message);
// Adds a chosen signal and rebuilds the group of its UDS mode.
void add_message_channels(MessageEntry& entry, dbc::model::DbcSignal signal);
// The entry for (bus, frame identifier), appended when absent.
FrameEntry& frame_entry(std::vector<FrameEntry>& frames, std::uint8_t bus,
                        const dbc::model::LdfMessage& frame);
// Fills the selection from a channel choice; what is not found is skipped.
void build_selection(ExportSelection& selection, const std::vector<SelectedSignal>& choice,
                     const DatabaseLists& databases);

// The identifier a CAN channel choice is compared with: the message's
// identifier with bit 31 set for the extended types (extended, CAN FD
// extended, J1939).
std::uint32_t comparison_identifier(const dbc::model::DbcMessage& message);

// ---------------------------------------------------------------------------
// Unique names within one output file.

struct UniqueNames {
  std::map<std::string, std::uint64_t, std::less<>> counters;
  std::set<std::string, std::less<>> used;
};

// The name itself when unused, else name_k for the first free k from the
// name's counter on; the counter survives between calls. The result is
// recorded as used.
std::string insert_unique_name(std::string_view name,
                               std::map<std::string, std::uint64_t, std::less<>>& counters,
                               std::set<std::string, std::less<>>& used);
inline std::string insert_unique_name(std::string_view name, UniqueNames& names) {
  return insert_unique_name(name, names.counters, names.used);
}

}  // namespace fenwyr_files::export_
