#include "fenwyr_core/binary_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace bd = fenwyr_core::binary_data;
using bd::RawConversion;
using bd::RawValueLayout;
using bd::RawValueType;

namespace {

// The layout a signal with this start bit, width and byte order gets from
// the channel builders: Intel values count from their least significant bit,
// Motorola values from their most significant bit.
RawValueLayout signal_layout(int start_bit, int bit_count, bool little_endian,
                             RawValueType type = RawValueType::Unsigned) {
  RawValueLayout l;
  l.byte_offset = static_cast<std::size_t>(start_bit / 8);
  const int shift = (little_endian ? start_bit : start_bit - bit_count + 1) & 7;
  l.shift = static_cast<std::uint8_t>(shift);
  l.byte_count = static_cast<std::size_t>((bit_count + shift + 7) / 8);
  l.mask = bit_count == 64 ? ~0ull : (1ull << bit_count) - 1;
  l.sign_mask = 1ull << ((bit_count - 1) % 64);
  l.little_endian = little_endian;
  l.value_type = type;
  l.start_bit = static_cast<std::uint16_t>(start_bit);
  l.bit_count = static_cast<std::uint16_t>(bit_count);
  return l;
}

RawValueLayout bytes_layout(std::size_t offset, std::size_t count, bool little_endian) {
  RawValueLayout l;
  l.byte_offset = offset;
  l.byte_count = count;
  l.little_endian = little_endian;
  return l;
}

// Writes `value` into `bytes` bit by bit with the Intel numbering (bit n is
// bit n % 8 of byte n / 8, the value growing towards higher bits).
void put_intel(std::vector<std::uint8_t>& bytes, int start_bit, int bit_count, std::uint64_t value) {
  for (int i = 0; i < bit_count; ++i) {
    const int bit = start_bit + i;
    auto& b = bytes[static_cast<std::size_t>(bit / 8)];
    const auto m = static_cast<std::uint8_t>(1u << (bit % 8));
    b = ((value >> i) & 1) ? (b | m) : (b & ~m);
  }
}

// Motorola numbering: the start bit is the most significant bit; the value
// runs down within a byte and continues at bit 7 of the next byte.
void put_motorola(std::vector<std::uint8_t>& bytes, int start_bit, int bit_count, std::uint64_t value) {
  int bit = start_bit;
  for (int i = bit_count - 1; i >= 0; --i) {
    auto& b = bytes[static_cast<std::size_t>(bit / 8)];
    const auto m = static_cast<std::uint8_t>(1u << (bit % 8));
    b = ((value >> i) & 1) ? (b | m) : (b & ~m);
    bit = (bit % 8 == 0) ? bit + 15 : bit - 1;
  }
}

TEST(ExtractRaw, BoundsOfThePayload) {
  const std::vector<std::uint8_t> p = {1, 2, 3, 4};
  EXPECT_EQ(bd::extract_raw(bytes_layout(3, 2, true), p), std::nullopt);
  EXPECT_EQ(bd::extract_raw(bytes_layout(2, 2, true), p), 0x0403u);
  EXPECT_EQ(bd::extract_raw(bytes_layout(4, 0, true), p), 0u);  // zero bytes at the very end
  EXPECT_EQ(bd::extract_raw(bytes_layout(5, 0, true), p), std::nullopt);
  EXPECT_EQ(bd::extract_raw(bytes_layout(SIZE_MAX, 2, true), p), std::nullopt);  // no wrap-around
  EXPECT_EQ(bd::extract_raw(bytes_layout(1, SIZE_MAX, true), p), std::nullopt);
  const std::vector<std::uint8_t> wide(64, 0xAB);
  EXPECT_EQ(bd::extract_raw(bytes_layout(0, 17, true), wide), std::nullopt);
}

// A value with at least eight bytes from its start is read in one load; the
// same value at the very end of a payload goes byte by byte. Both must agree
// for every width, offset, byte order, shift and sign.
TEST(ExtractRaw, WideAndTightPayloadsAgree) {
  std::vector<std::uint8_t> wide(24);
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::uint8_t>(0x9D * (i + 1) ^ 0x5A);
  for (std::size_t count = 1; count <= 8; ++count) {
    for (std::size_t offset = 0; offset <= 8; ++offset) {
      for (bool little : {true, false}) {
        for (unsigned shift : {0u, 3u, 7u}) {
          for (bool is_signed : {false, true}) {
            RawValueLayout l = bytes_layout(offset, count, little);
            l.shift = static_cast<std::uint8_t>(shift);
            const unsigned bits = static_cast<unsigned>(8 * count) - shift;
            l.mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
            l.sign_mask = std::uint64_t{1} << (bits - 1);
            l.value_type = is_signed ? bd::RawValueType::Signed : bd::RawValueType::Unsigned;
            const std::span<const std::uint8_t> tight(wide.data(), offset + count);
            const auto a = bd::extract_raw(l, wide);
            const auto b = bd::extract_raw(l, tight);
            ASSERT_TRUE(a && b);
            EXPECT_EQ(*a, *b) << count << " bytes at " << offset << (little ? " LE" : " BE") << " >> " << shift;
          }
        }
      }
    }
  }
}

// The inline form gives extract_raw's bits, or fails where it fails, for
// every width, offset, byte order, shift and sign on payloads of every size
// around eight bytes (the one load at the value, the load of the last eight
// bytes, and the byte by byte way).
TEST(ExtractRaw, InlineFormAgreesEverywhere) {
  std::vector<std::uint8_t> wide(24);
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::uint8_t>(0xB7 * (i + 3) ^ 0xC4);
  int compared = 0;
  for (std::size_t size = 0; size <= 17; ++size) {
    const std::span<const std::uint8_t> payload(wide.data(), size);
    for (std::size_t count = 0; count <= 10; ++count) {
      for (std::size_t offset = 0; offset <= 18; ++offset) {
        for (bool little : {true, false}) {
          for (unsigned shift : {0u, 5u}) {
            for (bool is_signed : {false, true}) {
              RawValueLayout l = bytes_layout(offset, count, little);
              l.shift = static_cast<std::uint8_t>(shift);
              const unsigned bits = count == 0 ? 1 : std::min(64u, static_cast<unsigned>(8 * count) - shift);
              l.mask = bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
              l.sign_mask = std::uint64_t{1} << (bits - 1);
              l.value_type = is_signed ? bd::RawValueType::Signed : bd::RawValueType::Unsigned;
              const auto want = bd::extract_raw(l, payload);
              std::uint64_t got = 0x1234;
              const bool ok = bd::extract_raw_to(l, payload, got);
              ASSERT_EQ(ok, want.has_value()) << count << " bytes at " << offset << " of " << size;
              if (!ok) continue;
              ++compared;
              EXPECT_EQ(got, *want) << count << " bytes at " << offset << " of " << size << (little ? " LE" : " BE")
                                    << " >> " << shift << (is_signed ? " signed" : "");
            }
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

TEST(ExtractRaw, ByteOrder) {
  const std::vector<std::uint8_t> p = {0x12, 0x34};
  EXPECT_EQ(bd::extract_raw(bytes_layout(0, 2, true), p), 0x3412u);
  EXPECT_EQ(bd::extract_raw(bytes_layout(0, 2, false), p), 0x1234u);
  const std::vector<std::uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(bd::extract_raw(bytes_layout(0, 8, true), eight), 0x0807060504030201u);
  EXPECT_EQ(bd::extract_raw(bytes_layout(0, 8, false), eight), 0x0102030405060708u);
}

TEST(ExtractRaw, SignExtension) {
  RawValueLayout l = bytes_layout(0, 2, true);
  l.mask = 0xFFF;
  l.sign_mask = 0x800;
  l.value_type = RawValueType::Signed;
  const std::vector<std::uint8_t> neg = {0x00, 0x08};
  const std::vector<std::uint8_t> pos = {0xFF, 0x07};
  const std::vector<std::uint8_t> high_garbage = {0xFF, 0xF7};  // bits above the mask are dropped
  EXPECT_EQ(bd::extract_raw(l, neg), 0xFFFF'FFFF'FFFF'F800u);
  EXPECT_EQ(bd::convert_raw(l, *bd::extract_raw(l, neg)), -2048.0);
  EXPECT_EQ(bd::extract_raw(l, pos), 0x7FFu);
  EXPECT_EQ(bd::convert_raw(l, 0x7FF), 2047.0);
  EXPECT_EQ(bd::extract_raw(l, high_garbage), 0x7FFu);
  l.value_type = RawValueType::Unsigned;
  EXPECT_EQ(bd::extract_raw(l, neg), 0x800u);
}

// Every width and start bit of both byte orders, against a payload built bit
// by bit; this covers the nine-byte values (64 bits not starting on a byte).
TEST(ExtractRaw, EverySignalPosition) {
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  for (bool intel : {true, false}) {
    for (int width : {1, 7, 8, 12, 31, 32, 33, 57, 63, 64}) {
      for (int start = 0; start < 24; ++start) {
        const std::uint64_t mask = width == 64 ? ~0ull : (1ull << width) - 1;
        const std::uint64_t value = next() & mask;
        std::vector<std::uint8_t> bytes(20);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(next());
        int msb = start;
        if (intel) {
          put_intel(bytes, start, width, value);
        } else {
          // Motorola start bits must leave room for the value's high bits.
          msb = start + 8 * ((width + 7) / 8 + 1);
          put_motorola(bytes, msb, width, value);
        }
        const RawValueLayout l = signal_layout(msb, width, intel);
        SCOPED_TRACE(testing::Message() << (intel ? "intel" : "motorola") << " start " << msb
                                        << " width " << width << " bytes " << l.byte_count);
        EXPECT_EQ(bd::extract_raw(l, bytes), value);
      }
    }
  }
}

TEST(ExtractRaw, SixtyFourBitValueAcrossNineBytes) {
  // A 64-bit Intel value at start bit 4 spans nine bytes.
  const RawValueLayout l = signal_layout(4, 64, true, RawValueType::Float64);
  ASSERT_EQ(l.byte_count, 9u);
  std::vector<std::uint8_t> p(9, 0);
  put_intel(p, 4, 64, std::bit_cast<std::uint64_t>(-1234.5625));
  EXPECT_EQ(bd::decode_physical(l, p), -1234.5625);
  // One byte short is outside the payload, not a truncated value.
  p.pop_back();
  EXPECT_EQ(bd::decode_physical(l, p), std::nullopt);

  // Motorola: most significant bit at bit 3 of byte 0, through bit 4 of byte 8.
  const RawValueLayout m = signal_layout(3, 64, false, RawValueType::Signed);
  ASSERT_EQ(m.byte_count, 9u);
  std::vector<std::uint8_t> q(9, 0);
  put_motorola(q, 3, 64, static_cast<std::uint64_t>(std::int64_t{-7}));
  EXPECT_EQ(bd::decode_physical(m, q), -7.0);
}

TEST(ConvertRaw, ValueTypes) {
  RawValueLayout l;
  l.value_type = RawValueType::Float32;
  EXPECT_EQ(bd::convert_raw(l, 0x0000'0001'3F80'0000ull), 1.0);
  l.value_type = RawValueType::Float64;
  EXPECT_EQ(bd::convert_raw(l, std::bit_cast<std::uint64_t>(2.75)), 2.75);
  l.value_type = RawValueType::Unsigned;
  EXPECT_EQ(bd::convert_raw(l, ~0ull), 18446744073709551616.0);
  l.value_type = RawValueType::Signed;
  EXPECT_EQ(bd::convert_raw(l, ~0ull), -1.0);
}

TEST(ConvertRaw, Conversions) {
  RawValueLayout l;
  l.conversion = RawConversion::linear(0.5, -10);
  EXPECT_EQ(bd::convert_raw(l, 100), 40.0);
  // A multiply then an add, each rounded: no fused multiply-add.
  l.conversion = RawConversion::linear(0.1, -0.3);
  EXPECT_EQ(bd::convert_raw(l, 3), 3.0 * 0.1 + -0.3);
  const bd::InterpolationTable t{{0, 0}, {10, 100}};
  l.conversion = RawConversion::lookup(t);
  EXPECT_EQ(bd::convert_raw(l, 5), 50.0);
  l.conversion = RawConversion::linear_then_table(2, 1, t);
  EXPECT_EQ(bd::convert_raw(l, 2), 50.0);  // 2 * 2 + 1 = 5 -> 50
  l.conversion = RawConversion::lookup(bd::InterpolationTable{});
  EXPECT_TRUE(std::isnan(bd::convert_raw(l, 1)));
}

// A run converted at once gives, bit for bit, what converting each raw
// number on its own gives: every value type under every conversion kind.
TEST(ConvertRaw, RunsGiveWhatEachValueGives) {
  const bd::InterpolationTable t{{-100, 5}, {0, -5}, {1e6, 7}};
  const RawConversion conversions[] = {RawConversion::none(), RawConversion::linear(0.1, -0.3),
                                       RawConversion::lookup(t), RawConversion::linear_then_table(0.5, 2, t)};
  const RawValueType types[] = {RawValueType::Unsigned, RawValueType::Signed, RawValueType::Float32,
                                RawValueType::Float64};
  std::vector<std::uint64_t> raw;
  std::uint64_t x = 0x243F6A8885A308D3ull;
  for (int i = 0; i < 200; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    raw.push_back(i % 3 == 0 ? x >> (i % 64) : x);
  }
  raw.push_back(std::bit_cast<std::uint64_t>(1.5));
  raw.push_back(std::bit_cast<std::uint32_t>(-2.25f));
  for (const RawValueType type : types) {
    for (const RawConversion& c : conversions) {
      SCOPED_TRACE(static_cast<int>(type) * 10 + static_cast<int>(c.kind));
      RawValueLayout l;
      l.value_type = type;
      l.conversion = c;
      std::vector<double> out(raw.size(), 0.0);
      bd::convert_raws(l, raw, out);
      for (std::size_t i = 0; i < raw.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(out[i]), std::bit_cast<std::uint64_t>(bd::convert_raw(l, raw[i]))) << i;
      }
    }
  }
}

TEST(DecodePhysical, SharesTheTableBetweenCopies) {
  RawValueLayout a = signal_layout(0, 16, true);
  a.conversion = RawConversion::lookup(bd::InterpolationTable{{0, 1}, {65535, 2}});
  const RawValueLayout b = a;
  EXPECT_TRUE(b.conversion.table.shares_points_with(a.conversion.table));
  const std::vector<std::uint8_t> p = {0xFF, 0xFF};
  EXPECT_EQ(bd::decode_physical(b, p), 2.0);
  EXPECT_EQ(bd::decode_physical(b, std::span<const std::uint8_t>()), std::nullopt);
}

}  // namespace
