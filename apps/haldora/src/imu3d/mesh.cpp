/*
 * Turns a mesh key into a centred, scaled model ready to draw. load_mesh directs the work: a
 * housing's embedded bytes are checked and parsed, while the box is built from constants, and both
 * then pass through normalise_mesh as a ParsedMesh. Failures travel back as text in std::expected,
 * and nothing is kept between calls.
 */
#include "imu3d/mesh.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

// The housings, written at build time by tools/meshes and embedded.
extern const unsigned char haldora_mesh_kolven2[];
extern const std::size_t haldora_mesh_kolven2_size;
extern const unsigned char haldora_mesh_zod[];
extern const std::size_t haldora_mesh_zod_size;
extern const unsigned char haldora_mesh_zoz[];
extern const std::size_t haldora_mesh_zoz_size;

namespace haldora::imu3d::mesh {
namespace {

constexpr std::size_t kHeaderBytes = 8;
// Nine 4-byte floats: position at offset 0, normal at 12, colour at 24.
constexpr std::size_t kVertexBytes = 36;

// Joining single bytes gives the same result on any host byte order and needs no alignment: 01 02
// 00 00 reads as 513.
std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

float read_f32(const std::uint8_t* p) { return std::bit_cast<float>(read_u32(p)); }

}  // namespace

// The straight piece near zero replaces the power curve, which is very steep there; 0.5 gives
// about 0.735.
float srgb_encode(float linear) {
  const float c = std::clamp(linear, 0.0f, 1.0f);
  if (c <= 0.0031308f) return c * 12.92f;
  return 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

std::expected<ParsedMesh, std::string> parse_mesh(std::span<const std::uint8_t> bytes) {
  // The size test must come first, as memcmp and the count read the first 8 bytes. An empty span,
  // as embedded_mesh gives for an unknown key, also ends here.
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), "ZVM1", 4) != 0)
    return std::unexpected(std::string("not an ZVM1 file"));
  const std::uint32_t count = read_u32(bytes.data() + 4);
  if (count == 0 || count % 3 != 0)
    return std::unexpected(fmt::format("ZVM vertex count {} is not a whole number of triangles", count));
  // 36 × a 32-bit count cannot overflow 64 bits.
  const std::uint64_t expected = kHeaderBytes + std::uint64_t{kVertexBytes} * count;
  // The match is exact, so trailing bytes are refused as well as missing ones: 3 vertices need 8 +
  // 108 = 116 bytes. The reads below rely on it.
  if (bytes.size() != expected)
    return std::unexpected(fmt::format("ZVM size {} does not match {} vertices", bytes.size(), count));
  const std::uint8_t* records = bytes.data() + kHeaderBytes;
  const std::size_t floats = std::size_t{count} * 9;
  // Covers all nine numbers of each vertex, including the colours of second and third vertices,
  // which are not used later.
  for (std::size_t i = 0; i < floats; ++i) {
    if (!std::isfinite(read_f32(records + 4 * i))) return std::unexpected(std::string("ZVM file holds a non-finite number"));
  }
  ParsedMesh mesh;
  mesh.positions.reserve(count);
  mesh.normals.reserve(count);
  mesh.triangles.reserve(count / 3);
  mesh.colours.reserve(count / 3);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* r = records + std::size_t{i} * kVertexBytes;
    mesh.positions.push_back({read_f32(r), read_f32(r + 4), read_f32(r + 8)});
    mesh.normals.push_back({read_f32(r + 12), read_f32(r + 16), read_f32(r + 20)});
    // Only a triangle's first vertex supplies its colour. Index i + 2 stays in range because the
    // count is a multiple of 3.
    if (i % 3 == 0) {
      mesh.triangles.push_back({i, i + 1, i + 2});
      mesh.colours.push_back({srgb_encode(read_f32(r + 24)), srgb_encode(read_f32(r + 28)), srgb_encode(read_f32(r + 32))});
    }
  }
  return mesh;
}

ParsedMesh box_mesh() {
  ParsedMesh box;
  box.positions = {{-1.0f, -0.7f, -0.25f}, {1.0f, -0.7f, -0.25f}, {1.0f, 0.7f, -0.25f}, {-1.0f, 0.7f, -0.25f},
                   {-1.0f, -0.7f, 0.25f},  {1.0f, -0.7f, 0.25f},  {1.0f, 0.7f, 0.25f},  {-1.0f, 0.7f, 0.25f}};
  struct Face {
    std::array<std::uint32_t, 4> corners;
    Vec3f colour;
  };
  // Top, bottom, +x, -x, -y, +y; the colours are sRGB as they are.
  constexpr std::array<Face, 6> kFaces = {{
      {{4, 5, 6, 7}, {0.88f, 0.40f, 0.08f}},
      {{3, 2, 1, 0}, {0.30f, 0.31f, 0.33f}},
      {{1, 2, 6, 5}, {0.62f, 0.65f, 0.70f}},
      {{0, 4, 7, 3}, {0.50f, 0.52f, 0.56f}},
      {{0, 1, 5, 4}, {0.72f, 0.73f, 0.75f}},
      {{2, 3, 7, 6}, {0.72f, 0.73f, 0.75f}},
  }};
  // Corners run counter-clockwise seen from outside, so normals computed from them point outward.
  // The colour goes in twice because colours are looked up per triangle.
  for (const Face& face : kFaces) {
    const auto& q = face.corners;
    box.triangles.push_back({q[0], q[1], q[2]});
    box.triangles.push_back({q[0], q[2], q[3]});
    box.colours.push_back(face.colour);
    box.colours.push_back(face.colour);
  }
  return box;
}

// Positions from 0 to 4 on the longest axis have centre 2 and scale 0.5, so they end at -1 and 1
// with a half extent of 1. Order and count are kept, so the triangle indices stay valid.
ModelMesh normalise_mesh(ParsedMesh parsed, MeshKey key) {
  ModelMesh mesh;
  mesh.key = key;
  mesh.positions.reserve(parsed.positions.size());
  constexpr double kInf = std::numeric_limits<double>::infinity();
  std::array<double, 3> low{kInf, kInf, kInf}, high{-kInf, -kInf, -kInf};
  for (const Vec3f& p : parsed.positions) {
    const std::array<double, 3> q{p[0], p[1], p[2]};
    for (int a = 0; a < 3; ++a) {
      // Comparisons with NaN are false: a NaN never moves the box.
      if (q[a] < low[a]) low[a] = q[a];
      if (q[a] > high[a]) high[a] = q[a];
    }
    mesh.positions.push_back(q);
  }
  std::array<double, 3> extent{}, centre{};
  for (int a = 0; a < 3; ++a) {
    if (!(low[a] <= high[a])) low[a] = high[a] = 0.0;  // no position at all
    extent[a] = high[a] - low[a];
    centre[a] = 0.5 * (low[a] + high[a]);
  }
  // One factor for all three axes keeps the proportions. The floor of 1e-9 prevents a division by
  // zero when all positions coincide.
  const double scale = 2.0 / std::max({extent[0], extent[1], extent[2], 1e-9});
  for (auto& p : mesh.positions)
    for (int a = 0; a < 3; ++a) p[a] = (p[a] - centre[a]) * scale;
  for (int a = 0; a < 3; ++a) mesh.half_extents[a] = extent[a] * scale / 2.0;
  mesh.triangles = std::move(parsed.triangles);
  mesh.colours = std::move(parsed.colours);
  mesh.normals = std::move(parsed.normals);
  return mesh;
}

// The span points straight into the program's static data; nothing is copied or owned.
std::span<const std::uint8_t> embedded_mesh(MeshKey key) {
  switch (key) {
    case kKolven2Mesh: return {haldora_mesh_kolven2, haldora_mesh_kolven2_size};
    case kZodMesh: return {haldora_mesh_zod, haldora_mesh_zod_size};
    case kZozMesh: return {haldora_mesh_zoz, haldora_mesh_zoz_size};
    default: return {};
  }
}

std::expected<ModelMesh, std::string> load_mesh(MeshKey key) {
  if (key == kBoxMesh) return normalise_mesh(box_mesh(), key);
  if (key > kBoxMesh) return std::unexpected(fmt::format("no model of kind {}", key));
  auto parsed = parse_mesh(embedded_mesh(key));
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return normalise_mesh(std::move(*parsed), key);
}

}  // namespace haldora::imu3d::mesh
