// convert-folder's plan before its first file: listing and ordering the
// logs of a folder and checking that no two of them share an output. The
// time per name must stay flat from 1,000 to 10,000 names.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "haldora_cli/convert.hpp"

namespace {

namespace fs = std::filesystem;

// A folder of `count` empty logs named the way loggers name them.
class LogFolder {
 public:
  explicit LogFolder(int count) {
    path_ = fs::temp_directory_path() / ("haldora-bench-plan-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(count));
    fs::remove_all(path_);
    fs::create_directories(path_);
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "LOG%05d_1234567_20240305_%02d%02d%02d.zvd", i, (i / 3600) % 24,
                    (i / 60) % 60, i % 60);
      const int fd = ::open((path_ / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
  }
  ~LogFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void BM_FolderPlan(benchmark::State& state) {
  const LogFolder folder(static_cast<int>(state.range(0)));
  const fs::path out = folder.path() / "out";
  for (auto _ : state) {
    auto files = haldora_cli::convert::collect_log_files(folder.path(), false);
    auto clashes = haldora_cli::convert::output_clashes(*files, out, "mf4");
    benchmark::DoNotOptimize(clashes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FolderPlan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_OutputClashes(benchmark::State& state) {
  const LogFolder folder(static_cast<int>(state.range(0)));
  const auto files = *haldora_cli::convert::collect_log_files(folder.path(), false);
  const fs::path out = folder.path() / "out";
  for (auto _ : state) {
    auto clashes = haldora_cli::convert::output_clashes(files, out, "mf4");
    benchmark::DoNotOptimize(clashes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OutputClashes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
