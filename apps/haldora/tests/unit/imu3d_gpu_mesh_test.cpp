// The GPU path's vertex stream, its per-frame records, the set-up's
// choices and the GLSL of its programs (checked by glslangValidator).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "imu3d/gpu.hpp"
#include "imu3d/gpu_shaders.hpp"
#include "testkit/temp_dir.hpp"

namespace imu3d_gpu_mesh_test {

using namespace haldora::imu3d;
using namespace haldora::imu3d::gpu;
using P = std::array<double, 3>;

// Leaves the normals empty, so build_gpu_mesh has to work them out from the faces, and gives one
// colour to each triangle, not to each vertex.
ModelMesh mesh_of(std::vector<P> positions, std::vector<Triangle> triangles) {
  ModelMesh m;
  m.positions = std::move(positions);
  m.triangles = std::move(triangles);
  // The parameter has been moved from by now, so the count comes from m.triangles.
  m.colours.assign(m.triangles.size(), {0.5f, 0.5f, 0.5f});
  return m;
}

void expect_near(const Vec3f& got, const P& want, const char* what) {
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(got[a], want[a], 1e-5) << what << " axis " << a;
}

// Triangle A lies in z = 0 (normal +z); B shares A's edge along x and is
// turned about that edge so that its normal is `degrees` away from A's.
ModelMesh hinge(double degrees) {
  const double t = degrees * std::numbers::pi / 180.0;
  // B's normal is (P4 - P3) × (P5 - P3) = (0, -sin t, cos t), which is +z at 0°. The edge's two
  // corners are listed twice, as 0 and 3 and as 1 and 5, so the triangles can share a normal only
  // if the build welds corners by position.
  return mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, -std::cos(t), -std::sin(t)}, {1, 0, 0}},
                 {{0, 1, 2}, {3, 4, 5}});
}

TEST(GpuMeshBuild, StoredNormalsAreKeptWhenThereIsOnePerVertex) {
  ModelMesh m = hinge(30.0);
  // These point along the axes without regard to the faces, so a normal worked out from the
  // triangles would differ from most of them.
  m.normals = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const GpuMesh g = build_gpu_mesh(m, kZodMesh);
  ASSERT_EQ(g.vertex_count, 6u);
  EXPECT_EQ(g.mesh_key, kZodMesh);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(g.vertices[i].normal, m.normals[i]) << i;
  // One normal short: smoothed instead.
  m.normals.pop_back();
  const GpuMesh s = build_gpu_mesh(m, kZodMesh);
  expect_near(s.vertices[2].normal, {0, 0, 1}, "smoothed");
}

TEST(GpuMeshBuild, CreaseLimitDecidesWhetherCornersShare) {
  struct Case {
    double degrees;
    bool shared;
  };
  // The limit lies between 34° and 36°. Both triangles have the same shape and size, so weights by
  // area or angle cancel out and a shared normal lies midway; at 30° it is (0, -sin 15°, cos 15°),
  // about (0, -0.259, 0.966).
  for (const Case c : {Case{30.0, true}, Case{40.0, false}, Case{34.0, true}, Case{36.0, false}}) {
    const double t = c.degrees * std::numbers::pi / 180.0;
    const GpuMesh g = build_gpu_mesh(hinge(c.degrees), kBoxMesh);
    ASSERT_EQ(g.vertex_count, 6u);
    const P a{0, 0, 1}, b{0, -std::sin(t), std::cos(t)};
    const P half{0, -std::sin(t / 2), std::cos(t / 2)};
    // Corners on the shared edge: A's 0 and 1, B's 3 and 5.
    for (const std::size_t i : {0u, 1u}) expect_near(g.vertices[i].normal, c.shared ? half : a, "A edge");
    for (const std::size_t i : {3u, 5u}) expect_near(g.vertices[i].normal, c.shared ? half : b, "B edge");
    // The corners off the edge keep their face's normal.
    expect_near(g.vertices[2].normal, a, "A apex");
    expect_near(g.vertices[4].normal, b, "B apex");
  }
}

TEST(GpuMeshBuild, WeldKeysRoundToTheNearestHundredThousandth) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // In units of 1e-5, 0.000014 is 1.4 and goes to 1, 0.000016 is 1.6 and goes to 2, and a half
  // goes away from zero. NaN becomes 0 and values beyond the key's range stop at its limits, since
  // casting them to an integer is undefined in C++.
  const std::vector<std::pair<P, WeldKey>> cases = {
      {{0.000012, 0.000014, 0.000016}, {1, 1, 2}},
      {{-0.000014, 1.0, 0.0}, {-1, 100000, 0}},
      {{nan, 1e300, -1e300}, {0, kMax, kMin}},
      {{std::numeric_limits<double>::infinity(), 0.000005, -0.000005}, {kMax, 1, -1}},
  };
  for (const auto& [p, key] : cases) EXPECT_EQ(weld_key(p), key) << p[0] << " " << p[1] << " " << p[2];
}

TEST(GpuMeshBuild, CornersWeldOnlyWithinTheRounding) {
  // The hinge at 30° with B's copy of the shared corner (0, 0, 0) nudged.
  for (const auto& [nudge, welds] : {std::pair{0.000014 - 0.000012, true}, std::pair{0.000016 - 0.000014, false}}) {
    ModelMesh m = hinge(30.0);
    // The nudge is 0.000002 in both cases; only the start differs. From 0.000012 to 0.000014 both
    // keys are 1, from 0.000014 to 0.000016 they are 1 and 2, so the rounded key decides and not
    // the distance.
    const double base = welds ? 0.000012 : 0.000014;
    m.positions[0] = {base, 0, 0};
    m.positions[3] = {base + nudge, 0, 0};
    const GpuMesh g = build_gpu_mesh(m, kBoxMesh);
    const double t = 30.0 * std::numbers::pi / 180.0;
    // A welded corner has a normal with y = -sin 15°, about -0.259, and an unwelded one has y = 0,
    // so 1e-4 tells them apart and leaves room for the small shift of the positions.
    const bool shared = std::abs(g.vertices[0].normal[1] + std::sin(t / 2)) < 1e-4;
    EXPECT_EQ(shared, welds) << base << " and " << base + nudge;
  }
}

TEST(GpuMeshBuild, DegenerateTriangleGetsAZeroNormalAndSpoilsNoNeighbour) {
  // A zero-area triangle alone at its positions, and one touching A.
  const ModelMesh m = mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 6, 6}, {7, 7, 7}, {0, 0, 0},
                               {1, 0, 0}, {2, 0, 0}},
                              {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
  const GpuMesh g = build_gpu_mesh(m, kBoxMesh);
  ASSERT_EQ(g.vertex_count, 9u);
  // Vertices 6 and 7 lie on A's corners 0 and 1, yet take nothing from A. Scaling a zero normal to
  // unit length would give NaN, which fails these checks as well.
  for (std::size_t i = 3; i < 9; ++i) expect_near(g.vertices[i].normal, {0, 0, 0}, "degenerate");
  for (std::size_t i = 0; i < 3; ++i) expect_near(g.vertices[i].normal, {0, 0, 1}, "neighbour");
}

TEST(GpuMeshBuild, EmitsCornersInIndexOrderWithLinearColours) {
  ModelMesh m = mesh_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{3, 1, 0}, {2, 9, 0}});
  m.colours = {{0.5f, -0.5f, 2.0f}, {0.04f, 0.04f, 0.04f}};
  const GpuMesh g = build_gpu_mesh(m, kBoxMesh);
  // The triangle with index 9 lies outside the vertex list and is left out.
  ASSERT_EQ(g.vertex_count, 3u);
  EXPECT_EQ(g.vertices[0].position, (Vec3f{0, 0, 1}));
  EXPECT_EQ(g.vertices[1].position, (Vec3f{1, 0, 0}));
  EXPECT_EQ(g.vertices[2].position, (Vec3f{0, 0, 0}));
  for (const GpuVertex& v : g.vertices) {
    // sRGB 0.5 is ((0.5 + 0.055) / 1.055)^2.4 = 0.214 in linear light; -0.5 and 2 are held to 0
    // and 1.
    EXPECT_NEAR(v.colour[0], 0.214041f, 1e-5);
    EXPECT_EQ(v.colour[1], 0.0f);
    EXPECT_NEAR(v.colour[2], 1.0f, 1e-6);
  }
  // 0.04 lies below 0.04045, the end of the curve's linear segment, where the value is simply
  // divided.
  EXPECT_NEAR(srgb_to_linear(0.04f), 0.04f / 12.92f, 1e-7);
  EXPECT_TRUE(build_gpu_mesh(ModelMesh{}, kBoxMesh).vertices.empty());
}

TEST(GpuMeshBuild, BoxWithoutNormalsKeepsSharpEdges) {
  const auto box = mesh::load_mesh(kBoxMesh);
  ASSERT_TRUE(box);
  const GpuMesh g = build_gpu_mesh(*box, kBoxMesh);
  // Twelve triangles of three corners give 36 vertices, though the box has only eight positions.
  // With two triangles a side, the top takes vertices 0 to 5 and the bottom 6 to 11.
  ASSERT_EQ(g.vertex_count, 36u);
  // Faces meet at 90°: every corner keeps its face's normal (the top is +z).
  for (std::size_t i = 0; i < 6; ++i) expect_near(g.vertices[i].normal, {0, 0, 1}, "top");
  for (std::size_t i = 6; i < 12; ++i) expect_near(g.vertices[i].normal, {0, 0, -1}, "bottom");
}

TEST(GpuPaintData, UniformsTargetsAndGrid) {
  const Rotation r{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
  const ViewUniforms u = make_uniforms(r, 300.0, 600, 400);
  EXPECT_EQ(u.r0, (std::array<float, 4>{0, -1, 0, 0}));
  EXPECT_EQ(u.r1, (std::array<float, 4>{1, 0, 0, 0}));
  // The scale of 300 is divided by half the width and half the height: 300 / 300 = 1 and 300 / 200
  // = 1.5. The 9 is the eye's distance, which the CPU projection uses too.
  EXPECT_EQ(u.proj, (std::array<float, 4>{1.0f, 1.5f, 9.0f, 0.0f}));
  EXPECT_EQ(u.depth, (std::array<float, 4>{5.0f, 13.0f, 0.0f, 0.0f}));

  const std::vector<std::tuple<float, float, std::uint32_t>> sizes = {
      {0.0f, 1.0f, 1}, {0.4f, 1.0f, 1}, {100.5f, 1.0f, 101}, {50.0f, 2.0f, 100}, {-3.0f, 1.0f, 1}, {33.3f, 1.5f, 50}};
  for (const auto& [points, scale, pixels] : sizes) EXPECT_EQ(target_pixels(points, scale), pixels) << points;

  const auto grid = grid_vertices(-1.05f);
  EXPECT_EQ(grid[0], (Vec3f{-1.6f, -1.6f, -1.05f}));
  EXPECT_EQ(grid[1], (Vec3f{-1.6f, 1.6f, -1.05f}));
  EXPECT_EQ(grid[2], (Vec3f{-1.6f, -1.6f, -1.05f}));
  EXPECT_EQ(grid[3], (Vec3f{1.6f, -1.6f, -1.05f}));
  EXPECT_NEAR(grid[35][1], 1.6f, 1e-6);
  // 36 positions of three floats with no padding: 36 × 12 = 432 bytes.
  EXPECT_EQ(sizeof grid, 432u);

  const ViewPaintData data;
  EXPECT_EQ(data.background, (std::array<std::uint8_t, 4>{246, 247, 249, 255}));
}

TEST(GpuSetUp, Haldora3dAsksForTheCpuOnlyWithExactlyThreeLetters) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"cpu", true}, {"CPU", true}, {"Cpu", true}, {"cPu", true}, {"cpu ", false}, {" cpu", false},
      {"gpu", false}, {"", false}, {nullptr, false}, {"cpux", false}, {"\xff\xfe", false}};
  for (const auto& [value, cpu] : cases) EXPECT_EQ(cpu_requested(value), cpu) << (value ? value : "(unset)");
}

TEST(GpuSetUp, FourSamplesOnlyWhenBothFormatsAllowThem) {
  EXPECT_EQ(choose_sample_count({true, true}), 4u);
  EXPECT_EQ(choose_sample_count({true, false}), 1u);
  EXPECT_EQ(choose_sample_count({false, true}), 1u);
  EXPECT_EQ(choose_sample_count({false, false}), 1u);
}

TEST(GpuSetUp, ProgramsAreValidGlsl330) {
  testkit::TempDir dir;
  for (const auto& stage : shaders::kStages) {
    // The validator picks the shader stage from the file's extension.
    const std::string name = std::string(stage.name) + (stage.vertex ? ".vert" : ".frag");
    {
      // The inner block closes the stream, and so writes its buffer out, before the validator
      // reads the file.
      std::ofstream out(dir / name);
      out << shaders::stage_source(stage);
    }
    // Linking needs the whole stage; -l links each alone so main is checked.
    const std::string command = "glslangValidator -l '" + (dir / name).string() + "' > '" +
                                (dir / (name + ".log")).string() + "' 2>&1";
    // A validator that cannot be started also gives a status other than 0, and the shell's message
    // lands in the log that the failure prints.
    const int status = std::system(command.c_str());
    std::ifstream log(dir / (name + ".log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << name << ":\n" << text;
  }
}

}  // namespace imu3d_gpu_mesh_test
