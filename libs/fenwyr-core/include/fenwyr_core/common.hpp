#pragma once
// Where the application keeps its files, and the small text conversions every
// window, export and stored file shares: hexadecimal bytes, decoding a text
// file of unknown encoding, identifiers typed by users, and size texts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folders.hpp"

namespace fenwyr_core::common {

// Every file of the application lies below base / kMakerFolder / app_name.
inline constexpr std::string_view kMakerFolder = "Fenwyr Technology";

struct AppFolders {
  std::string app_name;                // the system passes "Haldora"
  std::filesystem::path roaming;       // roaming application data; empty when unknown
  std::filesystem::path local;         // local application data; empty when unknown
  std::filesystem::path program_data;  // PROGRAMDATA, else a copy of the local folder
};

// The folders of the running process. Nothing is created.
AppFolders app_folders(std::string_view app_name);
// The same over given known folders (tests hand in fixed ones).
AppFolders app_folders(std::string_view app_name, const platform::folders::KnownFolders& known);

// base / "Fenwyr Technology" / app name / subfolder: the one way the
// application's folders ("Ini", "Temp", "Screens") are formed.
std::filesystem::path app_subfolder(const std::filesystem::path& base, const AppFolders& folders,
                                    std::string_view subfolder);
// The settings folder: local / "Fenwyr Technology" / app name / "Ini".
std::filesystem::path ini_folder(const AppFolders& folders);

// Two upper-case hexadecimal digits per byte, no separators.
std::string bytes_to_hex(std::span<const std::uint8_t> bytes);

struct HexError {
  enum class Kind : std::uint8_t {
    OddLength,    // the text has an odd number of bytes
    InvalidChar,  // `character` (at byte `index`) is not a hexadecimal digit
  };
  Kind kind = Kind::OddLength;
  char32_t character = 0;
  std::size_t index = 0;

  std::string text() const;
  friend bool operator==(const HexError&, const HexError&) = default;
};

// Pairs of hexadecimal digits (either case), high nibble first.
std::expected<std::vector<std::uint8_t>, HexError> hex_to_bytes(std::string_view text);

// A text file's bytes as UTF-8: a UTF-8 byte-order mark, or a UTF-16 mark
// (FF FE little-endian, FE FF big-endian), picks the encoding; otherwise
// UTF-8. Undecodable bytes become U+FFFD; the mark itself is dropped.
std::string decode_text(std::span<const std::uint8_t> bytes);
inline std::string decode_text(std::string_view bytes) {
  return decode_text(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A hexadecimal number with an optional "0x"/"0X" prefix and an optional
// "+"; nothing unless every character is a digit and the value fits 32 bits.
std::optional<std::uint32_t> parse_hex_u32(std::string_view text);

// A text containing "0x" is read as parse_hex_u32 (reinterpreted as signed);
// any other as a signed decimal number. Any failure gives `fallback`.
std::int32_t parse_int_or(std::string_view text, std::int32_t fallback);

// parse_int_or for unsigned fields: the 32 bits of the value read (so "-1"
// gives 0xFFFFFFFF), or `fallback` for text it refuses.
std::uint32_t parse_u32_or(std::string_view text, std::uint32_t fallback);

// Equality of two texts with ASCII letters A..Z and a..z taken as the same;
// every other byte must match exactly (names, keywords, kind names).
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// "512.00 B", "1.50 KB", "1,024.00 GB": two decimals, thousands separated by
// commas, the unit stepping up (at most to GB) while the printed value
// reaches 1000.
std::string format_size(std::uint64_t bytes);

}  // namespace fenwyr_core::common
