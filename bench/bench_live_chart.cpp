// The live pane's per-frame work at its limits: the lines of 10 channels of
// 300 s at 1 kHz over the widest window (3 million samples a frame), one
// 50,000-row step of the trace filter, and the Fixed list of 2,000 record
// keys and 500 channels.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "live/chart.hpp"
#include "live/views.hpp"
#include "scope/series.hpp"

namespace {

using namespace haldora::live;

LiveView chart_view() {
  LiveView view;
  for (std::uint16_t c = 0; c < 10; ++c) {
    LiveChannel& channel = view.chart_channels[ChannelKey{kChannelInternal, c, 0, 0, false, 0}];
    for (int i = 0; i < 300'000; ++i) channel.samples.emplace_back(i * 0.001, std::sin(i * 0.0007 * (c + 1)));
  }
  view.newest_time = 299.999;
  view.chart_window_s = 300.0;
  return view;
}

void BM_ChartFrame(benchmark::State& state) {
  const LiveView view = chart_view();
  const ChartWindow window = chart_window(view);
  std::size_t points = 0;
  for (auto _ : state) {
    for (const auto& [key, channel] : view.chart_channels) {
      const auto line = plot_channel_line(channel, window.start, window.end, 1200);
      points += line.size();
      benchmark::DoNotOptimize(line.data());
    }
  }
  state.counters["points"] = static_cast<double>(points) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ChartFrame)->Unit(benchmark::kMillisecond);

// The part of the frame that builds the summary levels of the window.
void BM_ChartLevels(benchmark::State& state) {
  std::vector<double> values(300'000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::sin(static_cast<double>(i) * 0.0007);
  for (auto _ : state) {
    for (int c = 0; c < 10; ++c) benchmark::DoNotOptimize(haldora::scope::summary_levels_of(values));
  }
}
BENCHMARK(BM_ChartLevels)->Unit(benchmark::kMillisecond);

DecodedValue value(std::string name, double v, double time, ChannelKey key) {
  DecodedValue out;
  out.name = SharedText(std::move(name));
  out.bus = SharedText("CAN 0");
  out.value = v;
  out.time = time;
  out.key = key;
  return out;
}

void BM_FilterStep(benchmark::State& state) {
  LiveView view;
  for (int i = 0; i < 50'000; ++i)
    stream::push_entry(view, ValueEntry{value(i % 3 == 0 ? "Engine tx" : "Body rx", i, i * 0.001,
                                              ChannelKey{kChannelInternal, 1, 0, 0, false, 0})});
  for (auto _ : state) {
    view.list_filter_cache = ListFilterCache{};
    benchmark::DoNotOptimize(filter_trace_step(view, "tx", 0, 50'000));
  }
}
BENCHMARK(BM_FilterStep)->Unit(benchmark::kMillisecond);

void BM_FixedList(benchmark::State& state) {
  LiveView view;
  for (int i = 0; i < 2'000; ++i) {
    TraceRecord record;
    view.record_rows.emplace("CAN 0 \\ " + std::to_string(0x100 + i), record);
  }
  const Clock::time_point now = Clock::now();
  for (std::uint16_t i = 0; i < 500; ++i) {
    const ChannelKey key{kChannelInternal, i, 0, 0, false, 0};
    view.value_rows[key] = value("Signal " + std::to_string(i % 400), i * 0.5, 1.0, key);
    view.last_update[key] = now;
  }
  for (auto _ : state) benchmark::DoNotOptimize(fixed_rows(view, now));
}
BENCHMARK(BM_FixedList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
