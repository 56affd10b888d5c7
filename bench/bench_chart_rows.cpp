// One headless frame of the scope's chart rows as the workspace draws them:
// 12 visible rows on a 2,000-point plot width, each over a series of 10
// million samples (10 kHz over 1,000 s; two series of different data, mapped
// from spill files as the program keeps a big log's series, each viewed by
// half the rows under its own name, to keep the process near 0.5 GB), with the shared time axis
// strip under them, for windows from the whole log down to 1 ms. Twelve
// more rows lie below the visible part of the list; they must take only
// their height. Target: under 10 ms a frame.
//
// Counters: rows_built (rows whose plot ran in the last frame),
// hidden_rows_built (of them, rows outside the view: must be 0; a row that
// is not built never reads its series), points (the points the visible rows
// drew in the last frame).
//
// Run: build/bench/bench_chart_rows

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "random_walk.hpp"
#include "scope/chart.hpp"
#include "scope/column.hpp"
#include "scope/series.hpp"
#include "scope/time_axis.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace sc = haldora::scope;

constexpr std::size_t kSamples = 10'000'000;
constexpr double kRate = 10'000.0;
constexpr std::size_t kPlotWidth = 2'000;
constexpr float kAxisWidth = 72.0f;
constexpr float kRowHeight = 100.0f;
constexpr std::size_t kVisibleRows = 12;
constexpr std::size_t kRows = 24;

// The samples of one series, spilled to an anonymous file and mapped, as the
// program keeps a big log's series; rows view it under their own names.
struct SpilledSeries {
  std::shared_ptr<const sc::MappedRegion> region;
  std::size_t times = 0;
  std::size_t values = 0;
  std::vector<std::pair<std::size_t, std::size_t>> levels;  // offset, entries
};

SpilledSeries make_series(std::uint64_t seed) {
  std::vector<double> times, values;
  bench_scope::random_walk(times, values, kSamples, kRate, seed * 0x9E3779B97F4A7C15ull + 1);
  const auto levels = sc::summary_levels_of(values);
  std::vector<sc::SpillRun> runs{{times.data(), times.size() * sizeof(double)},
                                 {values.data(), values.size() * sizeof(double)}};
  for (const auto& l : levels) runs.push_back({l.data(), l.size() * sizeof(sc::SummaryEntry)});
  auto spilled = sc::spill_runs(std::filesystem::temp_directory_path(), runs);
  if (!spilled) {
    std::fprintf(stderr, "spill: %s\n", spilled.error().c_str());
    std::exit(1);
  }
  SpilledSeries out{spilled->region, spilled->offsets[0], spilled->offsets[1], {}};
  for (std::size_t i = 0; i < levels.size(); ++i) out.levels.push_back({spilled->offsets[i + 2], levels[i].size()});
  return out;
}

const std::vector<SpilledSeries>& spilled() {
  static const std::vector<SpilledSeries> all = {make_series(1), make_series(2)};
  return all;
}

std::shared_ptr<const sc::ChannelSeries> row_series(std::size_t k) {
  const SpilledSeries& data = spilled()[k % 2];
  auto s = std::make_shared<sc::ChannelSeries>();
  s->name = fmt::format("Signal {}", k);
  s->unit.push_back('V');
  s->times = sc::SeriesColumn<double>(data.region, data.times, kSamples);
  s->values = sc::SeriesColumn<double>(data.region, data.values, kSamples);
  for (const auto& [offset, count] : data.levels) s->summary_levels.emplace_back(data.region, offset, count);
  return s;
}

struct ChartFrame {
  testkit::gui::FormHarness harness{{kAxisWidth + kPlotWidth + 40.0f, kVisibleRows * kRowHeight + 120.0f}};
  sc::ScopeState scope;
  std::vector<std::size_t> rows;
  std::vector<ImGuiID> ids;

  ChartFrame() {
    // The program's renderer takes more than 65,536 vertices a list.
    harness.headless().io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    scope.scope_id = 1;
    for (std::size_t k = 0; k < kRows; ++k) {
      sc::ScopeChannel c;
      c.series = row_series(k);
      c.colour = {0x46, 0x82, 0xB4, 255};
      scope.channels.push_back(c);
      rows.push_back(k);
    }
    scope.data_time_range = std::pair{0.0, (kSamples - 1) / kRate};
    scope.selected_channel = 0;
  }

  void frame() {
    harness.frame([&](haldora::gui::DrawArea&) {
      ImGui::SetCursorScreenPos({0.0f, 0.0f});
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
      ImGui::BeginChild("rows", {kAxisWidth + kPlotWidth + ImGui::GetStyle().ScrollbarSize, kVisibleRows * kRowHeight},
                        false, ImGuiWindowFlags_NoScrollWithMouse);
      ImGui::PopStyleVar();
      auto list = haldora::gui::DrawArea::current(harness.context());
      sc::chart::ChartRowsOutput out;
      const sc::chart::Viewport viewport{ImGui::GetScrollY(), ImGui::GetScrollY() + ImGui::GetWindowHeight()};
      sc::chart::show_chart_rows(list, rows, kRowHeight, scope, kPlotWidth, kAxisWidth, out, viewport);
      ids.clear();
      for (const auto& c : scope.channels) ids.push_back(list.make_id(sc::channel_display_name(*c.series), scope.scope_id));
      sc::chart::scroll_list_by_wheel();
      ImGui::EndChild();
      auto whole = haldora::gui::DrawArea::current(harness.context());
      auto strip = whole.child({{0.0f, kVisibleRows * kRowHeight}, {kAxisWidth + kPlotWidth, kVisibleRows * kRowHeight + 68.0f}}, 2);
      sc::show_shared_time_axis(scope, kAxisWidth, strip);
    });
  }
};

void BM_ChartRowsFrame(benchmark::State& state) {
  const double window = static_cast<double>(state.range(0)) / 1000.0;  // milliseconds
  ChartFrame chart;
  const double start = (kSamples / kRate - window) * 0.37;
  chart.scope.view = {start, start + window};
  chart.frame();
  chart.frame();
  for (auto _ : state) {
    chart.frame();
    benchmark::ClobberMemory();
  }
  // Which rows ran their plot: a plot keeps its ranges under its id, and a
  // row that never ran has none.
  std::size_t built = 0;
  std::size_t hidden = 0;
  std::size_t points = 0;
  for (std::size_t k = 0; k < kRows; ++k) {
    if (!chart.harness.context().memory().read<sc::plot::PlotMemory>(chart.ids[k])) continue;
    ++built;
    if (k >= kVisibleRows) ++hidden;
    points += sc::data::visible_points(*chart.scope.channels[k].series, chart.scope.view.first,
                                       chart.scope.view.second, kPlotWidth).size();
  }
  state.counters["rows_built"] = static_cast<double>(built);
  state.counters["hidden_rows_built"] = static_cast<double>(hidden);
  state.counters["points"] = static_cast<double>(points);
}

}  // namespace

BENCHMARK(BM_ChartRowsFrame)
    ->ArgName("window_ms")
    ->Arg(1'000'000)
    ->Arg(100'000)
    ->Arg(10'000)
    ->Arg(1'000)
    ->Arg(100)
    ->Arg(10)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
