// The 3D view drawn without the GPU: the ground lines and the housing as
// flat-shaded triangles, painted farthest first.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imu3d/viewport/viewport.hpp"

namespace haldora::imu3d::viewport {
namespace {

// (-0.35, 0.55, 0.75) normalised.
constexpr Vec3 kLight{-0.3522082237986393, 0.5534700659692904, 0.7547319081399414};

// Triangles written per reservation of the toolkit mesh (its 16-bit
// indices start a new block before they run out).
constexpr std::size_t kTrianglesPerBlock = 1024;

}  // namespace

// The buffers of one CPU drawing, kept so that the next frame allocates
// nothing, and the vertices it wrote with what they were made from.
struct CpuDrawCache {
  // A stable radix sort's key: the depth's bits, inverted so that larger
  // depths come first, and the triangle's place.
  struct DepthKey {
    std::uint64_t bits;
    std::uint32_t at;
  };

  std::vector<Vec3> turned;
  std::vector<ImVec2> screen;
  std::vector<double> depth;
  std::vector<LitTriangle> lit;
  std::vector<double> key;
  std::vector<DepthKey> keys;
  std::vector<DepthKey> other;
  std::vector<std::uint32_t> order;
  std::vector<LitTriangle> sorted;

  // The mesh's colours each rounded to bytes, as shaded_colour rounds them
  // before the shade, and the colours they were made from.
  std::vector<std::array<double, 3>> colour_bytes;
  const void* bytes_of = nullptr;
  std::size_t bytes_count = 0;

  // The vertices written last, three a triangle in drawing order, and what
  // they depend on.
  std::vector<ImDrawVert> vertices;
  bool drawn = false;
  MeshKey mesh_key{};
  const void* positions = nullptr;
  const void* triangles = nullptr;
  const void* colours = nullptr;
  std::size_t sizes[3] = {0, 0, 0};
  Mat3 model{};
  Projection projection{};
  ImVec2 uv{};
  TriangleColour colour = nullptr;

  bool holds(const ModelMesh& mesh, const Mat3& m, const Projection& p, ImVec2 white, TriangleColour c) const {
    return drawn && mesh_key == mesh.key && positions == mesh.positions.data() &&
           triangles == mesh.triangles.data() && colours == mesh.colours.data() &&
           sizes[0] == mesh.positions.size() && sizes[1] == mesh.triangles.size() &&
           sizes[2] == mesh.colours.size() && model == m && projection.centre.x == p.centre.x &&
           projection.centre.y == p.centre.y && projection.scale == p.scale && uv.x == white.x && uv.y == white.y &&
           colour == c;
  }
};

namespace {

// The positions of the depths, largest first and equal ones in their order:
// a stable radix sort over the bits, which order as the values do for the
// positive depths here. Byte passes on which every key agrees are skipped
// (the exponents mostly do). A comparison sort of the triangles themselves
// was most of the housing's frame.
void farthest_first(const std::vector<double>& depths, CpuDrawCache& buffers) {
  using DepthKey = CpuDrawCache::DepthKey;
  std::vector<DepthKey>& keys = buffers.keys;
  std::vector<DepthKey>& other = buffers.other;
  keys.resize(depths.size());
  for (std::size_t i = 0; i < depths.size(); ++i)
    keys[i] = {~std::bit_cast<std::uint64_t>(depths[i]), static_cast<std::uint32_t>(i)};
  other.resize(keys.size());
  for (unsigned shift = 0; shift < 64; shift += 8) {
    std::array<std::size_t, 257> start{};
    for (const DepthKey& k : keys) ++start[((k.bits >> shift) & 0xFF) + 1];
    if (std::ranges::any_of(start, [&](std::size_t c) { return c == keys.size(); })) continue;
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    for (const DepthKey& k : keys) other[start[(k.bits >> shift) & 0xFF]++] = k;
    keys.swap(other);
  }
  buffers.order.resize(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) buffers.order[i] = keys[i].at;
}

// lit_triangles into the cache's buffers; the result is `buffers.sorted`.
void light_triangles(const ModelMesh& mesh, const Mat3& rotation, const Projection& projection,
                     CpuDrawCache& buffers) {
  std::vector<Vec3>& turned = buffers.turned;
  std::vector<ImVec2>& screen = buffers.screen;
  std::vector<double>& depth = buffers.depth;
  turned.clear();
  screen.clear();
  depth.clear();
  turned.reserve(mesh.positions.size());
  screen.reserve(mesh.positions.size());
  depth.reserve(mesh.positions.size());
  for (const Vec3& p : mesh.positions) {
    const Vec3 v = rotate_vector(rotation, p);
    turned.push_back(v);
    screen.push_back(projection.project(v));
    depth.push_back(std::max(9.0 - v[2], 0.1));
  }
  std::vector<LitTriangle>& lit = buffers.lit;
  std::vector<double>& key = buffers.key;
  lit.clear();
  key.clear();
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
  farthest_first(key, buffers);
  buffers.sorted.clear();
  buffers.sorted.reserve(lit.size());
  for (const std::uint32_t at : buffers.order) buffers.sorted.push_back(lit[at]);
}

}  // namespace

std::vector<LitTriangle> lit_triangles(const ModelMesh& mesh, const Mat3& rotation, const Projection& projection) {
  CpuDrawCache buffers;
  light_triangles(mesh, rotation, projection, buffers);
  return std::move(buffers.sorted);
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
  std::shared_ptr<CpuDrawCache> once;
  draw_cpu_model(painter, mesh, model, projection, once, colour_of);
}

void draw_cpu_model(ImDrawList& painter, const ModelMesh& mesh, const Mat3& model, const Projection& projection,
                    std::shared_ptr<CpuDrawCache>& cache, TriangleColour colour_of) {
  if (!cache) cache = std::make_shared<CpuDrawCache>();
  CpuDrawCache& kept = *cache;
  const ImVec2 uv = painter._Data->TexUvWhitePixel;
  if (!kept.holds(mesh, model, projection, uv, colour_of)) {
    kept.drawn = false;
    light_triangles(mesh, model, projection, kept);
    kept.vertices.resize(kept.sorted.size() * 3);
    ImDrawVert* v = kept.vertices.data();
    if (colour_of == &shaded_colour) {
      // The rounding to bytes does not depend on the shade: once per mesh.
      if (kept.bytes_of != mesh.colours.data() || kept.bytes_count != mesh.colours.size()) {
        kept.colour_bytes.resize(mesh.colours.size());
        for (std::size_t i = 0; i < mesh.colours.size(); ++i)
          for (int c = 0; c < 3; ++c)
            kept.colour_bytes[i][c] = std::round(std::clamp(static_cast<double>(mesh.colours[i][c]), 0.0, 1.0) * 255.0);
        kept.bytes_of = mesh.colours.data();
        kept.bytes_count = mesh.colours.size();
      }
      const std::array<double, 3> grey = {std::round(static_cast<double>(0.6f) * 255.0),
                                          std::round(static_cast<double>(0.6f) * 255.0),
                                          std::round(static_cast<double>(0.6f) * 255.0)};
      for (const LitTriangle& t : kept.sorted) {
        const std::array<double, 3>& byte = t.index < kept.colour_bytes.size() ? kept.colour_bytes[t.index] : grey;
        const ImU32 fill = IM_COL32(static_cast<int>(std::min(byte[0] * t.shade, 255.0)),
                                    static_cast<int>(std::min(byte[1] * t.shade, 255.0)),
                                    static_cast<int>(std::min(byte[2] * t.shade, 255.0)), 255);
        for (const ImVec2& p : t.points) *v++ = ImDrawVert{p, uv, fill};
      }
    } else {
      for (const LitTriangle& t : kept.sorted) {
        const Vec3f colour = t.index < mesh.colours.size() ? mesh.colours[t.index] : Vec3f{0.6f, 0.6f, 0.6f};
        const ImU32 fill = colour_of(colour, t.shade);
        for (const ImVec2& p : t.points) *v++ = ImDrawVert{p, uv, fill};
      }
    }
    kept.mesh_key = mesh.key;
    kept.positions = mesh.positions.data();
    kept.triangles = mesh.triangles.data();
    kept.colours = mesh.colours.data();
    kept.sizes[0] = mesh.positions.size();
    kept.sizes[1] = mesh.triangles.size();
    kept.sizes[2] = mesh.colours.size();
    kept.model = model;
    kept.projection = projection;
    kept.uv = uv;
    kept.colour = colour_of;
    kept.drawn = true;
  }
  const std::size_t triangles = kept.vertices.size() / 3;
  for (std::size_t start = 0; start < triangles; start += kTrianglesPerBlock) {
    const std::size_t count = std::min(kTrianglesPerBlock, triangles - start);
    const auto corners = static_cast<int>(count * 3);
    painter.PrimReserve(corners, corners);
    std::memcpy(painter._VtxWritePtr, kept.vertices.data() + start * 3, count * 3 * sizeof(ImDrawVert));
    painter._VtxWritePtr += corners;
    const auto first = static_cast<ImDrawIdx>(painter._VtxCurrentIdx);
    for (int k = 0; k < corners; ++k) painter._IdxWritePtr[k] = static_cast<ImDrawIdx>(first + k);
    painter._IdxWritePtr += corners;
    painter._VtxCurrentIdx += static_cast<unsigned int>(corners);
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
