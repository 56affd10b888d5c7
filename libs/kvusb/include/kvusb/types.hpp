#pragma once
// The records the logger answers with, decoded from fixed offsets of the
// whole reply frame (the first payload byte is at offset 5; multi-byte
// values little-endian). Decoders take replies already padded to their
// command's reply length, so fields a short reply does not reach read 0.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvusb::types {

using Identifier = std::array<std::uint8_t, 16>;

struct FirmwareVersion {
  std::uint16_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t patch = 0;
  // 0 release, 1 "A", 2 "B", 3 "RC"; other values have no name.
  std::uint8_t release_kind = 0;
  std::uint32_t build = 0;
  bool operator==(const FirmwareVersion&) const = default;
};

// The name of a release kind ("" for a release), or nothing for values without one.
std::optional<std::string_view> release_kind_name(std::uint8_t kind);

struct ConfigInfo {
  Identifier identifier{};
  // Size of the active configuration image; 0 when there is none.
  std::uint32_t size = 0;
  bool operator==(const ConfigInfo&) const = default;
};

struct StatusRecord {
  std::uint8_t partitions = 0;
  std::uint32_t serial_number = 0;
  // Bytes 6 to 15 as they came (the serial number and what follows it).
  std::array<std::uint8_t, 10> raw{};
  bool operator==(const StatusRecord&) const = default;
};

struct LogInfo {
  Identifier identifier{};
  std::uint32_t start_time = 0;  // 0: the log has no start time
  std::uint32_t value2 = 0;
  std::uint32_t value3 = 0;
  std::uint32_t value4 = 0;
  std::uint32_t size = 0;
  std::uint32_t first_sector = 0;
  std::uint32_t last_sector = 0;
  std::array<std::uint8_t, 255> name{};
  bool encrypted = false;
  bool operator==(const LogInfo&) const = default;
};

struct IdentityPage {
  std::array<std::uint8_t, 64> head{};
  std::array<std::array<std::uint8_t, 16>, 4> blocks{};
  bool operator==(const IdentityPage&) const = default;
};

struct CardInfo {
  std::array<std::uint8_t, 5> product_name{};
  std::uint8_t reserved = 0;
  std::uint8_t version = 0;
  std::uint16_t block_size = 0;
  std::uint32_t total_sectors = 0;
  std::uint32_t free_sectors = 0;
  bool operator==(const CardInfo&) const = default;
};

struct SerialRecord {
  std::uint64_t value = 0;
  std::uint16_t extra = 0;
  bool operator==(const SerialRecord&) const = default;
};

// Decoders of padded replies (at least the command's reply length).
FirmwareVersion parse_firmware_version(std::span<const std::uint8_t> reply);
ConfigInfo parse_config_info(std::span<const std::uint8_t> reply);
StatusRecord parse_status_record(std::span<const std::uint8_t> reply);
LogInfo parse_log_info(std::span<const std::uint8_t> reply);
IdentityPage parse_identity_page(std::span<const std::uint8_t> reply);
CardInfo parse_card_info(std::span<const std::uint8_t> reply);

// The name bytes up to the first zero byte, as UTF-8 (broken bytes become U+FFFD).
std::string log_name_text(const LogInfo& info);
// The identifier in GUID form, lower-case: 03020100-0504-0706-0809-0a0b0c0d0e0f.
std::string identifier_text(const Identifier& id);

}  // namespace kvusb::types
