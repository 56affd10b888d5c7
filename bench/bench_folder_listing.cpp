// Listing a project folder of 10,000 entries (folders, project and log
// files, files that are skipped) step by step.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "haldora/editors/winforms/paths.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "haldora_bench_folder_listing";
    fs::remove_all(d);
    fs::create_directories(d);
    static constexpr const char* kEnds[] = {".zvd", ".ZPF", ".xml", ".txt", ".zve"};
    for (int i = 0; i < 10000; ++i) {
      if (i % 10 == 0) {
        fs::create_directory(d / ("run" + std::to_string(i)));
      } else {
        std::ofstream(d / ("log" + std::to_string(i) + kEnds[i % 5]));
      }
    }
    return d;
  }();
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
