#pragma once
// The 3D models of the logger housings the IMU 3D view shows. Each model is
// normalised: centred on the middle of its bounding box, its largest
// dimension spanning 2. Until the housing meshes are shipped, every kind is a
// box of that housing's proportions (kind 3, the generic fallback, a plain
// grey box).

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace haldora::imu3d {

struct ImuMesh {
  std::vector<std::array<double, 3>> vertices;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::vector<std::array<float, 3>> colours;  // one per triangle, 0..1
  std::array<double, 3> half_extents{};
};

}  // namespace haldora::imu3d

namespace haldora::imu3d::mesh {

// Kind 0 "2 / IMU", 1 ZOD, 2 Zoz, 3 the generic fallback; another kind is
// an error.
std::expected<ImuMesh, std::string> load_mesh(std::uint8_t kind);

}  // namespace haldora::imu3d::mesh
