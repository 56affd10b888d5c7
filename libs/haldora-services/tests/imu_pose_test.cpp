/*
 * Checks the pose layer on top of the IMU maths: how measurement outcomes are renamed, how
 * mounting matrices and gyro bias handling behave, and how a pose prints. Outcomes are compared
 * with estimate_mounting on the same samples, so both variants have to keep their alternatives in
 * the same order. The mounting helpers are run over a grid of configurations, their results are
 * written to a JSON file, and a Python script judges them in a separate process. The remaining
 * tests pin a few matrices and texts by hand.
 */
#include "haldora_services/imu/pose.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace maths = haldora_services::imu::maths;
using maths::HousingFace;
using maths::ImuConfiguration;
using maths::ImuSample;
using maths::PoseResult;
using maths::Vec3;

namespace {

// Takes the gyro as an optional so a run can lack it altogether. Both ends count: run(20, 3, ...)
// has 61 samples.
std::vector<ImuSample> run(double rate, double seconds, Vec3 accel, std::optional<Vec3> gyro) {
  std::vector<ImuSample> out;
  const int n = static_cast<int>(std::lround(rate * seconds));
  for (int i = 0; i <= n; ++i) out.push_back({i / rate, accel, gyro});
  return out;
}

// Each outcome of the measurement under its pose name, with the same number.
TEST(ImuPose, MeasurePoseWordsEveryOutcome) {
  std::vector<ImuSample> drifting = run(20, 3, {0, 0, 1}, std::nullopt);
  // Tilts samples 30 to 60 by about 5.7 degrees, well past the half degree allowed between parts
  // of the window, while the mean length stays close to 1.
  for (std::size_t i = drifting.size() / 2; i < drifting.size(); ++i) drifting[i].accel = {0.1, 0, 1};
  std::vector<ImuSample> rotating = run(20, 3, {0, 0, 1}, Vec3{0, 0, 0});
  // One reading of 9 among zeros gives a spread of 9, above the limit of 8.
  rotating[5].gyro = Vec3{0, 9, 0};
  struct Case {
    const char* name;
    std::vector<ImuSample> samples;
    // One number serves both variants, so reordering the alternatives of either type breaks this
    // table.
    std::size_t index;  // of the PoseResult alternative
  };
  // Each input passes the checks that come before the one it is meant to fail. The slow run, for
  // example, spans the full 3 s, but its 16 samples give a rate of 5.33, under 8.
  const std::vector<Case> cases = {
      {"empty", {}, 1},
      {"short", run(20, 2.5, {0, 0, 1}, std::nullopt), 1},
      {"slow", run(5, 3, {0, 0, 1}, std::nullopt), 2},
      {"light", run(20, 3, {0, 0, 0.5}, std::nullopt), 3},
      {"drifting", drifting, 4},
      {"rotating", rotating, 5},
      {"still", run(20, 3, {0, 0, 1}, Vec3{0.5, -0.25, 0.125}), 0},
      {"still without gyro", run(20, 3, {0, 0, 1}, std::nullopt), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PoseResult got = maths::measure_pose(c.samples);
    // Has to stop the test on a mismatch, because std::get below throws when the variant holds
    // another alternative.
    ASSERT_EQ(got.index(), c.index);
    const maths::MountingEstimate landed = maths::estimate_mounting(c.samples);
    ASSERT_EQ(landed.index(), c.index);
    switch (c.index) {
      case 0: {
        const auto& m = std::get<maths::estimate::Measured>(landed);
        // Compares whole poses exactly, so renaming an outcome may not round or recompute its
        // numbers.
        EXPECT_EQ(std::get<maths::Pose>(got), (maths::Pose{m.accel, m.gyro, m.samples, m.rate}));
        break;
      }
      case 1: EXPECT_EQ(std::get<maths::pose::TooShort>(got).seconds, std::get<1>(landed).seconds); break;
      case 2: EXPECT_EQ(std::get<maths::pose::RateTooLow>(got).rate, std::get<2>(landed).rate); break;
      case 3: EXPECT_EQ(std::get<maths::pose::NotGravity>(got).length, std::get<3>(landed).length); break;
      case 4: EXPECT_EQ(std::get<maths::pose::Drifting>(got).degrees, std::get<4>(landed).degrees); break;
      case 5: EXPECT_EQ(std::get<maths::pose::Rotating>(got).spread, std::get<5>(landed).spread); break;
    }
  }
  // Relies on the run without gyro staying last in the table. std::get also proves that
  // stillness_test accepted it.
  EXPECT_EQ(std::get<maths::Pose>(maths::stillness_test(cases.back().samples)).gyro, std::nullopt);
}

// Takes raw codes so that values which name no face can be tried too. The biases are exact in
// float, so widening them for JSON does not change them.
ImuConfiguration record(std::uint8_t forward, std::uint8_t up, bool use_bias) {
  ImuConfiguration r;
  r.forward_axis = static_cast<HousingFace>(forward);
  r.up_axis = static_cast<HousingFace>(up);
  r.use_manual_gyro_bias_compensation = use_bias;
  r.gyro_x_bias = 0.75f;
  r.gyro_y_bias = -1.5f;
  r.gyro_z_bias = 2.25f;
  return r;
}

nlohmann::json record_json(const std::optional<ImuConfiguration>& r) {
  // A missing configuration becomes JSON null, which keeps it distinct from a record with unset
  // faces.
  if (!r) return nullptr;
  return {{"forward", static_cast<int>(r->forward_axis)},
          {"up", static_cast<int>(r->up_axis)},
          {"use_bias", r->use_manual_gyro_bias_compensation},
          {"bias", {r->gyro_x_bias, r->gyro_y_bias, r->gyro_z_bias}}};
}

nlohmann::json rows_json(const maths::Matrix3& m) {
  nlohmann::json rows = nlohmann::json::array();
  for (const Vec3& row : m) rows.push_back({row[0], row[1], row[2]});
  return rows;
}

TEST(ImuPose, MountingHelpersAgreeWithNumpy) {
  // One missing configuration plus 8 * 8 code pairs makes 65 records.
  std::vector<std::optional<ImuConfiguration>> records = {std::nullopt};
  // Every pair of face codes 0..7 (right angles, opposites, unset, no face),
  // with and without the bias.
  for (std::uint8_t f = 0; f <= 7; ++f) {
    // The bias flag follows the parity of the sum, so it flips between neighbouring pairs without
    // doubling the number of records.
    for (std::uint8_t u = 0; u <= 7; ++u) records.push_back(record(f, u, (f + u) % 2 == 0));
  }
  nlohmann::json cases{{"unmapping", nlohmann::json::array()},
                       {"gyro", nlohmann::json::array()},
                       {"axes", nlohmann::json::array()}};
  const Vec3 rate{1.25, -0.5, 3.0};
  for (const auto& r : records) {
    // Goes beyond 0 and 1 to record what other model numbers give, up to the largest a byte can
    // hold.
    for (std::uint8_t model : {0, 1, 2, 3, 255}) {
      cases["unmapping"].push_back(
          {{"imu", record_json(r)}, {"model", model}, {"matrix", rows_json(maths::unmapping_matrix(r, model))}});
    }
    for (std::uint8_t model : {0, 1}) {
      // The targets include a repeated face, {3, 3}, and an unset one, {0, 5}, so unusable targets
      // are compared as well as usable ones.
      for (auto [forward, up] : {std::pair{1, 3}, {6, 4}, {3, 3}, {0, 5}, {2, 5}}) {
        const Vec3 got = maths::gyro_bias_in_axes(r, static_cast<HousingFace>(forward), static_cast<HousingFace>(up),
                                                  model, rate);
        cases["gyro"].push_back({{"imu", record_json(r)},
                                 {"forward", forward},
                                 {"up", up},
                                 {"model", model},
                                 {"rate", {rate[0], rate[1], rate[2]}},
                                 {"result", {got[0], got[1], got[2]}}});
      }
    }
  }
  const std::string letters = "FBLRUD";
  for (char x : letters) {
    for (char y : letters) {
      const std::string text{x, y};
      const auto pair = maths::parse_face_letters(text);
      // Of the 36 letter pairs, 6 repeat a letter and 6 are opposites. The 24 left over are
      // counted below, so a parser that refused too much could not quietly shrink the comparison.
      if (!pair) continue;
      cases["axes"].push_back({{"text", text}, {"rows", rows_json(maths::mounting_axes(pair->first, pair->second).rows)}});
    }
  }
  ASSERT_EQ(cases["axes"].size(), 24u);  // the right-angled pairs, each once

  testkit::TempDir dir;
  const auto file = dir.write("cases.json", cases.dump());
  const testkit::PythonRun python =
      testkit::run_python(testkit::source_dir() / "libs/haldora-services/tests/imu_pose_reference.py", {file.string()});
  // The script's output is shown on failure. The exact text is checked as well as the status, so a
  // script that ended early with status 0 would not pass.
  EXPECT_EQ(python.status, 0) << python.output;
  EXPECT_EQ(python.output, "ok\n");
}

TEST(ImuPose, AxesOfTheTwoNamedConventions) {
  const auto fl = maths::parse_face_letters("FL");
  const auto fr = maths::parse_face_letters("FR");
  // Guards the dereferences below, which are undefined on an empty optional.
  ASSERT_TRUE(fl && fr);
  EXPECT_EQ(maths::mounting_axes(fl->first, fl->second).rows, (maths::Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
  // Right is -Y, and {1,0,0} x {0,-1,0} = {0,0,-1}, so the third axis points down; with Left it
  // points up.
  EXPECT_EQ(maths::mounting_axes(fr->first, fr->second).rows, (maths::Matrix3{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}));
}

TEST(ImuPose, TheZodDefaultIsAQuarterTurn) {
  const maths::Matrix3 m = maths::unmapping_matrix(std::nullopt, 0);
  const Vec3 v{0.25, 0.5, 1.0};
  // Multiplies the matrix by v row by row: X takes the old Y, 0.5, and Y takes the negated old X,
  // -0.25. The tolerance leaves room for a quarter-turn cosine that is not exactly 0 in floating
  // point, while Z must come through unchanged.
  const Vec3 s{m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
               m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
  EXPECT_NEAR(s[0], 0.5, 1e-15);
  EXPECT_NEAR(s[1], -0.25, 1e-15);
  EXPECT_EQ(s[2], 1.0);
  EXPECT_EQ(maths::unmapping_matrix(std::nullopt, 1), (maths::Matrix3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}));
}

TEST(ImuPose, DebugTextNamesTheFourFields) {
  // Whole numbers print without a decimal point, and the gyro shows as None or Some(...) depending
  // on whether it is present. The values are exact in binary, so no rounding digits enter the
  // text.
  EXPECT_EQ(maths::debug_text(maths::Pose{{0, 0.5, 1}, std::nullopt, 60, 20.5}),
            "Pose { accel: [0, 0.5, 1], gyro: None, samples: 60, rate_hz: 20.5 }");
  EXPECT_EQ(maths::debug_text(maths::Pose{{0, 0, 1}, Vec3{1, -2, 0.25}, 3, 8}),
            "Pose { accel: [0, 0, 1], gyro: Some([1, -2, 0.25]), samples: 3, rate_hz: 8 }");
}

}  // namespace
