#include "xml/dom.hpp"

#include <fmt/format.h>

namespace zvd::xml::dom {

std::variant<std::unique_ptr<pugi::xml_document>, std::string> parse(std::string_view text) {
  auto doc = std::make_unique<pugi::xml_document>();
  // Whitespace-only text is part of a value ("  " is a valid name); comments
  // are kept so that an element whose first child is a comment has no text.
  // Document type declarations are parsed only to be refused: no entity of
  // an outside document ever takes part in a configuration.
  // The text that opens an element is kept as the element's own value
  // instead of as a child node (element_text reads it there): nearly every
  // element of a configuration holds one text, and the indentation that
  // opens each block and wrapper is text too, so the tree is built with
  // about a third fewer nodes, and every walk over children steps over
  // fewer of them.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata | pugi::parse_comments |
                           pugi::parse_doctype | pugi::parse_embed_pcdata;
  const pugi::xml_parse_result r =
      doc->load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!r) {
    return fmt::format("{} at offset {}", r.description(), r.offset);
  }
  for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_doctype) {
      return std::string("document type declarations are not allowed");
    }
  }
  if (!doc->document_element()) {
    return std::string("no root element");
  }
  return doc;
}

std::string_view local_name(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view prefix_of(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? std::string_view{} : qualified.substr(0, colon);
}

std::string_view namespace_of_prefix(const pugi::xml_node& from, std::string_view prefix) {
  std::string attr = "xmlns";
  if (!prefix.empty()) {
    attr += ':';
    attr += prefix;
  }
  for (pugi::xml_node n = from; n && n.type() == pugi::node_element; n = n.parent()) {
    if (const pugi::xml_attribute a = n.attribute(attr.c_str())) {
      return a.value();
    }
  }
  return {};
}

std::string_view namespace_uri(const pugi::xml_node& element) {
  return namespace_of_prefix(element, prefix_of(element.name()));
}

bool declares_namespace(const pugi::xml_node& element) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    if (name == "xmlns" || name.starts_with("xmlns:")) return true;
  }
  return false;
}

std::string_view element_text(const pugi::xml_node& element) {
  // Text that comes before any child is the element's own value (see
  // parse); the element is its own text holder exactly then, even when the
  // text is empty (a character reference to NUL), which value() alone
  // could not tell from no text at all.
  if (element.text().data() == element) return element.value();
  // Otherwise the first child is no text node but may be a CDATA section.
  // A missing child has the null type: one call answers both questions.
  const pugi::xml_node first = element.first_child();
  const pugi::xml_node_type type = first.type();
  if (type == pugi::node_pcdata || type == pugi::node_cdata) return first.value();
  return {};
}

}  // namespace zvd::xml::dom
