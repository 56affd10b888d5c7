// Loading the configuration schema: only the three facts the writer and the
// reader use are kept (child names, hexBinary types, minOccurs 0).

#include <zvd/xml_schema.hpp>

#include <fmt/format.h>

#include <cstring>
#include <memory>
#include <variant>

#include "xml/dom.hpp"

namespace zvd::xml {

// Each factory from here to too_long fills just the fields that text() prints for its kind, so a
// new kind needs both a factory and a case in text().
ConfigXmlError ConfigXmlError::xml(std::string message) {
  ConfigXmlError e;
  e.kind = Kind::Xml;
  e.message = std::move(message);
  return e;
}

ConfigXmlError ConfigXmlError::schema(std::string message) {
  ConfigXmlError e;
  e.kind = Kind::Schema;
  e.message = std::move(message);
  return e;
}

ConfigXmlError ConfigXmlError::convert(std::string element, std::string property,
                                       std::string value) {
  ConfigXmlError e;
  e.kind = Kind::Convert;
  e.element = std::move(element);
  e.property = std::move(property);
  e.value = std::move(value);
  return e;
}

ConfigXmlError ConfigXmlError::no_config() {
  ConfigXmlError e;
  e.kind = Kind::NoConfig;
  return e;
}

ConfigXmlError ConfigXmlError::too_large() {
  ConfigXmlError e;
  e.kind = Kind::TooLarge;
  return e;
}

ConfigXmlError ConfigXmlError::too_long(std::string element, std::string message) {
  ConfigXmlError e;
  e.kind = Kind::TooLong;
  e.element = std::move(element);
  e.message = std::move(message);
  return e;
}

// Makes a value visible inside an error message: quotes, backslashes and control bytes are
// escaped, and bytes from 0x80 up pass unchanged so UTF-8 text stays readable.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the u < 0x20 test below
    // as a control character; the unsigned copy prevents that.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", u);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string ConfigXmlError::text() const {
  switch (kind) {
    case Kind::Xml: return "XML: " + message;
    case Kind::Schema: return "schema: " + message;
    case Kind::Convert:
      return "block " + element + ": cannot convert " + quoted(value) + " for " + property;
    case Kind::NoConfig: return "no CONFIG element";
    case Kind::TooLarge:
      return fmt::format("XML: the document is larger than {} MiB", kMaxXmlBytes / (1024 * 1024));
    case Kind::TooLong: return "block " + element + ": " + message;
  }
  // Reached only when kind holds a number outside the cases above.
  return {};
}

namespace {

// minOccurs: an optional "+" and decimal digits up to 2^32 - 1; anything
// else (including surrounding white space) counts as absent, that is 1.
std::uint32_t parse_min_occurs(const pugi::xml_attribute& a) {
  if (!a) return 1;
  std::string_view s = a.value();
  // Only one sign is removed: "+5" gives 5, while "++5" meets the second plus in the loop and
  // gives 1.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 1;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return 1;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps v below 2^32 before the next multiplication, so a digit
    // string of any length cannot overflow 64 bits. "4294967295" is accepted, "4294967296" gives
    // 1.
    if (v > 0xFFFFFFFFull) return 1;
  }
  return static_cast<std::uint32_t>(v);
}

// Drops the namespace prefix, so "xs:hexBinary" becomes "hexBinary", the form the writer compares
// with. A missing attribute gives an empty string.
std::string type_after_colon(const pugi::xml_attribute& a) {
  if (!a) return {};
  const std::string_view s = a.value();
  const auto colon = s.rfind(':');
  return std::string(colon == std::string_view::npos ? s : s.substr(colon + 1));
}

// Attributes are matched by local name, so xs:name and name are the same.
pugi::xml_attribute attr(const pugi::xml_node& n, std::string_view local) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    if (dom::local_name(a.name()) == local) return a;
  }
  return {};
}

}  // namespace

// Reads only the direct children of the root, in one pass. The size is tested before parsing and
// has its own error kind; a parse failure is reported as Schema, not Xml, so the message tells
// which document was bad.
std::expected<ConfigXsd, ConfigXmlError> load_schema(std::string_view text) {
  if (text.size() > kMaxXmlBytes) return std::unexpected(ConfigXmlError::too_large());
  auto parsed = dom::parse(text);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    return std::unexpected(ConfigXmlError::schema(std::move(*message)));
  }
  // parsed owns the document, and the node and attribute handles below point into it, so it has to
  // outlive the loop.
  const auto& doc = std::get<std::unique_ptr<pugi::xml_document>>(parsed);
  ConfigXsd xsd;
  for (pugi::xml_node child : doc->document_element().children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view local = dom::local_name(child);
    const pugi::xml_attribute name = attr(child, "name");
    // A declaration without a name cannot be looked up later, so it is skipped rather than treated
    // as an error.
    if (!name) continue;
    if (local == "element") {
      xsd.element_names.emplace(name.value());
    } else if (local == "complexType") {
      // Only the first sequence, choice or all directly under the type is used; one nested deeper,
      // as inside an extension, is not found.
      pugi::xml_node compositor;
      for (pugi::xml_node c : child.children()) {
        if (c.type() != pugi::node_element) continue;
        const std::string_view l = dom::local_name(c);
        if (l == "sequence" || l == "choice" || l == "all") {
          compositor = c;
          break;
        }
      }
      // Without a compositor the type is not recorded at all, whereas an empty compositor records
      // an empty list. xsd_children returns null for the first and an empty vector for the second.
      if (!compositor) continue;
      std::vector<XsdChild> list;
      for (pugi::xml_node e : compositor.children()) {
        // Elements inside a nested compositor are not collected, and those without a name, such as
        // a ref, are passed over below.
        if (e.type() != pugi::node_element || dom::local_name(e) != "element") continue;
        const pugi::xml_attribute ename = attr(e, "name");
        if (!ename) continue;
        list.push_back(XsdChild{ename.value(), type_after_colon(attr(e, "type")),
                                parse_min_occurs(attr(e, "minOccurs"))});
      }
      // When two types share a name, the later one replaces the earlier list.
      xsd.types.insert_or_assign(std::string(name.value()), std::move(list));
    }
  }
  return xsd;
}

// Needs a top-level element and a complex type with this same name; the element's own type
// attribute is not consulted. The pointer refers into xsd, so it is valid only while that entry
// exists.
const std::vector<XsdChild>* xsd_children(const ConfigXsd& xsd, std::string_view element_name) {
  if (!xsd.element_names.contains(element_name)) return nullptr;
  const auto it = xsd.types.find(element_name);
  return it == xsd.types.end() ? nullptr : &it->second;
}

// The match is case-sensitive and the first of duplicate names wins. The result points into
// children and must not outlive it.
const XsdChild* find_xsd_child(const std::vector<XsdChild>& children, std::string_view name) {
  for (const XsdChild& c : children) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace zvd::xml
