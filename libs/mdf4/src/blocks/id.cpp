/*
 * Maps the two-letter identifiers of MDF 4 blocks to BlockKind and back, and holds the 64-byte
 * identification block that opens a file. Both from_id overloads take one path: decode the bytes,
 * strip hashes and white space, then search kLetters, the table that letters reads by position. An
 * IdBlock starts from make_default, may have its version and program replaced, and is serialised
 * by to_bytes.
 */
#include "mdf4/blocks/id.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace mdf4::blocks::id {
namespace {

// The position carries the meaning: HD at index 0 is the BlockKind of value 1, MD is 2. Reordering
// the table without the enumeration changes both directions of the mapping.
constexpr std::array<std::string_view, kBlockKindCount> kLetters = {
    "HD", "MD", "TX", "FH", "CH", "AT", "EV", "DG", "CG", "SI", "CN", "CC", "CA",
    "DI", "DT", "DV", "SR", "RD", "RI", "RV", "SD", "DL", "LD", "DZ", "HL",
};

// Decodes UTF-8; none when a sequence is invalid. A replacement character
// would survive the stripping and trimming below and could never be one of
// the letter pairs, so an invalid identifier needs no finer treatment.
std::optional<std::vector<char32_t>> decode_utf8(std::span<const std::uint8_t> in) {
  std::vector<char32_t> out;
  std::size_t i = 0;
  while (i < in.size()) {
    std::uint8_t b = in[i];
    std::size_t len;
    char32_t cp;
    if (b < 0x80) {
      len = 1;
      cp = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + len > in.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (in[i + k] & 0x3F);
    }
    // The lead byte does not rule out every bad form: E0 80 80 gets this far and gives 0, an
    // overlong form, and ED A0 80 gives the surrogate 0xD800.
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return std::nullopt;
    out.push_back(cp);
    i += len;
  }
  return out;
}

// The Unicode White_Space property.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string_view letters(BlockKind kind) {
  auto n = static_cast<std::size_t>(kind);
  // Value 0 names no kind; it and values past the table give an empty view.
  if (n == 0 || n > kBlockKindCount) return {};
  return kLetters[n - 1];
}

std::optional<BlockKind> from_id(std::span<const std::uint8_t, 4> id) {
  return from_id(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
}

// Hashes are stripped before white space, and letters must match in case: "##HD" and "HD" give HD,
// while "##hd" and " ##HD" give none.
std::optional<BlockKind> from_id(std::string_view id) {
  auto cps = decode_utf8(std::span(reinterpret_cast<const std::uint8_t*>(id.data()), id.size()));
  if (!cps) return std::nullopt;
  auto begin = cps->begin();
  auto end = cps->end();
  while (begin != end && *begin == U'#') ++begin;
  while (begin != end && is_space(*begin)) ++begin;
  while (begin != end && is_space(*(end - 1))) --end;
  if (end - begin != 2) return std::nullopt;
  for (std::size_t k = 0; k < kBlockKindCount; ++k) {
    if (begin[0] == static_cast<char32_t>(kLetters[k][0]) && begin[1] == static_cast<char32_t>(kLetters[k][1]))
      return static_cast<BlockKind>(k + 1);
  }
  return std::nullopt;
}

IdBlock IdBlock::make_default() {
  IdBlock b;
  std::memcpy(b.file_id.data(), "MDF     ", 8);
  b.program_id.fill(' ');
  b.set_version();
  return b;
}

void IdBlock::set_version() {
  constexpr unsigned kMajor = 4;
  constexpr unsigned kMinor = 11;
  // The number 411 and the text "4.11" say the same thing and must change together; the text is
  // padded to the eight bytes copied below.
  version = static_cast<std::uint16_t>(kMajor * 100 + kMinor);
  std::string text = fmt::format("{:<8}", fmt::format("{}.{:02}", kMajor, kMinor));
  std::memcpy(format_id.data(), text.data(), 8);
}

void IdBlock::set_program(std::string_view eight_chars) {
  program_id.fill(' ');
  // Longer names are cut at eight bytes; shorter ones keep the spaces filled in above.
  std::memcpy(program_id.data(), eight_chars.data(), std::min<std::size_t>(8, eight_chars.size()));
}

std::array<std::uint8_t, 64> IdBlock::to_bytes() const {
  std::array<std::uint8_t, 64> out{};
  std::memcpy(out.data(), file_id.data(), 8);
  std::memcpy(out.data() + 8, format_id.data(), 8);
  std::memcpy(out.data() + 16, program_id.data(), 8);
  for (int k = 0; k < 4; ++k) out[24 + k] = static_cast<std::uint8_t>(reserved1 >> (8 * k));
  // Low byte first: version 411 is 0x019B and is written as 9B 01.
  out[28] = static_cast<std::uint8_t>(version);
  out[29] = static_cast<std::uint8_t>(version >> 8);
  std::memcpy(out.data() + 30, reserved2.data(), 34);
  return out;
}

}  // namespace mdf4::blocks::id
