// The network step of a build with a sealed secret: under a 32-digit hex
// key (no derivation) and under a pass phrase (100,000 PBKDF2 rounds, once
// per build).
#include <benchmark/benchmark.h>

#include "haldora_config/build/network.hpp"
#include "haldora_config/rx.hpp"
#include "testkit/config_build.hpp"

namespace {

namespace build = haldora_config::build;

void seal(benchmark::State& state, const char* key_text) {
  haldora_model::project::Project project = testkit::config_build::ProjectBuilder().build();
  auto& g = project.general;
  g.use_ftp = 1;
  g.ftp.emplace();
  g.ftp->password = "hunter22-and-some";
  g.ftp->aes_key = key_text;
  const build::BuildOptions options;
  for (auto _ : state) {
    build::BuildContext context(options, false);
    context.config_block = haldora_config::rx::new_block(zvd::blocks::kConfigKind, 8, 0);
    auto r = build::network_blocks(context, project);
    if (!r) state.SkipWithError("the network step failed");
    benchmark::DoNotOptimize(context.ftp);
  }
}

void HexKey(benchmark::State& state) { seal(state, "00112233445566778899aabbccddeeff"); }
BENCHMARK(HexKey)->Unit(benchmark::kMicrosecond);

void PassPhrase(benchmark::State& state) { seal(state, "harbour lights"); }
BENCHMARK(PassPhrase)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
