#pragma once
// The quick way through a module file. Files as the writer makes them (and
// most edited by hand) use a small part of XML: a declaration, elements with
// plain attributes, text with references, comments. `read_plain_document` walks such a
// text once, without building any tree, and hands each element and text to a
// handler. Whenever the text leaves that part, or anything about it would be
// an error, the walk stops and answers false: the caller then reads the text
// the full way (pugixml and the document tree), which alone decides every
// error. The walk therefore never accepts a text the full way refuses, and
// for every text it accepts it reports what the document tree would hold.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "fenwyr_files/xml_net.hpp"

namespace fenwyr_files::xml_net::detail {

// Far beyond any module file; keeps walks over the tree bounded.
inline constexpr std::size_t kMaxDepth = 256;

// The namespace the prefix "xml" is always bound to.
inline constexpr std::string_view kXmlPrefixNamespace = "http://www.w3.org/XML/1998/namespace";

// a == b for element names, eight bytes at a time and without a library
// call: names are short and compared once or twice per element.
inline bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t k = 0;
  for (; k + 8 <= a.size(); k += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a.data() + k, 8);
    std::memcpy(&y, b.data() + k, 8);
    if (x != y) return false;
  }
  for (; k < a.size(); ++k) {
    if (a[k] != b[k]) return false;
  }
  return true;
}

// One entity or character reference starting at s[at] == '&': the code point
// it stands for and its length in s, or the Malformed failure.
struct Reference {
  char32_t code = 0;
  std::size_t length = 0;
};
std::expected<Reference, ModuleXmlError> parse_reference(std::string_view s, std::size_t at);

// The text decode_xml_text would give for the bytes when that is the bytes
// themselves (UTF-8 that is well formed, with a byte-order mark dropped).
std::optional<std::string_view> undecoded_text(std::span<const std::uint8_t> bytes);

class PlainHandler {
 public:
  // Every answer false stops the walk.
  virtual bool start_element(std::string_view namespace_uri, std::string_view name) = 0;
  // The character data between two tags inside an element, line ends
  // normalised and references expanded; the view lasts until the next call.
  // Ignorable as in XmlNode; an ignorable text (white space only) is given
  // as written, CRs and all, since nothing reads it.
  virtual bool text(std::string_view text, bool ignorable) = 0;
  virtual bool end_element() = 0;
  // A comment inside an element.
  virtual bool other() = 0;

 protected:
  ~PlainHandler() = default;
};

// True when the whole text was walked; false when it has to be read the
// full way (the handler may then have seen part of it).
bool read_plain_document(std::string_view text, PlainHandler& handler);

}  // namespace fenwyr_files::xml_net::detail
