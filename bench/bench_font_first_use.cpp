// The passes around a font size's first use, as the program's window loop
// runs them: the program's fonts loaded, the form families installed and
// their first size drawn (as after the first frames), then a pane that
// draws a form family at a size not drawn before. Built on the spot, the
// next pass rasterises the whole atlas again before it draws; built on the
// worker (the program's way), the passes go on with the stand-in until the
// new atlas is taken in. Each pass is timed (the loop's wait between passes
// is not): max_ms is the stutter the user sees. Counters also give the
// passes until the size was drawn.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "frame_times.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/gui/fonts.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace wf = haldora::editors::winforms;

void first_use(benchmark::State& state, bool background) {
  bench_frames::FrameTimes frames;
  double passes = 0.0;
  for (auto _ : state) {
    testkit::gui::FormHarness ui;
    haldora::gui::load_fonts(*ImGui::GetIO().Fonts, 13.0f);
    auto& fonts = ui.context().fonts();
    if (background) fonts.build_in_background([] {});
    const auto drawn = [&](wf::FormFontFamily family, float points) {
      bool own = false;
      ui.frame([&](haldora::gui::DrawArea& area) {
        const haldora::gui::FontId id = wf::form_font(ui.context(), family, points);
        const haldora::gui::ResolvedFont font = wf::resolve_font(ui.context(), id);
        area.painter().AddText(font.font, font.size, {10.0f, 10.0f}, IM_COL32_BLACK, "Channels 通道");
        own = !id.proportional() && font.font != ImGui::GetIO().Fonts->Fonts[0];
      });
      return own;
    };
    // The program's first frames: the form font at its usual size.
    for (int i = 0; i < 2'000 && !drawn(wf::FormFontFamily::MsSansSerif, 8.25f); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A pane opens that draws in a size not drawn before.
    int pass = 0;
    for (bool done = false; !done && pass < 2'000; ++pass) {
      frames.time([&] { done = drawn(wf::FormFontFamily::SegoeUi, 14.0f); });
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    passes += pass;
  }
  frames.report(state);
  state.counters["passes"] = passes / static_cast<double>(state.iterations());
}

void BM_FirstUseOnTheSpot(benchmark::State& state) { first_use(state, false); }
BENCHMARK(BM_FirstUseOnTheSpot)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstUseOnTheWorker(benchmark::State& state) { first_use(state, true); }
BENCHMARK(BM_FirstUseOnTheWorker)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
