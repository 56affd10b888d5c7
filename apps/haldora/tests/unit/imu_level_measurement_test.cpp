// The level measurement: the mounting solved from measured gravity (face
// search, residual, offsets, quality, gyro bias), the stillness texts, the
// current tilt, and the measurement step, editor grid, axes controls and
// project mounting in headless frames over a session fed with synthetic
// samples. The solutions are also checked against scipy's rotations.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/imu/record.hpp"
#include "imu_mapping/measure.hpp"
#include "imu_mapping/view.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace imu_level_measurement_test {

using namespace haldora::imu_mapping;
namespace measure = haldora::imu_mapping::measure;
namespace view = haldora::imu_mapping::view;
namespace maths = haldora_services::imu::maths;
using haldora::gui::DrawArea;
using haldora_model::buses::InputSettings;
using haldora_model::buses::InterfaceKind;
using haldora_model::project::Project;
using haldora_model::project::ProjectInterface;
using testkit::gui::FormHarness;
using Vec3 = maths::Vec3;

// Lives at file scope, so it is in place before the tests run. The expected texts below are
// English and would not match under another language. Tests that need another language nest a
// further guard.
const haldora::i18n::LanguageGuard kEnglish(haldora::i18n::UiLanguage::English);

// Multiplies degrees into radians: 5 * kDeg is about 0.0873, which std::sin and std::cos take as
// they are.
constexpr double kDeg = std::numbers::pi / 180.0;

// The tests vary just the two vectors. The last two fields are the same in every pose built here,
// so no expected result may depend on a difference between them.
Pose pose_of(const Vec3& accel, std::optional<Vec3> gyro = std::nullopt) { return Pose{accel, gyro, 300, 100.0}; }

// A logger session (model 1, the 2 / IMU) without a mounting on the logger.
ImuMappingSession logger_session() {
  ImuMappingSession s;
  s.configuration = ImuConfigSnapshot{};
  // The list must not be empty for the step to offer a measurement. NoAccelerometerChannels clears
  // it and gets the "Can't measure" warning instead.
  s.configuration->channels = {10, 11, 12, 20, 21, 22, 30, 31};
  return s;
}

// Records one pose and picks the face; returns the session.
ImuMappingSession solved(const Vec3& accel, std::uint8_t face, VehicleAxes axes = {}) {
  // The order matters: the axes and the pose are inputs of solve_mounting, and the face is set
  // after record_pose, because recording leaves its own value in chosen_candidate (255 in the flat
  // case below). The result is in s.mounting and, if a solution was found, in s.estimate.
  ImuMappingSession s = logger_session();
  s.settings.axes = axes;
  measure::record_pose(s, pose_of(accel), std::nullopt, {}, kModelKolven2);
  s.chosen_candidate = face;
  measure::solve_mounting(s, kModelKolven2);
  return s;
}

// ----- The computations

TEST(ImuLevelSolve, FlatGivesTheSideFacesAndASquareMounting) {
  // Gravity lies along sensor Z, so faces 3 and 4, which lie on that axis, cannot point forward.
  // The four side faces remain. Recording alone moves the step marker but solves nothing until a
  // face is chosen.
  ImuMappingSession s = logger_session();
  measure::record_pose(s, pose_of({0, 0, 1}), std::nullopt, {}, kModelKolven2);
  const auto g = measure::mean_gravity(s.poses, kModelKolven2);
  ASSERT_TRUE(g);
  EXPECT_EQ(maths::candidate_faces(*g), (std::vector<std::uint8_t>{1, 2, 5, 6}));
  EXPECT_EQ(s.step_marker, kMarkerMeasured);
  EXPECT_EQ(s.chosen_candidate, 255) << "the record's face 0 is no candidate";
  EXPECT_FALSE(s.estimate);

  s.chosen_candidate = 1;
  // With the connector face forward and gravity exactly on Z there is nothing to correct: the
  // angle is exactly 0, the quality is the best class, 0, and the offsets stay switched off. The
  // estimate keeps a copy of the mounting it produced.
  measure::solve_mounting(s, kModelKolven2);
  ASSERT_TRUE(s.estimate);
  EXPECT_EQ(s.mounting.forward_axis, MountingFace::Front);
  EXPECT_EQ(s.mounting.up_axis, MountingFace::Top);
  EXPECT_DOUBLE_EQ(s.estimate->angle, 0.0);
  EXPECT_EQ(s.estimate->quality, 0);
  EXPECT_FALSE(s.mounting.use_manual_offset);
  EXPECT_EQ(s.mounting.roll_manual_offset, 0.0f);
  EXPECT_EQ(s.estimate->mounting, s.mounting);
}

// Each offset cancels the tilt that was measured. Gravity (sin 5°, 0, cos 5°) reads as pitch +5,
// as the 2 degree case in CurrentTiltPrefersTheOrientationChannels shows for that direction, so
// the stored pitch offset is -5. Five degrees also falls in quality class 1, which runs from 3 to
// 10.
TEST(ImuLevelSolve, TiltsGiveOffsetsAndQuality) {
  struct Case {
    Vec3 accel;
    std::uint8_t face;
    VehicleAxes axes;
    MountingFace forward, up;
    float roll, pitch, yaw;
    bool offsets;
    std::uint8_t quality;
  };
  const double s5 = std::sin(5 * kDeg), c5 = std::cos(5 * kDeg);
  // 0.04 degrees is just under the limit for storing an offset, so this pair must give the same
  // mounting as a perfectly flat logger.
  const double s004 = std::sin(0.04 * kDeg), c004 = std::cos(0.04 * kDeg);
  const VehicleAxes fr{VehicleDirection::Forward, VehicleDirection::Right};
  const Case cases[] = {
      {{0, -s5, c5}, 1, {}, MountingFace::Front, MountingFace::Top, 5.0f, 0.0f, 0.0f, true, 1},
      {{s5, 0, c5}, 1, {}, MountingFace::Front, MountingFace::Top, 0.0f, -5.0f, 0.0f, true, 1},
      // X forward, Y right, Z down: the face that points down is up.
      {{0, 0, 1}, 1, fr, MountingFace::Front, MountingFace::Bottom, 0.0f, 0.0f, 0.0f, false, 0},
      // Below 0.05 degrees nothing is stored.
      {{0, -s004, c004}, 1, {}, MountingFace::Front, MountingFace::Top, 0.0f, 0.0f, 0.0f, false, 0},
      {{0, 0, 1}, 6, {}, MountingFace::Right, MountingFace::Top, 0.0f, 0.0f, 0.0f, false, 0},
  };
  for (const Case& c : cases) {
    const ImuMappingSession s = solved(c.accel, c.face, c.axes);
    ASSERT_TRUE(s.estimate) << c.accel[1];
    EXPECT_EQ(s.mounting.forward_axis, c.forward);
    EXPECT_EQ(s.mounting.up_axis, c.up);
    EXPECT_EQ(s.mounting.coordination_frame, 0);
    EXPECT_EQ(s.mounting.use_manual_offset, c.offsets);
    // The offsets are stored as float while the solver works in double, so they are compared with
    // float tolerance and not bit for bit.
    EXPECT_FLOAT_EQ(s.mounting.roll_manual_offset, c.roll);
    EXPECT_FLOAT_EQ(s.mounting.pitch_manual_offset, c.pitch);
    EXPECT_FLOAT_EQ(s.mounting.yaw_manual_offset, c.yaw);
    // EXPECT_FLOAT_EQ takes -0.0 and 0.0 as equal, so the sign needs a check of its own. The yaw
    // is 0 in each of the cases.
    EXPECT_FALSE(std::signbit(s.mounting.yaw_manual_offset)) << "a negative zero is stored as 0";
    EXPECT_EQ(s.estimate->quality, c.quality);
  }
  const ImuMappingSession five = solved({0, -s5, c5}, 1);
  EXPECT_NEAR(five.estimate->angle, 5.0, 1e-9);
  // The estimate may miss 5.0 by a rounding error in the last digits. Formatting without decimals
  // absorbs that, so the sentence reads 5° and not 4.999….
  EXPECT_EQ(fmt::format(fmt::runtime("Mounted {:.0f}° off square."), five.estimate->angle), "Mounted 5° off square.");
}

TEST(ImuLevelSolve, NoEstimateForAnUpFaceOrNoFace) {
  // Faces 3 and 4 lie along the measured gravity, 0 is the unset face and 255 means no choice.
  // None of them can be forward, so solving must leave both the estimate and the mounting as they
  // were.
  for (const std::uint8_t face : {3, 4, 0, 255}) {
    ImuMappingSession s = solved({0, 0, 1}, face);
    EXPECT_FALSE(s.estimate) << int(face);
    EXPECT_EQ(s.mounting, ImuConfiguration{}) << "nothing else changes";
  }
}

TEST(ImuLevelSolve, TheFirstOfEqualPairsWins) {
  // Gravity halfway between +Z and -X: with the left side forward, up Far
  // end (G = 2) and up Top (G = 3) score alike; 2 comes first.
  const ImuMappingSession s = solved({-1, 0, 1}, 5);
  ASSERT_TRUE(s.estimate);
  EXPECT_EQ(s.mounting.forward_axis, MountingFace::Left);
  EXPECT_EQ(s.mounting.up_axis, MountingFace::Back);
  // Normalised, gravity is (-0.707, 0, 0.707), so either up face is 45 degrees away from it. That
  // is above 10 degrees and gives the worst quality class, 2, yet a solution is still returned.
  EXPECT_NEAR(s.estimate->angle, 45.0, 1e-9);
  EXPECT_EQ(s.estimate->quality, 2);
}

// The bias has three sources, tried in turn: measured rates, the compensation already on the
// logger, or nothing new. For the measured rates (0.1, 0.2, 0.3), the new axes give (-0.2, 0.1,
// 0.3), and negating that gives the stored (0.2, -0.1, -0.3).
TEST(ImuLevelSolve, GyroBias) {
  ImuConfiguration compensated;
  compensated.forward_axis = MountingFace::Front;
  compensated.up_axis = MountingFace::Top;
  compensated.use_manual_gyro_bias_compensation = true;
  compensated.gyro_x_bias = 0.5f;
  compensated.gyro_y_bias = -0.25f;
  compensated.gyro_z_bias = 2.0f;
  // Differs from the compensated record in the flag alone, so the last two cases show that the
  // flag decides whether the bias is turned into the new axes. Turned, (0.5, -0.25, 2) becomes
  // (0.25, 0.5, 2) without a change of sign for the bias itself.
  ImuConfiguration kept = compensated;
  kept.use_manual_gyro_bias_compensation = false;

  struct Case {
    std::optional<Vec3> gyro;
    ImuConfiguration on_logger;
    bool flag;
    Vec3 bias;
  };
  const Case cases[] = {
      // Rates measured: their negated mean in the new axes (Right forward:
      // x' = -y, y' = x).
      {Vec3{0.1, 0.2, 0.3}, ImuConfiguration{}, true, {0.2, -0.1, -0.3}},
      // None measured, compensation on: the bias carried into the new axes.
      {std::nullopt, compensated, true, {0.25, 0.5, 2.0}},
      // None measured, compensation off: the values stay, the flag off.
      {std::nullopt, kept, false, {0.5, -0.25, 2.0}},
  };
  for (const Case& c : cases) {
    ImuMappingSession s = logger_session();
    s.configuration->imu = c.on_logger;
    // The logger's record goes in twice: as the session's configuration and as the mounting in
    // force when the pose was taken. Both must agree, since the pose is in output axes of that
    // mounting.
    measure::record_pose(s, pose_of({0, 0, 1}, c.gyro), c.on_logger, {}, kModelKolven2);
    s.chosen_candidate = 6;
    measure::solve_mounting(s, kModelKolven2);
    ASSERT_TRUE(s.estimate);
    EXPECT_EQ(s.mounting.use_manual_gyro_bias_compensation, c.flag);
    EXPECT_FLOAT_EQ(s.mounting.gyro_x_bias, static_cast<float>(c.bias[0]));
    EXPECT_FLOAT_EQ(s.mounting.gyro_y_bias, static_cast<float>(c.bias[1]));
    EXPECT_FLOAT_EQ(s.mounting.gyro_z_bias, static_cast<float>(c.bias[2]));
  }
}

TEST(ImuLevelSolve, RoundingAndQuality) {
  EXPECT_EQ(measure::rounded_thousandths(12.3456), 12.346f);
  EXPECT_EQ(measure::rounded_thousandths(-12.3454), -12.345f);
  // -0.0001 rounds to zero from below, which would leave a negative zero. The helper returns a
  // plain 0 instead.
  EXPECT_FALSE(std::signbit(measure::rounded_thousandths(-0.0001)));
  // The values sit on both sides of each limit: 3.0 already belongs to class 1 and 10.0 still
  // does. NaN compares false with any limit and must end in the worst class, not the best.
  const std::pair<double, std::uint8_t> qualities[] = {
      {2.999, 0}, {3.0, 1}, {10.0, 1}, {10.001, 2}, {std::numeric_limits<double>::quiet_NaN(), 2}};
  for (const auto& [angle, quality] : qualities) EXPECT_EQ(measure::quality_of(angle), quality) << angle;
}

TEST(ImuLevelSolve, MeanGravityUnmapsWithTheFirstPosesMounting) {
  ImuConfiguration right_forward;
  right_forward.forward_axis = MountingFace::Right;
  right_forward.up_axis = MountingFace::Top;
  // The lengths 2 and 3 differ on purpose. Each pose is brought to unit length before the mean, so
  // both count the same and the result has sqrt(0.5) on two axes. A plain mean of (1, 0, 1.5)
  // would lean towards the longer one, about (0.55, 0, 0.83).
  const std::vector<TakenPose> poses = {{pose_of({2, 0, 0}), right_forward, {}}, {pose_of({0, 0, 3}), right_forward, {}}};
  const auto g = measure::mean_gravity(poses, kModelKolven2);
  ASSERT_TRUE(g);
  // Output X is the right side (-Y), so (1, 0, 0) is -Y in sensor axes.
  EXPECT_NEAR((*g)[0], 0.0, 1e-12);
  EXPECT_NEAR((*g)[1], -std::sqrt(0.5), 1e-12);
  EXPECT_NEAR((*g)[2], std::sqrt(0.5), 1e-12);
  // The ZOD's default turns (x, y, z) into (y, -x, z).
  const std::vector<TakenPose> zod = {{pose_of({1, 0, 0}), std::nullopt, {}}};
  // No mounting is recorded with this pose, so the default of the model passed in is used: (1, 0,
  // 0) becomes (0, -1, 0). The same pose under another model could give another direction.
  EXPECT_EQ(*measure::mean_gravity(zod, kModelZod), (Vec3{0, -1, 0}));
  // Without poses there is no direction to return, so the result is empty and not a zero vector.
  EXPECT_FALSE(measure::mean_gravity({}, kModelKolven2));
}

// ----- Stillness and tilt

std::deque<ImuSample> samples(double rate, double seconds, const std::function<Vec3(double)>& accel,
                              double gyro_share = 0.0, double gyro_range = 0.0) {
  std::deque<ImuSample> out;
  // The loop runs to n inclusive, so the window spans the full time: 100 Hz for 4 s gives 401
  // samples from t = 0 to t = 4.0. With i < n it would end one sample short of the requested
  // length.
  const int n = static_cast<int>(rate * seconds);
  for (int i = 0; i <= n; ++i) {
    const double t = i / rate;
    ImuSample s{t, accel(t), std::nullopt};
    // Gyro values go to the first part of each run of ten samples: a share of 0.7 gives them to i
    // % 10 from 0 to 6. X alternates between 0 and gyro_range, so that argument is the spread seen
    // on X, while Y and Z stay constant.
    if (static_cast<double>(i % 10) < gyro_share * 10.0) s.gyro = Vec3{(i % 2) * gyro_range, 0.1, 0.2};
    out.push_back(s);
  }
  return out;
}

TEST(ImuLevelStillness, VerdictTexts) {
  const auto flat = [](double) { return Vec3{0, 0, 1}; };
  // Turns at 0.3 degrees per second, which makes 1.2 degrees over a 4 s window. The length stays
  // at exactly 1 g, so only the change of direction can give the movement away.
  const auto drifting = [](double t) { return Vec3{std::sin(t * 0.3 * kDeg), 0, std::cos(t * 0.3 * kDeg)}; };
  struct Case {
    std::deque<ImuSample> window;
    std::string text;
  };
  // Each window breaks one condition and keeps to the others: the rate, the length of gravity (1.2
  // g), a slow drift, the gyro spread, and the time covered. The last one passes them all. An
  // empty text means that the verdict is a pose.
  const Case cases[] = {
      {samples(5, 4, flat), "Sample rate too low (5 Hz)."},
      {samples(100, 4, [](double) { return Vec3{0, 0, 1.2}; }), "Hold it still."},
      {samples(100, 4, drifting), "Hold it still."},
      {samples(100, 4, flat, 1.0, 9.0), "Hold it still."},
      {samples(100, 1, flat), "Hold still…"},
      {samples(100, 4, flat, 1.0, 1.0), ""},
  };
  for (const Case& c : cases) {
    ImuMappingSession s = logger_session();
    s.sample_window = c.window;
    EXPECT_EQ(stillness_text(measure::stillness_now(s)), c.text);
  }
  // Gyro values in 70 % of the samples: a pose without gyro.
  ImuMappingSession s = logger_session();
  s.sample_window = samples(100, 4, flat, 0.7, 1.0);
  const auto verdict = measure::stillness_now(s);
  // std::get throws if the variant holds another type, so the test must stop here when the verdict
  // is not a pose.
  ASSERT_TRUE(std::holds_alternative<Pose>(verdict));
  EXPECT_FALSE(std::get<Pose>(verdict).gyro);
}

// The order of sources is the point: nothing without data, then the tilt worked out from the last
// acceleration, then the logger's own angles once both are there. The pair is pitch first, roll
// second.
TEST(ImuLevelStillness, CurrentTiltPrefersTheOrientationChannels) {
  ImuMappingSession s = logger_session();
  EXPECT_FALSE(measure::current_tilt(s));
  s.sample_window.push_back({0.0, {std::sin(2 * kDeg), 0, std::cos(2 * kDeg)}, std::nullopt});
  const auto accel = measure::current_tilt(s);
  ASSERT_TRUE(accel);
  EXPECT_NEAR(accel->first, 2.0, 1e-9);
  EXPECT_NEAR(accel->second, 0.0, 1e-9);
  s.orientation = {0.25, -0.5};
  EXPECT_EQ(measure::current_tilt(s), (TiltReading{0.25, -0.5}));
  // Pitch is still set, but a mixture of one firmware angle and one calculated angle must not
  // appear. The reading falls back to the 2.0 degrees from the acceleration.
  s.orientation.roll.reset();
  EXPECT_NEAR(measure::current_tilt(s)->first, 2.0, 1e-9) << "both angles or neither";
}

// ----- The step in headless frames

// A worker handle whose command receiver the test keeps.
struct HeldWorker {
  // Held by the test so that what the step sends can be read back with try_recv.
  session::CommandReceiver commands;
  session::ImuSessionWorker handle;
};
HeldWorker held_worker() {
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<session::ImuSessionCommand>();
  // The sending end goes out of scope when this function returns, so no event ever reaches the
  // session. Tests set the session fields directly to play the logger's part.
  auto [events_out, events] = fenwyr_core::channel::make_unbounded<session::ImuSessionEvent>();
  // The thread is default constructed, so no worker code runs and nothing takes commands off the
  // channel. The moves are spelled out because names from a structured binding are not moved
  // implicitly.
  return {std::move(receiver), session::ImuSessionWorker(std::move(sender), std::move(events), std::thread(),
                                                         std::make_shared<std::atomic<bool>>(true))};
}

// One IMU session with everything the step needs around it: a worker handle, a project and a trace
// of the items drawn. A test changes the session, calls frame or click, and reads the trace or the
// session afterwards.
struct StepHarness {
  FormHarness ui{{1000.0f, 900.0f}};
  ImuMappingSession session = logger_session();
  // Optional because the receiver exists only once held_worker has made the channel in the
  // constructor.
  std::optional<session::CommandReceiver> commands;
  Project project;
  bool modified = false;
  ImuPaneContext context;
  view::DrawnTrace trace;

  StepHarness() {
    HeldWorker worker = held_worker();
    commands.emplace(std::move(worker.commands));
    session.worker.emplace(std::move(worker.handle));
    // The context keeps the addresses of members of this same object. A copied or moved harness
    // would still point at the old one, so it has to stay where it was built.
    context.project = &project;
    context.project_modified = &modified;
    context.project_editable = true;
    // These frames run the real step on an idle session with no samples, so they leave no pose
    // behind for the test.
    for (int i = 0; i < 3; ++i) frame();  // the form fonts in place
  }

  void draw(DrawArea& area) {
    area.set_cursor({area.rect().Min.x + 6.0f, area.rect().Min.y + 6.0f});
    view::mounting_step(session, area, context, kModelKolven2);
  }
  void frame() {
    // Items are cleared before each frame, so has and find speak of the latest frame alone. The
    // scope has to be alive while drawing, because it directs the drawn items into this trace.
    trace.items.clear();
    view::TraceScope scope(trace);
    ui.frame([&](DrawArea& area) { draw(area); });
  }
  // Clicks the centre of the item with that text, as a fresh frame draws it.
  void click(std::string_view text) {
    // Positions depend on the session state, and a test often changes the session just before
    // clicking. This frame brings them up to date. If the text is missing, the ASSERT leaves only
    // this function, and the calling test goes on with a failure recorded.
    frame();
    const view::DrawnItem* item = trace.find(text);
    ASSERT_NE(item, nullptr) << text;
    // Copied out before the clear below, because item points into trace.items and is invalid
    // afterwards.
    const ImVec2 at = item->rect.GetCenter();
    trace.items.clear();
    view::TraceScope scope(trace);
    ui.click(at, [&](DrawArea& area) {
      // Cleared again on every draw, since one click may take several frames. Afterwards the trace
      // holds the last of them and no duplicates.
      trace.items.clear();
      draw(area);
    });
  }
};

// Walks the whole path once: wait, measure, cancel, measure again, choose a face, start over. Each
// part relies on the state the part before it left behind.
TEST(ImuLevelStep, StepStates) {
  StepHarness h;
  // One second is enough to enable the button but too short for a pose, so a measurement started
  // on such a window stays open until the test supplies a longer one.
  h.session.sample_window = samples(100, 1, [](double) { return Vec3{0, 0, 1}; });
  h.frame();
  ASSERT_TRUE(h.trace.has("1  Park it level and still, then calibrate"));
  EXPECT_EQ(h.trace.find("1  Park it level and still, then calibrate")->colour, view::kTeal);
  EXPECT_TRUE(h.trace.find("Measure level")->enabled);

  h.click("Measure level");
  EXPECT_EQ(h.session.step_state, kStepMeasuring);
  // Samples from before the click must not count towards the pose, so starting empties the window.
  EXPECT_TRUE(h.session.sample_window.empty());
  h.frame();
  EXPECT_TRUE(h.trace.has("Hold still…"));
  h.click("Cancel");
  EXPECT_EQ(h.session.step_state, kStepIdle);

  h.frame();
  EXPECT_FALSE(h.trace.find("Measure level")->enabled) << "the window was emptied";
  h.session.sample_window = samples(100, 1, [](double) { return Vec3{0, 0, 1}; });
  h.click("Measure level");
  ASSERT_EQ(h.session.step_state, kStepMeasuring);
  // 3.5 s of still samples meet the stillness check. The next frame takes the pose by itself, with
  // no further click, and goes back to idle.
  h.session.sample_window = samples(100, 3.5, [](double) { return Vec3{0, 0, 1}; });
  h.frame();
  EXPECT_EQ(h.session.step_state, kStepIdle);
  EXPECT_TRUE(h.session.sample_window.empty());
  ASSERT_EQ(h.session.poses.size(), 1u);
  // Goes up when the pose is taken and again at Start again, where it reads 2. Choosing a face in
  // between does not raise it.
  EXPECT_EQ(h.session.generation, 1u);
  h.frame();
  EXPECT_TRUE(h.trace.has("✓ Done"));
  EXPECT_TRUE(h.trace.has("2  Which end points forward?"));
  EXPECT_TRUE(h.trace.has("Connector end"));
  EXPECT_TRUE(h.trace.has("Right side"));
  // The label side lies along gravity, so it is not among the faces that can point forward.
  EXPECT_FALSE(h.trace.has("Top (label)"));

  // One click both stores the face and solves the mounting, so the estimate is there without a
  // separate step.
  h.click("Right side");
  EXPECT_EQ(h.session.chosen_candidate, 6);
  EXPECT_EQ(h.session.step_marker, kMarkerEdited);
  ASSERT_TRUE(h.session.estimate);
  h.frame();
  EXPECT_TRUE(h.trace.has("3  Save it to the logger"));
  EXPECT_TRUE(h.trace.find("Right side")->selected);
  EXPECT_TRUE(h.trace.find("Save to logger")->enabled);
  EXPECT_FALSE(h.trace.has("Write these values to the logger")) << "step 3 offers the write";

  h.click("Start again");
  EXPECT_TRUE(h.session.poses.empty());
  EXPECT_EQ(h.session.chosen_candidate, 255);
  EXPECT_FALSE(h.session.estimate);
  EXPECT_EQ(h.session.step_marker, kMarkerStart);
  EXPECT_EQ(h.session.generation, 2u);
}

// Takes the inputs away one after another: no samples, then no configuration, then no worker. Each
// loss hides more of the step, down to the bare messages.
TEST(ImuLevelStep, WaitingForDataAndNoWorker) {
  StepHarness h;
  h.frame();
  EXPECT_FALSE(h.trace.find("Measure level")->enabled);
  EXPECT_EQ(h.trace.find("Waiting for IMU data…")->colour, kNeutral);
  h.session.configuration.reset();
  h.frame();
  EXPECT_TRUE(h.trace.has("Reading the logger…"));
  EXPECT_FALSE(h.trace.has("Measure level"));
  h.session.worker.reset();
  h.session.status = {kWarning, std::string("warned")};
  h.session.last_error = haldora::i18n::Text::verbatim("failed");
  h.frame();
  // The exact count shows that nothing but the status and the error is drawn without a worker. It
  // also guards the indexing below.
  ASSERT_EQ(h.trace.items.size(), 2u);
  EXPECT_EQ(h.trace.items[0].text, "warned");
  EXPECT_EQ(h.trace.items[1].text, "failed");
  EXPECT_EQ(h.trace.items[1].colour, kError);
}

TEST(ImuLevelStep, SavedCheckReadsTheTilt) {
  StepHarness h;
  measure::record_pose(h.session, pose_of({0, 0, 1}), std::nullopt, {}, kModelKolven2);
  h.session.chosen_candidate = 1;
  measure::solve_mounting(h.session, kModelKolven2);
  // Sets the written state by hand, so the check after saving can be tested without a logger that
  // answers.
  h.session.step_marker = kMarkerWritten;
  h.frame();
  EXPECT_TRUE(h.trace.has("Saved."));
  // Pitch 0.0 and roll -0.1 count as level, so this reading gets the tick and is remembered. The
  // 2.0 degrees of pitch further down do not, and give the waiting mark while the remembered pair
  // stays.
  h.session.orientation = {0.0, -0.1};
  h.frame();
  const view::DrawnItem* line = h.trace.find("✓  Now reads Pitch +0.0°, Roll -0.1°");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->colour, kSuccess);
  EXPECT_EQ(h.session.first_level_reading, (TiltReading{0.0, -0.1}));
  h.session.orientation = {2.0, 0.5};
  h.frame();
  EXPECT_EQ(h.trace.find("…  Now reads Pitch +2.0°, Roll +0.5°")->colour, kInformation);
  EXPECT_EQ(h.session.first_level_reading, (TiltReading{0.0, -0.1})) << "the first level reading stays";
  EXPECT_FALSE(h.trace.has("Save to logger"));
}

TEST(ImuLevelStep, NoAccelerometerChannels) {
  // The warning is the same in both rounds, but the advice differs. Exactly one of the two hints
  // may show, hence the comparison with project_accel and with its negation.
  for (const bool project_accel : {false, true}) {
    StepHarness h;
    h.session.configuration->channels = {};
    if (project_accel) {
      ProjectInterface bus;
      bus.kind = InterfaceKind::Channels;
      bus.settings = InputSettings{};
      // With this item on its Channels bus, the open project counts as having Accel. Without it
      // the second hint is expected.
      haldora_model::buses::push_bus_database(bus.databases, 21);
      h.project.interfaces.push_back(bus);
    }
    h.frame();
    const auto* warning = h.trace.find(
        "Can't measure: the configuration on this logger has no Accel block, so it sends no IMU readings.");
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->colour, kWarning);
    EXPECT_EQ(h.trace.has("The open project has Accel, but it isn't on the logger yet. Close IMU Mapping, press Run "
                          "to send the configuration, then open IMU Mapping again."),
              project_accel);
    EXPECT_EQ(h.trace.has("To fix it, close IMU Mapping, add Accel to Channels in the configuration and press Run, "
                          "then open IMU Mapping again. Or calibrate from a recorded log: More options > From a log."),
              !project_accel);
    EXPECT_FALSE(h.trace.find("Measure level")->enabled);
    h.click("Check again");
    // No worker runs, so the click has no visible result. The command left in the channel is what
    // proves that the configuration would be read again.
    const auto sent = h.commands->try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->kind, session::ImuSessionCommand::Kind::ReadConfig);
  }
}

TEST(ImuLevelStep, CalibratedSummaryAndCheckFit) {
  StepHarness h;
  ImuConfiguration frd;
  frd.forward_axis = MountingFace::Front;
  frd.up_axis = MountingFace::Top;
  // The summary says "tilt corrected" because of this flag alone: the three offsets are still 0.
  frd.use_manual_offset = true;
  frd.coordination_frame = 1;
  h.session.configuration->imu = frd;
  h.session.logger_faces_valid = true;
  h.session.sample_window = samples(100, 1, [](double) { return Vec3{0, 0, 1}; });
  h.frame();
  EXPECT_TRUE(h.trace.has("Calibrated: Connector end forward, Top (label) up, tilt corrected"));
  // Kept as the firmware reads it: an FRD logger reads roll ±180 degrees.
  EXPECT_EQ(h.trace.find("Frame is FRD, so Roll reads ±180°. Recalibrate.")->colour, kError);
  EXPECT_FALSE(h.trace.has("1  Park it level and still, then calibrate"));
  // The fit check goes the same way as a measurement, from click to still window to next frame,
  // but ends in a message and records no estimate.
  h.click("Check fit");
  EXPECT_EQ(h.session.step_state, kStepChecking);
  h.session.sample_window = samples(100, 3.5, [](double) { return Vec3{0, 0, 1}; });
  h.frame();
  EXPECT_EQ(h.session.step_state, kStepIdle);
  ASSERT_TRUE(h.session.fit_message);
  EXPECT_EQ(*h.session.fit_message->text, "180.0° off on level ground. The logger may have moved.");
  EXPECT_EQ(h.session.fit_message->colour, kWarning);

  // The samples and faces stay the same and only the frame changes, so the step from 180.0° to
  // 0.0° comes from the frame alone.
  h.session.configuration->imu->coordination_frame = 0;
  h.click("Check fit");
  h.session.sample_window = samples(100, 3.5, [](double) { return Vec3{0, 0, 1}; });
  h.frame();
  EXPECT_EQ(*h.session.fit_message->text, "Still fits (0.0°).");
  EXPECT_EQ(h.session.fit_message->colour, kSuccess);

  // Takes the logger's record over as the starting point for editing and closes the summary, so
  // the values shown are those on the logger and not defaults.
  h.click("Edit values");
  EXPECT_FALSE(h.session.logger_faces_valid);
  EXPECT_EQ(h.session.step_marker, kMarkerEdited);
  EXPECT_EQ(h.session.mounting, *h.session.configuration->imu);
}

// The fit verdict stays on screen under the buttons: taken in one language,
// it reads in the one shown when the pane is drawn again.
TEST(ImuLevelStep, TheFitVerdictFollowsTheLanguageShown) {
  namespace i18n = haldora::i18n;
  struct Case {
    std::uint8_t frame;
    std::string english;
    std::string chinese;
  };
  const Case cases[] = {
      {1, "180.0° off on level ground. The logger may have moved.", "在水平地面上偏离 180.0°。记录仪可能已移动。"},
      {0, "Still fits (0.0°).", "仍然吻合（0.0°）。"},
  };
  for (const Case& c : cases) {
    // The language in force when the verdict is made must not matter, so each verdict is made in
    // both and then shown in both.
    for (const i18n::UiLanguage made_in : {i18n::UiLanguage::English, i18n::UiLanguage::Chinese}) {
      StepHarness h;
      h.ui.allow_english({"Check fit"});  // a button label shown as it stands
      ImuConfiguration mounting;
      mounting.forward_axis = MountingFace::Front;
      mounting.up_axis = MountingFace::Top;
      mounting.coordination_frame = c.frame;
      h.session.configuration->imu = mounting;
      h.session.logger_faces_valid = true;
      {
        // Ends with this block, before the verdict is drawn again, so that only the guard in the
        // loop below sets the language shown.
        const i18n::LanguageGuard made(made_in);
        h.session.sample_window = samples(100, 1, [](double) { return Vec3{0, 0, 1}; });
        h.frame();
        h.click("Check fit");
        h.session.sample_window = samples(100, 3.5, [](double) { return Vec3{0, 0, 1}; });
        h.frame();
      }
      ASSERT_TRUE(h.session.fit_message) << int(made_in);
      // English comes twice, around Chinese, to show that drawing in one language does not fix the
      // text for later frames.
      for (const auto& [shown, expected] :
           {std::pair{i18n::UiLanguage::English, c.english}, std::pair{i18n::UiLanguage::Chinese, c.chinese},
            std::pair{i18n::UiLanguage::English, c.english}}) {
        const i18n::LanguageGuard in(shown);
        h.frame();
        EXPECT_TRUE(h.trace.has(expected)) << expected << ", made in " << int(made_in);
      }
    }
  }
}

// ----- The editor

TEST(ImuLevelEditor, CurrentColumnTexts) {
  ImuConfiguration on;
  on.use_manual_offset = true;
  on.roll_manual_offset = 1.25f;
  on.use_manual_gyro_bias_compensation = true;
  on.gyro_z_bias = -0.5f;
  // The dash means that there is no record to read, whatever value is passed along with it. "none"
  // and "off" mean that a source was there but holds nothing, or has the setting switched off.
  EXPECT_EQ(view::face_label(false, 1), "—");
  EXPECT_EQ(view::face_label(true, 255), "none");
  EXPECT_EQ(view::face_label(true, 0), "Not set (DEFAULT)");
  EXPECT_EQ(view::face_label(true, 5), "Left side (LEFT)");
  EXPECT_EQ(view::frame_text(true, std::nullopt), "—");
  EXPECT_EQ(view::tilt_text(false, on), "—");
  EXPECT_EQ(view::tilt_text(true, std::nullopt), "off");
  // One set offset is enough to list all three, with the unset ones as 0.000. The flag switches
  // the text on, not the values.
  EXPECT_EQ(view::tilt_text(true, on), "R 1.250  P 0.000  Y 0.000");
  EXPECT_EQ(view::gyro_text(true, on), "X 0.000  Y 0.000  Z -0.500");
  EXPECT_EQ(view::gyro_text(true, ImuConfiguration{}), "off");
}

TEST(ImuLevelEditor, UpFaceNotes) {
  struct Case {
    MountingFace forward, up;
    std::optional<std::pair<std::string, bool>> note;
  };
  // Y follows from up × forward: with Top and Front that is Z × X = +Y, the left side, and turning
  // forward to Back reverses it to the right. Front and Back lie on one axis and give an error,
  // marked true. An unset face gives no note at all.
  const Case cases[] = {
      {MountingFace::Front, MountingFace::Top, std::pair{std::string("Y = Left side (LEFT)"), false}},
      {MountingFace::Back, MountingFace::Top, std::pair{std::string("Y = Right side (RIGHT)"), false}},
      {MountingFace::Front, MountingFace::Back, std::pair{std::string("Faces must be at right angles"), true}},
      {MountingFace::Default, MountingFace::Top, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(view::up_face_note(c.forward, c.up), c.note);
}

TEST(ImuLevelEditor, ProjectAndLoggerSourcesInTheGrid) {
  StepHarness h;
  h.session.target = ImuMappingTarget::Project;
  h.session.more_options_open = true;
  ProjectInterface bus;
  bus.kind = InterfaceKind::Channels;
  bus.settings = InputSettings{};
  h.project.interfaces.push_back(bus);
  h.frame();
  EXPECT_TRUE(h.trace.has("In project now"));
  // The bus has no stored mapping, so both face rows read "none", and the tilt and gyro rows read
  // "off". At least two are asked for because other items in the pane may carry the same text.
  EXPECT_GE(std::count_if(h.trace.items.begin(), h.trace.items.end(), [](const auto& i) { return i.text == "none"; }),
            2);
  EXPECT_TRUE(h.trace.has("—"));
  EXPECT_GE(std::count_if(h.trace.items.begin(), h.trace.items.end(), [](const auto& i) { return i.text == "off"; }),
            2);

  StepHarness logger;
  logger.session.configuration.reset();
  logger.session.more_options_open = true;
  logger.session.worker.reset();
  logger.frame();
  EXPECT_FALSE(logger.trace.has("On logger now")) << "no worker: only the messages";
}

TEST(ImuLevelEditor, ChangedFieldsWearTheOrangeFrame) {
  StepHarness h;
  h.session.target = ImuMappingTarget::Project;
  h.session.more_options_open = true;
  h.session.mounting.roll_manual_offset = 12.3456f;
  // Index 0 belongs to the roll offset, whose box is traced as tiltR. Its neighbour tiltP must
  // stay unmarked.
  h.session.field_changed[0] = true;
  h.frame();
  const view::DrawnItem* roll = h.trace.find("tiltR");
  ASSERT_NE(roll, nullptr);
  EXPECT_EQ(roll->colour, kWarning);
  EXPECT_FALSE(h.trace.find("tiltP")->selected);
  // The trace only reports a colour. This draws one more frame and counts the vertices in that
  // colour, so the frame is known to reach the screen.
  const auto orange = testkit::gui::vertices_of(h.ui.frame([&](DrawArea& a) { h.draw(a); }), kWarning);
  EXPECT_GT(orange.count, 0);
  EXPECT_EQ(haldora::editors::winforms::format_fixed(h.session.mounting.roll_manual_offset, 3), "12.346");
}

TEST(ImuLevelAxes, ValidPairsAreStoredAndSaved) {
  testkit::TempDir dir;
  ImuMappingSession s = logger_session();
  // Storing axes writes imu-mapping.json into this folder, so it has to be the temporary one.
  s.data_folder = dir.path();
  const VehicleAxes fr{VehicleDirection::Forward, VehicleDirection::Right};
  EXPECT_EQ(view::axes_text(fr), "Axes: X forward, Y right, Z down");
  EXPECT_TRUE(view::store_axes(s, fr, kModelKolven2));
  EXPECT_NE(testkit::TempDir::read(dir.path() / "imu-mapping.json").find("\"axes\": \"FR\""), std::string::npos);
  EXPECT_FALSE(view::store_axes(s, fr, kModelKolven2)) << "the same pair is not stored again";
  const VehicleAxes up_down{VehicleDirection::Up, VehicleDirection::Down};
  // Up and down lie on one line and span no axes, so the pair is refused and the last valid one
  // stays in the settings.
  EXPECT_FALSE(view::store_axes(s, up_down, kModelKolven2));
  EXPECT_EQ(s.settings.axes, fr);
  const VehicleAxes up_forward{VehicleDirection::Up, VehicleDirection::Forward};
  // Z is worked out as X × Y: up × forward points to the left. For forward and right above, the
  // same rule gives down.
  EXPECT_EQ(view::axes_text(up_forward), "Axes: X up, Y forward, Z left");
}

TEST(ImuLevelAxes, TheGroupShowsItsNotesAndTakesTheRadioButtons) {
  testkit::TempDir dir;
  StepHarness h;
  // The radio buttons store the axes in a file as soon as they are clicked, so the data folder
  // must be set before the first click.
  h.session.data_folder = dir.path();
  h.session.more_options_open = true;
  h.session.axes_expanded = true;
  h.frame();
  const std::string warning =
      "With these axes the logger's Pitch/Roll channels are not the vehicle's pitch and roll (the firmware assumes X "
      "forward, Z up). Accel and gyro are fine.";
  EXPECT_FALSE(h.trace.has(warning));
  h.click("X forward, Y right, Z down (SAE / aero)");
  EXPECT_EQ(h.session.settings.axes, (VehicleAxes{VehicleDirection::Forward, VehicleDirection::Right}));
  h.frame();
  EXPECT_EQ(h.trace.find(warning)->colour, kWarning);
  EXPECT_TRUE(h.trace.has("Axes: X forward, Y right, Z down"));
  h.click("X forward, Y left, Z up (ISO 8855)");
  h.frame();
  EXPECT_FALSE(h.trace.has(warning));

  // The Other row on a working pair.
  FormHarness ui;
  view::DrawnTrace trace;
  for (const auto& [pair, note, colour] :
       {std::tuple{VehicleAxes{VehicleDirection::Up, VehicleDirection::Forward}, "Z left (follows)", kNeutral},
        std::tuple{VehicleAxes{VehicleDirection::Up, VehicleDirection::Down}, "X and Y must be at right angles",
                   kError}}) {
    // The row takes the pair by a reference it may write to, so each round gets its own copy and
    // the constants in the list stay as they are.
    VehicleAxes working = pair;
    trace.items.clear();
    view::TraceScope scope(trace);
    ui.frame([&](DrawArea& area) { view::other_axes_row(area, working); });
    ASSERT_TRUE(trace.has(note)) << note;
    EXPECT_EQ(trace.find(note)->colour, colour);
  }
}

TEST(ImuLevelEngineering, Lines) {
  ImuMappingSession s = logger_session();
  s.configuration->identifier = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  s.configuration->bytes.resize(812);
  s.configuration->formula_blocks = 2;
  // Two lines only: the line comparing firmware and calculated angles is left out while there is
  // neither a sample nor an orientation. Once both are set below, it comes first and moves the
  // others down.
  EXPECT_EQ(view::engineering_lines(s, kModelKolven2),
            (std::vector<std::string>{"Last write: parked before —  after —",
                                      "Configuration 000102030405060708090a0b0c0d0e0f (812 bytes, 2 Rational Formula "
                                      "blocks)"}));
  s.sample_window.push_back({0.0, {0, 0, 1}, std::nullopt});
  // Only pitch is set, so roll has to show a dash and not a 0 that would look like a measured
  // angle.
  s.orientation = {1.5, std::nullopt};
  s.parked_before = TiltReading{0.25, -1.0};
  // 0.004 shows as +0.00 with two decimals.
  s.first_level_reading = TiltReading{0.0, 0.004};
  const auto lines = view::engineering_lines(s, kModelZod);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Firmware Pitch +1.50 Roll —   |   calculated from accel: Pitch +0.00 Roll +0.00");
  EXPECT_EQ(lines[1], "Last write: parked before P +0.25 R -1.00  after P +0.00 R +0.00");
}

TEST(ImuLevelStretch, RowText) {
  // Times are cut to whole seconds, not rounded: 69.9 shows as 1:09, and the length of 4.7 s as 4
  // s. Minutes are not wrapped into hours in the label, and the length stays in seconds even for
  // 600.
  EXPECT_EQ(view::stretch_text(65.2, 69.9), "1:05-1:09 (4 s)");
  EXPECT_EQ(view::stretch_text(0.0, 600.0), "0:00-10:00 (600 s)");
}

// ----- The project mounting

ProjectInterface channels_bus(std::uint8_t index) {
  ProjectInterface bus;
  bus.kind = InterfaceKind::Channels;
  bus.index = index;
  bus.settings = InputSettings{};
  return bus;
}

TEST(ImuProjectMounting, ApplyAndReloadUseTheFirstChannelsBus) {
  StepHarness h;
  h.session.target = ImuMappingTarget::Project;
  // Both buses would accept a mapping. Only the first may receive one, and the second must come
  // out untouched.
  h.project.interfaces = {channels_bus(0), channels_bus(1)};
  h.session.mounting.forward_axis = MountingFace::Front;
  h.session.mounting.up_axis = MountingFace::Top;
  // A value that none of the clicks here sets. It shows that the entire record survives the way
  // into the project and back, not just the faces.
  h.session.mounting.physical_number = 3;
  h.frame();
  h.click("Apply to project");
  const auto count_items = [&](std::size_t bus) {
    // Looks the list up on every call, so the same helper works before and after a second apply.
    const auto& items = h.project.interfaces[bus].databases;
    return std::count_if(items.begin(), items.end(), [](const auto& i) { return i.flag == 34; });
  };
  EXPECT_EQ(count_items(0), 1);
  EXPECT_EQ(count_items(1), 0);
  EXPECT_TRUE(h.modified);
  EXPECT_EQ(*h.session.status.text, "Applied. Save the project to keep it.");
  const auto& stored = std::get<InputSettings>(h.project.interfaces[0].settings).imu_configuration;
  ASSERT_TRUE(stored);
  EXPECT_EQ(haldora_services::imu::from_project_record(*stored), h.session.mounting);
  EXPECT_FALSE(std::get<InputSettings>(h.project.interfaces[1].settings).imu_configuration);
  h.click("Apply to project");
  EXPECT_EQ(count_items(0), 1) << "never a second item";

  // Reload after apply: the applied values back, the measurement gone.
  const ImuConfiguration applied = h.session.mounting;
  // Cleared, and given a pose below, so that the reload has something to restore and something to
  // throw away. Otherwise the checks would pass even if it did nothing.
  h.session.mounting = ImuConfiguration{};
  measure::record_pose(h.session, pose_of({0, 0, 1}), std::nullopt, {}, kModelKolven2);
  h.click("Reload from project");
  EXPECT_EQ(h.session.mounting, applied);
  EXPECT_TRUE(h.session.poses.empty());
  EXPECT_EQ(h.session.chosen_candidate, 255);
}

TEST(ImuProjectMounting, NoMappingMayBeAppliedAndMissingBusIsRefused) {
  StepHarness h;
  h.session.target = ImuMappingTarget::Project;
  h.frame();
  h.click("Apply to project");
  EXPECT_EQ(*h.session.status.text, "The open project has no CHANNELS bus. Add one in the configuration first.");
  EXPECT_EQ(h.session.status.colour, kError);
  // A refused apply must not mark the project as changed.
  EXPECT_FALSE(h.modified);
  h.project.interfaces = {channels_bus(0)};
  h.click("Apply to project");
  // This reference points into project.interfaces, which is replaced further down, so it has to be
  // read before that.
  const auto& stored = std::get<InputSettings>(h.project.interfaces[0].settings).imu_configuration;
  ASSERT_TRUE(stored);
  EXPECT_EQ(haldora_services::imu::from_project_record(*stored), ImuConfiguration{});
  // Reload without a stored mapping gives the defaults.
  h.project.interfaces = {channels_bus(0)};
  // An edit that the reload has to drop: without it the comparison with the defaults would hold
  // from the start.
  h.session.mounting.forward_axis = MountingFace::Front;
  h.click("Reload from project");
  EXPECT_EQ(h.session.mounting, ImuConfiguration{});
}

TEST(ImuProjectMounting, HoverReasonsInOrder) {
  ImuConfiguration crossed;
  crossed.forward_axis = MountingFace::Front;
  crossed.up_axis = MountingFace::Back;
  ImuConfiguration biased;
  biased.gyro_x_bias = 20000.0f;
  struct Case {
    ImuConfiguration record;
    bool changeable, file_job;
    std::optional<std::string> reason;
  };
  // Several cases have more than one reason, and the first in order wins. With crossed faces, a
  // file job or a locked project is named before the faces are. The bias of 20000 lies outside
  // ±10000, and an empty record gives no reason, so it may be applied.
  const Case cases[] = {
      {crossed, true, false, "Pick a forward and an up face at right angles first."},
      {biased, true, false, "Offsets and gyro bias must be finite values between -10000 and 10000."},
      {crossed, true, true, "Wait for the file operation to finish before applying the mapping."},
      {crossed, false, false, "Wait for the project job to finish before saving the mapping."},
      {ImuConfiguration{}, true, false, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(view::apply_refusal(c.record, c.changeable, c.file_job), c.reason);

  StepHarness h;
  h.session.target = ImuMappingTarget::Project;
  h.session.mounting = crossed;
  h.frame();
  EXPECT_FALSE(h.trace.find("Apply to project")->enabled);
  // The reason hangs on an item of its own beside the disabled button, so it is looked up under
  // its own name.
  EXPECT_EQ(h.trace.find("apply-refusal")->hover, "Pick a forward and an up face at right angles first.");
}

// ----- Checked against scipy

TEST(ImuLevelScipy, ResidualOffsetsAndLevelAgree) {
  // A fixed seed makes a failing set of angles come back on the next run of the same build.
  std::mt19937 random(20261219);
  std::uniform_real_distribution<double> tilt(-10.0, 10.0);
  nlohmann::json cases = nlohmann::json::array();
  for (int i = 0; i < 12; ++i) {
    const double roll = tilt(random) * kDeg;
    const double pitch = tilt(random) * kDeg;
    // Gravity of a logger tilted by roll about X, then pitch about Y.
    const Vec3 g{-std::sin(pitch) * std::cos(roll), std::sin(roll), std::cos(pitch) * std::cos(roll)};
    // With tilts of at most 10 degrees the top stays roughly up, so all four side faces remain
    // valid as forward and each must give an estimate.
    for (const std::uint8_t face : {1, 2, 5, 6}) {
      const ImuMappingSession s = solved(g, face);
      ASSERT_TRUE(s.estimate);
      // Puts the same gravity through the mounting just solved: it must now read level. The
      // tolerance of 0.001 leaves room for the offsets, which are stored rounded to thousandths of
      // a degree.
      const auto [p, r] = maths::tilt_angles(s.mounting, 1, g);
      EXPECT_NEAR(p, 0.0, 0.001);
      EXPECT_NEAR(r, 0.0, 0.001);
      cases.push_back({{"g", g},
                       {"forward", static_cast<int>(s.mounting.forward_axis)},
                       {"up", static_cast<int>(s.mounting.up_axis)},
                       {"angle", s.estimate->angle},
                       {"residual", s.estimate->residual},
                       {"offsets",
                        {s.mounting.roll_manual_offset, s.mounting.pitch_manual_offset, s.mounting.yaw_manual_offset}}});
    }
  }
  testkit::TempDir dir;
  const auto file = dir.write("cases.json", cases.dump());
  const auto python = testkit::run_python(std::filesystem::path(HALDORA_TEST_DIR) / "imu_level_check.py",
                                          {file.string()});
  ASSERT_EQ(python.status, 0) << python.output;
  // 12 tilts with 4 faces each make 48 cases. The number in the text has to follow if either loop
  // changes.
  EXPECT_EQ(python.output, "48 cases agree\n");
}

}  // namespace imu_level_measurement_test
