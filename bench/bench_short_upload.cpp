// Short-upload pairing runs on every CAN frame of a converted log. 10^7
// frames with 1 to 8 modules polled on one bus: each answer is paired with
// its module's pending request and the request is sent again, so 1 to 8
// requests stay pending. Reports ns per frame; the target is under 50 ns
// with no allocation per frame.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "fenwyr_files/xcp_short_upload.hpp"

// Counts allocations, so the run shows that pairing allocates nothing per
// frame.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// Out of line so that the compiler does not pair the malloc inside one with
// the free inside the other at the call sites.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return ::operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace su = fenwyr_files::xcp_short_upload;

struct Stored {
  bool tx;
  std::uint32_t id;
  std::vector<std::uint8_t> data;
};

void BM_MatchResponse(benchmark::State& state) {
  const int modules = static_cast<int>(state.range(0));
  // The answers' message decodes every module's address, among plain signals.
  dbc::model::DbcMessage message;
  for (int k = 0; k < modules; ++k) {
    message.Items.emplace_back();
    auto& s = message.Items.emplace_back();
    s.UDS = su::kShortUploadService;
    s.Mode = 0x1000u + static_cast<std::uint64_t>(k) * 0x10u;
  }
  // One round: module k's answer, then its next request.
  std::vector<Stored> round;
  for (int k = 0; k < modules; ++k) {
    const auto lo = static_cast<std::uint8_t>(k * 0x10);
    round.push_back({false, 0x101, {0xFF, 1, 2, 3, 4, 0, 0, 0}});
    round.push_back({true, 0x100u + static_cast<std::uint32_t>(k) * 2, {0xF4, 4, 0, 0, 0, 0, 0x10, lo}});
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto tracker = su::new_tracker(1e-5, true);
    std::uint32_t stamp = 0;
    for (int k = 0; k < modules; ++k) {
      const auto& req = round[static_cast<std::size_t>(2 * k + 1)];
      su::match_response(tracker, {1, true, stamp++, req.id, 0, req.data}, nullptr);
    }
    std::uint64_t paired = 0;
    const std::uint64_t allocations_before = g_allocations.load();
    for (std::int64_t n = 0; n < 10'000'000; ++n) {
      const Stored& f = round[static_cast<std::size_t>(n % static_cast<std::int64_t>(round.size()))];
      stamp += 100;
      const auto r = su::match_response(tracker, {1, f.tx, stamp, f.id, 0, f.data}, f.tx ? nullptr : &message);
      paired += r.ok ? 1 : 0;
    }
    state.counters["allocations"] = static_cast<double>(g_allocations.load() - allocations_before);
    benchmark::DoNotOptimize(paired);
    frames += 10'000'000;
    if (paired != 5'000'000) state.SkipWithError("answers were not all paired");
  }
  state.SetItemsProcessed(frames);
  state.counters["ns_per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchResponse)->DenseRange(1, 8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
