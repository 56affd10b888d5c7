/*
 * Turns GroBuf bytes into a GroValue tree and back. Reading starts in from_bytes, which sets a
 * Reader over the buffer and calls read_value; that takes one type code and passes the payload to
 * a helper for fixed-size, 16-byte or length-prefixed data. Containers call read_value again for
 * their contents, with the depth raised by one and a Reader that ends where the container ends.
 * Failures travel back up as a GroBufError inside std::expected. Writing mirrors this: write_value
 * appends the type code, then Writer appends the payload to the same vector and fills in container
 * lengths once their contents are written.
 */
#include "grobuf/codec.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace grobuf::codec {

// ---------------------------------------------------------------------------
// Value tree

BoxedValue::BoxedValue() : ptr_(std::make_unique<GroValue>()) {}
BoxedValue::BoxedValue(GroValue value) : ptr_(std::make_unique<GroValue>(std::move(value))) {}
// Copies the whole value, so each box owns its own. The source must still hold a value, because it
// is dereferenced here.
BoxedValue::BoxedValue(const BoxedValue& other) : ptr_(std::make_unique<GroValue>(*other)) {}
BoxedValue& BoxedValue::operator=(const BoxedValue& other) {
  // The copy is finished before the old value is released, so assigning from a box that sits
  // inside this box's own value works.
  if (this != &other) ptr_ = std::make_unique<GroValue>(*other);
  return *this;
}
BoxedValue::~BoxedValue() = default;
bool BoxedValue::operator==(const BoxedValue& other) const {
  // A moved-from box holds nothing; two such boxes are equal.
  if (!ptr_ || !other.ptr_) return !ptr_ && !other.ptr_;
  return *ptr_ == *other.ptr_;
}

// Members compare in stored order, so the same members in a different order make unequal objects.
// The pairs of a Dictionary compare the same way.
bool Object::operator==(const Object& other) const { return members == other.members; }
bool Array::operator==(const Array& other) const { return items == other.items; }
bool Dictionary::operator==(const Dictionary& other) const { return pairs == other.pairs; }
bool Tuple::operator==(const Tuple& other) const { return items == other.items; }

// The position of an alternative in the variant doubles as its type code, so the alternatives must
// stay in code order. Custom stands for more than one code and therefore carries its own.
std::uint8_t GroValue::code() const {
  if (const auto* custom = std::get_if<Custom>(&data_)) return custom->code;
  return static_cast<std::uint8_t>(data_.index());
}

std::string_view type_code_name(std::uint8_t code) {
  // Indexed by type code, from 0 for Empty to 34 for Tuple; code 3, for example, gives "Int8".
  static constexpr std::string_view kNames[] = {
      "Empty",       "Object",      "Array",       "Int8",        "UInt8",        "Int16",       "UInt16",
      "Int32",       "UInt32",      "Int64",       "UInt64",      "Single",       "Double",      "Decimal",
      "String",      "Guid",        "Enum",        "Boolean",     "DateTimeOld",  "Int8Array",   "UInt8Array",
      "Int16Array",  "UInt16Array", "Int32Array",  "UInt32Array", "Int64Array",   "UInt64Array", "SingleArray",
      "DoubleArray", "BooleanArray", "Dictionary", "DateTimeNew", "Reference",    "DateTimeOffset", "Tuple"};
  // Catches a name added or dropped, but not two names swapped.
  static_assert(std::size(kNames) == 35);
  if (code < std::size(kNames)) return kNames[code];
  if (code == type_code::Reserved) return "Reserved";
  if (code == type_code::CustomData) return "CustomData";
  return "Unknown";
}

std::string GroBufError::text() const {
  // Has one overload for each kind of error. std::visit needs them all, so a new kind does not
  // compile until it is given a text here.
  struct Visitor {
    std::string operator()(const UnexpectedEnd& e) const {
      return "unexpected end of data at offset " + std::to_string(e.offset);
    }
    std::string operator()(const UnknownTypeCode& e) const {
      return "unknown type code " + std::to_string(e.code) + " at offset " + std::to_string(e.offset);
    }
    // The offset is that of the first byte after the length field, not of the type code.
    std::string operator()(const LengthMismatch& e) const {
      return std::string(e.what) + " at offset " + std::to_string(e.offset) + " does not match its length prefix";
    }
    std::string operator()(const TrailingBytes& e) const {
      return std::to_string(e.count) + " bytes left after the value";
    }
    std::string operator()(const TooDeep& e) const {
      return "values nested deeper than " + std::to_string(e.limit);
    }
    std::string operator()(const Expected& e) const {
      return "expected " + std::string(e.what) + ", found " + std::string(type_code_name(e.found));
    }
    std::string operator()(const Message& e) const { return e.text; }
  };
  return std::visit(Visitor{}, detail_);
}

// ---------------------------------------------------------------------------
// Reading

namespace {

using Result = std::expected<GroValue, GroBufError>;

// The wanted count is the full size needed from the offset on, not the number of bytes that are
// short.
std::unexpected<GroBufError> unexpected_end(std::uint64_t offset, std::uint64_t wanted) {
  return std::unexpected(GroBufError(GroBufError::UnexpectedEnd{offset, wanted}));
}

// Builds the number by shifting, least significant byte first, so the result depends on neither
// the byte order nor the alignment rules of the machine. Bytes 34 12 (hex) give 0x1234. The caller
// must have checked that sizeof(U) bytes are there.
template <class U>
U load_unsigned(const std::uint8_t* p) {
  U v = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(p[i]) << (8 * i));
  return v;
}

template <class T>
T load(const std::uint8_t* p) {
  if constexpr (std::is_same_v<T, bool>) {
    // Any non-zero byte is true, so a stored 2 reads as true and is written back as 1.
    return *p != 0;
  } else if constexpr (std::is_same_v<T, float>) {
    return std::bit_cast<float>(load_unsigned<std::uint32_t>(p));
  } else if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<double>(load_unsigned<std::uint64_t>(p));
  } else {
    using U = std::make_unsigned_t<T>;
    // Keeps the bit pattern: the byte 0xFF becomes -1 for an 8-bit signed T.
    return static_cast<T>(load_unsigned<U>(p));
  }
}

// Elements of a primitive array, converted from their little-endian bytes.
template <class T>
std::vector<T> load_elements(const std::uint8_t* p, std::size_t count) {
  if constexpr (std::is_same_v<T, bool>) {
    // std::vector<bool> packs its elements and offers no plain storage to copy into, so they are
    // set one by one.
    std::vector<bool> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = p[i] != 0;
    return out;
  } else {
    std::vector<T> out(count);
    if constexpr (std::endian::native == std::endian::little) {
      // An empty vector may return a null data pointer, which memcpy must not be given even for
      // zero bytes.
      if (count != 0) std::memcpy(out.data(), p, count * sizeof(T));
    } else {
      for (std::size_t i = 0; i < count; ++i) out[i] = load<T>(p + i * sizeof(T));
    }
    return out;
  }
}

// Reads a payload whose size follows from the wrapper's value type. code_offset is where the type
// code stood, so a short read is reported at the byte after it.
template <class Wrapper>
Result read_fixed(Reader& r, std::size_t code_offset) {
  using T = decltype(Wrapper::value);
  // A boolean takes one byte in the data, whatever sizeof(bool) is on this platform.
  constexpr std::size_t size = std::is_same_v<T, bool> ? 1 : sizeof(T);
  // Comparing the room left with the size, instead of adding the size to the position, cannot
  // overflow. It relies on position never being beyond end.
  if (r.end - r.position < size) return unexpected_end(code_offset + 1, size);
  Wrapper w{load<T>(r.data + r.position)};
  r.position += size;
  return GroValue(std::move(w));
}

// Decimal and Guid are kept as their 16 raw bytes without interpretation, so they are written back
// exactly as they were read.
template <class Wrapper>
Result read_bytes16(Reader& r, std::size_t code_offset) {
  if (r.end - r.position < 16) return unexpected_end(code_offset + 1, 16);
  Wrapper w;
  std::memcpy(w.bytes.data(), r.data + r.position, 16);
  r.position += 16;
  return GroValue(std::move(w));
}

// The length counts bytes, not elements: 8 bytes of an Int32Array give two elements, while 7 bytes
// are a LengthMismatch. There is no bounds check here; read_length_prefixed has already made sure
// that the bytes lie within the reader.
template <class Wrapper>
Result read_primitive_array(Reader& r, std::uint32_t length, std::size_t start) {
  using T = typename decltype(Wrapper::items)::value_type;
  constexpr std::size_t size = std::is_same_v<T, bool> ? 1 : sizeof(T);
  if (length % size != 0) return std::unexpected(GroBufError::LengthMismatch{"primitive array", start});
  Wrapper w{load_elements<T>(r.data + r.position, length / size)};
  r.position += length;
  return GroValue(std::move(w));
}

// A container's contents are read with a reader that ends at the container's
// end, so nothing inside can read past it.
Reader sub_reader(const Reader& r, std::size_t end) {
  // The copy also takes over the position. The outer reader stays at the start of the contents
  // until the container has been read completely, and is then moved to its end.
  Reader sub = r;
  sub.end = end;
  return sub;
}

// The bytes a value of fixed size takes after its type code; 0 for Empty,
// -1 for the codes whose size is not fixed or that are unknown.
constexpr std::array<std::int8_t, 256> kFixedSizes = [] {
  namespace tc = type_code;
  std::array<std::int8_t, 256> sizes{};
  sizes.fill(-1);
  sizes[tc::Empty] = 0;
  // These sizes must agree with what read_value consumes for the same codes. If they differ,
  // count_members gives a wrong hint, though the values read stay the same.
  for (auto code : {tc::Int8, tc::UInt8, tc::Boolean}) sizes[code] = 1;
  for (auto code : {tc::Int16, tc::UInt16}) sizes[code] = 2;
  for (auto code : {tc::Int32, tc::UInt32, tc::Single, tc::Reference}) sizes[code] = 4;
  for (auto code : {tc::Int64, tc::UInt64, tc::Double, tc::DateTimeNew, tc::Enum}) sizes[code] = 8;
  for (auto code : {tc::Decimal, tc::Guid}) sizes[code] = 16;
  return sizes;
}();

// How many members an object's bytes hold, found by stepping over them
// without reading them, so the member list is allocated once at its size
// instead of growing (and moving every member) as it is read. Only a hint:
// counting stops at the first member it cannot step over, and the reading
// that follows finds the same values and reports any fault.
std::size_t count_members(const std::uint8_t* data, std::size_t position, std::size_t end) {
  namespace tc = type_code;
  std::size_t count = 0;
  // A member needs its 8-byte hash and at least a type code, so eight bytes or fewer cannot hold
  // another one.
  while (end - position > 8) {
    position += 8;  // the name hash
    // Values still to step over for this member: a DateTimeOffset is two.
    std::size_t pending = 1;
    // A loop with a counter replaces recursion. For a DateTimeOffset, pending goes from 1 to 0 and
    // then to 2, so its two inner values are stepped over before the member is counted; nested
    // ones simply add more.
    while (pending > 0) {
      --pending;
      if (position >= end) return count;
      const std::uint8_t code = data[position++];
      const std::size_t left = end - position;
      std::size_t size = 0;
      if (const std::int8_t fixed = kFixedSizes[code]; fixed >= 0) {
        size = static_cast<std::size_t>(fixed);
      } else if (code == tc::DateTimeOffset) {
        pending += 2;
        continue;
      } else if (code == tc::DateTimeOld) {
        if (left < 8) return count;
        // The eighth byte is the most significant one, so its top bit is the sign. This is the
        // same test read_value makes for DateTimeOld.
        size = (data[position + 7] & 0x80) != 0 ? 9 : 8;
      } else if (code == tc::Object || code == tc::Array || code == tc::String || code == tc::Dictionary ||
                 code == tc::Tuple || (code >= tc::Int8Array && code <= tc::BooleanArray) ||
                 code == tc::Reserved || code == tc::CustomData) {
        if (left < 4) return count;
        // Covers the length field itself plus the contents. A Tuple's field is one less than its
        // contents, so a field of 0 means 4 + 0 + 1 = 5 bytes.
        size = std::size_t{4} + load<std::uint32_t>(data + position) + (code == tc::Tuple ? 1 : 0);
      } else {
        return count;
      }
      // Keeps position from passing end. Otherwise the unsigned subtraction in the loop condition
      // would wrap to a huge number.
      if (size > left) return count;
      position += size;
    }
    ++count;
  }
  return count;
}

// An object stores no member count; members are read until its bytes run out. Zero bytes give an
// object without members, and repeated hashes are all kept in the order they were stored.
Result read_object(Reader& r, std::size_t start, std::size_t end, std::uint64_t depth) {
  Reader sub = sub_reader(r, end);
  Object obj;
  // A counted member takes at least nine bytes, so this never reserves more than a ninth of the
  // object's byte length.
  obj.members.reserve(count_members(sub.data, sub.position, end));
  while (sub.position < end) {
    if (end - sub.position < 8) return unexpected_end(sub.position, 8);
    const auto hash = load<std::uint64_t>(sub.data + sub.position);
    sub.position += 8;
    auto value = read_value(sub, depth + 1);
    if (!value) return std::unexpected(std::move(value.error()));
    obj.members.push_back(Member{hash, std::move(*value)});
  }
  if (sub.position != end) return std::unexpected(GroBufError::LengthMismatch{"object", start});
  r.position = end;
  return GroValue(std::move(obj));
}

// Reads an Array or a Dictionary: a 4-byte count, then that many items or key and value pairs. The
// count belongs to the contents, so an empty array has length 4 and count 0. The elements must end
// exactly at the container's end.
template <bool kDictionary>
Result read_counted(Reader& r, std::size_t start, std::size_t end, std::uint64_t depth) {
  Reader sub = sub_reader(r, end);
  if (end - sub.position < 4) return unexpected_end(start, 4);
  const auto count = load<std::uint32_t>(sub.data + sub.position);
  sub.position += 4;
  // Every element takes at least one byte (a pair at least two), so a damaged
  // count never reserves room the container could not fill. The reservation
  // is also capped: nested containers share the same bytes, and without a
  // cap each level of a damaged chain would reserve room for all of them.
  // Beyond the cap the list grows as elements are really read.
  constexpr std::size_t kMaxReserve = 1024;
  const std::size_t min_size = kDictionary ? 2 : 1;
  // With a count of 5,000,000 and 100 bytes left, a dictionary reserves min(5,000,000, 50, 1024) =
  // 50 pairs.
  const std::size_t room = std::min<std::size_t>({count, (end - sub.position) / min_size, kMaxReserve});
  if constexpr (kDictionary) {
    Dictionary dict;
    dict.pairs.reserve(room);
    // A count that is too large fails at the first element beyond the end, so the bytes present
    // limit the loop, not the count.
    for (std::uint32_t i = 0; i < count; ++i) {
      auto key = read_value(sub, depth + 1);
      if (!key) return std::unexpected(std::move(key.error()));
      auto value = read_value(sub, depth + 1);
      if (!value) return std::unexpected(std::move(value.error()));
      dict.pairs.push_back(Pair{std::move(*key), std::move(*value)});
    }
    // Bytes left over after the last pair mean that count and length disagree, and the whole value
    // is refused.
    if (sub.position != end) return std::unexpected(GroBufError::LengthMismatch{"dictionary", start});
    r.position = end;
    return GroValue(std::move(dict));
  } else {
    Array arr;
    arr.items.reserve(room);
    for (std::uint32_t i = 0; i < count; ++i) {
      auto value = read_value(sub, depth + 1);
      if (!value) return std::unexpected(std::move(value.error()));
      arr.items.push_back(std::move(*value));
    }
    if (sub.position != end) return std::unexpected(GroBufError::LengthMismatch{"array", start});
    r.position = end;
    return GroValue(std::move(arr));
  }
}

// A tuple has no count, so items are read until the end. The caller's span is at least one byte,
// so a successful read yields at least one item.
Result read_tuple(Reader& r, std::size_t start, std::size_t end, std::uint64_t depth) {
  Reader sub = sub_reader(r, end);
  Tuple tuple;
  while (sub.position < end) {
    auto value = read_value(sub, depth + 1);
    if (!value) return std::unexpected(std::move(value.error()));
    tuple.items.push_back(std::move(*value));
  }
  if (sub.position != end) return std::unexpected(GroBufError::LengthMismatch{"tuple", start});
  r.position = end;
  return GroValue(std::move(tuple));
}

// Reads the 4-byte length and picks a reader by code. Containers are handled first because a
// Tuple's real size differs from its field; the other codes then share one bounds check on the
// plain length.
Result read_length_prefixed(Reader& r, std::uint8_t code, std::size_t code_offset, std::uint64_t depth) {
  namespace tc = type_code;
  if (r.end - r.position < 4) return unexpected_end(code_offset + 1, 4);
  const auto length = load<std::uint32_t>(r.data + r.position);
  r.position += 4;
  const std::size_t start = r.position;

  switch (code) {
    case tc::Object:
    case tc::Array:
    case tc::Dictionary:
    case tc::Tuple: {
      // The Tuple's field holds its byte length minus one.
      const std::uint64_t span = code == tc::Tuple ? std::uint64_t{length} + 1 : length;
      if (span > r.end - start) return unexpected_end(start, span);
      const std::size_t end = start + static_cast<std::size_t>(span);
      if (code == tc::Object) return read_object(r, start, end, depth);
      if (code == tc::Array) return read_counted<false>(r, start, end, depth);
      if (code == tc::Dictionary) return read_counted<true>(r, start, end, depth);
      return read_tuple(r, start, end, depth);
    }
    default:
      break;
  }

  // The only bounds check for strings, primitive arrays and custom data; the code below reads up
  // to length bytes relying on it.
  if (length > r.end - start) return unexpected_end(start, length);
  switch (code) {
    case tc::String: {
      // The length is in bytes and a UTF-16 unit takes two, so an odd length cannot be a string.
      // The units themselves are not validated, so an unpaired surrogate is kept as it is.
      if (length % 2 != 0) return std::unexpected(GroBufError::LengthMismatch{"string", start});
      String s;
      s.units.resize(length / 2);
      if constexpr (std::endian::native == std::endian::little) {
        if (length != 0) std::memcpy(s.units.data(), r.data + start, length);
      } else {
        for (std::size_t i = 0; i < s.units.size(); ++i) {
          s.units[i] = static_cast<char16_t>(load<std::uint16_t>(r.data + start + 2 * i));
        }
      }
      r.position += length;
      return GroValue(std::move(s));
    }
    case tc::Int8Array: return read_primitive_array<Int8Array>(r, length, start);
    case tc::UInt8Array: return read_primitive_array<UInt8Array>(r, length, start);
    case tc::Int16Array: return read_primitive_array<Int16Array>(r, length, start);
    case tc::UInt16Array: return read_primitive_array<UInt16Array>(r, length, start);
    case tc::Int32Array: return read_primitive_array<Int32Array>(r, length, start);
    case tc::UInt32Array: return read_primitive_array<UInt32Array>(r, length, start);
    case tc::Int64Array: return read_primitive_array<Int64Array>(r, length, start);
    case tc::UInt64Array: return read_primitive_array<UInt64Array>(r, length, start);
    case tc::SingleArray: return read_primitive_array<SingleArray>(r, length, start);
    case tc::DoubleArray: return read_primitive_array<DoubleArray>(r, length, start);
    case tc::BooleanArray: return read_primitive_array<BooleanArray>(r, length, start);
    default: {  // Reserved, CustomData
      // Keeps the code beside the raw bytes, since GroValue::code() could not tell Reserved from
      // CustomData by the variant position alone.
      Custom c{code, std::vector<std::uint8_t>(r.data + start, r.data + start + length)};
      r.position += length;
      return GroValue(std::move(c));
    }
  }
}

}  // namespace

// Reads one complete value at the reader's position and leaves the position just after it. After a
// failure the position may already have moved into the value, so the reader should not be used to
// carry on.
std::expected<GroValue, GroBufError> read_value(Reader& r, std::uint64_t depth) {
  namespace tc = type_code;
  // Checked before anything is read, which bounds the recursion and so the stack that deeply
  // nested data can use. The outermost value has depth 0, and a value exactly at kMaxDepth is
  // still read.
  if (depth > kMaxDepth) return std::unexpected(GroBufError::TooDeep{kMaxDepth});
  const std::size_t p = r.position;
  if (p >= r.end) return unexpected_end(p, 1);
  const std::uint8_t code = r.data[p];
  r.position = p + 1;

  switch (code) {
    case tc::Empty: return GroValue(Empty{});
    case tc::Int8: return read_fixed<Int8>(r, p);
    case tc::UInt8: return read_fixed<UInt8>(r, p);
    case tc::Int16: return read_fixed<Int16>(r, p);
    case tc::UInt16: return read_fixed<UInt16>(r, p);
    case tc::Int32: return read_fixed<Int32>(r, p);
    case tc::UInt32: return read_fixed<UInt32>(r, p);
    case tc::Int64: return read_fixed<Int64>(r, p);
    case tc::UInt64: return read_fixed<UInt64>(r, p);
    case tc::Single: return read_fixed<Single>(r, p);
    case tc::Double: return read_fixed<Double>(r, p);
    case tc::Boolean: return read_fixed<Boolean>(r, p);
    case tc::DateTimeNew: return read_fixed<DateTimeNew>(r, p);
    case tc::Reference: return read_fixed<Reference>(r, p);
    case tc::Decimal: return read_bytes16<Decimal>(r, p);
    case tc::Guid: return read_bytes16<Guid>(r, p);
    // Enum names its field hash instead of value, so read_fixed does not fit and the eight bytes
    // are read here.
    case tc::Enum: {
      if (r.end - r.position < 8) return unexpected_end(p + 1, 8);
      Enum e{load<std::uint64_t>(r.data + r.position)};
      r.position += 8;
      return GroValue(e);
    }
    case tc::DateTimeOld: {
      if (r.end - r.position < 8) return unexpected_end(p + 1, 8);
      // A negative 64-bit value carries one more byte.
      const std::size_t size = (r.data[r.position + 7] & 0x80) != 0 ? 9 : 8;
      // The code is at p and the first eight bytes at p + 1 to p + 8, so the missing ninth byte
      // belongs at p + 9.
      if (r.end - r.position < size) return unexpected_end(p + 9, 1);
      DateTimeOld d{std::vector<std::uint8_t>(r.data + r.position, r.data + r.position + size)};
      r.position += size;
      return GroValue(std::move(d));
    }
    // Has no length field: two complete values follow, each with its own type code. Both count as
    // one level deeper, so a chain of them runs into the depth limit too.
    case tc::DateTimeOffset: {
      auto first = read_value(r, depth + 1);
      if (!first) return first;
      auto second = read_value(r, depth + 1);
      if (!second) return second;
      return GroValue(DateTimeOffset{std::move(*first), std::move(*second)});
    }
    case tc::Object:
    case tc::Array:
    case tc::String:
    case tc::Int8Array:
    case tc::UInt8Array:
    case tc::Int16Array:
    case tc::UInt16Array:
    case tc::Int32Array:
    case tc::UInt32Array:
    case tc::Int64Array:
    case tc::UInt64Array:
    case tc::SingleArray:
    case tc::DoubleArray:
    case tc::BooleanArray:
    case tc::Dictionary:
    case tc::Tuple:
    case tc::Reserved:
    case tc::CustomData:
      return read_length_prefixed(r, code, p, depth);
    default:
      // The size of an unknown value cannot be told, so there is no way to step over it and the
      // whole read fails.
      return std::unexpected(GroBufError::UnknownTypeCode{code, p});
  }
}

// The buffer must hold exactly one value. An empty buffer fails with UnexpectedEnd at offset 0,
// and bytes after the value give TrailingBytes with their number.
std::expected<GroValue, GroBufError> from_bytes(std::span<const std::uint8_t> buffer) {
  Reader r(buffer);
  auto value = read_value(r, 0);
  if (!value) return value;
  if (r.position != buffer.size()) {
    return std::unexpected(GroBufError::TrailingBytes{buffer.size() - r.position});
  }
  return value;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// The inverse of load: appends the least significant byte first on any machine, so 0x1234 becomes
// 34 12 (hex). Floating-point numbers go through their bit pattern, which also preserves a NaN's
// payload bits.
template <class T>
void store(std::vector<std::uint8_t>& out, T v) {
  if constexpr (std::is_same_v<T, bool>) {
    out.push_back(v ? 1 : 0);
  } else if constexpr (std::is_same_v<T, float>) {
    store(out, std::bit_cast<std::uint32_t>(v));
  } else if constexpr (std::is_same_v<T, double>) {
    store(out, std::bit_cast<std::uint64_t>(v));
  } else {
    using U = std::make_unsigned_t<T>;
    const auto u = static_cast<U>(v);
    for (std::size_t i = 0; i < sizeof(U); ++i) out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
  }
}

// Reserves a length field and returns its index. A pointer would not do, because the vector may
// move its storage while the contents are appended.
std::size_t placeholder(std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  out.insert(out.end(), 4, 0);
  return at;
}

// Overwrites four bytes that already exist, so the index must come from placeholder on the same
// vector.
void patch(std::vector<std::uint8_t>& out, std::size_t at, std::size_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The prefix is the size in bytes, not the number of elements: three Int32 values are announced as
// 12.
template <class Items>
void store_elements(std::vector<std::uint8_t>& out, const Items& items) {
  using T = typename Items::value_type;
  constexpr std::size_t size = std::is_same_v<T, bool> ? 1 : sizeof(T);
  store(out, static_cast<std::uint32_t>(items.size() * size));
  // Memory can be appended as it stands only when its layout matches the data's. Booleans are
  // excluded because std::vector<bool> has no data().
  if constexpr (!std::is_same_v<T, bool> && std::endian::native == std::endian::little) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(items.data());
    out.insert(out.end(), bytes, bytes + items.size() * size);
  } else {
    for (const T v : items) store(out, v);
  }
}

// Appends the payload only; write_value has already written the type code. Containers go back
// through write_value for each child, so the recursion alternates between the two.
struct Writer {
  std::vector<std::uint8_t>& out;

  void operator()(const Empty&) const {}
  void operator()(const Object& v) const {
    const std::size_t at = placeholder(out);
    for (const auto& m : v.members) {
      store(out, m.hash);
      write_value(m.value, out);
    }
    // The length leaves out its own four bytes. One member holding an Int8 gives 8 + 1 + 1 = 10.
    patch(out, at, out.size() - at - 4);
  }
  void operator()(const Array& v) const {
    const std::size_t at = placeholder(out);
    // Written after the placeholder, so the count's four bytes are part of the length, as
    // read_counted expects.
    store(out, static_cast<std::uint32_t>(v.items.size()));
    for (const auto& item : v.items) write_value(item, out);
    patch(out, at, out.size() - at - 4);
  }
  void operator()(const Dictionary& v) const {
    const std::size_t at = placeholder(out);
    store(out, static_cast<std::uint32_t>(v.pairs.size()));
    for (const auto& pair : v.pairs) {
      write_value(pair.key, out);
      write_value(pair.value, out);
    }
    patch(out, at, out.size() - at - 4);
  }
  void operator()(const Tuple& v) const {
    const std::size_t at = placeholder(out);
    for (const auto& item : v.items) write_value(item, out);
    // The field cannot express an empty tuple; one Empty item keeps the
    // bytes readable instead of writing a length that runs past the buffer.
    if (v.items.empty()) out.push_back(type_code::Empty);
    // The extra minus one matches the reader, which adds it back. A single Empty item is one byte,
    // so the field is 0.
    patch(out, at, out.size() - at - 4 - 1);
  }
  void operator()(const DateTimeOffset& v) const {
    write_value(*v.first, out);
    write_value(*v.second, out);
  }
  void operator()(const Decimal& v) const { out.insert(out.end(), v.bytes.begin(), v.bytes.end()); }
  void operator()(const Guid& v) const { out.insert(out.end(), v.bytes.begin(), v.bytes.end()); }
  void operator()(const Enum& v) const { store(out, v.hash); }
  // The reader chooses between 8 and 9 bytes from the sign bit, so a value built by hand must have
  // the matching size or the reader loses its place in what follows.
  void operator()(const DateTimeOld& v) const { out.insert(out.end(), v.bytes.begin(), v.bytes.end()); }
  void operator()(const String& v) const {
    store(out, static_cast<std::uint32_t>(v.units.size() * 2));
    for (const char16_t u : v.units) store(out, static_cast<std::uint16_t>(u));
  }
  void operator()(const Custom& v) const {
    store(out, static_cast<std::uint32_t>(v.bytes.size()));
    out.insert(out.end(), v.bytes.begin(), v.bytes.end());
  }
  template <class T>
    requires requires(const T& t) { t.items; }
  // Serves the primitive arrays. Array and Tuple have items too, but a non-template overload is
  // preferred over a template that matches equally well, so they keep their own.
  void operator()(const T& v) const {
    store_elements(out, v.items);
  }
  template <class T>
    requires requires(const T& t) { t.value; }
  void operator()(const T& v) const {
    store(out, v.value);
  }
};

}  // namespace

// Appends to whatever the vector already holds, without clearing it; that is how nested values end
// up in one buffer.
void write_value(const GroValue& value, std::vector<std::uint8_t>& out) {
  out.push_back(value.code());
  std::visit(Writer{out}, value.data());
}

std::vector<std::uint8_t> to_bytes(const GroValue& value) {
  std::vector<std::uint8_t> out;
  write_value(value, out);
  return out;
}

}  // namespace grobuf::codec
