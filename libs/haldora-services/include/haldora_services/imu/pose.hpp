#pragma once
// The still-pose measurement and the mounting helpers in the words the IMU
// mapping pane uses, each a thin layer over the mounting arithmetic of
// maths.hpp: one measurement, one frame rule, one gyroscope remapping.

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <variant>

#include "haldora_services/imu/maths.hpp"

namespace haldora_services::imu::maths {

// A measured still pose.
struct Pose {
  Vec3 accel{};              // mean acceleration, not normalised, in g
  std::optional<Vec3> gyro;  // mean angular rate; absent with too little gyro data
  std::uint64_t samples = 0;
  double rate_hz = 0.0;
  friend bool operator==(const Pose&, const Pose&) = default;
};

// "Pose { accel: [0, 0, 1], gyro: None, samples: 60, rate_hz: 20 }".
std::string debug_text(const Pose& pose);
inline std::ostream& operator<<(std::ostream& out, const Pose& pose) { return out << debug_text(pose); }

namespace pose {
struct TooShort {
  double seconds = 0.0;
  friend bool operator==(const TooShort&, const TooShort&) = default;
};
struct RateTooLow {
  double rate = 0.0;  // samples per second
  friend bool operator==(const RateTooLow&, const RateTooLow&) = default;
};
struct NotGravity {
  double length = 0.0;  // g
  friend bool operator==(const NotGravity&, const NotGravity&) = default;
};
struct Drifting {
  double degrees = 0.0;
  friend bool operator==(const Drifting&, const Drifting&) = default;
};
struct Rotating {
  double spread = 0.0;
  friend bool operator==(const Rotating&, const Rotating&) = default;
};
// The names the live measurement step words its verdicts with.
using LowRate = RateTooLow;
using NotOneG = NotGravity;
using Turning = Rotating;
}  // namespace pose

using PoseResult = std::variant<Pose, pose::TooShort, pose::RateTooLow, pose::NotGravity, pose::Drifting,
                                pose::Rotating>;
using StillnessVerdict = PoseResult;

// The still test of the last three seconds of a run in time order: the
// outcome of estimate_mounting under these names.
PoseResult measure_pose(std::span<const ImuSample> samples);
inline StillnessVerdict stillness_test(std::span<const ImuSample> samples) { return measure_pose(samples); }

// The default frame of a logger model: the ZOD (model 0) has its sensor a
// quarter turn about Z, every other model the sensor's own axes.
constexpr std::uint8_t model_default_flag(std::uint8_t model) { return model == 0 ? 0 : 1; }

// Turns a vector of the logger's output axes into sensor axes: the columns
// are the record's frame, the model's default frame when the record is
// absent or its faces are unusable.
Matrix3 unmapping_matrix(const std::optional<ImuConfiguration>& imu, std::uint8_t model);

// The gyro bias to store for the given faces: the mean rate measured under
// `imu` (its bias taken off when compensation is on), seen in the axes of
// `forward` and `up`, negated.
Vec3 gyro_bias_in_axes(const std::optional<ImuConfiguration>& imu, HousingFace forward, HousingFace up,
                       std::uint8_t model, const Vec3& mean_rate);

}  // namespace haldora_services::imu::maths
