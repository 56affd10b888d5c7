// The XCP-on-CAN setup build as the editor's preview runs it each frame:
// 10,000 used items over 8 DAQ lists, built afresh and through the memo of
// a state whose inputs did not change since the last frame.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>

#include "editors/xcp/setup.hpp"

namespace {

using namespace haldora::editors::xcp;

XcpSetupInputs big_inputs() {
  XcpSetupInputs s;
  XcpConnection c;
  c.settings.min_daq = 0;
  // CAN FD ODTs of 63 bytes: 1,250 items per list fit the 252 PIDs.
  c.settings.is_canfd = true;
  c.settings.odt_size = 63;
  for (std::uint16_t d = 0; d < 8; ++d) {
    fenwyr_files::xml_net::ModuleDaqList list;
    list.daq_index = d;
    list.first_pid = static_cast<std::int16_t>(d * 30);
    list.ident = 0x300u + d;
    c.settings.daq_list.push_back(list);
  }
  for (int i = 0; i < 10000; ++i) {
    XcpItem it;
    it.polling.signal.name = fmt::format("Item_{}", i);
    it.polling.signal.start_bit = 0;
    it.polling.signal.bit_count = static_cast<std::uint16_t>(i % 3 == 0 ? 16 : 8);
    it.polling.signal.service_ident = 0x1000u + static_cast<std::uint32_t>(i) * 4u;
    it.polling.service = fenwyr_files::xml_net::ModuleService::XCP;
    it.use = true;
    it.daq = static_cast<std::uint8_t>(i % 8);
    c.items.push_back(std::move(it));
  }
  s.connection = std::move(c);
  s.cro_text = std::string("100");
  s.dto_text = std::string("101");
  s.station_text = std::string("0");
  s.rate = 2;
  return s;
}

void BM_XcpSetupBuild(benchmark::State& state) {
  const XcpSetupInputs inputs = big_inputs();
  for (auto _ : state) {
    auto built = build_xcp_setup(inputs);
    if (!built) state.SkipWithError(built.error().c_str());
    benchmark::DoNotOptimize(built);
  }
}
BENCHMARK(BM_XcpSetupBuild)->Unit(benchmark::kMillisecond);

void BM_XcpSetupPreviewFrame(benchmark::State& state) {
  const XcpSetupInputs inputs = big_inputs();
  XcpSetupMemo memo;
  if (!preview_xcp_setup(inputs, memo)) state.SkipWithError("the build failed");
  for (auto _ : state) benchmark::DoNotOptimize(preview_xcp_setup(inputs, memo));
}
BENCHMARK(BM_XcpSetupPreviewFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
