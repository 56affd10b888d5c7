// The XCP editor's apply job over a project whose CAN bus 1 already holds
// eight XCP modules (one more each run replaces the ninth's entry): the
// record checks, the eight other modules read and compared, the generated
// commands built and loaded back through the program's codec twice (the new
// module and the one it replaces), the rebuild and the final configuration
// build with the schema.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>

#include "app/config_codec.hpp"
#include "editors/xcp/apply_job.hpp"
#include "fenwyr_files/xml_net.hpp"
#include "haldora_config/service.hpp"
#include "haldora_model/project/xcp.hpp"
#include "testkit/config_build.hpp"
#include "testkit/temp_dir.hpp"

namespace {

namespace xml_net = fenwyr_files::xml_net;
using namespace haldora::editors::xcp;

ModuleXml module_on_bus1(std::uint32_t cro, std::uint32_t daq_ident, std::uint16_t signals) {
  XcpSetupInputs s;
  XcpConnection c;
  xml_net::ModuleDaqList list;
  list.ident = daq_ident;
  c.settings.daq_list.push_back(list);
  for (std::uint16_t i = 0; i < signals; ++i) {
    XcpItem item;
    item.polling.signal.name = fmt::format("Signal_{:X}_{}", cro, i);
    item.polling.signal.bit_count = 16;
    item.polling.signal.service_ident = 0x1000u + i * 2u;
    item.polling.service = xml_net::ModuleService::XCP;
    item.use = true;
    c.items.push_back(item);
    s.use_as_loaded.push_back(true);
  }
  s.connection = c;
  s.cro_text = fmt::format("{:X}", cro);
  s.dto_text = fmt::format("{:X}", cro + 1);
  s.station_text = "0";
  s.rate = 2;
  auto setup = build_xcp_setup(s);
  return setup ? setup_module(*setup, 1) : ModuleXml{};
}

void ApplyWithEightModules(benchmark::State& state) {
  const auto schema = testkit::TempDir::read(std::filesystem::path(HALDORA_SOURCE_DIR) / "libs/zvd/data/ZovConfig.xsd");
  auto service = haldora_config::ConfigService::from_schema_text(schema, false);
  if (!service) {
    state.SkipWithError("no schema");
    return;
  }
  haldora::app::ProgramCodec codec(*service);
  Project project = testkit::config_build::ProjectBuilder().name("Bench").can_bus(0).can_bus(1).build();
  for (std::uint32_t m = 0; m < 8; ++m) {
    const auto text = xml_net::write_module_xml(module_on_bus1(0x100 + m * 4, 0x300 + m, 7));
    if (!text) {
      state.SkipWithError("module not written");
      return;
    }
    haldora_model::project::xcp::find_module_entry(project, fmt::format("zezaridad_can1_module{}.xml", m),
                                                   std::vector<std::uint8_t>(text->begin(), text->end()));
  }
  // The ninth module first goes in, then each run replaces it.
  auto first = prepare_xcp_module(project, "zezaridad_can1_module8.xml", module_on_bus1(0x200, 0x310, 7), codec);
  if (!first) {
    state.SkipWithError(first.error().c_str());
    return;
  }
  project = std::move(first->prepared);
  const ModuleXml record = module_on_bus1(0x200, 0x310, 6);
  for (auto _ : state) {
    auto prepared = prepare_xcp_module(project, "zezaridad_can1_module8.xml", record, codec);
    if (!prepared || !prepared->has_changes) {
      state.SkipWithError(prepared ? "nothing changed" : prepared.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(prepared);
  }
}
BENCHMARK(ApplyWithEightModules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
