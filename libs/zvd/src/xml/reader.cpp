// The configuration XML reader: lenient about everything but malformed XML,
// a missing configuration block, values that do not convert, and repeated
// block UIDs.

#include <zvd/blocks/schema.hpp>
#include <zvd/xml.hpp>

#include <fenwyr_core/common.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <variant>

#include "xml/dom.hpp"

namespace zvd::xml {

using blocks::ConfigBlock;
using blocks::Mode;
using blocks::Property;
using blocks::PropValue;

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// An optional sign, then at least one digit of the radix, nothing else;
// inside the signed 64-bit range.
std::optional<std::int64_t> read_signed(std::string_view s, int radix) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    const int d = radix == 16 ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (d < 0) return std::nullopt;
    if (v > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) /
                static_cast<unsigned>(radix)) {
      return std::nullopt;
    }
    v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    if (v > std::uint64_t{1} << 63) return std::nullopt;
  }
  if (negative) return v == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                                   : -static_cast<std::int64_t>(v);
  if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(v);
}

// A decimal number with an optional leading "+", inside 0..max; no sign
// otherwise and no white space.
std::optional<std::uint64_t> read_unsigned(std::string_view s, std::uint64_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > max) return std::nullopt;
  }
  return v;
}

// The standard decimal floating-point syntax, or inf, infinity or nan in
// any letter case; an out-of-range exponent gives infinity or zero.
template <class F>
std::optional<F> read_float(std::string_view text) {
  std::string_view s = trim(text);
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  const F sign = negative ? F(-1) : F(1);
  if (iequal(body, "inf") || iequal(body, "infinity")) {
    return sign * std::numeric_limits<F>::infinity();
  }
  if (iequal(body, "nan")) return std::numeric_limits<F>::quiet_NaN();
  // digits [. digits] [e [sign] digits], with at least one mantissa digit
  std::size_t i = 0, mantissa = 0;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++mantissa;
  }
  if (mantissa == 0) return std::nullopt;
  bool exponent_negative = false;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) exponent_negative = body[i++] == '-';
    const std::size_t start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i;
    if (i == start) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  F value{};
  const auto r = std::from_chars(body.data(), body.data() + body.size(), value,
                                 std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    value = exponent_negative ? F(0) : std::numeric_limits<F>::infinity();
  } else if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return sign * value;
}

std::optional<blocks::Guid> read_guid(std::string_view text) {
  std::string digits;
  for (const char c : trim(text)) {
    if (hex_digit(c) >= 0) digits += c;
  }
  if (digits.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 16> b{};
  for (std::size_t i = 0; i < 16; ++i) {
    b[i] = static_cast<std::uint8_t>(hex_digit(digits[2 * i]) * 16 + hex_digit(digits[2 * i + 1]));
  }
  // The text form is the Windows GUID layout: the first field and the next
  // two are little-endian in memory.
  return blocks::Guid{b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6],
                      b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
}

std::optional<blocks::Ipv4> read_ipv4(std::string_view text) {
  std::string_view s = trim(text);
  blocks::Ipv4 a{};
  for (std::size_t part = 0; part < 4; ++part) {
    const std::size_t dot = s.find('.');
    const std::string_view piece = part == 3 ? s : s.substr(0, dot);
    if (part < 3 && dot == std::string_view::npos) return std::nullopt;
    const auto v = read_unsigned(piece, 255);
    if (!v) return std::nullopt;
    a[part] = static_cast<std::uint8_t>(*v);
    if (part < 3) s.remove_prefix(dot + 1);
  }
  return a;
}

std::string list_name(std::string_view name) {
  std::string s(name);
  s += kListSuffix;
  return s;
}

pugi::xml_node find_config_child(const pugi::xml_node& element, std::string_view name) {
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && dom::local_name(c) == name &&
        dom::namespace_uri(c) == kConfigNamespace) {
      return c;
    }
  }
  return {};
}

// True when the property's own name finds it in its list (the key is the
// name in lower case): not so for a property the XML names otherwise.
bool finds_itself(const Property& p) {
  if (p.key.size() != p.name.size()) return false;
  for (std::size_t k = 0; k < p.key.size(); ++k) {
    if (lower(p.name[k]) != p.key[k]) return false;
  }
  return true;
}

// The child elements of the configuration namespace of one element, in
// document order: a block looks up each of its properties here instead of
// walking its children, and their namespace scope, once per property.
// A block has a few dozen children at most, so a look-up scans them,
// comparing the length and the first bytes of the name before the rest;
// sorting them cost more than every look-up of the block together.
class ConfigChildren {
 public:
  // One per block: kept for the whole document, its buffers would let
  // the allocator hand the document's memory back and fault it in again
  // on the next load.
  explicit ConfigChildren(const pugi::xml_node& element) {
    // A child that declares no namespace itself is in the namespace its
    // prefix has at the parent; one lookup per prefix serves every child.
    // Whether the namespace is the configuration's is kept with the prefix.
    std::vector<std::pair<std::string_view, bool>> scope;  // prefix, in the configuration's namespace
    for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
      if (c.type() != pugi::node_element) continue;
      const std::string_view qualified = c.name();
      const auto colon = qualified.find(':');
      const std::string_view prefix = colon == std::string_view::npos ? std::string_view{} : qualified.substr(0, colon);
      bool ours = false;
      if (dom::declares_namespace(c)) {
        ours = dom::namespace_uri(c) == kConfigNamespace;
      } else {
        auto known = std::find_if(scope.begin(), scope.end(), [&](const auto& e) { return e.first == prefix; });
        if (known == scope.end()) {
          known = scope.insert(scope.end(), {prefix, dom::namespace_of_prefix(element, prefix) == kConfigNamespace});
        }
        ours = known->second;
      }
      if (ours) {
        const std::string_view name = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
        entries_.push_back({name, c, head_of(name), false, false});
      }
    }
    // A name seen before is marked, so that a look-up that meets it knows
    // the first of that name lies further back.
    // Names are spread over 64 bits first: only a name whose bit is taken
    // already is compared with the ones before it.
    std::uint64_t seen = 0;
    for (std::size_t k = 0; k < entries_.size(); ++k) {
      const std::uint64_t bit = std::uint64_t{1} << ((entries_[k].head * 0x9E3779B97F4A7C15ull) >> 58);
      if ((seen & bit) != 0) {
        for (std::size_t j = 0; j < k; ++j) {
          if (entries_[j].head == entries_[k].head && entries_[j].name == entries_[k].name) {
            entries_[k].repeat = true;
            break;
          }
        }
      }
      seen |= bit;
    }
  }

  // The first child of the name in document order, or none.
  pugi::xml_node find(std::string_view name) {
    const std::size_t at = index_of(name);
    return at < entries_.size() ? entries_[at].node : pugi::xml_node{};
  }
  // As find, and the child is noted as one the block's property list
  // knows (the caller has checked that its name finds the property).
  pugi::xml_node find_property(const Property& p) {
    const std::size_t at = index_of(p.name);
    if (at >= entries_.size()) return {};
    if (finds_itself(p)) entries_[at].property = true;
    return entries_[at].node;
  }

  std::size_t size() const { return entries_.size(); }
  const pugi::xml_node& node(std::size_t k) const { return entries_[k].node; }
  bool is_property(std::size_t k) const { return entries_[k].property; }

 private:
  struct Entry {
    std::string_view name;
    pugi::xml_node node;
    std::uint64_t head;  // the length and the first bytes of the name
    bool property;
    bool repeat;  // an earlier child has the same name
  };
  // The first seven bytes in the high bytes, the length (capped) in the low.
  static std::uint64_t head_of(std::string_view name) {
    std::uint64_t head = 0;
    if (name.size() >= 8) {
      std::memcpy(&head, name.data(), 8);  // one load
      head &= 0x00FFFFFFFFFFFFFFull;
    } else {
      for (std::size_t k = 0; k < name.size(); ++k) {
        head |= std::uint64_t{static_cast<unsigned char>(name[k])} << (8 * k);
      }
    }
    return head << 8 | std::min<std::size_t>(name.size(), 255);
  }
  // Properties are looked up in the order the writer puts their elements,
  // so the search starts after the child found last and wraps around.
  std::size_t index_of(std::string_view name) {
    const std::uint64_t head = head_of(name);
    const std::size_t n = entries_.size();
    for (std::size_t step = 0; step < n; ++step) {
      std::size_t k = next_ + step;
      if (k >= n) k -= n;
      const Entry& e = entries_[k];
      if (e.head != head || e.name != name) continue;
      if (e.repeat) {
        // The first of the name comes earlier in the document.
        for (k = 0; entries_[k].head != head || entries_[k].name != name; ++k) {
        }
      }
      next_ = k + 1 < n ? k + 1 : 0;
      return k;
    }
    return n;
  }
  std::vector<Entry> entries_;
  std::size_t next_ = 0;  // where the next look-up starts
};

// Child elements with the local name, any namespace, in document order.
std::vector<pugi::xml_node> children_named(const pugi::xml_node& element, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && dom::local_name(c) == name) out.push_back(c);
  }
  return out;
}

// Equal scalars of one tag, floating-point ones bit for bit (a -0 read over
// a +0 must still be stored).
bool same_scalar(const PropValue& a, const PropValue& b) {
  if (a.data.index() != b.data.index()) return false;
  if (const auto* f = a.get_if<float>()) return std::bit_cast<std::uint32_t>(*f) == std::bit_cast<std::uint32_t>(*b.get_if<float>());
  if (const auto* d = a.get_if<double>()) return std::bit_cast<std::uint64_t>(*d) == std::bit_cast<std::uint64_t>(*b.get_if<double>());
  switch (a.tag()) {
    case blocks::Tag::List:
    case blocks::Tag::TextList: return false;
    default: return a == b;
  }
}

using BlockResult = std::expected<std::optional<ConfigBlock>, ConfigXmlError>;

ConfigXmlError store_error(std::string_view element, const blocks::SetValueError& e) {
  return ConfigXmlError::too_long(std::string(element), e.text());
}

BlockResult read_block(const pugi::xml_node& e, const ConfigXsd& xsd) {
  if (e.type() != pugi::node_element) return std::nullopt;
  const std::string_view local = dom::local_name(e);
  const auto kind = kind_from_name(local);
  if (!kind) return std::nullopt;
  const pugi::xml_attribute uid_attr = e.attribute("UID");
  if (!uid_attr) return std::nullopt;
  const auto uid = read_unsigned(trim(uid_attr.value()), 65535);
  if (!uid) return std::nullopt;

  ConfigBlock block = blocks::new_block(*kind, 0, static_cast<std::uint16_t>(*uid));
  for (const char* name : {"X", "Y"}) {
    const pugi::xml_attribute a = e.attribute(name);
    if (!a) continue;
    const auto v = read_unsigned(a.value(), 0xFFFFFFFFull);
    if (!v) continue;
    (void)blocks::add_prop(block.extra, name, Mode::Scalar, blocks::kU32, blocks::CountSpec::none(),
                           std::nullopt);
    (void)blocks::set_named(block.extra, name, PropValue::u32(static_cast<std::uint32_t>(*v)));
  }

  const std::vector<XsdChild>* schema = xsd_children(xsd, local);
  if (schema && schema->empty()) schema = nullptr;
  ConfigChildren children(e);
  const std::string element(local);
  const auto fail = [&](const Property& p, std::string_view text) {
    return std::unexpected(ConfigXmlError::convert(element, p.name, std::string(text)));
  };

  for (std::size_t i = 0; i < block.props.size(); ++i) {
    const Property& p = block.props[i];
    if (!p.group.empty()) continue;
    std::optional<PropValue> value;
    if (p.mode == Mode::Scalar) {
      const pugi::xml_node c = children.find_property(p);
      if (!c) continue;
      const std::string_view text = dom::element_text(c);
      value = parse_value(p.kind, text);
      if (!value) return fail(p, text);
    } else if (p.mode == Mode::List && schema) {
      if (find_xsd_child(*schema, list_name(p.name))) {
        const pugi::xml_node w = children.find(list_name(p.name));
        if (!w) continue;
        blocks::ValueList items;
        for (const pugi::xml_node& item : children_named(w, p.name)) {
          const std::string_view text = dom::element_text(item);
          auto v = parse_value(p.kind, text);
          if (!v) return fail(p, text);
          items.push_back(std::move(*v));
        }
        value = PropValue::list(std::move(items));
      } else if (const XsdChild* entry = find_xsd_child(*schema, p.name);
                 entry && entry->type_name == "hexBinary") {
        const pugi::xml_node c = children.find_property(p);
        if (!c) continue;
        const std::string_view text = dom::element_text(c);
        const auto bytes = fenwyr_core::common::hex_to_bytes(text);
        if (!bytes) return fail(p, text);
        blocks::ValueList items;
        items.reserve(bytes->size());
        for (const std::uint8_t b : *bytes) items.push_back(PropValue::u8(b));
        value = PropValue::list(std::move(items));
      }
    }
    if (!value) continue;
    // The list is as the schema made it, changed only by the writes above,
    // so its counts agree with what they count: writing a scalar it
    // already holds would change nothing and be refused for nothing.
    if (p.mode == Mode::Scalar && same_scalar(*value, p.value)) continue;
    if (auto r = blocks::set_value(block.props, i, std::move(*value)); !r) {
      return std::unexpected(store_error(element, r.error()));
    }
  }

  // Groups of lists, one row per index.
  std::vector<std::string> groups;
  for (const Property& p : block.props) {
    if (!p.group.empty() && std::find(groups.begin(), groups.end(), p.group) == groups.end()) {
      groups.push_back(p.group);
    }
  }
  for (const std::string& group : groups) {
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < block.props.size(); ++i) {
      if (block.props[i].group == group && block.props[i].mode != Mode::Scalar) members.push_back(i);
    }
    if (members.empty() || !schema || !find_xsd_child(*schema, list_name(group))) continue;
    const pugi::xml_node w = children.find(list_name(group));
    if (!w) continue;
    const std::vector<pugi::xml_node> rows = children_named(w, group);
    for (const std::size_t m : members) {
      const Property& p = block.props[m];
      const bool texts = p.mode == Mode::TextList;
      const std::uint8_t kind = texts ? blocks::kText : p.kind;
      blocks::ValueList items;
      blocks::TextList text_items;
      for (const pugi::xml_node& row : rows) {
        pugi::xml_node holder = row;
        if (members.size() > 1) holder = find_config_child(row, p.name);
        PropValue v;
        if (!holder) {
          v = (texts || p.kind == blocks::kText) ? PropValue::text({})
                                                 : blocks::convert_value(PropValue::u32(0), p.kind);
        } else {
          const std::string_view text = dom::element_text(holder);
          auto parsed = parse_value(kind, text);
          if (!parsed) return fail(p, text);
          v = std::move(*parsed);
        }
        if (texts) {
          const auto* t = v.get_if<std::string>();
          text_items.push_back(t ? *t : std::string());
        } else {
          items.push_back(std::move(v));
        }
      }
      PropValue value = texts ? PropValue::text_list(std::move(text_items))
                              : PropValue::list(std::move(items));
      if (auto r = blocks::set_value(block.props, m, std::move(value)); !r) {
        return std::unexpected(store_error(element, r.error()));
      }
    }
    const Property& first = block.props[members.front()];
    if (first.count.kind == blocks::CountRef::Kind::Property &&
        first.count.value < block.props.size() &&
        block.props[first.count.value].mode == Mode::Scalar) {
      if (auto r = blocks::set_value(block.props, first.count.value,
                                     PropValue::u32(static_cast<std::uint32_t>(rows.size())));
          !r) {
        return std::unexpected(store_error(element, r.error()));
      }
    }
  }

  // Elements that are not properties of the kind are kept as texts. The
  // children read above as properties are known to be ones; the list is
  // searched only for the others.
  std::size_t listed = 0;
  for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (listed < children.size() && children.node(listed) == c) {
      if (children.is_property(listed++)) continue;
    }
    const std::string_view name = dom::local_name(c);
    if (name.ends_with(kListSuffix)) continue;
    if (blocks::find_prop(block.props, name)) continue;
    if (!blocks::find_prop(block.extra, name)) {
      (void)blocks::add_prop(block.extra, name, Mode::Scalar, blocks::kText,
                             blocks::CountSpec::none(), std::nullopt);
    }
    (void)blocks::set_named(block.extra, name, PropValue::text(std::string(dom::element_text(c))));
  }
  return block;
}

}  // namespace

std::optional<std::int64_t> parse_int(std::string_view text) {
  const std::string_view s = trim(text);
  if (s.size() > 1 && (s.starts_with("0x") || s.starts_with("0X") || s.starts_with("&H") ||
                       s.starts_with("&h"))) {
    return read_signed(s.substr(2), 16);
  }
  if (s.starts_with('#')) return read_signed(s.substr(1), 16);
  std::string_view d = s;
  if (d.starts_with('+')) d.remove_prefix(1);
  return read_signed(d, 10);
}

std::optional<PropValue> parse_value(std::uint8_t kind, std::string_view text) {
  const auto in_range = [&](std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
    const auto v = parse_int(text);
    if (!v || *v < lo || *v > hi) return std::nullopt;
    return v;
  };
  switch (kind) {
    case blocks::kU8:
      if (const auto v = in_range(0, 255)) return PropValue::u8(static_cast<std::uint8_t>(*v));
      return std::nullopt;
    case blocks::kU16:
      if (const auto v = in_range(0, 65535)) return PropValue::u16(static_cast<std::uint16_t>(*v));
      return std::nullopt;
    case blocks::kU32:
      if (const auto v = in_range(0, 4294967295LL)) return PropValue::u32(static_cast<std::uint32_t>(*v));
      return std::nullopt;
    case blocks::kI32:
      if (const auto v = in_range(-2147483648LL, 2147483647LL)) {
        return PropValue::i32(static_cast<std::int32_t>(*v));
      }
      return std::nullopt;
    case blocks::kF32:
      if (const auto f = read_float<float>(text)) return PropValue::f32(*f);
      return std::nullopt;
    case blocks::kF64:
      if (const auto f = read_float<double>(text)) return PropValue::f64(*f);
      return std::nullopt;
    case blocks::kBool: {
      const std::string_view s = trim(text);
      if (iequal(s, "true")) return PropValue::boolean(true);
      if (iequal(s, "false")) return PropValue::boolean(false);
      return std::nullopt;
    }
    case blocks::kGuid:
      if (const auto g = read_guid(text)) return PropValue::guid(*g);
      return std::nullopt;
    case blocks::kIpv4:
      if (const auto a = read_ipv4(text)) return PropValue::ipv4(*a);
      return std::nullopt;
    case blocks::kText: return PropValue::text(std::string(text));
    default: break;
  }
  if (kind > blocks::kLastEnumeration) return std::nullopt;
  const std::string_view s = trim(text);
  for (const auto& item : blocks::schema::enum_items(kind)) {
    if (iequal(item.name, s)) return PropValue::enumeration(item.value, kind);
  }
  if (const auto v = read_unsigned(s, 255)) {
    return PropValue::enumeration(static_cast<std::uint8_t>(*v), kind);
  }
  return std::nullopt;
}

std::expected<blocks::ZvdConfig, ConfigXmlError> read_config_xml(std::string_view text,
                                                                  const ConfigXsd& xsd) {
  if (text.size() > kMaxXmlBytes) return std::unexpected(ConfigXmlError::too_large());
  while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  auto parsed = dom::parse(text);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    return std::unexpected(ConfigXmlError::xml(std::move(*message)));
  }
  const auto& doc = std::get<std::unique_ptr<pugi::xml_document>>(parsed);
  const pugi::xml_node root = doc->document_element();

  const pugi::xml_node config_element = find_config_child(root, "CONFIG");
  if (!config_element) return std::unexpected(ConfigXmlError::no_config());
  auto config_block = read_block(config_element, xsd);
  if (!config_block) return std::unexpected(std::move(config_block.error()));
  if (!*config_block) return std::unexpected(ConfigXmlError::no_config());
  (*config_block)->uid = 0;
  blocks::ZvdConfig config(std::move(**config_block));

  for (const std::uint16_t kind :
       {blocks::kFtpKind, blocks::kMobileKind, blocks::kS3Kind, blocks::kWifiKind}) {
    const pugi::xml_node e = find_config_child(root, element_name(kind));
    if (!e) continue;
    auto block = read_block(e, xsd);
    if (!block) return std::unexpected(std::move(block.error()));
    if (*block) (void)config.add_block(std::move(**block));
  }

  if (const pugi::xml_node blocks_element = find_config_child(root, kBlocksName)) {
    for (pugi::xml_node wrapper = blocks_element.first_child(); wrapper;
         wrapper = wrapper.next_sibling()) {
      if (wrapper.type() != pugi::node_element) continue;
      for (pugi::xml_node e = wrapper.first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element) continue;
        auto block = read_block(e, xsd);
        if (!block) return std::unexpected(std::move(block.error()));
        if (!*block) continue;
        if (auto added = config.add_block(std::move(**block)); !added) {
          return std::unexpected(ConfigXmlError::xml("error reading the configuration: " +
                                                     added.error().text()));
        }
      }
    }
  }
  return config;
}

}  // namespace zvd::xml
