// An SD card transfer that converts on the way: a large log on the logger
// emulator, downloaded over loopback TCP into the transfer's temporary
// folder and converted to CSV or to MF4. Reports MB/s of card bytes and the
// process's peak resident memory (emulator included) for several card
// sizes; run one size per process (--benchmark_filter), since the peak is
// the process's. Memory must not grow with the card: the MF4 conversion's
// levels off once every deflate worker holds a block, the CSV conversion's
// columns keep their packed values in memory up to the store's budget
// before they spill, so it grows by that budget at most.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "emu_download.hpp"
#include "kolven_link/wifi.hpp"
#include "sd/request.hpp"
#include "sd/transfer.hpp"
#include "testkit/temp_dir.hpp"
#include "testkit/zvd_config.hpp"
#include "zvd_view/damage_text.hpp"

namespace {

double peak_rss_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

void BM_TransferConverting(benchmark::State& state) {
  const std::uint64_t megabytes = static_cast<std::uint64_t>(state.range(0));
  const std::string extension = state.range(1) == 0 ? "csv" : "mf4";
  state.SetLabel(extension);
  testkit::emu::EmuSetup setup;
  testkit::emu::EmuLog log = bench_download::big_log(megabytes);
  // The emulator's generated sectors each hold one sample of channel 1:
  // a configuration with that channel makes them data the converters write.
  auto config = testkit::zvd_config::log_config();
  testkit::zvd_config::channel(config, 1);
  log.bytes = testkit::zvd_config::config_area(config);
  testkit::emu::EmuLog newer = log;
  newer.generated_size = 0;
  setup.partitions = {{log, newer}};
  auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(setup);
  testkit::emu::TcpFace face(emulator);
  auto link = kolven_link::wifi::new_socket_logger("127.0.0.1", bench_download::face_settings(face));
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
  std::filesystem::create_directories(dir / "tmp");
  platform::key_store::KeyStore keys(dir / "keys");
  haldora::sd::transfer::TransferEnvironment environment;
  environment.keys = &keys;
  environment.temp_root = dir / "tmp";
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    const auto target = dir / ("big." + extension);
    std::filesystem::remove(target);
    auto request = haldora::sd::build_download_request(true, false, nullptr, {rows->entries[0]}, extension, {target},
                                                       false, false, "1234567");
    request.conversion_options.temp_folder = dir / "tmp";
    haldora::sd::SdTransferProgress record;
    request.conversion_options.cancel = record.cancel;
    auto r = haldora::sd::transfer::transfer_logs(**link, request, request.logs, record, environment);
    if (!r || r->saved.size() != 1) {
      const std::string why = !r ? r.error().english() : r->failures.empty() ? "not converted" : r->failures[0].second;
      state.SkipWithError(why.c_str());
      return;
    }
    bytes += rows->entries[0].info.size;
    if (!r->damage_notes.empty()) state.SetLabel(extension + ", " + haldora::zvd_view::damage_report_text(r->damage_notes[0].second).str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["peak_rss_MB"] = peak_rss_mb();
}
BENCHMARK(BM_TransferConverting)
    ->Args({50, 0})
    ->Args({200, 0})
    ->Args({500, 0})
    ->Args({1500, 0})
    ->Args({50, 1})
    ->Args({200, 1})
    ->Args({800, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
