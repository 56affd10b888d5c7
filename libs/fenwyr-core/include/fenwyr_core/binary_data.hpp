#pragma once
// Cutting one value out of a record payload and making it physical. Every
// decoded sample of the live view and of every file conversion goes through
// decode_physical, so these read the payload in place and never allocate.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "fenwyr_core/table.hpp"

namespace fenwyr_core::binary_data {

using table::InterpolationTable;

enum class RawValueType : std::uint8_t {
  Unsigned = 0,
  Signed = 1,
  Float32 = 2,
  Float64 = 3,
};

// How the number read from the payload becomes physical.
struct RawConversion {
  enum class Kind : std::uint8_t {
    None = 0,
    Linear = 1,           // number * factor + offset
    Table = 2,            // interpolate(table, number)
    LinearThenTable = 3,  // interpolate(table, number * factor + offset)
  };

  Kind kind = Kind::None;
  double factor = 1.0;
  double offset = 0.0;
  InterpolationTable table;  // shared points; only read for the table kinds

  static RawConversion none() { return {}; }
  static RawConversion linear(double factor, double offset) {
    return {Kind::Linear, factor, offset, {}};
  }
  static RawConversion lookup(InterpolationTable table) {
    return {Kind::Table, 1.0, 0.0, std::move(table)};
  }
  static RawConversion linear_then_table(double factor, double offset, InterpolationTable table) {
    return {Kind::LinearThenTable, factor, offset, std::move(table)};
  }
};

// One value of a record payload. A plain value: copying it shares the
// conversion's table instead of copying its points.
struct RawValueLayout {
  std::size_t byte_offset = 0;  // first payload byte of the value
  // Bytes assembled into one number: 1 to 8 for an aligned value, 9 for a
  // 64-bit value that starts inside a byte. 0 assembles the number 0.
  std::size_t byte_count = 0;
  bool little_endian = true;   // true: the last assembled byte is the most significant
  std::uint8_t shift = 0;      // right shift after assembly; only the low 6 bits count
  std::uint64_t mask = ~std::uint64_t{0};  // the value's bits after the shift
  std::uint64_t sign_mask = std::uint64_t{1} << 63;  // the value's sign bit
  RawValueType value_type = RawValueType::Unsigned;
  RawConversion conversion;
  // The signal the layout was built from; kept for the callers that show or
  // compare it. Decoding does not read them.
  std::uint16_t start_bit = 0;
  std::uint16_t bit_count = 0;
};

// Largest byte_count that can be assembled: a 64-bit value shifted by up to
// 63 bits needs at most 16 bytes.
inline constexpr std::size_t kMaxRawBytes = 16;

// The raw bits of the value, sign-extended for Signed values; nothing when
// the value does not lie inside the payload or byte_count exceeds kMaxRawBytes.
std::optional<std::uint64_t> extract_raw(const RawValueLayout& layout,
                                         std::span<const std::uint8_t> payload);

// The same bits into `raw`, false exactly when extract_raw gives nothing.
// Inline, without an optional: every sample of a channel extraction comes
// through here, and a returned optional goes through memory, whose narrow
// store and wide reload stall each call. A value inside the last eight
// bytes of a payload of at least eight (a classic CAN frame's signals) is
// cut from one load of those bytes. Always inline: the compiler's budget
// for a file's inlining otherwise drops it from the extraction's loop as
// soon as that file grows elsewhere, for some 8% of a one-thread export.
[[gnu::always_inline]] inline bool extract_raw_to(const RawValueLayout& layout, std::span<const std::uint8_t> payload,
                           std::uint64_t& raw) {
  const std::size_t count = layout.byte_count;
  const std::size_t offset = layout.byte_offset;
  const std::size_t size = payload.size();
  if constexpr (std::endian::native == std::endian::little) {
    if (count - 1 < 8 && size >= 8 && offset <= size && count <= size - offset) {
      // Eight bytes from the value's start, or the payload's last eight with
      // the value `lead` bytes into them.
      const std::size_t from = size - offset >= 8 ? offset : size - 8;
      const unsigned lead = static_cast<unsigned>(offset - from);
      std::uint64_t word;
      std::memcpy(&word, payload.data() + from, 8);
      const unsigned bytes = static_cast<unsigned>(count);
      const std::uint64_t low = bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
      std::uint64_t number = layout.little_endian ? (word >> (8 * lead)) & low
                                                  : (__builtin_bswap64(word) >> (8 * (8 - lead - bytes))) & low;
      number >>= layout.shift & 63u;
      raw = layout.value_type == RawValueType::Signed && (number & layout.mask & layout.sign_mask) == layout.sign_mask
                ? number | ~layout.mask
                : number & layout.mask;
      return true;
    }
  }
  const std::optional<std::uint64_t> r = extract_raw(layout, payload);
  if (!r) return false;
  raw = *r;
  return true;
}

// The physical value of raw bits: the number by value type, then the
// conversion.
double convert_raw(const RawValueLayout& layout, std::uint64_t raw);

// convert_raw of each of `raw` into `out` (as long): the value type and the
// conversion are looked at once for the whole run.
void convert_raws(const RawValueLayout& layout, std::span<const std::uint64_t> raw, std::span<double> out);

// extract_raw then convert_raw; nothing exactly when extract_raw gives nothing.
std::optional<double> decode_physical(const RawValueLayout& layout,
                                      std::span<const std::uint8_t> payload);

}  // namespace fenwyr_core::binary_data
