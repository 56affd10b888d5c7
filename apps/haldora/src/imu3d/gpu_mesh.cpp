// The vertex stream of the 3D view's GPU path and its per-frame records:
// no OpenGL here, so the arithmetic is checked without a context.

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "imu3d/gpu.hpp"

namespace haldora::imu3d::gpu {
namespace {

using Vec = std::array<double, 3>;

Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The negated test also catches a NaN length, so a zero vector and a NaN one both come back as
// zero, and a degenerate triangle adds nothing to a corner's normal sum.
Vec normalised(const Vec& v) {
  const double length = std::sqrt(dot(v, v));
  if (!(length > 0.0)) return {0.0, 0.0, 0.0};
  return {v[0] / length, v[1] / length, v[2] / length};
}
Vec3f to_f32(const Vec& v) { return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])}; }

// Snaps a coordinate to a grid of 0.00001: 0.1234567 becomes 12346, so positions that differ by
// rounding noise usually share a key. NaN and out-of-range values are dealt with before the cast
// because converting them to an integer is undefined.
std::int64_t weld_coordinate(double value) {
  if (std::isnan(value)) return 0;
  const double scaled = std::round(value * 100000.0);
  // 2^63 is exact in a double; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (scaled >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (scaled <= -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(scaled);
}

struct WeldHash {
  std::size_t operator()(const WeldKey& k) const noexcept {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const std::int64_t v : k) {
      h ^= static_cast<std::uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
      h *= 0xBF58476D1CE4E5B9ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

}  // namespace

WeldKey weld_key(const std::array<double, 3>& position) {
  return {weld_coordinate(position[0]), weld_coordinate(position[1]), weld_coordinate(position[2])};
}

// Undoes mesh::srgb_encode: 0.5 gives about 0.214. The fragment shader lights linear values and
// encodes the result, so skipping this would encode the colours twice.
float srgb_to_linear(float encoded) {
  const float c = std::clamp(encoded, 0.0f, 1.0f);
  if (c <= 0.04045f) return c / 12.92f;
  return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

GpuMesh build_gpu_mesh(const ModelMesh& mesh, MeshKey key) {
  GpuMesh out;
  out.mesh_key = key;
  const std::size_t count = mesh.positions.size();
  // Only triangles whose corners are all in the vertex list are drawn.
  std::vector<std::size_t> drawn;
  drawn.reserve(mesh.triangles.size());
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const Triangle& tri = mesh.triangles[t];
    if (tri[0] < count && tri[1] < count && tri[2] < count) drawn.push_back(t);
  }
  out.vertices.reserve(drawn.size() * 3);
  // The box has eight positions and no normals, so it takes the computed path below.
  const bool stored_normals = mesh.normals.size() == count;

  std::vector<Vec> face_normals;
  std::vector<std::array<WeldKey, 3>> corner_keys;
  std::unordered_map<WeldKey, std::vector<std::uint32_t>, WeldHash> touching;
  if (!stored_normals) {
    face_normals.reserve(drawn.size());
    corner_keys.reserve(drawn.size());
    touching.reserve(drawn.size() * 2);
    for (std::size_t i = 0; i < drawn.size(); ++i) {
      const Triangle& tri = mesh.triangles[drawn[i]];
      const Vec& a = mesh.positions[tri[0]];
      // Unit length makes each face count equally in the sums, whatever its area; the corner order
      // decides which way the normal points.
      face_normals.push_back(normalised(cross(sub(mesh.positions[tri[1]], a), sub(mesh.positions[tri[2]], a))));
      std::array<WeldKey, 3> keys{};
      for (int c = 0; c < 3; ++c) {
        // Keys come from positions, not vertex indices, so faces that repeat a vertex at the same
        // place still find each other.
        keys[c] = weld_key(mesh.positions[tri[c]]);
        auto& list = touching[keys[c]];
        // A triangle with two corners on one position is listed once there.
        if (list.empty() || list.back() != i) list.push_back(static_cast<std::uint32_t>(i));
      }
      corner_keys.push_back(keys);
    }
  }

  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const std::size_t t = drawn[i];
    const Triangle& tri = mesh.triangles[t];
    Vec3f colour{0.0f, 0.0f, 0.0f};
    // Colours go by the triangle's number in the mesh, t, not its place i among the drawn ones, or
    // a skipped triangle would shift the rest. A triangle without a colour is black.
    if (t < mesh.colours.size())
      for (int c = 0; c < 3; ++c) colour[c] = srgb_to_linear(mesh.colours[t][c]);
    for (int c = 0; c < 3; ++c) {
      GpuVertex v;
      v.position = to_f32(mesh.positions[tri[c]]);
      v.colour = colour;
      if (stored_normals) {
        v.normal = mesh.normals[tri[c]];
      } else {
        const Vec& own = face_normals[i];
        Vec sum{0.0, 0.0, 0.0};
        // The first pass entered each of these keys, so the lookup adds none. Leaving out faces
        // bent beyond the crease limit keeps hard edges sharp; if (0,0,1) and (0.6,0,0.8) both
        // count, their sum normalises to about (0.32,0,0.95).
        for (const std::uint32_t other : touching[corner_keys[i][c]]) {
          const Vec& n = face_normals[other];
          if (dot(n, own) >= kCreaseCos)
            for (int a = 0; a < 3; ++a) sum[a] += n[a];
        }
        v.normal = to_f32(normalised(sum));
      }
      out.vertices.push_back(v);
    }
  }
  out.vertex_count = static_cast<std::uint32_t>(out.vertices.size());
  return out;
}

// Fills the shader's block U, where turn() takes a dot product with each row and ignores the row's
// fourth value.
ViewUniforms make_uniforms(const Rotation& rotation, double scale_px, std::uint32_t width_px,
                           std::uint32_t height_px) {
  ViewUniforms u;
  std::array<float, 4>* rows[3] = {&u.r0, &u.r1, &u.r2};
  for (int r = 0; r < 3; ++r) {
    *rows[r] = {static_cast<float>(rotation[r][0]), static_cast<float>(rotation[r][1]),
                static_cast<float>(rotation[r][2]), 0.0f};
  }
  // Clip space is 2 wide, so after the division by w a view offset x lands x * scale_px / w pixels
  // from the centre. A zero size counts as 1 to avoid dividing by zero.
  u.proj = {static_cast<float>(2.0 * scale_px / std::max<std::uint32_t>(width_px, 1)),
            static_cast<float>(2.0 * scale_px / std::max<std::uint32_t>(height_px, 1)),
            static_cast<float>(kEyeDistance), 0.0f};
  u.depth = {static_cast<float>(kNear), static_cast<float>(kFar), 0.0f, 0.0f};
  return u;
}

// The negated test turns NaN, zero and negative sizes into 1; 333.3 points at 1.5 pixels each give
// 500.
std::uint32_t target_pixels(float points, float pixels_per_point) {
  const double pixels = std::round(static_cast<double>(points) * pixels_per_point);
  if (!(pixels >= 1.0)) return 1;
  if (pixels >= 16384.0) return 16384;  // beyond any texture size a context offers
  return static_cast<std::uint32_t>(pixels);
}

// Nine steps of four vertices write 36 entries, so kGridVertices must not be smaller. Each pair is
// one line, and steps -4 and 4 form the border at 1.6.
std::array<Vec3f, kGridVertices> grid_vertices(float height) {
  std::array<Vec3f, kGridVertices> v{};
  std::size_t n = 0;
  for (int i = -4; i <= 4; ++i) {
    const float t = 0.4f * static_cast<float>(i);
    v[n++] = {t, -1.6f, height};
    v[n++] = {t, 1.6f, height};
    v[n++] = {-1.6f, t, height};
    v[n++] = {1.6f, t, height};
  }
  return v;
}

}  // namespace haldora::imu3d::gpu
