// Opening a large log in the log viewer: the opening job over the export
// benchmarks' generated log (4 CAN buses, 40 classic frames of 8 bytes a
// millisecond; 1 GB unless HALDORA_BENCH_LOG_MB says otherwise, written once
// to a temporary file before timing), with the channels decoded as the
// viewer's Open asks, and the trace alone. The trace keeps its first
// 5,000,000 frames.
//
// With a database assigned, BM_DecodeWithDatabase decodes the log's 320
// signals as the Chart view does.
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
#include <variant>
#include <vector>

#include "export_log.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/common/progress.hpp"
#include "peak_memory.hpp"
#include "scope/extract.hpp"
#include "zvd_view/open.hpp"
#include "zvd_view/viewer.hpp"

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

// Bytes of a tab's series kept in memory and in mapped spill files.
struct SeriesBytes {
  double memory = 0.0;
  double spilled = 0.0;
};
SeriesBytes series_bytes(const zv::LogLoadResult& result) {
  SeriesBytes out;
  if (!result.channels) return out;
  const auto add = [&out](const auto& column) {
    const double bytes = static_cast<double>(column.span().size_bytes());
    (column.mapped() ? out.spilled : out.memory) += bytes;
  };
  for (const auto& s : result.channels->series) {
    add(s.times);
    add(s.values);
    if (s.raw_values) add(*s.raw_values);
    for (const auto& level : s.summary_levels) add(level);
  }
  return out;
}

// The same over the series of every tab.
SeriesBytes series_bytes(const std::vector<zv::LogLoadResult>& tabs) {
  SeriesBytes out;
  for (const auto& result : tabs) {
    const SeriesBytes b = series_bytes(result);
    out.memory += b.memory;
    out.spilled += b.spilled;
  }
  return out;
}

// The same log opened in `tabs` tabs at once, each kept open: the tabs
// share one series budget, so the resident mark grows by the trace of each
// tab, not by a budget a tab. Counters: peak_MiB (the high-water mark over
// all the openings), series_memory_MiB and spill_MiB (the series of all the
// tabs in memory and in spill files), budget_left_MiB.
void BM_OpenTabsTogether(benchmark::State& state) {
  const auto tabs = static_cast<std::size_t>(state.range(0));
  static Log log;
  double peak = 0.0, seconds = 0.0;
  SeriesBytes bytes;
  double budget_left = 0.0;
  for (auto _ : state) {
    bench_memory::reset_peak();
    std::vector<zv::LogLoadResult> open;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < tabs; ++i) {
      auto [sender, receiver] = fenwyr_core::channel::make_unbounded<zv::LogJobMessage>();
      zv::load_log_job(std::move(sender), log.path, true, std::make_shared<haldora::common::JobProgress>(), {});
      auto message = receiver.try_recv();
      if (!message || !std::holds_alternative<zv::LogLoaded>(*message)) {
        state.SkipWithError("no result");
        return;
      }
      open.push_back(std::move(std::get<zv::LogLoaded>(*message).result));
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peak = static_cast<double>(bench_memory::status_kib("VmHWM")) / 1024.0;
    bytes = series_bytes(open);
    budget_left = static_cast<double>(haldora::scope::data::viewer_series_budget().left());
  }
  state.counters["tabs"] = static_cast<double>(tabs);
  state.counters["open_s"] = seconds / static_cast<double>(state.iterations());
  state.counters["peak_MiB"] = peak;
  state.counters["series_memory_MiB"] = bytes.memory / (1 << 20);
  state.counters["spill_MiB"] = bytes.spilled / (1 << 20);
  state.counters["budget_left_MiB"] = budget_left / (1 << 20);
}
BENCHMARK(BM_OpenTabsTogether)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same log decoded with a database assigned to each of its buses (the
// 320 one-byte signals of the export benchmarks), as the Chart view decodes
// it, in `tabs` tabs kept open together: the series of all the tabs share
// the one budget and what is past it goes to spill files. Counters as
// above, with samples (of all the series of one tab), decode_s (the
// decoding alone, per tab) and series_MiB (one tab's series wherever they
// are).
void BM_DecodeWithDatabase(benchmark::State& state) {
  const auto tabs = static_cast<std::size_t>(state.range(0));
  static Log log;
  std::shared_ptr<const zvd::reader::ZvdReader> reader;
  {
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<zv::LogJobMessage>();
    zv::load_log_job(std::move(sender), log.path, false, std::make_shared<haldora::common::JobProgress>(), {});
    auto message = receiver.try_recv();
    if (!message || !std::holds_alternative<zv::LogLoaded>(*message)) {
      state.SkipWithError("the log did not open");
      return;
    }
    reader = std::get<zv::LogLoaded>(*message).result.log;
  }
  const auto selection = bench_export_log::selection();
  double peak = 0.0, seconds = 0.0, samples = 0.0, budget_left = 0.0;
  SeriesBytes bytes;
  for (auto _ : state) {
    bench_memory::reset_peak();
    std::vector<zv::LogLoadResult> open;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < tabs; ++i) {
      auto [sender, receiver] = fenwyr_core::channel::make_unbounded<zv::LogJobMessage>();
      zv::decode_channels_job(std::move(sender), *selection, reader, std::make_shared<haldora::common::JobProgress>());
      auto message = receiver.try_recv();
      if (!message || !std::holds_alternative<zv::LogChannels>(*message)) {
        state.SkipWithError(message && std::holds_alternative<zv::LogFailed>(*message)
                                ? std::get<zv::LogFailed>(*message).text.c_str()
                                : "no channels");
        return;
      }
      zv::LogLoadResult result;
      result.channels = std::move(std::get<zv::LogChannels>(*message).extraction);
      open.push_back(std::move(result));
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peak = static_cast<double>(bench_memory::status_kib("VmHWM")) / 1024.0;
    bytes = series_bytes(open);
    samples = 0.0;
    for (const auto& s : open.front().channels->series) samples += static_cast<double>(s.size());
    budget_left = static_cast<double>(haldora::scope::data::viewer_series_budget().left());
  }
  const double per_tab = static_cast<double>(tabs * state.iterations());
  state.counters["log_MB"] = static_cast<double>(std::filesystem::file_size(log.path)) / 1e6;
  state.counters["tabs"] = static_cast<double>(tabs);
  state.counters["samples"] = samples;
  state.counters["decode_s"] = seconds / per_tab;
  state.counters["peak_MiB"] = peak;
  state.counters["series_MiB"] = (bytes.memory + bytes.spilled) / static_cast<double>(tabs) / (1 << 20);
  state.counters["series_memory_MiB"] = bytes.memory / (1 << 20);
  state.counters["spill_MiB"] = bytes.spilled / (1 << 20);
  state.counters["budget_left_MiB"] = budget_left / (1 << 20);
}
BENCHMARK(BM_DecodeWithDatabase)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
