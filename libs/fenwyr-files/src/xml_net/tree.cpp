// Module XML text to a small document tree. pugixml does the tokenizing with
// reference expansion switched off, so that this code sees every reference
// as written: a blank written "&#32;" is significant text while a literal
// blank between elements is not, and only the five predefined entities and
// character references are ever expanded (a DOCTYPE is skipped, nothing
// external is loaded). Namespaces are resolved here as well.
//
// Walks are iterative and the nesting depth is bounded, so neither building
// nor destroying a tree can exhaust the stack.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "fenwyr_files/xml_net.hpp"
#include "plain.hpp"

namespace fenwyr_files::xml_net {
namespace {

using detail::kMaxDepth;
using detail::kXmlPrefixNamespace;
using detail::parse_reference;

std::unexpected<ModuleXmlError> malformed(std::string text) {
  return std::unexpected(ModuleXmlError(common::Malformed{std::move(text)}));
}

bool xml_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string hex_code(char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  for (char32_t v = c; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
  return "0x" + digits;
}

// The first character XML does not allow in character data, if any.
std::optional<char32_t> invalid_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return b;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    if (b == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF) {
      const auto last = static_cast<unsigned char>(s[i + 2]);
      if (last == 0xBE || last == 0xBF) return 0xFFF0 | (last & 0x0F);
    }
  }
  return std::nullopt;
}

bool allowed_reference_char(char32_t c) {
  return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

// Writes the UTF-8 form of c at out; returns the bytes written.
std::size_t put_utf8(char* out, char32_t c) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// The slice of the parsed buffer pugixml gives for a name or value. The
// buffer is ours (parsed in place), so it may be rewritten.
char* writable(const char* p) { return const_cast<char*>(p); }

// An attribute value as XML 1.0 normalises it, rewritten in place: literal
// white space becomes a blank, references are expanded.
std::expected<std::string_view, ModuleXmlError> attribute_value(const char* raw_ptr) {
  char* const p = writable(raw_ptr);
  const std::string_view raw(p);
  std::size_t w = 0;
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c == '&') {
      auto ref = parse_reference(raw, i);
      if (!ref) return std::unexpected(ref.error());
      i += ref->length;
      w += put_utf8(p + w, ref->code);
      continue;
    }
    if (c == '<') return malformed("'<' in an attribute value");
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && !xml_space(c)) return malformed("invalid character " + hex_code(b));
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    p[w++] = xml_space(c) ? ' ' : c;
    ++i;
  }
  return std::string_view(p, w);
}

// CR LF pairs and lone CRs become LF, in place; returns the new length.
std::size_t normalize_line_ends(char* p, std::size_t size) {
  std::size_t w = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i] == '\r') {
      p[w++] = '\n';
      if (i + 1 < size && p[i + 1] == '\n') ++i;
    } else {
      p[w++] = p[i];
    }
  }
  return w;
}

}  // namespace

// Builds the nodes of a document; the one place that fills XmlNode and
// XmlDocument.
class XmlTreeBuilder {
 public:
  static std::expected<XmlDocument, ModuleXmlError> build(std::string text);

 private:
struct Open {
  XmlNode node;
  bool preserve = false;
  std::string_view default_ns;
  std::size_t first_prefix = 0;  // this element's declarations in XmlTreeBuilder::prefixes_
  std::size_t first_child = 0;   // its block in the node array
  std::size_t child_count = 0;
  pugi::xml_node resume;         // where the walk goes on after this element
};

struct Prefix {
  std::string_view prefix;
  std::string_view uri;  // empty: undeclared again
};

  explicit XmlTreeBuilder(std::vector<XmlNode>& nodes) : nodes_(nodes) {}

  static XmlNode text_node(std::string_view text, bool ignorable) {
    XmlNode t;
    t.kind_ = XmlNode::Kind::Text;
    t.value_ = text.data();
    t.value_size_ = static_cast<std::uint32_t>(text.size());
    t.ignorable_ = ignorable;
    return t;
  }

  std::expected<void, ModuleXmlError> walk(pugi::xml_node document) {
    pugi::xml_node n = document.first_child();
    while (true) {
      if (!n) {
        // No more siblings: close the innermost open element, or stop at
        // the document level.
        if (open_.empty()) return {};
        const pugi::xml_node resume = open_.back().resume;
        close();
        n = resume;
        continue;
      }
      const pugi::xml_node next = n.next_sibling();
      switch (n.type()) {
        case pugi::node_element: {
          if (auto r = start(n); !r) return r;
          open_.back().resume = next;
          n = n.first_child();
          continue;
        }
        case pugi::node_pcdata:
          if (auto r = character_data(n.value()); !r) return r;
          break;
        case pugi::node_cdata:
          if (!open_.empty()) {
            char* const p = writable(n.value());
            const std::string_view text(p, normalize_line_ends(p, std::strlen(p)));
            if (const auto bad = invalid_character(text)) return malformed("invalid character " + hex_code(*bad));
            add_child(text_node(text, false));
          }
          break;
        case pugi::node_comment:
        case pugi::node_pi:
        case pugi::node_declaration:
          if (!open_.empty()) {
            XmlNode o;
            o.kind_ = XmlNode::Kind::Other;
            add_child(o);
          }
          break;
        default:
          break;  // the document type declaration
      }
      n = next;
    }
  }

  bool root_done() const { return root_done_; }

 private:
  // Each open element owns a block of the node array, sized by pugixml's
  // child count (every child gives at most one node), filled in order.
  void add_child(const XmlNode& node) {
    Open& parent = open_.back();
    nodes_[parent.first_child + parent.child_count++] = node;
  }

  std::expected<void, ModuleXmlError> start(pugi::xml_node e) {
    if (root_done_ && open_.empty()) return malformed("multiple root elements");
    if (open_.size() >= kMaxDepth) return malformed("elements nested too deeply");
    Open o;
    o.preserve = open_.empty() ? false : open_.back().preserve;
    o.default_ns = open_.empty() ? std::string_view() : open_.back().default_ns;
    o.first_prefix = prefixes_.size();
    for (const pugi::xml_attribute a : e.attributes()) {
      const std::string_view name = a.name();
      auto value = attribute_value(a.value());
      if (!value) return std::unexpected(value.error());
      if (name == "xml:space") {
        o.preserve = *value == "preserve";
      } else if (name == "xmlns") {
        o.default_ns = *value;
      } else if (name.starts_with("xmlns:")) {
        prefixes_.push_back({name.substr(6), *value});
      }
    }
    const std::string_view qname = e.name();
    const std::size_t colon = qname.find(':');
    if (colon == std::string_view::npos) {
      set_name(o.node, o.default_ns, qname);
    } else {
      const std::string_view prefix = qname.substr(0, colon);
      const std::optional<std::string_view> bound = resolve(prefix);
      if (!bound) return malformed("undeclared prefix " + std::string(prefix));
      set_name(o.node, *bound, qname.substr(colon + 1));
    }
    std::size_t children = 0;
    for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) ++children;
    // The bound makes this impossible; refuse rather than move the views.
    if (nodes_.size() + children >= nodes_.capacity()) return malformed("document too large");
    o.first_child = nodes_.size();
    nodes_.resize(nodes_.size() + children);  // within the reserved capacity: no view moves
    open_.push_back(o);
    return {};
  }

  std::optional<std::string_view> resolve(std::string_view prefix) const {
    if (prefix == "xml") return kXmlPrefixNamespace;
    for (auto it = prefixes_.rbegin(); it != prefixes_.rend(); ++it) {
      if (it->prefix == prefix) {
        if (it->uri.empty()) return std::nullopt;
        return it->uri;
      }
    }
    return std::nullopt;
  }

  void close() {
    Open top = open_.back();
    open_.pop_back();
    prefixes_.resize(top.first_prefix);
    top.node.children_ = nodes_.data() + top.first_child;
    top.node.child_count_ = static_cast<std::uint32_t>(top.child_count);
    if (open_.empty()) {
      if (!root_done_) nodes_.push_back(top.node);
      root_done_ = true;
    } else {
      add_child(top.node);
    }
  }

  // Character data with its references, rewritten in place as one text.
  std::expected<void, ModuleXmlError> character_data(const char* value) {
    char* const p = writable(value);
    const std::size_t size = std::strlen(p);
    const std::string_view raw(p, size);
    if (open_.empty()) {
      // Outside the document element only white space and references may
      // stand; both are dropped.
      for (std::size_t i = 0; i < size;) {
        if (raw[i] == '&') {
          auto ref = parse_reference(raw, i);
          if (!ref) return std::unexpected(ref.error());
          i += ref->length;
        } else if (xml_space(raw[i])) {
          ++i;
        } else {
          return malformed("text outside the root element");
        }
      }
      return {};
    }
    std::size_t w = 0;
    bool reference = false;
    bool blank = true;
    for (std::size_t i = 0; i < size;) {
      const char c = raw[i];
      if (c == '&') {
        auto ref = parse_reference(raw, i);
        if (!ref) return std::unexpected(ref.error());
        i += ref->length;
        w += put_utf8(p + w, ref->code);
        reference = true;
        continue;
      }
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x20 && !xml_space(c)) return malformed("invalid character " + hex_code(b));
      if (b == 0xEF && i + 2 < size && static_cast<unsigned char>(raw[i + 1]) == 0xBF) {
        const auto last = static_cast<unsigned char>(raw[i + 2]);
        if (last == 0xBE || last == 0xBF) return malformed("invalid character " + hex_code(0xFFF0 | (last & 0x0F)));
      }
      if (c == '\r') {
        p[w++] = '\n';
        i += (i + 1 < size && raw[i + 1] == '\n') ? 2 : 1;
        continue;
      }
      blank = blank && xml_space(c);
      p[w++] = c;
      ++i;
    }
    add_child(text_node(std::string_view(p, w), !reference && !open_.back().preserve && blank));
    return {};
  }

  static void set_name(XmlNode& e, std::string_view ns, std::string_view name) {
    e.ns_ = ns.data();
    e.ns_size_ = static_cast<std::uint32_t>(ns.size());
    e.value_ = name.data();
    e.value_size_ = static_cast<std::uint32_t>(name.size());
  }

  std::vector<XmlNode>& nodes_;
  std::vector<Open> open_;
  std::vector<Prefix> prefixes_;
  bool root_done_ = false;
};

namespace {

// Every node pugixml builds is markup (which starts with "<") or the text
// between two pieces of markup, so twice the count of "<" plus one bounds
// the nodes of the tree.
std::size_t node_bound(std::string_view text) {
  return 2 * static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) + 2;
}

}  // namespace

// The expansion of a reference is never longer than the reference (at most 4
// bytes of UTF-8 for at least 4 characters), which lets texts be expanded
// where they stand.
std::expected<detail::Reference, ModuleXmlError> detail::parse_reference(std::string_view s, std::size_t at) {
  const std::size_t limit = std::min(s.size(), at + 64);
  const std::size_t semi = s.substr(0, limit).find(';', at + 1);
  if (semi == std::string_view::npos || semi == at + 1) return malformed("invalid reference");
  const std::string_view name = s.substr(at + 1, semi - at - 1);
  detail::Reference ref;
  ref.length = semi - at + 1;
  if (name[0] == '#') {
    std::string_view digits = name.substr(1);
    int base = 10;
    if (!digits.empty() && digits[0] == 'x') {
      base = 16;
      digits.remove_prefix(1);
    }
    auto bad_number = [&] { return malformed("invalid character number &" + std::string(name) + ";"); };
    if (digits.empty()) return bad_number();
    char32_t value = 0;
    for (const char c : digits) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return bad_number();
      value = value * static_cast<char32_t>(base) + static_cast<char32_t>(d);
      if (value > 0x10FFFF) return bad_number();
    }
    if (value >= 0xD800 && value <= 0xDFFF) return bad_number();
    if (!allowed_reference_char(value)) return malformed("reference &" + std::string(name) + ";");
    ref.code = value;
    return ref;
  }
  for (const char c : name) {
    if (xml_space(c) || c == '&' || c == '<' || c == '"' || c == '\'') return malformed("invalid reference");
  }
  if (name == "lt") {
    ref.code = '<';
  } else if (name == "gt") {
    ref.code = '>';
  } else if (name == "amp") {
    ref.code = '&';
  } else if (name == "apos") {
    ref.code = '\'';
  } else if (name == "quot") {
    ref.code = '"';
  } else {
    return malformed("reference &" + std::string(name) + ";");
  }
  return ref;
}

std::expected<XmlDocument, ModuleXmlError> build_document_tree(std::string text) {
  return XmlTreeBuilder::build(std::move(text));
}

std::expected<XmlDocument, ModuleXmlError> XmlTreeBuilder::build(std::string text) {
  // Lengths are kept in 32 bits.
  if (text.size() >= 0xFFFFFFFFu) return malformed("document too large");
  XmlDocument doc;
  doc.text_ = std::make_unique<std::string>(std::move(text));
  std::string& buffer = *doc.text_;
  // pugixml ends its input at a NUL; the text before it is parsed and the
  // NUL itself is then the fault.
  const std::size_t nul = buffer.find('\0');
  const std::size_t parsed_size = nul == std::string::npos ? buffer.size() : nul;
  // pugixml gives up the last character of an in-place buffer to its own
  // terminator: let that be a NUL of ours.
  if (nul == std::string::npos) buffer.push_back('\0');

  // Counted before pugixml writes its terminators into the text.
  doc.nodes_.reserve(node_bound(std::string_view(buffer.data(), parsed_size)));
  pugi::xml_document parsed;
  constexpr unsigned kOptions = pugi::parse_fragment | pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi |
                                pugi::parse_ws_pcdata | pugi::parse_declaration;
  const pugi::xml_parse_result result =
      parsed_size == 0 ? pugi::xml_parse_result()
                       : parsed.load_buffer_inplace(buffer.data(), parsed_size + 1, kOptions, pugi::encoding_utf8);

  XmlTreeBuilder builder(doc.nodes_);
  // Faults before the reader's own are found on the part it did build.
  if (auto walked = builder.walk(parsed); !walked) return std::unexpected(walked.error());
  const bool ok = parsed_size == 0 || result;
  // pugixml reports elements still open at the end of the input as a tag
  // mismatch at its last character; a real mismatch lies inside an end tag.
  const bool open = !ok && result.status == pugi::status_end_element_mismatch &&
                    static_cast<std::size_t>(result.offset) + 1 >= parsed_size;
  if (!ok && !open) return malformed(result.description());
  if (nul != std::string::npos) {
    if (open) return malformed("invalid character 0x0");
    return malformed("text outside the root element");
  }
  if (open) return malformed("unexpected end of document");
  if (!builder.root_done()) return malformed("root element is missing");
  return doc;
}

}  // namespace fenwyr_files::xml_net
