#pragma once
// The sentences that refuse a firmware file before anything is sent, one
// per kind of fault, shared by the desktop program and the console so that
// the same file gets the same answer in both. Each says what is wrong with
// the file and ends, on a line of its own, with kNothingSent. The patterns
// are English: the desktop program looks them up in its translations.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kolven_link::firmware_refusal {

inline constexpr const char* kNothingSent = "Nothing was sent to the logger.";

// Patterns, with their placeholders in order.
inline constexpr const char* kNotValid = "Not a valid firmware!\n{}\nNothing was sent to the logger.";  // the reason
inline constexpr const char* kWrongMicro =
    "This firmware is for microcontroller {}. The connected logger has microcontroller {}\nNothing was sent to the "
    "logger.";  // the image's type, the logger's
inline constexpr const char* kNoImageForMicro =
    "No valid firmware for microcontroller {} found!\nNothing was sent to the logger.";  // the logger's type
inline constexpr const char* kTooLarge =
    "The image is {} bytes; firmware images are at most 512 KiB\nNothing was sent to the logger.";  // the size
inline constexpr const char* kNotBinOrZip = "Firmware files are .bin or .zip\nNothing was sent to the logger.";
inline constexpr const char* kMicroUnknown =
    "The logger did not report its microcontroller type (it may be locked), so the firmware can't be checked\n"
    "Nothing was sent to the logger.";
inline constexpr const char* kDamaged =
    "This firmware file is damaged ({}).\nNothing was sent to the logger.";  // the image check's fault
inline constexpr const char* kUnreadable = "{}: {}\nNothing was sent to the logger.";  // the path, the reason

// Why a file is not a firmware image at all, and the sentence for it.
enum class NotValidReason : std::uint8_t {
  Empty,         // the file has no bytes
  TooShort,      // shorter than an image's version header
  NoMicroCode,   // its microcontroller code is none of the four
  NotAnArchive,  // a .zip that no archive reader can open
};
inline constexpr const char* kEmpty = "The file is empty.";
inline constexpr const char* kTooShort = "The file is {} bytes, too short for a firmware image.";  // the size
inline constexpr const char* kNoMicroCode = "The file does not say which microcontroller it is for.";
inline constexpr const char* kNotAnArchive = "The file is not a readable .zip archive.";

// The reason's pattern (kTooShort takes the size).
constexpr const char* reason_pattern(NotValidReason reason) {
  switch (reason) {
    case NotValidReason::Empty: return kEmpty;
    case NotValidReason::TooShort: return kTooShort;
    case NotValidReason::NoMicroCode: return kNoMicroCode;
    case NotValidReason::NotAnArchive: return kNotAnArchive;
  }
  return kNoMicroCode;
}

// Sizes of an image: its microcontroller code lies at 0x10009, its version
// header's check value at 0x1000E, and no logger takes more than 512 KiB.
inline constexpr std::size_t kMinCodedSize = 0x1000B;
inline constexpr std::size_t kMinImageSize = 0x10010;
inline constexpr std::size_t kMaxImageSize = 524288;

// The first check a .bin image's bytes fail before its microcontroller is
// compared with the logger's: too short or without a code (NotValid), or
// too large; nothing when it passes them.
struct SizeFault {
  enum class Kind : std::uint8_t { NotValid, TooLarge };
  Kind kind = Kind::NotValid;
  NotValidReason reason = NotValidReason::TooShort;
  std::uint64_t size = 0;
};
std::optional<SizeFault> check_image_size(std::span<const std::uint8_t> image);

// The finished English sentences.
std::string not_valid_text(NotValidReason reason, std::uint64_t size);
std::string size_fault_text(const SizeFault& fault);

}  // namespace kolven_link::firmware_refusal
