/*
 * Checks the conversion between two forms of one IMU record: the block form, with face enums and
 * bool flags, and the project form, with plain numbers. Records built by block() are compared
 * field by field after one conversion, then sent there and back in both directions. A round trip
 * compares whole records with ==, so a field lost on the way fails the test.
 */
#include "haldora_services/imu/record.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace imu = haldora_services::imu;
using haldora_services::imu::zvc::HousingFace;
using ProjectRecord = haldora_model::buses::ImuConfiguration;
using BlockRecord = haldora_services::imu::zvc::ImuConfiguration;

namespace {

// Every field different from every other, so a swapped pair shows.
BlockRecord block(std::uint8_t number, HousingFace forward, HousingFace up, std::uint8_t frame, bool offset,
                  bool bias, float base) {
  BlockRecord r;
  r.physical_number = number;
  r.forward_axis = forward;
  r.up_axis = up;
  r.coordination_frame = frame;
  r.use_manual_offset = offset;
  // With base 10 the offsets become 11.5, 7.75 and 13.125. The fractions are sums of powers of
  // two, so float holds them exactly and EXPECT_EQ can compare them.
  r.roll_manual_offset = base + 1.5f;
  r.pitch_manual_offset = base - 2.25f;
  r.yaw_manual_offset = base + 3.125f;
  r.use_manual_gyro_bias_compensation = bias;
  r.gyro_x_bias = base * 2.0f;
  r.gyro_y_bias = -base * 3.0f;
  r.gyro_z_bias = base + 0.0625f;
  return r;
}

TEST(ImuRecord, EachFieldLandsInItsProjectField) {
  const BlockRecord r = block(7, HousingFace::Top, HousingFace::Left, 1, true, false, 10.0f);
  const ProjectRecord p = imu::to_project_record(r);
  EXPECT_EQ(p.physical_number, 7);
  // The faces arrive as their numeric codes: Top is 3 and Left is 5.
  EXPECT_EQ(p.imu_x_plus_face, 3);
  EXPECT_EQ(p.imu_z_plus_face, 5);
  EXPECT_EQ(p.coordination_frame, 1);
  EXPECT_EQ(p.use_manual_offset, 1);
  EXPECT_EQ(p.use_manual_gyro_bias_compensation, 0);
  EXPECT_EQ(p.roll_manual_offset, 11.5f);
  EXPECT_EQ(p.pitch_manual_offset, 7.75f);
  EXPECT_EQ(p.yaw_manual_offset, 13.125f);
  EXPECT_EQ(p.gyro_x_bias, 20.0f);
  EXPECT_EQ(p.gyro_y_bias, -30.0f);
  EXPECT_EQ(p.gyro_z_bias, 10.0625f);
}

TEST(ImuRecord, BlockRecordsRoundTripThroughTheProject) {
  const std::vector<BlockRecord> cases = {
      BlockRecord{},
      block(7, HousingFace::Top, HousingFace::Left, 1, true, false, 10.0f),
      block(255, HousingFace::Right, HousingFace::Back, 0, false, true, -9999.0f),
      // A code that is no face crosses unchanged, so the check still refuses it.
      block(1, static_cast<HousingFace>(9), HousingFace::Front, 7, true, true, 0.5f),
  };
  for (const BlockRecord& r : cases) {
    EXPECT_EQ(imu::from_project_record(imu::to_project_record(r)), r);
  }
}

TEST(ImuRecord, ProjectRecordsRoundTripThroughTheBlock) {
  // The vector value-initialises its elements, so cases[0] stays a default record. The flags used
  // here are 0 or 1, the values that come back unchanged in this direction.
  std::vector<ProjectRecord> cases(3);
  cases[1] = imu::to_project_record(block(3, HousingFace::Bottom, HousingFace::Front, 1, true, true, 4.0f));
  cases[2] = imu::to_project_record(block(200, HousingFace::Left, HousingFace::Top, 0, false, true, -1.0f));
  // 12 names no face and must still come back as 12, since the conversion neither clamps nor
  // refuses codes.
  cases[2].imu_x_plus_face = 12;
  for (const ProjectRecord& p : cases) {
    EXPECT_EQ(imu::to_project_record(imu::from_project_record(p)), p);
  }
}

TEST(ImuRecord, AnyNonZeroProjectFlagIsSet) {
  ProjectRecord p;
  p.use_manual_offset = 2;
  p.use_manual_gyro_bias_compensation = 255;
  const BlockRecord r = imu::from_project_record(p);
  EXPECT_TRUE(r.use_manual_offset);
  EXPECT_TRUE(r.use_manual_gyro_bias_compensation);
  // The bool keeps only set or not set, so the 2 comes back as 1.
  EXPECT_EQ(imu::to_project_record(r).use_manual_offset, 1);
}

TEST(ImuRecord, DebugTextNamesTheFieldsInOrder) {
  // A code without a face name is printed as its number, here 9, and whole floats print without a
  // fraction.
  const BlockRecord r = block(7, HousingFace::Top, static_cast<HousingFace>(9), 1, true, false, 10.0f);
  EXPECT_EQ(haldora_services::imu::zvc::debug_text(r),
            "ImuConfiguration { physical_number: 7, forward_axis: Top, up_axis: 9, coordination_frame: 1, "
            "use_manual_offset: true, roll_manual_offset: 11.5, pitch_manual_offset: 7.75, yaw_manual_offset: "
            "13.125, use_manual_gyro_bias_compensation: false, gyro_x_bias: 20, gyro_y_bias: -30, gyro_z_bias: "
            "10.0625 }");
}

}  // namespace
