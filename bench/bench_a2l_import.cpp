// The whole import of the generated 50 MB A2L file from disk: read, parse,
// items, IF_DATA forest and connections. Once clean, once with 10 broken
// MEASUREMENT blocks (ten repair passes, each parsing the whole text again).
// The clean import aims at 100 MB/s. peak_rss_MiB is the process's peak, so
// run each case in its own process for its own figure:
//
//   build/bench/bench_a2l_import --benchmark_filter=Clean
//   build/bench/bench_a2l_import --benchmark_filter=Broken

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "a2l/import.hpp"
#include "a2l_generated.hpp"

namespace {

void run_import(benchmark::State& state, unsigned broken) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("bench_a2l_import_" + std::to_string(::getpid()) + ".a2l");
  std::size_t size = 0;
  std::size_t items = 0;
  {
    const a2l_bench::Generated g = a2l_bench::generated_a2l(broken);
    std::ofstream(path, std::ios::binary).write(g.text.data(), static_cast<std::streamsize>(g.text.size()));
    size = g.text.size();
    items = g.items;
  }
  for (auto _ : state) {
    auto imported = a2l::import::import_file(path);
    if (!imported) {
      state.SkipWithError(imported.error().text().c_str());
      break;
    }
    std::size_t skipped = 0;
    for (const auto& m : imported->ErrorLog) skipped += m.Message.rfind("skipped ", 0) == 0 ? 1 : 0;
    if (imported->Measurements.size() != items || skipped != broken || imported->XcpSettingsList.size() != 1 ||
        !imported->XcpSettingsList[0].IsXcp) {
      state.SkipWithError("the import does not match the generated file");
      break;
    }
    benchmark::DoNotOptimize(imported);
  }
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["text_MiB"] = static_cast<double>(size) / (1 << 20);
  state.counters["peak_rss_MiB"] = a2l_bench::peak_rss_mib();
}

void BM_ImportA2lClean(benchmark::State& state) { run_import(state, 0); }
void BM_ImportA2lBroken10(benchmark::State& state) { run_import(state, 10); }

BENCHMARK(BM_ImportA2lClean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportA2lBroken10)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
