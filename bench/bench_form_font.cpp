// The form font's normal path (the family already installed: one look-up
// in the context's font set), and the atlas build that installing the form
// families with their Chinese face costs once per context, with the bytes
// of the atlas texture it makes (counter "texture_bytes").

#include <benchmark/benchmark.h>

#include <chrono>

#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/gui/fonts.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace wf = haldora::editors::winforms;

void BM_FormFontInstalled(benchmark::State& state) {
  testkit::gui::FormHarness ui;
  ui.frame([&](auto&) { (void)wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f); });
  ui.frame([&](auto&) {
    const auto family = static_cast<wf::FormFontFamily>(state.range(0));
    for (auto _ : state) {
      benchmark::DoNotOptimize(wf::form_font(ui.context(), family, 8.25f));
    }
  });
}
BENCHMARK(BM_FormFontInstalled)->Arg(0)->Arg(4);

// The first pass after the form families are asked for at the form size:
// the families' atlas fonts (each face with the common Chinese set and the
// catalog's characters merged in) are built, over the program's own fonts.
void BM_FormAtlasBuild(benchmark::State& state) {
  double texture_bytes = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    testkit::gui::FormHarness ui;
    if (state.range(0) != 0) haldora::gui::load_fonts(*ImGui::GetIO().Fonts, 13.0f);
    ui.frame([&](auto&) { (void)wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f); });
    ui.frame([&](auto&) {
      for (std::uint8_t f = 0; f < 5; ++f) {
        (void)wf::resolve_font(ui.context(), wf::form_font(ui.context(), static_cast<wf::FormFontFamily>(f), 8.25f));
      }
    });
    state.ResumeTiming();
    benchmark::DoNotOptimize(ui.context().begin_pass());
    state.PauseTiming();
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    texture_bytes = static_cast<double>(atlas.TexWidth) * atlas.TexHeight * 4.0;
    state.ResumeTiming();
  }
  state.counters["texture_bytes"] = texture_bytes;
}
BENCHMARK(BM_FormAtlasBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
