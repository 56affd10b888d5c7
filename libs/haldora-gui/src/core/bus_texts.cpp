#include <array>
#include <charconv>

#include "haldora/editors/bus/speed_text.hpp"
#include "haldora/i18n.hpp"
#include "haldora/imu3d/face_name.hpp"

namespace haldora::editors::bus {

std::string shortest_decimal(double value) {
  // Fixed notation without a precision is the shortest that round-trips.
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  return std::string(buffer.data(), result.ptr);
}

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
