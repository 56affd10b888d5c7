#pragma once
// Numeric views of stored values shared by the record readers: which integer
// a value holds, and the signed conversions some records use beside the
// unsigned member readers.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "grobuf/codec.hpp"

namespace grobuf::records::num {

// The stored integer of an integer kind (Int8 to UInt64), sign-extended for
// the signed kinds; none for every other kind.
struct Integer {
  bool is_signed;
  std::int64_t s;
  std::uint64_t u;

  // The stored bits as an unsigned 64-bit number (signed ones sign-extended).
  std::uint64_t bits() const { return is_signed ? static_cast<std::uint64_t>(s) : u; }
};

inline std::optional<Integer> integer_of(const codec::GroValue& v) {
  namespace tc = codec::type_code;
  switch (v.code()) {
    case tc::Int8: return Integer{true, v.get<codec::Int8>()->value, 0};
    case tc::Int16: return Integer{true, v.get<codec::Int16>()->value, 0};
    case tc::Int32: return Integer{true, v.get<codec::Int32>()->value, 0};
    case tc::Int64: return Integer{true, v.get<codec::Int64>()->value, 0};
    case tc::UInt8: return Integer{false, 0, v.get<codec::UInt8>()->value};
    case tc::UInt16: return Integer{false, 0, v.get<codec::UInt16>()->value};
    case tc::UInt32: return Integer{false, 0, v.get<codec::UInt32>()->value};
    case tc::UInt64: return Integer{false, 0, v.get<codec::UInt64>()->value};
    default: return std::nullopt;
  }
}

inline std::optional<double> float_of(const codec::GroValue& v) {
  if (const auto* s = v.get<codec::Single>()) return static_cast<double>(s->value);
  if (const auto* d = v.get<codec::Double>()) return d->value;
  return std::nullopt;
}

// A double clamped to [lo, hi] and cut toward zero; NaN gives 0.
template <class I>
I clamp_truncate(double d, I lo, I hi) {
  if (std::isnan(d)) return I{0};
  if (d <= static_cast<double>(lo)) return lo;
  if (d >= static_cast<double>(hi)) return hi;
  return static_cast<I>(d);
}

// A signed field: integers keep their low bits read as a signed number
// (narrower signed kinds sign-extended first), Booleans are 0 or 1, floats
// are clamped to the type's range and cut toward zero (NaN 0). None for any
// other kind.
template <class I>
std::optional<I> to_signed(const codec::GroValue& v) {
  if (auto i = integer_of(v)) return static_cast<I>(i->bits());
  if (const auto* b = v.get<codec::Boolean>()) return static_cast<I>(b->value ? 1 : 0);
  if (auto f = float_of(v)) return clamp_truncate<I>(*f, std::numeric_limits<I>::min(), std::numeric_limits<I>::max());
  return std::nullopt;
}

}  // namespace grobuf::records::num
