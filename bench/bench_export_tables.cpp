// The table exports of one large ZVD log end to end: the generated log of
// the export benchmarks (4 CAN buses, 320 signals of 40 messages) to CSV,
// Parquet and MAT, each run as the program runs it: the channels extracted
// to a spilled store, then the file written from it.
//
// Outputs go to a sink that only counts bytes, so the figures are the
// exports' own, not the disk's; HALDORA_BENCH_OUT_DIR names a folder the
// files are written to instead (export.csv, export.parquet, export.mat, the
// MAT file with a fixed header text), to compare the bytes of two builds or
// to see the disk's share. Counters: input_MBps (log bytes over wall time),
// cpu_s (user + system time of the whole process), sys_s (its kernel
// share), cores (cpu_s over the wall time), extract_s and write_s (wall time
// of the two phases), write_cpu_s (CPU time of the second), output_MB,
// peak_rss_MiB (the high-water mark of this case alone).
//
// Threads: HALDORA_BENCH_THREADS (6 by default) is the exports' `threads`
// setting. HALDORA_BENCH_LOG names a log kept between runs (see
// export_log.hpp), HALDORA_BENCH_LOG_MB its size.
//
// Run: build/bench/bench_export_tables [--benchmark_filter=Mat]

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "export_log.hpp"
#include "fenwyr_files/data/csv.hpp"
#include "fenwyr_files/data/writers.hpp"
#include "fenwyr_files/parquet_store.hpp"
#include "matlab/lib.hpp"
#include "peak_memory.hpp"
#include "zvd/export_extract.hpp"

namespace fx = fenwyr_files::export_;

namespace {

using Times = bench_export_log::ProcessTimes;
using bench_export_log::process_times;
using bench_export_log::CountingFile;

struct Fixture {
  bench_export_log::BenchLog log{"haldora-bench-tables"};
  std::filesystem::path spill =
      std::filesystem::temp_directory_path() / ("haldora-bench-tables-spill-" + std::to_string(::getpid()));
  std::optional<zvd::reader::ZvdReader> reader;
  std::uint64_t log_bytes = std::filesystem::file_size(log.path);

  Fixture() {
    if (auto r = zvd::reader::open_file(log.path)) reader = std::move(*r);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(spill, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

unsigned bench_threads() {
  if (const char* e = std::getenv("HALDORA_BENCH_THREADS")) return static_cast<unsigned>(std::strtoul(e, nullptr, 10));
  return 6;
}

enum Format { kCsv = 0, kParquet = 1, kMat = 2 };

std::expected<void, std::string> write_table(int format, fenwyr_files::data::ChannelStore& store,
                                             fx::CancellableWriter out) {
  switch (format) {
    case kCsv: {
      auto w = fenwyr_files::data::writers::write_varimo_csv(store, out, false, false, {});
      if (w) w = out.flush();
      if (w) w = out.commit();
      if (!w) return std::unexpected(w.error().text());
      return {};
    }
    case kParquet: {
      auto done = fenwyr_files::parquet_export::write_parquet(std::move(out), store, {});
      if (!done) return std::unexpected(done.error().text());
      if (auto c = done->commit(); !c) return std::unexpected(c.error().text());
      return {};
    }
    default: {
      // A fixed header text, so that the bytes of two builds compare.
      auto w = matlab::lib::write_mat(out, store, "MATLAB 5.0 MAT-file, bench", {});
      if (w) w = out.commit();
      if (!w) return std::unexpected(w.error().text());
      return {};
    }
  }
}

void BM_ExportTable(benchmark::State& state) {
  auto& f = fixture();
  if (!f.reader) {
    state.SkipWithError("log does not open");
    return;
  }
  const int format = static_cast<int>(state.range(0));
  fx::ExportOptions options;
  options.threads = bench_threads();
  options.selection = bench_export_log::selection();
  options.temp_folder = f.spill;
  std::uint64_t size = 0;
  double extract_s = 0, write_s = 0, write_cpu_s = 0;
  using clock = std::chrono::steady_clock;
  auto since = [](clock::time_point t) { return std::chrono::duration<double>(clock::now() - t).count(); };
  bench_memory::reset_peak();
  const Times t0 = process_times();
  const auto wall0 = clock::now();
  for (auto _ : state) {
    size = 0;
    auto t = clock::now();
    auto store = zvd::export_::double_data::extract_channels(*f.reader, options, {});
    if (!store) {
      state.SkipWithError(store.error().text().c_str());
      break;
    }
    extract_s += since(t);
    t = clock::now();
    const double write_cpu0 = process_times().cpu;
    std::unique_ptr<fx::OutputFile> file = std::make_unique<CountingFile>(size);
    const char* dir = std::getenv("HALDORA_BENCH_OUT_DIR");
    static constexpr const char* kNames[] = {"export.csv", "export.parquet", "export.mat"};
    const auto path = dir ? std::filesystem::path(dir) / kNames[format] : std::filesystem::path();
    if (dir) {
      auto made = fx::create_output_file(path);
      if (!made) {
        state.SkipWithError("the output file cannot be made");
        break;
      }
      file = std::move(*made);
    }
    if (auto w = write_table(format, *store, fx::CancellableWriter(std::move(file), std::nullopt)); !w) {
      state.SkipWithError(w.error().c_str());
      break;
    }
    if (dir) size = std::filesystem::file_size(path);
    write_s += since(t);
    write_cpu_s += process_times().cpu - write_cpu0;
    fenwyr_files::data::release_channels(*store);
  }
  const double wall = std::chrono::duration<double>(clock::now() - wall0).count();
  const Times t1 = process_times();
  const double cpu = t1.cpu - t0.cpu;
  state.counters["cpu_s"] = cpu;
  state.counters["sys_s"] = t1.sys - t0.sys;
  state.counters["cores"] = wall > 0 ? cpu / wall : 0.0;
  state.counters["threads"] = bench_threads();
  state.counters["input_MBps"] =
      benchmark::Counter(static_cast<double>(f.log_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_MB"] = static_cast<double>(size) / 1e6;
  state.counters["extract_s"] = extract_s;
  state.counters["write_s"] = write_s;
  state.counters["write_cpu_s"] = write_cpu_s;
  state.counters["peak_rss_MiB"] = static_cast<double>(bench_memory::status_kib("VmHWM")) / 1024.0;
}

}  // namespace

// format: 0 CSV, 1 Parquet, 2 MAT.
BENCHMARK(BM_ExportTable)
    ->ArgNames({"format"})
    ->Arg(kCsv)
    ->Arg(kParquet)
    ->Arg(kMat)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
