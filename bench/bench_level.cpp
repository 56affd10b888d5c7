// The stillness test the IMU Mapping pane runs every frame while it
// measures: a copy of the sample window (10 s at 1 kHz) and the test over
// its last three seconds.

#include <benchmark/benchmark.h>

#include <cmath>

#include "imu_mapping/measure.hpp"

namespace {

void BM_StillnessNow(benchmark::State& state) {
  haldora::imu_mapping::ImuMappingSession session;
  const int rate = 1000;
  for (int i = 0; i <= 10 * rate; ++i) {
    const double t = static_cast<double>(i) / rate;
    // A still logger with a little sensor noise and complete gyro values.
    const double noise = 0.001 * std::sin(i * 12.9898);
    session.sample_window.push_back({t, {noise, -noise, 1.0 + noise}, haldora_services::imu::maths::Vec3{0.1, 0.2, noise}});
  }
  for (auto _ : state) {
    auto verdict = haldora::imu_mapping::measure::stillness_now(session);
    benchmark::DoNotOptimize(verdict);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(session.sample_window.size()));
}
BENCHMARK(BM_StillnessNow)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
