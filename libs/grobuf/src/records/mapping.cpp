/*
 * Converts stored values to plain C++ types and writes model fields back into objects while
 * disturbing the earlier object as little as possible. Readers look a member up by the hash of its
 * name and assign the field only if the value converts, so the caller's defaults survive absent or
 * unsuitable members. On the way back, an ObjectWriter borrows the earlier object's members, the
 * put functions record one entry per field through put_member, and finish_object adds the members
 * nobody put and sorts the result. The earlier value has to outlive the writer, and finish_object
 * has to be the last call on it.
 */
#include "grobuf/records.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../utf16.hpp"
#include "numbers.hpp"

namespace grobuf::records {

namespace tc = codec::type_code;

namespace {

using num::float_of;
using num::integer_of;

// Integers keep their low bits (signed ones sign-extended first), Booleans
// are 0 or 1, floats are clamped to the type's range and truncated (NaN 0).
template <class U>
std::optional<U> to_unsigned(const GroValue& v) {
  // For a 16-bit target, a stored UInt32 of 70000 gives 4464 (70000 - 65536) and a stored Int8 of
  // -1 gives 65535.
  if (auto i = integer_of(v)) return static_cast<U>(i->is_signed ? static_cast<std::uint64_t>(i->s) : i->u);
  if (const auto* b = v.get<codec::Boolean>()) return static_cast<U>(b->value ? 1 : 0);
  if (auto f = float_of(v)) {
    const double d = *f;
    constexpr U kMax = std::numeric_limits<U>::max();
    // For 64 bits the maximum rounds up to 2^64, so ">=" catches everything
    // at or above the range.
    constexpr double kMaxAsDouble = static_cast<double>(kMax);
    // NaN is tested explicitly because its comparisons are all false, so it would otherwise reach
    // the cast below, which is undefined for it.
    if (std::isnan(d) || d <= 0.0) return U{0};
    if (d >= kMaxAsDouble) return kMax;
    // Only values strictly between 0 and the maximum get here, so the cast is defined. For 8 bits,
    // 12.9 gives 12, while 300.7 has already returned 255.
    return static_cast<U>(d);
  }
  return std::nullopt;
}

// An absent member and a value of an unsuitable kind are treated alike: the field keeps what the
// caller put in it.
template <class U>
void read_unsigned(const codec::Object& object, MemberName name, U& field) {
  if (const GroValue* v = find_member(object, name)) {
    if (auto u = to_unsigned<U>(*v)) field = *u;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Value conversions

bool is_numeric(const GroValue& value) {
  // Accepts the same kinds as to_f64 and to_bool, so those succeed exactly where this is true.
  return integer_of(value).has_value() || float_of(value).has_value() || value.is<codec::Boolean>();
}

std::expected<bool, GroBufError> to_bool(const GroValue& value) {
  // The full stored width is tested, so 256 is true here although its low 8 bits are 0.
  if (auto i = integer_of(value)) return i->is_signed ? i->s != 0 : i->u != 0;
  if (auto f = float_of(value)) return *f != 0.0;  // NaN != 0
  if (const auto* b = value.get<codec::Boolean>()) return b->value;
  return std::unexpected(GroBufError::Expected{"bool", value.code()});
}

std::expected<double, GroBufError> to_f64(const GroValue& value) {
  // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
  if (auto i = integer_of(value)) return i->is_signed ? static_cast<double>(i->s) : static_cast<double>(i->u);
  if (auto f = float_of(value)) return *f;
  if (const auto* b = value.get<codec::Boolean>()) return b->value ? 1.0 : 0.0;
  return std::unexpected(GroBufError::Expected{"double", value.code()});
}

// Numbers are not formatted as text; any kind other than a string gives no result.
std::optional<std::string> to_text(const GroValue& value) {
  if (const auto* s = value.get<codec::String>()) return detail::utf16_to_utf8(s->units);
  return std::nullopt;
}

std::optional<std::uint8_t> to_u8(const GroValue& value) { return to_unsigned<std::uint8_t>(value); }
std::optional<std::uint16_t> to_u16(const GroValue& value) { return to_unsigned<std::uint16_t>(value); }
std::optional<std::uint32_t> to_u32(const GroValue& value) { return to_unsigned<std::uint32_t>(value); }
std::optional<std::uint64_t> to_u64(const GroValue& value) { return to_unsigned<std::uint64_t>(value); }

// ---------------------------------------------------------------------------
// Reading

std::expected<const codec::Object*, GroBufError> expect_object(const GroValue& value) {
  // The returned pointer refers into the value passed in and is valid only as long as that value
  // is.
  if (const auto* o = value.get<codec::Object>()) return o;
  return std::unexpected(GroBufError::Expected{"object", value.code()});
}

// Searches from the back, so the last of several members with the same hash wins. last_index
// follows the same rule for the writer; if they differed, a field could be compared with one
// duplicate and kept from another.
const GroValue* find_member(const codec::Object& object, std::uint64_t hash) {
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (it->hash == hash) return &it->value;
  }
  return nullptr;
}

const GroValue* find_member(const codec::Object& object, MemberName name) {
  return find_member(object, hash::member_hash(name));
}

void read_bool(const codec::Object& object, MemberName name, bool& field) {
  if (const GroValue* v = find_member(object, name)) {
    if (auto b = to_bool(*v)) field = *b;
  }
}
void read_u8(const codec::Object& o, MemberName n, std::uint8_t& f) { read_unsigned(o, n, f); }
void read_u16(const codec::Object& o, MemberName n, std::uint16_t& f) { read_unsigned(o, n, f); }
void read_u32(const codec::Object& o, MemberName n, std::uint32_t& f) { read_unsigned(o, n, f); }
void read_u64(const codec::Object& o, MemberName n, std::uint64_t& f) { read_unsigned(o, n, f); }

void read_double(const codec::Object& object, MemberName name, double& field) {
  if (const GroValue* v = find_member(object, name)) {
    if (auto d = to_f64(*v)) field = *d;
  }
}

void read_text(const codec::Object& object, MemberName name, std::string& field) {
  if (const GroValue* v = find_member(object, name)) {
    if (auto t = to_text(*v)) field = std::move(*t);
  }
}

// Three outcomes: a stored Empty clears the field, a string replaces it, and an absent member or
// another kind leaves it untouched.
void read_optional_text(const codec::Object& object, MemberName name, std::optional<std::string>& field) {
  if (const GroValue* v = find_member(object, name)) {
    if (v->is<codec::Empty>()) {
      field.reset();
    } else if (auto t = to_text(*v)) {
      field = std::move(*t);
    }
  }
}

// The position in names is the ordinal. An Enum value is matched by the hash of its name, while
// integers and Booleans are taken as the position itself and have to lie within the list: with two
// names, 1 is accepted and 2 is an error.
std::expected<std::size_t, GroBufError> enum_ordinal(const GroValue& value, std::span<const MemberName> names,
                                                     std::string_view enum_name) {
  if (const auto* e = value.get<codec::Enum>()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (hash::member_hash(names[i]) == e->hash) return i;
    }
  } else if (auto i = integer_of(value)) {
    if (i->is_signed ? (i->s >= 0 && static_cast<std::uint64_t>(i->s) < names.size()) : i->u < names.size()) {
      return static_cast<std::size_t>(i->is_signed ? static_cast<std::uint64_t>(i->s) : i->u);
    }
  } else if (const auto* b = value.get<codec::Boolean>()) {
    const std::size_t ordinal = b->value ? 1 : 0;
    if (ordinal < names.size()) return ordinal;
  }
  return std::unexpected(GroBufError::Expected{enum_name, value.code()});
}

// ---------------------------------------------------------------------------
// Writing

ObjectWriter::ObjectWriter(const GroValue* earlier) {
  if (earlier != nullptr) {
    // An earlier value that is not an object leaves earlier_ null, and the record is then written
    // as a fresh one.
    if (const auto* o = earlier->get<codec::Object>()) earlier_ = &o->members;
  }
}

namespace {
// Index of the last earlier member with this hash.
std::optional<std::size_t> last_index(const std::vector<codec::Member>& members, std::uint64_t hash) {
  // The decrement sits in the condition so that the unsigned index stops after 0 without wrapping;
  // an empty list never enters the loop.
  for (std::size_t i = members.size(); i-- > 0;) {
    if (members[i].hash == hash) return i;
  }
  return std::nullopt;
}
}  // namespace

const GroValue* ObjectWriter::earlier_member(MemberName name) const {
  if (earlier_ == nullptr) return nullptr;
  auto i = last_index(*earlier_, hash::member_hash(name));
  return i ? &(*earlier_)[*i].value : nullptr;
}

void put_member(ObjectWriter& w, MemberName name, GroValue value, bool keep) {
  const std::uint64_t h = hash::member_hash(name);
  // Recorded before any return, so finish_object also knows about members deliberately left out
  // and does not copy them back from the earlier object.
  w.written_.push_back(h);
  std::optional<std::size_t> index;
  if (w.earlier_ != nullptr) index = last_index(*w.earlier_, h);

  if (w.earlier_ != nullptr && keep) {
    // An unchanged field keeps exactly what was stored, or stays absent.
    if (index) w.entries_.push_back({*index, h, (*w.earlier_)[*index].value});
    return;
  }
  // Without keep, an Empty value means the member is omitted, which is how a cleared optional
  // field disappears.
  if (value.is<codec::Empty>()) return;
  // A stored member keeps its old position, and a new one takes the position of the entry put
  // before it. With Name at 0 and DLC at 1, a new ID put between them also gets 0, and the sort
  // yields Name, ID, DLC.
  const std::size_t order = index ? *index : (w.entries_.empty() ? 0 : w.entries_.back().order);
  w.entries_.push_back({order, h, std::move(value)});
}

GroValue finish_object(ObjectWriter&& w) {
  if (w.earlier_ != nullptr) {
    const auto& earlier = *w.earlier_;
    for (std::size_t i = 0; i < earlier.size(); ++i) {
      // Stored members that no put call named are carried over at their own index. Of duplicates
      // of a member that was put, at most the last survives, since the others share its hash and
      // are skipped here.
      if (std::find(w.written_.begin(), w.written_.end(), earlier[i].hash) == w.written_.end()) {
        w.entries_.push_back({i, earlier[i].hash, earlier[i].value});
      }
    }
  }
  // The sort has to be stable: new members share their predecessor's order, and in a fresh record
  // every order is 0, so only insertion order keeps them in place.
  std::stable_sort(w.entries_.begin(), w.entries_.end(),
                   [](const auto& a, const auto& b) { return a.order < b.order; });
  codec::Object out;
  out.members.reserve(w.entries_.size());
  for (auto& e : w.entries_) out.members.push_back({e.hash, std::move(e.value)});
  w.entries_.clear();
  w.written_.clear();
  w.written_.shrink_to_fit();
  return GroValue(std::move(out));
}

GroValue string_node(std::string_view text, const GroValue* earlier) {
  if (earlier != nullptr && earlier->is<codec::String>()) {
    // Returning the stored node keeps its exact UTF-16 units instead of encoding the text again.
    if (auto t = to_text(*earlier); t && *t == text) return *earlier;
  }
  return GroValue(codec::String{detail::utf8_to_utf16(text)});
}

namespace {
template <class T>
bool unchanged(const T& current, const T* previous) {
  // With no previous value the field counts as changed and is written.
  return previous != nullptr && *previous == current;
}
}  // namespace

void put_bool(ObjectWriter& w, MemberName n, bool c, const bool* p) {
  put_member(w, n, codec::Boolean{c}, unchanged(c, p));
}
// An unchanged field keeps its stored kind and full value: a UInt16 of 300 reads as 44, and
// writing 44 back leaves the 300 in place. Only a changed value is stored as UInt8.
void put_u8(ObjectWriter& w, MemberName n, std::uint8_t c, const std::uint8_t* p) {
  put_member(w, n, codec::UInt8{c}, unchanged(c, p));
}
void put_u16(ObjectWriter& w, MemberName n, std::uint16_t c, const std::uint16_t* p) {
  put_member(w, n, codec::UInt16{c}, unchanged(c, p));
}
void put_u32(ObjectWriter& w, MemberName n, std::uint32_t c, const std::uint32_t* p) {
  put_member(w, n, codec::UInt32{c}, unchanged(c, p));
}
void put_u64(ObjectWriter& w, MemberName n, std::uint64_t c, const std::uint64_t* p) {
  put_member(w, n, codec::UInt64{c}, unchanged(c, p));
}
void put_double(ObjectWriter& w, MemberName n, double c, const double* p) {
  // NaN differs from itself, so it is written again each time, while 0.0 and -0.0 compare equal
  // and the stored one stays.
  put_member(w, n, codec::Double{c}, unchanged(c, p));
}

void put_text(ObjectWriter& w, MemberName n, std::string_view c, const std::string* p) {
  const bool keep = p != nullptr && *p == c;
  put_member(w, n, string_node(c, w.earlier_member(n)), keep);
}

void put_optional_text(ObjectWriter& w, MemberName n, const std::optional<std::string>& c,
                       const std::optional<std::string>* p) {
  // Two unset optionals compare equal, so an explicitly stored Empty stays. A text that has become
  // unset removes the member.
  const bool keep = p != nullptr && *p == c;
  put_member(w, n, c ? string_node(*c, w.earlier_member(n)) : GroValue(codec::Empty{}), keep);
}

// The caller decides whether the field is unchanged, since only the name's hash is known here.
void put_enum(ObjectWriter& w, MemberName name, MemberName value_name, bool keep) {
  put_member(w, name, codec::Enum{hash::member_hash(value_name)}, keep);
}

void put_enum_code(ObjectWriter& w, MemberName name, std::span<const MemberName> names, std::uint8_t code,
                   bool keep) {
  // A code without a name is stored as a plain number, which also keeps the index within the list.
  if (code < names.size()) {
    put_enum(w, name, names[code], keep);
  } else {
    put_member(w, name, codec::Int32{code}, keep);
  }
}

}  // namespace grobuf::records
