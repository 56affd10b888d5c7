// Download speed of the HTTP client: 1 GiB sent by the scripted loopback
// server (tests/servers/http_server.py) into a sink that only counts, with
// the peak resident memory of the process during the download.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "haldora_services/http.hpp"
#include "peak_memory.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"

namespace http = haldora_services::http;

namespace {

// Both the size the server is told to send and the count each pass is checked against, so the two
// cannot drift apart.
constexpr std::uint64_t kBodyBytes = 1ull << 30;

using bench_memory::reset_peak;
using bench_memory::status_kib;

void BM_DownloadToCountingSink(benchmark::State& state) {
  ::setenv("HALDORA_SOURCE_DIR", HALDORA_SOURCE_ROOT, 0);
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
  testkit::TempDir dir;
  const std::string scenario = R"({"default": {"body_size": )" + std::to_string(kBodyBytes) + R"(, "chunk": 1048576}})";
  auto server = testkit::start_http_server(scenario, dir / "requests.jsonl");
  if (!server) {
    state.SkipWithError(server.error().c_str());
    return;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(server->port()) + "/big";
  const auto parts = http::parse_url(url);

  std::uint64_t counted = 0;
  // The first callback adds up chunk sizes and keeps no data, so the sink adds nothing to the
  // measured memory.
  http::DownloadSink sink{[&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::string> {
                            counted += chunk.size();
                            return {};
                          },
                          [](std::uint64_t) -> std::expected<void, std::string> { return {}; }};
  std::uint64_t rss_before = 0;
  std::uint64_t peak = 0;
  for (auto _ : state) {
    // The sink counts by reference; without this reset the second pass would end at 2 GiB and fail
    // the size check.
    counted = 0;
    // Read just before the peak is reset, so growth starts from what the process already held.
    rss_before = status_kib("VmRSS");
    reset_peak();
    auto response = http::exchange(http::HttpRequest("GET", url), *parts, &sink);
    peak = std::max(peak, status_kib("VmHWM"));
    // A transfer that ends without an error but with the wrong byte count also stops the run, so
    // no speed is reported for it.
    if (!response || counted != kBodyBytes) {
      state.SkipWithError(response ? "short download" : response.error().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBodyBytes));
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  // Both values are unsigned KiB; the comparison keeps a peak below the starting level from
  // wrapping to a huge number.
  state.counters["rss_growth_MiB"] = static_cast<double>(peak > rss_before ? peak - rss_before : 0) / 1024.0;
}
// Wall-clock time, because waiting on the socket uses no CPU time here and would otherwise inflate
// the rate.
BENCHMARK(BM_DownloadToCountingSink)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
