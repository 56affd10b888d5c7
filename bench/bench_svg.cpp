// SVG icon rendering: a typical 24-point icon at the sizes the program asks
// for most, the worst supersampled case (17 px drawn at 68 px and averaged
// in 4 × 4 blocks), and the largest pixel map the rasteriser is given
// (4096 × 4096), whose peak resident memory is reported as a counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "haldora/svg_icon/document.hpp"
#include "haldora/svg_icon/render.hpp"

namespace {

using namespace haldora::svg_icon;

// A folder-with-gear style icon: fills, a rounded rectangle, strokes with
// round caps and joins, arcs and an even-odd hole.
const std::string kIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="#1b6f8a" )"
    R"(stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="M3 6.5A1.5 1.5 0 0 1 4.5 5H9l2 2h8.5A1.5 1.5 0 0 1 21 8.5v9a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5z" fill="#e8f4f8"/>)"
    R"(<circle cx="15" cy="13.5" r="2.2"/>)"
    R"(<path d="M15 10v-1M15 18v-1M18.5 13.5h1M10.5 13.5h1M17.5 11l.7-.7M11.8 16.7l.7-.7M17.5 16l.7.7M11.8 10.3l.7.7"/>)"
    R"(<path fill-rule="evenodd" stroke="none" fill="#1b6f8a" d="M5 15h3v3H5z M6 16h1v1H6z"/>)"
    R"(<rect x="4" y="9" width="5" height="4" rx="1" fill="#ffffff"/></svg>)";

const std::string kPixelIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" shape-rendering="crispEdges">)"
    R"(<rect x="2" y="2" width="20" height="20" fill="#404040"/><rect x="4" y="4" width="16" height="16" fill="#00aaaa"/>)"
    R"(<path d="M6 6h4v4H6zM14 6h4v4h-4zM6 14h12v4H6z" fill="white"/></svg>)";

void BM_ParseIcon(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(parse(kIcon));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kIcon.size()));
}
BENCHMARK(BM_ParseIcon);

void BM_RenderIcon(benchmark::State& state) {
  const SvgIcon icon = *parse(kIcon);
  for (auto _ : state) benchmark::DoNotOptimize(render(icon, static_cast<float>(state.range(0))));
}
BENCHMARK(BM_RenderIcon)->Arg(24)->Arg(48)->Unit(benchmark::kMicrosecond);

void BM_RenderPixelIconSupersampled(benchmark::State& state) {
  const SvgIcon icon = *parse(kPixelIcon);
  for (auto _ : state) benchmark::DoNotOptimize(render(icon, 17.0f));
}
BENCHMARK(BM_RenderPixelIconSupersampled)->Unit(benchmark::kMicrosecond);

long peak_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_DrawLargestMap(benchmark::State& state) {
  const SvgIcon icon = *parse(kIcon);
  const long before = peak_kib();
  for (auto _ : state) benchmark::DoNotOptimize(draw_shapes(icon, 4096, 4096));
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_kib()) / 1024.0;
  state.counters["peak_growth_MiB"] = static_cast<double>(peak_kib() - before) / 1024.0;
}
BENCHMARK(BM_DrawLargestMap)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
