#pragma once
// The vocabulary of the IMU mapping: the housing faces, the firmware's
// coordinate frame, the vehicle directions and axes convention, and the rule
// that decides whether a mounting record may be used. The record itself is
// the IMU block's (the project keeps a copy that crosses through
// haldora_services/imu/record.hpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "haldora_services/imu/maths.hpp"
#include "haldora_services/imu/zvc.hpp"

namespace haldora::imu_mapping {

using ImuConfiguration = haldora_services::imu::zvc::ImuConfiguration;
// A face of the housing; codes above 6 are no face.
using MountingFace = haldora_services::imu::zvc::HousingFace;
// A direction in the vehicle: 0 forward, 1 back, 2 left, 3 right, 4 up, 5 down.
using VehicleDirection = haldora_services::imu::maths::MountingFace;

// The coordinate frame of the firmware's orientation output.
enum class AxesConvention : std::uint8_t { FLU = 0, FRD = 1 };

// The vehicle axes convention: the directions of X and Y (Z is X x Y).
struct VehicleAxes {
  VehicleDirection x = VehicleDirection::Forward;
  VehicleDirection y = VehicleDirection::Left;
  friend bool operator==(const VehicleAxes&, const VehicleAxes&) = default;
};

// "FL": X's letter, then Y's.
std::string axes_letters(const VehicleAxes& axes);
// The first two characters as direction letters at right angles.
std::optional<VehicleAxes> parse_axes(std::string_view text);

// The face's word in files and lists: "DEFAULT", "FRONT" ... "RIGHT"; empty
// for a code above 6.
std::string_view face_word(MountingFace face);
// What the user sees: "Not set (DEFAULT)", or the translated housing name
// with the word in parentheses, "Connector end (FRONT)".
std::string face_label(MountingFace face);

// Two faces 1..6 whose sensor axes are at right angles (|dot| <= 0.5); a
// face paired with itself or its opposite, 0 or a code above 6 is not.
bool at_right_angles(MountingFace a, MountingFace b);

inline constexpr std::string_view kFacesMessage = "Pick a forward and an up face at right angles first.";
inline constexpr std::string_view kFrameMessage = "Choose FLU or FRD for the coordinate frame.";
inline constexpr std::string_view kValuesMessage =
    "Offsets and gyro bias must be finite values between -10000 and 10000.";

// Nothing when the record may be used, else the first reason it may not:
// the faces (both unset is the no-mapping state), the frame, then the six
// offsets and biases in order (their switches do not matter).
std::optional<std::string_view> check_mapping(const ImuConfiguration& record);
inline std::optional<std::string_view> validate_profile(const ImuConfiguration& record) {
  return check_mapping(record);
}

}  // namespace haldora::imu_mapping
