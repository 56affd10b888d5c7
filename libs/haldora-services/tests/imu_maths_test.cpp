/*
 * Checks the IMU maths library: face letters and codes turned into axis matrices, tilt angles and
 * gyro remapping derived from those matrices, and the estimate that accepts or rejects a still
 * measurement. Small builders make configurations and evenly timed samples, and the tests then
 * change single fields or samples to reach one branch at a time. The second half holds a plain
 * reference version of the estimate, which copies the window into vectors and applies its checks
 * in a fixed order. The last test feeds thousands of generated sample runs to both versions and
 * compares the outcomes bit by bit. A change to a limit, to the order of checks or to the order of
 * additions in the library therefore has to be made in the reference too.
 */
#include "haldora_services/imu/maths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace maths = haldora_services::imu::maths;
using maths::HousingFace;
using maths::ImuConfiguration;
using maths::MountingFace;
using maths::Vec3;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Leaves manual offsets, biases and their flags at the defaults of ImuConfiguration, so a test
// that needs one sets it on the returned copy.
ImuConfiguration faces(HousingFace x, HousingFace z, std::uint8_t frame) {
  ImuConfiguration imu;
  imu.forward_axis = x;
  imu.up_axis = z;
  imu.coordination_frame = frame;
  return imu;
}

// Leans a unit vector from +Z towards +X, so its length stays 1 and the gravity limits are not
// touched. At 40 degrees it is about {0.643, 0, 0.766}.
Vec3 tilted_from_z(double degrees) {
  const double r = degrees * kPi / 180.0;
  return {std::sin(r), 0.0, std::cos(r)};
}

// Both ends are included, so still(10, 3.0) yields 31 samples at 0.0 to 3.0 s, not 30. The gyro
// values are exact binary fractions, which lets a mean over equal samples be compared with ==.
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
  // Two upper-case letters on different axes are needed; text after them is ignored, as FUX shows.
  // The last literal is split in two because F is a hex digit and would otherwise be read as part
  // of the escape before it.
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
  // The first two rows are the given faces and the third is their cross product: {1,0,0} x {0,0,1}
  // = {0,-1,0}.
  EXPECT_EQ(maths::mounting_axes(MountingFace::Forward, MountingFace::Up).rows,
            (maths::Matrix3{{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}}));
  // A repeated face has a zero cross product, so the third row is expected to be {0,0,1} instead.
  // parse_face_letters refuses such a pair, but mounting_axes can still be called with it.
  EXPECT_EQ(maths::mounting_axes(MountingFace::Forward, MountingFace::Forward).rows,
            (maths::Matrix3{{{1, 0, 0}, {1, 0, 0}, {0, 0, 1}}}));
  EXPECT_EQ(maths::mounting_axes(MountingFace::Left, MountingFace::Down).rows,
            (maths::Matrix3{{{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}}}));
}

TEST(ImuMaths, CandidateFaces) {
  using Codes = std::vector<std::uint8_t>;
  // Gravity along one axis rules out the two faces on that axis: codes 3 and 4 for Z, 5 and 6 for
  // Y. The exclusion still holds at a 20 degree lean and is gone at 40, and a zero vector excludes
  // nothing.
  EXPECT_EQ(maths::candidate_faces({0, 0, 1}), (Codes{1, 2, 5, 6}));
  EXPECT_EQ(maths::candidate_faces(tilted_from_z(20)), (Codes{1, 2, 5, 6}));
  EXPECT_EQ(maths::candidate_faces(tilted_from_z(40)), (Codes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(maths::candidate_faces({0, 0, 0}), (Codes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(maths::candidate_faces({0, -1, 0}), (Codes{1, 2, 3, 4}));
}

TEST(ImuMaths, DefaultFramesAndMatrix) {
  // This is what cos(pi/2) gives in double arithmetic. The matrices are compared exactly, so a
  // library that wrote a plain 0 here would fail.
  const double c = 6.123031769111886e-17;
  EXPECT_EQ(maths::mounting_matrix(std::nullopt, 1),
            (maths::Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
  EXPECT_EQ(maths::mounting_matrix(std::nullopt, 0),
            (maths::Matrix3{{{c, 1, 0}, {-1, c, 0}, {0, 0, 1}}}));
  // Usable faces ignore the flag; Y = Z x X.
  const auto m = maths::mounting_matrix(faces(HousingFace::Front, HousingFace::Bottom, 1), 0);
  // With X = {1,0,0} and Z = {0,0,-1}, Z x X is {0,-1,0}, the middle row.
  EXPECT_EQ(m, (maths::Matrix3{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}));
  // Unusable faces fall back to the default frame by the flag.
  for (const auto& imu : {faces(HousingFace::Front, HousingFace::Back, 0),
                          faces(HousingFace::Default, HousingFace::Top, 0),
                          faces(static_cast<HousingFace>(7), HousingFace::Top, 0),
                          faces(HousingFace::Top, HousingFace::Top, 0)}) {
    // The four records are unusable in different ways: opposite faces, an unset face, a code
    // outside the six faces, and the same face twice. Each is checked with both flags, since the
    // flag picks the default.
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
  // A turn about the vertical leaves gravity where it is, so a yaw offset must show up in neither
  // pitch nor roll.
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
    // A half turn can be reported as 180 or -180, which are the same attitude, so the sign is
    // dropped.
    EXPECT_NEAR(std::abs(roll), c.roll, 1e-9);
  }
  // Opposite faces read as no faces at all.
  const Vec3 a{0.3, -0.2, 0.9};
  // Frame 0 matters here: in the table above the same opposite faces with frame 1 turn a level
  // reading into a roll of 180.
  EXPECT_EQ(maths::tilt_angles(faces(HousingFace::Front, HousingFace::Back, 0), 0, a),
            maths::tilt_angles(std::nullopt, 0, a));
}

TEST(ImuMaths, RemapGyro) {
  // Three different values make a swapped axis visible. For the Right/Bottom target they become
  // {-2, -1, -3}, and the negation that goes with flag 1 turns that into {2, 1, 3}.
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
  // Matches how the estimate splits its window: 31 / 3 = 10, so tilting starts at index 20 and
  // covers exactly the last part, 11 samples. The other two parts stay level, and the largest
  // angle between parts is the full 1 degree.
  for (std::size_t i = 2 * (tilted_third.size() / 3); i < tilted_third.size(); ++i) {
    tilted_third[i].accel = tilted_from_z(1.0);
  }
  auto gyro_4_of_5 = still(10, 3.0);
  auto gyro_3_of_5 = still(10, 3.0);
  for (std::size_t i = 0; i < gyro_4_of_5.size(); ++i) {
    // Six of 31 readings go, leaving 25, and 5 * 25 = 125 just reaches 4 * 31 = 124. The next line
    // takes out 12, and 5 * 19 = 95 falls short.
    if (i % 5 == 4) gyro_4_of_5[i].gyro.reset();
    if (i % 5 >= 3) gyro_3_of_5[i].gyro.reset();
  }
  auto shaking = still(10, 3.0);
  // One outlier is enough: on the second axis the range becomes 9.0 - (-0.25) = 9.25, above the
  // limit of 8.
  shaking[5].gyro = Vec3{0.5, 9.0, 0.125};

  const auto none = maths::estimate_mounting({});
  ASSERT_TRUE(std::holds_alternative<maths::estimate::TooShort>(none));
  EXPECT_EQ(std::get<maths::estimate::TooShort>(none).seconds, 0.0);

  const auto short_run = maths::estimate_mounting(still(10, 2.8));
  ASSERT_TRUE(std::holds_alternative<maths::estimate::TooShort>(short_run));
  EXPECT_NEAR(std::get<maths::estimate::TooShort>(short_run).seconds, 2.8, 1e-12);

  // The rate is samples divided by span, so 22 samples over 3 s give 7.33, under the minimum of 8.
  // The extra end sample is also why 10 Hz input reads as 31 / 3 further down.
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
  // Too few gyro readings do not reject the measurement; it succeeds with the gyro mean left
  // empty.
  EXPECT_FALSE(std::get<maths::estimate::Measured>(left_out).gyro.has_value());
}

TEST(ImuMaths, EstimateWindowIsTheLastThreeSeconds) {
  // An early, tilted stretch before the window does not count; only the
  // samples at most 3 s before the last one do.
  auto samples = still(10, 5.0);
  // The window opens at 5.0 - 3.0 = 2.0 s, which is index 20, while the tilted samples end at 1.4
  // s. Indices 20 to 50 give the 31 samples expected below.
  for (std::size_t i = 0; i < 15; ++i) samples[i].accel = {1, 0, 0};
  const auto e = maths::estimate_mounting(samples);
  ASSERT_TRUE(std::holds_alternative<maths::estimate::Measured>(e));
  EXPECT_EQ(std::get<maths::estimate::Measured>(e).samples, 31u);
  // A last time that is not a number leaves no window at all.
  samples.back().time = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::holds_alternative<maths::estimate::TooShort>(maths::estimate_mounting(samples)));
  samples.back().time = std::numeric_limits<double>::infinity();
  // An infinite last time keeps just the last sample, as infinity - 3 is still infinity. The span
  // is then infinity minus infinity, a NaN, which fails the minimum length.
  EXPECT_TRUE(std::holds_alternative<maths::estimate::TooShort>(maths::estimate_mounting(samples)));
}

TEST(ImuMaths, AxisSpread) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(maths::axis_spread(std::vector<Vec3>{{1, 2, 3}}), 0.0);
  // The result is the widest range of the three axes, with NaN entries passed over one by one: X
  // spans 2, Y 0.5 and Z 7. An axis with one usable value or none counts as 0, as the next line
  // shows.
  EXPECT_EQ(maths::axis_spread(std::vector<Vec3>{{1, 2, 3}, {-1, 2.5, 3}, {0, nan, 10}}), 7.0);
  EXPECT_EQ(maths::axis_spread(std::vector<Vec3>{{nan, nan, nan}, {nan, 1, nan}}), 0.0);
}

namespace {

// The measurement as it was first written, over copies of the window's
// vectors: the in-place measurement must give the same outcome, to the bit.
Vec3 copied_mean(const std::vector<Vec3>& vs, std::size_t from, std::size_t count) {
  Vec3 sum{};
  // The additions run in sample order, one axis at a time. Floating-point sums depend on their
  // order, so regrouping them could change the last bits and break the comparison.
  for (std::size_t j = from; j < from + count; ++j) {
    for (int i = 0; i < 3; ++i) sum[i] += vs[j][i];
  }
  const double c = static_cast<double>(std::max<std::size_t>(count, 1));
  return {sum[0] / c, sum[1] / c, sum[2] / c};
}

double copied_length(const Vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

double copied_angle(const Vec3& a, const Vec3& b) {
  const double la = copied_length(a);
  const double lb = copied_length(b);
  // Written as a negated test so that a NaN length also returns 0; a plain "less than" check would
  // let it through.
  if (!(la > 1e-9 && lb > 1e-9)) return 0.0;
  const double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb);
  // Rounding can push the cosine of two parallel vectors slightly above 1, where acos gives NaN.
  // The factor turns radians into degrees.
  return std::acos(std::clamp(cosine, -1.0, 1.0)) * 57.29577951308232;
}

// The first failing check decides the outcome: length, rate, gravity, movement, then gyro. A run
// that is both short and tilted is therefore reported as too short.
maths::MountingEstimate copied_estimate(std::span<const maths::ImuSample> samples) {
  namespace e = maths::estimate;
  if (samples.empty()) return e::TooShort{0.0};
  const double last = samples.back().time;
  std::vector<Vec3> accel;
  std::vector<Vec3> gyro;
  double first = 0.0;
  for (const maths::ImuSample& s : samples) {
    // The negated comparison drops samples whose time is NaN. If the last time itself is NaN,
    // every sample is dropped and the empty check below answers.
    if (!(s.time >= last - 3.0)) continue;
    // This is the first kept sample in list order, not the smallest time, so input out of time
    // order can give a short or even negative span.
    if (accel.empty()) first = s.time;
    accel.push_back(s.accel);
    if (s.gyro) gyro.push_back(*s.gyro);
  }
  if (accel.empty()) return e::TooShort{0.0};
  const double d = last - first;
  // The window may fall a little short of 3 s, since a sample rarely lies exactly on its opening
  // edge. A NaN span is rejected as well.
  if (!(d >= 2.8499999999999996)) return e::TooShort{d};
  const std::size_t n = accel.size();
  const double rate = static_cast<double>(n) / std::max(d, 1e-9);
  if (rate < 8.0) return e::TooFewSamples{rate};
  const Vec3 a = copied_mean(accel, 0, n);
  const double g = copied_length(a);
  if (!(g >= 0.85 && g <= 1.15)) return e::GravityOutOfRange{g};
  const std::size_t k = n / 3;
  const Vec3 m1 = copied_mean(accel, 0, k);
  const Vec3 m2 = copied_mean(accel, k, k);
  // The last part takes the remainder of the division: 31 samples split into 10, 10 and 11.
  const Vec3 m3 = copied_mean(accel, 2 * k, n - 2 * k);
  double largest = 0.0;
  // Comparing the outer parts too catches slow drift: two steps of 0.3 degrees the same way pass
  // singly but add up to 0.6, over the limit. A NaN angle never raises the largest.
  for (const double angle : {copied_angle(m1, m2), copied_angle(m2, m3), copied_angle(m1, m3)}) {
    if (angle > largest) largest = angle;
  }
  if (largest > 0.5) return e::Moved{largest};
  std::optional<Vec3> gyro_mean;
  const std::size_t m = gyro.size();
  if (m >= 5 && 5 * m >= 4 * n) {
    // The spread comes from the library's own function, so the AxisSpread test is what pins its
    // values. It skips NaN readings but the mean does not, so a Measured outcome can carry a NaN
    // gyro.
    const double s = maths::axis_spread(gyro);
    if (s > 8.0) return e::GyroNotSteady{s};
    gyro_mean = copied_mean(gyro, 0, m);
  }
  return e::Measured{a, gyro_mean, n, rate};
}

// Unlike ==, this tells 0.0 from -0.0 and lets a NaN equal a NaN with the same bits.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Every number of an outcome as bits, so that NaNs compare too.
std::vector<std::uint64_t> outcome_bits(const maths::MountingEstimate& e) {
  // The alternative's index goes first, so two different outcomes holding the same number still
  // differ.
  std::vector<std::uint64_t> out{e.index()};
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, maths::estimate::Measured>) {
          for (const double c : v.accel) out.push_back(bits(c));
          out.push_back(v.gyro.has_value());
          if (v.gyro) {
            for (const double c : *v.gyro) out.push_back(bits(c));
          }
          out.push_back(v.samples);
          out.push_back(bits(v.rate));
        } else if constexpr (std::is_same_v<T, maths::estimate::TooShort>) {
          out.push_back(bits(v.seconds));
        } else if constexpr (std::is_same_v<T, maths::estimate::TooFewSamples>) {
          out.push_back(bits(v.rate));
        } else if constexpr (std::is_same_v<T, maths::estimate::GravityOutOfRange>) {
          out.push_back(bits(v.length));
        } else if constexpr (std::is_same_v<T, maths::estimate::Moved>) {
          out.push_back(bits(v.degrees));
        } else {
          // GyroNotSteady is the one alternative left here. A new alternative without a spread
          // member would fail to compile at this point.
          out.push_back(bits(v.spread));
        }
      },
      e);
  return out;
}

}  // namespace

// Each kind gets 300 of the 3000 rounds and strains one part of the estimate; kind 0 is the
// ordinary case.
TEST(ImuMaths, EstimateInPlaceGivesWhatCopiesGave) {
  // Windows of every kind, each a few seconds of noisy samples: still and
  // tilting, near the gravity limits, with gyro gaps and NaN readings, out of
  // time order, and with times that are not finite.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  // The generator has a fixed seed and its own arithmetic, so each run sees the same rounds. The
  // top 53 bits divided by 2^53 give a value from 0 up to but not including 1, which keeps the
  // scaled indices below in range.
  const auto uniform = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::size_t> seen(6, 0);
  for (int round = 0; round < 3000; ++round) {
    const int kind = round % 10;
    const double rate = kind == 9 ? 5.0 + 5.0 * uniform() : 10.0 + 400.0 * uniform();
    const double seconds = 2.0 + 3.0 * uniform();
    // Kinds 1 and 2 fall on both sides of the gravity limits, 0.85 and 1.15.
    const double level = kind == 1 ? 0.84 + 0.02 * uniform() : kind == 2 ? 1.14 + 0.02 * uniform() : 1.0;
    const double noise = kind == 3 ? 0.05 : 0.002;
    const double tilt = kind == 4 ? 0.02 * uniform() : 0.0;
    // With 8.4 the spread can land just above or just below the limit of 8.
    const double gyro_noise = kind == 5 ? 8.4 : 0.5;
    std::vector<maths::ImuSample> samples;
    const auto n = static_cast<std::size_t>(rate * seconds);
    for (std::size_t i = 0; i < n; ++i) {
      maths::ImuSample s;
      s.time = static_cast<double>(i) / rate;
      const double r = tilt * static_cast<double>(i);
      s.accel = {level * std::sin(r) + noise * (uniform() - 0.5), noise * (uniform() - 0.5),
                 level * std::cos(r) + noise * (uniform() - 0.5)};
      // Keeping about 78 percent of the readings straddles the four-fifths share, so some windows
      // report a gyro mean and others leave it out.
      if (kind != 6 || uniform() < 0.78) {
        s.gyro = Vec3{gyro_noise * (uniform() - 0.5), gyro_noise * (uniform() - 0.5), gyro_noise * uniform()};
        if (kind == 7 && uniform() < 0.1) (*s.gyro)[static_cast<std::size_t>(uniform() * 3)] = nan;
      }
      samples.push_back(s);
    }
    if (kind == 8 && !samples.empty()) {
      // The last sample keeps its place because its time sets the window; the reversal puts late
      // times first, so the measured span shrinks.
      std::reverse(samples.begin(), samples.end() - 1);
      samples[static_cast<std::size_t>(uniform() * static_cast<double>(samples.size()))].time = nan;
    }
    // The multiples of 97 alternate in parity: round 0 gets NaN, round 97 infinity, round 194 NaN
    // again.
    if (round % 97 == 0 && !samples.empty()) samples.back().time = round % 2 == 0 ? nan : std::numeric_limits<double>::infinity();
    const auto expected = copied_estimate(samples);
    ++seen[expected.index()];
    // Stops at the first difference, and the round number is enough to find it again: its last
    // digit is the kind.
    ASSERT_EQ(outcome_bits(maths::estimate_mounting(samples)), outcome_bits(expected)) << "round " << round;
  }
  // The table reaches every outcome.
  for (std::size_t outcome = 0; outcome < seen.size(); ++outcome) EXPECT_GT(seen[outcome], 0u) << outcome;
}
