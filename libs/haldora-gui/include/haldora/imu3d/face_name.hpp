#pragma once
// Names of the logger's faces as the IMU mounting view shows them.

#include <cstdint>
#include <string_view>

namespace haldora::imu3d {

// Translated: 0 "Not set", 1 "Connector end", 2 "Far end", 3 "Top (label)",
// 4 "Bottom", 5 "Left side", 6 "Right side"; other numbers read "Not set".
std::string_view face_name(std::uint8_t face);

}  // namespace haldora::imu3d
