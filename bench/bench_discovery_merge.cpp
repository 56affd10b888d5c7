// One frame of a network scan's merge: 1,000 hits folded into a full list of
// 1,024 found loggers (sweep rows with multicast-DNS names and Tailscale
// details), a third of the hits matching by address, a third by key and name,
// a third by a peer's first label, and some matching nothing (dropped, the
// list being full). Also the first frame of a scan: the same hits into an
// empty list.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "device/discovery.hpp"

namespace {

using haldora::device::DiscoveredLogger;
using haldora::device::discovery::DiscoveryHit;
using haldora::device::discovery::merge_hits;

constexpr const char* kSweep = "source=sweep;service=_dezudivav-cmd._tcp;role=cmd;model=DezudiVav";
constexpr const char* kPeer = "source=tailscale;service=_dezudivav-cmd._tcp;role=cmd;model=DezudiVav";

std::string address(int i) { return fmt::format("10.{}.{}.{}", i / 65536 % 256, i / 256 % 256, i % 256 + 1); }

std::vector<DiscoveryHit> full_list_hits() {
  std::vector<DiscoveryHit> hits;
  for (int i = 0; i < 1024; ++i) hits.push_back({"ip:" + address(i), address(i), address(i), kSweep, 5053});
  for (int i = 0; i < 1024; ++i) {
    hits.push_back({fmt::format("Zoz {}", i), fmt::format("zoz-{}.local", i), address(i),
                    "service=_dezudivav-cmd._tcp.local;role=cmd;model=DezudiVav;release=A", 5053});
  }
  return hits;
}

std::vector<DiscoveryHit> frame_hits() {
  std::vector<DiscoveryHit> hits;
  for (int i = 0; i < 1000; ++i) {
    const int row = i * 7 % 1024;
    switch (i % 4) {
      case 0:
        hits.push_back({"ip:" + address(row), address(row), address(row), kSweep, 5053});
        break;
      case 1:
        hits.push_back({fmt::format("Zoz {}", row), fmt::format("zoz-{}.local", row), address(row),
                        "service=_dezudivav-cmd._tcp.local;role=cmd;model=DezudiVav;release=A", 5053});
        break;
      case 2:
        hits.push_back({fmt::format("ts:zoz-{}", row), fmt::format("zoz-{}.tail.ts.net", row),
                        fmt::format("100.70.{}.{}", row / 256, row % 256 + 1), kPeer, 5053});
        break;
      default:
        hits.push_back({fmt::format("Unknown {}", i), fmt::format("other-{}.local", i), address(5000 + i),
                        "service=_dezudivav-cmd._tcp.local", 5053});
        break;
    }
  }
  return hits;
}

void BM_MergeIntoFullList(benchmark::State& state) {
  std::vector<DiscoveredLogger> base;
  merge_hits(base, full_list_hits());
  const std::vector<DiscoveryHit> hits = frame_hits();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DiscoveredLogger> rows = base;
    state.ResumeTiming();
    merge_hits(rows, hits);
    benchmark::DoNotOptimize(rows.data());
  }
  state.counters["rows"] = static_cast<double>(base.size());
}
BENCHMARK(BM_MergeIntoFullList)->Unit(benchmark::kMicrosecond);

// What a frame with a single hit costs on the full list: the part of the
// merge that does not depend on the number of hits.
void BM_OneHitIntoFullList(benchmark::State& state) {
  std::vector<DiscoveredLogger> base;
  merge_hits(base, full_list_hits());
  const std::vector<DiscoveryHit> hits(1, frame_hits()[2]);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<DiscoveredLogger> rows = base;
    state.ResumeTiming();
    merge_hits(rows, hits);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_OneHitIntoFullList)->Unit(benchmark::kMicrosecond);

void BM_MergeIntoEmptyList(benchmark::State& state) {
  const std::vector<DiscoveryHit> hits = frame_hits();
  for (auto _ : state) {
    std::vector<DiscoveredLogger> rows;
    merge_hits(rows, hits);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_MergeIntoEmptyList)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
