// The quick walk over a plain module file (see plain.hpp). It is stricter
// than pugixml everywhere: names are ASCII, attribute values hold no
// reference, no "<" and no control character, every tag is closed where
// pugixml closes it, and CDATA sections, processing instructions and
// document types are left to the full reader. On what it accepts it
// applies the document tree's own rules: namespaces, xml:space, references
// and the characters XML does not allow.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fenwyr_core/utf8.hpp"
#include "plain.hpp"

namespace fenwyr_files::xml_net::detail {
namespace {

bool xml_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Bytes of names: ASCII letters and "_" start one; digits, "-", "." and
// ":" may follow.
constexpr std::uint8_t kNameStart = 1;
constexpr std::uint8_t kNameChar = 2;

constexpr std::array<std::uint8_t, 256> name_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kNameStart | kNameChar;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kNameStart | kNameChar;
  t['_'] = kNameStart | kNameChar;
  for (int c = '0'; c <= '9'; ++c) t[c] = kNameChar;
  t['-'] = kNameChar;
  t['.'] = kNameChar;
  t[':'] = kNameChar;
  return t;
}
constexpr std::array<std::uint8_t, 256> kNameClasses = name_classes();

bool name_start(char c) { return (kNameClasses[static_cast<unsigned char>(c)] & kNameStart) != 0; }
bool name_char(char c) { return (kNameClasses[static_cast<unsigned char>(c)] & kNameChar) != 0; }

// Bytes of character data: most are taken as they come (the loop only
// notes whether any is not white space); the special ones stop it.
constexpr std::uint8_t kNotBlank = 1;
constexpr std::uint8_t kSpecial = 2;

constexpr std::array<std::uint8_t, 256> text_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) t[b] = kNotBlank;
  for (int b = 0; b < 0x20; ++b) t[b] = kSpecial;  // control characters
  t['\t'] = 0;
  t['\n'] = 0;
  t[' '] = 0;
  t['\r'] = kSpecial;
  t['&'] = kSpecial | kNotBlank;
  t['<'] = kSpecial;
  t[0xEF] = kSpecial | kNotBlank;  // U+FFFE and U+FFFF start with it
  return t;
}
constexpr std::array<std::uint8_t, 256> kTextClasses = text_classes();

class PlainWalk {
 public:
  PlainWalk(std::string_view text, PlainHandler& handler) : s_(text), handler_(handler) {}

  bool run() {
    if (s_.size() >= 0xFFFFFFFFu) return false;
    if (s_.starts_with("<?xml") && s_.size() > 5 && xml_space(s_[5])) {
      if (!declaration()) return false;
    }
    // Before the document element: white space and comments.
    while (true) {
      skip_space();
      if (!at('<')) return false;
      if (!at_comment()) break;
      if (!comment()) return false;
    }
    if (!start_tag()) return false;
    while (!open_.empty()) {
      if (!character_data()) return false;
      // At a "<".
      if (i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        if (!end_tag()) return false;
      } else if (at_comment()) {
        if (!comment() || !handler_.other()) return false;
      } else if (!start_tag()) {
        return false;
      }
    }
    // After it: white space and comments.
    while (true) {
      skip_space();
      if (i_ == s_.size()) return true;
      if (!at_comment() || !comment()) return false;
    }
  }

 private:
  struct Open {
    std::string_view qname;
    std::string_view default_ns;
    std::size_t first_prefix = 0;
    bool preserve = false;
  };
  struct Prefix {
    std::string_view prefix;
    std::string_view uri;
  };

  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool at_comment() const { return s_.substr(i_, 4) == "<!--"; }

  // "<!--" up to the first "-->"; pugixml ends its input at a NUL, so one
  // inside is left to it.
  bool comment() {
    const std::size_t end = s_.find("-->", i_ + 4);
    if (end == std::string_view::npos) return false;
    if (s_.substr(i_, end - i_).find('\0') != std::string_view::npos) return false;
    i_ = end + 3;
    return true;
  }

  // The hot loops step a local index: the member would be stored on every
  // byte.
  void skip_space() {
    std::size_t i = i_;
    while (i < s_.size() && xml_space(s_[i])) ++i;
    i_ = i;
  }

  // A name of ASCII letters, digits and "_-.", at most one ":" inside it.
  // `colon` receives the position of the ":" in it, or 0.
  std::string_view name(std::size_t& colon) {
    const std::size_t start = i_;
    colon = 0;
    if (start >= s_.size() || !name_start(s_[start])) return {};
    std::size_t i = start + 1;
    for (; i < s_.size() && name_char(s_[i]); ++i) {
      if (s_[i] != ':') continue;
      if (colon != 0) return {};
      colon = i - start;
    }
    i_ = i;
    if (colon != 0 && start + colon + 1 == i) return {};
    return s_.substr(start, i - start);
  }

  // name = "value" or 'value', with white space allowed around "=", ending
  // no further than `end`. Values that would need normalising are refused.
  bool attribute(std::size_t end, std::string_view& attr_name, std::string_view& value) {
    std::size_t colon = 0;
    attr_name = name(colon);
    if (attr_name.empty() || i_ >= end) return false;
    skip_space();
    if (i_ >= end || s_[i_] != '=') return false;
    ++i_;
    skip_space();
    if (i_ >= end || (s_[i_] != '"' && s_[i_] != '\'')) return false;
    const char quote = s_[i_++];
    const std::size_t start = i_;
    while (i_ < end && s_[i_] != quote) {
      const auto b = static_cast<unsigned char>(s_[i_]);
      if (b < 0x20 || b == '<' || b == '&') return false;
      ++i_;
    }
    if (i_ >= end) return false;
    value = s_.substr(start, i_ - start);
    ++i_;
    // pugixml wants white space or the end of the tag after a value.
    return i_ < end && (xml_space(s_[i_]) || s_[i_] == '>' || s_[i_] == '/' || s_[i_] == '?');
  }

  // "<?xml" and white space at the very start: its attributes up to "?>".
  bool declaration() {
    const std::size_t close = s_.find("?>", 5);
    if (close == std::string_view::npos) return false;
    i_ = 5;
    while (true) {
      skip_space();
      if (i_ == close) break;
      if (i_ > close) return false;
      std::string_view n, v;
      if (!attribute(close + 1, n, v)) return false;
      if (i_ != close && !xml_space(s_[i_])) return false;
    }
    i_ = close + 2;
    return true;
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

  bool start_tag() {
    if (open_.size() >= kMaxDepth) return false;
    ++i_;
    Open o;
    std::size_t colon = 0;
    o.qname = name(colon);
    if (o.qname.empty()) return false;
    o.preserve = open_.empty() ? false : open_.back().preserve;
    o.default_ns = open_.empty() ? std::string_view() : open_.back().default_ns;
    o.first_prefix = prefixes_.size();
    bool empty_element = false;
    while (true) {
      if (i_ >= s_.size()) return false;
      const char c = s_[i_];
      if (c == '>') {
        ++i_;
        break;
      }
      if (c == '/') {
        if (i_ + 1 >= s_.size() || s_[i_ + 1] != '>') return false;
        i_ += 2;
        empty_element = true;
        break;
      }
      if (!xml_space(c)) return false;
      skip_space();
      if (at('>') || at('/')) continue;
      std::string_view attr_name, value;
      if (!attribute(s_.size(), attr_name, value)) return false;
      if (attr_name == "xml:space") {
        o.preserve = value == "preserve";
      } else if (attr_name == "xmlns") {
        o.default_ns = value;
      } else if (attr_name.starts_with("xmlns:")) {
        prefixes_.push_back({attr_name.substr(6), value});
      }
    }
    std::string_view ns = o.default_ns;
    std::string_view local = o.qname;
    if (colon != 0) {
      const std::optional<std::string_view> bound = resolve(o.qname.substr(0, colon));
      if (!bound) return false;
      ns = *bound;
      local = o.qname.substr(colon + 1);
    }
    open_.push_back(o);
    if (!handler_.start_element(ns, local)) return false;
    return empty_element ? close() : true;
  }

  bool close() {
    prefixes_.resize(open_.back().first_prefix);
    open_.pop_back();
    return handler_.end_element();
  }

  bool end_tag() {
    if (open_.empty()) return false;
    i_ += 2;
    const std::string_view qname = open_.back().qname;
    if (!same_name(s_.substr(i_, qname.size()), qname)) return false;
    i_ += qname.size();
    if (i_ < s_.size() && name_char(s_[i_])) return false;
    skip_space();
    if (!at('>')) return false;
    ++i_;
    return close();
  }

  // The text up to the next "<" (which must come), checked and handed on.
  bool character_data() {
    const std::size_t start = i_;
    const std::size_t n = s_.size();
    const char* const p = s_.data();
    std::size_t i = start;
    std::uint8_t seen = 0;
    bool rewrite = false;  // a reference or a CR: the text differs from its bytes
    while (true) {
      std::uint8_t c = 0;
      while (i < n) {
        c = kTextClasses[static_cast<unsigned char>(p[i])];
        if ((c & kSpecial) != 0) break;
        seen |= c;
        ++i;
      }
      if (i >= n) return false;
      seen |= c;
      const char b = p[i];
      if (b == '<') break;
      if (b == '\r' || b == '&') {
        rewrite = true;
      } else if (b == '\xEF') {
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        if (i + 2 < n && p[i + 1] == '\xBF' && (p[i + 2] == '\xBE' || p[i + 2] == '\xBF')) return false;
      } else {
        return false;  // a control character
      }
      ++i;
    }
    i_ = i;
    if (i == start) return true;
    const std::string_view raw = s_.substr(start, i - start);
    // Blanks are ignorable unless xml:space keeps them; "&" counts as not
    // blank, so a text with a reference never is. Ignorable texts go as
    // written: nothing reads them.
    const bool ignorable = (seen & kNotBlank) == 0 && !open_.back().preserve;
    if (!rewrite || ignorable) return handler_.text(raw, ignorable);
    scratch_.clear();
    for (std::size_t k = 0; k < raw.size();) {
      const char c = raw[k];
      if (c == '&') {
        const auto ref = parse_reference(raw, k);
        if (!ref) return false;
        fenwyr_core::utf8::append(scratch_, ref->code);
        k += ref->length;
      } else if (c == '\r') {
        scratch_.push_back('\n');
        k += (k + 1 < raw.size() && raw[k + 1] == '\n') ? 2 : 1;
      } else {
        scratch_.push_back(c);
        ++k;
      }
    }
    return handler_.text(scratch_, false);
  }

  std::string_view s_;
  std::size_t i_ = 0;
  PlainHandler& handler_;
  std::vector<Open> open_;
  std::vector<Prefix> prefixes_;
  std::string scratch_;
};

}  // namespace

bool read_plain_document(std::string_view text, PlainHandler& handler) { return PlainWalk(text, handler).run(); }

}  // namespace fenwyr_files::xml_net::detail
