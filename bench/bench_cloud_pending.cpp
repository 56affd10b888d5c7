// One save of the pending cloud publication list, which the GUI thread may
// wait for: recording a publication in a list of 100 entries (50 logger
// folders with a configuration and a firmware each), the file written to a
// temporary file, flushed to disk and renamed over the old one.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "haldora_services/cloud_pending.hpp"

namespace cp = haldora_services::cloud_pending;

namespace {

std::filesystem::path make_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "haldora-pending-XXXXXX").string();
  return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
}

void BM_RecordAndSave(benchmark::State& state) {
  const auto dir = make_dir();
  cp::set_pending_file_path(dir / "CloudPending.json");
  for (int i = 0; i < 50; ++i) {
    const std::string folder = "TRUCK_" + std::to_string(i) + "_SN" + std::to_string(1000000 + i);
    cp::record_publication("fleet-logs", folder,
                           cp::PendingKind::config("Night shift", "{00112233-4455-6677-8899-AABBCCDDEEFF}"));
    cp::record_publication("fleet-logs", folder, cp::PendingKind::firmware("01.02.0345"));
  }
  for (auto _ : state) {
    cp::record_publication("fleet-logs", "TRUCK_7_SN1000007", cp::PendingKind::firmware("01.02.0346"));
  }
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(dir / "CloudPending.json"));
  cp::set_pending_file_path(std::nullopt);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RecordAndSave)->Unit(benchmark::kMicrosecond);

void BM_FileTextOnly(benchmark::State& state) {
  std::vector<cp::PendingPublication> list;
  for (int i = 0; i < 50; ++i) {
    const std::string folder = "TRUCK_" + std::to_string(i) + "_SN" + std::to_string(1000000 + i);
    list.push_back({"fleet-logs", folder, cp::PendingKind::config("Night shift", "{00112233-4455-6677-8899-AABBCCDDEEFF}"),
                    {}, std::nullopt});
    list.push_back({"fleet-logs", folder, cp::PendingKind::firmware("01.02.0345"), {}, std::nullopt});
  }
  for (auto _ : state) benchmark::DoNotOptimize(cp::pending_file_text(list));
}
BENCHMARK(BM_FileTextOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
