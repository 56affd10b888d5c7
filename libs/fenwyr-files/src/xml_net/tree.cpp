// Module XML text to a small document tree. pugixml does the tokenizing with
// reference expansion switched off, so that this code sees every reference
// as written: a blank written "&#32;" is significant text while a literal
// blank between elements is not, and only the five predefined entities and
// character references are ever expanded (a DOCTYPE is skipped, nothing
// external is loaded). Namespaces are resolved here as well.
//
// Walks are iterative and the nesting depth is bounded, so neither building
// nor destroying a tree can exhaust the stack.

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "fenwyr_core/utf8.hpp"
#include "fenwyr_files/xml_net.hpp"

namespace fenwyr_files::xml_net {
namespace {

namespace utf8 = fenwyr_core::utf8;

// Far beyond any module file; keeps recursive destruction of the tree safe.
constexpr std::size_t kMaxDepth = 256;

constexpr std::string_view kXmlPrefixNamespace = "http://www.w3.org/XML/1998/namespace";

std::unexpected<ModuleXmlError> malformed(std::string text) {
  return std::unexpected(ModuleXmlError(common::Malformed{std::move(text)}));
}

bool xml_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool all_xml_space(std::string_view s) {
  for (const char c : s) {
    if (!xml_space(c)) return false;
  }
  return true;
}

std::string hex_code(char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits;
  for (char32_t v = c; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
  return "0x" + digits;
}

// CR LF pairs and lone CRs become LF.
void append_normalized(std::string& out, std::string_view s) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') continue;
    out.append(s.substr(run, i - run));
    out.push_back('\n');
    if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    run = i + 1;
  }
  out.append(s.substr(run));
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

// One reference starting at s[at] == '&': its expansion and its length, or
// the failure text.
struct Reference {
  std::string expansion;
  std::size_t length = 0;
};

std::expected<Reference, ModuleXmlError> parse_reference(std::string_view s, std::size_t at) {
  const std::size_t semi = s.find(';', at + 1);
  const std::size_t limit = std::min(s.size(), at + 64);
  if (semi == std::string_view::npos || semi >= limit || semi == at + 1) return malformed("invalid reference");
  const std::string_view name = s.substr(at + 1, semi - at - 1);
  Reference ref;
  ref.length = semi - at + 1;
  if (name[0] == '#') {
    std::string_view digits = name.substr(1);
    int base = 10;
    if (!digits.empty() && digits[0] == 'x') {
      base = 16;
      digits.remove_prefix(1);
    }
    if (digits.empty()) return malformed("invalid character number &" + std::string(name) + ";");
    char32_t value = 0;
    for (const char c : digits) {
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) return malformed("invalid character number &" + std::string(name) + ";");
      value = value * base + static_cast<char32_t>(d);
      if (value > 0x10FFFF) return malformed("invalid character number &" + std::string(name) + ";");
    }
    if (value >= 0xD800 && value <= 0xDFFF) return malformed("invalid character number &" + std::string(name) + ";");
    if (!allowed_reference_char(value)) return malformed("reference &" + std::string(name) + ";");
    utf8::append(ref.expansion, value);
    return ref;
  }
  for (const char c : name) {
    if (xml_space(c) || c == '&' || c == '<' || c == '"' || c == '\'') return malformed("invalid reference");
  }
  if (name == "lt") {
    ref.expansion = "<";
  } else if (name == "gt") {
    ref.expansion = ">";
  } else if (name == "amp") {
    ref.expansion = "&";
  } else if (name == "apos") {
    ref.expansion = "'";
  } else if (name == "quot") {
    ref.expansion = "\"";
  } else {
    return malformed("reference &" + std::string(name) + ";");
  }
  return ref;
}

// An attribute value as XML 1.0 normalises it: literal white space becomes
// a blank, references are expanded (their characters are kept as they are).
std::expected<std::string, ModuleXmlError> attribute_value(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size();) {
    const char c = raw[i];
    if (c == '&') {
      auto ref = parse_reference(raw, i);
      if (!ref) return std::unexpected(ref.error());
      out += ref->expansion;
      i += ref->length;
      continue;
    }
    if (c == '<') return malformed("'<' in an attribute value");
    if (c == '\r') {
      out.push_back(' ');
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else if (c == '\t' || c == '\n') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
    ++i;
  }
  if (const auto bad = invalid_character(out)) {
    // References were checked on their own; a literal control is a fault.
    return malformed("invalid character " + hex_code(*bad));
  }
  return out;
}

using Namespace = std::shared_ptr<const std::string>;

struct Open {
  XmlNode node;
  bool preserve = false;
  Namespace default_ns;
  std::vector<std::pair<std::string, Namespace>> prefixes;  // declared on this element
  pugi::xml_node resume;  // where the walk goes on after this element
};

class Builder {
 public:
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
          flush();
          if (!open_.empty()) {
            XmlNode t;
            t.kind = XmlNode::Kind::Text;
            append_normalized(t.text, n.value());
            if (const auto bad = invalid_character(t.text)) return malformed("invalid character " + hex_code(*bad));
            open_.back().node.children.push_back(std::move(t));
          }
          break;
        case pugi::node_comment:
        case pugi::node_pi:
        case pugi::node_declaration:
          flush();
          if (!open_.empty()) {
            XmlNode o;
            o.kind = XmlNode::Kind::Other;
            open_.back().node.children.push_back(std::move(o));
          }
          break;
        default:
          break;  // the document type declaration
      }
      n = next;
    }
  }

  bool root_done() const { return root_.has_value(); }
  std::optional<XmlNode>& root() { return root_; }

 private:
  std::expected<void, ModuleXmlError> start(pugi::xml_node e) {
    flush();
    if (root_ && open_.empty()) return malformed("multiple root elements");
    if (open_.size() >= kMaxDepth) return malformed("elements nested too deeply");
    Open o;
    o.preserve = open_.empty() ? false : open_.back().preserve;
    o.default_ns = open_.empty() ? nullptr : open_.back().default_ns;
    for (const pugi::xml_attribute a : e.attributes()) {
      const std::string_view name = a.name();
      auto value = attribute_value(a.value());
      if (!value) return std::unexpected(value.error());
      if (name == "xml:space") {
        o.preserve = *value == "preserve";
      } else if (name == "xmlns") {
        o.default_ns = value->empty() ? nullptr : intern(*value);
      } else if (name.starts_with("xmlns:")) {
        o.prefixes.emplace_back(std::string(name.substr(6)), value->empty() ? nullptr : intern(*value));
      }
    }
    const std::string_view qname = e.name();
    const std::size_t colon = qname.find(':');
    if (colon == std::string_view::npos) {
      o.node.ns = o.default_ns;
      o.node.name = std::string(qname);
    } else {
      const std::string_view prefix = qname.substr(0, colon);
      auto bound = resolve(prefix, o);
      if (!bound) return malformed("undeclared prefix " + std::string(prefix));
      o.node.ns = *bound;
      o.node.name = std::string(qname.substr(colon + 1));
    }
    open_.push_back(std::move(o));
    return {};
  }

  std::optional<Namespace> resolve(std::string_view prefix, const Open& current) {
    if (prefix == "xml") return intern(kXmlPrefixNamespace);
    auto find_in = [&](const Open& o) -> std::optional<std::optional<Namespace>> {
      for (auto it = o.prefixes.rbegin(); it != o.prefixes.rend(); ++it) {
        if (it->first == prefix) {
          if (!it->second) return std::optional<Namespace>();  // undeclared again
          return std::optional<Namespace>(it->second);
        }
      }
      return std::nullopt;
    };
    if (auto r = find_in(current)) return *r;
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
      if (auto r = find_in(*it)) return *r;
    }
    return std::nullopt;
  }

  // The same URI text shares one string across the tree.
  Namespace intern(std::string_view uri) {
    for (const Namespace& n : namespaces_) {
      if (*n == uri) return n;
    }
    namespaces_.push_back(std::make_shared<const std::string>(uri));
    return namespaces_.back();
  }

  void close() {
    flush();
    Open top = std::move(open_.back());
    open_.pop_back();
    if (open_.empty()) {
      root_ = std::move(top.node);
    } else {
      open_.back().node.children.push_back(std::move(top.node));
    }
  }

  std::expected<void, ModuleXmlError> character_data(std::string_view s) {
    std::size_t run = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
      if (i < s.size() && s[i] != '&') continue;
      if (auto r = plain_text(s.substr(run, i - run)); !r) return r;
      if (i == s.size()) break;
      auto ref = parse_reference(s, i);
      if (!ref) return std::unexpected(ref.error());
      pending_.append(ref->expansion);
      pending_event_ = true;
      pending_reference_ = true;
      i += ref->length - 1;
      run = i + 1;
    }
    return {};
  }

  std::expected<void, ModuleXmlError> plain_text(std::string_view s) {
    if (s.empty()) return {};
    if (open_.empty()) {
      if (all_xml_space(s)) return {};
      return malformed("text outside the root element");
    }
    const std::size_t from = pending_.size();
    append_normalized(pending_, s);
    if (const auto bad = invalid_character(std::string_view(pending_).substr(from))) {
      return malformed("invalid character " + hex_code(*bad));
    }
    pending_event_ = true;
    return {};
  }

  void flush() {
    if (!pending_event_) return;
    if (!open_.empty()) {
      XmlNode t;
      t.kind = XmlNode::Kind::Text;
      t.ignorable = !pending_reference_ && !open_.back().preserve && all_xml_space(pending_);
      t.text = std::move(pending_);
      open_.back().node.children.push_back(std::move(t));
    }
    pending_.clear();
    pending_event_ = false;
    pending_reference_ = false;
  }

  std::vector<Open> open_;
  std::optional<XmlNode> root_;
  std::vector<Namespace> namespaces_;
  std::string pending_;
  bool pending_event_ = false;
  bool pending_reference_ = false;
};

// pugixml reports elements left open at the end of the input as a tag
// mismatch; a real mismatch is reported right after the "</" of an end tag.
bool open_at_end(const pugi::xml_parse_result& r, std::string_view text) {
  if (r.status != pugi::status_end_element_mismatch) return false;
  const auto at = static_cast<std::size_t>(r.offset);
  return !(at >= 2 && at <= text.size() && text.substr(at - 2, 2) == "</");
}

}  // namespace

std::expected<XmlNode, ModuleXmlError> build_document_tree(std::string_view text) {
  // pugixml ends its input at a NUL; the text before it is parsed and the
  // NUL itself is then the fault.
  const std::size_t nul = text.find('\0');
  const std::string_view parsed = text.substr(0, nul);

  pugi::xml_document doc;
  constexpr unsigned kOptions = pugi::parse_fragment | pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi |
                                pugi::parse_ws_pcdata | pugi::parse_declaration;
  const pugi::xml_parse_result result = doc.load_buffer(parsed.data(), parsed.size(), kOptions, pugi::encoding_utf8);

  Builder builder;
  // Faults before the reader's own are found on the part it did build.
  if (auto walked = builder.walk(doc); !walked) return std::unexpected(walked.error());
  const bool open = result ? false : open_at_end(result, parsed);
  if (!result && !open) return malformed(result.description());
  if (nul != std::string_view::npos) {
    if (open) return malformed("invalid character 0x0");
    return malformed("text outside the root element");
  }
  if (open) return malformed("unexpected end of document");
  if (!builder.root_done()) return malformed("root element is missing");
  return std::move(*builder.root());
}

}  // namespace fenwyr_files::xml_net
