#include "haldora_services/imu/maths.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace maths = haldora_services::imu::maths;
using maths::HousingFace;
using maths::ImuConfiguration;
using maths::MountingFace;
using maths::Vec3;

namespace {

constexpr double kPi = 3.14159265358979323846;

ImuConfiguration faces(HousingFace x, HousingFace z, std::uint8_t frame) {
  ImuConfiguration imu;
  imu.forward_axis = x;
  imu.up_axis = z;
  imu.coordination_frame = frame;
  return imu;
}

Vec3 tilted_from_z(double degrees) {
  const double r = degrees * kPi / 180.0;
  return {std::sin(r), 0.0, std::cos(r)};
}

std::vector<maths::ImuSample> still(double rate, double seconds, Vec3 accel = {0, 0, 1}) {
  std::vector<maths::ImuSample> out;
  const int n = static_cast<int>(std::lround(rate * seconds));
  for (int i = 0; i <= n; ++i) out.push_back({i / rate, accel, Vec3{0.5, -0.25, 0.125}});
  return out;
}

}  // namespace

TEST(ImuMaths, ParseFaceLetters) {
  using P = std::pair<MountingFace, MountingFace>;
  struct Case {
    std::string text;
    std::optional<P> expected;
  };
  const std::vector<Case> cases{
      {"FU", P{MountingFace::Forward, MountingFace::Up}},
      {"UF", P{MountingFace::Up, MountingFace::Forward}},
      {"RD", P{MountingFace::Right, MountingFace::Down}},
      {"LB", P{MountingFace::Left, MountingFace::Back}},
      {"FUX", P{MountingFace::Forward, MountingFace::Up}},
      {"FB", std::nullopt},
      {"FF", std::nullopt},
      {"fu", std::nullopt},
      {"Fu", std::nullopt},
      {"F", std::nullopt},
      {"", std::nullopt},
      {"\xC3\x9C" "F", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(maths::parse_face_letters(c.text), c.expected);
  }
}

TEST(ImuMaths, MountingAxes) {
  EXPECT_EQ(maths::mounting_axes(MountingFace::Forward, MountingFace::Up).rows,
            (maths::Matrix3{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}));
  EXPECT_EQ(maths::mounting_axes(MountingFace::Forward, MountingFace::Forward).rows,
            (maths::Matrix3{{{1, 0, 0}, {1, 0, 0}, {0, 0, 1}}}));
  EXPECT_EQ(maths::mounting_axes(MountingFace::Left, MountingFace::Down).rows,
            (maths::Matrix3{{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}}));
}

TEST(ImuMaths, CandidateFaces) {
  using Codes = std::vector<std::uint8_t>;
  EXPECT_EQ(maths::candidate_faces({0, 0, 1}), (Codes{1, 2, 5, 6}));
  EXPECT_EQ(maths::candidate_faces(tilted_from_z(20)), (Codes{1, 2, 5, 6}));
  EXPECT_EQ(maths::candidate_faces(tilted_from_z(40)), (Codes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(maths::candidate_faces({0, 0, 0}), (Codes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(maths::candidate_faces({0, -1, 0}), (Codes{1, 2, 3, 4}));
}

TEST(ImuMaths, DefaultFramesAndMatrix) {
  const double c = 6.123031769111886e-17;
  EXPECT_EQ(maths::mounting_matrix(std::nullopt, 1),
            (maths::Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
  EXPECT_EQ(maths::mounting_matrix(std::nullopt, 0),
            (maths::Matrix3{{{c, 1, 0}, {-1, c, 0}, {0, 0, 1}}}));
  // Usable faces ignore the flag; Y = Z x X.
  const auto m = maths::mounting_matrix(faces(HousingFace::Front, HousingFace::Bottom, 1), 0);
  EXPECT_EQ(m, (maths::Matrix3{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}));
  // Unusable faces fall back to the default frame by the flag.
  for (const auto& imu : {faces(HousingFace::Front, HousingFace::Back, 0),
                          faces(HousingFace::Default, HousingFace::Top, 0),
                          faces(static_cast<HousingFace>(7), HousingFace::Top, 0),
                          faces(HousingFace::Top, HousingFace::Top, 0)}) {
    EXPECT_EQ(maths::mounting_matrix(imu, 0), maths::mounting_matrix(std::nullopt, 0));
    EXPECT_EQ(maths::mounting_matrix(imu, 1), maths::mounting_matrix(std::nullopt, 1));
  }
}

TEST(ImuMaths, TiltAngles) {
  struct Case {
    const char* name;
    std::optional<ImuConfiguration> imu;
    Vec3 accel;
    double pitch;
    double roll;  // compared by magnitude
  };
  ImuConfiguration yaw_only = faces(HousingFace::Front, HousingFace::Top, 0);
  yaw_only.use_manual_offset = true;
  yaw_only.yaw_manual_offset = 37.0f;
  ImuConfiguration opposite_frd = faces(HousingFace::Front, HousingFace::Back, 1);
  ImuConfiguration pitched = faces(HousingFace::Front, HousingFace::Top, 0);
  pitched.use_manual_offset = true;
  pitched.pitch_manual_offset = -30.0f;
  const std::vector<Case> cases{
      {"level", std::nullopt, {0, 0, 1}, 0, 0},
      {"upside down", std::nullopt, {0, 0, -1}, 0, 180},
      {"pitched 30", std::nullopt, {0.5, 0, 0.8660254037844387}, 30, 0},
      {"front/bottom FRD", faces(HousingFace::Front, HousingFace::Bottom, 1), {0, 0, 1}, 0, 0},
      {"front/top FRD", faces(HousingFace::Front, HousingFace::Top, 1), {0, 0, 1}, 0, 180},
      {"front/top FLU", faces(HousingFace::Front, HousingFace::Top, 0), {0, 0, 1}, 0, 0},
      {"yaw offset alone", yaw_only, {0, 0, 1}, 0, 0},
      // Opposite faces: the default frame, but the FRD frame still applies.
      {"opposite faces FRD", opposite_frd, {0, 0, 1}, 0, 180},
      // A manual pitch offset of -30 degrees takes back a 30 degree reading.
      {"pitch offset", pitched, {0.5, 0, 0.8660254037844387}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [pitch, roll] = maths::tilt_angles(c.imu, 1, c.accel);
    EXPECT_NEAR(pitch, c.pitch, 1e-9);
    EXPECT_NEAR(std::abs(roll), c.roll, 1e-9);
  }
  // Opposite faces read as no faces at all.
  const Vec3 a{0.3, -0.2, 0.9};
  EXPECT_EQ(maths::tilt_angles(faces(HousingFace::Front, HousingFace::Back, 0), 0, a),
            maths::tilt_angles(std::nullopt, 0, a));
}

TEST(ImuMaths, RemapGyro) {
  const Vec3 g{1, 2, 3};
  // Same mounting, flag set: the reading comes back negated.
  EXPECT_EQ(maths::remap_gyro(std::nullopt, HousingFace::Front, HousingFace::Top, 1, g),
            (Vec3{-1, -2, -3}));
  // Biases are taken off only when their flag is set.
  ImuConfiguration biased = faces(HousingFace::Front, HousingFace::Top, 0);
  biased.gyro_x_bias = 1.0f;
  biased.gyro_y_bias = 2.0f;
  biased.gyro_z_bias = 3.0f;
  EXPECT_EQ(maths::remap_gyro(biased, HousingFace::Front, HousingFace::Top, 1, g), (Vec3{-1, -2, -3}));
  biased.use_manual_gyro_bias_compensation = true;
  EXPECT_EQ(maths::remap_gyro(biased, HousingFace::Front, HousingFace::Top, 1, g), (Vec3{0, 0, 0}));
  // Target Right/Bottom: X' = -Y, Z' = -Z, Y' = Z' x X' = -X.
  EXPECT_EQ(maths::remap_gyro(std::nullopt, HousingFace::Right, HousingFace::Bottom, 1, g),
            (Vec3{2, 1, 3}));
}

TEST(ImuMaths, EstimateRejections) {
  auto tilted_third = still(10, 3.0);
  for (std::size_t i = 2 * (tilted_third.size() / 3); i < tilted_third.size(); ++i) {
    tilted_third[i].accel = tilted_from_z(1.0);
  }
  auto gyro_4_of_5 = still(10, 3.0);
  auto gyro_3_of_5 = still(10, 3.0);
  for (std::size_t i = 0; i < gyro_4_of_5.size(); ++i) {
    if (i % 5 == 4) gyro_4_of_5[i].gyro.reset();
    if (i % 5 >= 3) gyro_3_of_5[i].gyro.reset();
  }
  auto shaking = still(10, 3.0);
  shaking[5].gyro = Vec3{0.5, 9.0, 0.125};

  const auto none = maths::estimate_mounting({});
  ASSERT_TRUE(std::holds_alternative<maths::estimate::TooShort>(none));
  EXPECT_EQ(std::get<maths::estimate::TooShort>(none).seconds, 0.0);

  const auto short_run = maths::estimate_mounting(still(10, 2.8));
  ASSERT_TRUE(std::holds_alternative<maths::estimate::TooShort>(short_run));
  EXPECT_NEAR(std::get<maths::estimate::TooShort>(short_run).seconds, 2.8, 1e-12);

  const auto sparse = maths::estimate_mounting(still(7, 3.0));
  ASSERT_TRUE(std::holds_alternative<maths::estimate::TooFewSamples>(sparse));
  EXPECT_NEAR(std::get<maths::estimate::TooFewSamples>(sparse).rate, 22.0 / 3.0, 1e-12);

  const auto light = maths::estimate_mounting(still(10, 3.0, {0, 0, 0.84}));
  ASSERT_TRUE(std::holds_alternative<maths::estimate::GravityOutOfRange>(light));
  EXPECT_NEAR(std::get<maths::estimate::GravityOutOfRange>(light).length, 0.84, 1e-12);

  const auto moved = maths::estimate_mounting(tilted_third);
  ASSERT_TRUE(std::holds_alternative<maths::estimate::Moved>(moved));
  EXPECT_NEAR(std::get<maths::estimate::Moved>(moved).degrees, 1.0, 1e-9);

  const auto unsteady = maths::estimate_mounting(shaking);
  ASSERT_TRUE(std::holds_alternative<maths::estimate::GyroNotSteady>(unsteady));
  EXPECT_NEAR(std::get<maths::estimate::GyroNotSteady>(unsteady).spread, 9.25, 1e-12);

  const auto enough = maths::estimate_mounting(gyro_4_of_5);
  ASSERT_TRUE(std::holds_alternative<maths::estimate::Measured>(enough));
  const auto& m = std::get<maths::estimate::Measured>(enough);
  ASSERT_TRUE(m.gyro.has_value());
  EXPECT_EQ(*m.gyro, (Vec3{0.5, -0.25, 0.125}));
  EXPECT_EQ(m.accel, (Vec3{0, 0, 1}));
  EXPECT_EQ(m.samples, 31u);
  EXPECT_NEAR(m.rate, 31.0 / 3.0, 1e-12);

  const auto left_out = maths::estimate_mounting(gyro_3_of_5);
  ASSERT_TRUE(std::holds_alternative<maths::estimate::Measured>(left_out));
  EXPECT_FALSE(std::get<maths::estimate::Measured>(left_out).gyro.has_value());
}

TEST(ImuMaths, EstimateWindowIsTheLastThreeSeconds) {
  // An early, tilted stretch before the window does not count; only the
  // samples at most 3 s before the last one do.
  auto samples = still(10, 5.0);
  for (std::size_t i = 0; i < 15; ++i) samples[i].accel = {1, 0, 0};
  const auto e = maths::estimate_mounting(samples);
  ASSERT_TRUE(std::holds_alternative<maths::estimate::Measured>(e));
  EXPECT_EQ(std::get<maths::estimate::Measured>(e).samples, 31u);
  // A last time that is not a number leaves no window at all.
  samples.back().time = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::holds_alternative<maths::estimate::TooShort>(maths::estimate_mounting(samples)));
  samples.back().time = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(std::holds_alternative<maths::estimate::TooShort>(maths::estimate_mounting(samples)));
}

TEST(ImuMaths, AxisSpread) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(maths::axis_spread(std::vector<Vec3>{{1, 2, 3}}), 0.0);
  EXPECT_EQ(maths::axis_spread(std::vector<Vec3>{{1, 2, 3}, {-1, 2.5, 3}, {0, nan, 10}}), 7.0);
  EXPECT_EQ(maths::axis_spread(std::vector<Vec3>{{nan, nan, nan}, {nan, 1, nan}}), 0.0);
}
