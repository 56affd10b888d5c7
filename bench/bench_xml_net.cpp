// Module XML round trip as the XCP editor does it on every apply: write the
// module, read the text back. A module of 10,000 items (half periodic, half
// polling) with names, units and non-trivial scalings; the target is well
// under 20 ms for the round trip.

#include <benchmark/benchmark.h>

#include <string>

#include "fenwyr_files/xml_net.hpp"

namespace {

namespace xn = fenwyr_files::xml_net;

// Builds one module of 10,000 items and times writing it, reading its text back, and the decode,
// tree and record stages of a read separately. The benchmarks share that module through a
// function-local static, so they measure the same input, and the read benchmarks prepare their
// text or tree before the loop starts. Only the round trip compares its result with the source.
xn::ModuleXml big_module() {
  xn::ModuleXml m;
  m.name = "Engine control unit";
  for (int i = 0; i < 10000; ++i) {
    xn::ModuleSignal s;
    s.bit_count = static_cast<std::uint16_t>(8 + i % 25);
    s.data_type = static_cast<xn::ModuleValueType>(i % 4);
    // The parity of i also picks the list below, so periodic items are all Intel with types 0 and
    // 2, polling items all Motorola with types 1 and 3.
    s.endian = i % 2 ? xn::ModuleByteOrder::Motorola : xn::ModuleByteOrder::Intel;
    // Sevenths rarely end in decimal: i = 1 gives 0.242857..., so numbers are written and parsed
    // at full length.
    s.conversion.coefficients[1] = 0.1 + i / 7.0;
    s.conversion.coefficients[2] = -40.0 + i * 0.25;
    s.maximum = 1000.0 + i;
    s.minimum = -i / 3.0;
    s.name = "Signal_" + std::to_string(i) + "_value";
    // Passes 16 bits from i = 3072 on (0xF400 + 3072 = 0x10000), hence the 32-bit cast.
    s.service_ident = static_cast<std::uint32_t>(0xF400 + i);
    s.start_bit = static_cast<std::uint16_t>(i % 64);
    s.units = i % 3 ? "km/h" : "1/min";
    if (i % 2 == 0) {
      xn::ModulePeriodicItem p;
      p.signal = s;
      p.mode_value = i;
      m.periodic_item_list.push_back(p);
    } else {
      xn::ModulePollingItem p;
      p.signal = s;
      p.signal.uds_service_id = 0x22;
      p.delay = 100;
      p.tx_ident = 0x7E0;
      p.rx_ident = 0x7E8;
      p.channel_name = "ch" + std::to_string(i);
      m.polling_item_list.push_back(p);
    }
  }
  return m;
}

const xn::ModuleXml& module() {
  // Built on the first call, then handed out by reference; const keeps one benchmark from altering
  // another's input.
  static const xn::ModuleXml m = big_module();
  return m;
}

void BM_WriteModule(benchmark::State& state) {
  for (auto _ : state) {
    auto text = xn::write_module_xml(module());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteModule)->Unit(benchmark::kMillisecond);

void BM_ReadModule(benchmark::State& state) {
  const std::string text = *xn::write_module_xml(module());
  state.counters["bytes"] = static_cast<double>(text.size());
  for (auto _ : state) {
    auto back = xn::read_module_xml(text);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_ReadModule)->Unit(benchmark::kMillisecond);

// The stages of a read, for finding where its time goes.
void BM_ReadStageDecode(benchmark::State& state) {
  const std::string text = *xn::write_module_xml(module());
  for (auto _ : state) {
    auto decoded = xn::decode_xml_text(text);
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_ReadStageDecode)->Unit(benchmark::kMillisecond);

void BM_ReadStageTree(benchmark::State& state) {
  const std::string text = *xn::write_module_xml(module());
  for (auto _ : state) {
    auto tree = xn::build_document_tree(text);
    benchmark::DoNotOptimize(tree);
  }
}
BENCHMARK(BM_ReadStageTree)->Unit(benchmark::kMillisecond);

void BM_ReadStageRecord(benchmark::State& state) {
  // Text and tree are made once outside the loop, leaving only the tree-to-record step timed.
  const auto tree = xn::build_document_tree(*xn::write_module_xml(module()));
  for (auto _ : state) {
    auto back = xn::read_module_document(tree->root());
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_ReadStageRecord)->Unit(benchmark::kMillisecond);

void BM_RoundTripModule(benchmark::State& state) {
  for (auto _ : state) {
    const auto text = xn::write_module_xml(module());
    auto back = xn::read_module_xml(*text);
    // Testing back first keeps a failed read from being dereferenced; the comparison itself counts
    // towards the measured time.
    if (!back || !(*back == module())) state.SkipWithError("the module did not read back equal");
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_RoundTripModule)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
