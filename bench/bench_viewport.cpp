// One frame of the IMU mapping wizard's 3D view: the attitude, the camera,
// the face panels, the navigation cube, the pick under the pointer, the
// hover chip, the overlays and the draw list. Headless there is no OpenGL,
// so the frame draws the housing on the CPU: with the largest housing (the
// Zoz, 44,100 vertices) that is the CPU frame; with the 12-triangle box it
// is what the frame costs besides the housing, which the GPU path leaves to
// the GPU.

#include <benchmark/benchmark.h>

#include "frame_times.hpp"
#include "imu3d/viewport/viewport.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace vp = haldora::imu3d::viewport;

// `turning`: the user drags the view round a little every frame, so that no
// frame shows the housing as the one before did.
void viewport_frame(benchmark::State& state, std::uint8_t model, std::size_t least_vertices, bool turning = false) {
  testkit::gui::FormHarness ui{ImVec2(800.0f, 600.0f)};
  vp::ImuViewState view;
  vp::ImuViewInput input;
  input.model = model;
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
  if (!view.mesh || view.mesh->positions.size() < least_vertices) {
    state.SkipWithError("the housing did not load");
    return;
  }
  // The GPU vertex stream, as the view keeps it on the GPU path.
  view.gpu_mesh = std::make_shared<const haldora::imu3d::gpu::GpuMesh>(
      haldora::imu3d::gpu::build_gpu_mesh(*view.mesh, view.mesh->key));
  bench_frames::FrameTimes frames;
  frame.dragged = turning;
  frame.drag_delta = turning ? ImVec2(1.0f, 0.0f) : ImVec2(0.0f, 0.0f);
  for (auto _ : state) {
    frame.time += frame.dt;
    frames.time([&] { ui.frame(draw); });
  }
  frames.report(state);
  state.counters["vertices"] = static_cast<double>(view.mesh->positions.size());
}
void BM_ViewportFrameZoz(benchmark::State& state) { viewport_frame(state, 2, 40000); }
BENCHMARK(BM_ViewportFrameZoz)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_ViewportFrameZozTurning(benchmark::State& state) { viewport_frame(state, 2, 40000, true); }
BENCHMARK(BM_ViewportFrameZozTurning)->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_ViewportFrameBox(benchmark::State& state) { viewport_frame(state, 255, 8); }
BENCHMARK(BM_ViewportFrameBox)->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

BENCHMARK_MAIN();
