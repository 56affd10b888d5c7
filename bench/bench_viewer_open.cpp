// Opening a large log in the log viewer: the opening job over the export
// benchmarks' generated log (4 CAN buses, 40 classic frames of 8 bytes a
// millisecond; 1 GB unless HALDORA_BENCH_LOG_MB says otherwise, written once
// to a temporary file before timing), with the channels decoded as the
// viewer's Open asks, and the trace alone. The trace keeps its first
// 5,000,000 frames.
//
// Counters: log_MB, input_MBps (log bytes over wall time), trace_rows,
// truncated, peak_MiB (the resident high-water mark of the job alone, the
// mark started again from the current size before it) and base_MiB (what
// the process held before).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "export_log.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/common/progress.hpp"
#include "peak_memory.hpp"
#include "zvd_view/open.hpp"

namespace {

namespace zv = haldora::zvd_view;

struct Log {
  std::filesystem::path path;
  bool keep = false;
  Log() {
    std::uint64_t mb = 1024;
    if (const char* e = std::getenv("HALDORA_BENCH_LOG_MB")) mb = std::strtoull(e, nullptr, 10);
    if (const char* given = std::getenv("HALDORA_BENCH_LOG")) {
      path = given;
      keep = true;
      if (!std::filesystem::exists(path)) bench_export_log::generate_log(mb, path);
    } else {
      path = bench_export_log::generate_log(
          mb, std::filesystem::temp_directory_path() / ("haldora-bench-viewer-" + std::to_string(::getpid()) + ".zvd"));
    }
  }
  ~Log() {
    std::error_code ignored;
    if (!keep) std::filesystem::remove(path, ignored);
  }
};

void BM_LoadLogJob(benchmark::State& state) {
  const bool with_channels = state.range(0) != 0;
  static Log log;
  const double log_mb = static_cast<double>(std::filesystem::file_size(log.path)) / 1e6;
  double seconds = 0.0;
  std::size_t rows = 0;
  bool truncated = false;
  const double base = static_cast<double>(bench_memory::status_kib("VmRSS")) / 1024.0;
  double peak = 0.0;
  for (auto _ : state) {
    bench_memory::reset_peak();
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<zv::LogJobMessage>();
    const auto t0 = std::chrono::steady_clock::now();
    zv::load_log_job(std::move(sender), log.path, with_channels, std::make_shared<haldora::common::JobProgress>(), {});
    auto message = receiver.try_recv();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peak = static_cast<double>(bench_memory::status_kib("VmHWM")) / 1024.0;
    if (!message || !std::holds_alternative<zv::LogLoaded>(*message)) {
      state.SkipWithError(message && std::holds_alternative<zv::LogFailed>(*message)
                              ? std::get<zv::LogFailed>(*message).text.c_str()
                              : "no result");
      return;
    }
    const auto& result = std::get<zv::LogLoaded>(*message).result;
    rows = result.trace.size();
    truncated = result.truncated;
    benchmark::DoNotOptimize(result.trace.entries().data());
  }
  state.counters["log_MB"] = log_mb;
  state.counters["input_MBps"] = seconds > 0 ? log_mb * static_cast<double>(state.iterations()) / seconds : 0.0;
  state.counters["trace_rows"] = static_cast<double>(rows);
  state.counters["truncated"] = truncated ? 1.0 : 0.0;
  state.counters["peak_MiB"] = peak;
  state.counters["base_MiB"] = base;
}
// Argument: 1 with the channels decoded (as Open does), 0 the trace alone.
BENCHMARK(BM_LoadLogJob)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
