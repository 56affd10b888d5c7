// Downloading a large log from the logger emulator over loopback TCP with
// the whole download path: the resumable sector read, the header check, the
// scan for suspect sectors and the rename. Reports MB/s and the process's
// peak resident memory (emulator included) for two card sizes, which should
// match: memory must not grow with the log.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include "emu_download.hpp"
#include "kolven_link/socket/download.hpp"
#include "kolven_link/wifi.hpp"
#include "testkit/temp_dir.hpp"

namespace {

double peak_rss_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_DownloadOverTcp(benchmark::State& state) {
  const std::uint64_t megabytes = static_cast<std::uint64_t>(state.range(0));
  testkit::emu::EmuSetup setup;
  testkit::emu::EmuLog log = bench_download::big_log(megabytes);
  testkit::emu::EmuLog newer = log;
  newer.generated_size = 0;
  setup.partitions = {{log, newer}};
  auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(setup);
  testkit::emu::TcpFace face(emulator);
  const auto settings = bench_download::face_settings(face);
  auto link = kolven_link::wifi::new_socket_logger("127.0.0.1", settings);
  if (!link) {
    state.SkipWithError("cannot connect to the emulator");
    return;
  }
  kolven_link::sd::CatalogueProgress progress;
  kolven_link::sd::CataloguePause pause;
  (*link)->set_link_flags({2, 1});
  auto rows = kolven_link::sd::read_partition_catalogue(**link, 0, pause, 0, progress);
  if (!rows || rows->entries.empty()) {
    state.SkipWithError("cannot read the catalogue");
    return;
  }
  testkit::TempDir dir;
  kolven_link::socket::DownloadObserver observer;
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const auto target = dir / "big.zvd";
    std::filesystem::remove(target);
    auto r = kolven_link::socket::download_logs(**link, {rows->entries[0]}, {{target, 0}}, false, observer);
    if (!r || r->downloaded.size() != 1) {
      const std::string why = r ? "not downloaded" : r.error().text();
      state.SkipWithError(why.c_str());
      return;
    }
    bytes += std::filesystem::file_size(target);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_DownloadOverTcp)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
