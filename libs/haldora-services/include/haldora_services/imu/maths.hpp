#pragma once
// Arithmetic of the IMU mapping tools: mounting faces and the axes they give,
// the pitch and roll the logger's firmware computes under an IMU block, a
// gyroscope reading seen under another mounting, the faces that can still be
// forward once gravity is known, and the measurement of a still period.
// Every function is pure.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "haldora_services/imu/zvc.hpp"

namespace haldora_services::imu::maths {

using zvc::HousingFace;
using zvc::ImuConfiguration;

// (x, y, z) in the logger's sensor axes.
using Vec3 = std::array<double, 3>;
// Three rows of three.
using Matrix3 = std::array<Vec3, 3>;

// A direction in the vehicle (x forward, y left, z up), as the letters of a
// vehicle axes convention name it; its order is not HousingFace's.
enum class MountingFace : std::uint8_t {
  Forward = 0,  // F, +X
  Back = 1,     // B, -X
  Left = 2,     // L, +Y
  Right = 3,    // R, -Y
  Up = 4,       // U, +Z
  Down = 5,     // D, -Z
};

// Rows: the unit vector of the X direction, that of the Y direction, and
// X x Y snapped to an axis.
struct MountingAxes {
  Matrix3 rows{};
  friend bool operator==(const MountingAxes&, const MountingAxes&) = default;
};

struct ImuSample {
  double time = 0.0;            // seconds
  Vec3 accel{};                 // g
  std::optional<Vec3> gyro;     // degrees per second, absent without gyroscope data
};

namespace estimate {
struct Measured {
  Vec3 accel{};
  std::optional<Vec3> gyro;
  std::uint64_t samples = 0;
  double rate = 0.0;  // samples per second
};
struct TooShort {
  double seconds = 0.0;
};
struct TooFewSamples {
  double rate = 0.0;
};
struct GravityOutOfRange {
  double length = 0.0;  // g
};
struct Moved {
  double degrees = 0.0;  // the largest angle between the window's thirds
};
struct GyroNotSteady {
  double spread = 0.0;  // the largest per-axis range
};
}  // namespace estimate

using MountingEstimate =
    std::variant<estimate::Measured, estimate::TooShort, estimate::TooFewSamples,
                 estimate::GravityOutOfRange, estimate::Moved, estimate::GyroNotSteady>;

// Three unit vectors in sensor axes: the vehicle's X, Y and Z.
struct Frame {
  Vec3 x{};
  Vec3 y{};
  Vec3 z{};
  friend bool operator==(const Frame&, const Frame&) = default;
};

// The cosine of a right angle as the firmware's double holds it; it stands in
// the turned default frame.
inline constexpr double kRightAngleCosine = 6.123031769111886e-17;

// The sensor axis leaving the housing through a face; (0, 0, 0) for Default
// and for codes above 6.
Vec3 housing_axis(HousingFace face);
// The sensor axis of a mounting face; (0, 0, 0) for an index above 5.
Vec3 mounting_axis(MountingFace face);

// The frame used when no usable faces are given: the sensor frame when the
// flag is set, else the sensor frame turned a quarter turn about Z.
Frame default_frame(std::uint8_t flag);
// X from the X+ face, Z from the Z+ face, Y = Z x X, when both are faces 1..6
// at right angles; otherwise the default frame by the flag.
Frame faces_frame(HousingFace x_plus, HousingFace z_plus, std::uint8_t flag);
// The frame of a configuration's faces (the default frame when absent).
Frame configuration_frame(const std::optional<ImuConfiguration>& imu, std::uint8_t flag);

// "FL" -> (Forward, Left): the first letter is the direction of X, the second
// that of Y. Nothing unless the first two characters are upper-case direction
// letters at right angles; later characters are not read.
std::optional<std::pair<MountingFace, MountingFace>> parse_face_letters(std::string_view text);

// "FL" gives the identity, "FR" the rows (1, 0, 0), (0, -1, 0), (0, 0, -1).
MountingAxes mounting_axes(MountingFace x, MountingFace y);

// The HousingFace codes (ascending) whose axis is more than 30 degrees away
// from the vector's line.
std::vector<std::uint8_t> candidate_faces(const Vec3& vector);

// (pitch, roll) in degrees as the firmware computes them from an
// accelerometer reading under the configuration.
std::pair<double, double> tilt_angles(const std::optional<ImuConfiguration>& imu,
                                      std::uint8_t flag, const Vec3& accel);

// Columns X, Y and Z of the configuration's frame.
Matrix3 mounting_matrix(const std::optional<ImuConfiguration>& imu, std::uint8_t flag);

// A gyroscope reading taken under the current configuration, as it would read
// under the target faces.
Vec3 remap_gyro(const std::optional<ImuConfiguration>& current, HousingFace target_x_plus,
                HousingFace target_z_plus, std::uint8_t flag, const Vec3& gyro);

// Mean gravity and gyroscope bias over the last three seconds of samples (in
// time order), or the reason the period cannot be used.
MountingEstimate estimate_mounting(std::span<const ImuSample> samples);

// The largest of the x, y and z ranges over the vectors (NaN values left out);
// at least 0.
double axis_spread(std::span<const Vec3> vectors);

}  // namespace haldora_services::imu::maths
