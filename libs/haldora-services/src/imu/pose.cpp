/*
 * Puts the frame arithmetic and the still measurement into the terms of poses and logger models.
 * Measuring passes the samples on and renames each outcome, and the two axis functions first turn
 * a model code into the default-frame flag.
 */
#include "haldora_services/imu/pose.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace haldora_services::imu::maths {

// A missing gyro mean prints as None, a present one as Some(...); the doubled braces print as
// single ones.
std::string debug_text(const Pose& pose) {
  const std::string gyro = pose.gyro ? fmt::format("Some({})", *pose.gyro) : std::string("None");
  return fmt::format("Pose {{ accel: {}, gyro: {}, samples: {}, rate_hz: {} }}", pose.accel, gyro, pose.samples,
                     pose.rate_hz);
}

PoseResult measure_pose(std::span<const ImuSample> samples) {
  // One overload for each outcome of estimate_mounting; std::visit does not compile if an outcome
  // has none that accepts it.
  struct Words {
    PoseResult operator()(const estimate::Measured& m) const { return Pose{m.accel, m.gyro, m.samples, m.rate}; }
    PoseResult operator()(const estimate::TooShort& e) const { return pose::TooShort{e.seconds}; }
    PoseResult operator()(const estimate::TooFewSamples& e) const { return pose::RateTooLow{e.rate}; }
    PoseResult operator()(const estimate::GravityOutOfRange& e) const { return pose::NotGravity{e.length}; }
    PoseResult operator()(const estimate::Moved& e) const { return pose::Drifting{e.degrees}; }
    PoseResult operator()(const estimate::GyroNotSteady& e) const { return pose::Rotating{e.spread}; }
  };
  return std::visit(Words{}, estimate_mounting(samples));
}

// The model matters only when the configuration is missing or its two faces span no frame.
Matrix3 unmapping_matrix(const std::optional<ImuConfiguration>& imu, std::uint8_t model) {
  return mounting_matrix(imu, model_default_flag(model));
}

Vec3 gyro_bias_in_axes(const std::optional<ImuConfiguration>& imu, HousingFace forward, HousingFace up,
                       std::uint8_t model, const Vec3& mean_rate) {
  return remap_gyro(imu, forward, up, model_default_flag(model), mean_rate);
}

}  // namespace haldora_services::imu::maths
