// The live data stream at full speed: the emulator streams the sample log's
// data sectors over loopback TCP and over the fake USB pipe; the consumer
// takes each frame with wait_frame and decodes it with the sample database.
// Reports decoded frames/s and values/s.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "dbc/from_dbc.hpp"
#include "dbc/parser.hpp"
#include "kolven_link/live.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kolven_link/wifi.hpp"
#include "kvusb/logger.hpp"
#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/tcp_face.hpp"
#include "testkit/emu/usb_face.hpp"
#include "zvd/live_decode.hpp"
#include "zvd/reader.hpp"

namespace {

// Both benchmarks load an emulator with sectors of the sample log, start a live session on it and
// hand that session to consume(), so they differ only in the transport. The decoder is built from
// the same log and the sample database. Connecting, starting and building the decoder happen
// before the timed loop, which covers waiting for frames and decoding them.
const std::string kRoot = HALDORA_SOURCE_ROOT;
// Must follow kRoot: objects at namespace scope in one file are initialised from top to bottom.
const std::string kLog = kRoot + "/examples/sample_1234567_20240305_101530.zvd";

std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The sample log's data sectors (after its header), repeated to `count` frames.
std::vector<std::vector<std::uint8_t>> sample_frames(std::size_t count) {
  const auto log = read_all(kLog);
  // The first four bytes are the header length, lowest byte first. The top byte is widened to
  // unsigned before the shift, since a value of 0x80 or more would not fit a signed int.
  const std::uint32_t header = log[0] | (log[1] << 8) | (log[2] << 16) | (std::uint32_t{log[3]} << 24);
  // Rounds the header and its 4 length bytes up to a whole 512-byte sector: a length of 1000 gives
  // 1004 and so 1024, while 508 gives exactly 512.
  const std::size_t first = (header + 4 + 511) / 512 * 512;
  std::vector<std::vector<std::uint8_t>> data;
  // Takes whole sectors only; a shorter rest at the end of the log is left out. At least one
  // sector is needed, because the loop below takes its index modulo data.size().
  for (std::size_t at = first; at + 512 <= log.size(); at += 512) data.emplace_back(log.begin() + at, log.begin() + at + 512);
  std::vector<std::vector<std::uint8_t>> out;
  while (out.size() < count) out.push_back(data[out.size() % data.size()]);
  return out;
}

zvd::live_decode::LiveDecoder sample_decoder() {
  auto reader = zvd::reader::open_file(kLog);
  const auto text = read_all(kRoot + "/examples/sample.dbc");
  auto parsed = dbc::parser::parse_bytes(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  fenwyr_files::export_::ExportSelection sel;
  // If the database does not parse, the selection stays empty and the decoder is built without
  // message channels.
  if (parsed) {
    const auto db = fenwyr_files::dbc_modes::from_dbc(*parsed);
    for (const auto& m : db.Messages) {
      auto& e = fenwyr_files::export_::message_entry(sel.messages, 0, m);
      for (const auto& s : m.Items) fenwyr_files::export_::add_message_channels(e, s);
    }
  }
  return zvd::live_decode::build_live_decoder(std::make_shared<const zvd::reader::ZvdReader>(std::move(*reader)),
                                              std::move(sel));
}

constexpr std::size_t kFrames = 20000;

// Takes kFrames frames per iteration from a session that is already started; stopping it is left
// to the caller.
void consume(benchmark::State& state, kolven_link::live::LiveSession& live) {
  auto decoder = sample_decoder();
  std::uint64_t frames = 0;
  std::uint64_t values = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kFrames; ++i) {
      auto f = live.wait_frame(std::chrono::seconds(2));
      // Two seconds without a frame end the run with an error, so a stalled stream cannot hang the
      // benchmark. The counters are then not set.
      if (!f) {
        state.SkipWithError("a frame did not come");
        return;
      }
      values += zvd::live_decode::decode_live_values(decoder, *f).size();
      ++frames;
    }
  }
  // kIsRate divides the total by the measured time, which is wall-clock time here because both
  // benchmarks ask for UseRealTime.
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["values_per_s"] = benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsRate);
}

void BM_LiveOverTcp(benchmark::State& state) {
  auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(testkit::emu::EmuSetup{});
  // Queues 60,000 frames, three times what the single iteration takes.
  emulator->push_live_frames(sample_frames(kFrames * 3));
  testkit::emu::TcpFace face(emulator);
  // No pause between frames, so the emulator does not set the pace.
  face.set_live_frame_gap(std::chrono::milliseconds(0));
  kolven_link::socket::SocketSettings settings;
  // The ports come from the running face, so it must exist before the settings are filled.
  settings.command_port = face.command_port();
  settings.stream_port = face.stream_port();
  auto link = kolven_link::wifi::new_socket_logger("127.0.0.1", settings);
  if (!link) return state.SkipWithError("cannot connect");
  auto live = (*link)->start_live(1);
  if (!live) return state.SkipWithError("cannot start");
  consume(state, **live);
  (void)(*live)->stop();
}
BENCHMARK(BM_LiveOverTcp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LiveOverFakePipe(benchmark::State& state) {
  auto emulator = std::make_shared<testkit::emu::LoggerEmulator>(testkit::emu::EmuSetup{});
  emulator->push_live_frames(sample_frames(kFrames * 3));
  testkit::emu::UsbFace face(emulator, {}, nullptr);
  auto logger = std::make_shared<kvusb::UsbLogger>(face.device()->make_pipe(), kvusb::UsbSettings{});
  auto link = std::make_shared<kolven_link::usb_ops::UsbLink>(logger);
  auto live = link->start_live(1);
  if (!live) return state.SkipWithError("cannot start");
  consume(state, **live);
  (void)(*live)->stop();
}
// Real time matters because time blocked in wait_frame uses hardly any CPU time and would
// otherwise be missing from the rates.
BENCHMARK(BM_LiveOverFakePipe)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
