// Reading a log recorded on the vehicle for the mounting: a 1 h log at
// 100 Hz and an 8 h log at 400 Hz (accelerometer and gyroscope axes, the
// vehicle parked still for 10 s every minute and driving in between). The
// log is written to a temporary file once per size; each iteration reads
// it, rebuilds the samples and searches the still stretches. Reported: the
// log's size and bytes per second, and the process's peak resident memory,
// and the CPU-seconds and peak memory of the reading alone.

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "imu_fixture.hpp"
#include "imu_mapping/from_log_job.hpp"
#include "testkit/zvd_config.hpp"
#include "testkit/zvd_log.hpp"
#include "peak_memory.hpp"

namespace {

namespace fs = std::filesystem;

// Writes the log sector by sector, never holding it whole.
fs::path write_log(double hours, int hz) {
  const fs::path path = fs::temp_directory_path() / ("haldora-bench-from-log-" + std::to_string(static_cast<int>(hours)) +
                                                    "h-" + std::to_string(hz) + "hz.zvd");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto config = testkit::zvd_config::config_area(imu_test::imu_zvd_config({"Bench", imu_test::mounting()}));
  out.write(reinterpret_cast<const char*>(config.data()), static_cast<std::streamsize>(config.size()));
  const auto samples = static_cast<std::uint64_t>(hours * 3600.0 * hz);
  const std::uint64_t ticks_per_sample = 100000 / static_cast<std::uint64_t>(hz);  // 10 µs ticks
  std::vector<testkit::LogBytes> records;
  const auto flush = [&] {
    for (const auto& sector : testkit::pack_sectors(records))
      out.write(reinterpret_cast<const char*>(sector.data()), static_cast<std::streamsize>(sector.size()));
    records.clear();
  };
  for (std::uint64_t i = 0; i < samples; ++i) {
    const auto stamp = static_cast<std::uint32_t>(i * ticks_per_sample);  // wraps as a logger's does
    const double t = static_cast<double>(i) / hz;
    const bool parked = std::fmod(t, 60.0) < 10.0;
    const double k = static_cast<double>(i);
    const float ax = parked ? 0.02f : static_cast<float>(0.3 * std::sin(k * 0.37));
    const float ay = parked ? -0.01f : static_cast<float>(0.2 * std::cos(k * 0.53));
    const float az = parked ? 0.999f : static_cast<float>(1.0 + 0.2 * std::sin(k * 0.71));
    records.push_back(testkit::sample_f32(imu_test::kGyroX, stamp, 0.1f));
    records.push_back(testkit::sample_f32(imu_test::kGyroY, stamp, -0.1f));
    records.push_back(testkit::sample_f32(imu_test::kGyroZ, stamp, parked ? 0.05f : 3.0f));
    records.push_back(testkit::sample_f32(imu_test::kAccelX, stamp, ax));
    records.push_back(testkit::sample_f32(imu_test::kAccelY, stamp, ay));
    records.push_back(testkit::sample_f32(imu_test::kAccelZ, stamp, az));
    if (records.size() >= 6000) flush();
  }
  flush();
  return path;
}

void BM_FromLog(benchmark::State& state) {
  const double hours = static_cast<double>(state.range(0));
  const int hz = static_cast<int>(state.range(1));
  const fs::path log = write_log(hours, hz);
  const auto bytes = fs::file_size(log);
  std::size_t stretches = 0;
  bench_memory::reset_peak();
  const double cpu_before = bench_memory::process_cpu_seconds();
  for (auto _ : state) {
    auto result = haldora::imu_mapping::from_log::read_log(log);
    if (!result) {
      state.SkipWithError(result.error().str().c_str());
      break;
    }
    stretches = result->stretches.size();
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
  state.counters["log_mb"] = static_cast<double>(bytes) / 1e6;
  state.counters["stretches"] = static_cast<double>(stretches);
  state.counters["peak_rss_mb"] = bench_memory::process_peak_mib();
  // The reading's own: CPU-seconds of every thread and the resident peak
  // while the log was read (the log's writing left out).
  state.counters["cpu_s"] = (bench_memory::process_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
  state.counters["read_peak_mb"] = static_cast<double>(bench_memory::status_kib("VmHWM")) / 1024.0;
  fs::remove(log);
}

BENCHMARK(BM_FromLog)->Args({1, 100})->Args({8, 400})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
