// The 3D view's CPU drawing kept between frames: a frame drawn from the
// kept vertices writes exactly what a fresh drawing writes, and whatever
// the drawing depends on (the rotation, the projection, the colours, the
// mesh) makes it draw afresh.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "imu3d/viewport/viewport.hpp"
#include "testkit/gui/form_harness.hpp"

namespace haldora::imu3d::viewport {
namespace imu3d_cpu_cache_test {

struct Drawn {
  std::vector<ImDrawVert> vertices;
  std::vector<ImDrawIdx> indices;
};

Drawn copied(const ImDrawList& list) {
  Drawn out;
  out.vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
  out.indices.assign(list.IdxBuffer.begin(), list.IdxBuffer.end());
  return out;
}

// The vertices the drawing must write, from the sorted lit triangles and
// the colour function itself.
std::vector<ImDrawVert> expected_vertices(const ModelMesh& mesh, const Mat3& model, const Projection& projection,
                                          TriangleColour colour, ImVec2 uv) {
  std::vector<ImDrawVert> out;
  for (const LitTriangle& t : lit_triangles(mesh, model, projection)) {
    const Vec3f c = t.index < mesh.colours.size() ? mesh.colours[t.index] : Vec3f{0.6f, 0.6f, 0.6f};
    for (const ImVec2& p : t.points) out.push_back(ImDrawVert{p, uv, colour(c, t.shade)});
  }
  return out;
}

bool same_vertices(const std::vector<ImDrawVert>& a, const std::vector<ImDrawVert>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(ImDrawVert)) == 0;
}

bool same(const Drawn& a, const Drawn& b) {
  return a.vertices.size() == b.vertices.size() && a.indices == b.indices &&
         std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(ImDrawVert)) == 0;
}

// A housing with a triangle naming a missing vertex and fewer colours than
// triangles, besides the Zoz.
ModelMesh small_mesh() {
  ModelMesh mesh;
  mesh.positions = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.2}, {0.0, 1.0, -0.3}, {1.0, 1.0, 0.5}, {0.5, -1.0, 1.0}};
  mesh.triangles = {{0, 1, 2}, {1, 3, 2}, {0, 4, 1}, {2, 3, 9}};
  mesh.colours = {{0.2f, 0.4f, 0.6f}, {0.9f, 0.1f, 0.1f}};
  mesh.key = kBoxMesh;
  return mesh;
}

TEST(Imu3dCpuCache, AKeptDrawingWritesWhatAFreshOneWrites) {
  auto zoz = mesh::load_mesh(kZozMesh);
  ASSERT_TRUE(zoz.has_value()) << zoz.error();
  const ModelMesh small = small_mesh();
  testkit::gui::FormHarness ui{ImVec2(800.0f, 600.0f)};
  const Projection near = projection(ImRect({0.0f, 0.0f}, {480.0f, 360.0f}), 1.0);
  const Projection far = projection(ImRect({10.0f, 20.0f}, {490.0f, 380.0f}), 0.7);
  const Mat3 still = multiply(camera_rotation(23.8, -161.4), rot_x(5.0));
  const Mat3 turned = multiply(camera_rotation(24.3, -161.4), rot_x(5.0));
  struct Step {
    std::string what;
    const ModelMesh* mesh;
    Mat3 model;
    Projection projection;
    TriangleColour colour;
  };
  const std::vector<Step> steps = {
      {"first", &*zoz, still, near, shaded_colour},
      {"as before", &*zoz, still, near, shaded_colour},
      {"turned", &*zoz, turned, near, shaded_colour},
      {"turned again as before", &*zoz, turned, near, shaded_colour},
      {"moved and zoomed", &*zoz, turned, far, shaded_colour},
      {"other colours", &*zoz, turned, far, truncated_colour},
      {"other mesh", &small, turned, far, truncated_colour},
      {"back to the first", &*zoz, still, near, shaded_colour},
  };
  std::shared_ptr<CpuDrawCache> cache;
  for (const Step& step : steps) {
    Drawn kept, fresh;
    ui.frame([&](gui::DrawArea& area) {
      ImDrawList& painter = area.painter();
      const int before = painter.VtxBuffer.Size;
      draw_cpu_model(painter, *step.mesh, step.model, step.projection, cache, step.colour);
      ASSERT_GT(painter.VtxBuffer.Size, before) << step.what;
      kept = copied(painter);
      const std::vector<ImDrawVert> written(painter.VtxBuffer.begin() + before, painter.VtxBuffer.end());
      EXPECT_TRUE(same_vertices(written, expected_vertices(*step.mesh, step.model, step.projection, step.colour,
                                                           painter._Data->TexUvWhitePixel)))
          << step.what;
    });
    ui.frame([&](gui::DrawArea& area) {
      draw_cpu_model(area.painter(), *step.mesh, step.model, step.projection, step.colour);
      fresh = copied(area.painter());
    });
    EXPECT_TRUE(same(kept, fresh)) << step.what;
  }
  // The small mesh's triangle with a missing vertex is left out.
  ui.frame([&](gui::DrawArea& area) {
    ImDrawList& painter = area.painter();
    const int before = painter.VtxBuffer.Size;
    draw_cpu_model(painter, small, still, near, cache);
    EXPECT_EQ(painter.VtxBuffer.Size - before, 9);
  });
}

// A still view draws from what it kept: the second frame of the same view
// is the first one's picture, and turning the view changes it.
TEST(Imu3dCpuCache, TheViewKeepsItsDrawingWhileItStaysStill) {
  testkit::gui::FormHarness ui{ImVec2(800.0f, 600.0f)};
  ImuViewState state;
  ImuViewInput input;
  input.model = 2;
  FrameInput frame;
  frame.dt = 1.0 / 60.0;
  const auto draw = [&] {
    Drawn out;
    ui.frame([&](gui::DrawArea& area) {
      const ImRect rect{area.cursor(), {area.cursor().x + 480.0f, area.cursor().y + 360.0f}};
      (void)show_frame(state, area, rect, input, frame);
      out = copied(area.painter());
    });
    return out;
  };
  (void)draw();
  ASSERT_TRUE(state.mesh.has_value());
  const Drawn first = draw();
  ASSERT_NE(state.cpu_cache, nullptr);
  const std::shared_ptr<CpuDrawCache> kept = state.cpu_cache;
  EXPECT_TRUE(same(draw(), first));
  EXPECT_EQ(state.cpu_cache, kept);
  frame.dragged = true;
  frame.drag_delta = {6.0f, 0.0f};
  EXPECT_FALSE(same(draw(), first));
}

}  // namespace imu3d_cpu_cache_test
}  // namespace haldora::imu3d::viewport
