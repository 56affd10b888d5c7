// Parsing a large A2L into items: 100,000 measurements (some of them arrays)
// with their conversions, value tables, characteristics and IF_DATA blocks,
// about 50 MB of text. The whole import aims at 100 MB/s. peak_rss_MiB is
// the process's peak, the generated text included; the run checks that the
// items read back match the generator's counts.
//
// Run: build/bench/bench_a2l_parse

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "a2l_generated.hpp"
#include "a2l/import/items.hpp"
#include "a2l/parser/parse.hpp"

namespace {

using a2l_bench::Generated;
using a2l_bench::kMeasurements;
using a2l_bench::kMethods;

const Generated& file() {
  static const Generated g = a2l_bench::generated_a2l();
  return g;
}

void BM_ParseA2lIntoItems(benchmark::State& state) {
  namespace imp = a2l::import;
  const Generated& g = file();
  for (auto _ : state) {
    auto parsed = a2l::parser::parse(g.text, {});
    if (!parsed) {
      state.SkipWithError(parsed.error().text().c_str());
      break;
    }
    imp::CompuMethodMap conversions;
    std::vector<imp::A2lItem> measurements, characteristics;
    std::vector<std::string> masks;
    imp::MessageLog log;
    for (const auto& module : parsed->modules) {
      imp::add_conversions(module, conversions, log);
      imp::add_measurements(module, conversions, imp::module_byte_order(module), measurements, masks, log);
      imp::add_characteristics(module, conversions, imp::module_byte_order(module), characteristics, masks, log);
    }
    if (measurements.size() != g.items || characteristics.size() != kMeasurements / 10 ||
        conversions.size() != kMethods + 1 || !log.empty()) {
      state.SkipWithError("the items do not match the generated file");
      break;
    }
    benchmark::DoNotOptimize(measurements);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g.text.size()));
  state.counters["text_MiB"] = static_cast<double>(g.text.size()) / (1 << 20);
  state.counters["peak_rss_MiB"] = a2l_bench::peak_rss_mib();
}
BENCHMARK(BM_ParseA2lIntoItems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
