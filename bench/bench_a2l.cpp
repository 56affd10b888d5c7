// Reading the IF_DATA side of a large A2L: the tokenizer over the whole
// merged text, and the IF_DATA forest built from it. Field files reach tens
// of megabytes, almost all of it MEASUREMENT and CHARACTERISTIC blocks; the
// whole import aims at 100 MB/s, so these two passes must run well above it.

#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "a2l/import/tree.hpp"

namespace {

// Builds one A2L text in memory and times two separate passes over it: taking its tokens one by
// one, and building the IF_DATA forest. The text has one XCP block at module level, followed by
// MEASUREMENT blocks until the wanted size is reached. Both benchmarks share the same text, so
// their rates can be compared.
std::string generated_a2l(std::size_t target_bytes) {
  std::string out;
  // The loop below stops only once the target is passed, so the last block and the closing lines
  // need the extra 8192 bytes to avoid a late reallocation.
  out.reserve(target_bytes + 8192);
  out +=
      "ASAP2_VERSION 1 71\n/begin PROJECT P \"generated\"\n/begin MODULE ECU \"engine control\"\n"
      "/* XCP on CAN */\n/begin IF_DATA XCP\n"
      "/begin PROTOCOL_LAYER 0x0100 0x07D0 0x2710 0 0 0 0 0 8 8 BYTE_ORDER_MSB_LAST ADDRESS_GRANULARITY_BYTE "
      "OPTIONAL_CMD GET_COMM_MODE_INFO /end PROTOCOL_LAYER\n/begin DAQ DYNAMIC 0x10 0x04 0 "
      "OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE IDENTIFICATION_FIELD_TYPE_ABSOLUTE "
      "GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 7 NO_OVERLOAD_INDICATION\n";
  for (int e = 0; e < 4; ++e) {
    // The shift doubles the fourth value per event: 10, 20, 40, 80.
    out += fmt::format("/begin EVENT \"ev{0}\" \"e{0}\" {0} DAQ 0xFF {1} UNIT_1MS 0 /end EVENT\n", e, 10 << e);
  }
  out +=
      "/end DAQ\n/begin XCP_ON_CAN 0x0100 CAN_ID_MASTER 0x700 CAN_ID_SLAVE 0x701 BAUDRATE 500000 "
      "/end XCP_ON_CAN\n/end IF_DATA\n";
  for (unsigned i = 0; out.size() < target_bytes; ++i) {
    // Escaped quotes and a trailing comment are in every block, so the tokenizer meets them
    // throughout. For i = 65 the block names CM_Factor_1 and address 0x40000104.
    out += fmt::format(
        "/begin MEASUREMENT Engine_Signal_{0} \"Signal {0} of the engine, \\\"raw\\\" value\"\n"
        "  UWORD CM_Factor_{1} 0 0 0 65535\n  ECU_ADDRESS 0x{2:08X}\n  BYTE_ORDER MSB_LAST\n"
        "  FORMAT \"%6.2\" // display format\n"
        "  /begin IF_DATA CANAPE_EXT 100 LINK_MAP \"sig{0}\" 0x{2:X} 0 0 0 1 0xCF 0 /end IF_DATA\n"
        "/end MEASUREMENT\n",
        i, i % 64, 0x40000000u + 4 * i);
  }
  out += "/end MODULE\n/end PROJECT\n";
  return out;
}

const std::string& fifty_megabytes() {
  // Built on the first call and kept; both callers fetch it before their timed loop, so the
  // generation is not measured.
  static const std::string text = generated_a2l(50u << 20);
  return text;
}

void BM_TokenizeA2l50MB(benchmark::State& state) {
  const auto& text = fifty_megabytes();
  namespace t = a2l::import::tree;
  for (auto _ : state) {
    // next_token moves pos forward itself, so each iteration must start again from 0 to read the
    // whole text.
    std::size_t pos = 0;
    std::size_t count = 0;
    while (t::next_token(text, pos).kind != t::TokenKind::End) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TokenizeA2l50MB)->Unit(benchmark::kMillisecond);

void BM_IfDataForest50MB(benchmark::State& state) {
  const auto& text = fifty_megabytes();
  for (auto _ : state) {
    auto forest = a2l::import::tree::build_if_data_forest(text);
    // Only the block directly in the module may count here; the IF_DATA blocks inside the
    // measurements must not appear as further roots.
    if (forest.size() != 1) state.SkipWithError("expected one module IF_DATA block");
    benchmark::DoNotOptimize(forest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IfDataForest50MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
