// One layout pass of the dock tree, as the docking area runs it every frame:
// the default arrangement, and a 64-deep chain of alternating splits whose
// fixed sizes make the vertical ones look at the minimum extent below them
// (panes repeat down the chain: the pass does not care).
#include <benchmark/benchmark.h>

#include "dock/show.hpp"
#include "dock_trees.hpp"
#include "dock/tree.hpp"

namespace {

using namespace haldora::dock;

void run_pass(benchmark::State& bench, DockState& state) {
  for (auto _ : bench) {
    state.layout = DockLayout{};
    std::vector<std::uint8_t> path;
    tree::compute_layout(state, state.tree, state.central_rect, path, state.layout);
    benchmark::DoNotOptimize(state.layout.leaves.data());
  }
  bench.counters["leaves"] = static_cast<double>(state.layout.leaves.size());
}

void DefaultTree(benchmark::State& bench) {
  DockState state;
  state.monitor_width = 1920.0f;
  state.available_rect = state.central_rect = ImRect(0, 0, 1920, 1000);
  build_default_tree(state);
  run_pass(bench, state);
}
BENCHMARK(DefaultTree);

void DeepTree(benchmark::State& bench) {
  DockState state;
  state.available_rect = state.central_rect = ImRect(0, 0, 1920, 1000);
  bench_dock::deep_tree(state);
  run_pass(bench, state);
}
BENCHMARK(DeepTree);

}  // namespace

BENCHMARK_MAIN();
