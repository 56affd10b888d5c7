// The still-moment search runs over every sample of a log. 4,000,000 samples
// (11 hours at 100 a second: 20 s parked, 10 s driving, over and over),
// given in time order and newest first. In time order the samples are read
// in place: the largest allocation stays far below the log's size. Newest
// first they are sorted into one copy. The aim is under 2 s for each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "imu_mapping/from_log.hpp"

// Records the largest single allocation, which shows whether the log was
// copied.
namespace {
std::atomic<std::size_t> g_largest{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace im = haldora::imu_mapping;
constexpr std::size_t kSamples = 4'000'000;

const std::vector<im::ImuSample>& log_in_order() {
  static const std::vector<im::ImuSample> log = [] {
    std::vector<im::ImuSample> out;
    out.reserve(kSamples);
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    auto noise = [&state] {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      return (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 0.004;
    };
    for (std::size_t i = 0; i < kSamples; ++i) {
      const double t = static_cast<double>(i) / 100.0;
      const double phase = std::fmod(t, 30.0);
      const double tilt = phase < 20.0 ? 0.05 * std::floor(t / 30.0) : 0.3 * std::sin(phase);
      im::ImuSample s;
      s.time = t;
      s.accel = {std::sin(tilt) + noise(), noise(), std::cos(tilt) + noise()};
      s.gyro = haldora_services::imu::maths::Vec3{noise(), noise(), phase < 20.0 ? noise() : 20.0 * tilt};
      out.push_back(s);
    }
    return out;
  }();
  return log;
}

void run(benchmark::State& state, const std::vector<im::ImuSample>& log) {
  std::size_t moments = 0;
  g_largest.store(0);
  for (auto _ : state) {
    const auto found = im::from_log::find_still_moments(log);
    moments = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  const double log_bytes = static_cast<double>(log.size() * sizeof(im::ImuSample));
  state.counters["moments"] = static_cast<double>(moments);
  state.counters["largest_alloc_MB"] = static_cast<double>(g_largest.load()) / 1e6;
  state.counters["log_copied"] = static_cast<double>(g_largest.load()) >= log_bytes ? 1.0 : 0.0;
}

void BM_StillMomentsInOrder(benchmark::State& state) { run(state, log_in_order()); }

void BM_StillMomentsNewestFirst(benchmark::State& state) {
  static const std::vector<im::ImuSample> reversed(log_in_order().rbegin(), log_in_order().rend());
  run(state, reversed);
}

BENCHMARK(BM_StillMomentsInOrder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StillMomentsNewestFirst)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
