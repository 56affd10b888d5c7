// The scope's cursor measurements at scale: 320 channels of 1.2 million
// samples each (1 kHz over 1,200 s, random walks). To keep memory near 160
// MB, 8 distinct series are shared round-robin by the 320 channels; each
// channel is still measured on its own, as the cache does.
// - BM_CursorCacheRebuild: the cache made again after a cursor moved (time
//   per rebuild for all 320 channels; rebuilds counts them).
// - BM_PlayheadOnlyFrame: a frame in which only the playhead moved; the
//   rebuilds counter must stay 0.
//
// Run: build/bench/bench_scope_cursors

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "random_walk.hpp"
#include "scope/measurements.hpp"

namespace {

namespace sc = haldora::scope;

constexpr std::size_t kChannels = 320;
constexpr std::size_t kSamples = 1'200'000;
constexpr std::size_t kDistinct = 8;

sc::ScopeState& big_scope() {
  static sc::ScopeState scope = [] {
    sc::ScopeState s;
    std::vector<std::shared_ptr<const sc::ChannelSeries>> series;
    for (std::size_t k = 0; k < kDistinct; ++k) {
      auto one = std::make_shared<sc::ChannelSeries>();
      std::vector<double> times, values;
      bench_scope::random_walk(times, values, kSamples, 1000.0, 0x9E3779B97F4A7C15ull + k);
      one->times = sc::SeriesColumn<double>(std::move(times));
      one->values = sc::SeriesColumn<double>(std::move(values));
      sc::build_summary_levels(*one);
      series.push_back(one);
    }
    for (std::size_t k = 0; k < kChannels; ++k) {
      sc::ScopeChannel c;
      c.series = series[k % kDistinct];
      s.channels.push_back(c);
    }
    s.data_time_range = std::pair{0.0, (kSamples - 1) / 1000.0};
    return s;
  }();
  return scope;
}

void BM_CursorCacheRebuild(benchmark::State& state) {
  sc::ScopeState& scope = big_scope();
  scope.cursors.b = 1000.0;
  double a = 10.0;
  const auto before = sc::measurement_rebuilds();
  for (auto _ : state) {
    a += 0.37;  // a cursor moved
    scope.cursors.a = a;
    sc::refresh_measurements(scope);
    benchmark::DoNotOptimize(scope.cursors.measurements.data());
  }
  state.counters["rebuilds"] = static_cast<double>(sc::measurement_rebuilds() - before);
  state.counters["channels"] = kChannels;
}
BENCHMARK(BM_CursorCacheRebuild)->Unit(benchmark::kMillisecond);

void BM_PlayheadOnlyFrame(benchmark::State& state) {
  sc::ScopeState& scope = big_scope();
  scope.cursors.a = 10.0;
  scope.cursors.b = 1000.0;
  sc::refresh_measurements(scope);
  const auto before = sc::measurement_rebuilds();
  for (auto _ : state) {
    scope.playback.playhead += 0.016;
    benchmark::DoNotOptimize(sc::refresh_measurements(scope));
  }
  state.counters["rebuilds"] = static_cast<double>(sc::measurement_rebuilds() - before);
}
BENCHMARK(BM_PlayheadOnlyFrame);

}  // namespace

BENCHMARK_MAIN();
