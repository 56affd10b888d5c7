// The LTE traffic intake on the GUI thread: the modem's bytes arrive in
// 64-byte chunks. One stream is a 64 KiB socket-read record (held until its
// closing quote, then passed on as lines); the other is many "+USORF:" heads
// that never match, each followed by a long run without a line end, so that
// every head is tried and passed on a byte at a time.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kolven_link/lte/diag.hpp"

namespace {

namespace lte = kolven_link::lte;

constexpr std::size_t kChunk = 64;

std::vector<std::uint8_t> big_record() {
  // A binary payload: any byte but the quote and the line ends.
  std::string payload(65536, '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) {
    payload[i] = static_cast<char>(i * 131 % 256);
    if (payload[i] == '"' || payload[i] == '\r' || payload[i] == '\n') payload[i] = 'x';
  }
  const std::string s = "AT+USORF=0,65536\r\n+USORF: 0,\"10.0.0.1\",5000,65536,\"" + payload + "\"\r\nOK\r\n";
  return {s.begin(), s.end()};
}

std::vector<std::uint8_t> many_heads() {
  std::string s;
  while (s.size() < 65536) {
    s += "+USORF: 1,\"10.0.0.1\",";
    s += std::string(150, '7');  // a port that never ends: the head waits, then gives up
    s += "+USORF: ";
    s += std::string(400, ' ');
    s += "\r\n";
  }
  return {s.begin(), s.end()};
}

void run(benchmark::State& state, const std::vector<std::uint8_t>& stream) {
  const lte::LteTime at = lte::local_now();
  for (auto _ : state) {
    lte::LteMonitor monitor;
    for (std::size_t i = 0; i < stream.size(); i += kChunk) {
      const std::size_t n = std::min(kChunk, stream.size() - i);
      monitor.feed_bytes(at, std::span<const std::uint8_t>(stream.data() + i, n));
    }
    monitor.finish_intake(at);
    benchmark::DoNotOptimize(monitor.entries().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_LteIntakeBigRecord(benchmark::State& state) { run(state, big_record()); }
void BM_LteIntakeManyHeads(benchmark::State& state) { run(state, many_heads()); }

}  // namespace

BENCHMARK(BM_LteIntakeBigRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LteIntakeManyHeads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
