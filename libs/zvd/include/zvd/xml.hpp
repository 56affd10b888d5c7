#pragma once
// The XML form of a logger configuration: the writer (byte-exact layout,
// schema-driven choice of elements) and the reader (namespace-checked,
// per-kind value parsing). Both consult the loaded schema file.

#include <zvd/blocks.hpp>
#include <zvd/xml_schema.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zvd::xml {

// Fixed texts of the document.
inline constexpr std::string_view kRootName = "KOLVENCONFIG";
inline constexpr std::string_view kVersionName = "VERSION-TYPE";
inline constexpr std::string_view kVersionText = "1.0.1";
inline constexpr std::string_view kBlocksName = "BLOCKS";
inline constexpr std::string_view kListSuffix = "_LIST";
inline constexpr std::string_view kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// Block-kind names (kind 0 "Unknown" to 47 "SIGNAL_FILTER"); empty above 47.
std::string_view kind_name(std::uint16_t kind);
// The block element name: the kind name in upper case.
std::string element_name(std::uint16_t kind);
// Kind of a block element name, ASCII case ignored; none for no kind.
std::optional<std::uint16_t> kind_from_name(std::string_view name);

// The element tree the writer builds before serialising it.
struct XmlElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<XmlElement> children;
  std::optional<std::string> text;  // used only when there are no children
};

// Escapes a text for element content (line ends become CR LF) or for an
// attribute value. Characters XML 1.0 forbids are dropped and bytes that are
// not UTF-8 become U+FFFD, so that every written document can be read back.
std::string escape_xml(std::string_view text, bool attribute);
void serialize_element(const XmlElement& element, std::string& out, std::size_t depth);

// Text form of a value as the writer prints it.
std::string value_text(const blocks::PropValue& value);
bool values_equal(const blocks::PropValue& a, const blocks::PropValue& b);
std::vector<blocks::PropValue> list_items(const blocks::PropValue& value);

XmlElement block_element(const blocks::ConfigBlock& block, const ConfigXsd& xsd);

// The whole document: UTF-8 with a byte-order mark, CR LF line ends, no line
// end after the root's end tag.
std::string write_config_xml(const blocks::ZvdConfig& config, const ConfigXsd& xsd);

// Parsing of element texts by declared kind (45 U8 ... 54 Text, 0..44 an
// enumeration); none when the text does not convert.
std::optional<std::int64_t> parse_int(std::string_view text);
std::optional<blocks::PropValue> parse_value(std::uint8_t declared_kind, std::string_view text);

// Reads a configuration document. The configuration holds the configuration
// block, the single-instance blocks and the block list, every block at the
// newest schema version of its kind.
std::expected<blocks::ZvdConfig, ConfigXmlError> read_config_xml(std::string_view text,
                                                                  const ConfigXsd& xsd);

}  // namespace zvd::xml
