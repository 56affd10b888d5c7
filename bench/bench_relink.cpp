// Relinking a message list after an edit or an import: 100,000 rows, a
// third with no uid, a third repeating an earlier one, in chains of three.
// It runs on the GUI thread after every list change.
#include <benchmark/benchmark.h>

#include <vector>

#include "editors/messages/list_operations.hpp"

namespace {

namespace msg = haldora::editors::messages;

std::vector<msg::OutputMessage> rows(std::size_t n) {
  std::vector<msg::OutputMessage> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (i % 3) {
      case 0: out[i].uid = 0; break;
      case 1: out[i].uid = static_cast<std::uint16_t>(i % 40000 + 1); break;
      default: out[i].uid = static_cast<std::uint16_t>((i / 2) % 40000 + 1); break;
    }
    out[i].is_child = i % 3 != 0;
  }
  return out;
}

void BM_Relink(benchmark::State& state) {
  const auto fresh = rows(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto list = fresh;
    state.ResumeTiming();
    msg::relink_messages(list);
    benchmark::DoNotOptimize(list.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Relink)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
