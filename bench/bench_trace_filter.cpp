// The log viewer's trace at its limits: one 200,000-row step of the trace
// filter (a pattern that matches nothing, so every cell of every row is
// tested), and the rows a trace grid frame asks for anywhere in a trace of
// 5,000,000 frames.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "zvd_view/filter.hpp"
#include "zvd_view/log_tab.hpp"

namespace {

using namespace haldora::zvd_view;
namespace zt = zvd::trace;

Trace trace_of(std::size_t n) {
  Trace trace;
  trace.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    zt::TraceRow row;
    row.time = static_cast<double>(i) * 0.0005;
    row.row = zt::CanFrameRow{{1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(i)}, static_cast<std::uint32_t>(i % 0x7FF),
                              8, false, false, false, false, (i & 1) != 0, static_cast<std::uint8_t>(i % 4)};
    trace.push(row);
  }
  return trace;
}

void BM_FilterStep(benchmark::State& state) {
  ZvdLogTab tab;
  tab.trace = trace_of(kFilterStepRows);
  for (auto _ : state) {
    tab.filter.matches.emplace();
    tab.filter.pending = "no such text";
    tab.filter.resume = 0;
    benchmark::DoNotOptimize(filter_trace_rows_step(tab));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFilterStepRows));
}
BENCHMARK(BM_FilterStep)->Unit(benchmark::kMillisecond);

// A screenful (40 rows) of grid rows somewhere in 5,000,000 frames.
void BM_TraceGridRows(benchmark::State& state) {
  static const Trace trace = trace_of(kTraceLimit);
  const std::optional<std::vector<std::uint32_t>> no_filter;
  const trace::TraceRows rows{&no_filter, &trace, std::size_t{4'000'010}};
  std::uint64_t first = 0;
  for (auto _ : state) {
    first = (first + 1'234'567) % (kTraceLimit - 40);
    for (std::uint64_t r = first; r < first + 40; ++r) benchmark::DoNotOptimize(trace::trace_row(rows, r));
  }
}
BENCHMARK(BM_TraceGridRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
