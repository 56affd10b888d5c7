// One CPU frame of the largest housing (the Zoz, 44,100 vertices) as the 3D
// view draws it without the GPU: every vertex turned and projected, the
// triangles sorted farthest first and shaded, and all of them written into
// one toolkit mesh.

#include <benchmark/benchmark.h>

#include "imu3d/viewport/viewport.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace vp = haldora::imu3d::viewport;

void BM_CpuMeshFrame(benchmark::State& state) {
  auto loaded = haldora::imu3d::mesh::load_mesh(haldora::imu3d::kZozMesh);
  if (!loaded) {
    state.SkipWithError(loaded.error().c_str());
    return;
  }
  testkit::gui::FormHarness ui{ImVec2(800.0f, 600.0f)};
  const ImRect view{{0.0f, 0.0f}, {480.0f, 360.0f}};
  const vp::Projection projection = vp::projection(view, 1.0);
  double yaw = 23.8;
  for (auto _ : state) {
    yaw += 0.5;  // a turning camera: the sort order changes
    const vp::Mat3 model = vp::multiply(vp::camera_rotation(yaw, -161.4), vp::rot_x(5.0));
    ui.frame([&](haldora::gui::DrawArea& area) { vp::draw_cpu_model(area.painter(), *loaded, model, projection); });
  }
  state.counters["vertices"] = static_cast<double>(loaded->positions.size());
}
BENCHMARK(BM_CpuMeshFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
