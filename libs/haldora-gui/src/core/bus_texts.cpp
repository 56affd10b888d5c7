#include <array>
#include <string>
#include <string_view>
#include <charconv>

#include "haldora/editors/bus/speed_text.hpp"
#include "haldora/i18n.hpp"
#include "haldora/imu3d/face_name.hpp"

namespace haldora::editors::bus {

namespace {

// The shortest digits that read back to the value (the scientific form of
// the converter), with the exponent expanded into plain digits: no exponent
// however large or small the value, and no more digits than needed (the
// largest float is "340282350000000000000000000000000000000", not the 39
// exact digits of its binary value).
template <class Float>
std::string shortest_fixed(Float value) {
  std::array<char, 64> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  const auto e = text.find('e');
  // Infinities and NaN have no exponent to expand; a configuration read
  // from a file can hold them (a double past the float range narrows to an
  // infinity), and they show as the converter writes them.
  if (e == std::string_view::npos) return std::string(text);
  std::string_view mantissa = text.substr(0, e);
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  std::string sign;
  if (!mantissa.empty() && mantissa.front() == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  // The point stands after digit `exponent` (counted from 0).
  const int count = static_cast<int>(digits.size());
  if (exponent >= count - 1) return sign + digits + std::string(static_cast<std::size_t>(exponent - (count - 1)), '0');
  if (exponent >= 0) {
    const auto cut = static_cast<std::size_t>(exponent + 1);
    return sign + digits.substr(0, cut) + "." + digits.substr(cut);
  }
  return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
}

}  // namespace

std::string shortest_decimal(double value) { return shortest_fixed(value); }
std::string shortest_decimal(float value) { return shortest_fixed(value); }

std::string speed_text(std::uint32_t rate) {
  switch (rate) {
    case 100000:
    case 125000:
    case 250000:
    case 500000:
    case 1000000:
      return std::to_string(rate / 1000) + " Kbit";
    default:
      return shortest_decimal(rate / 1000.0) + " kbit";
  }
}

std::string fd_speed_text(std::uint32_t rate) { return shortest_decimal(rate / 1000000.0) + " Mbit"; }

}  // namespace haldora::editors::bus

namespace haldora::imu3d {

std::string_view face_name(std::uint8_t face) {
  switch (face) {
    case 1:
      return i18n::tr("Connector end");
    case 2:
      return i18n::tr("Far end");
    case 3:
      return i18n::tr("Top (label)");
    case 4:
      return i18n::tr("Bottom");
    case 5:
      return i18n::tr("Left side");
    case 6:
      return i18n::tr("Right side");
    default:
      return i18n::tr("Not set");
  }
}

}  // namespace haldora::imu3d
