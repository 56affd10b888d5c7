/*
 * Copies an IMU configuration between the project's record and the logger's record, field by
 * field, and prints the logger's form as text. The two differ in how they hold faces and switches:
 * plain bytes on the project side, an enum and bools on the logger side. A field added to one
 * record has to be carried in both directions and in the text.
 */
#include "haldora_services/imu/record.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace haldora_services::imu {

haldora_model::buses::ImuConfiguration to_project_record(const zvc::ImuConfiguration& record) {
  haldora_model::buses::ImuConfiguration out;
  out.physical_number = record.physical_number;
  out.imu_x_plus_face = static_cast<std::uint8_t>(record.forward_axis);
  out.imu_z_plus_face = static_cast<std::uint8_t>(record.up_axis);
  out.coordination_frame = record.coordination_frame;
  out.use_manual_offset = record.use_manual_offset ? 1 : 0;
  out.roll_manual_offset = record.roll_manual_offset;
  out.pitch_manual_offset = record.pitch_manual_offset;
  out.yaw_manual_offset = record.yaw_manual_offset;
  out.use_manual_gyro_bias_compensation = record.use_manual_gyro_bias_compensation ? 1 : 0;
  out.gyro_x_bias = record.gyro_x_bias;
  out.gyro_y_bias = record.gyro_y_bias;
  out.gyro_z_bias = record.gyro_z_bias;
  return out;
}

// Faces are cast without a range test, so a code above 6 stays as it is and goes back unchanged.
// Switches are not kept byte for byte: a stored 2 reads as true and is written back as 1.
zvc::ImuConfiguration from_project_record(const haldora_model::buses::ImuConfiguration& record) {
  zvc::ImuConfiguration out;
  out.physical_number = record.physical_number;
  out.forward_axis = static_cast<zvc::HousingFace>(record.imu_x_plus_face);
  out.up_axis = static_cast<zvc::HousingFace>(record.imu_z_plus_face);
  out.coordination_frame = record.coordination_frame;
  out.use_manual_offset = record.use_manual_offset != 0;
  out.roll_manual_offset = record.roll_manual_offset;
  out.pitch_manual_offset = record.pitch_manual_offset;
  out.yaw_manual_offset = record.yaw_manual_offset;
  out.use_manual_gyro_bias_compensation = record.use_manual_gyro_bias_compensation != 0;
  out.gyro_x_bias = record.gyro_x_bias;
  out.gyro_y_bias = record.gyro_y_bias;
  out.gyro_z_bias = record.gyro_z_bias;
  return out;
}

}  // namespace haldora_services::imu

namespace haldora_services::imu::zvc {

namespace {
std::string face_text(HousingFace face) {
  // Indexed by face code, so the order must follow the enum's values: 3 gives "Top". A code past
  // the table prints as its number, 9 as "9".
  static constexpr std::array<std::string_view, 7> kNames = {"Default", "Front", "Back", "Top",
                                                             "Bottom",  "Left",  "Right"};
  const auto code = static_cast<std::size_t>(face);
  return code < kNames.size() ? std::string(kNames[code]) : std::to_string(code);
}
}  // namespace

std::string debug_text(const ImuConfiguration& r) {
  // Values fill the placeholders by position, so the names in the text and the arguments must keep
  // the same order.
  return fmt::format(
      "ImuConfiguration {{ physical_number: {}, forward_axis: {}, up_axis: {}, coordination_frame: {}, "
      "use_manual_offset: {}, roll_manual_offset: {}, pitch_manual_offset: {}, yaw_manual_offset: {}, "
      "use_manual_gyro_bias_compensation: {}, gyro_x_bias: {}, gyro_y_bias: {}, gyro_z_bias: {} }}",
      r.physical_number, face_text(r.forward_axis), face_text(r.up_axis), r.coordination_frame,
      r.use_manual_offset, r.roll_manual_offset, r.pitch_manual_offset, r.yaw_manual_offset,
      r.use_manual_gyro_bias_compensation, r.gyro_x_bias, r.gyro_y_bias, r.gyro_z_bias);
}

}  // namespace haldora_services::imu::zvc
