// The module XML writer: a small streaming emitter whose output looks like
// that of a common object-to-XML serialiser (short declaration, the two
// schema namespaces on the root, two-space indent, CR LF), in the fixed
// element order readers of other tools expect.

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fenwyr_core/common.hpp"
#include "fenwyr_core/netfmt.hpp"
#include "fenwyr_files/xml_net.hpp"

namespace fenwyr_files::xml_net {
namespace {

constexpr std::string_view kHexUpper = "0123456789ABCDEF";

void append_char_reference(std::string& out, unsigned char c) {
  out += "&#x";
  if (c >= 0x10) out += kHexUpper[c >> 4];
  out += kHexUpper[c & 0xF];
  out += ';';
}

// The bytes that need a reference: in element text (bit 1) and in
// attribute values (bit 2).
constexpr std::array<std::uint8_t, 256> escape_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 0x20; ++b) t[b] = 3;
  t['\t'] = 2;
  t['\n'] = 2;
  t['\r'] = 2;
  t['&'] = 3;
  t['<'] = 3;
  t['>'] = 3;
  t['"'] = 2;
  t['\''] = 2;
  return t;
}
constexpr std::array<std::uint8_t, 256> kEscapeClasses = escape_classes();

// Element text: the three markup characters and the control characters XML
// cannot hold literally; quotes, tab, LF and CR stay as they are.
void append_escaped(std::string& out, std::string_view text, bool attribute) {
  // Most texts need nothing: find the first byte that does.
  const std::uint8_t mask = attribute ? 2 : 1;
  std::size_t first = 0;
  while (first < text.size() && (kEscapeClasses[static_cast<unsigned char>(text[first])] & mask) == 0) ++first;
  if (first == text.size()) {
    out.append(text);
    return;
  }
  std::size_t run = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const char* rep = nullptr;
    switch (c) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = attribute ? "&quot;" : nullptr; break;
      case '\'': rep = attribute ? "&apos;" : nullptr; break;
      case '\t': rep = attribute ? "&#x9;" : nullptr; break;
      case '\n': rep = attribute ? "&#xA;" : nullptr; break;
      case '\r': rep = attribute ? "&#xD;" : nullptr; break;
      default: break;
    }
    const bool control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    if (rep == nullptr && !control) continue;
    out.append(text.substr(run, i - run));
    if (rep != nullptr) {
      out += rep;
    } else {
      append_char_reference(out, c);
    }
    run = i + 1;
  }
  out.append(text.substr(run));
}

bool reads_back(const std::string& text, double value) {
  double back = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
  return ec == std::errc() && ptr == text.data() + text.size() && back == value;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return std::signbit(value) ? "-0" : "0";
  std::string text = fenwyr_core::netfmt::format_general(value, 15);
  if (reads_back(text, value)) return text;
  return fenwyr_core::netfmt::format_general(value, 17);
}

class Emitter {
 public:
  explicit Emitter(std::string& out) : out_(out) {}

  void new_line() {
    if (!open_.empty() && !open_.back().has_children) {
      open_.back().has_children = true;
      out_ += '>';
    }
    out_ += "\r\n";
    out_.append(2 * open_.size(), ' ');
  }

  void start(std::string_view name) {
    new_line();
    out_ += '<';
    out_ += name;
    open_.push_back({name, false});
  }

  void end() {
    const Open top = open_.back();
    open_.pop_back();
    if (top.has_children) {
      out_ += "\r\n";
      out_.append(2 * open_.size(), ' ');
      out_ += "</";
      out_ += top.name;
      out_ += '>';
    } else {
      out_ += " />";
    }
  }

  void text(std::string_view name, std::string_view value) {
    new_line();
    out_ += '<';
    out_ += name;
    if (value.empty()) {
      out_ += " />";
      return;
    }
    out_ += '>';
    append_escaped(out_, value, false);
    out_ += "</";
    out_ += name;
    out_ += '>';
  }

  template <class Int>
  void integer(std::string_view name, Int value) {
    char buf[24];
    const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    text(name, std::string_view(buf, static_cast<std::size_t>(ptr - buf)));
  }
  void boolean(std::string_view name, bool value) { text(name, value ? "true" : "false"); }
  void real(std::string_view name, double value) { text(name, float_text(value)); }
  void optional(std::string_view name, const std::optional<std::string>& value) {
    if (value) text(name, *value);
  }

  // The root's start tag with its three namespace declarations.
  void root(std::string_view name) {
    out_ += '<';
    out_ += name;
    attribute("xmlns:xsi", kXsiNamespace);
    attribute("xmlns:xsd", kXsdNamespace);
    attribute("xmlns", kModuleNamespace);
    open_.push_back({name, false});
  }

 private:
  void attribute(std::string_view name, std::string_view value) {
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    append_escaped(out_, value, true);
    out_ += '"';
  }

  struct Open {
    std::string_view name;
    bool has_children;
  };
  std::string& out_;
  std::vector<Open> open_;
};

std::string_view name_of(std::span<const NamedValue> table, std::uint8_t value) {
  for (const NamedValue& n : table) {
    if (n.value == value) return n.name;
  }
  return {};
}

void write_signal(Emitter& e, const ModuleSignal& s) {
  e.integer("BIT_COUNT", s.bit_count);
  std::string type(name_of(kValueTypeNames, static_cast<std::uint8_t>(s.data_type)));
  for (char& c : type) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  e.text("DATA_TYPE", type);
  e.text("ENDIAN", s.endian == ModuleByteOrder::Motorola ? "MOTOROLA" : "INTEL");
  const bool linear = s.conversion.kind != ModuleConversionKind::None && s.conversion.applies;
  e.real("FACTOR", linear ? s.conversion.coefficients[1] : 1.0);
  e.real("MAXIMUM", s.maximum);
  e.real("MINIMUM", s.minimum);
  e.optional("NAME", s.name);
  e.real("OFFSET", linear ? s.conversion.coefficients[2] : 0.0);
  e.integer("SERVICE_IDENT", s.service_ident);
  e.integer("START_BIT", s.start_bit);
  e.optional("UNITS", s.units);
  e.integer("MODE", s.mode);
}

void write_xcp(Emitter& e, const ModuleXcpSettings& x, std::string_view timestamp, std::string_view resolution) {
  e.start("CONFIG_CCPXCP");
  e.integer("CRO", x.cro);
  e.integer("DTO", x.dto);
  e.optional("NAME", x.name);
  e.integer("STATION_ADDRESS", x.station_address);
  e.integer("MAX_DAQ", x.max_daq);
  e.integer("MAX_EVENTS", x.max_events);
  e.integer("MIN_DAQ", x.min_daq);
  e.text("DAQ_TYPE", x.daq_type == ModuleDaqType::Dynamic ? "Dynamic" : "Static");
  e.text("BYTE_ORDER", x.byte_order == ModuleByteOrder::Motorola ? "Motorola" : "Intel");
  e.integer("BAUDRATE", x.baudrate);
  e.integer("BAUDRATE_FD", x.baudrate_fd);
  e.integer("ODT_SIZE", x.odt_size);
  e.integer("ODT_ENTRY_SIZE", x.odt_entry_size);
  e.boolean("IS_EXTENDED", x.is_extended);
  e.boolean("IS_CANFD", x.is_canfd);
  e.text("TIMESTAMP", timestamp);
  e.text("TIMESTAMP_RESOLUTION", resolution);
  e.start("DAQ_LIST");
  for (const ModuleDaqList& d : x.daq_list) {
    e.start("DAQ");
    e.text("NAME", d.name);
    e.integer("DAQ_INDEX", d.daq_index);
    e.integer("IDENT", d.ident);
    e.integer("PRESCALE", d.prescale);
    e.text("PRESCALE_STRING", d.prescale_string);
    e.integer("MAX_ODT", d.max_odt);
    e.integer("FIRST_PID", d.first_pid);
    e.integer("MAX_ODT_ENTRIES", d.max_odt_entries);
    e.integer("EVENT_CHANNEL", d.event_channel);
    e.boolean("EVENT_FIXED", d.event_fixed);
    e.end();
  }
  e.end();
  e.start("EVENT_LIST");
  for (const ModuleEvent& ev : x.event_list) {
    e.start("EVENT");
    e.optional("NAME", ev.name);
    e.optional("SHORT_NAME", ev.short_name);
    e.integer("CHANNEL_INDEX", ev.channel_index);
    e.integer("MAX_DAQ_LIST", ev.max_daq_list);
    e.integer("TIMECYCLE", ev.timecycle);
    e.integer("TIMEUNIT", ev.timeunit);
    e.end();
  }
  e.end();
  e.start("COMMANDS");
  for (const std::string& c : x.commands) e.text("COMMAND", c);
  e.end();
  e.boolean("IS_XCP", x.is_xcp);
  e.boolean("SYNCH_START_DAQS", x.synch_start_daqs);
  e.boolean("USE_SEED_KEY", x.use_seed_key);
  e.text("SEEDFILE_CAL", x.seedfile_cal);
  e.text("SEEDFILE_DAQ", x.seedfile_daq);
  e.text("SEEDFILE_PGM", x.seedfile_pgm);
  e.text("SEEDFILE_STIM", x.seedfile_stim);
  e.end();
}

}  // namespace

std::expected<std::string, ModuleXmlError> write_module_xml(const ModuleXml& m) {
  // Both named members are checked before anything is written, so a refused
  // record leaves no partial text behind.
  const std::string_view timestamp = name_of(kTimestampNames, m.config_ccpxcp.timestamp);
  if (timestamp.empty()) return std::unexpected(common::NotValidFor{m.config_ccpxcp.timestamp, "XcpTimestamp"});
  const std::string_view resolution = name_of(kTimestampResolutionNames, m.config_ccpxcp.timestamp_resolution);
  if (resolution.empty()) {
    return std::unexpected(common::NotValidFor{m.config_ccpxcp.timestamp_resolution, "XcpTimestampResolution"});
  }

  std::string out;
  out.reserve(2048 + 700 * (m.periodic_item_list.size() + m.polling_item_list.size()) +
              200 * m.config_item_list.size());
  out += "<?xml version=\"1.0\"?>\r\n";
  Emitter e(out);
  e.root("ZEZARIDAD");

  e.start("CONFIG");
  e.integer("CAN_BUS", m.can_bus);
  e.optional("GUID", m.guid);
  e.optional("NAME", m.name);
  e.integer("VERSION", m.version);
  e.integer("ADDRESS_SIZE", m.address_size);
  e.integer("DATA_SIZE", m.data_size);
  e.integer("DYNAMIC_IDENT_START", m.dynamic_ident_start);
  e.integer("DYNAMIC_SIGNAL", m.dynamic_signal);
  e.integer("MODULE_IDENT", m.module_ident);
  e.integer("TESTER_IDENT", m.tester_ident);
  e.boolean("IS_EXTENDED", m.is_extended);
  e.boolean("IS_CANFD", m.is_canfd);
  e.end();

  e.start("CONFIG_ITEM_LIST");
  for (const ModuleConfigItem& c : m.config_item_list) {
    e.start("CONFIG_ITEM");
    e.text("DATA", fenwyr_core::common::bytes_to_hex(c.data));
    e.integer("DELAY", c.delay);
    e.integer("ORDER", c.order);
    e.integer("TX_IDENT", c.tx_ident);
    e.integer("RX_IDENT", c.rx_ident);
    e.end();
  }
  e.end();

  write_xcp(e, m.config_ccpxcp, timestamp, resolution);

  e.start("PERIODIC_ITEM_LIST");
  for (const ModulePeriodicItem& p : m.periodic_item_list) {
    e.start("PERIODIC_ITEM");
    write_signal(e, p.signal);
    e.integer("MODE_BIT_COUNT", p.mode_bit_count);
    e.integer("MODE_START_BIT", p.mode_start_bit);
    e.integer("MODE_VALUE", p.mode_value);
    e.end();
  }
  e.end();

  e.start("POLLING_ITEM_LIST");
  for (const ModulePollingItem& p : m.polling_item_list) {
    e.start("POLLING_ITEM");
    write_signal(e, p.signal);
    e.integer("DELAY", p.delay);
    e.integer("ORDER", p.order);
    e.text("SERVICE", name_of(kServiceNames, static_cast<std::uint8_t>(p.service)));
    e.integer("TX_IDENT", p.tx_ident);
    e.integer("RX_IDENT", p.rx_ident);
    e.integer("UDS_SERVICE_ID", p.signal.uds_service_id);
    e.boolean("SHORT_UPLOAD", p.short_upload);
    e.optional("CHANNEL_NAME", p.channel_name);
    e.end();
  }
  e.end();

  e.end();
  return out;
}

}  // namespace fenwyr_files::xml_net
