#pragma once
// The live data pane's IMU 3D window: the housing model turned to the
// attitude the live channels report, over a ground grid, with the logger's
// own axes as a coloured triad and two lines saying where the attitude
// comes from. It is drawn on the CPU with the 3D view's camera, projection,
// triangle sort and shading; its camera is a simpler orbit (drag, wheel,
// double-click) than the wizard's.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "haldora/gui/draw_area.hpp"
#include "imu3d/mesh.hpp"

namespace haldora::imu3d {

namespace viewport {
struct CpuDrawCache;
}

inline constexpr double kDefaultYaw = 23.8;
inline constexpr double kDefaultElevation = -161.4;
inline constexpr double kDefaultZoom = 1.0;

struct Imu3dViewState {
  bool yaw_set = true;                   // false only before the first frame
  double yaw = kDefaultYaw;              // degrees, [0, 360)
  double elevation = kDefaultElevation;  // degrees, [-179, -1]
  double zoom = kDefaultZoom;            // [0.3, 6.0]
  // The housing as the last frame drew it, so that a frame with the same
  // attitude, camera and size writes the kept vertices again and a turned
  // one reuses the buffers; made on the first frame with a mesh.
  std::shared_ptr<viewport::CpuDrawCache> drawing;
};

struct ImuViewInput {
  Imu3dViewState& state;
  const ImuMesh* mesh = nullptr;  // none: only the ground and the hint
  std::optional<std::string> load_error;
  // The latest value of every live channel.
  std::span<const std::pair<std::string, double>> values;
  bool live_running = false;
  std::uint8_t logger_model = 255;  // 255: no logger
};

// The channels the attitude can come from, the first of each kind.
struct AttitudeChannels {
  std::array<std::optional<double>, 3> accel;  // X, Y, Z
  std::optional<double> pitch, roll;           // orientation, degrees
};
AttitudeChannels find_attitude_channels(std::span<const std::pair<std::string, double>> values);

enum class AttitudeSource : std::uint8_t { Accelerometer, Orientation, None };
struct LiveAttitude {
  AttitudeSource source = AttitudeSource::None;
  double pitch = 0.0, roll = 0.0;  // degrees
  std::array<double, 3> accel{};   // g, turned for the ZOD
};
// The accelerometer when all three axes are there and not all zero (turned
// a quarter about Z for the ZOD), else the orientation angles, else level.
LiveAttitude live_attitude(const AttitudeChannels& channels, std::uint8_t logger_model);

// "KOLVEN ZOD", …, "No logger connected".
std::string logger_model_name(std::uint8_t logger_model);
// The first and second text lines.
std::pair<std::string, std::string> attitude_lines(const LiveAttitude& attitude, std::uint8_t logger_model,
                                                   bool live_running);

// What the pointer did to the picture this frame.
struct OrbitInput {
  bool dragged = false;
  ImVec2 drag{};  // points
  bool double_clicked = false;
  bool hovered = false;
  float scroll = 0.0f;  // points, positive upward
};
void apply_orbit(Imu3dViewState& state, const OrbitInput& input);

void show_imu_view(gui::DrawArea& area, const ImuViewInput& input);

}  // namespace haldora::imu3d
