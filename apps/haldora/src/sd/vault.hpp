#pragma once
// The configuration vault: the folder "ConfigVault" in the program's data
// folder, where a fast download keeps the logger's own configuration while
// the logger runs one that records nothing. One file per save, named after
// the logger and the moment ("{name}_{%Y%m%d_%H%M%S_%3f}.zvc"); the program
// never deletes them, and the newest of a logger is the one put back.
//
// Also here: the fixed configuration that stops logging, and the sends that
// are confirmed by asking the logger which configuration it runs.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora/i18n_text.hpp"
#include "kolven_link/link.hpp"

namespace haldora::sd::vault {

using Identifier = kvusb::types::Identifier;

inline constexpr std::string_view kVaultFolderName = "ConfigVault";

// The configuration that records nothing, byte for byte, and the identifier
// a logger reports while it runs it.
inline constexpr std::string_view kFastDownloadName = "SILENT_HarvestMode";
inline constexpr Identifier kFastDownloadId = {0xAA, 0xED, 0xE0, 0x51, 0x00, 0x00, 0x00, 0x40,
                                               0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
inline constexpr std::array<std::uint8_t, 148> kFastDownloadImage = {
    0x01, 0x00, 0x08, 0x00, 0x43, 0x00, 0x00, 0x00, 0xAA, 0xED, 0xE0, 0x51, 0x00, 0x00, 0x00, 0x40,  //
    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00, 0x12, 0x53, 0x49, 0x4C, 0x45, 0x4E,  //
    0x54, 0x5F, 0x48, 0x61, 0x72, 0x76, 0x65, 0x73, 0x74, 0x4D, 0x6F, 0x64, 0x65, 0x04, 0x0A, 0x00,  //
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x01, 0x10, 0x00, 0x01, 0x00, 0x09, 0x00, 0x02, 0x00, 0x1C, 0x02, 0x00, 0x05, 0x00,  //
    0x24, 0x00, 0x03, 0x00, 0x00, 0x00, 0x20, 0xA1, 0x07, 0x00, 0x80, 0x84, 0x1E, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19,  //
    0x02, 0x00, 0x05, 0x00, 0x24, 0x00, 0x04, 0x00, 0x00, 0x01, 0x20, 0xA1, 0x07, 0x00, 0x80, 0x84,  //
    0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    0x00, 0x00, 0x00, 0x1B,
};

// The vault inside a data folder.
inline std::filesystem::path vault_folder(const std::filesystem::path& data_folder) {
  return data_folder / kVaultFolderName;
}

// Every character but A-Z, a-z, 0-9 and "-" becomes one "_" (the view's
// `clean_name_part`: one rule for every file name made from a logger name).
std::string file_safe_text(std::string_view text);

// The newest saved configuration of `name_text` in `folder`: the greatest
// of the names made of the file-safe name (white space trimmed first, as the
// save trims it), "_", 8 digits, "_", 6 digits,
// "_", 3 digits and ".zvc" (any letter case). None when there is none or the
// folder cannot be read.
std::optional<std::filesystem::path> newest_saved(const std::filesystem::path& folder, std::string_view name_text);

// The failures below are kept as patterns and values (the jobs' threads run
// in English), the link's own reasons inside them as given.

// The identifier of the logger's active configuration.
std::expected<Identifier, i18n::Text> read_config_id(kolven_link::LoggerLink& link);

// Sends and activates an image; a non-zero status is the logger's refusal.
std::expected<void, i18n::Text> send_config(kolven_link::LoggerLink& link, std::span<const std::uint8_t> image);

// Sends the image and confirms, `wait` later, that the logger reports the
// identifier this very upload announced (`kolven_link::upload_identifier`);
// up to three attempts, the third one's error when all fail. The identifier
// the logger reported before is never the measure: a configuration put
// there by another tool or an older release may have been announced under
// other bytes, and the logger reports whatever its last upload announced.
std::expected<void, i18n::Text> send_and_confirm(kolven_link::LoggerLink& link, std::span<const std::uint8_t> image,
                                                  kolven_link::Millis wait, const kolven_link::Sleeper& sleeper);

}  // namespace haldora::sd::vault
