// The cloud logs pane's frame over a listed day of 100 and of 10,000 logs
// with Ctrl+A pressed over the grid: two frames per iteration, the first
// with the key going down (every row is selected and counted in the status
// bar), the second with it up (the selection of every row counted again).
// Only the rows in view are painted, so the two sizes should stay close:
// the 10,000-row frame within 1.5 times the 100-row one and under 1 ms.
// Counters: median_ms and p99_ms of the 1,000 single frames (both kinds).

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "cloud_browser/logs/pane.hpp"
#include "cloud_browser/cloud_logs.hpp"
#include "frame_times.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace cb = haldora::cloud_browser;

cb::CloudBrowserState listed(std::size_t rows) {
  cb::CloudBrowserState state;
  state.logs_folder = "ZOV03_SN1234567";
  const std::chrono::year_month_day day{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{18}};
  state.days = cb::Days{day};
  state.selected_day = day;
  cb::DayLogs logs;
  logs.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::string name = fmt::format("{:06}_Trip{}.zvd", i % 240000, i);
    logs.push_back(haldora::common::cloud_log_entry(name, "ZOV03_SN1234567/20261218/" + name, 1'000'000 + i,
                                                    "2026-12-18T10:00:00.000Z"));
  }
  state.day_logs = std::move(logs);
  return state;
}

void pane_frame_with_select_all(benchmark::State& bench) {
  testkit::gui::FormHarness harness({1000.0f, 700.0f});
  cb::CloudBrowserState state = listed(static_cast<std::size_t>(bench.range(0)));
  const haldora_model::accounts::CloudAccount account;
  const auto draw = [&](haldora::gui::DrawArea& area) { cb::logs::pane::show(area, state, 600.0f, account, {}); };
  harness.headless().move_mouse({300.0f, 200.0f});
  harness.frame(draw);
  harness.frame(draw);
  ImGui::GetIO().KeyCtrl = true;
  bench_frames::FrameTimes frames;
  for (auto _ : bench) {
    harness.headless().press_key(ImGuiKey_A);
    frames.time([&] { harness.frame(draw); });
    harness.headless().release_key(ImGuiKey_A);
    frames.time([&] { harness.frame(draw); });
  }
  frames.report(bench);
  bench.counters["selected"] = static_cast<double>(state.selected_rows.size());
}
BENCHMARK(pane_frame_with_select_all)->Arg(100)->Arg(10'000)->Iterations(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
