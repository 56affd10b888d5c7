// The live pane's per-frame work at its limits: the lines of 10 channels of
// 300 s at 1 kHz over the widest window (3 million samples a frame), while
// a frame's worth of samples arrives and the oldest fall out, one 50,000-row
// step of the trace filter, and the Fixed list of 2,000 record keys and 500
// channels.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "frame_times.hpp"
#include "live/chart.hpp"
#include "live/views.hpp"
#include "scope/series.hpp"

namespace {

using namespace haldora::live;

constexpr std::uint16_t kChannels = 10;
// A 60 Hz frame's worth of samples at 1 kHz.
constexpr int kSamplesPerFrame = 17;

double sample_value(std::uint16_t channel, std::int64_t i) {
  return std::sin(static_cast<double>(i) * 0.0007 * (channel + 1));
}

LiveView chart_view() {
  LiveView view;
  for (std::uint16_t c = 0; c < kChannels; ++c) {
    LiveChannel& channel = view.chart_channels[ChannelKey{kChannelInternal, c, 0, 0, false, 0}];
    for (int i = 0; i < 300'000; ++i) channel.samples.emplace_back(i * 0.001, sample_value(c, i));
  }
  view.newest_time = 299.999;
  view.chart_window_s = 300.0;
  return view;
}

// The samples that arrive between two frames, and the ones that leave the
// five minutes the chart keeps, as the stream intake handles them.
void arrive(LiveView& view, std::int64_t& next) {
  for (int k = 0; k < kSamplesPerFrame; ++k, ++next) {
    const double time = static_cast<double>(next) * 0.001;
    std::uint16_t c = 0;
    for (auto& [key, channel] : view.chart_channels) channel.samples.emplace_back(time, sample_value(c++, next));
    view.newest_time = time;
  }
  const double oldest = view.newest_time - kChartSeconds;
  for (auto& [key, channel] : view.chart_channels)
    while (!channel.samples.empty() && oldest > channel.samples.front().time) channel.samples.pop_front();
}

// The combined chart's frame (lines only) or the per-channel charts' frame
// (each chart's value range as well).
void chart_frame(benchmark::State& state, bool ranges) {
  LiveView view = chart_view();
  std::int64_t next = 300'000;
  std::size_t points = 0;
  bench_frames::FrameTimes frames;
  for (auto _ : state) {
    frames.time([&] {
      arrive(view, next);
      const ChartWindow window = chart_window(view);
      for (const auto& [key, channel] : view.chart_channels) {
        if (ranges) benchmark::DoNotOptimize(channel_y_range(channel, window.start, window.end));
        const auto line = plot_channel_line(channel, window.start, window.end, 1200);
        points += line.size();
        benchmark::DoNotOptimize(line.data());
      }
    });
  }
  frames.report(state);
  state.counters["points"] = static_cast<double>(points) / static_cast<double>(state.iterations());
}

void BM_ChartFrame(benchmark::State& state) { chart_frame(state, false); }
BENCHMARK(BM_ChartFrame)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_ChartFrameSeparate(benchmark::State& state) { chart_frame(state, true); }
BENCHMARK(BM_ChartFrameSeparate)->Unit(benchmark::kMillisecond)->Iterations(1000);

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
