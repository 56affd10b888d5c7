#pragma once
// The file identification block and the block kinds with their identifiers.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mdf4::blocks::id {

// Numbered as written in the format's block list; None stands for no kind.
enum class BlockKind : std::uint8_t {
  None = 0,
  HD, MD, TX, FH, CH, AT, EV, DG, CG, SI, CN, CC, CA, DI, DT, DV, SR, RD, RI, RV, SD, DL, LD, DZ, HL,
};

inline constexpr std::size_t kBlockKindCount = 25;

// The two letters of a kind ("HD"); empty for None.
std::string_view letters(BlockKind kind);

// The kind named by an identifier such as "##DG": it is read as UTF-8,
// leading '#' are stripped, white space is trimmed, and exactly two known
// letters must remain. Anything else gives none.
std::optional<BlockKind> from_id(std::span<const std::uint8_t, 4> id);
std::optional<BlockKind> from_id(std::string_view id);

// The 64 bytes at the start of every file.
struct IdBlock {
  std::array<std::uint8_t, 8> file_id{};
  std::array<std::uint8_t, 8> format_id{};
  std::array<std::uint8_t, 8> program_id{};
  std::uint32_t reserved1 = 0;
  std::uint16_t version = 0;
  std::array<std::uint8_t, 34> reserved2{};

  // "MDF     ", version 4.11, eight spaces as program identifier.
  static IdBlock make_default();
  void set_version();
  void set_program(std::string_view eight_chars);
  std::array<std::uint8_t, 64> to_bytes() const;
};

}  // namespace mdf4::blocks::id
