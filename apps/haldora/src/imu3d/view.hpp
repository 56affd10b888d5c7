#pragma once
// The IMU 3D view inside its window: the housing model seen from an orbit
// camera above a light ground, with a hint line. The camera's defaults are
// the ones a double-click brings back.

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "haldora/gui/draw_area.hpp"
#include "imu3d/mesh.hpp"

namespace haldora::imu3d {

inline constexpr double kDefaultYaw = 23.8;
inline constexpr double kDefaultElevation = -161.4;
inline constexpr double kDefaultZoom = 1.0;

struct Imu3dViewState {
  double yaw = kDefaultYaw;              // degrees, [0, 360)
  double elevation = kDefaultElevation;  // degrees, [-179, -1]
  double zoom = kDefaultZoom;            // [0.3, 6.0]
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

void show_imu_view(gui::DrawArea& area, const ImuViewInput& input);

}  // namespace haldora::imu3d
