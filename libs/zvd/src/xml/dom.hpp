#pragma once
// The read-only document tree the configuration XML and the schema are read
// through: pugixml with document type declarations refused, whitespace-only
// text kept, the text that opens an element kept as the element's value,
// and namespaces resolved here from the xmlns attributes.

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace zvd::xml::dom {

// A parsed document, or the parser's description of the first error.
std::variant<std::unique_ptr<pugi::xml_document>, std::string> parse(std::string_view text);

// The part of an element or attribute name after its prefix.
std::string_view local_name(std::string_view qualified);
inline std::string_view local_name(const pugi::xml_node& n) { return local_name(n.name()); }

// The namespace URI an element is in: its prefix (or the default namespace)
// looked up in the xmlns attributes of the element and its ancestors. Empty
// when the prefix is undeclared or there is no default namespace.
std::string_view namespace_uri(const pugi::xml_node& element);
// The namespace URI a prefix ("" for the default namespace) stands for at
// `from`: the xmlns attributes of `from` and its ancestors, nearest first.
std::string_view namespace_of_prefix(const pugi::xml_node& from, std::string_view prefix);
// The part of a qualified name before its colon; "" without one.
std::string_view prefix_of(std::string_view qualified);
// True when the element declares a namespace itself (an xmlns attribute).
bool declares_namespace(const pugi::xml_node& element);

// The character data that opens the element (before any child, comment or
// CDATA section), else the first child's when that is a CDATA section,
// else "".
std::string_view element_text(const pugi::xml_node& element);

}  // namespace zvd::xml::dom
