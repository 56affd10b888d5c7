// The 3D view's rotations, mesh choice, attitude source and smoothing,
// camera and projection.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "haldora_services/imu/maths.hpp"
#include "imu3d/viewport/viewport.hpp"

namespace haldora::imu3d::viewport {
namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// x modulo 360 in [0, 360).
double wrap_degrees(double x) {
  double r = std::fmod(x, 360.0);
  if (r < 0.0) r += 360.0;
  // Adding 360 to a tiny negative remainder can round to exactly 360, which has to become 0 to
  // stay inside the range.
  if (r >= 360.0) r -= 360.0;
  return r;
}

// Bounds the time step of the easing: after a stall of 2 s the view moves on by 0.1 s rather than
// jumping, and a zero dt still makes progress.
double frame_step(double dt) { return std::clamp(dt, 0.001, 0.1); }

}  // namespace

// The three turns are right-handed and act on column vectors: 90 degrees takes +Y to +Z here, +Z
// to +X in rot_y and +X to +Y in rot_z.
Mat3 rot_x(double degrees) {
  const double c = std::cos(radians(degrees)), s = std::sin(radians(degrees));
  return {{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
}
Mat3 rot_y(double degrees) {
  const double c = std::cos(radians(degrees)), s = std::sin(radians(degrees));
  return {{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
}
Mat3 rot_z(double degrees) {
  const double c = std::cos(radians(degrees)), s = std::sin(radians(degrees));
  return {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
}

// Applied to a vector, the product turns by b first and then by a.
Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  return out;
}

Mat3 transpose(const Mat3& m) {
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = m[j][i];
  return out;
}

Vec3 rotate_vector(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Vec3 face_axis(std::uint8_t face) {
  // Checked before the cast to the enum; a number outside 1 to 6 gives the zero vector.
  if (face < 1 || face > 6) return {0, 0, 0};
  return haldora_services::imu::maths::housing_axis(static_cast<haldora_services::imu::zvc::HousingFace>(face));
}

MeshKey wanted_mesh_key(std::uint8_t model) {
  switch (model) {
    case 0: return kZodMesh;
    case 1: return kKolven2Mesh;
    case 2: return kZozMesh;
    default: return kBoxMesh;
  }
}

// Returns false when the wanted mesh is already there, true when a load was tried, even if it
// failed.
bool reload_mesh(ImuViewState& state, std::uint8_t model, const MeshLoader& load, bool gpu_ready) {
  const MeshKey wanted = wanted_mesh_key(model);
  if (state.mesh && state.mesh->key == wanted) return false;
  auto loaded = load(wanted);
  if (loaded) {
    state.mesh = std::move(*loaded);
    // Set after the move, so that the test at the top finds the wanted key next time and does not
    // load again.
    state.mesh->key = wanted;
    state.mesh_error.reset();
  } else {
    // The error stays set while the box stands in, so the failure can still be reported.
    state.mesh_error = loaded.error();
    state.mesh.reset();
    if (wanted != kBoxMesh) {
      // The box stands in under its own key, so the model is tried again
      // on the next frame.
      if (auto box = load(kBoxMesh)) {
        state.mesh = std::move(*box);
        state.mesh->key = kBoxMesh;
      }
    }
  }
  if (state.mesh && gpu_ready)
    state.gpu_mesh = std::make_shared<const gpu::GpuMesh>(gpu::build_gpu_mesh(*state.mesh, state.mesh->key));
  else
    state.gpu_mesh.reset();
  return true;
}

Vec3 half_extents(const ImuViewState& state) {
  if (state.mesh) return state.mesh->half_extents;
  return {1.0, 0.7, 0.25};
}

// A 28 s cycle: six poses held for 3 s each, then 10 s of motion. At t = 31 the phase is 3, so the
// pose is pitch +30; a negative t wraps, -1 to 27.
SimulationPose simulation_pose(double t) {
  double phase = std::fmod(t, 28.0);
  if (phase < 0.0) phase += 28.0;
  const int step = static_cast<int>(std::floor(phase / 3.0));
  switch (step) {
    case 0: return {0, 0, "level"};
    case 1: return {30, 0, "pitch +30 (connector end up)"};
    case 2: return {-30, 0, "pitch -30 (connector end down)"};
    case 3: return {0, 30, "roll +30 (+Y side up)"};
    case 4: return {0, -30, "roll -30 (+Y side down)"};
    case 5: return {0, 180, "upside down"};
    default: break;
  }
  const double a = phase - 18.0;
  const double pitch = 35.0 * std::sin(1.1 * a);
  const double roll = 25.0 * std::sin(1.7 * a);
  return {pitch, roll, fmt::format("moving: pitch {:+.0f} roll {:+.0f}", pitch, roll)};
}

// Roll is applied first, then pitch. Pitch is negated because a positive rot_y lowers +X, whereas
// a positive pitch has to raise it.
Mat3 simulation_attitude(const SimulationPose& pose) { return multiply(rot_y(-pose.pitch), rot_x(pose.roll)); }

SmoothedAttitude smooth_attitude(std::optional<Mat3>& smoothed, const Mat3& target, double dt) {
  if (!smoothed) {
    smoothed = target;
    return {target, false};
  }
  const Mat3& s = *smoothed;
  // For two rotations this sum is 1 + 2 cos(angle between them). Below -0.9 they are more than
  // about 162 degrees apart, where a blend of the entries nearly cancels out, so the target is
  // taken at once.
  double agreement = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) agreement += s[i][j] * target[i][j];
  if (agreement < -0.9) {
    smoothed = target;
    return {target, false};
  }
  // Using exp makes the easing independent of the frame rate; a 1/60 s frame covers about 31% of
  // the way.
  const double k = 1.0 - std::exp(-frame_step(dt) / 0.045);
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = s[i][j] + (target[i][j] - s[i][j]) * k;
  const auto normalise = [](Vec3& v) {
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0) v = {v[0] / length, v[1] / length, v[2] / length};
  };
  // Blended entries no longer form a rotation. Row 0 is made unit length, row 1 loses its part
  // along row 0, and their cross product gives row 2, which keeps the matrix right-handed.
  normalise(r[0]);
  const double along = r[1][0] * r[0][0] + r[1][1] * r[0][1] + r[1][2] * r[0][2];
  for (int j = 0; j < 3; ++j) r[1][j] -= along * r[0][j];
  normalise(r[1]);
  r[2] = {r[0][1] * r[1][2] - r[0][2] * r[1][1], r[0][2] * r[1][0] - r[0][0] * r[1][2],
          r[0][0] * r[1][1] - r[0][1] * r[1][0]};
  // The easing alone only approaches the target, so a small remainder is closed in one step and
  // the attitude reported as settled.
  bool close = true;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) close = close && std::abs(r[i][j] - target[i][j]) < 0.0001;
  if (close) {
    smoothed = target;
    return {target, false};
  }
  smoothed = r;
  return {r, true};
}

bool apply_camera_input(ImuViewState& state, const CameraInput& input) {
  if (input.dragged) {
    state.yaw = wrap_degrees(state.yaw - 0.5 * input.drag_delta.x);
    state.pitch = std::clamp(state.pitch - 0.5 * input.drag_delta.y, -270.0, -90.0);
    state.animating = false;
  }
  if (input.double_clicked) {
    state.yaw = kHomeYaw;
    state.pitch = kHomePitch;
    state.zoom = kHomeZoom;
    state.animating = false;
  }
  if (input.hovered && input.wheel != 0.0f)
    state.zoom = std::clamp(state.zoom * (1.0 + 0.002 * input.wheel), 0.3, 6.0);
  if (!state.animating) return false;
  // The shorter way round, in [-180, 180): from 350 to 10 it is 200 - 180 = +20, not -340.
  const double dyaw = wrap_degrees(state.target_yaw - state.yaw + 540.0) - 180.0;
  const double dpitch = state.target_pitch - state.pitch;
  if (std::abs(dyaw) < 0.05 && std::abs(dpitch) < 0.05) {
    state.yaw = state.target_yaw;
    state.pitch = state.target_pitch;
    state.animating = false;
    return false;
  }
  const double k = 1.0 - std::exp(-14.0 * frame_step(input.dt));
  state.yaw = wrap_degrees(state.yaw + dyaw * k);
  state.pitch += dpitch * k;
  return true;
}

// Yaw turns about the vertical first, then the view tilts. A pitch of -90 leaves no tilt and looks
// straight down the Z axis.
Mat3 camera_rotation(double yaw, double pitch) { return multiply(rot_x(pitch + 90.0), rot_z(yaw)); }

ImVec2 Projection::project(const Vec3& v) const {
  // The viewer sits at 9 on +Z. The floor keeps a point level with or behind the viewer from
  // dividing by zero or flipping over.
  const double d = std::max(9.0 - v[2], 0.1);
  return {static_cast<float>(centre.x + v[0] * scale / d), static_cast<float>(centre.y - v[1] * scale / d)};
}

Projection projection(const ImRect& view, double zoom) {
  // The 9 cancels the depth at the origin: a 400 by 300 view at zoom 1 shows one unit there as
  // 0.44 * 300 = 132 points.
  return {view.GetCenter(), 0.44 * std::min(view.GetWidth(), view.GetHeight()) * zoom * 9.0};
}

}  // namespace haldora::imu3d::viewport
