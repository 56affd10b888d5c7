// The read road every export pays on one thread: the sectors of the large
// export log (see export_log.hpp) read, repaired, validated and collected
// into parsed records, record by record, on the calling thread (no reading
// ahead). Counters: ns_per_record (wall time over records handed out),
// records_M, input_MBps.
//
// Run: build/bench/bench_collect  (HALDORA_BENCH_LOG names the log file,
// generated once and kept; HALDORA_BENCH_LOG_MB its size when generated).
//
// HALDORA_BENCH_OUT_DIR names a folder to write the plain MF4 exports (raw
// bus logging and decoded with the selection) and the CSV export into
// (raw.mf4, decoded.mf4, decoded.csv), so that two builds' outputs can be
// compared byte by byte; HALDORA_BENCH_THREADS is their `threads` setting.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "export_log.hpp"
#include "fenwyr_files/data/csv.hpp"
#include "zvd/export.hpp"
#include "zvd/export_extract.hpp"
#include "zvd/export_mf4.hpp"
#include "peak_memory.hpp"

namespace fx = fenwyr_files::export_;

namespace {

struct Fixture {
  bench_export_log::BenchLog log{"haldora-bench-collect"};
  std::optional<zvd::reader::ZvdReader> reader;
  std::uint64_t log_bytes = std::filesystem::file_size(log.path);

  Fixture() {
    if (auto r = zvd::reader::open_file(log.path)) reader = std::move(*r);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Every record of the log, strict (argument 0) or raw (1).
void BM_ReadRecords(benchmark::State& state) {
  auto& f = fixture();
  if (!f.reader) {
    state.SkipWithError("log does not open");
    return;
  }
  const bool raw = state.range(0) != 0;
  std::uint64_t records = 0;
  std::uint64_t bytes = 0;
  double seconds = 0;
  for (auto _ : state) {
    records = 0;
    bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    auto iter = zvd::export_::open_records(*f.reader, raw);
    if (!iter) {
      state.SkipWithError("records do not open");
      return;
    }
    zvd::export_::RecordBatches batches(std::move(*iter), false);
    for (;;) {
      auto batch = batches.next();
      if (!batch) {
        state.SkipWithError("reading failed");
        return;
      }
      if (!*batch) break;
      for (const auto& r : *(*batch)->records) {
        bytes += r.data.size();
        ++records;
      }
    }
    benchmark::DoNotOptimize(bytes);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["records_M"] = static_cast<double>(records) / 1e6;
  state.counters["ns_per_record"] = records > 0 ? seconds / n * 1e9 / static_cast<double>(records) : 0.0;
  state.counters["input_MBps"] =
      benchmark::Counter(static_cast<double>(f.log_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_MiB"] = bench_memory::process_peak_mib();
}

unsigned bench_threads() {
  if (const char* e = std::getenv("HALDORA_BENCH_THREADS")) return static_cast<unsigned>(std::strtoul(e, nullptr, 10));
  return 6;
}

std::unique_ptr<fx::OutputFile> output(benchmark::State& state, const std::filesystem::path& path) {
  auto made = fx::create_output_file(path);
  if (!made) {
    state.SkipWithError(("cannot create " + path.string()).c_str());
    return nullptr;
  }
  return std::move(*made);
}

// The outputs of one build, for comparing two builds.
void BM_WriteOutputs(benchmark::State& state) {
  auto& f = fixture();
  const char* dir = std::getenv("HALDORA_BENCH_OUT_DIR");
  if (!f.reader || dir == nullptr) {
    state.SkipWithError("no log");
    return;
  }
  const std::filesystem::path folder(dir);
  for (auto _ : state) {
    for (const bool decoded : {false, true}) {
      fx::ExportOptions options;
      options.threads = bench_threads();
      options.use_mf4_compression = false;
      if (decoded) options.selection = bench_export_log::selection();
      auto file = output(state, folder / (decoded ? "decoded.mf4" : "raw.mf4"));
      if (!file) return;
      auto done = zvd::export_::mf4::write_mf4(*f.reader, fx::CancellableWriter(std::move(file), std::nullopt),
                                              options, {});
      if (!done) {
        state.SkipWithError(done.error().text().c_str());
        return;
      }
      if (auto c = done->commit(); !c) {
        state.SkipWithError("MF4 commit failed");
        return;
      }
    }
    fx::ExportOptions options;
    options.threads = bench_threads();
    options.selection = bench_export_log::selection();
    options.temp_folder = folder / "spill";
    auto store = zvd::export_::double_data::extract_channels(*f.reader, options, {});
    if (!store) {
      state.SkipWithError(store.error().text().c_str());
      return;
    }
    auto file = output(state, folder / "decoded.csv");
    if (!file) return;
    fx::CancellableWriter out(std::move(file), std::nullopt);
    auto w = fenwyr_files::data::writers::write_varimo_csv(*store, out, false, false, {});
    if (w) w = out.flush();
    if (w) w = out.commit();
    if (!w) state.SkipWithError(w.error().text().c_str());
  }
}

}  // namespace

BENCHMARK(BM_ReadRecords)->ArgNames({"raw"})->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  // The outputs are written only when asked for.
  if (std::getenv("HALDORA_BENCH_OUT_DIR") != nullptr) {
    benchmark::RegisterBenchmark("BM_WriteOutputs", BM_WriteOutputs)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
