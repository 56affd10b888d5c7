/*
 * Decodes what a logger stores about itself and checks a firmware image before use. The serial
 * number is looked for in three sources in turn, the middle one being an identity page that is
 * first flattened to bytes and then cut into fields by a table of lengths. The firmware checks
 * return nothing when the image passes and otherwise a phrase that completes a sentence about it.
 * Bytes that come from the logger are range-checked before use, and text among them is made valid
 * UTF-8.
 */
#include "kolven_link/modem.hpp"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "kvusb/logger/commands.hpp"
#include "modem/text.hpp"

namespace kolven_link::modem {

namespace {

constexpr std::size_t kIdentitySize = 128;

// Reads past the end of the given bytes count as 0.
std::uint8_t byte_at(std::span<const std::uint8_t> b, std::size_t at) { return at < b.size() ? b[at] : 0; }

// Bytes as UTF-8, broken sequences as U+FFFD.
std::string lossy_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  detail::append_lossy_utf8(out, bytes);
  return out;
}

// NULs inside the text stay; only those at the two ends go.
std::string strip_nuls(std::string s) {
  const auto first = s.find_first_not_of('\0');
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of('\0');
  return s.substr(first, last - first + 1);
}

bool blank(std::string_view s) { return fenwyr_core::unicode::trim(s).empty(); }

}  // namespace

std::string seven_digits(std::int64_t number) {
  // The sign stands outside the seven digits, so -42 gives "-0000042". Negating as unsigned also
  // holds for the smallest 64-bit value, which has no positive counterpart.
  if (number < 0) return fmt::format("-{:07}", std::uint64_t{0} - static_cast<std::uint64_t>(number));
  return fmt::format("{:07}", number);
}

// Head first, then the blocks in order: decode_serial_record counts its offsets through this flat
// run.
std::vector<std::uint8_t> identity_bytes(const kvusb::types::IdentityPage& page) {
  std::vector<std::uint8_t> out(page.head.begin(), page.head.end());
  for (const auto& block : page.blocks) out.insert(out.end(), block.begin(), block.end());
  return out;
}

// Each entry of `lengths` is the size of one field, and the running sum is where the next one
// starts. Lengths 1, 1, 2, 4 put the revision at 1, the batch at 2, the serial number at 4 and the
// texts at 8. A value over its limit becomes 0, and a number whose offset lies outside the page
// keeps the record's default.
SerialRecord decode_serial_record(std::span<const std::uint8_t> lengths, std::span<const std::uint8_t> identity) {
  // Only the identity page's 128 bytes are ever looked at.
  identity = identity.first(std::min(identity.size(), kIdentitySize));
  const auto len = [&](std::size_t field) { return byte_at(lengths, field); };
  SerialRecord r;

  const std::uint8_t model = byte_at(identity, 0);
  r.model_number = model < 100 ? model : 0;

  std::uint8_t offset = len(0);  // offsets add modulo 256
  if (offset < kIdentitySize) {
    const std::uint8_t rev = byte_at(identity, offset);
    r.revision = rev < 10 ? rev : 0;
  }

  // The cast keeps the sum in one byte: 200 plus 100 gives 44, which is inside the page again.
  offset = static_cast<std::uint8_t>(offset + len(1));
  if (offset < kIdentitySize) {
    // At the last byte only the low byte is there.
    const auto raw = static_cast<std::uint16_t>(byte_at(identity, offset) | (byte_at(identity, offset + 1u) << 8));
    const auto batch = static_cast<std::int16_t>(raw);
    r.batch = batch < 1000 ? batch : 0;
  }

  offset = static_cast<std::uint8_t>(offset + len(2));
  if (offset < kIdentitySize) {
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < 4; ++i) raw |= std::uint32_t{byte_at(identity, offset + i)} << (8 * i);
    const auto serial = static_cast<std::int32_t>(raw);
    r.serial_number = serial < 10000000 ? serial : 0;
  }

  offset = static_cast<std::uint8_t>(offset + len(3));
  // A text must fit whole in both the page and the bytes really given; unlike the numbers, it is
  // not filled up with zeros.
  const auto text_at = [&](std::size_t at, std::size_t n) -> std::optional<std::string> {
    if (at + n > kIdentitySize || at + n > identity.size()) return std::nullopt;
    return strip_nuls(lossy_utf8(identity.subspan(at, n)));
  };
  // From here the offset is wider than a byte and no longer wraps, so a sum past the page is
  // refused by text_at.
  std::size_t text_offset = offset;
  if (auto a = text_at(text_offset, len(4))) {
    r.text_a = std::move(*a);
    text_offset += len(4);
  }
  if (auto s = text_at(text_offset, len(5))) r.serial_text = std::move(*s);
  return r;
}

// Sources in order: the USB serial number, the identity page, the status record. The first two
// texts count only if they hold the model prefix; a bare number is padded to seven digits. A
// failed read just moves on to the next source, and an empty result means that none had a number.
std::string find_serial_number(kvusb::UsbLogger& logger) {
  if (const auto usb = logger.pipe().serial_number(); usb && usb->find(kModelPrefix) != std::string::npos) {
    return std::string(fenwyr_core::unicode::trim(*usb));
  }
  auto page2 = kvusb::logger::read_page(logger, 2);
  if (page2) {
    if (auto identity = kvusb::logger::read_identity_page(logger)) {
      const auto record = decode_serial_record(*page2, identity_bytes(*identity));
      if (!blank(record.serial_text) && record.serial_text.find(kModelPrefix) != std::string::npos) {
        return record.serial_text;
      }
      // Zero is also what the decoder leaves for a number over its limit, so it must not be taken
      // as a serial number.
      if (record.serial_number > 0) return seven_digits(record.serial_number);
    }
  }
  if (auto status = kvusb::logger::read_status_record(logger); status && status->serial_number != 0) {
    return seven_digits(status->serial_number);
  }
  return {};
}

std::optional<std::string> config_image_name(std::span<const std::uint8_t> image) {
  const std::size_t n = image.size();
  const auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(image[at] | (image[at + 1] << 8)); };
  std::size_t base = 0;
  // The record may follow a four-byte length of the rest: in a 100-byte image that length must be
  // 96. Otherwise the image must start with the record itself, whose first two bytes are 1.
  if (n >= 12 &&
      (image[0] | (image[1] << 8) | (image[2] << 16) | (std::size_t{image[3]} << 24)) == n - 4 && u16(4) == 1) {
    base = 4;
  } else if (n >= 2 && u16(0) == 1) {
    base = 0;
  } else {
    return std::nullopt;
  }
  // Keeps the name length byte, and the record length before it, inside the image.
  if (base + 26 >= n) return std::nullopt;
  const std::size_t record_length = u16(base + 4);
  const std::size_t name_length = image[base + 26];
  // The name starts at byte 27 of the record, so a 5-byte name needs a record of at least 32
  // bytes, and the record must end inside the image.
  if (name_length + 27 > record_length || base + record_length > n) return std::nullopt;
  std::string name = lossy_utf8(image.subspan(base + 27, name_length));
  if (blank(name)) return std::nullopt;
  return name;
}

}  // namespace kolven_link::modem

namespace kolven_link::modem {
namespace {

// Little-endian, at most four bytes. There is no range check here, so the caller must have made
// sure that at + width lies inside the bytes.
std::uint32_t le_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return v;
}

}  // namespace

std::optional<std::string> check_firmware_image(std::span<const std::uint8_t> image, std::uint16_t microcontroller) {
  constexpr std::size_t kHeader = 0x10000;
  // This also covers the reads at 0x8000 further down, which have no check of their own.
  if (image.size() < kHeader + 0x10) return "it has no version header";
  const std::uint32_t sum = le_at(image, kHeader, 2) + image[kHeader + 2] + image[kHeader + 3] + image[kHeader + 4] +
                            le_at(image, kHeader + 5, 2) + image[kHeader + 7] + image[kHeader + 8];
  const std::uint32_t stored = le_at(image, kHeader + 0xE, 2);
  // Only the low 16 bits are compared, so a sum of 0x12345 matches a stored 0x2345. A stored 0 is
  // refused even if the sum is 0, which keeps a zero-filled header from passing.
  if (stored == 0 || stored != (sum & 0xFFFF)) return "its version header does not add up";
  const std::uint32_t space = microcontroller == 606 ? 0x40000 : 0x78000;
  // Trailing 0x00 and 0xFF bytes count as padding, so an image file larger than the space passes
  // if its content fits.
  std::size_t effective = image.size();
  while (effective > 0 && (image[effective - 1] == 0x00 || image[effective - 1] == 0xFF)) --effective;
  if (effective > space) return "it is longer than this logger's firmware space";
  const std::uint32_t stack = le_at(image, 0x8000, 4);
  const std::uint32_t entry = le_at(image, 0x8004, 4);
  // The stack address must be a multiple of 8 in the given range; the entry address must be odd
  // and lie between 0x8000 and the end of the space.
  const bool stack_ok = stack % 8 == 0 && stack >= 0x20000000 && stack <= 0x20040000;
  const bool entry_ok = (entry & 1) != 0 && entry >= 0x8000 && entry < space;
  if (!stack_ok || !entry_ok) return "its program does not start correctly";
  return std::nullopt;
}

// The digest covers the whole image, including the padding that the size check leaves out. Hex
// digits of either case are accepted.
std::optional<std::string> check_firmware_digest(std::span<const std::uint8_t> image, std::string_view sha256_hex) {
  std::array<unsigned char, 32> expected{};
  if (sha256_hex.size() != 64) return "its published digest is not a SHA-256 digest";
  for (std::size_t i = 0; i < 64; ++i) {
    const char c = sha256_hex[i];
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      return "its published digest is not a SHA-256 digest";
    }
    // Two digits fill one byte, the high half first: "a3" sets 0xA0 and then adds 3.
    expected[i / 2] = static_cast<unsigned char>(expected[i / 2] | (v << (i % 2 == 0 ? 4 : 0)));
  }
  std::array<unsigned char, 32> actual{};
  unsigned int length = 0;
  if (EVP_Digest(image.data(), image.size(), actual.data(), &length, EVP_sha256(), nullptr) != 1 || length != 32) {
    return "its digest could not be computed";
  }
  if (actual != expected) return "it does not match its published digest";
  return std::nullopt;
}

}  // namespace kolven_link::modem
