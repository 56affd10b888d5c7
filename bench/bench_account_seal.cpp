// Cost of a sealed cloud account export (600,000 PBKDF2 rounds, then
// AES-256-GCM) and of opening the heaviest file a reader accepts
// (10,000,000 rounds). Both run on a job thread, never on the GUI thread.
#include <benchmark/benchmark.h>

#include <string>

#include "editors/cloud/account_crypt.hpp"

namespace {

namespace ac = haldora::editors::cloud::account_crypt;

constexpr std::string_view kPassword = "able-acid-acorn-actor-adapt-0042";

haldora_model::accounts::CloudAccount account() {
  haldora_model::accounts::CloudAccount a;
  a.label = "bench";
  a.endpoint = "s3.eu-west-1.amazonaws.com";
  a.region = "eu-west-1";
  a.bucket = "fleet-logs";
  a.access_key = "AKIDEXAMPLE";
  a.secret_key = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
  a.port = 443;
  a.connection_type = 1;
  return a;
}

void BM_ExportSealed(benchmark::State& state) {
  const auto random = haldora::editors::cloud::os_random_source();
  const auto a = account();
  for (auto _ : state) {
    auto text = ac::seal_account(a, kPassword, random);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ExportSealed)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenAtMostRounds(benchmark::State& state) {
  const std::string file = ac::sealed_account_text(account(), kPassword, ac::Salt{1, 2, 3}, ac::Nonce{4, 5, 6},
                                                   static_cast<std::uint32_t>(ac::kMaxIterations));
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  for (auto _ : state) {
    auto opened = ac::open_sealed(bytes, kPassword);
    if (!opened) state.SkipWithError("the file did not open");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_OpenAtMostRounds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
