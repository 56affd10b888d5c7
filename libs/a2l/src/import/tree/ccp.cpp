// CCP connections (ASAP1B_CCP blocks) as XcpSettings records with IsXcp
// false, so the rest of the program handles XCP and CCP slaves alike. A
// RASTER becomes an event whose TimeUnit keeps the raw CCP scaling-unit code.
#include <algorithm>

#include "a2l/import/tree.hpp"
#include "connection.hpp"
#include "numbers.hpp"
#include "text.hpp"

namespace a2l::import::tree {

using grobuf::records::ErrorType;

namespace {

// Turns IF_DATA roots whose first word is ASAP1B_CCP into connection records. A root first passes
// a range check that logs every number too big for its field; then its SOURCE, RASTER and TP_BLOB
// blocks are read, and last the DAQ lists are joined to the events by channel number to get their
// periods. The check has to come first, because the readers mask values to the field width and
// would otherwise store a wrong number silently.
constexpr std::uint32_t kIdentifierBits = 0x1FFFFFFF;

// Keeps going after a failure, so one pass logs all range problems of the connection. Absent
// values pass, since check_value_range accepts an empty optional.
bool check_ccp_connection(Children root, MessageLog& log) {
  bool ok = true;
  auto range = [&](std::optional<std::string_view> v, std::string_view name, std::uint32_t max) {
    if (!check_value_range(v, name, max, log)) ok = false;
  };
  for (const IfDataNode* source : children_named(root, "SOURCE")) {
    const IfDataNode* qp = first_child_named(source->children, "QP_BLOB");
    if (qp == nullptr) continue;
    const std::vector<std::string_view> qt = tokens(qp->children);
    range(value_at(qt, 1), "CCP DAQ index", 255);
    for (const std::string_view keyword : {"LENGTH", "RASTER", "FIRST_PID"}) range(keyword_value(qt, keyword), keyword, 255);
  }
  for (const IfDataNode* raster : children_named(root, "RASTER")) {
    const std::vector<std::string_view> rt = tokens(raster->children);
    // value_at counts from 1, so values 3, 4 and 5 are the t[2], t[3] and t[4] that
    // ccp_raster_event reads; the two must stay in step.
    range(value_at(rt, 3), "CCP raster channel", 255);
    range(value_at(rt, 4), "CCP raster unit", 255);
    range(value_at(rt, 5), "CCP raster rate", 4294967295u);
  }
  if (const IfDataNode* tp = first_child_named(root, "TP_BLOB")) {
    // The view outlives the temporary vector because it points into the node's own text.
    range(value_at(tokens(tp->children), 5), "CCP station address", 65535);
  }
  return ok;
}

// A CCP period in microseconds: CSE codes 0 to 7 are powers of ten of a
// microsecond; the angle, cycle and calendar units have no fixed length.
std::uint64_t ccp_sampling(std::uint8_t unit, std::uint32_t rate) {
  // Unit 3 with rate 10 gives 10 * 10^3 = 10000. Unit 8 must not reach the power below, as it
  // stands for minutes in ccp_period_text.
  if (unit > 7) return 0;
  return checked_pow10_times(rate, unit).value_or(0);  // at most 10^7 * 2^32: always fits
}

// The record of one passing connection, or none when it is dropped.
std::optional<XcpSettings> build_ccp_connection(Children root, MessageLog& log) {
  XcpSettings s;
  s.IsXcp = false;
  for (const IfDataNode* source : children_named(root, "SOURCE")) s.Daqs.push_back(ccp_source_daq_list(*source));
  for (const IfDataNode* raster : children_named(root, "RASTER")) s.Events.push_back(ccp_raster_event(*raster));
  // A root without TP_BLOB is still accepted and keeps the record's initial identifiers; a block
  // that is present but short drops the connection.
  if (const IfDataNode* tp = first_child_named(root, "TP_BLOB")) {
    const std::vector<std::string_view> t = tokens(tp->children);
    if (t.size() < 6) {
      log_message(log, ErrorType::Error, "ASAP1B_CCP TP_BLOB is too short");
      return std::nullopt;
    }
    const std::uint32_t cro = value32(t[2]);
    // The low 29 bits are the CAN identifier and bit 31 marks the extended format: 0x80000123
    // gives Cro 0x123 and IsExtended true.
    s.Cro = cro & kIdentifierBits;
    s.IsExtended = (cro >> 31) != 0;
    s.Dto = value32(t[3]) & kIdentifierBits;
    s.StationAddress = static_cast<std::uint16_t>(value32(t[4]) & 0xFFFFu);
    const std::optional<std::int64_t> order = parse_a2l_integer(t[5]);
    // Only the number 1 selects Motorola; other numbers and unreadable text fall to Intel.
    s.ByteOrder = order && *order == 1 ? dbc::model::DbcByteOrder::Motorola : dbc::model::DbcByteOrder::Intel;
    if (const auto baud = keyword_value(t, "BAUDRATE")) s.Baudrate = value32(baud);
  }
  // Needs both vectors complete, because a SOURCE refers to its raster by channel number. Among
  // duplicate channels the first raster wins; without a match the list keeps its initial period.
  for (XcpDaqList& list : s.Daqs) {
    const auto event = std::find_if(s.Events.begin(), s.Events.end(),
                                    [&](const XcpEvent& e) { return e.Channel == list.EventChannel; });
    if (event == s.Events.end()) continue;
    list.Sampling = ccp_sampling(event->TimeUnit, event->TimeCycle);
    list.SamplingStr = ccp_period_text(event->TimeUnit, event->TimeCycle);
  }
  if (s.Daqs.empty()) return std::nullopt;
  return s;
}

}  // namespace

// Logs nothing itself. A SOURCE without QP_BLOB still yields a list, with at most its name set.
XcpDaqList ccp_source_daq_list(const IfDataNode& source) {
  XcpDaqList list;
  const std::vector<std::string_view> st = tokens(source.children);
  if (!st.empty()) list.Name = std::string(st[0]);
  const IfDataNode* qp = first_child_named(source.children, "QP_BLOB");
  if (qp == nullptr) return list;
  const std::vector<std::string_view> qt = tokens(qp->children);
  // The mask keeps the low byte, so 300 would become 44; on the way through build_ccp_connections
  // the range check has already refused such a value.
  list.DaqIndex = static_cast<std::uint8_t>(value32(value_at(qt, 1)) & 0xFFu);
  if (const auto v = keyword_value(qt, "LENGTH")) list.MaxOdt = static_cast<std::uint8_t>(value32(v) & 0xFFu);
  if (const auto v = keyword_value(qt, "CAN_ID_FIXED")) list.Ident = value32(v) & kIdentifierBits;
  if (const auto v = keyword_value(qt, "FIRST_PID")) {
    list.FirstPid = static_cast<std::int16_t>(static_cast<std::uint16_t>(value32(v) & 0xFFFFu));
  }
  if (const auto v = keyword_value(qt, "RASTER")) list.EventChannel = static_cast<std::uint8_t>(value32(v) & 0xFFu);
  return list;
}

// The values are positional, and each size test guards one more of them, so a short RASTER fills
// what it has and leaves the rest at the event's initial values.
XcpEvent ccp_raster_event(const IfDataNode& raster) {
  XcpEvent event;
  const std::vector<std::string_view> t = tokens(raster.children);
  if (!t.empty()) event.Name = std::string(t[0]);
  if (t.size() >= 2) event.ShortName = std::string(t[1]);
  if (t.size() >= 3) event.Channel = static_cast<std::uint8_t>(value32(t[2]) & 0xFFu);
  if (t.size() >= 4) event.TimeUnit = static_cast<std::uint8_t>(value32(t[3]) & 0xFFu);
  if (t.size() >= 5) event.TimeCycle = value32(t[4]);
  return event;
}

void build_ccp_connections(std::vector<XcpSettings>& out, std::span<const IfDataNode> roots, MessageLog& log) {
  for (const IfDataNode& root : roots) {
    const std::vector<std::string_view> rt = tokens(root.children);
    if (rt.empty() || !equals_ignore_case(rt[0], "ASAP1B_CCP")) continue;
    // A refused root is skipped by itself; the later ones are still read.
    if (!check_ccp_connection(root.children, log)) continue;
    if (auto record = build_ccp_connection(root.children, log)) out.push_back(std::move(*record));
  }
}

}  // namespace a2l::import::tree
