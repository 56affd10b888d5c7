// InfluxDB upload speed: gzip of 1 MiB line-protocol batches as the export
// writer hands them over, and whole batch uploads (gzip, request, 204) to
// the scripted loopback server (tests/servers/http_server.py).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "haldora_services/influxdb.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace influxdb = haldora_services::influxdb;

namespace {

constexpr std::size_t kBatchBytes = 1'048'576;

struct Batch {
  std::string text;
  std::uint64_t lines = 0;
};

// Lines like the export's: measurement, tags, one field, a time in ns.
Batch line_protocol_batch() {
  Batch b;
  std::uint64_t t = 1'700'000'000'000'000'000ULL;
  // A line is 91 or 92 bytes, so one begun below this limit still ends inside 1 MiB: the text
  // never exceeds kBatchBytes.
  while (b.text.size() < kBatchBytes - 128) {
    // Values climb from 800 to 2049.75 in steps of 0.25 and start over after 5,000 lines, so the
    // text is repetitive but not constant for gzip.
    b.text += "EngineSpeed,log=trip_0001234_20240305_101530,bus=CAN1 value=" +
              std::to_string(800.0 + static_cast<double>(b.lines % 5000) * 0.25) + " " + std::to_string(t) + "\n";
    // One millisecond in nanoseconds, which gives every line its own timestamp.
    t += 1'000'000;
    ++b.lines;
  }
  return b;
}

// Counts the text before compression, so both benchmarks report bytes on the same basis. Call it
// after the timing loop, when the iteration count is final.
void report(benchmark::State& state, const Batch& b) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.text.size()));
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations() * b.lines),
                                                 benchmark::Counter::kIsRate);
}

void BM_GzipBatch(benchmark::State& state) {
  const Batch b = line_protocol_batch();
  std::size_t packed = 0;
  for (auto _ : state) {
    auto out = influxdb::gzip(b.text);
    if (!out) {
      state.SkipWithError(out.error().c_str());
      return;
    }
    packed = out->size();
    benchmark::DoNotOptimize(out->data());
  }
  report(state, b);
  // Plain size over packed size: 4 would mean gzip left a quarter. A failed gzip returns earlier,
  // so packed has been set here.
  state.counters["ratio"] = static_cast<double>(b.text.size()) / static_cast<double>(packed);
}
BENCHMARK(BM_GzipBatch)->Unit(benchmark::kMillisecond);

void BM_WriteBatchToLoopback(benchmark::State& state) {
  ::setenv("HALDORA_SOURCE_DIR", HALDORA_SOURCE_ROOT, 0);
  // Keeps a proxy set in the caller's environment from diverting the loopback requests.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
  testkit::TempDir dir;
  auto server = testkit::start_http_server(R"({"default": {"status": 204}})", dir / "requests.jsonl");
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  const influxdb::InfluxDbSettings settings{"http://127.0.0.1:" + std::to_string(server->port()), "org", "bucket",
                                            "token"};
  const Batch b = line_protocol_batch();
  // Built once outside the loop, so its construction is not timed and all passes share the same
  // upload object.
  influxdb::InfluxDbUpload upload(settings);
  for (auto _ : state) {
    auto done = influxdb::write_batch(upload, b.text, b.lines);
    if (!done) {
      state.SkipWithError(done.error().c_str());
      return;
    }
  }
  report(state, b);
}
BENCHMARK(BM_WriteBatchToLoopback)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
