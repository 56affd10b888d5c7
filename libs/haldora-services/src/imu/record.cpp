#include "haldora_services/imu/record.hpp"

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
