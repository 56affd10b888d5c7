// The console's `download --all` of a large partition from the logger
// emulator over loopback TCP, through the whole command: options, opening,
// catalogue, one download call per log. Set beside BM_DownloadOverTcp of
// bench_sd_download: the command should add nothing of its own per byte.

#include <benchmark/benchmark.h>

#include <sstream>

#include "emu_download.hpp"
#include "haldora_cli/console.hpp"
#include "kvusb/devices.hpp"
#include "testkit/emu/usb_bus.hpp"
#include "testkit/temp_dir.hpp"

namespace {

void BM_ConsoleDownloadAll(benchmark::State& state) {
  const std::uint64_t megabytes = static_cast<std::uint64_t>(state.range(0));
  testkit::emu::EmuSetup setup;
  testkit::emu::EmuLog log = bench_download::big_log(megabytes);
  setup.partitions = {{log}};
  auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(setup);
  testkit::emu::TcpFace face(emulator);
  const auto settings = bench_download::face_settings(face);
  testkit::emu::EmulatedUsbBus no_usb;
  testkit::TempDir dir;
  const haldora_cli::console::SystemConsoleServices services(no_usb, settings, dir / "keys");
  const auto out = dir / "out";
  const std::vector<std::string> args{"download", "--all", "--overwrite", "--wifi", "127.0.0.1", "-O", out.string()};
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream text;
    haldora_cli::console::Console console(text);
    if (haldora_cli::console::run(args, console, services) != 0) {
      state.SkipWithError(text.str().c_str());
      return;
    }
    for (const auto& e : std::filesystem::directory_iterator(out)) bytes += e.file_size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ConsoleDownloadAll)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
