// XCP-on-CAN connections from the IF_DATA tree. The logger's XCP engine
// supports byte addressing, absolute ODT identification, byte-granular ODT
// entries, command packets of at least 8 bytes and numbers that fit its
// settings record; a connection asking for anything else is left out with
// one Error per problem, so the user sees every reason at once.
#include <algorithm>

#include <fmt/format.h>

#include "a2l/import/tree.hpp"
#include "connection.hpp"
#include "numbers.hpp"
#include "text.hpp"

namespace a2l::import::tree {

using grobuf::records::ErrorType;

// Turns IF_DATA roots marked XCP or XCPplus into connection records. check_xcp_connection runs
// first and logs what cannot be represented; if it passes, build_xcp_settings reads the same
// blocks, narrowing numbers without a report of its own. The builder collects DAQ lists and
// events, applies the CAN identifiers and sizes, derives lists from the events if it has none, and
// finally joins lists to events. That order matters, because the later steps use what the earlier
// ones stored.
void log_message(MessageLog& log, ErrorType type, std::string message) {
  log.push_back(ImportMessage{std::move(message), type});
}

// An absent value passes, so callers can hand over optional parameters directly. Unreadable,
// negative and too large texts share one message: with a maximum of 255, abc, -1 and 256 are all
// refused.
bool check_value_range(std::optional<std::string_view> value, std::string_view name, std::uint32_t maximum,
                       MessageLog& log) {
  if (!value) return true;
  const std::optional<std::uint32_t> v = value_u32(value);
  if (v && *v <= maximum) return true;
  log_message(log, ErrorType::Error,
              fmt::format("{} {} cannot be represented (supported range 0..{}); connection ignored", name, *value,
                          maximum));
  return false;
}

namespace {

// Selects the 29 bits of a CAN identifier; bit 31, the extended flag, is tested separately.
constexpr std::uint32_t kIdentifierBits = 0x1FFFFFFF;

// The connection's block of that name: the XCP_ON_CAN block's own first,
// else the root's.
const IfDataNode* connection_block(Children root, const IfDataNode* xcp_on_can, std::string_view name) {
  // Blocks are not merged: a DAQ inside XCP_ON_CAN hides the root's DAQ entirely.
  if (xcp_on_can != nullptr) {
    if (const IfDataNode* b = first_child_named(xcp_on_can->children, name)) return b;
  }
  return first_child_named(root, name);
}

// A keyword's value in the block's own tokens, else in its sub-blocks.
std::optional<std::string_view> own_or_nested_value(const IfDataNode& block, std::span<const std::string_view> toks,
                                                    std::string_view keyword) {
  // find_keyword_value searches only the blocks below this one, so the block's own words have to
  // be tried here, and they take precedence.
  if (auto v = keyword_value(toks, keyword)) return v;
  return find_keyword_value(block.children, keyword);
}

std::string xcp_period_text(std::uint64_t nanoseconds, std::uint8_t channel) {
  // A zero period is shown by channel number instead, counted from 1: channel 0 becomes Synch
  // Channel 1.
  if (nanoseconds == 0) return fmt::format("Synch Channel {}", static_cast<unsigned>(channel) + 1);
  const double ns = static_cast<double>(nanoseconds);
  // Chosen on the integer value: 10000000 ns prints as 10 msec, and 999 ns stays in nanosec.
  if (nanoseconds >= 1000000000) return shortest_number_text(ns / 1e9) + " sec";
  if (nanoseconds >= 1000000) return shortest_number_text(ns / 1e6) + " msec";
  if (nanoseconds >= 1000) return shortest_number_text(ns / 1e3) + " microsec";
  return shortest_number_text(ns) + " nanosec";
}

void check_protocol_layer(const IfDataNode& layer, bool& ok, MessageLog& log) {
  const std::vector<std::string_view> toks = tokens(layer.children);
  for (const std::string_view t : toks) {
    // The prefix test catches the granularity words and the exact test lets one of them through; a
    // layer that names none passes.
    if (starts_with_ignore_case(t, "ADDRESS_GRANULARITY_") && !equals_ignore_case(t, "ADDRESS_GRANULARITY_BYTE")) {
      log_message(log, ErrorType::Error,
                  fmt::format("{} is unsupported: byte-addressed XCP is required; connection ignored", t));
      ok = false;
    }
  }
  // MAX_CTO is the ninth word of the block; sub-blocks do not count, because tokens leaves them
  // out.
  if (const auto max_cto = value_at(toks, 9)) {
    const std::optional<std::int64_t> v = parse_a2l_integer(*max_cto);
    if (v && *v >= 0 && *v <= 7) {
      log_message(log, ErrorType::Error, "MAX_CTO below 8 cannot carry the generated XCP commands; connection ignored");
      ok = false;
    }
  }
}

// Clears ok but does not set it, so a failure found earlier survives. The maxima follow the fields
// the builder fills: 255 for values it reads through low8, 4294967295 for those it keeps in 32
// bits.
void check_daq(const IfDataNode& daq, bool& ok, MessageLog& log) {
  const std::vector<std::string_view> toks = tokens(daq.children);
  auto range = [&](std::optional<std::string_view> v, std::string_view name, std::uint32_t max) {
    if (!check_value_range(v, name, max, log)) ok = false;
  };
  range(value_at(toks, 2), "MAX_DAQ", 4294967295u);
  range(value_at(toks, 3), "MAX_EVENT_CHANNEL", 4294967295u);
  range(value_at(toks, 4), "MIN_DAQ", 255);
  for (const std::string_view t : toks) {
    const bool bad_identification = starts_with_ignore_case(t, "IDENTIFICATION_FIELD_TYPE_") &&
                                    !equals_ignore_case(t, "IDENTIFICATION_FIELD_TYPE_ABSOLUTE");
    const bool bad_granularity = starts_with_ignore_case(t, "GRANULARITY_ODT_ENTRY_SIZE_DAQ_") &&
                                 !equals_ignore_case(t, "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE");
    if (bad_identification || bad_granularity) {
      log_message(log, ErrorType::Error,
                  fmt::format("{} is unsupported by the absolute-byte DAQ decoder; connection ignored", t));
      ok = false;
    }
  }
  for (const IfDataNode* list : children_named(daq.children, "DAQ_LIST")) {
    const std::vector<std::string_view> lt = tokens(list->children);
    range(value_at(lt, 1), "DAQ_LIST", 255);
    for (const std::string_view keyword : {"MAX_ODT", "MAX_ODT_ENTRIES", "FIRST_PID", "EVENT_FIXED"}) {
      range(keyword_value(lt, keyword), keyword, 255);
    }
  }
  const std::vector<const IfDataNode*> events = children_named(daq.children, "EVENT");
  for (const IfDataNode* event : events) {
    const std::vector<std::string_view> et = tokens(event->children);
    range(value_at(et, 3), "EVENT channel", 255);
    range(value_at(et, 5), "MAX_DAQ_LIST", 255);
    range(value_at(et, 6), "EVENT cycle", 4294967295u);
    // A missing unit passes; one that is present must be a known name or a number from 0 to 9,
    // since it later serves as a power of ten.
    if (const auto unit = value_at(et, 7); unit && !parse_time_unit(*unit)) {
      log_message(log, ErrorType::Error, fmt::format("EVENT time unit {} is unsupported; connection ignored", *unit));
      ok = false;
    }
  }
  // build_xcp_settings numbers derived lists upwards from MIN_DAQ in a single byte. MIN_DAQ 250
  // with 6 events uses 250 to 255 and gives the highest allowed sum, 256; a seventh event would
  // wrap to 0.
  if (events.size() + (value32(value_at(toks, 4)) & 0xFFu) > 256) {
    log_message(log, ErrorType::Error, "event-derived DAQ list numbers exceed 255 after MIN_DAQ; connection ignored");
    ok = false;
  }
}

// Cuts to the low byte, so 300 would become 44, and gives 0 for missing or unreadable text. Range
// errors have to be caught by check_xcp_connection beforehand.
std::uint8_t low8(std::optional<std::string_view> text) { return static_cast<std::uint8_t>(value32(text) & 0xFFu); }

}  // namespace

// Goes from the most specific place to the most general: any depth below XCP_ON_CAN, any depth
// below the root's DAQ, then directly under the root. The check and the builder both call this, so
// the MAX_ODT that was checked is the one that is used.
const IfDataNode* find_daq_memory_consumption(Children root, const IfDataNode* xcp_on_can) {
  if (xcp_on_can != nullptr) {
    if (const IfDataNode* b = search_daq_memory_consumption(xcp_on_can->children)) return b;
  }
  if (const IfDataNode* daq = first_child_named(root, "DAQ")) {
    if (const IfDataNode* b = search_daq_memory_consumption(daq->children)) return b;
  }
  return first_child_named(root, "DAQ_MEMORY_CONSUMPTION");
}

// Runs all the checks even after a failure, so the log is complete. A missing block is no error.
bool check_xcp_connection(Children root, const IfDataNode* xcp_on_can, MessageLog& log) {
  bool ok = true;
  if (const IfDataNode* layer = connection_block(root, xcp_on_can, "PROTOCOL_LAYER")) check_protocol_layer(*layer, ok, log);
  if (const IfDataNode* daq = connection_block(root, xcp_on_can, "DAQ")) check_daq(*daq, ok, log);
  if (const IfDataNode* memory = find_daq_memory_consumption(root, xcp_on_can)) {
    const std::vector<std::string_view> mt = tokens(memory->children);
    if (!check_value_range(value_at(mt, 3), "DAQ_MEMORY_CONSUMPTION MAX_ODT", 255, log)) ok = false;
  }
  return ok;
}

std::optional<XcpDaqList> xcp_daq_list_from_block(const IfDataNode& daq_list) {
  const std::vector<std::string_view> t = tokens(daq_list.children);
  // A list typed STIM only sends data to the slave and gives none; a list without a type is taken
  // as a measuring one.
  if (const auto type = keyword_value(t, "DAQ_LIST_TYPE")) {
    if (!equals_ignore_case(*type, "DAQ") && !equals_ignore_case(*type, "DAQ_STIM")) return std::nullopt;
  }
  XcpDaqList list;
  list.DaqIndex = low8(value_at(t, 1));
  if (const auto v = keyword_value(t, "MAX_ODT")) list.MaxOdt = low8(v);
  if (const auto v = keyword_value(t, "MAX_ODT_ENTRIES")) list.MaxOdtEntries = low8(v);
  if (const auto v = keyword_value(t, "FIRST_PID")) list.FirstPid = low8(v);
  // EventFixed later decides how the list finds its event: by this channel number if set,
  // otherwise by its position.
  if (const auto v = keyword_value(t, "EVENT_FIXED")) {
    list.EventFixed = true;
    list.EventChannel = low8(v);
  }
  return list;
}

std::optional<XcpEvent> xcp_event_from_block(const IfDataNode& event_block) {
  const std::vector<std::string_view> t = tokens(event_block.children);
  if (t.empty()) return std::nullopt;
  // DAQ_STIM contains DAQ and is kept. With three words or fewer there is no type to test, and the
  // event is kept too.
  if (t.size() > 3 && !contains_ignore_case(t[3], "DAQ")) return std::nullopt;  // a STIM event
  XcpEvent event;
  event.Name = std::string(t[0]);
  if (t.size() >= 2) event.ShortName = std::string(t[1]);
  event.Channel = low8(value_at(t, 3));
  if (t.size() >= 5) {
    event.MaxDaqList = low8(value_at(t, 5));
    // With exactly five words the cycle is missing, and 1 stands in so that the period is one time
    // unit instead of zero.
    event.TimeCycle = t.size() >= 6 ? value32(value_at(t, 6)) : 1;
  }
  if (t.size() > 6) event.TimeUnit = parse_time_unit(t[6]).value_or(0);
  return event;
}

namespace {

// Must run after lists and events are read, since it writes identifiers into both. They go from
// general to specific, later ones overwriting earlier ones: the slave's for all lists, then the
// one fixed for an event, then the one fixed for a list number.
void apply_xcp_on_can(const IfDataNode& can, const std::vector<std::string_view>& layer_toks, XcpSettings& s) {
  const std::vector<std::string_view> ct = tokens(can.children);
  s.OdtSize = 7;
  const std::uint32_t master = value32(keyword_value(ct, "CAN_ID_MASTER"));
  const std::uint32_t slave = value32(keyword_value(ct, "CAN_ID_SLAVE"));
  s.Cro = master & kIdentifierBits;
  s.Dto = slave & kIdentifierBits;
  // Standard identifiers have 11 bits and end at 2047. A larger one needs the extended format even
  // without bit 31, so 0x800 counts as extended. One extended side is enough to set the flag for
  // the connection.
  s.IsExtended = (master >> 31) != 0 || (slave >> 31) != 0 || s.Cro > 2047 || s.Dto > 2047;
  s.Baudrate = value32(keyword_value(ct, "BAUDRATE"));

  // The data rate may stand in a nested block such as CAN_FD, hence the search below this one.
  // Zero and unreadable text do not count as a rate.
  const std::optional<std::uint32_t> fd = value_u32(own_or_nested_value(can, ct, "CAN_FD_DATA_TRANSFER_BAUDRATE"));
  if (fd && *fd != 0) {
    s.BaudrateFD = *fd;
    s.IsCanFd = true;
    s.OdtSize = 63;
  } else {
    s.BaudrateFD = 0;
    // A CAN_FD block without a usable data rate still selects FD, with the data phase at the
    // nominal rate.
    if (first_child_named(can.children, "CAN_FD") != nullptr) {
      s.IsCanFd = true;
      s.OdtSize = 63;
      s.BaudrateFD = s.Baudrate;
    }
  }
  if (const auto name = keyword_value(ct, "TRANSPORT_LAYER_INSTANCE")) s.Name = std::string(*name);
  for (XcpDaqList& list : s.Daqs) list.Ident = s.Dto;

  for (const IfDataNode* block : children_named(can.children, "EVENT_CAN_ID_LIST")) {
    const std::vector<std::string_view> bt = tokens(block->children);
    const std::optional<std::uint32_t> channel = value_u32(value_at(bt, 1));
    const std::optional<std::string_view> fixed = keyword_value(bt, "FIXED");
    if (!channel || !fixed) continue;
    const auto event = std::find_if(s.Events.begin(), s.Events.end(),
                                    [&](const XcpEvent& e) { return e.Channel == *channel; });
    if (event == s.Events.end()) continue;
    const std::uint32_t ident = value32(fixed) & kIdentifierBits;
    // Kept on the event as well, because lists derived from events later take their identifier
    // from here.
    event->Ident = ident;
    const auto event_pos = static_cast<std::size_t>(event - s.Events.begin());
    for (std::size_t i = 0; i < s.Daqs.size(); ++i) {
      XcpDaqList& list = s.Daqs[i];
      // Pairs lists and events the same way as the last loop of build_xcp_settings, by channel if
      // fixed and by position otherwise; the two must change together.
      const bool belongs = list.EventFixed ? list.EventChannel == *channel : i == event_pos;
      if (belongs) list.Ident = ident;
    }
  }
  for (const IfDataNode* block : children_named(can.children, "DAQ_LIST_CAN_ID")) {
    const std::vector<std::string_view> bt = tokens(block->children);
    const std::optional<std::uint32_t> number = value_u32(value_at(bt, 1));
    const std::optional<std::string_view> fixed = keyword_value(bt, "FIXED");
    if (!number || !fixed) continue;
    const auto list = std::find_if(s.Daqs.begin(), s.Daqs.end(),
                                   [&](const XcpDaqList& d) { return d.DaqIndex == *number; });
    if (list != s.Daqs.end()) list->Ident = value32(fixed) & kIdentifierBits;
  }

  // The ODT payload: one byte of every packet carries the ODT number.
  std::uint64_t packet = s.IsCanFd ? 64 : 8;
  // MAX_DTO is the tenth word of PROTOCOL_LAYER. It and MAX_DLC can only lower the packet size: 64
  // bytes on FD with MAX_DTO 32 leaves 32.
  if (layer_toks.size() >= 10) {
    if (const auto max_dto = value_u32(layer_toks[9])) packet = std::min<std::uint64_t>(packet, *max_dto);
  }
  if (const auto max_dlc = value_u32(own_or_nested_value(can, ct, "MAX_DLC"))) {
    packet = std::min<std::uint64_t>(packet, *max_dlc);
  }
  // 8 bytes leave 7 and 32 leave 31. Zero is handled apart, because subtracting 1 would wrap to a
  // huge unsigned number.
  s.OdtSize = packet == 0 ? 0 : packet >= 64 ? 63 : static_cast<std::uint16_t>(packet - 1);
}

}  // namespace

// Expects a connection that passed check_xcp_connection with the same root and xcp_on_can. The
// latter may be null; then the CAN identifiers and sizes keep their initial values.
XcpSettings build_xcp_settings(Children root, const IfDataNode* xcp_on_can, MessageLog& log) {
  XcpSettings s;
  s.IsXcp = true;
  // Declared out here because apply_xcp_on_can needs it later; it stays empty without a
  // PROTOCOL_LAYER. Its views point into the nodes, not into a temporary.
  std::vector<std::string_view> layer_toks;
  if (const IfDataNode* layer = connection_block(root, xcp_on_can, "PROTOCOL_LAYER")) {
    layer_toks = tokens(layer->children);
    s.Cmmds = optional_cmds(layer->children);
    for (const std::string_view t : layer_toks) {
      if (equals_ignore_case(t, "BYTE_ORDER_MSB_FIRST")) s.ByteOrder = dbc::model::DbcByteOrder::Motorola;
    }
  }
  if (const IfDataNode* daq = connection_block(root, xcp_on_can, "DAQ")) {
    const std::vector<std::string_view> dt = tokens(daq->children);
    // The leading four words are taken together or not at all.
    if (dt.size() > 3) {
      s.DaqType = equals_ignore_case(dt[0], "STATIC") ? grobuf::records::DaqType::Static
                                                      : grobuf::records::DaqType::Dynamic;
      s.MaxDaq = value32(dt[1]);
      s.MaxEventChannels = value32(dt[2]);
      s.MinDaq = low8(dt[3]);
      if (dt.size() >= 9) {
        const std::optional<std::int64_t> v = parse_a2l_integer(dt[8]);
        // A size that is unreadable or beyond 16 bits becomes 0 instead of being cut to a wrong
        // number.
        s.OdtEntrySize = (v && *v >= 0 && *v <= 65535) ? static_cast<std::uint16_t>(*v) : 0;
      }
    }
    if (const IfDataNode* ts = first_child_named(daq->children, "TIMESTAMP_SUPPORTED")) {
      const std::vector<std::string_view> tt = tokens(ts->children);
      if (tt.size() >= 2) {
        if (equals_ignore_case(tt[1], "SIZE_BYTE")) s.Timestamp = 1;
        else if (equals_ignore_case(tt[1], "SIZE_WORD")) s.Timestamp = 2;
        else if (equals_ignore_case(tt[1], "SIZE_DWORD")) s.Timestamp = 4;
      }
      // Takes names only, not numeric codes as event units do; an unknown name gives code 0.
      if (tt.size() >= 3) s.TimestampResolution = time_unit_name(tt[2]).value_or(0);
    }
    for (const IfDataNode* block : children_named(daq->children, "DAQ_LIST")) {
      // Lists and events that give none leave no gap, so the positions used for pairing count the
      // kept ones only.
      if (auto list = xcp_daq_list_from_block(*block)) s.Daqs.push_back(std::move(*list));
    }
    for (const IfDataNode* block : children_named(daq->children, "EVENT")) {
      if (auto event = xcp_event_from_block(*block)) s.Events.push_back(std::move(*event));
    }
  }
  // Has to come before lists are derived: it stores the event identifiers and the slave identifier
  // that those lists copy.
  if (xcp_on_can != nullptr) apply_xcp_on_can(*xcp_on_can, layer_toks, s);

  // Without a usable DAQ_LIST, one list is made for each event, so list i belongs to event i.
  // MaxOdt is 20 unless DAQ_MEMORY_CONSUMPTION has a readable third value.
  if (s.Daqs.empty()) {
    std::uint8_t max_odt = 20;
    if (const IfDataNode* memory = find_daq_memory_consumption(root, xcp_on_can)) {
      const std::vector<std::string_view> mt = tokens(memory->children);
      if (mt.size() >= 3) {
        if (const auto v = parse_a2l_integer(mt[2])) max_odt = static_cast<std::uint8_t>(static_cast<std::uint64_t>(*v) & 0xFFu);
      }
    }
    for (std::size_t i = 0; i < s.Events.size(); ++i) {
      XcpDaqList list;
      // Identifier 0 on an event means none was assigned, so the slave's is used.
      list.Ident = s.Events[i].Ident != 0 ? s.Events[i].Ident : s.Dto;
      // Stays within a byte because check_daq limits MIN_DAQ plus the number of events to 256.
      list.DaqIndex = static_cast<std::uint8_t>(s.MinDaq + i);
      list.MaxOdt = max_odt;
      list.MaxOdtEntries = 7;
      s.Daqs.push_back(std::move(list));
    }
  }

  for (std::size_t i = 0; i < s.Daqs.size(); ++i) {
    XcpDaqList& list = s.Daqs[i];
    const XcpEvent* event = nullptr;
    if (list.EventFixed) {
      const auto it = std::find_if(s.Events.begin(), s.Events.end(),
                                   [&](const XcpEvent& e) { return e.Channel == list.EventChannel; });
      // The list itself is kept, only without a name and period from an event.
      if (it == s.Events.end()) {
        log_message(log, ErrorType::Warning,
                    fmt::format("DAQ {} references missing event {}", list.DaqIndex, list.EventChannel));
        continue;
      }
      event = &*it;
    } else {
      // Surplus lists that are not fixed have no event to pair with and keep their initial period.
      if (i >= s.Events.size()) continue;
      event = &s.Events[i];
    }
    if (!list.Name.empty()) continue;
    // The unit code is the power of ten in nanoseconds: cycle 10 with unit 6 gives 10 * 10^6 =
    // 10000000 ns, shown as 10 msec. Even a full 32-bit cycle times 10^9 fits 64 bits.
    const std::uint64_t period = checked_pow10_times(event->TimeCycle, event->TimeUnit).value_or(0);
    list.Name = event->Name;
    list.Sampling = period;
    // Gives a list paired by position its event's channel; a fixed list already holds the same
    // number.
    list.EventChannel = event->Channel;
    list.SamplingStr = xcp_period_text(period, event->Channel);
  }
  if (!s.Events.empty() && s.Events.size() < s.Daqs.size()) {
    log_message(log, ErrorType::Warning, fmt::format("{} DAQ lists but only {} events", s.Daqs.size(), s.Events.size()));
  }
  return s;
}

void build_xcp_connections(std::span<const IfDataNode> roots, std::vector<XcpSettings>& out, MessageLog& log) {
  for (const IfDataNode& root : roots) {
    const std::vector<std::string_view> rt = tokens(root.children);
    if (rt.empty() || !(equals_ignore_case(rt[0], "XCP") || equals_ignore_case(rt[0], "XCPplus"))) continue;
    const std::vector<const IfDataNode*> transports = children_named(root.children, "XCP_ON_CAN");
    // A root without XCP_ON_CAN still counts if it has a PROTOCOL_LAYER, and gives one record
    // without CAN settings.
    if (transports.empty()) {
      if (first_child_named(root.children, "PROTOCOL_LAYER") == nullptr) continue;
      if (check_xcp_connection(root.children, nullptr, log)) out.push_back(build_xcp_settings(root.children, nullptr, log));
      continue;
    }
    // Root-level blocks are shared by the transports that lack their own, so an error in one is
    // logged again for each of these and drops them all. An error inside one XCP_ON_CAN drops only
    // that connection.
    for (const IfDataNode* can : transports) {
      if (check_xcp_connection(root.children, can, log)) out.push_back(build_xcp_settings(root.children, can, log));
    }
  }
}

}  // namespace a2l::import::tree
