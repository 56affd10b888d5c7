// The scope's channel series at scale.
//
// A series of 100 million samples (10 kHz over 10,000 s, a random walk of
// whole numbers) is made once per process for the first four cases:
// - BM_BuildSummaryLevels: the min/max levels of its values (samples_per_s).
// - BM_VisiblePoints/ms:<window>/moving:<0|1>: the points to draw on 2,000
//   buckets for windows from the whole span down to 1 ms, the same window
//   every call (as a chart redraws) or a new random one (time per call,
//   median_us and p99_us of the calls; points: the largest list returned).
// - BM_StatsBetween/ms:<window>/moving:<0|1>: statistics between two
//   cursors over the same windows (time per call), with the elements one
//   range query visited at most (visits_max) against 7 per level at each end
//   plus 8 (visits_bound).
// - BM_DecodeLog: a log from bench_export's generator (1,000 MB unless
//   HALDORA_BENCH_LOG_MB says otherwise; HALDORA_BENCH_LOG names a file
//   generated once and kept) decoded into series with its 320 signals, then
//   the process's anonymous and file-backed resident memory (RssAnon_MiB,
//   RssFile_MiB) and the sizes of the series held in memory and in mapped
//   spill files. Run it alone (--benchmark_filter=BM_DecodeLog) so the
//   100-million-sample series is not counted with it.
//
// Run: build/bench/bench_scope_series

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "export_log.hpp"
#include "peak_memory.hpp"
#include "random_walk.hpp"
#include "scope/extract.hpp"
#include "scope/series.hpp"

namespace {

namespace sc = haldora::scope;
namespace sd = haldora::scope::data;

constexpr std::size_t kSamples = 100'000'000;
constexpr double kRate = 10'000.0;  // samples per second
constexpr std::size_t kWidth = 2'000;

const sc::ChannelSeries& big_series() {
  static const sc::ChannelSeries series = [] {
    sc::ChannelSeries s;
    std::vector<double> times, values;
    bench_scope::random_walk(times, values, kSamples, kRate, 0x9E3779B97F4A7C15ull);
    s.times = sc::SeriesColumn<double>(std::move(times));
    s.values = sc::SeriesColumn<double>(std::move(values));
    sc::build_summary_levels(s);
    return s;
  }();
  return series;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(k, v.size() - 1)];
}

double span_seconds() { return static_cast<double>(kSamples - 1) / kRate; }

// Window starts for a width, fixed by the seed: one (the window a chart
// redraws every frame) or 1,024 (a window moved far between calls, whose
// data is mostly not in the caches).
std::vector<double> window_starts(double width, bool moving) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> start(0.0, std::max(0.0, span_seconds() - width));
  std::vector<double> out(moving ? 1024 : 1);
  for (double& s : out) s = start(rng);
  return out;
}

double window_of(const benchmark::State& state) {
  return state.range(0) == 0 ? span_seconds() : static_cast<double>(state.range(0)) / 1000.0;
}

void BM_BuildSummaryLevels(benchmark::State& state) {
  const auto values = big_series().values.span();
  for (auto _ : state) {
    auto levels = sc::summary_levels_of(values);
    benchmark::DoNotOptimize(levels.data());
  }
  state.counters["samples_per_s"] =
      benchmark::Counter(static_cast<double>(values.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VisiblePoints(benchmark::State& state) {
  const auto& s = big_series();
  const double width = window_of(state);
  const auto starts = window_starts(width, state.range(1) != 0);
  std::size_t i = 0, most = 0;
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    const double t0 = starts[i++ % starts.size()];
    const auto begin = std::chrono::steady_clock::now();
    auto points = sd::visible_points(s, t0, t0 + width, kWidth);
    benchmark::DoNotOptimize(points.data());
    if (us.size() < us.capacity())
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    most = std::max(most, points.size());
  }
  state.counters["points"] = static_cast<double>(most);
  state.counters["median_us"] = percentile(us, 0.5);
  state.counters["p99_us"] = percentile(us, 0.99);
}

void BM_StatsBetween(benchmark::State& state) {
  const auto& s = big_series();
  const double width = window_of(state);
  const auto starts = window_starts(width, state.range(1) != 0);
  std::size_t i = 0;
  for (auto _ : state) {
    const double t0 = starts[i++ % starts.size()];
    benchmark::DoNotOptimize(sd::stats_between(s, t0 + width, t0));
  }
  // Range queries over 1,024 windows of the width, counted apart from the
  // timing.
  const auto times = s.times.span();
  std::uint64_t most = 0;
  for (double t0 : window_starts(width, true)) {
    const auto first = static_cast<std::size_t>(std::lower_bound(times.begin(), times.end(), t0) - times.begin());
    const auto end =
        static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t0 + width) - times.begin());
    if (first >= end) continue;
    std::uint64_t visits = 0;
    (void)sd::range_stats_counted(s, first, end, visits);
    most = std::max(most, visits);
  }
  state.counters["visits_max"] = static_cast<double>(most);
  state.counters["visits_bound"] = static_cast<double>(7 * 2 * s.summary_levels.size() + 8);
}

void BM_DecodeLog(benchmark::State& state) {
  std::uint64_t mb = 1000;
  if (const char* e = std::getenv("HALDORA_BENCH_LOG_MB")) mb = std::strtoull(e, nullptr, 10);
  std::filesystem::path log;
  bool keep = false;
  if (const char* given = std::getenv("HALDORA_BENCH_LOG")) {
    log = given;
    keep = true;
    if (!std::filesystem::exists(log)) bench_export_log::generate_log(mb, log);
  } else {
    log = bench_export_log::generate_log(
        mb, std::filesystem::temp_directory_path() / ("haldora-bench-scope-" + std::to_string(::getpid()) + ".zvd"));
  }
  auto reader = zvd::reader::open_file(log);
  if (!reader) {
    state.SkipWithError("log does not open");
    return;
  }
  const double anon_before = static_cast<double>(bench_memory::status_kib("RssAnon")) / 1024.0;
  double in_memory = 0, mapped = 0, samples = 0, anon = 0, file = 0;
  for (auto _ : state) {
    auto progress = std::make_shared<haldora::common::JobProgress>();
    auto x = sd::extract_series(*reader, *bench_export_log::selection(), progress);
    if (!x) {
      state.SkipWithError(x.error().c_str());
      break;
    }
    anon = static_cast<double>(bench_memory::status_kib("RssAnon")) / 1024.0;
    file = static_cast<double>(bench_memory::status_kib("RssFile")) / 1024.0;
    for (const auto& s : x->series) {
      double bytes = static_cast<double>(s.times.size() + s.values.size()) * 8.0;
      if (s.raw_values) bytes += static_cast<double>(s.raw_values->size()) * 8.0;
      for (const auto& level : s.summary_levels) bytes += static_cast<double>(level.size()) * 32.0;
      (s.times.mapped() ? mapped : in_memory) += bytes;
      samples += static_cast<double>(s.times.size());
    }
  }
  if (!keep) std::filesystem::remove(log);
  state.counters["log_MB"] = static_cast<double>(mb);
  state.counters["samples_M"] = samples / 1e6;
  state.counters["RssAnon_before_MiB"] = anon_before;
  state.counters["RssAnon_MiB"] = anon;
  state.counters["RssFile_MiB"] = file;
  state.counters["series_in_memory_MiB"] = in_memory / 1048576.0;
  state.counters["series_mapped_MiB"] = mapped / 1048576.0;
}

}  // namespace

BENCHMARK(BM_BuildSummaryLevels)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: the window in milliseconds (0: the whole span).
// Arguments: the window in milliseconds (0: the whole span), and whether it
// moves to a random place between calls.
BENCHMARK(BM_VisiblePoints)
    ->ArgNames({"ms", "moving"})
    ->ArgsProduct({{0, 1'000'000, 10'000, 100, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatsBetween)
    ->ArgNames({"ms", "moving"})
    ->ArgsProduct({{0, 1'000'000, 10'000, 100, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeLog)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
