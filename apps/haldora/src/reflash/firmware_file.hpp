#pragma once
// Firmware files for the logger: a .bin image or a .zip archive of images,
// read and checked against the connected logger's microcontroller before
// anything is sent to it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <utility>
#include <vector>

#include "haldora/i18n_text.hpp"
#include "haldora/reflash/jobs.hpp"
#include "kolven_link/firmware_refusal.hpp"

namespace haldora::reflash {

inline constexpr std::size_t kMaxImageSize = 524288;      // 512 KiB
inline constexpr std::size_t kMinCodedSize = 0x1000B;     // the code byte at 0x10009 is inside
inline constexpr std::size_t kMinImageSize = 0x10010;     // the version header's check value is inside
inline constexpr std::uint64_t kMaxMemberSize = 1048576;  // larger archive members are never read

struct FirmwareError {
  enum class Kind : std::uint8_t {
    NotValid,
    WrongMicro,       // numbers: the image's type, the logger's type
    NoImageForMicro,  // number: the logger's type
    TooLarge,         // number: the byte count
    NotBinOrZip,
    MicroUnknown,
    Damaged,     // text: the image check's fault
    Unreadable,  // text: the path and the system's reason
  };
  Kind kind = Kind::NotValid;
  std::uint64_t number = 0;
  std::uint64_t second = 0;
  std::string text;
  // NotValid: what the file lacks (`number` holds its size for TooShort).
  kolven_link::firmware_refusal::NotValidReason reason = kolven_link::firmware_refusal::NotValidReason::TooShort;

  static FirmwareError not_valid(kolven_link::firmware_refusal::NotValidReason why, std::uint64_t size = 0) {
    FirmwareError e;
    e.kind = Kind::NotValid;
    e.reason = why;
    e.number = size;
    return e;
  }

  static FirmwareError of(Kind kind, std::uint64_t number = 0, std::uint64_t second = 0) {
    FirmwareError e;
    e.kind = kind;
    e.number = number;
    e.second = second;
    return e;
  }
  static FirmwareError with_text(Kind kind, std::string text) {
    FirmwareError e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  }
};

// The reader's refusal in English, and as a text written out in the
// language shown when it is drawn (the reader runs on job threads).
std::string firmware_error_text(const FirmwareError& error);
i18n::Text firmware_error_message(const FirmwareError& error);

// 1 → 628, 2 → 606, 3 → 608, 4 → 618; none for any other code.
std::optional<std::uint16_t> micro_type_of_code(std::uint8_t code);
// The version stored at 0x10000 of an image at least that long.
device::FirmwareNumbers image_version(std::span<const std::uint8_t> image);
// "major.minor.third".
std::string version_text(const device::FirmwareNumbers& version);

// Whether the file name's extension (after its last dot; a name whose only
// dot leads it, and "..", have none) equals `extension`, ASCII case ignored.
bool has_extension(const std::filesystem::path& path, std::string_view extension);

// Reads and checks a firmware file for a logger of `type` (628, 606, 608 or
// 618; 0 when it did not report one).
std::expected<FirmwareImage, FirmwareError> read_firmware_file(const std::filesystem::path& path, std::uint16_t type);

// One firmware image inside an archive, as the shipped-firmware listing
// sees it: the member's name, its microcontroller and its version.
struct ArchiveImage {
  std::string member;
  std::uint16_t micro = 0;
  device::FirmwareNumbers version;
};

// The images of a .zip archive, in directory order; only the first bytes of
// each member up to the version and code bytes are read. Members too short,
// with another code byte, encrypted or unreadable are left out; an archive
// that cannot be opened gives its failure text.
std::expected<std::vector<ArchiveImage>, std::string> zip_firmware_images(const std::filesystem::path& path);

// The reflash dialog's file job: which logger the file was checked against,
// and the outcome.
struct FirmwareChoice {
  std::string serial;
  std::string status_text;
  std::variant<std::monostate, FirmwareImage, std::string> outcome;
};

void load_firmware_for_logger(FirmwareChoice& choice, const std::filesystem::path& path, const ConnectedLogger& logger);

// The device panel's loader over the checks above.
class FileFirmwareLoader final : public FirmwareLoader {
 public:
  std::expected<FirmwareImage, std::string> load_firmware_for_logger(const std::filesystem::path& file,
                                                                    const ConnectedLogger& logger) override;
};

}  // namespace haldora::reflash
