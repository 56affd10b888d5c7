// The Kvaser text log reader over a log of 1,000,000 frames of 8 bytes, as
// the program writes it. Aims: under 1 s, and a peak memory (the text held
// by the caller included) under 3 times the file. A row takes about 128
// bytes (the record and its data bytes), a frame line about 68.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "editors/messages/file_formats/file_formats.hpp"
#include "peak_memory.hpp"

namespace {

namespace ff = haldora::editors::messages::file_formats;

std::string make_log(std::size_t frames) {
  std::string text = std::string(30, ' ') + "Kvaser Memorator Log\r\n" + std::string(30, ' ') + std::string(20, '=') +
                     "\r\n\r\nMemorator Binary logfile created at: 2026-01-02 03:04:05\r\n\r\n\r\n";
  text += "        Time Chan   Identifier Flags        DLC  Data" + std::string(27, ' ') + "Counter\r\n";
  text += std::string(84, '=') + "\r\n";
  text.reserve(text.size() + frames * 82);
  for (std::size_t k = 1; k <= frames; ++k) {
    const unsigned b = static_cast<unsigned>(k);
    fmt::format_to(std::back_inserter(text), "{:>10.6f}   1  {:>8X}  Tx   8  {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:02X} {:>8}\r\n",
                   1.0 + static_cast<double>(k) / 100.0, 0x100 + k % 0x600, b & 0xFF, (b >> 8) & 0xFF, 1, 2, 3, 4, 5,
                   6, k);
  }
  return text;
}

void BM_KvaserLogMillionFrames(benchmark::State& state) {
  const double before_mib = bench_memory::process_peak_mib();
  const std::string text = make_log(1'000'000);
  std::size_t rows = 0;
  for (auto _ : state) {
    auto got = ff::import_kvaser_log(text);
    if (!got) {
      state.SkipWithError(got.error().c_str());
      return;
    }
    rows = got->size();
    benchmark::DoNotOptimize(got);
  }
  const double file_mib = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["file_MiB"] = file_mib;
  state.counters["peak_rss_MiB"] = bench_memory::process_peak_mib();
  state.counters["peak_per_file"] = bench_memory::process_peak_mib() / file_mib;
  // Without what the process held before the text was made.
  state.counters["added_per_file"] = (bench_memory::process_peak_mib() - before_mib) / file_mib;
}
BENCHMARK(BM_KvaserLogMillionFrames)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
