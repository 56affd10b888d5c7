// Building generated projects into configurations: four CAN buses whose
// databases mark signals for logging, UDS and XCP request chains, two LIN
// buses, the channel bus, a custom interface with chained output messages
// whose signals come from CAN signals and logger inputs, and snapshots, at
// about 1,000, 10,000 and 60,000 blocks. Measures the ZVC and the
// XML build and the deep copy of the project that every build starts with.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <iterator>
#include <string>

#include "haldora_config/build.hpp"
#include "haldora_config/service.hpp"
#include "testkit/config_build.hpp"
#include "testkit/config_generated.hpp"

namespace {

using haldora_model::project::Project;

std::shared_ptr<const haldora_config::ConfigService> service() {
  static const auto s = [] {
    std::ifstream in(std::string(HALDORA_SOURCE_DIR) + "/libs/zvd/data/ZovConfig.xsd", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto r = haldora_config::ConfigService::from_schema_text(text, false);
    return r ? *r : nullptr;
  }();
  return s;
}

const Project& project_of(std::int64_t blocks) {
  static std::map<std::int64_t, Project> cache;
  auto it = cache.find(blocks);
  if (it == cache.end()) it = cache.emplace(blocks, testkit::config_generated::project(static_cast<std::size_t>(blocks / 26))).first;
  return it->second;
}

void BM_BuildZvc(benchmark::State& state) {
  const auto s = service();
  const Project& p = project_of(state.range(0));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = s->build_zvc(p);
    if (!r) {
      state.SkipWithError((*r.error()).text().c_str());
      return;
    }
    bytes = r->size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["zvc_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildZvc)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_BuildXml(benchmark::State& state) {
  const auto s = service();
  const Project& p = project_of(state.range(0));
  for (auto _ : state) {
    auto r = s->build_xml(p);
    if (!r) {
      state.SkipWithError((*r.error()).text().c_str());
      return;
    }
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BuildXml)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

// The block assembly alone, without encoding.
void BM_Assemble(benchmark::State& state) {
  const Project& p = project_of(state.range(0));
  auto random = testkit::config_build::FixedRandom{}.source();
  for (auto _ : state) {
    Project copy = p;
    auto r = haldora_config::build::assemble_blocks(copy, {}, false, false, random);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    state.counters["blocks"] = static_cast<double>(r->blocks().size());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_Assemble)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

void BM_ProjectCopy(benchmark::State& state) {
  const Project& p = project_of(state.range(0));
  for (auto _ : state) {
    Project copy = p;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_ProjectCopy)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

// Loading the built configuration (ZVC or XML) back into a project with
// the standard interfaces: reading the bytes and the whole load driver.
void load_back(benchmark::State& state, bool xml) {
  const auto s = service();
  const Project& p = project_of(state.range(0));
  std::vector<std::uint8_t> bytes;
  if (xml) {
    auto r = s->build_xml(p);
    if (!r) {
      state.SkipWithError((*r.error()).text().c_str());
      return;
    }
    bytes.assign(r->begin(), r->end());
  } else {
    auto r = s->build_zvc(p);
    if (!r) {
      state.SkipWithError((*r.error()).text().c_str());
      return;
    }
    bytes = std::move(*r);
  }
  Project fresh;
  haldora_model::project::add_standard_interfaces(fresh);
  for (auto _ : state) {
    Project target = fresh;
    auto r = s->load_into(target, bytes, false);
    if (!r) {
      state.SkipWithError((*r.error()).text().c_str());
      return;
    }
    benchmark::DoNotOptimize(target);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
void BM_LoadZvc(benchmark::State& state) { load_back(state, false); }
void BM_LoadXml(benchmark::State& state) { load_back(state, true); }
BENCHMARK(BM_LoadZvc)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadXml)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

// The load driver alone, over the configuration already read from ZVC.
void BM_LoadDriver(benchmark::State& state) {
  const auto s = service();
  auto zvc = s->build_zvc(project_of(state.range(0)));
  if (!zvc) {
    state.SkipWithError((*zvc.error()).text().c_str());
    return;
  }
  auto config = haldora_config::load::read_configuration(s->schema(), *zvc);
  if (!config) {
    state.SkipWithError(config.error().text().c_str());
    return;
  }
  Project fresh;
  haldora_model::project::add_standard_interfaces(fresh);
  for (auto _ : state) {
    Project target = fresh;
    auto r = haldora_config::load::apply_configuration(false, target, *config, false);
    if (!r) {
      state.SkipWithError(r.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(target);
  }
  state.counters["blocks"] = static_cast<double>(config->blocks().size());
}
BENCHMARK(BM_LoadDriver)->Arg(1000)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
