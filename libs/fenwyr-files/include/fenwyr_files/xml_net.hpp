#pragma once
// Module XML: the text file that describes one control unit on a CAN bus for
// the logger (its own settings, raw configuration requests, the CCP or XCP
// connection with DAQ lists, events and commands, periodic and polling
// items). The record below is its in-memory form; `write_module_xml` and
// `read_module_xml` turn one into the other, and a written text reads back
// into an equal record (except for the few values XML cannot carry: blank-only
// texts, CR, control characters, NaN and conversions that are not linear).
//
// Members are named after their elements in lower case (BYTE_ORDER itself
// is a system macro). Every default is the value a missing element reads as.

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_files/common.hpp"

namespace fenwyr_files::xml_net {

using common::ModuleXmlError;

// The one namespace of every element of the format; reader and writer share it.
inline constexpr std::string_view kModuleNamespace = "http://www.fenwyr.com/xml/ZezAridad";
inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

enum class ModuleDaqType : std::uint8_t { Static = 0, Dynamic = 1 };
enum class ModuleByteOrder : std::uint8_t { Intel = 0, Motorola = 1 };
enum class ModuleValueType : std::uint8_t { Unsigned = 0, Signed = 1, IEEEFloat = 2, IEEEDouble = 3, ASCII = 4, BYTES = 5 };
enum class ModuleService : std::uint8_t { UDS = 0, XCP = 1, CCP = 2 };

// A name of a table with its number.
struct NamedValue {
  std::string_view name;
  std::uint8_t value;
};
inline constexpr std::array<NamedValue, 2> kDaqTypeNames{{{"Static", 0}, {"Dynamic", 1}}};
inline constexpr std::array<NamedValue, 2> kByteOrderNames{{{"Intel", 0}, {"Motorola", 1}}};
inline constexpr std::array<NamedValue, 6> kValueTypeNames{
    {{"Unsigned", 0}, {"Signed", 1}, {"IEEEFloat", 2}, {"IEEEDouble", 3}, {"ASCII", 4}, {"BYTES", 5}}};
inline constexpr std::array<NamedValue, 3> kServiceNames{{{"UDS", 0}, {"XCP", 1}, {"CCP", 2}}};
// TIMESTAMP: the value is the time-stamp size in bytes.
inline constexpr std::array<NamedValue, 4> kTimestampNames{
    {{"NO_TIMESTAMP", 0}, {"SIZE_BYTE", 1}, {"SIZE_WORD", 2}, {"SIZE_DWORD", 4}}};
// TIMESTAMP_RESOLUTION: the value is the unit index.
inline constexpr std::array<NamedValue, 10> kTimestampResolutionNames{
    {{"UNIT_1NS", 0}, {"UNIT_10NS", 1}, {"UNIT_100NS", 2}, {"UNIT_1US", 3}, {"UNIT_10US", 4}, {"UNIT_100US", 5},
     {"UNIT_1MS", 6}, {"UNIT_10MS", 7}, {"UNIT_100MS", 8}, {"UNIT_1S", 9}}};

struct ModuleConfigItem {
  std::vector<std::uint8_t> data;
  std::int64_t delay = 0;
  std::uint8_t order = 0;
  std::uint32_t tx_ident = 0;
  std::uint32_t rx_ident = 0;
  friend bool operator==(const ModuleConfigItem&, const ModuleConfigItem&) = default;
};

struct ModuleDaqList {
  std::string name;
  std::uint8_t daq_index = 0;
  std::uint32_t ident = 0;
  std::uint64_t prescale = 0;
  std::string prescale_string;
  std::uint8_t max_odt = 0;
  std::int16_t first_pid = 0;
  std::uint8_t max_odt_entries = 0;
  std::uint8_t event_channel = 0;
  bool event_fixed = false;
  friend bool operator==(const ModuleDaqList&, const ModuleDaqList&) = default;
};

struct ModuleEvent {
  std::optional<std::string> name;
  std::optional<std::string> short_name;
  std::uint8_t channel_index = 0;
  std::int32_t max_daq_list = 0;
  std::uint32_t timecycle = 0;
  std::uint8_t timeunit = 0;
  friend bool operator==(const ModuleEvent&, const ModuleEvent&) = default;
};

struct ModuleXcpSettings {
  std::uint32_t cro = 0;
  std::uint32_t dto = 0;
  std::optional<std::string> name;
  std::uint16_t station_address = 0;
  std::uint32_t max_daq = 0;
  std::uint32_t max_events = 0;
  std::uint8_t min_daq = 0;
  ModuleDaqType daq_type = ModuleDaqType::Static;
  ModuleByteOrder byte_order = ModuleByteOrder::Intel;
  std::uint32_t baudrate = 0;
  std::uint32_t baudrate_fd = 0;
  std::uint16_t odt_size = 0;
  std::uint16_t odt_entry_size = 0;
  bool is_extended = false;
  bool is_canfd = false;
  // Size in bytes and unit index; other parts may store values the format
  // has no name for, which the writer refuses.
  std::uint8_t timestamp = 0;
  std::uint8_t timestamp_resolution = 0;
  std::vector<ModuleDaqList> daq_list;
  std::vector<ModuleEvent> event_list;
  std::vector<std::string> commands;
  bool is_xcp = true;
  bool synch_start_daqs = false;
  bool use_seed_key = false;
  std::string seedfile_cal;
  std::string seedfile_daq;
  std::string seedfile_pgm;
  std::string seedfile_stim;
  friend bool operator==(const ModuleXcpSettings&, const ModuleXcpSettings&) = default;
};

// How a signal's raw value becomes its physical value. Module XML carries
// only the linear form (FACTOR and OFFSET, the second and third coefficient
// of y = (a*x^2+b*x+c)/(d*x^2+e*x+f)).
enum class ModuleConversionKind : std::uint8_t { None = 0, Linear = 1, Other = 2 };

struct ModuleConversion {
  ModuleConversionKind kind = ModuleConversionKind::Linear;
  bool applies = true;
  std::array<double, 6> coefficients{0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  friend bool operator==(const ModuleConversion&, const ModuleConversion&) = default;
};

// The signal part of a periodic or polling item. FACTOR and OFFSET are the
// conversion's coefficients 1 and 2.
struct ModuleSignal {
  std::uint16_t bit_count = 0;
  ModuleValueType data_type = ModuleValueType::Unsigned;
  ModuleByteOrder endian = ModuleByteOrder::Intel;
  double maximum = 0.0;
  double minimum = 0.0;
  std::optional<std::string> name;
  std::uint32_t service_ident = 0;
  std::uint16_t start_bit = 0;
  std::optional<std::string> units;
  std::uint64_t mode = 0;
  std::uint8_t uds_service_id = 0;  // carried by polling items only
  ModuleConversion conversion;
  friend bool operator==(const ModuleSignal&, const ModuleSignal&) = default;
};

struct ModulePeriodicItem {
  ModuleSignal signal;
  std::uint8_t mode_bit_count = 0;
  std::int16_t mode_start_bit = 0;
  std::int32_t mode_value = 0;
  friend bool operator==(const ModulePeriodicItem&, const ModulePeriodicItem&) = default;
};

struct ModulePollingItem {
  ModuleSignal signal;
  std::int64_t delay = 0;
  std::uint8_t order = 0;
  ModuleService service = ModuleService::UDS;
  std::uint32_t tx_ident = 0;
  std::uint32_t rx_ident = 0;
  bool short_upload = false;
  std::optional<std::string> channel_name;
  friend bool operator==(const ModulePollingItem&, const ModulePollingItem&) = default;
};

struct ModuleXml {
  std::uint8_t can_bus = 0;
  std::optional<std::string> guid;
  std::optional<std::string> name;
  std::uint8_t version = 0;
  std::uint8_t address_size = 4;
  std::uint8_t data_size = 1;
  std::uint32_t dynamic_ident_start = 0xF200;
  std::uint32_t dynamic_signal = 0x6A0;
  std::uint32_t module_ident = 0x7E8;
  std::uint32_t tester_ident = 0x7E0;
  bool is_extended = false;
  bool is_canfd = false;
  std::vector<ModuleConfigItem> config_item_list;
  ModuleXcpSettings config_ccpxcp;
  std::vector<ModulePeriodicItem> periodic_item_list;
  std::vector<ModulePollingItem> polling_item_list;
  friend bool operator==(const ModuleXml&, const ModuleXml&) = default;
};

// ---- Writing ----

// The document text (UTF-8, CR LF line ends, two-space indent, no final line
// end). Fails only with NotValidFor for a TIMESTAMP or TIMESTAMP_RESOLUTION
// the format has no name for.
std::expected<std::string, ModuleXmlError> write_module_xml(const ModuleXml& module);

// ---- Reading ----

// Bytes of a module XML file as UTF-8 text: a byte-order mark, else the
// encoding label of the XML declaration, else UTF-8. Malformed sequences
// become U+FFFD; it never fails.
std::string decode_xml_text(std::span<const std::uint8_t> bytes);
inline std::string decode_xml_text(std::string_view bytes) {
  return decode_xml_text(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// One node of a document tree. Its texts and children are views into the
// XmlDocument that built it: they stay valid while that document lives.
// Kept small (40 bytes): a module file has hundreds of thousands of nodes.
class XmlNode {
 public:
  enum class Kind : std::uint8_t { Element, Text, Other };

  Kind kind() const { return kind_; }
  // Text: white space that carries nothing (no reference, no xml:space).
  bool ignorable() const { return ignorable_; }
  // Element: namespace URI (empty when in none) and local name.
  std::string_view namespace_uri() const { return {ns_, ns_size_}; }
  std::string_view name() const { return kind_ == Kind::Element ? value() : std::string_view(); }
  // Text: after line-end normalisation and reference expansion.
  std::string_view text() const { return kind_ == Kind::Text ? value() : std::string_view(); }
  // Element: its children in document order.
  std::span<const XmlNode> children() const { return {children_, child_count_}; }

 private:
  friend class XmlTreeBuilder;
  std::string_view value() const { return {value_, value_size_}; }

  const char* value_ = nullptr;
  const char* ns_ = nullptr;
  const XmlNode* children_ = nullptr;
  std::uint32_t value_size_ = 0;
  std::uint32_t ns_size_ = 0;
  std::uint32_t child_count_ = 0;
  Kind kind_ = Kind::Element;
  bool ignorable_ = false;
};

// The tree of one document: the document element and the storage all its
// nodes and texts refer to. Move-only; moving keeps every view valid.
class XmlDocument {
 public:
  const XmlNode& root() const { return nodes_.back(); }

 private:
  friend class XmlTreeBuilder;
  XmlDocument() = default;

  // The decoded text, parsed in place: names and texts are slices of it,
  // normalised where they stood (normalising never makes a text longer).
  std::unique_ptr<std::string> text_;
  std::vector<XmlNode> nodes_;  // reserved once: children spans point into it
};

// The document tree of the text, or Malformed with a description. Deep
// nesting is refused, never recursed into.
std::expected<XmlDocument, ModuleXmlError> build_document_tree(std::string text);

// The record from the document element (defaults for absent elements).
std::expected<ModuleXml, ModuleXmlError> read_module_document(const XmlNode& root);

// What decode_xml_text, build_document_tree and read_module_document give
// in turn. Plain files (such as the writer makes) are read in one pass
// without a tree, with the same result and the same errors.
std::expected<ModuleXml, ModuleXmlError> read_module_xml(std::span<const std::uint8_t> bytes);
inline std::expected<ModuleXml, ModuleXmlError> read_module_xml(std::string_view bytes) {
  return read_module_xml(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace fenwyr_files::xml_net
