// The computations of the level measurement. Built with -ffp-contract=off:
// the angles and offsets must come out the same to the last bit whatever
// the compiler would fuse.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "imu_mapping/measure.hpp"

namespace haldora::imu_mapping::measure {

namespace maths = haldora_services::imu::maths;

namespace {

// Limit on the cosine between a chosen face and the vertical: above it the face points less than
// 30 degrees from straight up or down.
constexpr double kCos30 = 0.8660254037844387;
constexpr double kRadToDeg = 57.29577951308232;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Right-handed, so the order of the arguments matters: {1, 0, 0} with {0, 1, 0} gives {0, 0, 1},
// and swapping them flips the sign. Up crossed with forward gives left.
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double length(const Vec3& v) { return std::sqrt(dot(v, v)); }

Vec3 scaled(const Vec3& v, double k) { return {v[0] * k, v[1] * k, v[2] * k}; }

Vec3 axis(std::uint8_t face) { return maths::housing_axis(static_cast<MountingFace>(face)); }

// Forward and up must be at right angles, or their cross product would not be a proper third axis.
bool usable(const std::optional<ImuConfiguration>& m) {
  return m && at_right_angles(m->forward_axis, m->up_axis);
}

Matrix3 times(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  return r;
}

// Multiplies by the transpose of b without forming it. For a rotation the transpose is the
// inverse, so the result is the turn that leads from b to a.
Matrix3 times_transposed(const Matrix3& a, const Matrix3& b) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[j][0] + a[i][1] * b[j][1] + a[i][2] * b[j][2];
  }
  return r;
}

// Each value rounded as the offsets are; the flag set.
Vec3 rounded(const Vec3& v) {
  return {rounded_thousandths(v[0]), rounded_thousandths(v[1]), rounded_thousandths(v[2])};
}

}  // namespace

Vec3 unmap(const std::optional<ImuConfiguration>& mounting, std::uint8_t model, const Vec3& v) {
  if (!usable(mounting)) {
    // The quarter turn takes {1, 0, 0} to {0, -1, 0} and leaves Z alone.
    if (model == kModelZod) return {v[1], -v[0], v[2]};
    return v;
  }
  const Vec3 f = axis(static_cast<std::uint8_t>(mounting->forward_axis));
  const Vec3 u = axis(static_cast<std::uint8_t>(mounting->up_axis));
  const Vec3 l = cross(u, f);
  Vec3 s{};
  // With f = {0, 1, 0} and u = {0, 0, 1}, l is {-1, 0, 0}, and v = {1, 2, 3} becomes {-2, 1, 3}.
  for (int i = 0; i < 3; ++i) s[i] = v[0] * f[i] + v[1] * l[i] + v[2] * u[i];
  return s;
}

std::optional<Vec3> mean_gravity(std::span<const TakenPose> poses, std::uint8_t model) {
  if (poses.empty()) return std::nullopt;
  const std::optional<ImuConfiguration>& first = poses.front().mounting;
  Vec3 sum{};
  for (const TakenPose& taken : poses) {
    const Vec3 s = unmap(first, model, taken.pose.accel);
    const double n = length(s);
    // Written as a negated greater-than so that a length that is not a number is skipped too; a
    // plain less-than would let it through.
    if (!(n > 1e-9)) continue;
    // Dividing by its own length gives each pose the same weight, whatever the size of its
    // reading.
    for (int i = 0; i < 3; ++i) sum[i] += s[i] / n;
  }
  const double n = length(sum);
  // Poses can cancel out: {0, 0, 1} and {0, 0, -1} sum to zero and give no direction.
  if (!(n > 1e-9)) return std::nullopt;
  return scaled(sum, 1.0 / n);
}

float rounded_thousandths(double value) {
  // 1.23456 becomes 1234.56, then 1235, then 1.235.
  const float stored = static_cast<float>(std::round(value * 1000.0) / 1000.0);
  // A small negative value such as -0.0002 rounds to negative zero, which equals 0.0f and is
  // replaced by the positive one.
  return stored == 0.0f ? 0.0f : stored;
}

std::uint8_t quality_of(double angle) {
  if (angle < 3.0) return 0;
  if (angle <= 10.0) return 1;
  return 2;
}

void solve_mounting(ImuMappingSession& session, std::uint8_t model) {
  // Cleared before the tests, so each early return leaves no estimate. session.mounting is written
  // only at the end and keeps its old values in those cases.
  session.estimate.reset();
  const std::uint8_t chosen = session.chosen_candidate;
  if (chosen < 1 || chosen > 6) return;
  const std::optional<Vec3> gravity = mean_gravity(session.poses, model);
  if (!gravity) return;
  const Vec3& g = *gravity;
  const Vec3 f = axis(chosen);
  const double fg = dot(f, g);
  // A face near the vertical says little about the horizontal direction. At 20 degrees from it the
  // cosine is 0.94 and the face is refused; at 60 degrees it is 0.5 and passes.
  if (std::fabs(fg) > kCos30) return;
  // Takes out the part along gravity, so forward becomes level. For f = {1, 0, 0} and g = {0.6, 0,
  // 0.8} this leaves {0.64, 0, -0.48}, which normalises to {0.8, 0, -0.6}, at right angles to g.
  Vec3 forward{f[0] - fg * g[0], f[1] - fg * g[1], f[2] - fg * g[2]};
  const double n = length(forward);
  if (!(n > 1e-9)) return;
  forward = scaled(forward, 1.0 / n);

  // The record in force before this solution. Only its physical number and gyro bias are used
  // below; its faces and offsets are not carried over, though the faces help convert an old bias.
  ImuConfiguration m0;
  if (session.target == ImuMappingTarget::Project) {
    m0 = session.mounting;
  } else if (session.configuration && session.configuration->imu) {
    m0 = *session.configuration->imu;
  }

  // The rows are forward, left and up in sensor axes, the same layout as the candidate matrices
  // below, so the two can be compared entry by entry.
  const Matrix3 b{forward, cross(g, forward), g};
  const Matrix3 v = maths::mounting_axes(session.settings.axes.x, session.settings.axes.y).rows;
  const Matrix3 a = times(v, b);

  std::uint8_t best_n = 1;
  std::uint8_t best_g = 3;
  double best = -std::numeric_limits<double>::infinity();
  Matrix3 best_m{};
  bool found = false;
  for (std::uint8_t face_n = 1; face_n <= 6; ++face_n) {
    for (std::uint8_t face_g = 1; face_g <= 6; ++face_g) {
      const Vec3 nx = axis(face_n);
      const Vec3 uz = axis(face_g);
      // A face paired with itself or its opposite spans no plane, so those pairs are passed over.
      if (std::fabs(dot(nx, uz)) > 0.5) continue;
      const Matrix3 m{nx, cross(uz, nx), uz};
      // The sum of the products equals the trace of a times the transposed m, which for rotations
      // is 1 + 2 cos(angle). The highest score is therefore the smallest turn: 3 for a perfect
      // match, 1 at 90 degrees.
      double score = 0.0;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) score += m[i][j] * a[i][j];
      }
      // Strictly greater, so on a tie the pair found first stays, and the result does not waver
      // between equal choices.
      if (score > best) {
        best = score;
        best_n = face_n;
        best_g = face_g;
        best_m = m;
        found = true;
      }
    }
  }
  // Scores that are not numbers never win: the starting pair stands.
  if (!found) best_m = {axis(best_n), cross(axis(best_g), axis(best_n)), axis(best_g)};

  // What is left after the best face mapping: the small turn that the offsets have to make up for.
  const Matrix3 r = times_transposed(a, best_m);
  const double trace = r[0][0] + r[1][1] + r[2][2];
  // Rounding can push the cosine just past 1, where acos has no value, hence the clamp. A trace of
  // 2.9696 gives 0.9848 and so about 10 degrees.
  const double angle = std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * kRadToDeg;

  ImuConfiguration record;
  // A remainder below 0.05 degrees is treated as square, and the new record keeps its default
  // offsets.
  if (angle >= 0.05) {
    double roll = std::atan2(r[2][1], r[2][2]);
    const double pitch = std::asin(std::clamp(r[2][0], -1.0, 1.0));
    double yaw = std::atan2(-r[1][0], r[0][0]);
    // With pitch at 90 degrees roll and yaw turn about the same axis, and the entries used above
    // are all near zero. Roll is set to 0 and yaw takes the whole turn.
    if (std::fabs(std::cos(pitch)) <= 1e-6) {
      roll = 0.0;
      yaw = std::atan2(r[0][1], r[1][1]);
    }
    // The offset is the opposite of the measured tilt: a roll of 2.5 degrees is stored as -2.5.
    record.roll_manual_offset = rounded_thousandths(-roll * kRadToDeg);
    record.pitch_manual_offset = rounded_thousandths(-pitch * kRadToDeg);
    record.yaw_manual_offset = rounded_thousandths(-yaw * kRadToDeg);
    record.use_manual_offset = true;
  }

  const auto new_n = static_cast<MountingFace>(best_n);
  const auto new_g = static_cast<MountingFace>(best_g);
  std::vector<Vec3> rates;
  // Poses without angular rates are left out, and the mean is divided by the number that have
  // them.
  for (const TakenPose& taken : session.poses) {
    if (taken.pose.gyro) rates.push_back(*taken.pose.gyro);
  }
  if (!rates.empty()) {
    Vec3 mean{};
    for (const Vec3& rate : rates) {
      for (int i = 0; i < 3; ++i) mean[i] += rate[i];
    }
    mean = scaled(mean, 1.0 / static_cast<double>(rates.size()));
    // The rates are converted from the first pose's mounting, the same reference that mean_gravity
    // uses for the accelerometer.
    const Vec3 bias = rounded(maths::gyro_bias_in_axes(session.poses.front().mounting, new_n, new_g, model, mean));
    record.gyro_x_bias = static_cast<float>(bias[0]);
    record.gyro_y_bias = static_cast<float>(bias[1]);
    record.gyro_z_bias = static_cast<float>(bias[2]);
    record.use_manual_gyro_bias_compensation = true;
  } else if (m0.use_manual_gyro_bias_compensation) {
    // No rates measured: the old bias carried over into the new axes.
    const Vec3 bias = rounded(maths::gyro_bias_in_axes(m0, new_n, new_g, model, Vec3{}));
    record.gyro_x_bias = static_cast<float>(bias[0]);
    record.gyro_y_bias = static_cast<float>(bias[1]);
    record.gyro_z_bias = static_cast<float>(bias[2]);
    record.use_manual_gyro_bias_compensation = true;
  } else {
    record.gyro_x_bias = m0.gyro_x_bias;
    record.gyro_y_bias = m0.gyro_y_bias;
    record.gyro_z_bias = m0.gyro_z_bias;
    record.use_manual_gyro_bias_compensation = false;
  }
  record.physical_number = m0.physical_number;
  record.coordination_frame = 0;
  record.forward_axis = new_n;
  record.up_axis = new_g;

  session.mounting = record;
  // The editor's marks for changed fields are dropped, since the whole record has just been
  // replaced.
  session.field_changed.fill(false);
  session.estimate = LevelEstimate{angle, r, record, quality_of(angle)};
}

StillnessVerdict stillness_now(const ImuMappingSession& session) {
  const std::vector<ImuSample> samples(session.sample_window.begin(), session.sample_window.end());
  return maths::stillness_test(samples);
}

void record_pose(ImuMappingSession& session, const Pose& pose, const std::optional<ImuConfiguration>& mounting,
                 const ConfigIdentifier& configuration_identifier, std::uint8_t model) {
  ++session.generation;
  session.poses.push_back(TakenPose{pose, mounting, configuration_identifier});
  log_line(session, fmt::format("Upright pose {} taken: {}", session.poses.size(), maths::debug_text(pose)));
  // Only the first pose picks a face. A later one keeps the choice already made and just solves
  // again with the added gravity.
  if (session.poses.size() == 1) {
    session.step_marker = kMarkerMeasured;
    const std::optional<Vec3> gravity = mean_gravity(session.poses, model);
    const std::vector<std::uint8_t> candidates = gravity ? maths::candidate_faces(*gravity) : std::vector<std::uint8_t>{};
    const auto forward = static_cast<std::uint8_t>(session.mounting.forward_axis);
    // Looks at the forward face of the record being edited, not at the mounting passed in. If it
    // is no candidate, solving waits until a face is chosen.
    if (std::find(candidates.begin(), candidates.end(), forward) == candidates.end()) {
      session.chosen_candidate = 255;
      return;
    }
    session.chosen_candidate = forward;
  }
  solve_mounting(session, model);
}

std::optional<TiltReading> current_tilt(const ImuMappingSession& session) {
  // Both angles must be there; a single one is not mixed with a value computed from samples.
  if (session.orientation.pitch && session.orientation.roll)
    return TiltReading{*session.orientation.pitch, *session.orientation.roll};
  if (session.sample_window.empty()) return std::nullopt;
  const std::uint8_t model = imu_choice_for_logger(session, kNoModel);
  const std::optional<ImuConfiguration> mounting =
      session.configuration ? session.configuration->imu : std::optional<ImuConfiguration>{};
  // Uses one sample, not a mean, so this reading moves with vibration.
  const Vec3 v = unmap(mounting, model, session.sample_window.back().accel);
  return maths::tilt_angles(mounting, maths::model_default_flag(model), v);
}

TiltReading fit_reading(const ImuMappingSession& session, const Pose& pose, std::uint8_t model) {
  const std::optional<ImuConfiguration> mounting =
      session.configuration ? session.configuration->imu : std::optional<ImuConfiguration>{};
  // Works on the averaged pose and ignores the orientation channels, unlike current_tilt, so the
  // fit check rests on the still moment itself.
  const Matrix3 m = maths::unmapping_matrix(mounting, model);
  const Vec3& a = pose.accel;
  const Vec3 s{dot(m[0], a), dot(m[1], a), dot(m[2], a)};
  return maths::tilt_angles(mounting, maths::model_default_flag(model), s);
}

}  // namespace haldora::imu_mapping::measure
