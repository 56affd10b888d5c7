// Applying a large XCP module to a bus's decoding database: the second
// application merges into the database the first one stored and must find
// every message, signal and reference already there.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fenwyr_files/xml_net.hpp"
#include "haldora_model/library.hpp"

namespace {

using namespace fenwyr_files::xml_net;

// Gives each item its own combination of service id, mode and start bit: i % 50, i / 350 and 8 +
// (i % 7) * 8. As 50 and 7 share no factor, the first 350 items already differ in id or start bit,
// and after that the mode steps up. Item 1 gets id 1, mode 0, bit 16; item 351 gets the same id
// and bit with mode 1.
ModuleXml large_xcp_module(int items) {
  ModuleXml m;
  m.can_bus = 0;
  m.config_ccpxcp.cro = 0x100;
  m.config_ccpxcp.timestamp = 4;
  for (int k = 0; k < 50; ++k) {
    ModuleDaqList daq;
    daq.daq_index = static_cast<std::uint8_t>(k);
    daq.ident = 0x200 + static_cast<std::uint32_t>(k);
    m.config_ccpxcp.daq_list.push_back(daq);
  }
  for (int i = 0; i < items; ++i) {
    ModulePollingItem item;
    item.service = ModuleService::XCP;
    item.signal.uds_service_id = static_cast<std::uint8_t>(i % 50);
    item.signal.mode = static_cast<std::uint64_t>(i / 50 / 7);
    item.signal.start_bit = static_cast<std::uint16_t>(8 + (i % 7) * 8);
    item.signal.bit_count = 8;
    item.signal.name = "value_" + std::to_string(i);
    m.polling_item_list.push_back(item);
  }
  return m;
}

void BM_ApplyXcpModuleTwice(benchmark::State& state) {
  const ModuleXml module = large_xcp_module(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Both vectors start empty in each iteration, so the first call below inserts and only the
    // second meets existing entries.
    std::vector<haldora_model::project::LibraryDbc> dbs;
    std::vector<haldora_model::project::SignalRef> refs;
    haldora_model::library::module_database(dbs, module, refs);
    haldora_model::library::module_database(dbs, module, refs);
    benchmark::DoNotOptimize(refs.data());
  }
  // Two applications per iteration: 5,000 items count as 10,000.
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_ApplyXcpModuleTwice)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
