// Saving a layout happens inside the frame of the OK click: building the
// current layout from the dock, writing its text, and the temporary file
// flushed to disk and renamed over the target. Reading and applying a saved
// layout is measured beside it, as the Layout menu runs it in a frame too.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "layout/apply.hpp"
#include "dock/show.hpp"
#include "layout/files.hpp"

namespace {

using namespace haldora;

dock::DockState arranged() {
  dock::DockState state;
  state.monitor_width = 1920.0f;
  state.available_rect = state.central_rect = ImRect(0, 0, 1920, 1000);
  dock::build_default_tree(state);
  for (const dock::PaneKind& pane : dock::standard_panes()) dock::open_pane(state, pane);
  return state;
}

std::filesystem::path bench_folder() {
  const auto folder = std::filesystem::temp_directory_path() / "haldora-bench-layouts";
  std::filesystem::create_directories(folder);
  return folder;
}

void BuildAndSerialise(benchmark::State& bench) {
  const dock::DockState state = arranged();
  std::size_t bytes = 0;
  for (auto _ : bench) {
    const std::string text = layout::layout_json_text(layout::current_layout(state));
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  bench.counters["bytes"] = static_cast<double>(bytes);
}

// The whole save with the flush to disk: what the OK click costs the frame.
void SaveWithFsync(benchmark::State& bench) {
  const dock::DockState state = arranged();
  const auto folder = bench_folder();
  for (auto _ : bench) {
    const auto written = layout::write_layout(folder, "Bench", layout::current_layout(state));
    if (!written) bench.SkipWithError(written.error().c_str());
  }
  std::filesystem::remove_all(folder);
}

void ReadAndApply(benchmark::State& bench) {
  const dock::DockState source = arranged();
  const std::string text = layout::layout_json_text(layout::current_layout(source));
  for (auto _ : bench) {
    dock::DockState state;
    const auto read = layout::read_layout_json(text);
    dock::layouts::apply_dock_layout(state, *read);
    benchmark::DoNotOptimize(state.tree.node.index());
  }
}

}  // namespace

BENCHMARK(BuildAndSerialise);
BENCHMARK(SaveWithFsync)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadAndApply);
BENCHMARK_MAIN();
