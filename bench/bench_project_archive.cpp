// Opening and saving a project archive holding 20 DBC records of about 5 MB
// each (encoded). The save of the opened project writes every record over
// the object it was read from. Peak resident memory is reported as counters.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fenwyr_files/dbc_modes.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/records/database.hpp"
#include "haldora_model/project/open.hpp"
#include "haldora_model/project/save.hpp"
#include "bench_projects.hpp"
#include "peak_memory.hpp"

namespace {

namespace hp = haldora_model::project;
namespace fs = std::filesystem;

struct Fixture {
  fs::path folder;
  fs::path archive;
  std::size_t record_bytes = 0;

  Fixture() {
    folder = fs::temp_directory_path() / ("haldora-bench-archive-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    archive = folder / "Bench.zpf";
    hp::Project p = hp::new_project();
    hp::add_standard_interfaces(p);
    for (int i = 0; i < 20; ++i) p.dbc_databases.push_back({bench_projects::generated_database(i, 500, 37), std::nullopt});
    record_bytes = grobuf::codec::to_bytes(grobuf::records::write_dbc_file(p.dbc_databases[0].record, nullptr)).size();
    bench_projects::QuietCodec codec;
    if (!hp::save_project_archive(p, archive, &codec)) std::abort();
    p = hp::Project{};
    // Hands the freed build memory back, so that the runs' resident memory is
    // their own and not what the allocator kept from the build.
    ::malloc_trim(0);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Counters: peak_rss_MiB is the process's peak so far (the fixture's build
// included); run_peak_rss_MiB the highest resident size during the measured
// runs alone, of which rss_before_MiB was held before the first run started.
void report_memory(benchmark::State& state, std::uint64_t run_peak_kib, std::uint64_t before_kib) {
  state.counters["peak_rss_MiB"] = bench_memory::process_peak_mib();
  state.counters["run_peak_rss_MiB"] = static_cast<double>(run_peak_kib) / 1024.0;
  state.counters["rss_before_MiB"] = static_cast<double>(before_kib) / 1024.0;
}

void BM_OpenArchive(benchmark::State& state) {
  auto codec = std::make_shared<bench_projects::QuietCodec>();
  // The archive is built before the clock starts: its save is not part of an
  // open.
  const fs::path archive = fixture().archive;
  std::uint64_t run_peak_kib = 0;
  std::uint64_t before_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (before_kib == 0) before_kib = bench_memory::status_kib("VmRSS");
    bench_memory::reset_peak();
    state.ResumeTiming();
    {
      auto opened = hp::open_file(archive, {std::nullopt, codec});
      if (!opened || opened->dbc_databases.size() != 20) state.SkipWithError("open failed");
      benchmark::DoNotOptimize(opened);
    }
    state.PauseTiming();
    run_peak_kib = std::max(run_peak_kib, bench_memory::status_kib("VmHWM"));
    state.ResumeTiming();
  }
  state.counters["record_MB"] = static_cast<double>(fixture().record_bytes) / 1e6;
  report_memory(state, run_peak_kib, before_kib);
}
BENCHMARK(BM_OpenArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveOpenedArchive(benchmark::State& state) {
  auto codec = std::make_shared<bench_projects::QuietCodec>();
  auto opened = hp::open_file(fixture().archive, {std::nullopt, codec});
  if (!opened) {
    state.SkipWithError("open failed");
    return;
  }
  const fs::path target = fixture().folder / "Saved.zpf";
  std::uint64_t run_peak_kib = 0;
  std::uint64_t before_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (before_kib == 0) before_kib = bench_memory::status_kib("VmRSS");
    bench_memory::reset_peak();
    state.ResumeTiming();
    {
      hp::Project copy = *opened;
      if (!hp::save_project_archive(copy, target, codec.get())) state.SkipWithError("save failed");
    }
    state.PauseTiming();
    run_peak_kib = std::max(run_peak_kib, bench_memory::status_kib("VmHWM"));
    state.ResumeTiming();
  }
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(target)) / 1e6;
  report_memory(state, run_peak_kib, before_kib);
}
BENCHMARK(BM_SaveOpenedArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
