// The 3D view drawn without the GPU: the ground lines and the housing as
// flat-shaded triangles, painted farthest first.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "imu3d/viewport/viewport.hpp"

namespace haldora::imu3d::viewport {
namespace {

// (-0.35, 0.55, 0.75) normalised.
constexpr Vec3 kLight{-0.3522082237986393, 0.5534700659692904, 0.7547319081399414};

// Triangles written per reservation of the toolkit mesh (its 16-bit
// indices start a new block before they run out).
constexpr std::size_t kTrianglesPerBlock = 1024;

// The positions of the depths, largest first and equal ones in their order:
// a stable radix sort over the bits, which order as the values do for the
// positive depths here. Byte passes on which every key agrees are skipped
// (the exponents mostly do). A comparison sort of the triangles themselves
// was most of the housing's frame.
std::vector<std::uint32_t> farthest_first(const std::vector<double>& depths) {
  struct Key {
    std::uint64_t bits;
    std::uint32_t at;
  };
  std::vector<Key> keys(depths.size());
  for (std::size_t i = 0; i < depths.size(); ++i)
    keys[i] = {~std::bit_cast<std::uint64_t>(depths[i]), static_cast<std::uint32_t>(i)};
  std::vector<Key> other(keys.size());
  for (unsigned shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (const Key& k : keys) ++start[((k.bits >> shift) & 0xFF) + 1];
    if (std::ranges::any_of(start, [&](std::size_t c) { return c == keys.size(); })) continue;
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (const Key& k : keys) other[start[(k.bits >> shift) & 0xFF]++] = k;
    keys.swap(other);
  }
  std::vector<std::uint32_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].at;
  return order;
}

}  // namespace

std::vector<LitTriangle> lit_triangles(const ModelMesh& mesh, const Mat3& rotation, const Projection& projection) {
  std::vector<Vec3> turned;
  turned.reserve(mesh.positions.size());
  std::vector<ImVec2> screen;
  screen.reserve(mesh.positions.size());
  std::vector<double> depth;
  depth.reserve(mesh.positions.size());
  for (const Vec3& p : mesh.positions) {
    const Vec3 v = rotate_vector(rotation, p);
    turned.push_back(v);
    screen.push_back(projection.project(v));
    depth.push_back(std::max(9.0 - v[2], 0.1));
  }
  std::vector<LitTriangle> lit;
  std::vector<double> key;
  lit.reserve(mesh.triangles.size());
  key.reserve(mesh.triangles.size());
  const std::size_t n = turned.size();
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    const Triangle& t = mesh.triangles[i];
    if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
    const Vec3 &a = turned[t[0]], &b = turned[t[1]], &c = turned[t[2]];
    const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Vec3 w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    Vec3 normal{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (length > 0.0) normal = {normal[0] / length, normal[1] / length, normal[2] / length};
    if (normal[2] < 0.0) normal = {-normal[0], -normal[1], -normal[2]};
    const double lit_by = normal[0] * kLight[0] + normal[1] * kLight[1] + normal[2] * kLight[2];
    key.push_back(depth[t[0]] + depth[t[1]] + depth[t[2]]);
    lit.push_back({{screen[t[0]], screen[t[1]], screen[t[2]]}, i, 0.55 + 0.45 * std::max(0.0, lit_by)});
  }
  std::vector<LitTriangle> out;
  out.reserve(lit.size());
  for (const std::uint32_t at : farthest_first(key)) out.push_back(lit[at]);
  return out;
}

ImU32 shaded_colour(const Vec3f& colour, double shade) {
  std::array<int, 3> c{};
  for (int i = 0; i < 3; ++i) {
    const double byte = std::round(std::clamp(static_cast<double>(colour[i]), 0.0, 1.0) * 255.0);
    c[i] = static_cast<int>(std::min(byte * shade, 255.0));
  }
  return IM_COL32(c[0], c[1], c[2], 255);
}

ImU32 truncated_colour(const Vec3f& colour, double shade) {
  std::array<int, 3> c{};
  for (int i = 0; i < 3; ++i)
    c[i] = static_cast<int>(std::clamp(std::clamp(colour[i] * shade, 0.0, 1.0) * 255.0, 0.0, 255.0));
  return IM_COL32(c[0], c[1], c[2], 255);
}

void draw_cpu_model(ImDrawList& painter, const ModelMesh& mesh, const Mat3& model, const Projection& projection,
                    TriangleColour colour_of) {
  const std::vector<LitTriangle> triangles = lit_triangles(mesh, model, projection);
  const ImVec2 uv = painter._Data->TexUvWhitePixel;
  for (std::size_t start = 0; start < triangles.size(); start += kTrianglesPerBlock) {
    const std::size_t count = std::min(kTrianglesPerBlock, triangles.size() - start);
    painter.PrimReserve(static_cast<int>(count * 3), static_cast<int>(count * 3));
    for (std::size_t i = start; i < start + count; ++i) {
      const LitTriangle& t = triangles[i];
      const Vec3f colour = t.index < mesh.colours.size() ? mesh.colours[t.index] : Vec3f{0.6f, 0.6f, 0.6f};
      const ImU32 fill = colour_of(colour, t.shade);
      const auto first = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
      for (const ImVec2& p : t.points) painter.PrimWriteVtx(p, uv, fill);
      painter.PrimWriteIdx(first);
      painter.PrimWriteIdx(static_cast<ImDrawIdx>(first + 1));
      painter.PrimWriteIdx(static_cast<ImDrawIdx>(first + 2));
    }
  }
}

void draw_cpu_grid(ImDrawList& painter, const Mat3& camera, const Projection& projection, double height) {
  const auto line = [&](const Vec3& a, const Vec3& b) {
    painter.AddLine(projection.project(rotate_vector(camera, a)), projection.project(rotate_vector(camera, b)),
                    IM_COL32(214, 218, 224, 255), 1.0f);
  };
  for (int i = -4; i <= 4; ++i) {
    const double t = 0.4 * i;
    line({t, -1.6, height}, {t, 1.6, height});
    line({-1.6, t, height}, {1.6, t, height});
  }
}

}  // namespace haldora::imu3d::viewport
