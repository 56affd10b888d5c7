// Cost of turning a pass phrase into a sealing key (100,000 HMAC-SHA-256
// rounds), paid on every seal or open with a pass phrase.
#include <benchmark/benchmark.h>

#include "haldora_model/aes_gcm.hpp"

namespace {

void BM_DeriveKey(benchmark::State& state) {
  for (auto _ : state) {
    auto key = haldora_model::aes_gcm::derive_key("Harbor.Vellum.Tinsel.Orchard");
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_DeriveKey)->Unit(benchmark::kMillisecond);

void BM_SealAndOpen(benchmark::State& state) {
  const auto key = *haldora_model::aes_gcm::hex_key("00112233445566778899aabbccddeeff");
  for (auto _ : state) {
    auto sealed = haldora_model::aes_gcm::encrypt("a forty character secret access key.....", key);
    auto opened = haldora_model::aes_gcm::decrypt(*sealed, key);
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_SealAndOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
