#include "kolven_link/firmware_refusal.hpp"

#include <fmt/format.h>

namespace kolven_link::firmware_refusal {

std::optional<SizeFault> check_image_size(std::span<const std::uint8_t> image) {
  const std::uint64_t size = image.size();
  if (size == 0) return SizeFault{SizeFault::Kind::NotValid, NotValidReason::Empty, 0};
  if (size < kMinCodedSize) return SizeFault{SizeFault::Kind::NotValid, NotValidReason::TooShort, size};
  if (size > kMaxImageSize) return SizeFault{SizeFault::Kind::TooLarge, NotValidReason::TooShort, size};
  const std::uint8_t code = image[0x10009];
  if (code < 1 || code > 4) return SizeFault{SizeFault::Kind::NotValid, NotValidReason::NoMicroCode, size};
  if (size < kMinImageSize) return SizeFault{SizeFault::Kind::NotValid, NotValidReason::TooShort, size};
  return std::nullopt;
}

std::string not_valid_text(NotValidReason reason, std::uint64_t size) {
  return fmt::format(fmt::runtime(kNotValid), fmt::format(fmt::runtime(reason_pattern(reason)), size));
}

std::string size_fault_text(const SizeFault& fault) {
  if (fault.kind == SizeFault::Kind::TooLarge) return fmt::format(fmt::runtime(kTooLarge), fault.size);
  return not_valid_text(fault.reason, fault.size);
}

}  // namespace kolven_link::firmware_refusal
