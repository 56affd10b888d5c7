// Decryption speed of encrypted logs: a 200 MB ZVE made in memory, decrypted
// in place once per iteration (the copy of the input is not timed).

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <vector>

#include "testkit/zve_fixture.hpp"
#include "zvd/zve.hpp"

namespace fx = testkit::zve_fixture;
namespace zve = zvd::zve;

namespace {

// Builds an encrypted log in memory for a given session key length and spacing of empty sectors,
// then times its decryption. The input is cached between calls, since the library may run a
// benchmark function several times to settle its iteration count. One work buffer travels into the
// decryption and back out on each pass.
constexpr std::size_t kLogBytes = 200u << 20;

struct Input {
  std::size_t key_bytes = 0;
  std::size_t zero_every = 0;
  std::vector<std::uint8_t> file;
};

const Input& input(std::size_t key_bytes, std::size_t zero_every) {
  static std::optional<Input> cached;
  if (!cached || cached->key_bytes != key_bytes || cached->zero_every != zero_every) {
    // Frees the old file before the next is built, so two large inputs are never held together;
    // references returned earlier dangle from here.
    cached.reset();
    fx::ZveOptions opts;
    opts.key = fx::rsa_key(2048);
    opts.session_key.resize(key_bytes);
    for (std::size_t i = 0; i < key_bytes; ++i) opts.session_key[i] = static_cast<std::uint8_t>(i * 29 + 3);
    opts.header_in_sector1 = true;
    opts.zvd = fx::sample_zvd(kLogBytes / fx::kSector - 1, zero_every);
    cached = Input{key_bytes, zero_every, fx::build_zve(opts)};
    EVP_PKEY_free(opts.key);
  }
  return *cached;
}

void BM_DecryptLog(benchmark::State& state) {
  const auto key_bytes = static_cast<std::size_t>(state.range(0));
  const auto zero_every = static_cast<std::size_t>(state.range(1));
  const Input& in = input(key_bytes, zero_every);
  auto key = zve::RsaPrivateKey::adopt(fx::rsa_key(2048));
  std::vector<std::uint8_t> work;
  work.reserve(in.file.size());
  for (auto _ : state) {
    state.PauseTiming();
    // Decryption overwrites its buffer, so each pass needs a fresh copy of the encrypted bytes.
    work.assign(in.file.begin(), in.file.end());
    state.ResumeTiming();
    auto out = zve::decrypt_log(std::move(work), *key);
    if (!out) {
      state.SkipWithError(out.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(out->data());
    // Takes the storage back so the next assign can reuse it.
    work = std::move(*out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.file.size()));
  // Decimal megabytes per pass; the flag multiplies by the iterations and divides by the elapsed
  // time.
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(in.file.size()) / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// Session key bytes (AES-128/192/256); every n-th record sector empty (0: none).
BENCHMARK(BM_DecryptLog)->Args({16, 0})->Args({24, 0})->Args({32, 0})->Args({16, 4})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
