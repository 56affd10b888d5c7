#pragma once
// The document layer of the ARXML import: element lookups by local name,
// texts, integers and numbers, descriptions, the index of SHORT-NAME paths
// and reference resolution. Nothing here fails: a missing element or an
// unreadable value is simply absent, and callers decide what to warn about.
//
// Walks over the tree are iterative, so a deeply nested document cannot
// exhaust the stack.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "arxml/document.hpp"

namespace fenwyr_files::arxml {

// A handle to one element of the parsed document; a null handle is "none".
// Two handles are the same element when they compare equal.
using Element = Node;

__extension__ using Int128 = __int128;

// The name without its namespace prefix.
std::string_view local_name(Element e);

// First child element with the local name.
Element child(Element e, std::string_view name);
// First element with the name below e (e itself excluded), document order.
Element descendant(Element e, std::string_view name);
// The same, e itself included.
Element in_subtree(Element e, std::string_view name);
// Raw value of the first attribute with the local name.
std::optional<std::string_view> attribute(Element e, std::string_view name);

// The next element after `cur` in a document-order walk of root's subtree
// (root excluded); null at the end.
Element next_in_subtree(Element root, Element cur);

// Calls f(element) for every element below root, in document order.
template <typename F>
void for_each_descendant(Element root, F&& f) {
  for (Element e = next_in_subtree(root, root); e; e = next_in_subtree(root, e)) f(e);
}

std::string element_text(Element e);
std::string short_name(Element e);
std::vector<Element> children_named(Element e, std::string_view name);

std::optional<Int128> parse_integer(std::string_view text);
std::optional<Int128> child_integer(Element e, std::string_view name);
std::optional<Int128> descendant_integer(Element e, std::string_view name);
std::optional<double> parse_number(std::string_view text);
std::optional<double> child_number(Element e, std::string_view name);
std::optional<std::string> description_text(Element e);

// Unicode white space removed at both ends.
std::string_view trim_unicode(std::string_view s);

// SHORT-NAME paths to elements. Kept as a tree of path segments rather than
// a map of whole path texts, so that memory grows with the number of
// elements and not with the square of the nesting depth; the lookups give
// exactly what a map of path texts would.
class PathIndex {
 public:
  PathIndex();
  // The node of `segment` below `parent` (0 is the empty path), made when
  // missing. A segment holding "/" stands for several path levels.
  std::uint32_t child_node(std::uint32_t parent, std::string_view segment);
  // Records the element for the node unless one is recorded already.
  void set_if_absent(std::uint32_t node, Element e);
  // The element under a path text ("/A/B"); null when none.
  Element find(std::string_view path) const;

 private:
  struct Key {
    std::uint32_t parent;
    std::string segment;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const;
  };
  std::unordered_map<Key, std::uint32_t, KeyHash> edges_;
  std::vector<Element> nodes_;
};

struct ArxmlContext {
  std::vector<std::string> warnings;
  const Document* document = nullptr;
  PathIndex path_index;
  // Older schemas give PDU lengths in bits.
  bool lengths_in_bits = false;
  bool container_headers_little_endian = false;
};

void build_path_index(ArxmlContext& ctx, Element root, std::string_view path);
Element resolve_reference(const ArxmlContext& ctx, Element reference);
void push_warning(ArxmlContext& ctx, std::string text);

}  // namespace fenwyr_files::arxml
