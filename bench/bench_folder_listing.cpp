// Listing a project folder of 10,000 entries (folders, project and log
// files, files that are skipped) step by step.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "haldora/editors/winforms/paths.hpp"
#include "project_folder.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path dir = bench_project_folder::make("haldora_bench_folder_listing");
  return dir;
}

void BM_ListProjectFolder(benchmark::State& state) {
  const fs::path& dir = folder();
  std::size_t listed = 0;
  for (auto _ : state) {
    haldora::editors::winforms::FolderListing listing(dir);
    listed = 0;
    while (auto entry = haldora::editors::winforms::list_project_folder(listing)) {
      benchmark::DoNotOptimize(entry);
      ++listed;
    }
  }
  state.counters["listed"] = static_cast<double>(listed);
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_ListProjectFolder)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
