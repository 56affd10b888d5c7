// The configuration XML reader: lenient about everything but malformed XML,
// a missing configuration block, values that do not convert, and repeated
// block UIDs.

#include <zvd/blocks/schema.hpp>
#include <zvd/xml.hpp>


#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
    // Checked steps instead of a division per digit.
    if (__builtin_mul_overflow(v, static_cast<std::uint64_t>(radix), &v) ||
        __builtin_add_overflow(v, static_cast<std::uint64_t>(d), &v)) {
      return std::nullopt;
    }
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

// The default namespace at block elements, remembered for their parent: a
// block that declares no namespace has its parent's, and the blocks of one
// wrapper share it.
class NamespaceMemo {
 public:
  bool default_is_ours(const pugi::xml_node& block) {
    if (dom::declares_namespace(block)) return dom::namespace_of_prefix(block, {}) == kConfigNamespace;
    const pugi::xml_node parent = block.parent();
    if (!known_ || parent != parent_) {
      parent_ = parent;
      ours_ = dom::namespace_of_prefix(block, {}) == kConfigNamespace;
      known_ = true;
    }
    return ours_;
  }

 private:
  pugi::xml_node parent_;
  bool known_ = false;
  bool ours_ = false;
};

// The child names a block element of one kind is read through, each with a
// number. A block's children are matched to them by one probe of a small
// open-addressed table each, instead of a search of the children for every
// property the kind has: most of a block's properties are left out of the
// document (they hold their starting values), and each such search went
// through every child.
class NameTable {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // The number of the name; a new name takes the next one. Names are added
  // while a plan is made, before seal().
  std::uint32_t add(std::string_view name) {
    for (std::size_t k = 0; k < names_.size(); ++k) {
      if (names_[k] == name) return static_cast<std::uint32_t>(k);
    }
    names_.emplace_back(name);
    heads_.push_back(head_of(name));
    return static_cast<std::uint32_t>(names_.size() - 1);
  }
  // Lays the table out once every name is in.
  void seal() {
    std::size_t capacity = 8;
    unsigned bits = 3;
    while (capacity < 2 * names_.size()) capacity *= 2, ++bits;
    shift_ = 64 - bits;
    slots_.assign(capacity, 0);
    for (std::size_t k = 0; k < names_.size(); ++k) {
      std::size_t at = bucket(heads_[k]);
      while (slots_[at] != 0) at = (at + 1) & (capacity - 1);
      slots_[at] = static_cast<std::uint32_t>(k + 1);
    }
  }
  // The number of the name, compared exactly; kNone for any other name.
  std::uint32_t find(std::string_view name) const {
    const std::uint64_t head = head_of(name);
    for (std::size_t at = bucket(head);; at = (at + 1) & (slots_.size() - 1)) {
      const std::uint32_t s = slots_[at];
      if (s == 0) return kNone;
      if (heads_[s - 1] == head && names_[s - 1] == name) return s - 1;
    }
  }
  std::size_t size() const { return names_.size(); }
  const std::string& name(std::uint32_t id) const { return names_[id]; }

 private:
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
  std::size_t bucket(std::uint64_t head) const { return (head * 0x9E3779B97F4A7C15ull) >> shift_; }

  std::vector<std::string> names_;
  std::vector<std::uint64_t> heads_;
  std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(8, 0);  // 0 empty, else number + 1
  unsigned shift_ = 61;
};

// True when another property of the list takes its count or its text
// lengths from the property at the index.
bool counts_another(const blocks::PropertyList& list, std::size_t index) {
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (k == index) continue;
    const Property& d = list[k];
    if (d.count.kind == blocks::CountRef::Kind::Property && d.count.value == index) return true;
    if (d.lengths_link && *d.lengths_link == index) return true;
  }
  return false;
}

// True when the list's length is all its count can say: no count, a fixed
// one, or an unsigned count property, which every write keeps at the
// length (a float or signed count could hold a value the length only
// approximates, and a write of the list would make it exact).
bool exact_count(const blocks::PropertyList& list, const Property& p) {
  switch (p.count.kind) {
    case blocks::CountRef::Kind::None:
    case blocks::CountRef::Kind::Fixed: return true;
    case blocks::CountRef::Kind::Property: {
      if (p.count.value >= list.size()) return false;
      const std::uint8_t kind = list[p.count.value].kind;
      return list[p.count.value].mode == Mode::Scalar && (kind == blocks::kU8 || kind == blocks::kU16 || kind == blocks::kU32);
    }
  }
  return false;
}

// How block elements of one kind, governed by one schema entry, are read:
// worked out once per document from the kind's starting property list and
// the schema, so that each block costs one walk over its children and one
// step per property.
struct BlockPlan {
  enum class Read : std::uint8_t {
    Nothing,  // in a group, a text list, or a list the schema does not hold
    Scalar,   // a scalar that counts, is counted or measures: stored by set_value
    Alone,    // a scalar nothing else in the list follows from
    Wrapped,  // a list in its "_LIST" wrapper, one element per item
    Hex,      // a byte list as one hexBinary text
  };
  struct Step {
    Read read = Read::Nothing;
    std::uint32_t name = NameTable::kNone;  // the child it reads
    // A list whose count, if it has one, holds exactly its length: reading
    // the items it already holds changes nothing.
    bool equal_list_changes_nothing = false;
  };
  struct Group {
    std::string row;                   // the name of a row element: the group's name
    std::uint32_t wrapper = NameTable::kNone;
    std::vector<std::size_t> members;  // the group's lists, in list order
    std::optional<std::size_t> count;  // the scalar counting the first member
  };

  BlockPlan(std::uint16_t block_kind, const std::vector<XsdChild>* block_schema)
      : kind(block_kind), schema(block_schema), start(blocks::new_block(block_kind, 0, 0)) {
    const blocks::PropertyList& props = start.props;
    steps.resize(props.size());
    for (std::size_t i = 0; i < props.size(); ++i) {
      const Property& p = props[i];
      if (!p.group.empty()) continue;
      if (p.mode == Mode::Scalar) {
        const bool alone = p.count.kind == blocks::CountRef::Kind::None && !p.lengths_link && !counts_another(props, i);
        steps[i] = {alone ? Read::Alone : Read::Scalar, names.add(p.name)};
      } else if (p.mode == Mode::List && schema) {
        const std::string wrapper = list_name(p.name);
        const bool exact = exact_count(props, p);
        if (find_xsd_child(*schema, wrapper)) {
          steps[i] = {Read::Wrapped, names.add(wrapper), exact};
        } else if (const XsdChild* entry = find_xsd_child(*schema, p.name); entry && entry->type_name == "hexBinary") {
          steps[i] = {Read::Hex, names.add(p.name), exact};
        }
      }
    }
    // Groups of lists, one row per index, in the order they first appear.
    std::vector<std::string_view> seen;
    for (const Property& p : props) {
      if (!p.group.empty() && std::find(seen.begin(), seen.end(), p.group) == seen.end()) seen.push_back(p.group);
    }
    for (const std::string_view name : seen) {
      Group g;
      g.row = std::string(name);
      for (std::size_t i = 0; i < props.size(); ++i) {
        if (props[i].group == name && props[i].mode != Mode::Scalar) g.members.push_back(i);
      }
      if (g.members.empty() || !schema || !find_xsd_child(*schema, list_name(name))) continue;
      g.wrapper = names.add(list_name(name));
      const Property& first = props[g.members.front()];
      if (first.count.kind == blocks::CountRef::Kind::Property && first.count.value < props.size() &&
          props[first.count.value].mode == Mode::Scalar) {
        g.count = first.count.value;
      }
      groups.push_back(std::move(g));
    }
    names.seal();
    // A child of a name some property answers to (letter case ignored) is
    // never kept as an extra.
    answered.resize(names.size());
    for (std::uint32_t id = 0; id < names.size(); ++id) {
      answered[id] = blocks::find_prop(props, names.name(id)).has_value() ? 1 : 0;
    }
  }

  std::uint16_t kind = 0;
  const std::vector<XsdChild>* schema = nullptr;  // none when the schema has no entry for the element
  ConfigBlock start;                              // the kind's block as new_block makes it
  NameTable names;
  std::vector<std::uint8_t> answered;  // per name
  std::vector<Step> steps;             // per property of `start`
  std::vector<Group> groups;
};

// The plans of one document, by kind and schema entry. The name last looked
// up is tried first: the writer lists the blocks of one kind together.
class BlockPlans {
 public:
  explicit BlockPlans(const ConfigXsd& xsd) : xsd_(xsd) {}

  // The plan for a block element of the local name; none when the name is
  // no kind's. The name must live as long as this object (it is the
  // document's own text).
  const BlockPlan* find(std::string_view local) {
    if (last_ && local == last_name_) return last_;
    const auto kind = kind_from_name(local);
    if (!kind) return nullptr;
    // The schema entry is looked up by the name as written; the kind
    // ignores letter case.
    const std::vector<XsdChild>* schema = xsd_children(xsd_, local);
    if (schema && schema->empty()) schema = nullptr;
    auto it = std::find_if(plans_.begin(), plans_.end(),
                           [&](const auto& p) { return p->kind == *kind && p->schema == schema; });
    if (it == plans_.end()) it = plans_.insert(plans_.end(), std::make_unique<BlockPlan>(*kind, schema));
    last_ = it->get();
    last_name_ = local;
    return last_;
  }

 private:
  const ConfigXsd& xsd_;
  std::vector<std::unique_ptr<BlockPlan>> plans_;
  const BlockPlan* last_ = nullptr;
  std::string_view last_name_;
};

// The first child of each name a plan reads, among a block's children in
// the configuration namespace.
class FirstChildren {
 public:
  explicit FirstChildren(std::size_t names) : size_(names) {
    if (names > kInline) {
      heap_.assign(names, nullptr);
    } else {
      std::fill_n(inline_.begin(), names, nullptr);
    }
  }
  bool has(std::uint32_t id) const { return slots()[id] != nullptr; }
  void set(std::uint32_t id, const pugi::xml_node& c) { slots()[id] = c.internal_object(); }
  pugi::xml_node at(std::uint32_t id) const {
    pugi::xml_node_struct* n = slots()[id];
    return n ? pugi::xml_node(n) : pugi::xml_node();
  }

 private:
  static constexpr std::size_t kInline = 64;
  pugi::xml_node_struct* const* slots() const { return size_ > kInline ? heap_.data() : inline_.data(); }
  pugi::xml_node_struct** slots() { return size_ > kInline ? heap_.data() : inline_.data(); }
  std::size_t size_;
  std::array<pugi::xml_node_struct*, kInline> inline_;
  std::vector<pugi::xml_node_struct*> heap_;
};

// Whether a child of a block is in the configuration namespace. A child
// that declares no namespace itself is in the one its prefix has at the
// block; one look-up per prefix serves every child, and a block that
// declares none has its parent's, which its neighbours share.
class ChildNamespaces {
 public:
  ChildNamespaces(const pugi::xml_node& block, NamespaceMemo& memo) : block_(block), memo_(memo) {}

  bool ours(const pugi::xml_node& child, std::string_view qualified, std::size_t colon) {
    if (dom::declares_namespace(child)) return dom::namespace_uri(child) == kConfigNamespace;
    if (colon == std::string_view::npos) {
      if (!plain_) plain_ = memo_.default_is_ours(block_);
      return *plain_;
    }
    const std::string_view prefix = qualified.substr(0, colon);
    for (const auto& [known, in] : prefixed_) {
      if (known == prefix) return in;
    }
    const bool in = dom::namespace_of_prefix(block_, prefix) == kConfigNamespace;
    prefixed_.emplace_back(prefix, in);
    return in;
  }

 private:
  pugi::xml_node block_;
  NamespaceMemo& memo_;
  std::optional<bool> plain_;
  std::vector<std::pair<std::string_view, bool>> prefixed_;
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

// Equal lists of scalars, item by item as same_scalar compares them.
bool same_items(const PropValue& a, const PropValue& b) {
  const auto* x = a.get_if<blocks::ValueList>();
  const auto* y = b.get_if<blocks::ValueList>();
  if (!x || !y || x->size() != y->size()) return false;
  for (std::size_t k = 0; k < x->size(); ++k) {
    if (!same_scalar((*x)[k], (*y)[k])) return false;
  }
  return true;
}

using BlockResult = std::expected<std::optional<ConfigBlock>, ConfigXmlError>;

ConfigXmlError store_error(std::string_view element, const blocks::SetValueError& e) {
  return ConfigXmlError::too_long(std::string(element), e.text());
}

BlockResult read_block(const pugi::xml_node& e, BlockPlans& plans, NamespaceMemo& memo) {
  if (e.type() != pugi::node_element) return std::nullopt;
  const std::string_view local = dom::local_name(e);
  const BlockPlan* found = plans.find(local);
  if (!found) return std::nullopt;
  const BlockPlan& plan = *found;
  // The first attribute of each name the block reads, found in one walk
  // over its attributes instead of one per name.
  pugi::xml_attribute uid_attr;
  struct Kept {
    const char* name;
    pugi::xml_attribute attribute;
  };
  std::array<Kept, 2> kept{{{"X", {}}, {"Y", {}}}};  // kept as extras, in this order
  for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    if (name == "UID") {
      if (!uid_attr) uid_attr = a;
      continue;
    }
    for (Kept& k : kept) {
      if (!k.attribute && name == k.name) k.attribute = a;
    }
  }
  if (!uid_attr) return std::nullopt;
  const auto uid = read_unsigned(trim(uid_attr.value()), 65535);
  if (!uid) return std::nullopt;

  ConfigBlock block = plan.start;
  block.uid = plan.kind == blocks::kConfigKind ? 0 : static_cast<std::uint16_t>(*uid);
  for (const auto& [name, a] : kept) {
    if (!a) continue;
    const auto v = read_unsigned(a.value(), 0xFFFFFFFFull);
    if (!v) continue;
    (void)blocks::add_prop(block.extra, name, Mode::Scalar, blocks::kU32, blocks::CountSpec::none(),
                           std::nullopt);
    (void)blocks::set_named(block.extra, name, PropValue::u32(static_cast<std::uint32_t>(*v)));
  }

  // One walk over the children: the first child of each name the plan
  // reads (in the configuration namespace), and the elements that are no
  // property of the kind kept as texts.
  FirstChildren children(plan.names.size());
  ChildNamespaces scope(e, memo);
  for (pugi::xml_node c = e.first_child();; c = c.next_sibling()) {
    // The end of the children has the null type: one call per sibling.
    const pugi::xml_node_type type = c.type();
    if (type == pugi::node_null) break;
    if (type != pugi::node_element) continue;
    const std::string_view qualified = c.name();
    const std::size_t colon = qualified.find(':');
    const std::string_view name = colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    const std::uint32_t id = plan.names.find(name);
    if (id != NameTable::kNone) {
      if (!children.has(id) && scope.ours(c, qualified, colon)) children.set(id, c);
      if (plan.answered[id]) continue;
    }
    if (name.ends_with(kListSuffix)) continue;
    if (blocks::find_prop(block.props, name)) continue;
    if (!blocks::find_prop(block.extra, name)) {
      (void)blocks::add_prop(block.extra, name, Mode::Scalar, blocks::kText,
                             blocks::CountSpec::none(), std::nullopt);
    }
    (void)blocks::set_named(block.extra, name, PropValue::text(std::string(dom::element_text(c))));
  }

  const auto fail = [&](const Property& p, std::string_view text) {
    return std::unexpected(ConfigXmlError::convert(std::string(local), std::string(p.name), std::string(text)));
  };
  for (std::size_t i = 0; i < plan.steps.size(); ++i) {
    const BlockPlan::Step step = plan.steps[i];
    if (step.read == BlockPlan::Read::Nothing || !children.has(step.name)) continue;
    const pugi::xml_node c = children.at(step.name);
    const Property& p = block.props[i];
    std::optional<PropValue> value;
    switch (step.read) {
      case BlockPlan::Read::Nothing:
        break;
      case BlockPlan::Read::Scalar:
      case BlockPlan::Read::Alone: {
        const std::string_view text = dom::element_text(c);
        value = parse_value(p.kind, text);
        if (!value) return fail(p, text);
        // The list is as the schema made it, changed only by the writes
        // above, so its counts agree with what they count: writing a
        // scalar it already holds would change nothing and be refused for
        // nothing.
        if (same_scalar(*value, p.value)) continue;
        // A parsed value already has the form its kind stores, and nothing
        // else in the list follows from this one: set_value would store it
        // as it is.
        if (step.read == BlockPlan::Read::Alone) {
          block.props[i].value = std::move(*value);
          continue;
        }
        break;
      }
      case BlockPlan::Read::Wrapped: {
        // Room for every element child at once: the items are the elements
        // of the property's name, nearly always all of them.
        std::size_t elements = 0;
        for (pugi::xml_node item = c.first_child(); item; item = item.next_sibling()) {
          elements += item.type() == pugi::node_element ? 1 : 0;
        }
        blocks::ValueList items;
        items.reserve(elements);
        for (pugi::xml_node item = c.first_child(); item; item = item.next_sibling()) {
          if (item.type() != pugi::node_element || dom::local_name(item) != p.name) continue;
          const std::string_view text = dom::element_text(item);
          auto v = parse_value(p.kind, text);
          if (!v) return fail(p, text);
          items.push_back(std::move(*v));
        }
        value = PropValue::list(std::move(items));
        break;
      }
      case BlockPlan::Read::Hex: {
        // Two hex digits per byte, decoded straight into the items.
        const std::string_view text = dom::element_text(c);
        if (text.size() % 2 != 0) return fail(p, text);
        blocks::ValueList items;
        items.reserve(text.size() / 2);
        for (std::size_t k = 0; k < text.size(); k += 2) {
          const int hi = hex_digit(text[k]);
          const int lo = hex_digit(text[k + 1]);
          if (hi < 0 || lo < 0) return fail(p, text);
          items.push_back(PropValue::u8(static_cast<std::uint8_t>(hi << 4 | lo)));
        }
        value = PropValue::list(std::move(items));
        break;
      }
    }
    // A list read as the items it already holds, in their stored form,
    // changes nothing either: its count already says its length (a count
    // written since would have cut or padded it to that).
    if (step.equal_list_changes_nothing && same_items(*value, p.value)) continue;
    if (auto r = blocks::set_value(block.props, i, std::move(*value)); !r) {
      return std::unexpected(store_error(local, r.error()));
    }
  }

  // Groups of lists, one row per index.
  for (const BlockPlan::Group& group : plan.groups) {
    const pugi::xml_node w = children.at(group.wrapper);
    if (!w) continue;
    const std::vector<pugi::xml_node> rows = children_named(w, group.row);
    for (const std::size_t m : group.members) {
      const Property& p = block.props[m];
      const bool texts = p.mode == Mode::TextList;
      const std::uint8_t kind = texts ? blocks::kText : p.kind;
      blocks::ValueList items;
      blocks::TextList text_items;
      for (const pugi::xml_node& row : rows) {
        pugi::xml_node holder = row;
        if (group.members.size() > 1) holder = find_config_child(row, p.name);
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
        return std::unexpected(store_error(local, r.error()));
      }
    }
    if (group.count) {
      if (auto r = blocks::set_value(block.props, *group.count,
                                     PropValue::u32(static_cast<std::uint32_t>(rows.size())));
          !r) {
        return std::unexpected(store_error(local, r.error()));
      }
    }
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
  BlockPlans plans(xsd);
  NamespaceMemo memo;
  auto config_block = read_block(config_element, plans, memo);
  if (!config_block) return std::unexpected(std::move(config_block.error()));
  if (!*config_block) return std::unexpected(ConfigXmlError::no_config());
  (*config_block)->uid = 0;
  blocks::ZvdConfig config(std::move(**config_block));

  for (const std::uint16_t kind :
       {blocks::kFtpKind, blocks::kMobileKind, blocks::kS3Kind, blocks::kWifiKind}) {
    const pugi::xml_node e = find_config_child(root, element_name(kind));
    if (!e) continue;
    auto block = read_block(e, plans, memo);
    if (!block) return std::unexpected(std::move(block.error()));
    if (*block) (void)config.add_block(std::move(**block));
  }

  if (const pugi::xml_node blocks_element = find_config_child(root, kBlocksName)) {
    for (pugi::xml_node wrapper = blocks_element.first_child(); wrapper;
         wrapper = wrapper.next_sibling()) {
      if (wrapper.type() != pugi::node_element) continue;
      for (pugi::xml_node e = wrapper.first_child(); e; e = e.next_sibling()) {
        if (e.type() != pugi::node_element) continue;
        auto block = read_block(e, plans, memo);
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
