// The ZVM1 parser, the built-in box and the loader's normalising.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imu3d/mesh.hpp"

namespace imu3d_mesh_test {

using namespace haldora::imu3d;
using haldora::imu3d::mesh::parse_mesh;

using Record = std::array<float, 9>;  // position, normal, colour

// Writes the low byte first, whatever the host's byte order: 3 becomes 3, 0, 0, 0.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Builds an 8-byte header, the magic and the vertex count, then 36 bytes for each record, so one
// triangle takes 8 + 3 × 36 = 116 bytes. A given count goes into the header in place of the true
// one, to make files whose size and count disagree.
std::vector<std::uint8_t> zvm(const std::vector<Record>& records, std::optional<std::uint32_t> count = {}) {
  std::vector<std::uint8_t> out{'Z', 'V', 'M', '1'};
  put_u32(out, count.value_or(static_cast<std::uint32_t>(records.size())));
  for (const Record& r : records)
    for (const float f : r) put_u32(out, std::bit_cast<std::uint32_t>(f));
  return out;
}

// Each vertex has a colour of its own, so a test can tell that the parser takes the first
// vertex's.
std::vector<Record> triangle(Vec3f colour = {0.5f, 0.5f, 0.5f}) {
  return {{0, 0, 0, 0, 0, 1, colour[0], colour[1], colour[2]},
          {1, 0, 0, 0, 0, 1, 0.1f, 0.1f, 0.1f},
          {0, 1, 0, 0, 0, 1, 0.2f, 0.2f, 0.2f}};
}

TEST(Zvm1Parse, RefusesWhatIsNotAWholeFile) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::uint8_t> wrong_magic = zvm(triangle());
  wrong_magic[3] = '2';
  std::vector<std::uint8_t> four = zvm(triangle());
  // Padded to the exact size for four vertices, 8 + 144 = 152 bytes, so that only a count that is
  // no multiple of three is left to refuse.
  four.resize(8 + 36 * 4, 0);
  four[4] = 4;
  std::vector<std::uint8_t> long_one = zvm(triangle());
  long_one.resize(120, 0);
  std::vector<Record> nan_in_unused_colour = triangle();
  nan_in_unused_colour[1][7] = nan;  // vertex 1's colour is never used
  std::vector<Record> infinite_position = triangle();
  infinite_position[2][0] = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string error;
  };
  // 2^32 - 1 is a multiple of three, so it gets past the triangle check and reaches the size
  // check; 36 times it would wrap to 2^32 - 36. N = 0 is refused although it divides by three.
  const std::vector<Case> cases = {
      {"fourth magic byte 2", wrong_magic, "not an ZVM1 file"},
      {"7 bytes", {'Z', 'V', 'M', '1', 3, 0, 0}, "not an ZVM1 file"},
      {"empty", {}, "not an ZVM1 file"},
      {"N = 4", four, "ZVM vertex count 4 is not a whole number of triangles"},
      {"N = 0", zvm({}), "ZVM vertex count 0 is not a whole number of triangles"},
      {"N = 3 in 120 bytes", long_one, "ZVM size 120 does not match 3 vertices"},
      // 36 × N would wrap in 32 bits; the count is checked before any read.
      {"N = 2^32 - 1", zvm(triangle(), 0xFFFFFFFFu), "ZVM size 116 does not match 4294967295 vertices"},
      {"NaN in an unused colour", zvm(nan_in_unused_colour), "ZVM file holds a non-finite number"},
      {"infinite position", zvm(infinite_position), "ZVM file holds a non-finite number"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_mesh(c.bytes);
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error(), c.error) << c.name;
  }
}

TEST(Zvm1Parse, OneTriangleKeepsPositionsNormalsAndTheFirstColour) {
  std::vector<Record> records = triangle({0.5f, 0.0f, 1.0f});
  // (0.6, 0, 0.8) has unit length but is not the face's own normal (0, 0, 1), so a recomputed
  // normal would show.
  records[1][3] = 0.6f;  // a normal that is kept as stored
  records[1][5] = 0.8f;
  const std::vector<std::uint8_t> bytes = zvm(records);
  ASSERT_EQ(bytes.size(), 116u);
  const auto parsed = parse_mesh(bytes);
  ASSERT_TRUE(parsed) << parsed.error();
  ASSERT_EQ(parsed->positions.size(), 3u);
  ASSERT_EQ(parsed->normals.size(), 3u);
  ASSERT_EQ(parsed->triangles.size(), 1u);
  ASSERT_EQ(parsed->colours.size(), 1u);
  EXPECT_EQ(parsed->triangles[0], (Triangle{0, 1, 2}));
  EXPECT_EQ(parsed->positions[1], (Vec3f{1, 0, 0}));
  EXPECT_EQ(parsed->normals[1], (Vec3f{0.6f, 0, 0.8f}));
  EXPECT_NEAR(parsed->colours[0][0], 0.735357f, 1e-5);
  EXPECT_EQ(parsed->colours[0][1], 0.0f);
  EXPECT_NEAR(parsed->colours[0][2], 1.0f, 1e-6);
}

TEST(Zvm1Parse, ColoursAreClampedThenSrgbEncoded) {
  const std::vector<std::pair<float, float>> cases = {
      {-0.5f, 0.0f}, {2.0f, 1.0f}, {0.002f, 0.02584f}, {0.5f, 0.735357f},
      // Either side of the linear segment's end.
      {0.0031308f, 0.0404499f}, {0.0031309f, 0.0404512f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
  // The encoding runs the opposite way to the GPU mesh's decoding: linear 0.5 is stored as 0.735.
  // On the linear segment the value is multiplied by 12.92, so 0.002 gives 0.02584; the two cases
  // around its end would catch a jump between the two formulas.
  for (const auto& [linear, encoded] : cases) {
    const auto parsed = parse_mesh(zvm(triangle({linear, linear, linear})));
    ASSERT_TRUE(parsed);
    EXPECT_NEAR(parsed->colours[0][0], encoded, 2e-5) << linear;
    EXPECT_NEAR(mesh::srgb_encode(linear), encoded, 2e-5) << linear;
  }
}

TEST(ModelMeshLoad, BoxHasItsProportions) {
  const auto box = mesh::load_mesh(kBoxMesh);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->key, kBoxMesh);
  EXPECT_EQ(box->positions.size(), 8u);
  EXPECT_EQ(box->triangles.size(), 12u);
  EXPECT_EQ(box->colours.size(), 12u);
  EXPECT_TRUE(box->normals.empty());
  const std::array<double, 3> half{1.0, 0.7, 0.25};
  for (int a = 0; a < 3; ++a) {
    EXPECT_NEAR(box->half_extents[a], half[a], 1e-6) << a;
    // The start values lie outside the box on the wrong sides, so the first position replaces
    // both.
    double low = 9, high = -9;
    for (const auto& p : box->positions) {
      low = std::min(low, p[a]);
      high = std::max(high, p[a]);
    }
    EXPECT_NEAR(low, -half[a], 1e-6) << a;
    EXPECT_NEAR(high, half[a], 1e-6) << a;
  }
  // The top comes first, in its orange, as two triangles over corners 4 to 7.
  EXPECT_EQ(box->triangles[0], (Triangle{4, 5, 6}));
  EXPECT_EQ(box->triangles[1], (Triangle{4, 6, 7}));
  EXPECT_EQ(box->colours[0], (Vec3f{0.88f, 0.40f, 0.08f}));
  EXPECT_EQ(box->colours[3], (Vec3f{0.30f, 0.31f, 0.33f}));
}

TEST(ModelMeshLoad, NormalisesAnOffCentreMesh) {
  // 0.1 m along x and 0.06 m along y, away from the origin.
  std::vector<Record> records = {{2.0f, 5.0f, 1.0f, 0, 0, 1, 1, 1, 1},
                                 {2.1f, 5.0f, 1.0f, 0, 0, 1, 1, 1, 1},
                                 {2.1f, 5.06f, 1.0f, 0, 0, 1, 1, 1, 1}};
  const auto parsed = parse_mesh(zvm(records));
  ASSERT_TRUE(parsed);
  // The longest side sets one scale for all axes: 0.1 becomes 2, a factor of 20, so 0.06 along y
  // becomes 1.2, or ±0.6. The centre x = 2.05 goes to 0, which puts 2.0 at -1. The flat z axis
  // stays at 0.
  const ModelMesh m = mesh::normalise_mesh(*parsed, kZodMesh);
  EXPECT_EQ(m.key, kZodMesh);
  EXPECT_NEAR(m.positions[0][0], -1.0, 1e-5);
  EXPECT_NEAR(m.positions[1][0], 1.0, 1e-5);
  EXPECT_NEAR(m.positions[0][1], -0.6, 1e-5);
  EXPECT_NEAR(m.positions[2][1], 0.6, 1e-5);
  EXPECT_NEAR(m.positions[0][2], 0.0, 1e-9);
  EXPECT_NEAR(m.half_extents[0], 1.0, 1e-9);
  EXPECT_NEAR(m.half_extents[1], 0.6, 1e-5);
  EXPECT_EQ(m.half_extents[2], 0.0);
  EXPECT_EQ(m.normals.size(), 3u);
}

TEST(ModelMeshLoad, EmptyMeshStaysFinite) {
  // Without positions there is no longest side to divide by. A NaN from such a division would fail
  // the comparison with 0 below, as NaN equals nothing.
  const ModelMesh m = mesh::normalise_mesh(ParsedMesh{}, kBoxMesh);
  EXPECT_TRUE(m.positions.empty());
  EXPECT_EQ(m.half_extents, (std::array<double, 3>{0, 0, 0}));
}

TEST(ModelMeshLoad, EmbeddedHousingsParseWithTheirProportions) {
  struct Case {
    MeshKey key;
    std::array<double, 3> size_mm;
  };
  const std::vector<Case> cases = {{kKolven2Mesh, {101, 68, 26}}, {kZodMesh, {100, 60, 28}}, {kZozMesh, {162, 83, 28}}};
  for (const Case& c : cases) {
    const auto m = mesh::load_mesh(c.key);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->key, c.key);
    EXPECT_EQ(m->normals.size(), m->positions.size());
    // Each triangle has three positions to itself; corners are not shared between faces.
    EXPECT_EQ(m->triangles.size() * 3, m->positions.size());
    EXPECT_GT(m->positions.size(), 25000u);
    // The sizes are relative to x, the longest side: 101 × 68 × 26 gives half extents of 1, 0.673
    // and 0.257.
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(m->half_extents[a], c.size_mm[a] / c.size_mm[0], 1e-4) << int(c.key);
    // Normals are unit vectors pointing outwards.
    std::size_t outward = 0;
    for (std::size_t i = 0; i < m->positions.size(); ++i) {
      const auto& n = m->normals[i];
      ASSERT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-5);
      const auto& p = m->positions[i];
      // The mesh is centred on the origin, so a corner's position points away from the middle and
      // an outward normal has a positive product with it. An inverted normal would come out
      // negative.
      if (p[0] * n[0] + p[1] * n[1] + p[2] * n[2] > 0.0) ++outward;
    }
    EXPECT_EQ(outward, m->positions.size()) << int(c.key);
  }
  EXPECT_FALSE(mesh::load_mesh(4));
  // The box has no embedded data, although load_mesh returns it.
  EXPECT_TRUE(mesh::embedded_mesh(kBoxMesh).empty());
}

}  // namespace imu3d_mesh_test
