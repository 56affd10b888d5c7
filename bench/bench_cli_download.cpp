// The console's `download --all` of a large partition from the logger
// emulator over loopback TCP, through the whole command: options, opening,
// catalogue, one download call per log. Set beside BM_DownloadOverTcp of
// bench_sd_download: the command should add nothing of its own per byte.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "haldora_cli/console.hpp"
#include "kvusb/devices.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/emu/usb_bus.hpp"
#include "testkit/temp_dir.hpp"

namespace {

std::vector<std::uint8_t> sample_head() {
  std::ifstream f(std::string(HALDORA_SOURCE_ROOT) + "/examples/sample_1234567_20240305_101530.zvd", std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void BM_ConsoleDownloadAll(benchmark::State& state) {
  const std::uint64_t megabytes = static_cast<std::uint64_t>(state.range(0));
  testkit::emu::EmuSetup setup;
  testkit::emu::EmuLog log;
  log.name = "Big";
  log.start_time = 1'709'633'730;
  log.bytes = sample_head();  // a real log header, then generated sectors
  log.generated_size = megabytes << 20;
  setup.partitions = {{log}};
  auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(setup);
  testkit::emu::TcpFace face(emulator);
  kolven_link::socket::SocketSettings settings;
  settings.command_port = face.command_port();
  settings.stream_port = face.stream_port();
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
