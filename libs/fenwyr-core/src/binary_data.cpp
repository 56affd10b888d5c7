/*
 * Reads one bit field out of a byte payload and turns it into a physical number. extract_raw
 * checks the bounds, assembles the bytes in the layout's byte order, shifts the field down and
 * masks it, giving a 64-bit pattern that is already sign-extended for signed values. convert_raw
 * reads that pattern as the layout's value type and applies the scaling; decode_physical chains
 * the two for a single payload. convert_raws does the second stage for a whole run of patterns and
 * has to give the same numbers as convert_raw. The functions share no state beyond the layout
 * passed in.
 */
#include "fenwyr_core/binary_data.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace fenwyr_core::binary_data {
namespace {

// Assembles n (at most 8) bytes into a number; the most significant byte is
// the last one for little-endian order, the first one otherwise.
inline std::uint64_t assemble(const std::uint8_t* b, std::size_t n, bool little_endian) {
  std::uint64_t v = 0;
  if (little_endian) {
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | b[i];
  } else {
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[i];
  }
  return v;
}

// For LinearThenTable the scaling comes first, so the table is looked up with the scaled number,
// not the raw one. The return after the switch passes the number through for a kind outside the
// enumerators.
inline double apply_conversion(const RawConversion& c, double number) {
  switch (c.kind) {
    case RawConversion::Kind::None:
      return number;
    case RawConversion::Kind::Linear:
      return number * c.factor + c.offset;
    case RawConversion::Kind::Table:
      return table::interpolate(c.table, number);
    case RawConversion::Kind::LinearThenTable:
      return table::interpolate(c.table, number * c.factor + c.offset);
  }
  return number;
}

// The value's bits, sign-extended for signed values.
inline std::uint64_t finish_raw(const RawValueLayout& layout, std::uint64_t number) {
  // A 12-bit field with mask 0xFFF and sign_mask 0x800 holding 0xF85 has its sign bit set; filling
  // the bits above the mask gives 0xFFFFFFFFFFFFFF85, which is -123 as a signed number.
  if (layout.value_type == RawValueType::Signed &&
      (number & layout.mask & layout.sign_mask) == layout.sign_mask) {
    return number | ~layout.mask;
  }
  return number & layout.mask;
}

}  // namespace

std::optional<std::uint64_t> extract_raw(const RawValueLayout& layout,
                                         std::span<const std::uint8_t> payload) {
  const std::size_t count = layout.byte_count;
  // The offset is compared with the size before the subtraction, which would otherwise wrap around
  // for an offset beyond the payload.
  if (count > kMaxRawBytes || layout.byte_offset > payload.size() ||
      count > payload.size() - layout.byte_offset) {
    return std::nullopt;
  }
  const std::uint8_t* b = payload.data() + layout.byte_offset;
  const unsigned s = layout.shift & 63u;

  std::uint64_t number;
  if constexpr (std::endian::native == std::endian::little) {
    // count is unsigned, so count - 1 wraps for 0 and fails the test. That keeps an empty value
    // away from the shift by 64 below, which would be undefined; the byte loop gives 0 for it.
    if (count - 1 < 8 && payload.size() - layout.byte_offset >= 8) {
      // Eight bytes are there to load at once (most frames are at least
      // that long); the bytes beyond the value are shifted or masked away,
      // which gives what the byte loop below gives.
      std::uint64_t word;
      std::memcpy(&word, b, 8);
      // With count 2 the unused part is 48 bits. Bytes 34 12 become 0x1234 in little-endian order,
      // where the left shift drops the later bytes, and 0x3412 in big-endian order, where the swap
      // puts the first byte on top.
      const unsigned unused = 8 * (8 - static_cast<unsigned>(count));
      number = layout.little_endian ? (word << unused) >> unused : __builtin_bswap64(word) >> unused;
      return finish_raw(layout, number >> s);
    }
  }
  if (count <= 8) {
    number = assemble(b, count, layout.little_endian) >> s;
  } else {
    // A 64-bit value that starts inside a byte spans nine bytes: assemble the
    // low eight and the rest above them, and shift across both words so no
    // bit of the value is lost.
    const std::size_t high_count = count - 8;
    std::uint64_t lo, hi;
    if (layout.little_endian) {
      lo = assemble(b, 8, true);
      hi = assemble(b + 8, high_count, true);
    } else {
      hi = assemble(b, high_count, false);
      lo = assemble(b + high_count, 8, false);
    }
    // With s = 4, lo supplies the lower 60 bits and hi << 60 the top four. A shift of 0 is handled
    // apart because hi << 64 is undefined.
    number = s == 0 ? lo : (lo >> s) | (hi << (64 - s));
  }

  return finish_raw(layout, number);
}

// Expects raw as extract_raw returns it: a signed value must already be extended to 64 bits.
// Integers beyond 2^53 in magnitude may be rounded by the conversion to double.
double convert_raw(const RawValueLayout& layout, std::uint64_t raw) {
  double number;
  switch (layout.value_type) {
    case RawValueType::Signed:
      number = static_cast<double>(static_cast<std::int64_t>(raw));
      break;
    case RawValueType::Float32:
      number = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
      break;
    case RawValueType::Float64:
      number = std::bit_cast<double>(raw);
      break;
    case RawValueType::Unsigned:
    default:
      number = static_cast<double>(raw);
      break;
  }
  return apply_conversion(layout.conversion, number);
}

namespace {
// Compile-time counterpart of the switch in convert_raw; a change to one must be made in the
// other, or single and batch results drift apart.
template <RawValueType Type>
double number_of(std::uint64_t raw) {
  if constexpr (Type == RawValueType::Signed) return static_cast<double>(static_cast<std::int64_t>(raw));
  if constexpr (Type == RawValueType::Float32) {
    return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(raw)));
  }
  if constexpr (Type == RawValueType::Float64) return std::bit_cast<double>(raw);
  return static_cast<double>(raw);
}

// Kind and value type are settled before the loops start, so the two common loops do no branching
// per element. Table kinds take the default case and go through apply_conversion for each element.
template <RawValueType Type>
void convert_run(const RawConversion& c, const std::uint64_t* raw, double* out, std::size_t n) {
  switch (c.kind) {
    case RawConversion::Kind::Linear: {
      const double factor = c.factor;
      const double offset = c.offset;
      for (std::size_t i = 0; i < n; ++i) out[i] = number_of<Type>(raw[i]) * factor + offset;
      return;
    }
    case RawConversion::Kind::None:
      for (std::size_t i = 0; i < n; ++i) out[i] = number_of<Type>(raw[i]);
      return;
    default:
      for (std::size_t i = 0; i < n; ++i) out[i] = apply_conversion(c, number_of<Type>(raw[i]));
      return;
  }
}
}  // namespace

void convert_raws(const RawValueLayout& layout, std::span<const std::uint64_t> raw, std::span<double> out) {
  // The shorter span sets the length; elements of out beyond it keep their old contents.
  const std::size_t n = std::min(raw.size(), out.size());
  switch (layout.value_type) {
    case RawValueType::Signed: return convert_run<RawValueType::Signed>(layout.conversion, raw.data(), out.data(), n);
    case RawValueType::Float32: return convert_run<RawValueType::Float32>(layout.conversion, raw.data(), out.data(), n);
    case RawValueType::Float64: return convert_run<RawValueType::Float64>(layout.conversion, raw.data(), out.data(), n);
    case RawValueType::Unsigned:
    default: return convert_run<RawValueType::Unsigned>(layout.conversion, raw.data(), out.data(), n);
  }
}

std::optional<double> decode_physical(const RawValueLayout& layout,
                                      std::span<const std::uint8_t> payload) {
  const std::optional<std::uint64_t> raw = extract_raw(layout, payload);
  // Only a field that does not fit the payload, or is too wide, ends here; a NaN from a float
  // field is still returned as a value.
  if (!raw) return std::nullopt;
  return convert_raw(layout, *raw);
}

}  // namespace fenwyr_core::binary_data
