/*
 * Turns vehicle directions and housing faces into the letters and words used in files and on
 * screen, and decides whether a mounting record may be used. The word tables are indexed directly
 * by enum code, so their order must follow the enums. The record check builds on the right-angle
 * test, which compares the sensor axes the maths library gives for two faces. Nothing here keeps
 * state.
 */
#include "imu_mapping/model.hpp"

#include <array>
#include <cmath>

#include "haldora/i18n.hpp"
#include "haldora/imu3d/face_name.hpp"

namespace haldora::imu_mapping {

namespace maths = haldora_services::imu::maths;

namespace {

constexpr std::array<char, 6> kDirectionLetters = {'F', 'B', 'L', 'R', 'U', 'D'};
constexpr std::array<std::string_view, 7> kFaceWords = {"DEFAULT", "FRONT", "BACK", "TOP",
                                                        "BOTTOM",  "LEFT",  "RIGHT"};

bool in_range(float value) { return std::isfinite(value) && std::fabs(value) <= 10000.0f; }

}  // namespace

std::string axes_letters(const VehicleAxes& axes) {
  // at() throws std::out_of_range for a direction code above 5, whereas face_word answers an
  // unknown code with an empty view.
  return {kDirectionLetters.at(static_cast<std::size_t>(axes.x)), kDirectionLetters.at(static_cast<std::size_t>(axes.y))};
}

std::optional<VehicleAxes> parse_axes(std::string_view text) {
  const auto pair = maths::parse_face_letters(text);
  if (!pair) return std::nullopt;
  return VehicleAxes{pair->first, pair->second};
}

std::string_view face_word(MountingFace face) {
  const auto code = static_cast<std::size_t>(face);
  return code < kFaceWords.size() ? kFaceWords[code] : std::string_view{};
}

std::string face_label(MountingFace face) {
  if (face == MountingFace::Default) return std::string(i18n::tr("Not set (DEFAULT)"));
  return std::string(imu3d::face_name(static_cast<std::uint8_t>(face))) + " (" + std::string(face_word(face)) + ")";
}

// The code check comes first, so housing_axis is asked only about codes 1 to 6. The absolute value
// of the dot product makes opposite faces fail as well as equal ones.
bool at_right_angles(MountingFace a, MountingFace b) {
  const auto face = [](MountingFace f) {
    const auto code = static_cast<std::uint8_t>(f);
    return code >= 1 && code <= 6;
  };
  if (!face(a) || !face(b)) return false;
  const maths::Vec3 u = maths::housing_axis(a);
  const maths::Vec3 v = maths::housing_axis(b);
  return std::fabs(u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) <= 0.5;
}

std::optional<std::string_view> check_mapping(const ImuConfiguration& record) {
  // One unset face beside a set one does not count as unset: it goes on to at_right_angles, which
  // refuses code 0.
  const bool unset = record.forward_axis == MountingFace::Default && record.up_axis == MountingFace::Default;
  if (!unset && !at_right_angles(record.forward_axis, record.up_axis)) return kFacesMessage;
  if (record.coordination_frame >= 2) return kFrameMessage;
  for (float value : {record.roll_manual_offset, record.pitch_manual_offset, record.yaw_manual_offset,
                      record.gyro_x_bias, record.gyro_y_bias, record.gyro_z_bias}) {
    if (!in_range(value)) return kValuesMessage;
  }
  return std::nullopt;
}

}  // namespace haldora::imu_mapping
