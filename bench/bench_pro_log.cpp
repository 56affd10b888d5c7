// The Zoz health view's daemon log: one headless frame of the pane showing
// 5,000 log entries (only the visible rows are laid out), and the merge of
// one 400-line journal into a full log.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <memory>

#include "pro_health/pane.hpp"
#include "pro_health/poll.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace ph = haldora::pro_health;

// Entries run oldest first, one second apart, and every seventh, starting with entry 0, takes the
// longer failure prefix.
ph::ProHealthState full_log() {
  ph::ProHealthState state;
  state.connection_state = 2;
  state.address = "10.0.0.7";
  state.username = "root";
  for (int i = 0; i < 5000; ++i) {
    state.log.push_back({fmt::format("{} line {} of the daemon log", i % 7 == 0 ? "Upload failed, keeping file:" : "[cloud_sync]", i),
                         1700000000.0 + i, 1});
  }
  // Must equal the time of the last entry pushed above (i = 4999); change it together with the
  // loop count.
  state.newest_log_time = 1700000000.0 + 4999;
  state.rows = {{"Wi-Fi", "Network", "Internet via", ph::ProCheckLevel::Good}};
  return state;
}

void BM_LogFrame(benchmark::State& st) {
  testkit::gui::FormHarness ui({1280.0f, 800.0f});
  // The deleter does nothing because the context belongs to `ui`; a deleting handle would free it
  // a second time.
  haldora::gui::GuiContextHandle handle{&ui.context(), [](haldora::gui::GuiContext*) {}};
  ph::ProHealthState state = full_log();
  const auto draw = [&](haldora::gui::DrawArea& area) { ph::pane::show_pro_health(state, area, handle); };
  for (int i = 0; i < 3; ++i) ui.frame(draw);  // fonts installed
  for (auto _ : st) benchmark::DoNotOptimize(ui.frame(draw).TotalVtxCount);
}
BENCHMARK(BM_LogFrame)->Unit(benchmark::kMicrosecond);

void BM_MergeReport(benchmark::State& st) {
  const ph::ProHealthState base = full_log();
  std::vector<ph::DaemonLogLine> report;
  // The report starts at 1700010000, 5,001 seconds after the newest entry of the base log
  // (1700004999), so each of its lines is later than everything already there.
  for (int i = 0; i < 400; ++i) report.push_back({1700010000.0 + i, fmt::format("[cloud_sync] new line {}", i)});
  ph::ProHealthState state;
  for (auto _ : st) {
    // The merge changes the state, so the log and both newest-entry fields are put back before
    // each run, outside the measured time. Without this, later runs would merge the report into a
    // log that already holds it.
    st.PauseTiming();
    state.log = base.log;
    state.newest_log_time = base.newest_log_time;
    state.newest_log_texts = base.newest_log_texts;
    st.ResumeTiming();
    ph::merge_daemon_log(state, report);
    benchmark::DoNotOptimize(state.log.size());
  }
}
BENCHMARK(BM_MergeReport)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
