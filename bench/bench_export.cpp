// End-to-end export of one large ZVD log: a generated log of 4 CAN buses
// (at least 500 MB, written once to a temporary file before timing) is
// opened and exported to MF4, to CSV and to MAT with a selection of 40 messages and
// 320 signals (10 messages of 8 signals per bus). Every bus sends its 10
// messages in a burst each millisecond.
//
// The outputs go to a sink that only counts bytes (and follows the MF4
// writer's seeks), so the figures are the exporters' own, not the disk's;
// the CSV path's channel columns do spill to temporary files as they do in
// a real export. MF4 runs: raw bus logging alone (no database) and with the
// selection, each plain and compressed. Counters: input_MBps (log bytes over
// wall time), cpu_s (user + system time of the whole process, every thread),
// MBps_per_cpu_s (log bytes over that CPU time), output_MB, peak_rss_MiB
// (getrusage, whole process so far: it stays at the per-group and
// per-column buffers, not at the log size). The CSV case also gives the
// wall time of its phases (extract_s, write_s, and release_s: dropping the
// store and its spill files) and the bytes the spill files held (spill_MB).
// Three cases measure what the machine gives more work at once: the CSV or
// Parquet write of a store extracted before the timing, beside a new
// extraction of the log (the least an export could take that wrote its
// rows while the log was still being read), and two extractions at once.
//
// Threads: HALDORA_BENCH_THREADS (6 by default: with the calling thread and
// the one that reads the log ahead for the channel extraction, at most 8 at
// once) is the exports' `threads` setting.
//
// Run: build/bench/bench_export  (HALDORA_BENCH_LOG_MB changes the log size;
// HALDORA_BENCH_LOG names a log file that is generated once and kept, so
// that later runs under a profiler see the exports alone;
// HALDORA_BENCH_CSV_OUT names a file the CSV case writes its output to
// instead of counting it, and HALDORA_BENCH_MF4_OUT the start of the names
// of the MF4 cases' files (then "-dz<0|1>-dbc<0|1>.mf4"), to compare the
// bytes of two builds; HALDORA_BENCH_MAT_OUT the same for the MAT case and
// HALDORA_BENCH_PARQUET_OUT for the Parquet case)

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fenwyr_files/data/csv.hpp"
#include "fenwyr_files/parquet_store.hpp"
#include "matlab/lib.hpp"
#include "export_log.hpp"
#include "zvd/export_extract.hpp"
#include "zvd/export_mf4.hpp"
#include "peak_memory.hpp"

namespace fx = fenwyr_files::export_;

namespace {

using bench_export_log::generate_log;
using bench_export_log::selection;
using bench_export_log::CountingFile;

double cpu_seconds() { return bench_export_log::process_times().cpu; }

struct Fixture {
  bench_export_log::BenchLog log{"haldora-bench-export"};
  std::filesystem::path spill =
      std::filesystem::temp_directory_path() / ("haldora-bench-spill-" + std::to_string(::getpid()));
  std::optional<zvd::reader::ZvdReader> reader;
  double open_s = 0;
  std::uint64_t log_bytes = std::filesystem::file_size(log.path);

  Fixture() {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = zvd::reader::open_file(log.path);
    open_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r) reader = std::move(*r);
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

void report(benchmark::State& state, std::uint64_t out_bytes, double cpu_s) {
  const auto& f = fixture();
  state.counters["cpu_s"] = cpu_s;
  state.counters["threads"] = bench_threads();
  state.counters["MBps_per_cpu_s"] = cpu_s > 0 ? static_cast<double>(f.log_bytes) / 1e6 / cpu_s : 0.0;
  state.counters["log_MB"] = static_cast<double>(f.log_bytes) / 1e6;
  state.counters["input_MBps"] =
      benchmark::Counter(static_cast<double>(f.log_bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output_MB"] = static_cast<double>(out_bytes) / 1e6;
  state.counters["peak_rss_MiB"] = bench_memory::process_peak_mib();
  state.counters["open_s"] = f.open_s;
}

void BM_ExportMf4(benchmark::State& state) {
  auto& f = fixture();
  if (!f.reader) {
    state.SkipWithError("log does not open");
    return;
  }
  fx::ExportOptions options;
  options.threads = bench_threads();
  if (state.range(1) != 0) options.selection = selection();
  options.use_mf4_compression = state.range(0) != 0;
  std::uint64_t size = 0;
  const double cpu0 = cpu_seconds();
  for (auto _ : state) {
    size = 0;
    std::unique_ptr<fx::OutputFile> file = std::make_unique<CountingFile>(size);
    if (const char* o = std::getenv("HALDORA_BENCH_MF4_OUT")) {
      const std::string name = std::string(o) + "-dz" + std::to_string(state.range(0)) + "-dbc" +
                               std::to_string(state.range(1)) + ".mf4";
      auto made = fx::create_output_file(name);
      if (!made) {
        state.SkipWithError("the MF4 output file cannot be made");
        break;
      }
      file = std::move(*made);
    }
    fx::CancellableWriter out(std::move(file), std::nullopt);
    auto done = zvd::export_::mf4::write_mf4(*f.reader, std::move(out), options, {});
    if (done) {
      if (auto c = done->commit(); !c) state.SkipWithError(c.error().text().c_str());
    } else {
      state.SkipWithError(done.error().text().c_str());
    }
  }
  report(state, size, cpu_seconds() - cpu0);
}

// Bytes in the spill files open below `folder` (they have no names: found
// through this process's descriptors).
std::uint64_t spilled_bytes(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  const std::string prefix = folder.string();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const auto target = std::filesystem::read_symlink(e.path(), ec);
    if (ec || target.string().rfind(prefix, 0) != 0) continue;
    struct stat st {};
    if (::fstat(std::atoi(e.path().filename().c_str()), &st) == 0) total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

// The options of the channel extraction: the selection, its columns
// spilled to the fixture's folder.
fx::ExportOptions extraction_options() {
  fx::ExportOptions options;
  options.threads = bench_threads();
  options.selection = selection();
  options.temp_folder = fixture().spill;
  return options;
}

// The extraction to spilled channel columns, then `write` of the store into
// a sink that counts bytes (or into the file the environment variable
// `out_variable` names), then dropping the store (its spill files go away
// with it): the wall time of each phase as a counter.
template <class Write>
void store_export(benchmark::State& state, const char* out_variable, Write write) {
  auto& f = fixture();
  if (!f.reader) {
    state.SkipWithError("log does not open");
    return;
  }
  const fx::ExportOptions options = extraction_options();
  std::uint64_t size = 0;
  const double cpu0 = cpu_seconds();
  double extract_s = 0, write_s = 0, release_s = 0;
  std::uint64_t spill_bytes = 0;
  using clock = std::chrono::steady_clock;
  auto since = [](clock::time_point t) { return std::chrono::duration<double>(clock::now() - t).count(); };
  for (auto _ : state) {
    size = 0;
    auto t = clock::now();
    auto store = zvd::export_::double_data::extract_channels(*f.reader, options, {});
    if (!store) {
      state.SkipWithError(store.error().text().c_str());
      break;
    }
    extract_s += since(t);
    spill_bytes = spilled_bytes(f.spill);
    t = clock::now();
    std::unique_ptr<fx::OutputFile> file = std::make_unique<CountingFile>(size);
    if (const char* o = std::getenv(out_variable)) {
      auto made = fx::create_output_file(o);
      if (!made) {
        state.SkipWithError("the output file cannot be made");
        break;
      }
      file = std::move(*made);
    }
    fx::CancellableWriter out(std::move(file), std::nullopt);
    auto w = write(*store, out);
    if (w) (void)out.commit();
    if (!w) state.SkipWithError(w.error().text().c_str());
    write_s += since(t);
    t = clock::now();
    fenwyr_files::data::release_channels(*store);
    release_s += since(t);
  }
  report(state, size, cpu_seconds() - cpu0);
  state.counters["extract_s"] = extract_s;
  state.counters["write_s"] = write_s;
  state.counters["release_s"] = release_s;
  state.counters["spill_MB"] = static_cast<double>(spill_bytes) / 1e6;
}

void BM_ExportCsv(benchmark::State& state) {
  store_export(state, "HALDORA_BENCH_CSV_OUT", [](auto& store, fx::CancellableWriter& out) {
    auto w = fenwyr_files::data::writers::write_varimo_csv(store, out, false, false, {});
    if (w) w = out.flush();
    return w;
  });
}

// The MAT path: the same extraction, then the columns written element by
// element.
void BM_ExportMat(benchmark::State& state) {
  store_export(state, "HALDORA_BENCH_MAT_OUT", [](auto& store, fx::CancellableWriter& out) {
    return matlab::lib::write_mat(out, store, matlab::lib::header_text(), {});
  });
}

// The Parquet path: the same extraction, then the rows written in row groups.
void BM_ExportParquet(benchmark::State& state) {
  store_export(state, "HALDORA_BENCH_PARQUET_OUT",
               [](auto& store, fx::CancellableWriter& out)
                   -> std::expected<void, fenwyr_files::parquet_export::ParquetExportError> {
                 auto done = fenwyr_files::parquet_export::write_parquet(std::move(out), store, {});
                 if (!done) return std::unexpected(std::move(done.error()));
                 out = std::move(*done);
                 return {};
               });
}

// The first half of the CSV path alone: records to spilled channel columns.
void BM_ExtractChannels(benchmark::State& state) {
  auto& f = fixture();
  if (!f.reader) {
    state.SkipWithError("log does not open");
    return;
  }
  const fx::ExportOptions options = extraction_options();
  std::uint64_t samples = 0;
  const double cpu0 = cpu_seconds();
  for (auto _ : state) {
    auto store = zvd::export_::double_data::extract_channels(*f.reader, options, {});
    if (!store) {
      state.SkipWithError(store.error().text().c_str());
      break;
    }
    for (const auto& c : store->channels) samples += fenwyr_files::data::time_column(c).written();
    // Dropped as the exports drop it: the spill files closed by several
    // threads, not one after another by the store's destructor.
    fenwyr_files::data::release_channels(*store);
  }
  report(state, 0, cpu_seconds() - cpu0);
  state.counters["samples_M"] = static_cast<double>(samples) / 1e6;
}

// What the machine gives more than one extraction's worth of work at once:
// `beside` (the write of a store extracted before the timing, or a second
// extraction) runs on the calling thread while a thread of its own
// extracts the log again. With a write beside it, the wall is the least
// any export could take that wrote its rows while the log was still being
// read; with a second extraction, both are the same work.
template <class Beside>
void extraction_beside(benchmark::State& state, Beside beside) {
  auto& f = fixture();
  const fx::ExportOptions options = extraction_options();
  std::uint64_t size = 0;
  const double cpu0 = cpu_seconds();
  for (auto _ : state) {
    std::optional<fenwyr_files::data::ChannelStore> extracted;
    std::thread extracting([&] {
      auto store = zvd::export_::double_data::extract_channels(*f.reader, options, {});
      if (store) extracted = std::move(*store);
    });
    size = 0;
    const bool done = beside(size);
    extracting.join();
    if (!done || !extracted) {
      state.SkipWithError("an extraction or a write failed");
      break;
    }
    fenwyr_files::data::release_channels(*extracted);
  }
  report(state, size, cpu_seconds() - cpu0);
}

// The write of one store beside the extraction of the next, into a sink
// that counts the bytes.
template <class Write>
void write_beside_extraction(benchmark::State& state, Write write) {
  auto& f = fixture();
  if (!f.reader) {
    state.SkipWithError("log does not open");
    return;
  }
  auto first = zvd::export_::double_data::extract_channels(*f.reader, extraction_options(), {});
  if (!first) {
    state.SkipWithError(first.error().text().c_str());
    return;
  }
  extraction_beside(state, [&](std::uint64_t& size) {
    return write(*first, fx::CancellableWriter(std::make_unique<CountingFile>(size), std::nullopt));
  });
  fenwyr_files::data::release_channels(*first);
}

void BM_CsvBesideExtraction(benchmark::State& state) {
  write_beside_extraction(state, [](fenwyr_files::data::ChannelStore& store, fx::CancellableWriter out) {
    auto w = fenwyr_files::data::writers::write_varimo_csv(store, out, false, false, {});
    return w && out.flush();
  });
}

void BM_ParquetBesideExtraction(benchmark::State& state) {
  write_beside_extraction(state, [](fenwyr_files::data::ChannelStore& store, fx::CancellableWriter out) {
    auto done = fenwyr_files::parquet_export::write_parquet(std::move(out), store, {});
    return done && done->flush();
  });
}

// Two extractions of the log at once.
void BM_TwoExtractions(benchmark::State& state) {
  auto& f = fixture();
  if (!f.reader) {
    state.SkipWithError("log does not open");
    return;
  }
  const fx::ExportOptions options = extraction_options();
  extraction_beside(state, [&](std::uint64_t&) {
    auto store = zvd::export_::double_data::extract_channels(*f.reader, options, {});
    if (!store) return false;
    fenwyr_files::data::release_channels(*store);
    return true;
  });
}
}  // namespace

BENCHMARK(BM_ExtractChannels)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// Arguments: compressed, with the database selection.
BENCHMARK(BM_ExportMf4)
    ->ArgNames({"dz", "dbc"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ExportCsv)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ExportMat)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ExportParquet)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_CsvBesideExtraction)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ParquetBesideExtraction)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_TwoExtractions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

BENCHMARK_MAIN();
