#pragma once
// Times of single frames inside a benchmark loop, reported as the median and
// the 99th percentile: a frame budget is about the slow frames, which a mean
// over the iterations hides. The benches that use it run 1,000 frames
// (Iterations(1000)).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench_frames {

class FrameTimes {
 public:
  // Times `work` as one frame.
  template <class Work>
  void time(Work&& work) {
    const auto a = std::chrono::steady_clock::now();
    work();
    const auto b = std::chrono::steady_clock::now();
    ms_.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }

  // The q-quantile (0..1) of the frames timed so far; 0 without frames.
  [[nodiscard]] double quantile(double q) const {
    if (ms_.empty()) return 0.0;
    std::vector<double> v = ms_;
    std::sort(v.begin(), v.end());
    const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(k, v.size() - 1)];
  }

  void report(benchmark::State& state) const {
    state.counters["median_ms"] = quantile(0.5);
    state.counters["p99_ms"] = quantile(0.99);
    state.counters["max_ms"] = quantile(1.0);
    state.counters["frames"] = static_cast<double>(ms_.size());
  }

 private:
  std::vector<double> ms_;
};

}  // namespace bench_frames
