// One frame of the IMU mapping wizard's 3D view with the largest housing
// (the Zoz, 44,100 vertices) whose GPU vertex stream is already built: the
// attitude, the camera, the face panels, the navigation cube, the pick under
// the pointer, the hover chip and the draw list. Headless, so the OpenGL
// upload and render of the GPU path are not part of it: this is the frame's
// CPU side.

#include <benchmark/benchmark.h>

#include "imu3d/viewport/viewport.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace vp = haldora::imu3d::viewport;

void BM_ViewportFrame(benchmark::State& state) {
  testkit::gui::FormHarness ui{ImVec2(800.0f, 600.0f)};
  vp::ImuViewState view;
  vp::ImuViewInput input;
  input.model = 2;
  input.selectable_faces = {3, 4, 5, 6};
  input.highlights = {{1, {40, 110, 220, 255}}};
  input.attitude = vp::multiply(vp::rot_y(-8.0), vp::rot_x(5.0));
  ImRect rect;
  vp::FrameInput frame;
  frame.dt = 1.0 / 60.0;
  const auto draw = [&](haldora::gui::DrawArea& area) {
    rect = {area.cursor(), {area.cursor().x + 480.0f, area.cursor().y + 360.0f}};
    frame.pointer = rect.GetCenter();
    frame.hovered = true;
    benchmark::DoNotOptimize(vp::show_frame(view, area, rect, input, frame));
  };
  ui.frame(draw);
  if (!view.mesh || view.mesh->positions.size() < 40000) {
    state.SkipWithError("the Zoz housing did not load");
    return;
  }
  // The GPU vertex stream, as the view keeps it on the GPU path.
  view.gpu_mesh = std::make_shared<const haldora::imu3d::gpu::GpuMesh>(
      haldora::imu3d::gpu::build_gpu_mesh(*view.mesh, view.mesh->key));
  for (auto _ : state) {
    frame.time += frame.dt;
    ui.frame(draw);
  }
  state.counters["vertices"] = static_cast<double>(view.mesh->positions.size());
}
BENCHMARK(BM_ViewportFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
