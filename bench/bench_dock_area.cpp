// The whole docking area drawn headless, once per iteration, as the program
// draws it every frame: the default arrangement of a 1920 × 1000 window, and
// a 64-deep chain of splits. Target: well under 0.5 ms a frame.
#include <benchmark/benchmark.h>

#include "dock/show.hpp"
#include "dock_area_host.hpp"
#include "dock_trees.hpp"

namespace {

using namespace haldora::dock;

void run(benchmark::State& bench, DockState& state) {
  dock_test::AreaHarness area({1920.0f, 1000.0f});
  area.state = std::move(state);
  area.ui.move_mouse({960.0f, 500.0f});
  area.frames(3);  // windows settle
  for (auto _ : bench) {
    area.frame();
    benchmark::DoNotOptimize(area.state.layout.leaves.data());
  }
  bench.counters["leaves"] = static_cast<double>(area.state.layout.leaves.size());
}

void DefaultArrangement(benchmark::State& bench) {
  DockState state;
  state.monitor_width = 1920.0f;
  state.available_rect = state.central_rect = ImRect(0, 0, 1920, 1000);
  build_default_tree(state);
  run(bench, state);
}
BENCHMARK(DefaultArrangement)->Unit(benchmark::kMicrosecond);

void DeepTree(benchmark::State& bench) {
  DockState state;
  state.available_rect = state.central_rect = ImRect(0, 0, 1920, 1000);
  bench_dock::deep_tree(state);
  run(bench, state);
}
BENCHMARK(DeepTree)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
