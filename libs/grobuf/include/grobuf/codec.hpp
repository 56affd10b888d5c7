#pragma once
// The GroBuf value codec: the in-memory value tree and its byte form. Every
// value is one type-code byte and a payload; objects keep members under
// name hashes; containers carry byte-length prefixes; numbers are
// little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "grobuf/error.hpp"

namespace grobuf::codec {

// Containers may nest this many levels below the top-level value.
inline constexpr std::uint64_t kMaxDepth = 64;

namespace type_code {
inline constexpr std::uint8_t Empty = 0, Object = 1, Array = 2, Int8 = 3, UInt8 = 4, Int16 = 5,
                              UInt16 = 6, Int32 = 7, UInt32 = 8, Int64 = 9, UInt64 = 10, Single = 11,
                              Double = 12, Decimal = 13, String = 14, Guid = 15, Enum = 16, Boolean = 17,
                              DateTimeOld = 18, Int8Array = 19, UInt8Array = 20, Int16Array = 21,
                              UInt16Array = 22, Int32Array = 23, UInt32Array = 24, Int64Array = 25,
                              UInt64Array = 26, SingleArray = 27, DoubleArray = 28, BooleanArray = 29,
                              Dictionary = 30, DateTimeNew = 31, Reference = 32, DateTimeOffset = 33,
                              Tuple = 34, Reserved = 254, CustomData = 255;
}  // namespace type_code

class GroValue;

// An owned, deep-copied GroValue (the two parts of a DateTimeOffset).
class BoxedValue {
 public:
  BoxedValue();
  BoxedValue(GroValue value);  // NOLINT: implicit on purpose
  BoxedValue(const BoxedValue& other);
  BoxedValue(BoxedValue&&) noexcept = default;
  BoxedValue& operator=(const BoxedValue& other);
  BoxedValue& operator=(BoxedValue&&) noexcept = default;
  ~BoxedValue();

  GroValue& operator*() { return *ptr_; }
  const GroValue& operator*() const { return *ptr_; }
  GroValue* operator->() { return ptr_.get(); }
  const GroValue* operator->() const { return ptr_.get(); }
  bool operator==(const BoxedValue& other) const;

 private:
  std::unique_ptr<GroValue> ptr_;
};

struct Member;
struct Pair;

// One struct per type code, named after it.
struct Empty {
  bool operator==(const Empty&) const = default;
};
struct Object {
  std::vector<Member> members;  // stored order; several may share a hash
  bool operator==(const Object&) const;
};
struct Array {
  std::vector<GroValue> items;
  bool operator==(const Array&) const;
};
#define GROBUF_SCALAR(Name, Type)                 \
  struct Name {                                   \
    Type value{};                                 \
    bool operator==(const Name&) const = default; \
  }
GROBUF_SCALAR(Int8, std::int8_t);
GROBUF_SCALAR(UInt8, std::uint8_t);
GROBUF_SCALAR(Int16, std::int16_t);
GROBUF_SCALAR(UInt16, std::uint16_t);
GROBUF_SCALAR(Int32, std::int32_t);
GROBUF_SCALAR(UInt32, std::uint32_t);
GROBUF_SCALAR(Int64, std::int64_t);
GROBUF_SCALAR(UInt64, std::uint64_t);
GROBUF_SCALAR(Single, float);
GROBUF_SCALAR(Double, double);
GROBUF_SCALAR(Boolean, bool);
GROBUF_SCALAR(DateTimeNew, std::uint64_t);
GROBUF_SCALAR(Reference, std::uint32_t);
#undef GROBUF_SCALAR
struct Decimal {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const Decimal&) const = default;
};
struct String {
  std::u16string units;  // as stored; unpaired surrogates are kept
  bool operator==(const String&) const = default;
};
struct Guid {
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const Guid&) const = default;
};
struct Enum {
  std::uint64_t hash = 0;  // hash_name of the value's name
  bool operator==(const Enum&) const = default;
};
// 8 bytes, or 9 when the top bit of the 8th is set; written back as held.
struct DateTimeOld {
  std::vector<std::uint8_t> bytes;
  bool operator==(const DateTimeOld&) const = default;
};
#define GROBUF_ARRAY(Name, Type)                  \
  struct Name {                                   \
    std::vector<Type> items;                      \
    bool operator==(const Name&) const = default; \
  }
GROBUF_ARRAY(Int8Array, std::int8_t);
GROBUF_ARRAY(UInt8Array, std::uint8_t);
GROBUF_ARRAY(Int16Array, std::int16_t);
GROBUF_ARRAY(UInt16Array, std::uint16_t);
GROBUF_ARRAY(Int32Array, std::int32_t);
GROBUF_ARRAY(UInt32Array, std::uint32_t);
GROBUF_ARRAY(Int64Array, std::int64_t);
GROBUF_ARRAY(UInt64Array, std::uint64_t);
GROBUF_ARRAY(SingleArray, float);
GROBUF_ARRAY(DoubleArray, double);
GROBUF_ARRAY(BooleanArray, bool);
#undef GROBUF_ARRAY
struct Dictionary {
  std::vector<Pair> pairs;
  bool operator==(const Dictionary&) const;
};
struct DateTimeOffset {
  BoxedValue first;
  BoxedValue second;
  bool operator==(const DateTimeOffset&) const = default;
};
// Always holds at least one item: its length field cannot express none.
struct Tuple {
  std::vector<GroValue> items;
  bool operator==(const Tuple&) const;
};
// Codes 254 (Reserved) and 255 (CustomData): the bytes are not interpreted.
struct Custom {
  std::uint8_t code = type_code::CustomData;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Custom&) const = default;
};

template <class T, class V>
struct is_alternative : std::false_type {};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

class GroValue {
 public:
  // Alternative i holds type code i for i = 0..34; the last one is Custom.
  using Variant = std::variant<Empty, Object, Array, Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64,
                               Single, Double, Decimal, String, Guid, Enum, Boolean, DateTimeOld, Int8Array,
                               UInt8Array, Int16Array, UInt16Array, Int32Array, UInt32Array, Int64Array,
                               UInt64Array, SingleArray, DoubleArray, BooleanArray, Dictionary, DateTimeNew,
                               Reference, DateTimeOffset, Tuple, Custom>;

  GroValue() = default;
  template <class T>
    requires is_alternative<std::remove_cvref_t<T>, Variant>::value
  GroValue(T&& value) : data_(std::forward<T>(value)) {}  // NOLINT: implicit on purpose

  // The value's type code (for Custom, the code it was read with).
  std::uint8_t code() const;

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(data_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&data_);
  }
  template <class T>
  T* get() {
    return std::get_if<T>(&data_);
  }
  const Variant& data() const { return data_; }
  Variant& data() { return data_; }

  // Structural equality; floats compare with ==, so a NaN never matches.
  bool operator==(const GroValue& other) const = default;

 private:
  Variant data_;
};

struct Member {
  std::uint64_t hash = 0;
  GroValue value;
  bool operator==(const Member&) const = default;
};
struct Pair {
  GroValue key;
  GroValue value;
  bool operator==(const Pair&) const = default;
};

// A forward cursor over a byte buffer. Offsets are from the buffer's start;
// `end` is where the current container (or the buffer) ends.
struct Reader {
  explicit Reader(std::span<const std::uint8_t> buffer)
      : data(buffer.data()), end(buffer.size()) {}

  const std::uint8_t* data;
  std::size_t position = 0;
  std::size_t end;
};

// Reads one value at the reader's position (depth 0 for a top-level value)
// and advances past it. On error the position is unspecified.
std::expected<GroValue, GroBufError> read_value(Reader& reader, std::uint64_t depth);

// Decodes a whole buffer holding exactly one value.
std::expected<GroValue, GroBufError> from_bytes(std::span<const std::uint8_t> buffer);

// Appends the value's bytes. Lengths are patched after the contents.
void write_value(const GroValue& value, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> to_bytes(const GroValue& value);

// The name of a type code for messages ("Double", "Reserved", ...).
std::string_view type_code_name(std::uint8_t code);

}  // namespace grobuf::codec
