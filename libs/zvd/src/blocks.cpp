#include "zvd/blocks.hpp"

#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "fenwyr_core/utf8.hpp"
#include "zvd/blocks/props.hpp"
#include "zvd/blocks/schema.hpp"

namespace zvd::blocks {

namespace {

// No block can hold more payload bytes than its 16-bit length field allows,
// so no count beyond this can ever be encoded; it also bounds what a count
// written by a caller makes us allocate.
constexpr std::uint64_t kMaxEncodableCount = 65535;

std::uint64_t float_to_u64(double f) {
  if (std::isnan(f) || f <= 0.0) return 0;
  if (f >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(f);  // truncates toward zero
}

float narrow_to_f32(double f) {
  // Out-of-range doubles round to infinity as IEEE does; the cast alone
  // would be undefined.
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isfinite(f) && std::fabs(f) > kMax) {
    return f > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(f);
}

// Walks a text character by character: (offset, bytes taken, UTF-16 units).
// A broken byte is one character of one unit, as in every other text count.
template <class F>
void for_each_char(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    const fenwyr_core::utf8::Decoded d = fenwyr_core::utf8::decode_at(s, i);
    if (!f(i, d.length, d.code_point >= 0x10000 ? std::size_t{2} : std::size_t{1})) return;
    i += d.length;
  }
}

// Characters for a Text, items for a list or text list; none otherwise.
std::optional<std::uint64_t> size_of(const PropValue& v) {
  if (const auto* t = v.get_if<std::string>()) return utf16_units(*t);
  if (const auto* l = v.get_if<ValueList>()) return l->size();
  if (const auto* tl = v.get_if<TextList>()) return tl->size();
  return std::nullopt;
}

// The value a count property of the declared kind takes for n, when it can
// represent n exactly and a block could hold that many.
std::optional<PropValue> count_value(std::uint64_t n, std::uint8_t kind) {
  if (n > kMaxEncodableCount) return std::nullopt;
  PropValue v = convert_value(PropValue::u32(static_cast<std::uint32_t>(n)), kind);
  if (integer_view(v) != n) return std::nullopt;
  return v;
}

// Cuts or pads a value to n characters or items; values of the wrong shape
// for the mode become the right shape.
void fit_to_count(Property& p, std::uint64_t n) {
  switch (p.mode) {
    case Mode::Scalar:
      if (auto* t = p.value.get_if<std::string>()) {
        if (utf16_units(*t) != n) *t = fit_text(*t, n);
      }
      break;
    case Mode::List: {
      auto* l = p.value.get_if<ValueList>();
      if (!l) {
        p.value = PropValue::list({});
        l = p.value.get_if<ValueList>();
      }
      if (l->size() != n) l->resize(n, zero_value(p.kind));
      break;
    }
    case Mode::TextList: {
      auto* tl = p.value.get_if<TextList>();
      if (!tl) {
        p.value = PropValue::text_list({});
        tl = p.value.get_if<TextList>();
      }
      if (tl->size() != n) tl->resize(n);
      break;
    }
  }
}

// Brings counted properties in line with their counts and linked text lists
// in line with their lengths. With `written`, only what a write touched is
// looked at: the written properties, what they count, and the texts whose
// lengths changed on the way; the rest of the list was in line before the
// write (every change goes through a write), so the outcome is the same as
// settling everything, without a pass over the list per property written.
void settle(PropertyList& list, std::span<const std::size_t> written = {}, bool everything = true) {
  constexpr std::size_t kTracked = 512;
  if (list.size() > kTracked) everything = true;
  std::bitset<kTracked> touched;
  for (const std::size_t w : written) {
    if (w < list.size()) touched.set(w);
  }
  const auto affected = [&](std::size_t i) { return everything || touched.test(i); };
  for (std::size_t i = 0; i < list.size(); ++i) {
    Property& d = list[i];
    switch (d.count.kind) {
      case CountRef::Kind::None:
        break;
      case CountRef::Kind::Fixed:
        if (affected(i)) fit_to_count(d, d.count.value);
        break;
      case CountRef::Kind::Property:
        if (d.count.value < list.size() && d.count.value != i &&
            list[d.count.value].mode == Mode::Scalar && (affected(i) || affected(d.count.value))) {
          fit_to_count(d, std::min(integer_view(list[d.count.value].value), kMaxEncodableCount));
          // A lengths list cut or grown here changes the texts it measures.
          if (!everything) touched.set(i);
        }
        break;
    }
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    Property& t = list[i];
    if (!t.lengths_link || *t.lengths_link >= list.size() || *t.lengths_link == i) continue;
    if (!affected(i) && !affected(*t.lengths_link)) continue;
    auto* texts = t.value.get_if<TextList>();
    const auto* lengths = list[*t.lengths_link].value.get_if<ValueList>();
    if (!texts || !lengths) continue;
    const std::size_t n = std::min(texts->size(), lengths->size());
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint64_t want = integer_view((*lengths)[k]) & 0xFF;
      if (utf16_units((*texts)[k]) != want) (*texts)[k] = fit_text((*texts)[k], want);
    }
  }
}

// True when some other property of the list takes its count or its text
// lengths from the property at the index.
bool counts_something(const PropertyList& list, std::size_t index) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i == index) continue;
    const Property& d = list[i];
    if (d.count.kind == CountRef::Kind::Property && d.count.value == index) return true;
    if (d.lengths_link && *d.lengths_link == index) return true;
  }
  return false;
}

// convert_value lets a GUID, IPv4 or Text value through to any of those
// three kinds with its own tag. A stored value must have the tag of its
// property's kind, because the binary form writes each value by its own
// size and reads it back by the declared kind: a 16-byte GUID in a Text
// property (or a text in a GUID property) would shift every later field.
// Such a value is unsuitable for the property and becomes its zero.
PropValue convert_for(PropValue value, std::uint8_t kind) {
  PropValue w = convert_value(std::move(value), kind);
  if (w.tag() != kind_tag(kind)) return zero_value(kind);
  return w;
}

// True when converting the value to the kind would give it back as it is:
// an integer or truth value with the kind's own tag, or an item of the
// kind's own enumeration. Lists read from a document are nearly all such.
bool in_stored_form(const PropValue& v, std::uint8_t kind) {
  switch (v.tag()) {
    case Tag::U8:
    case Tag::U16:
    case Tag::U32:
    case Tag::I32:
    case Tag::Bool: return v.tag() == kind_tag(kind);
    case Tag::Enum: return kind <= kLastEnumeration && v.get_if<EnumValue>()->number == kind;
    default: return false;
  }
}

PropValue shape_value(const Property& p, PropValue value) {
  switch (p.mode) {
    case Mode::Scalar: {
      PropValue w = convert_for(std::move(value), p.kind);
      if (p.count.kind == CountRef::Kind::Fixed) {
        if (auto* t = w.get_if<std::string>()) *t = fit_text(*t, p.count.value);
      }
      return w;
    }
    case Mode::List: {
      // The items are converted where they are: a list written whole keeps
      // its own storage instead of being copied into a new one.
      ValueList items;
      if (auto* l = value.get_if<ValueList>()) {
        items = std::move(*l);
        for (auto& item : items) {
          if (!in_stored_form(item, p.kind)) item = convert_for(std::move(item), p.kind);
        }
      }
      if (p.count.kind == CountRef::Kind::Fixed) items.resize(p.count.value, zero_value(p.kind));
      return PropValue::list(std::move(items));
    }
    case Mode::TextList: {
      TextList texts;
      if (auto* tl = value.get_if<TextList>()) texts = std::move(*tl);
      if (p.count.kind == CountRef::Kind::Fixed) texts.resize(p.count.value);
      return PropValue::text_list(std::move(texts));
    }
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------

Tag kind_tag(std::uint8_t kind) {
  if (kind <= kLastEnumeration) return Tag::Enum;
  switch (kind) {
    case kU16: return Tag::U16;
    case kU32: return Tag::U32;
    case kI32: return Tag::I32;
    case kF32: return Tag::F32;
    case kF64: return Tag::F64;
    case kBool: return Tag::Bool;
    case kGuid: return Tag::Guid;
    case kIpv4: return Tag::Ipv4;
    case kText: return Tag::Text;
    default: return Tag::U8;
  }
}

PropValue zero_value(std::uint8_t kind) {
  switch (kind_tag(kind)) {
    case Tag::U16: return PropValue::u16(0);
    case Tag::U32: return PropValue::u32(0);
    case Tag::I32: return PropValue::i32(0);
    case Tag::F32: return PropValue::f32(0.0f);
    case Tag::F64: return PropValue::f64(0.0);
    case Tag::Bool: return PropValue::boolean(false);
    case Tag::Guid: return PropValue::guid({});
    case Tag::Ipv4: return PropValue::ipv4({});
    case Tag::Text: return PropValue::text({});
    case Tag::Enum: return PropValue::enumeration(0, kind);
    default: return PropValue::u8(0);
  }
}

std::size_t element_width(std::uint8_t kind) {
  switch (kind_tag(kind)) {
    case Tag::U16: return 2;
    case Tag::U32:
    case Tag::I32:
    case Tag::F32:
    case Tag::Ipv4: return 4;
    case Tag::F64: return 8;
    case Tag::Guid: return 16;
    default: return 1;  // U8, Bool, enumeration, one Text character
  }
}

bool is_single_instance(std::uint16_t kind) {
  return kind == kFtpKind || kind == kMobileKind || kind == kS3Kind || kind == kWifiKind;
}

std::string DuplicateBlockId::text() const { return fmt::format("duplicate block id {}", uid); }

ZvdConfig::ZvdConfig() : ZvdConfig(new_block(kConfigKind, 8, 0)) {}

ZvdConfig::ZvdConfig(ConfigBlock block) : config_block(std::move(block)) {}

std::uint32_t& ZvdConfig::uid_slot(std::uint16_t uid) {
  std::uint16_t& page = uid_pages_[uid >> 8];
  if (page == 0) {
    uid_index_.emplace_back();
    uid_index_.back().fill(0);
    page = static_cast<std::uint16_t>(uid_index_.size());
  }
  return uid_index_[page - 1][uid & 0xFF];
}

std::expected<void, DuplicateBlockId> ZvdConfig::add_block(ConfigBlock block) {
  switch (block.kind) {
    case kFtpKind: ftp = std::move(block); return {};
    case kMobileKind: mobile = std::move(block); return {};
    case kS3Kind: s3 = std::move(block); return {};
    case kWifiKind: wifi = std::move(block); return {};
    default: break;
  }
  if (uid_index(block.uid) != 0) return std::unexpected(DuplicateBlockId{block.uid});
  const std::uint16_t uid = block.uid;
  blocks_.push_back(std::move(block));
  uid_slot(uid) = static_cast<std::uint32_t>(blocks_.size());
  return {};
}

const ConfigBlock* ZvdConfig::find_block(std::uint16_t uid) const {
  const std::uint32_t pos = uid_index(uid);
  return pos == 0 ? nullptr : &blocks_[pos - 1];
}

ConfigBlock* ZvdConfig::find_block(std::uint16_t uid) {
  const std::uint32_t pos = uid_index(uid);
  return pos == 0 ? nullptr : &blocks_[pos - 1];
}

// ---------------------------------------------------------------------------

std::size_t utf16_units(std::string_view text) { return fenwyr_core::utf8::utf16_units(text); }

std::string wire_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_char(text, [&](std::size_t i, std::size_t take, std::size_t units) {
    if (take == 1 && static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i]);
    } else {
      out.append(units, '?');
    }
    return true;
  });
  return out;
}

std::string fit_text(std::string_view text, std::size_t units) {
  std::string out;
  std::size_t have = 0;
  for_each_char(text, [&](std::size_t i, std::size_t take, std::size_t u) {
    if (have + u > units) return false;
    out.append(text.substr(i, take));
    have += u;
    return true;
  });
  out.append(units - have, '0');
  return out;
}

// ---------------------------------------------------------------------------

std::uint64_t integer_view(const PropValue& value) {
  switch (value.tag()) {
    case Tag::U8: return *value.get_if<std::uint8_t>();
    case Tag::Bool: return *value.get_if<bool>() ? 1 : 0;
    case Tag::Enum: return value.get_if<EnumValue>()->item;
    case Tag::U16: return *value.get_if<std::uint16_t>();
    case Tag::U32: return *value.get_if<std::uint32_t>();
    case Tag::I32:
      return static_cast<std::uint64_t>(static_cast<std::int64_t>(*value.get_if<std::int32_t>()));
    case Tag::F32: return float_to_u64(*value.get_if<float>());
    case Tag::F64: return float_to_u64(*value.get_if<double>());
    default: return 0;
  }
}

double float_view(const PropValue& value) {
  switch (value.tag()) {
    case Tag::U8: return *value.get_if<std::uint8_t>();
    case Tag::Bool: return *value.get_if<bool>() ? 1.0 : 0.0;
    case Tag::Enum: return value.get_if<EnumValue>()->item;
    case Tag::U16: return *value.get_if<std::uint16_t>();
    case Tag::U32: return *value.get_if<std::uint32_t>();
    case Tag::I32: return *value.get_if<std::int32_t>();
    case Tag::F32: return *value.get_if<float>();
    case Tag::F64: return *value.get_if<double>();
    default: return 0.0;
  }
}

bool is_numeric(const PropValue& value) {
  switch (value.tag()) {
    case Tag::U8:
    case Tag::U16:
    case Tag::U32:
    case Tag::I32:
    case Tag::F32:
    case Tag::F64:
    case Tag::Bool:
    case Tag::Enum: return true;
    default: return false;
  }
}

PropValue convert_value(PropValue value, std::uint8_t kind) {
  const std::uint64_t i = integer_view(value);
  switch (kind_tag(kind)) {
    case Tag::U8: return PropValue::u8(static_cast<std::uint8_t>(i));
    case Tag::U16: return PropValue::u16(static_cast<std::uint16_t>(i));
    case Tag::U32: return PropValue::u32(static_cast<std::uint32_t>(i));
    case Tag::I32: return PropValue::i32(static_cast<std::int32_t>(static_cast<std::uint32_t>(i)));
    case Tag::F32: return PropValue::f32(narrow_to_f32(float_view(value)));
    case Tag::F64: return PropValue::f64(float_view(value));
    case Tag::Bool: return PropValue::boolean(i != 0);
    case Tag::Enum: return PropValue::enumeration(static_cast<std::uint8_t>(i), kind);
    case Tag::Guid:
    case Tag::Ipv4:
    case Tag::Text: {
      const Tag t = value.tag();
      if (t == Tag::Guid || t == Tag::Ipv4 || t == Tag::Text) return value;
      return zero_value(kind);
    }
    default: return zero_value(kind);
  }
}

// ---------------------------------------------------------------------------

namespace {

// Eight bytes with A..Z lowered and every other byte (those of 128 and
// above included) as it was.
std::uint64_t lower_word(std::uint64_t x) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  const std::uint64_t low7 = x & ~kHigh;                            // no carry between bytes below
  const std::uint64_t from_a = low7 + 0x3F3F3F3F3F3F3F3Full;        // high bit: byte >= 'A'
  const std::uint64_t past_z = low7 + 0x2525252525252525ull;        // high bit: byte > 'Z'
  const std::uint64_t upper = from_a & ~past_z & ~x & kHigh;
  return x | (upper >> 2);
}

// True when the name, A..Z lowered, is the key (a key is in lower case and
// as long as the name).
bool is_key_of(const char* key, const char* name, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, key + k, 8);
    std::memcpy(&b, name + k, 8);
    if (a != lower_word(b)) return false;
  }
  for (; k < n; ++k) {
    const char c = name[k];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != key[k]) return false;
  }
  return true;
}

}  // namespace

std::string property_key(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::optional<std::size_t> find_prop(const PropertyList& list, std::string_view name) {
  // Keys are stored in lower case; the name is folded while comparing, eight
  // bytes at a time, so a look-up allocates nothing.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string_view key = list[i].key;
    if (key.size() == name.size() && is_key_of(key.data(), name.data(), name.size())) return i;
  }
  return std::nullopt;
}

const PropValue* get_value(const PropertyList& list, std::string_view name) {
  const auto i = find_prop(list, name);
  return i ? &list[*i].value : nullptr;
}

std::uint64_t get_u64(const PropertyList& list, std::string_view name) {
  const PropValue* v = get_value(list, name);
  return v ? integer_view(*v) : 0;
}

std::optional<double> get_f64(const PropertyList& list, std::string_view name) {
  const PropValue* v = get_value(list, name);
  if (!v || !is_numeric(*v)) return std::nullopt;
  return float_view(*v);
}

std::optional<std::string_view> get_bytes(const PropertyList& list, std::string_view name) {
  const PropValue* v = get_value(list, name);
  if (!v) return std::nullopt;
  if (const auto* t = v->get_if<std::string>()) return std::string_view(*t);
  return std::nullopt;
}

std::string SetValueError::text() const {
  switch (kind) {
    case Kind::TooLongForCount:
      return fmt::format("{} is too long: its count {} cannot hold {}", property, holder, size);
    case Kind::TooLongForLengths:
      return fmt::format("a text of {} is too long: {} cannot hold {}", property, holder, size);
    case Kind::CountOutOfRange:
      return fmt::format("{} cannot hold {}", property, size);
  }
  return {};
}

std::expected<void, SetValueError> set_value(PropertyList& list, std::size_t index,
                                             PropValue value) {
  if (index >= list.size()) return {};
  Property& p = list[index];
  const bool numeric_in = is_numeric(value);
  const std::uint64_t asked = integer_view(value);
  PropValue w = shape_value(p, std::move(value));

  // Everything is checked before anything changes, so a refused write
  // leaves the list as it was.
  std::optional<std::size_t> count_at;
  PropValue new_count;
  if (p.count.kind == CountRef::Kind::Property && p.count.value < list.size() &&
      p.count.value != index && list[p.count.value].mode == Mode::Scalar) {
    if (const auto n = size_of(w)) {
      const Property& c = list[p.count.value];
      auto cv = count_value(*n, c.kind);
      if (!cv) {
        return std::unexpected(
            SetValueError{SetValueError::Kind::TooLongForCount, std::string(p.name), std::string(c.name), *n});
      }
      count_at = p.count.value;
      new_count = std::move(*cv);
    }
  }

  std::optional<std::size_t> lengths_at;
  PropValue new_lengths;
  if (const auto* texts = w.get_if<TextList>();
      texts && p.lengths_link && *p.lengths_link < list.size() && *p.lengths_link != index) {
    const Property& l = list[*p.lengths_link];
    ValueList items;
    items.reserve(texts->size());
    for (const auto& t : *texts) {
      const std::size_t units = utf16_units(t);
      PropValue item = convert_value(PropValue::u8(static_cast<std::uint8_t>(units)), l.kind);
      if (units > 0xFF || integer_view(item) != units) {
        return std::unexpected(
            SetValueError{SetValueError::Kind::TooLongForLengths, std::string(p.name), std::string(l.name), units});
      }
      items.push_back(std::move(item));
    }
    // The lengths list is counted too (by the same count as the texts in
    // every schema layout); a different count property must fit as well.
    if (l.count.kind == CountRef::Kind::Property && l.count.value < list.size() &&
        l.count.value != *p.lengths_link && l.count.value != index &&
        list[l.count.value].mode == Mode::Scalar &&
        !count_value(items.size(), list[l.count.value].kind)) {
      return std::unexpected(SetValueError{SetValueError::Kind::TooLongForCount, std::string(l.name),
                                           std::string(list[l.count.value].name), items.size()});
    }
    lengths_at = *p.lengths_link;
    new_lengths = PropValue::list(std::move(items));
  }

  const bool holds_count = p.mode == Mode::Scalar && counts_something(list, index);
  if (holds_count) {
    // A count given a number it cannot hold would wrap, and everything it
    // counts would be cut to the wrapped number.
    const std::uint64_t k = integer_view(w);
    if (k > kMaxEncodableCount || (numeric_in && asked != k)) {
      return std::unexpected(
          SetValueError{SetValueError::Kind::CountOutOfRange, std::string(p.name), std::string(p.name), numeric_in ? asked : k});
    }
  }

  if (count_at) list[*count_at].value = std::move(new_count);
  if (lengths_at) {
    Property& l = list[*lengths_at];
    if (l.count.kind == CountRef::Kind::Property && l.count.value < list.size() &&
        l.count.value != *lengths_at && list[l.count.value].mode == Mode::Scalar) {
      const auto n = new_lengths.get_if<ValueList>()->size();
      list[l.count.value].value = *count_value(n, list[l.count.value].kind);
    }
    l.value = std::move(new_lengths);
  }
  list[index].value = std::move(w);
  // A scalar that neither is counted, nor counts or measures anything, was
  // shaped whole above: nothing else in the list can follow from it.
  if (p.mode == Mode::Scalar && p.count.kind == CountRef::Kind::None && !p.lengths_link && !holds_count) return {};
  std::array<std::size_t, 4> written{index, index, index, index};
  if (count_at) written[1] = *count_at;
  if (lengths_at) {
    written[2] = *lengths_at;
    written[3] = list[*lengths_at].count.kind == CountRef::Kind::Property ? list[*lengths_at].count.value : index;
  }
  settle(list, written, false);
  return {};
}

std::expected<void, SetValueError> set_named(PropertyList& list, std::string_view name,
                                             PropValue value) {
  const auto i = find_prop(list, name);
  if (!i) return {};
  return set_value(list, *i, std::move(value));
}

std::expected<void, SetValueError> add_prop(PropertyList& list, std::string_view name, Mode mode,
                                            std::uint8_t kind, CountSpec count,
                                            std::optional<PropValue> default_value) {
  if (find_prop(list, name)) return {};
  CountRef ref;
  std::uint64_t n = 0;
  switch (count.kind) {
    case CountSpec::Kind::None:
      break;
    case CountSpec::Kind::Fixed:
      ref = CountRef::fixed(count.fixed);
      n = count.fixed;
      break;
    case CountSpec::Kind::Property:
      if (const auto at = find_prop(list, count.name)) {
        ref = CountRef::property(*at);
        n = integer_view(list[*at].value);
      }
      break;
  }
  // A count that can never be encoded is not allocated for.
  n = std::min(n, kMaxEncodableCount);

  Property p;
  // The key, then the name, in one text: one allocation for both.
  auto names = std::make_shared<std::string>(property_key(name));
  names->append(name);
  p.key = std::string_view(*names).substr(0, name.size());
  p.name = std::string_view(*names).substr(name.size());
  p.own_names = std::move(names);
  p.count = ref;
  p.mode = mode;
  p.kind = kind;
  switch (mode) {
    case Mode::Scalar:
      p.value = zero_value(kind);
      break;
    case Mode::List:
      p.value = PropValue::list(ValueList(n, zero_value(kind)));
      break;
    case Mode::TextList:
      p.value = PropValue::text_list(TextList(n));
      break;
  }
  if (default_value) p.default_value = std::make_shared<const PropValue>(*default_value);
  list.push_back(std::move(p));
  // A Text with a count starts at that many characters, like every list.
  settle(list);
  if (default_value) return set_value(list, list.size() - 1, std::move(*default_value));
  return {};
}

ConfigBlock new_block(std::uint16_t kind, std::uint16_t version, std::uint16_t uid) {
  const schema::VersionSelection sel = schema::schema_version(kind, version);
  ConfigBlock b;
  if (sel.found) b.props = props::block_props(kind, sel.layout, sel.version);
  b.kind = kind;
  b.version = sel.version;
  b.uid = kind == kConfigKind ? 0 : uid;
  return b;
}

std::uint64_t timestamp_precision(const ConfigBlock& config_block) {
  return get_u64(config_block.props, "TimeStampPrecision");
}

}  // namespace zvd::blocks
