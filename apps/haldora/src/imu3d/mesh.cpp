#include "imu3d/mesh.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace haldora::imu3d::mesh {
namespace {

struct Housing {
  double length, width, height;  // X, Y, Z before normalising
  std::array<float, 3> body;
  std::array<float, 3> lid;
};

// Length, width and height of each housing, with its colours: the sides in
// the body colour, the top in the lid colour.
constexpr std::array<Housing, 4> kHousings = {{
    {110.0, 60.0, 30.0, {0.20f, 0.45f, 0.75f}, {0.85f, 0.87f, 0.90f}},  // 2 / IMU
    {125.0, 90.0, 35.0, {0.15f, 0.15f, 0.17f}, {0.11f, 0.63f, 0.60f}},  // ZOD
    {140.0, 95.0, 40.0, {0.25f, 0.25f, 0.28f}, {0.90f, 0.55f, 0.10f}},  // Zoz
    {100.0, 70.0, 30.0, {0.60f, 0.62f, 0.65f}, {0.78f, 0.80f, 0.83f}},  // generic
}};

}  // namespace

std::expected<ImuMesh, std::string> load_mesh(std::uint8_t kind) {
  if (kind >= kHousings.size()) return std::unexpected(fmt::format("no model of kind {}", kind));
  const Housing& housing = kHousings[kind];
  const double largest = std::max({housing.length, housing.width, housing.height});
  const std::array<double, 3> half = {housing.length / largest, housing.width / largest, housing.height / largest};
  ImuMesh mesh;
  mesh.half_extents = half;
  for (int i = 0; i < 8; ++i) {
    mesh.vertices.push_back({(i & 1) ? half[0] : -half[0], (i & 2) ? half[1] : -half[1], (i & 4) ? half[2] : -half[2]});
  }
  // Two triangles per face; the top (+Z) face takes the lid colour.
  constexpr std::array<std::array<std::uint32_t, 4>, 6> kFaces = {{
      {0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5},
  }};
  for (std::size_t f = 0; f < kFaces.size(); ++f) {
    const auto& q = kFaces[f];
    const std::array<float, 3> colour = f == 1 ? housing.lid : housing.body;
    mesh.triangles.push_back({q[0], q[1], q[2]});
    mesh.triangles.push_back({q[0], q[2], q[3]});
    mesh.colours.push_back(colour);
    mesh.colours.push_back(colour);
  }
  return mesh;
}

}  // namespace haldora::imu3d::mesh
