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

  // What a turn does not change, made once per mesh: the triangles whose
  // corners exist, and each one's unit normal in the housing's frame (a
  // turn only turns it).
  std::vector<std::uint32_t> drawable;
  std::vector<Vec3> normals;
  MeshKey normals_key{};
  const void* normals_positions = nullptr;
  const void* normals_triangles = nullptr;
  std::size_t normals_sizes[2] = {0, 0};
  bool normals_made = false;

  // Per frame: each vertex on screen and its depth, each drawable
  // triangle's shade and depth sum, and the drawing order.
  // A drawable triangle's corners on screen and its fill, together, so
  // that painting in depth order reads one small record per triangle.
  struct Corners {
    std::array<ImVec2, 3> points;
    ImU32 fill;
  };
  std::vector<ImVec2> screen;
  std::vector<double> depth;
  std::vector<double> shade;
  std::vector<Corners> corners;
  std::vector<DepthKey> keys;
  std::vector<DepthKey> other;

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

// rotate_vector and Projection::project as the frame's hot loop wants them,
// inlined: the same arithmetic in the same order, so the same results.
inline Vec3 turn(const Mat3& m, const Vec3& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}
inline ImVec2 on_screen(const Projection& p, const Vec3& v) {
  const double d = std::max(9.0 - v[2], 0.1);
  return {static_cast<float>(p.centre.x + v[0] * p.scale / d), static_cast<float>(p.centre.y - v[1] * p.scale / d)};
}

// The unit normal of a triangle from its corners (none without area).
Vec3 unit_normal(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const Vec3 w{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  Vec3 normal{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  if (length > 0.0) normal = {normal[0] / length, normal[1] / length, normal[2] / length};
  return normal;
}
Vec3 corner_normal(const ModelMesh& mesh, const Triangle& t, const Mat3& rotation) {
  return unit_normal(turn(rotation, mesh.positions[t[0]]), turn(rotation, mesh.positions[t[1]]),
                     turn(rotation, mesh.positions[t[2]]));
}

// The drawable triangles and their housing-frame normals, once per mesh.
void make_normals(const ModelMesh& mesh, CpuDrawCache& kept) {
  if (kept.normals_made && kept.normals_key == mesh.key && kept.normals_positions == mesh.positions.data() &&
      kept.normals_triangles == mesh.triangles.data() && kept.normals_sizes[0] == mesh.positions.size() &&
      kept.normals_sizes[1] == mesh.triangles.size())
    return;
  kept.drawable.clear();
  kept.normals.clear();
  kept.drawable.reserve(mesh.triangles.size());
  kept.normals.reserve(mesh.triangles.size());
  const std::size_t n = mesh.positions.size();
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    const Triangle& t = mesh.triangles[i];
    if (t[0] >= n || t[1] >= n || t[2] >= n) continue;
    kept.drawable.push_back(static_cast<std::uint32_t>(i));
    kept.normals.push_back(unit_normal(mesh.positions[t[0]], mesh.positions[t[1]], mesh.positions[t[2]]));
  }
  kept.normals_key = mesh.key;
  kept.normals_positions = mesh.positions.data();
  kept.normals_triangles = mesh.triangles.data();
  kept.normals_sizes[0] = mesh.positions.size();
  kept.normals_sizes[1] = mesh.triangles.size();
  kept.normals_made = true;
}

// Sorts the keys by their bits, equal ones in their order. One pass on the
// highest 12 bits in which the keys differ puts them into buckets (a
// stable counting pass), and each bucket of more than one key is sorted by
// the bits and the place: a few keys each, as the depths of a housing
// spread evenly. Eight byte passes over every key cost twice as much.
void depth_order(CpuDrawCache& buffers) {
  using DepthKey = CpuDrawCache::DepthKey;
  std::vector<DepthKey>& keys = buffers.keys;
  std::vector<DepthKey>& other = buffers.other;
  if (keys.size() < 2) return;
  std::uint64_t any = 0;
  std::uint64_t every = ~std::uint64_t{0};
  for (const DepthKey& k : keys) {
    any |= k.bits;
    every &= k.bits;
  }
  const std::uint64_t differ = any ^ every;
  if (differ == 0) return;  // all equal: they stay in their order
  constexpr int kDigitBits = 12;
  constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
  const int high = 63 - std::countl_zero(differ);
  const int shift = std::max(0, high + 1 - kDigitBits);
  // Above the digit every key has the same bits, so the digit orders the
  // keys as their bits do.
  const auto digit = [shift](const DepthKey& k) { return static_cast<std::size_t>(k.bits >> shift) & (kBuckets - 1); };
  std::array<std::uint32_t, kBuckets + 1> start{};
  for (const DepthKey& k : keys) ++start[digit(k) + 1];
  for (std::size_t b = 1; b <= kBuckets; ++b) start[b] += start[b - 1];
  other.resize(keys.size());
  std::array<std::uint32_t, kBuckets> next;
  std::copy_n(start.begin(), kBuckets, next.begin());
  for (const DepthKey& k : keys) other[next[digit(k)]++] = k;
  const auto before = [](const DepthKey& a, const DepthKey& b) {
    return a.bits < b.bits || (a.bits == b.bits && a.at < b.at);
  };
  for (std::size_t b = 0; b < kBuckets; ++b) {
    DepthKey* first = other.data() + start[b];
    DepthKey* last = other.data() + start[b + 1];
    if (last - first < 2) continue;
    if (last - first > 24) {
      std::sort(first, last, before);
      continue;
    }
    for (DepthKey* i = first + 1; i < last; ++i) {
      const DepthKey k = *i;
      DepthKey* j = i;
      for (; j > first && before(k, *(j - 1)); --j) *j = *(j - 1);
      *j = k;
    }
  }
  keys.swap(other);
}

// Turns and projects every vertex, shades every drawable triangle and puts
// them farthest first (by the sum of their corners' depths, equal sums in
// the mesh's order): `buffers.keys[k].at` is the place in
// `buffers.drawable` of the k-th triangle to paint.
void light_triangles(const ModelMesh& mesh, const Mat3& rotation, const Projection& projection,
                     CpuDrawCache& buffers) {
  make_normals(mesh, buffers);
  const std::size_t n = mesh.positions.size();
  buffers.screen.resize(n);
  buffers.depth.resize(n);
  ImVec2* screen = buffers.screen.data();
  double* depth = buffers.depth.data();
  for (std::size_t i = 0; i < n; ++i) {
    const Vec3 v = turn(rotation, mesh.positions[i]);
    screen[i] = on_screen(projection, v);
    depth[i] = std::max(9.0 - v[2], 0.1);
  }
  const std::size_t count = buffers.drawable.size();
  buffers.shade.resize(count);
  buffers.keys.resize(count);
  buffers.corners.resize(count);
  for (std::size_t k = 0; k < count; ++k) {
    const Triangle& t = mesh.triangles[buffers.drawable[k]];
    buffers.corners[k].points = {screen[t[0]], screen[t[1]], screen[t[2]]};
    Vec3 normal = turn(rotation, buffers.normals[k]);
    // Nearly edge-on (or without area), which side faces the viewer rests
    // on the last bits: there the normal comes from the turned corners, so
    // that the shade is the one they give.
    if (!(std::abs(normal[2]) > 1e-9)) normal = corner_normal(mesh, t, rotation);
    if (normal[2] < 0.0) normal = {-normal[0], -normal[1], -normal[2]};
    const double lit_by = normal[0] * kLight[0] + normal[1] * kLight[1] + normal[2] * kLight[2];
    buffers.shade[k] = 0.55 + 0.45 * std::max(0.0, lit_by);
    const double key = depth[t[0]] + depth[t[1]] + depth[t[2]];
    buffers.keys[k] = {~std::bit_cast<std::uint64_t>(key), static_cast<std::uint32_t>(k)};
  }
  depth_order(buffers);
}

}  // namespace

std::vector<LitTriangle> lit_triangles(const ModelMesh& mesh, const Mat3& rotation, const Projection& projection) {
  CpuDrawCache buffers;
  light_triangles(mesh, rotation, projection, buffers);
  std::vector<LitTriangle> out;
  out.reserve(buffers.keys.size());
  for (const CpuDrawCache::DepthKey& key : buffers.keys) {
    out.push_back({buffers.corners[key.at].points, buffers.drawable[key.at], buffers.shade[key.at]});
  }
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
    // The fills in the mesh's order, then the corners straight into the
    // kept vertices in drawing order.
    const std::size_t count = kept.drawable.size();
    CpuDrawCache::Corners* corners = kept.corners.data();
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
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t index = kept.drawable[k];
        const double shade = kept.shade[k];
        const std::array<double, 3>& byte = index < kept.colour_bytes.size() ? kept.colour_bytes[index] : grey;
        corners[k].fill = IM_COL32(static_cast<int>(std::min(byte[0] * shade, 255.0)),
                                   static_cast<int>(std::min(byte[1] * shade, 255.0)),
                                   static_cast<int>(std::min(byte[2] * shade, 255.0)), 255);
      }
    } else {
      for (std::size_t k = 0; k < count; ++k) {
        const std::uint32_t index = kept.drawable[k];
        const Vec3f colour = index < mesh.colours.size() ? mesh.colours[index] : Vec3f{0.6f, 0.6f, 0.6f};
        corners[k].fill = colour_of(colour, kept.shade[k]);
      }
    }
    kept.vertices.resize(kept.keys.size() * 3);
    ImDrawVert* v = kept.vertices.data();
    for (const CpuDrawCache::DepthKey& key : kept.keys) {
      const CpuDrawCache::Corners& c = corners[key.at];
      *v++ = ImDrawVert{c.points[0], uv, c.fill};
      *v++ = ImDrawVert{c.points[1], uv, c.fill};
      *v++ = ImDrawVert{c.points[2], uv, c.fill};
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
