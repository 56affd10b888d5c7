// Parsing a large A2L into items: 100,000 measurements (some of them arrays)
// with their conversions, value tables, characteristics and IF_DATA blocks,
// about 50 MB of text. The whole import aims at 100 MB/s. peak_rss_MiB is
// the process's peak, the generated text included; the run checks that the
// items read back match the generator's counts.
//
// Run: build/bench/bench_a2l_parse

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>

#include <fmt/format.h>

#include "a2l/import/items.hpp"
#include "a2l/parser/parse.hpp"

namespace {

constexpr unsigned kMeasurements = 100000;
constexpr unsigned kArrayEvery = 50;  // every 50th measurement is a 4 x 2 array
constexpr unsigned kMethods = 500;

struct Generated {
  std::string text;
  std::size_t items = 0;
};

Generated generated_a2l() {
  Generated g;
  std::string& out = g.text;
  out.reserve(56u << 20);
  out += "ASAP2_VERSION 1 71\n/begin PROJECT P \"generated\"\n/begin MODULE ECU \"engine control\"\n"
         "/begin MOD_COMMON \"\" BYTE_ORDER MSB_LAST ALIGNMENT_BYTE 1 /end MOD_COMMON\n"
         "/begin IF_DATA XCP /begin PROTOCOL_LAYER 0x0100 0 0 0 0 0 0 0 8 8 BYTE_ORDER_MSB_LAST "
         "ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER /begin XCP_ON_CAN 0x0100 CAN_ID_MASTER 0x700 "
         "CAN_ID_SLAVE 0x701 BAUDRATE 500000 /end XCP_ON_CAN /end IF_DATA\n"
         "/begin COMPU_VTAB States \"states\" TAB_VERB 3 0 \"off\" 1 \"on\" 2 \"error\" /end COMPU_VTAB\n"
         "/begin RECORD_LAYOUT RL_F32 FNC_VALUES 1 FLOAT32_IEEE COLUMN_DIR DIRECT /end RECORD_LAYOUT\n";
  for (unsigned m = 0; m < kMethods; ++m) {
    out += fmt::format(
        "/begin COMPU_METHOD CM_{0} \"conversion {0}\" LINEAR \"%8.3\" \"unit{0}\"\n  COEFFS_LINEAR {1} {2}\n"
        "/end COMPU_METHOD\n",
        m, 0.125 * (m + 1), -40.0 + m);
  }
  for (unsigned i = 0; i < kMeasurements; ++i) {
    const bool array = i % kArrayEvery == 0;
    out += fmt::format(
        "/begin MEASUREMENT Engine_Signal_{0} \"Signal {0} of the engine control, raw value with a long "
        "description that field files often carry\"\n"
        "  UWORD CM_{1} 0 0 -3276.8 3276.7\n  ECU_ADDRESS 0x{2:08X}\n  BYTE_ORDER MSB_LAST\n"
        "  FORMAT \"%6.2\" DISPLAY_IDENTIFIER sig_{0} PHYS_UNIT \"\"\n{3}"
        "  /begin IF_DATA CANAPE_EXT 100 LINK_MAP \"sig{0}\" 0x{2:X} 0 0 0 1 0xCF 0 /end IF_DATA\n"
        "  /begin IF_DATA XCP /begin DAQ_EVENT VARIABLE /begin DEFAULT_EVENT_LIST EVENT 0x0001 "
        "/end DEFAULT_EVENT_LIST /end DAQ_EVENT /end IF_DATA\n"
        "/end MEASUREMENT\n",
        i, i % kMethods, 0x40000000u + 16 * i, array ? "  MATRIX_DIM 4 2\n" : "");
    g.items += array ? 8 : 1;
    if (i % 10 == 0) {
      out += fmt::format(
          "/begin CHARACTERISTIC Calibration_{0} \"calibration value {0}\" VALUE 0x{1:08X} RL_F32 0 CM_{2} "
          "-100 100 EXTENDED_LIMITS -200 200 FORMAT \"%8.3\" /end CHARACTERISTIC\n",
          i, 0x50000000u + 4 * i, i % kMethods);
    }
  }
  out += "/end MODULE\n/end PROJECT\n";
  return g;
}

const Generated& file() {
  static const Generated g = generated_a2l();
  return g;
}

double peak_rss_mib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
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
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_ParseA2lIntoItems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
