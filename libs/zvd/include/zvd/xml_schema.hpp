#pragma once
// The configuration schema file (ZovConfig.xsd) as the configuration XML
// writer and reader use it: which child elements a block element may hold,
// which of them are hexBinary, and which may be left out. Also the error
// type that the schema loader and the configuration XML reader share.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zvd::xml {

// The one namespace of the configuration XML: written by the writer as the
// default namespace, required by the reader, and the schema's target
// namespace.
inline constexpr std::string_view kConfigNamespace = "http://www.fenwyr.com/xml/Kolven";

// The file name of the schema, as the writer names it in xsi:schemaLocation
// and as the programs look for it beside themselves.
inline constexpr std::string_view kSchemaFileName = "ZovConfig.xsd";

// Documents (configuration XML and schema text) larger than this are refused
// before they are parsed. Real configurations are a few hundred KiB, but one
// of 60,000 blocks (a full logger) is about 35 MB, and what the builder
// writes must load again; the limit only bounds the memory a parse can take.
inline constexpr std::size_t kMaxXmlBytes = 256u * 1024u * 1024u;

struct ConfigXmlError {
  enum class Kind : std::uint8_t {
    Xml,       // the configuration text is not well-formed XML (or a block could not be added)
    Schema,    // the schema text is not well-formed XML
    Convert,   // an element's text does not convert to its property's kind
    NoConfig,  // no usable configuration-block element
    TooLarge,  // the document exceeds kMaxXmlBytes
    // A text or list is longer than the property counting it can hold, so
    // the binary form could not say its size.
    TooLong,
  };

  Kind kind = Kind::Xml;
  std::string message;   // Xml, Schema, TooLong
  std::string element;   // Convert, TooLong: block element name
  std::string property;  // Convert: property name
  std::string value;     // Convert: the text that did not convert

  static ConfigXmlError xml(std::string message);
  static ConfigXmlError schema(std::string message);
  static ConfigXmlError convert(std::string element, std::string property, std::string value);
  static ConfigXmlError no_config();
  static ConfigXmlError too_large();
  static ConfigXmlError too_long(std::string element, std::string message);

  std::string text() const;
  bool operator==(const ConfigXmlError&) const = default;
};

// A text in double quotes with a backslash before a quote or backslash and
// control characters written as escapes (\n, \r, \t, \0, \u{1b}).
std::string quoted(std::string_view text);

struct XsdChild {
  std::string name;       // as written, compared case-sensitively
  std::string type_name;  // type attribute after its last colon; empty when absent
  std::uint32_t min_occurs = 1;
  bool operator==(const XsdChild&) const = default;
};

struct ConfigXsd {
  std::set<std::string, std::less<>> element_names;
  std::map<std::string, std::vector<XsdChild>, std::less<>> types;
};

// Parses the schema text (already read and decoded by the caller).
std::expected<ConfigXsd, ConfigXmlError> load_schema(std::string_view text);

// The child list that governs a block element of that name: present only when
// the name is both a top-level element and a top-level complex type.
const std::vector<XsdChild>* xsd_children(const ConfigXsd& xsd, std::string_view element_name);

const XsdChild* find_xsd_child(const std::vector<XsdChild>& children, std::string_view name);

}  // namespace zvd::xml
