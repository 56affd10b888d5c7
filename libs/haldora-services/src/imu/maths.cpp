/*
 * Turns the way an IMU is mounted into axes, matrices and angles, and judges whether a stretch of
 * samples is still enough to measure from. Face codes become unit vectors, two perpendicular faces
 * become a right-handed frame, and the tilt, matrix and gyro functions work from that frame; the
 * flag picks the frame when a configuration has no usable faces. The still measurement needs no
 * frame: it looks at the last three seconds of samples and returns either means or the first
 * reason to refuse. Nothing here keeps state between calls.
 */
#include "haldora_services/imu/maths.hpp"

#include <algorithm>
#include <array>
#include <cmath>

// Built with -ffp-contract=off: the angles must not move in the last bits
// with the compiler's choice of fused multiply-adds.

namespace haldora_services::imu::maths {
namespace {

// Minus pi/180: converting a manual offset to radians also turns its sign.
constexpr double kNegDegToRad = -0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// 95 % of the three second window, so the first sample inside it may come up to 0.15 s after the
// window opens.
constexpr double kShortestWindow = 2.8499999999999996;
constexpr double kCos30 = 0.8660254037844387;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double length(const Vec3& v) { return std::sqrt(dot(v, v)); }

// Turns away Default and also codes above 6, which a plain cast from a stored byte can produce;
// housing_axis would give a zero vector for either.
bool is_face(HousingFace f) {
  const auto code = static_cast<std::uint8_t>(f);
  return code >= 1 && code <= 6;
}

double angle_between(const Vec3& a, const Vec3& b) {
  const double la = length(a);
  const double lb = length(b);
  // The negated test also catches a NaN length. A vector without length has no direction, so it
  // counts as no angle at all.
  if (!(la > 1e-9 && lb > 1e-9)) return 0.0;
  // Rounding can push the cosine of two parallel vectors just past 1, where acos would give NaN;
  // hence the clamp.
  return std::acos(std::clamp(dot(a, b) / (la * lb), -1.0, 1.0)) * kRadToDeg;
}

}  // namespace

Vec3 housing_axis(HousingFace face) {
  switch (face) {
    case HousingFace::Front: return {1, 0, 0};
    case HousingFace::Back: return {-1, 0, 0};
    case HousingFace::Top: return {0, 0, 1};
    case HousingFace::Bottom: return {0, 0, -1};
    case HousingFace::Left: return {0, 1, 0};
    case HousingFace::Right: return {0, -1, 0};
    case HousingFace::Default: break;
  }
  return {0, 0, 0};
}

Vec3 mounting_axis(MountingFace face) {
  switch (face) {
    case MountingFace::Forward: return {1, 0, 0};
    case MountingFace::Back: return {-1, 0, 0};
    case MountingFace::Left: return {0, 1, 0};
    case MountingFace::Right: return {0, -1, 0};
    case MountingFace::Up: return {0, 0, 1};
    case MountingFace::Down: return {0, 0, -1};
  }
  return {0, 0, 0};
}

// Fallback frame. A non-zero flag gives the unturned axes; zero gives a quarter turn about Z, with
// X along -Y and Y along +X.
Frame default_frame(std::uint8_t flag) {
  if (flag != 0) return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  constexpr double c = kRightAngleCosine;
  return {{c, -1, 0}, {1, c, 0}, {0, 0, 1}};
}

Frame faces_frame(HousingFace x_plus, HousingFace z_plus, std::uint8_t flag) {
  if (!is_face(x_plus) || !is_face(z_plus)) return default_frame(flag);
  const Vec3 x = housing_axis(x_plus);
  const Vec3 z = housing_axis(z_plus);
  // Face axes are unit vectors along the coordinate axes, so this product is 0 or ±1. Anything but
  // 0 means the same or opposite faces, which span no frame.
  if (std::abs(dot(x, z)) > 0.5) return default_frame(flag);
  // Z cross X keeps the frame right-handed: Front (1,0,0) with Top (0,0,1) gives Y = (0,1,0), the
  // Left side.
  return {x, cross(z, x), z};
}

Frame configuration_frame(const std::optional<ImuConfiguration>& imu, std::uint8_t flag) {
  if (!imu) return default_frame(flag);
  return faces_frame(imu->forward_axis, imu->up_axis, flag);
}

// Reads two capital letters, the X direction and then the Y direction; characters after the second
// are not looked at. "FL" gives Forward and Left, while "FB" is refused because both lie on one
// axis (product -1).
std::optional<std::pair<MountingFace, MountingFace>> parse_face_letters(std::string_view text) {
  auto face = [](char c) -> std::optional<MountingFace> {
    switch (c) {
      case 'F': return MountingFace::Forward;
      case 'B': return MountingFace::Back;
      case 'L': return MountingFace::Left;
      case 'R': return MountingFace::Right;
      case 'U': return MountingFace::Up;
      case 'D': return MountingFace::Down;
      default: return std::nullopt;
    }
  };
  if (text.empty()) return std::nullopt;
  const std::optional<MountingFace> x = face(text[0]);
  if (!x || text.size() < 2) return std::nullopt;
  const std::optional<MountingFace> y = face(text[1]);
  if (!y) return std::nullopt;
  if (!(std::abs(dot(mounting_axis(*x), mounting_axis(*y))) < 0.5)) return std::nullopt;
  return std::pair{*x, *y};
}

MountingAxes mounting_axes(MountingFace x_direction, MountingFace y_direction) {
  const Vec3 x = mounting_axis(x_direction);
  const Vec3 y = mounting_axis(y_direction);
  const Vec3 w = cross(x, y);
  // Picking a literal axis keeps a negative zero from the cross product out of the result. Forward
  // and Left give +Z; two directions on one axis have a zero cross product and keep this +Z start
  // value.
  Vec3 snapped{0, 0, 1};
  if (w[0] > 0.99) {
    snapped = {1, 0, 0};
  } else if (-w[0] > 0.99) {
    snapped = {-1, 0, 0};
  } else if (w[1] > 0.99) {
    snapped = {0, 1, 0};
  } else if (-w[1] > 0.99) {
    snapped = {0, -1, 0};
  } else if (w[2] > 0.99) {
    snapped = {0, 0, 1};
  } else if (-w[2] > 0.99) {
    snapped = {0, 0, -1};
  }
  return {{x, y, snapped}};
}

std::vector<std::uint8_t> candidate_faces(const Vec3& vector) {
  std::vector<std::uint8_t> faces;
  for (std::uint8_t code = 1; code <= 6; ++code) {
    // For a unit vector this keeps the faces whose axis is more than 30 degrees from its line, in
    // either sense. With (0,0,1), Top and Bottom drop out and the four sides remain; a zero vector
    // keeps all six.
    if (std::abs(dot(housing_axis(static_cast<HousingFace>(code)), vector)) < kCos30) {
      faces.push_back(code);
    }
  }
  return faces;
}

std::pair<double, double> tilt_angles(const std::optional<ImuConfiguration>& imu,
                                      std::uint8_t flag, const Vec3& accel) {
  const Frame f = configuration_frame(imu, flag);
  Vec3 v{dot(f.x, accel), dot(f.y, accel), dot(f.z, accel)};
  // Both frames end up as X forward, Y right, Z down.
  if (!imu || imu->coordination_frame != 1) v = {v[0], -v[1], -v[2]};
  if (imu && imu->use_manual_offset) {
    const double phi = static_cast<double>(imu->roll_manual_offset) * kNegDegToRad;
    const double theta = static_cast<double>(imu->pitch_manual_offset) * kNegDegToRad;
    const double psi = static_cast<double>(imu->yaw_manual_offset) * kNegDegToRad;
    const double sf = std::sin(phi), cf = std::cos(phi);
    const double st = std::sin(theta), ct = std::cos(theta);
    const double sp = std::sin(psi), cp = std::cos(psi);
    // Rotation by roll first, then pitch, then yaw. It has to come before the angles are taken,
    // since a yaw offset shifts tilt between pitch and roll.
    const Matrix3 r{{{cp * ct, cp * st * sf - sp * cf, cp * st * cf + sp * sf},
                     {sp * ct, sp * st * sf + cp * cf, sp * st * cf - cp * sf},
                     {-st, ct * sf, ct * cf}}};
    v = {dot(r[0], v), dot(r[1], v), dot(r[2], v)};
  }
  // Only the direction of v matters, not its length. Level, v is (0,0,-1) and both angles are 0; v
  // = (0.5,0,-0.866) gives a pitch of 30 degrees. Pitch stays within ±90, roll within ±180.
  const double pitch = std::atan2(v[0], std::hypot(v[1], v[2])) * kRadToDeg;
  const double roll = std::atan2(-v[1], -v[2]) * kRadToDeg;
  return {pitch, roll};
}

Matrix3 mounting_matrix(const std::optional<ImuConfiguration>& imu, std::uint8_t flag) {
  const Frame f = configuration_frame(imu, flag);
  // The frame axes stand as columns, so the matrix turns frame coordinates back into the axes the
  // faces are given in, the reverse of the projection tilt_angles starts with.
  return {{{f.x[0], f.y[0], f.z[0]}, {f.x[1], f.y[1], f.z[1]}, {f.x[2], f.y[2], f.z[2]}}};
}

Vec3 remap_gyro(const std::optional<ImuConfiguration>& current, HousingFace target_x_plus,
                HousingFace target_z_plus, std::uint8_t flag, const Vec3& gyro) {
  Vec3 b{};
  if (current && current->use_manual_gyro_bias_compensation) {
    b = {current->gyro_x_bias, current->gyro_y_bias, current->gyro_z_bias};
  }
  const Frame f = configuration_frame(current, flag);
  // The stored bias is taken off first. With unchanged faces, a reading of 0 under a stored bias
  // of -1 becomes 1 here and -1 again after the final negation, so a bias that already fits comes
  // back as it was.
  const Vec3 g{gyro[0] - b[0], gyro[1] - b[1], gyro[2] - b[2]};
  Vec3 n{};
  // Out of the current frame into the housing axes, which the current and the target frame share.
  for (int i = 0; i < 3; ++i) n[i] = g[0] * f.x[i] + g[1] * f.y[i] + g[2] * f.z[i];
  const Frame t = faces_frame(target_x_plus, target_z_plus, flag);
  return {-dot(t.x, n), -dot(t.y, n), -dot(t.z, n)};
}

MountingEstimate estimate_mounting(std::span<const ImuSample> samples) {
  if (samples.empty()) return estimate::TooShort{0.0};
  // Worked out in place, without copying the window's vectors: the still
  // search of a long log measures a window every half second, so every
  // sample is measured several times. The sums run over the same values in
  // the same order as over copies would, so every result is the same to the
  // last bit.
  const double last = samples.back().time;
  const double from = last - 3.0;
  const auto in_window = [from](const ImuSample& s) { return s.time >= from; };
  std::size_t n = 0;
  std::size_t m = 0;
  double first = 0.0;
  for (const ImuSample& s : samples) {
    if (!in_window(s)) continue;
    if (n == 0) first = s.time;
    ++n;
    if (s.gyro) ++m;
  }
  // A last time that is not a number leaves the window empty, and an infinite
  // one makes its length not a number: neither is a usable period.
  if (n == 0) return estimate::TooShort{0.0};
  const double d = last - first;
  if (!(d >= kShortestWindow)) return estimate::TooShort{d};

  // Counts samples, not gaps: 24 samples over 3 s are exactly 8.0 and pass. With the shortest
  // window this leaves at least 23 samples, so no third below is empty.
  const double rate = static_cast<double>(n) / std::max(d, 1e-9);
  if (rate < 8.0) return estimate::TooFewSamples{rate};

  // The whole window's sum, and the sums of its thirds (the last third takes
  // what is left over).
  const std::size_t k = n / 3;
  Vec3 sum{};
  std::array<Vec3, 3> third_sums{};
  // The gyro is used only with five readings or more and on at least 80 % of the samples, tested
  // in whole numbers: 30 samples need 24 readings. Otherwise the result carries no gyro mean and
  // steadiness is not tested.
  const bool gyro_counts = m >= 5 && 5 * m >= 4 * n;
  Vec3 gyro_sum{};
  std::array<bool, 3> gyro_any{};
  Vec3 gyro_lo{};
  Vec3 gyro_hi{};
  std::size_t j = 0;
  for (const ImuSample& s : samples) {
    if (!in_window(s)) continue;
    // With 31 samples k is 10: samples 0 to 9, 10 to 19 and 20 to 30. The divisors of the three
    // means below must match this split.
    Vec3& part = third_sums[j < k ? 0 : j < 2 * k ? 1 : 2];
    for (int i = 0; i < 3; ++i) {
      sum[i] += s.accel[i];
      part[i] += s.accel[i];
    }
    ++j;
    if (!gyro_counts || !s.gyro) continue;
    const Vec3& g = *s.gyro;
    for (int i = 0; i < 3; ++i) {
      gyro_sum[i] += g[i];
      const double x = g[i];
      if (std::isnan(x)) continue;
      // gyro_any marks whether an axis has a value yet; without it the starting 0 would pass for a
      // reading and widen the range of, say, 5 to 6.
      if (!gyro_any[i] || x < gyro_lo[i]) gyro_lo[i] = x;
      if (!gyro_any[i] || x > gyro_hi[i]) gyro_hi[i] = x;
      gyro_any[i] = true;
    }
  }
  const auto mean_of = [](const Vec3& total, std::size_t count) {
    const double c = static_cast<double>(std::max<std::size_t>(count, 1));
    return Vec3{total[0] / c, total[1] / c, total[2] / c};
  };

  const Vec3 a = mean_of(sum, n);
  const double g = length(a);
  // The length of the mean vector, not the mean of the lengths. The negated form refuses NaN as
  // well.
  if (!(g >= 0.85 && g <= 1.15)) return estimate::GravityOutOfRange{g};

  const Vec3 m1 = mean_of(third_sums[0], k);
  const Vec3 m2 = mean_of(third_sums[1], k);
  const Vec3 m3 = mean_of(third_sums[2], n - 2 * k);
  double largest = 0.0;
  // First against last third is compared too, so a slow turn shows: two steps of 0.3 degrees the
  // same way add up to 0.6 and are refused.
  for (const double angle : {angle_between(m1, m2), angle_between(m2, m3), angle_between(m1, m3)}) {
    if (angle > largest) largest = angle;  // a NaN angle is passed over
  }
  if (largest > 0.5) return estimate::Moved{largest};

  std::optional<Vec3> gyro_mean;
  if (gyro_counts) {
    double spread = 0.0;
    for (int i = 0; i < 3; ++i) {
      // The range on the worst axis decides, not the level: a constant offset passes, while
      // readings from -3 to 6 spread 9 and are refused.
      if (gyro_any[i] && gyro_hi[i] - gyro_lo[i] > spread) spread = gyro_hi[i] - gyro_lo[i];
    }
    if (spread > 8.0) return estimate::GyroNotSteady{spread};
    gyro_mean = mean_of(gyro_sum, m);
  }
  return estimate::Measured{a, gyro_mean, n, rate};
}

// Largest difference between highest and lowest value on a single axis: (1,0,0) and (4,1,0) give
// 3. NaN values are skipped, and an empty span gives 0.
double axis_spread(std::span<const Vec3> vectors) {
  double widest = 0.0;
  for (int axis = 0; axis < 3; ++axis) {
    bool any = false;
    double lo = 0.0, hi = 0.0;
    for (const Vec3& v : vectors) {
      const double x = v[axis];
      if (std::isnan(x)) continue;
      if (!any || x < lo) lo = x;
      if (!any || x > hi) hi = x;
      any = true;
    }
    if (any && hi - lo > widest) widest = hi - lo;
  }
  return widest;
}

}  // namespace haldora_services::imu::maths
