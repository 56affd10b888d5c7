// What the discard-and-rerun of a tool strip costs: one frame of a pane with
// a strip of eight icon-and-name buttons while its width stays put (no
// rerun), against frames that flip the strip between names and icons (one
// discarded pass and its rerun each; counter "reruns" per frame).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace wf = haldora::editors::winforms;

std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  return b;
}

void strip_frames(benchmark::State& state, bool flip) {
  testkit::gui::FormHarness ui;
  auto table = std::make_shared<wf::PictureTable>();
  (*table)["icon"] = png_header(16, 16);
  wf::use_pictures(ui.context(), table);
  float right = 2000.0f;
  auto draw = [&](haldora::gui::DrawArea& area) {
    const ImRect strip{{0.0f, 0.0f}, {right, 30.0f}};
    wf::ToolStripCursor cursor{&area, strip, strip, 3.0f};
    for (int i = 0; i < 8; ++i) (void)wf::tool_strip_button(cursor, "Export all", "icon");
  };
  for (int i = 0; i < 4; ++i) ui.frame(draw);
  const int before = ui.reruns();
  bool narrow = false;
  for (auto _ : state) {
    if (flip) {
      narrow = !narrow;
      right = narrow ? 100.0f : 2000.0f;
    }
    benchmark::DoNotOptimize(&ui.frame(draw));
  }
  state.counters["reruns"] =
      benchmark::Counter(static_cast<double>(ui.reruns() - before), benchmark::Counter::kAvgIterations);
}

void BM_StripSteady(benchmark::State& state) { strip_frames(state, false); }
void BM_StripFlipping(benchmark::State& state) { strip_frames(state, true); }
BENCHMARK(BM_StripSteady);
BENCHMARK(BM_StripFlipping);

}  // namespace

BENCHMARK_MAIN();
