/*
 * Finds elements, reads their texts and numbers, and follows references in the XML tree. Names are
 * compared without their namespace prefix. The typed readers build on each other: a child is
 * found, element_text gathers and trims its text, and parse_integer or parse_number converts it,
 * with no value for a missing or unreadable one. References go through the path index in the
 * context, so build_path_index has to run before resolve_reference can find anything.
 */
#include "arxml/xml_util.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace fenwyr_files::arxml {

namespace {

// The code points Unicode counts as white space. The no-break space 0xA0 is among them, the
// zero-width space 0x200B is not.
constexpr bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point starting at i, with its length; a broken byte gives 0xFFFD.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  // A continuation byte in first place gets length 0 and counts as broken, as does a sequence cut
  // off by the end of the text. Broken input moves on by a single byte, so decoding picks up again
  // at the next good one.
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    // Each further byte adds six bits: E2 80 89 goes from 0x2 over 0x80 to 0x2009, a thin space.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, len};
}

// Start of the code point that ends at `end`.
std::size_t back_one(std::string_view s, std::size_t end) {
  // `end` must be above 0. At most three continuation bytes are stepped over, the most a UTF-8
  // sequence can have.
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

bool name_is(Element e, std::string_view name) { return e.is_element() && local_name(e) == name; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Digits of the base, all of them, into a 128-bit number; none on any other
// character, on no digit, or on overflow.
std::optional<Int128> read_digits(std::string_view s, int base) {
  if (s.empty()) return std::nullopt;
  // Shifted as an unsigned number, because 2^127 does not fit the signed type; taking one off
  // gives its maximum.
  constexpr Int128 kMax = static_cast<Int128>((static_cast<unsigned __int128>(1) << 127) - 1);
  Int128 v = 0;
  for (char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    // Also turns away digits too large for the base, such as 8 in an octal number. Letters must
    // already be in lower case.
    if (d < 0 || d >= base) return std::nullopt;
    // Tested before the multiplication, since signed overflow is undefined: v * base + d fits
    // exactly when v is at most (kMax - d) / base.
    if (v > (kMax - d) / base) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

// A decimal floating-point text: optional sign, digits, optional fraction,
// optional exponent; at least one digit before the exponent.
std::optional<double> read_float(std::string_view s) {
  std::string_view t = s;
  if (t.starts_with('+') || t.starts_with('-')) t.remove_prefix(1);
  // from_chars would also take words such as "inf" and "nan"; asking for a digit or a point after
  // the sign keeps them out.
  if (t.empty() || !((t[0] >= '0' && t[0] <= '9') || t[0] == '.')) return std::nullopt;
  // from_chars accepts a leading minus but no plus.
  if (s.starts_with('+')) s.remove_prefix(1);
  double v = 0.0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text has to be used up, so "12abc" is no number.
  if (p != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Overflow reads as infinity, like other float readers do.
    bool neg = s.starts_with('-');
    auto e = s.find_first_of("eE");
    // from_chars reports numbers that are too small in the same way as those that are too large,
    // and leaves v alone. The sign of the exponent tells them apart: "1e-400" reads as 0, "1e400"
    // as infinity.
    bool tiny = e != std::string_view::npos && s.substr(e + 1).starts_with('-');
    if (tiny) return neg ? -0.0 : 0.0;
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

// Converting a double outside the target range is undefined, hence the two checks. 2^127 itself
// does not fit but -2^127 does, so one comparison includes the limit and the other does not. NaN
// passes both checks and must be ruled out by the caller.
Int128 saturate_to_int128(double v) {
  constexpr double kLimit = 1.7014118346046923e38;  // 2^127
  constexpr Int128 kMax = static_cast<Int128>((static_cast<unsigned __int128>(1) << 127) - 1);
  if (v >= kLimit) return kMax;
  if (v < -kLimit) return -kMax - 1;
  return static_cast<Int128>(v);
}

}  // namespace

std::string_view local_name(Element e) {
  std::string_view n = e.name();
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

Element child(Element e, std::string_view name) {
  for (Element c = e.first_child(); c; c = c.next_sibling())
    if (name_is(c, name)) return c;
  return {};
}

// The next element after `cur` in document order, or none at the end of the subtree. Passing the
// root as `cur` starts the walk, and the root itself is not returned. It needs no recursion, so
// deep nesting costs no call stack.
Element next_in_subtree(Element root, Element cur) {
  // Document order over every node kind; callers want elements only.
  auto step = [&](Element n) -> Element {
    if (Element c = n.first_child()) return c;
    // Climbs until an ancestor has a next sibling. Stopping at the root keeps the walk from
    // running on into what follows the subtree.
    while (n && n != root) {
      if (Element s = n.next_sibling()) return s;
      n = n.parent();
    }
    return {};
  };
  for (Element n = step(cur); n; n = step(n))
    if (n.is_element()) return n;
  return {};
}

// Leaves out `e` itself; in_subtree is the variant that tests it first.
Element descendant(Element e, std::string_view name) {
  if (!e) return {};
  for (Element d = next_in_subtree(e, e); d; d = next_in_subtree(e, d))
    if (local_name(d) == name) return d;
  return {};
}

Element in_subtree(Element e, std::string_view name) {
  if (!e) return {};
  if (name_is(e, name)) return e;
  return descendant(e, name);
}

// Compares without the prefix. An attribute that is present but empty gives an empty view, a
// missing one gives no value.
std::optional<std::string_view> attribute(Element e, std::string_view name) {
  for (auto a = e.first_attribute(); a; a = a.next_attribute()) {
    std::string_view n = a.name();
    auto colon = n.find(':');
    if (colon != std::string_view::npos) n = n.substr(colon + 1);
    if (n == name) return std::string_view(a.value());
  }
  return std::nullopt;
}

// The result is a view into `s` and is valid only as long as that text. If all of it is white
// space, the first loop uses it up and the result is empty.
std::string_view trim_unicode(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    auto [cp, len] = decode_at(s, b);
    if (!is_unicode_space(cp)) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    std::size_t start = back_one(s, e);
    auto [cp, len] = decode_at(s, start);
    // If the code point found by stepping back does not end exactly at e, the bytes there are
    // broken, and trimming stops instead of cutting into them.
    if (start + len != e || !is_unicode_space(cp)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

std::string element_text(Element e) {
  if (!e) return {};
  // The usual case, an element holding its text itself, is read without
  // building a copy first.
  if (!e.first_child()) return std::string(trim_unicode(e.text()));
  std::string out;
  // Like the walk in next_in_subtree, but it stops at every kind of node, because text runs are
  // needed here.
  auto step = [&](Element n) -> Element {
    if (Element c = n.first_child()) return c;
    while (n && n != e) {
      if (Element s = n.next_sibling()) return s;
      n = n.parent();
    }
    return {};
  };
  // Text runs, and the texts elements hold themselves, in document order.
  for (Element n = step(e); n; n = step(n)) {
    // A node with children is passed over, as its text turns up again in them. An element holding
    // "a", a nested element with "b", and then "c" gives "abc".
    if (!n.first_child()) out += n.text();
  }
  return std::string(trim_unicode(out));
}

std::string short_name(Element e) { return element_text(child(e, "SHORT-NAME")); }

std::vector<Element> children_named(Element e, std::string_view name) {
  std::vector<Element> out;
  for (Element c = e.first_child(); c; c = c.next_sibling())
    if (name_is(c, name)) out.push_back(c);
  return out;
}

// Accepts an optional sign and then hexadecimal, binary, octal or decimal digits, or a float with
// a whole value: "0x1F" is 31, "0b101" is 5, "010" is 8 and "1e3" is 1000. A bad digit after 0x or
// 0b ends the attempt, with no other reading tried.
std::optional<Int128> parse_integer(std::string_view text) {
  std::string_view t = trim_unicode(text);
  if (t.empty()) return std::nullopt;
  bool neg = false;
  if (t.front() == '+' || t.front() == '-') {
    neg = t.front() == '-';
    t.remove_prefix(1);
  }
  std::string s = ascii_lower(t);
  std::optional<Int128> v;
  auto all_decimal = [](std::string_view x) {
    for (char c : x)
      if (c < '0' || c > '9') return false;
    return true;
  };
  if (s.starts_with("0x")) {
    v = read_digits(std::string_view(s).substr(2), 16);
    if (!v) return std::nullopt;
  } else if (s.starts_with("0b")) {
    v = read_digits(std::string_view(s).substr(2), 2);
    if (!v) return std::nullopt;
  } else if (s.starts_with('0') && all_decimal(s)) {
    v = read_digits(std::string_view(s).substr(1), 8);
    // Falls back to decimal when the digits are not octal, so "089" is 89. A plain "0" also comes
    // through here, since nothing is left after its leading zero.
    if (!v) v = read_digits(s, 10);
    if (!v) return std::nullopt;
  } else {
    v = read_digits(s, 10);
    if (!v) {
      // Catches "2.0" and "1e3", and also digit strings too long for 128 bits, which end up at the
      // largest value. "1.5" has a fraction and gives no value.
      auto f = read_float(s);
      if (!f || !std::isfinite(*f) || std::trunc(*f) != *f) return std::nullopt;
      v = saturate_to_int128(*f);
    }
  }
  return neg ? -*v : *v;
}

std::optional<Int128> child_integer(Element e, std::string_view name) {
  Element c = child(e, name);
  if (!c) return std::nullopt;
  return parse_integer(element_text(c));
}

std::optional<Int128> descendant_integer(Element e, std::string_view name) {
  Element c = in_subtree(e, name);
  if (!c) return std::nullopt;
  return parse_integer(element_text(c));
}

// The float reading goes first, so "010" is 10 here but 8 in parse_integer. The integer reading is
// left for forms such as "0x10".
std::optional<double> parse_number(std::string_view text) {
  std::string_view t = trim_unicode(text);
  std::string up(t);
  for (auto& c : up)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (up == "INF" || up == "+INF") return std::numeric_limits<double>::infinity();
  if (up == "-INF") return -std::numeric_limits<double>::infinity();
  if (up == "NAN") return std::numeric_limits<double>::quiet_NaN();
  if (auto f = read_float(t)) return f;
  if (auto i = parse_integer(t)) return static_cast<double>(*i);
  return std::nullopt;
}

std::optional<double> child_number(Element e, std::string_view name) {
  Element c = child(e, name);
  if (!c) return std::nullopt;
  return parse_number(element_text(c));
}

std::optional<std::string> description_text(Element e) {
  Element desc = child(e, "DESC");
  if (!desc) return std::nullopt;
  auto l2s = children_named(desc, "L-2");
  if (l2s.empty()) return std::nullopt;
  auto pick = [&](std::string_view lang) -> Element {
    for (Element l : l2s)
      if (attribute(l, "L") == lang) return l;
    return {};
  };
  // English goes first, then the text meant for all languages, then whichever comes first. If the
  // chosen one is empty there is no description; the others are not tried in its place.
  Element chosen = pick("EN");
  if (!chosen) chosen = pick("FOR-ALL");
  if (!chosen) chosen = l2s.front();
  auto text = element_text(chosen);
  if (text.empty()) return std::nullopt;
  return text;
}

std::size_t PathIndex::KeyHash::operator()(const Key& k) const {
  // The parent goes into the hash because the same name can occur under many packages, and those
  // keys would otherwise all collide.
  return std::hash<std::string>{}(k.segment) ^ (static_cast<std::size_t>(k.parent) * 0x9E3779B97F4A7C15ull);
}

// Node 0 is the root of all paths. It holds no element, and both the building and the lookup start
// from it.
PathIndex::PathIndex() { nodes_.push_back({}); }

// Follows the edges from `parent`, creating what is missing, and returns the last node. The
// segment may hold several steps: "A/B" gives a node for A and one below it for B. It is split
// just as find splits a path, so the two must be changed together.
std::uint32_t PathIndex::child_node(std::uint32_t parent, std::string_view segment) {
  std::uint32_t node = parent;
  std::size_t start = 0;
  while (true) {
    auto slash = segment.find('/', start);
    auto seg = segment.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    Key key{node, std::string(seg)};
    auto it = edges_.find(key);
    if (it == edges_.end()) {
      // A node's number is its index in nodes_, so it must be taken before the push.
      auto id = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back({});
      edges_.emplace(std::move(key), id);
      node = id;
    } else {
      node = it->second;
    }
    if (slash == std::string_view::npos) return node;
    start = slash + 1;
  }
}

// The first element at a path keeps it. As build_path_index goes in document order, the earliest
// of several equal paths wins.
void PathIndex::set_if_absent(std::uint32_t node, Element e) {
  if (!nodes_[node]) nodes_[node] = e;
}

// Only absolute paths are looked up. A step without an edge gives an empty element, and so does a
// node that was created only as a step on the way to another.
Element PathIndex::find(std::string_view path) const {
  if (!path.starts_with('/')) return {};
  path.remove_prefix(1);
  std::uint32_t node = 0;
  std::size_t start = 0;
  while (true) {
    auto slash = path.find('/', start);
    auto seg = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    auto it = edges_.find(Key{node, std::string(seg)});
    if (it == edges_.end()) return {};
    node = it->second;
    if (slash == std::string_view::npos) return nodes_[node];
    start = slash + 1;
  }
}

// Indexes everything below `root`, but not `root` itself. Elements without a SHORT-NAME hand their
// parent's node down, so wrappers add no step: a signal S in the ELEMENTS of package P is found as
// "/P/S".
void build_path_index(ArxmlContext& ctx, Element root, std::string_view path) {
  std::uint32_t base = 0;
  if (path.starts_with('/')) base = ctx.path_index.child_node(0, path.substr(1));
  // Pre-order walk with an explicit stack: each element is indexed before
  // its subtree, and its subtree before its next sibling.
  struct Item {
    Element e;
    std::uint32_t parent_node;
  };
  std::vector<Item> stack;
  auto push_children = [&](Element e, std::uint32_t node) {
    // The stack gives back the last entry first, so the children just added are reversed to come
    // out in document order. set_if_absent relies on that order when paths are equal.
    std::size_t mark = stack.size();
    for (Element c = e.first_child(); c; c = c.next_sibling()) {
      if (!c.is_element() || local_name(c) == "SHORT-NAME") continue;
      stack.push_back({c, node});
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
  };
  push_children(root, base);
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    std::uint32_t node = it.parent_node;
    if (Element sn = child(it.e, "SHORT-NAME")) {
      auto name = element_text(sn);
      if (!name.empty()) {
        node = ctx.path_index.child_node(it.parent_node, name);
        ctx.path_index.set_if_absent(node, it.e);
      }
    }
    push_children(it.e, node);
  }
}

namespace {

// "/" and the SHORT-NAMEs of the package and of every ancestor above it
// that has one, outermost first.
std::string package_path(Element package) {
  // Collected from the inside out and joined in reverse: package B inside package A gives "/A/B".
  std::vector<std::string> names;
  for (Element a = package; a && a.is_element(); a = a.parent()) {
    if (Element sn = child(a, "SHORT-NAME")) names.push_back(element_text(sn));
  }
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) out += "/" + *it;
  return out;
}

}  // namespace

// An absolute reference is looked up as it stands. A relative one is put behind a base path: that
// of a matching REFERENCE-BASE in the nearest enclosing package that has one, else the path of the
// package the reference stands in. The result is empty when nothing is found, and the caller
// decides whether to warn.
Element resolve_reference(const ArxmlContext& ctx, Element reference) {
  if (!reference) return {};
  std::string text = element_text(reference);
  if (text.empty()) return {};
  if (text.starts_with('/')) return ctx.path_index.find(text);

  auto label = attribute(reference, "BASE");
  std::optional<std::string> base;
  for (Element a = reference; a && a.is_element() && !base; a = a.parent()) {
    if (local_name(a) != "AR-PACKAGE") continue;
    Element bases = child(a, "REFERENCE-BASES");
    if (!bases) continue;
    for (Element rb : children_named(bases, "REFERENCE-BASE")) {
      // With a BASE attribute the label must match; without one the base marked as default is
      // taken.
      bool match = label ? element_text(child(rb, "SHORT-LABEL")) == *label
                         : element_text(child(rb, "IS-DEFAULT")) == "true";
      if (!match) continue;
      // If the matching base has no PACKAGE-REF, base stays unset and the search goes on in the
      // packages further out. The text has to be an absolute path, because find refuses any other.
      if (Element pr = child(rb, "PACKAGE-REF")) base = element_text(pr);
      break;
    }
  }
  if (!base) {
    // Outside every package the base stays empty, and the reference is looked up from the root.
    base = std::string();
    for (Element a = reference; a && a.is_element(); a = a.parent()) {
      if (local_name(a) == "AR-PACKAGE") {
        base = package_path(a);
        break;
      }
    }
  }
  // Slashes at the end would make an empty step in the key that matches nothing: "/Units/" and
  // "Volt" must become "/Units/Volt".
  std::string_view b = *base;
  while (b.ends_with('/')) b.remove_suffix(1);
  std::string key = std::string(b) + "/" + text;
  return ctx.path_index.find(key);
}

void push_warning(ArxmlContext& ctx, std::string text) { ctx.warnings.push_back(std::move(text)); }

}  // namespace fenwyr_files::arxml
