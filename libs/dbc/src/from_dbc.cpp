/*
 * Turns a parsed DBC network into the project's database model, starting from the state
 * new_database() gives and adding one message per parsed message. Each signal gets a linear
 * formula, at most one lookup table beside it, and a multiplexing role read from its indicator
 * text. The numeric codes for file type, frame format and value type are cast straight to the
 * model's enumerations, so both sides must keep the same numbering. Parsed input is only read;
 * texts and lists are copied.
 */
#include "dbc/from_dbc.hpp"

#include <limits>

namespace fenwyr_files::dbc_modes {

namespace {

namespace m = dbc::model;

// Multiplexing role from the indicator between signal name and colon.
void apply_multiplexer(std::string_view text, m::DbcSignal& sig) {
  // Set before any check, so each early return below leaves a signal that is present at every
  // multiplexer value.
  sig.Type = m::DbcSignalType::Standard;
  sig.Mode = 0;
  if (text.empty() || (text.front() != 'm' && text.front() != 'M')) return;
  std::string_view rest = text.substr(1);
  if (rest.empty()) {
    sig.Type = m::DbcSignalType::Mode;
    return;
  }
  bool negative = false;
  if (rest.front() == '+' || rest.front() == '-') {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return;
  std::int64_t v = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return;
    v = v * 10 + (c - '0');
    // The bound stops v before it can overflow, yet lets 2147483648 through so that "m-2147483648"
    // still fits once the sign is applied; "m2147483648" is rejected by the range check after the
    // loop.
    if (v > std::int64_t{1} << 31) return;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return;
  sig.Type = m::DbcSignalType::ModeDependent;
  // A negative number keeps its 32-bit pattern and is then zero-extended: "m-1" gives Mode
  // 4294967295.
  sig.Mode = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
}

m::DbcSignal convert_signal(const dbc::net::ParsedDbcSignal& p, std::uint8_t uds) {
  m::DbcSignal s;
  s.Name = p.name;
  s.Units = p.unit;
  s.Comment = p.comment;
  s.MinValue = p.minimum;
  s.MaxValue = p.maximum;
  s.StartBit = p.start_bit;
  s.BitCount = p.bit_length;
  s.ValueType = static_cast<m::DbcValueType>(p.value_type);
  s.ByteOrder = p.byte_order == 1 ? m::DbcByteOrder::Intel : m::DbcByteOrder::Motorola;
  s.UDS = uds;
  s.Conversion.Formula = m::linear_formula(p.factor, p.offset);
  s.Conversion.Type = m::ConversionType::Formula;
  // A non-empty numeric table takes precedence, and value descriptions are then not carried over.
  if (p.numeric_table && !p.numeric_table->empty()) {
    std::vector<m::NumericPoint> table;
    table.reserve(p.numeric_table->size());
    for (const auto& e : *p.numeric_table) table.push_back(m::NumericPoint{e.key, e.value});
    m::sort_first_wins(table);
    s.Conversion.TableNumeric = std::move(table);
    s.Conversion.Type = m::ConversionType::FormulaAndTableNumeric;
  } else if (p.value_descriptions && !p.value_descriptions->empty()) {
    m::VerbalTable verbal;
    verbal.Entries.reserve(p.value_descriptions->size());
    for (const auto& e : *p.value_descriptions) verbal.Entries.push_back(m::VerbalEntry{e.key, e.text});
    m::sort_first_wins(verbal.Entries);
    s.Conversion.TableVerbal = std::move(verbal);
    s.Conversion.Type = m::ConversionType::FormulaAndTableVerbal;
  }
  std::string lower = p.multiplexer;
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  apply_multiplexer(lower, s);
  return s;
}

}  // namespace

dbc::model::DbcDatabase from_dbc(const dbc::net::ParsedDbc& parsed) {
  auto db = new_database();
  db.ImportWarnings = parsed.warnings;
  db.FileType = static_cast<m::DbcFileType>(parsed.bus_type);
  const bool kancan = db.FileType == m::DbcFileType::KanCan;
  db.Messages.reserve(parsed.messages.size());
  for (const auto& pm : parsed.messages) {
    // This name marks the DBC pseudo-message that collects signals belonging to no frame.
    if (pm.name == "VECTOR__INDEPENDENT_SIG_MSG") continue;
    m::DbcMessage msg;
    msg.Name = pm.name;
    msg.CANID = pm.id;
    msg.MsgType = static_cast<m::DbcMsgType>(pm.frame_format);
    msg.DLC = pm.dlc;
    msg.Transmitter = pm.transmitter;
    msg.Comment = pm.comment;
    if (kancan) {
      // Keeps bits 16 to 26 in place without shifting them down: 0x1ABC1234 becomes 0x02BC0000.
      msg.CANID = pm.id & (0x7FFu << 16);
      msg.MsgType = m::DbcMsgType::KanCan;
    }
    std::uint8_t uds = pm.name == "Mode_0x22" ? 0x22 : pm.name == "Mode_0x23" ? 0x23 : 0;
    msg.Items.reserve(pm.signals.size());
    for (const auto& ps : pm.signals) msg.Items.push_back(convert_signal(ps, uds));
    db.Messages.push_back(std::move(msg));
  }
  return db;
}

}  // namespace fenwyr_files::dbc_modes
