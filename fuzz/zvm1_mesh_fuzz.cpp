// The ZVM1 mesh parser on arbitrary bytes: it answers with a mesh or an
// error text and never reads past the input; a mesh it accepts has the
// lists its count promises and normalises to finite positions.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imu3d/mesh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace mesh = haldora::imu3d::mesh;
  auto parsed = mesh::parse_mesh(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  const std::size_t count = parsed->positions.size();
  if (count == 0 || count % 3 != 0 || parsed->normals.size() != count || parsed->triangles.size() * 3 != count ||
      parsed->colours.size() * 3 != count || size != 8 + 36 * count)
    std::abort();
  for (const auto& c : parsed->colours)
    for (const float v : c)
      if (!(v >= 0.0f && v <= 1.0f)) std::abort();
  const auto loaded = mesh::normalise_mesh(std::move(*parsed), haldora::imu3d::kBoxMesh);
  for (const auto& p : loaded.positions)
    for (const double v : p)
      if (!std::isfinite(v)) std::abort();
  return 0;
}
