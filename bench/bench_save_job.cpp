// The project window's save job writing a generated project of about 50 MB
// of members (DBC and A2L records) as a project archive: the archive built
// in memory, deflated, written to a temporary file, flushed to the disk
// (fsync) and renamed over the target. Reports the archive's size, the
// members' size and the peak resident memory of the runs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fenwyr_files/dbc_modes.hpp"
#include "grobuf/codec.hpp"
#include "grobuf/records/a2l.hpp"
#include "grobuf/records/database.hpp"
#include "bench_projects.hpp"
#include "peak_memory.hpp"
#include "project/save.hpp"

namespace {

namespace hp = haldora_model::project;
namespace gr = grobuf::records;
namespace fs = std::filesystem;

// Builds one A2L record with a single module. The index goes only into the file and module names,
// so records of equal item count carry the same measurements.
gr::A2lEntry a2l(int index, int items) {
  gr::A2lEntry entry;
  entry.FileName = "Ecu" + std::to_string(index) + ".a2l";
  entry.FileNameSerialized = "ecu" + std::to_string(index) + ".a2l.isf";
  gr::A2lModule module;
  module.Name = "ECU" + std::to_string(index);
  for (int i = 0; i < items; ++i) {
    gr::A2lItem item;
    item.Name = "Measurement_" + std::to_string(i);
    item.LongIdentifier = "Engine measurement number " + std::to_string(i);
    item.Description = "Generated for the save bench";
    item.Units = "rpm";
    // Addresses lie 4 bytes apart: item 3 gets 0x4000000C, and the last of 25,000 gets 0x4001869C.
    item.EcuAddress = 0x40000000u + static_cast<std::uint32_t>(i) * 4u;
    item.DataType = gr::DataType::UWORD;
    item.MaxValue = 65535;
    item.Size = 2;
    module.Measurements.push_back(item);
  }
  entry.Module = std::move(module);
  return entry;
}

struct Generated {
  hp::Project project;
  // Sum of the encoded DBC and A2L records before deflating; other parts of the project are not
  // counted.
  std::size_t member_bytes = 0;
};

Generated generate() {
  Generated g;
  g.project = hp::new_project();
  hp::add_standard_interfaces(g.project);
  g.project.name = "Bench";
  for (int i = 0; i < 8; ++i) g.project.dbc_databases.push_back({bench_projects::generated_database(i, 500, 37), std::nullopt});
  for (int i = 0; i < 2; ++i) g.project.a2l_files.push_back(hp::LibraryA2l{a2l(i, 25000), {}});
  // Each record is encoded here just to learn its size, ahead of the timed loop.
  for (const auto& d : g.project.dbc_databases)
    g.member_bytes += grobuf::codec::to_bytes(gr::write_dbc_file(d.record, nullptr)).size();
  for (const auto& a : g.project.a2l_files)
    g.member_bytes += grobuf::codec::to_bytes(gr::write_a2l_file(a.record, nullptr)).size();
  return g;
}

void BM_SaveJobArchive(benchmark::State& state) {
  // The process id keeps benches running at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("haldora-bench-save-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path target = folder / "Bench.zpf";
  const Generated generated = generate();
  auto codec = std::make_shared<bench_projects::QuietCodec>();
  std::uint64_t run_peak_kib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The save consumes its request, so each run needs a new one, built while the timer is paused.
    haldora::project::jobs::SaveRequest request{generated.project, target, 0, codec, 0};
    auto [sender, receiver] = fenwyr_core::channel::make_unbounded<haldora::project::JobMessage>();
    // Reset only after the request is built, so the reading covers the save and whatever is
    // already resident, not an earlier peak.
    bench_memory::reset_peak();
    state.ResumeTiming();
    haldora::project::jobs::save_project(std::move(request), sender);
    state.PauseTiming();
    // Keeps the highest peak of the runs, in KiB: 204,800 is reported as 200 MiB.
    run_peak_kib = std::max(run_peak_kib, bench_memory::status_kib("VmHWM"));
    const auto sent = receiver.try_recv();
    // try_recv does not wait, so the result must already be queued when save_project returns. An
    // empty channel, or another kind of message first, counts as a failed save.
    if (!sent || !std::holds_alternative<haldora::project::ProjectJobResult>(*sent)) state.SkipWithError("save failed");
    state.ResumeTiming();
  }
  state.counters["members_MB"] = static_cast<double>(generated.member_bytes) / 1e6;
  // Every run writes the same target, so this is the size the last one left.
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(target)) / 1e6;
  state.counters["run_peak_rss_MiB"] = static_cast<double>(run_peak_kib) / 1024.0;
  // With an error code, a failed clean-up does not throw and the figures are still reported.
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}
BENCHMARK(BM_SaveJobArchive)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
