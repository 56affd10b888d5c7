// One headless frame of a decoded log's whole Chart view at 2,560 x 1,440:
// the channel list, the visible chart rows on a plot about 2,000 points
// wide, the shared time axis, Measurements with both cursors and playback.
// The log is the export benchmarks' generated log (4 CAN buses, 40 frames a
// millisecond; 1 GB unless HALDORA_BENCH_LOG_MB says otherwise, written once
// to a temporary file, or kept at HALDORA_BENCH_LOG), decoded with the
// selection of all its 40 messages (320 channels) as the viewer decodes it;
// 20 channels are ticked. Windows from the whole log down to 1 ms, still and
// panning a hundredth of the window each frame. Target: every frame under
// 16 ms on one core.
//
// Counters: median_ms and p99_ms of the frames; points (the points the
// visible rows drew), vertices and allocations of the last frame: all
// bounded by the plot width, never by the samples, whatever the log's size;
// plot_width; log_MB; anon_MiB (anonymous memory after decoding, with the
// series of a big log in mapped spill files), base_anon_MiB (before it).
//
// Run: HALDORA_BENCH_LOG_MB=100 build/bench/bench_viewer_frame, and again
// with 1024.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "export_log.hpp"
#include "haldora/common/progress.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora_services/log_files.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "peak_memory.hpp"
#include "scope/apply.hpp"
#include "scope/extract.hpp"
#include "scope/panels.hpp"
#include "scope/workspace.hpp"
#include "testkit/gui/form_harness.hpp"
#include "zvd_view/viewer.hpp"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Every allocation of the process is counted, so that a frame's own can be
// told apart. The replaced operators pair malloc with free themselves, which
// the compiler cannot see through at inlined call sites.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace sc = haldora::scope;
namespace zv = haldora::zvd_view;

const ImVec2 kDisplay{2560.0f, 1440.0f};
constexpr std::size_t kTicked = 20;

struct Log {
  std::filesystem::path path;
  bool keep = false;
  Log() {
    std::uint64_t mb = 1024;
    if (const char* e = std::getenv("HALDORA_BENCH_LOG_MB")) mb = std::strtoull(e, nullptr, 10);
    if (const char* given = std::getenv("HALDORA_BENCH_LOG")) {
      path = given;
      keep = true;
      if (!std::filesystem::exists(path)) bench_export_log::generate_log(mb, path);
    } else {
      path = bench_export_log::generate_log(
          mb, std::filesystem::temp_directory_path() / ("haldora-bench-frame-" + std::to_string(::getpid()) + ".zvd"));
    }
  }
  ~Log() {
    std::error_code ignored;
    if (!keep) std::filesystem::remove(path, ignored);
  }
};

double anon_mib() { return static_cast<double>(bench_memory::status_kib("RssAnon")) / 1024.0; }

// The decoded log in a tab, decoded once for every benchmark.
struct Decoded {
  Log log;
  zv::ZvdLogTab tab;
  double base_anon = 0.0;
  double anon = 0.0;
  std::string error;

  Decoded() {
    base_anon = anon_mib();
    auto opened = haldora_services::log_files::open_check(log.path, haldora_services::rsa_keys::user_key_store());
    if (!opened) {
      error = opened.error();
      return;
    }
    tab.path = log.path;
    tab.log = std::make_shared<const zvd::reader::ZvdReader>(std::move(*opened));
    auto extraction = sc::data::extract_series(*tab.log, *bench_export_log::selection(),
                                               std::make_shared<haldora::common::JobProgress>());
    if (!extraction) {
      error = extraction.error();
      return;
    }
    tab.scope.scope_id = 1;
    sc::apply_channels(tab, std::move(*extraction));
    for (std::size_t i = 0; i < tab.scope.channels.size(); ++i) tab.scope.channels[i].visible = i < kTicked;
    anon = anon_mib();
  }
};

Decoded& decoded() {
  static Decoded d;
  return d;
}

struct ViewerFrame {
  testkit::gui::FormHarness harness{kDisplay};
  sc::ScopeState& scope;
  sc::chart::ChartAreaLayout layout;
  int vertices = 0;

  explicit ViewerFrame(sc::ScopeState& s) : scope(s) {
    harness.headless().io().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  }
  void frame() {
    ImDrawData& data = harness.frame([&](haldora::gui::DrawArea& area) {
      sc::show_workspace(scope, area, sc::scope_form(area.rect()), {});
    });
    vertices = data.TotalVtxCount;
  }
};

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(k, v.size() - 1)];
}

void BM_ViewerFrame(benchmark::State& state) {
  Decoded& d = decoded();
  if (!d.error.empty()) {
    state.SkipWithError(d.error.c_str());
    return;
  }
  sc::ScopeState& scope = d.tab.scope;
  const auto [t0, t1] = *scope.data_time_range;
  const double window = state.range(0) == 0 ? t1 - t0 : static_cast<double>(state.range(0)) / 1000.0;
  const bool panning = state.range(1) != 0;
  const double start = t0 + (t1 - t0 - window) * 0.37;
  scope.view = {start, start + window};
  scope.cursors.a = start + window * 0.25;
  scope.cursors.b = start + window * 0.75;
  scope.playback.playhead = start + window * 0.5;
  scope.selected_channel = 0;

  ViewerFrame viewer(scope);
  for (int i = 0; i < 3; ++i) viewer.frame();
  std::vector<double> ms;
  std::uint64_t frame_allocations = 0;
  std::size_t frame = 0;
  for (auto _ : state) {
    // Back and forth, so that a whole-log window keeps showing the log.
    if (panning) sc::pan_view(scope, (frame++ / 50) % 2 == 0 ? 0.01 : -0.01);
    const std::uint64_t before = allocations.load(std::memory_order_relaxed);
    const auto a = std::chrono::steady_clock::now();
    viewer.frame();
    const auto b = std::chrono::steady_clock::now();
    frame_allocations = allocations.load(std::memory_order_relaxed) - before;
    ms.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    state.SetIterationTime(std::chrono::duration<double>(b - a).count());
  }
  // What the visible rows drew: the rows' points of this window.
  std::size_t points = 0;
  const auto checked = sc::chart::checked_channels(scope);
  const float h = sc::chart::row_height(1440.0f, checked.size());
  const auto visible_rows = static_cast<std::size_t>(1440.0f / h) + 1;
  // The plot width the rows used: from the layout of a frame drawn alone.
  sc::chart::ChartAreaLayout layout;
  viewer.harness.frame([&](haldora::gui::DrawArea& area) {
    const auto view = sc::scope_form(area.rect());
    ImRect r = haldora::editors::designer::control_rect(view, "pnlChart");
    r.Add(haldora::editors::designer::control_rect(view, "pnlTimeAxis"));
    sc::PlacedChild child(area, r, 99, ImGuiWindowFlags_NoScrollbar);
    layout = sc::chart::show_chart_area(scope, child.area());
  });
  for (std::size_t k = 0; k < std::min(visible_rows, checked.size()); ++k) {
    points += sc::data::visible_points(*scope.channels[checked[k]].series, scope.view.first, scope.view.second,
                                       layout.plot_width)
                  .size();
  }
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["points"] = static_cast<double>(points);
  state.counters["vertices"] = static_cast<double>(viewer.vertices);
  state.counters["allocations"] = static_cast<double>(frame_allocations);
  state.counters["plot_width"] = static_cast<double>(layout.plot_width);
  state.counters["samples_per_channel"] = static_cast<double>(scope.channels.empty() ? 0 : scope.channels[0].series->size());
  state.counters["log_MB"] = static_cast<double>(std::filesystem::file_size(d.log.path)) / 1e6;
  state.counters["anon_MiB"] = d.anon;
  state.counters["base_anon_MiB"] = d.base_anon;
}

// Arguments: the window in milliseconds (0: the whole log), panning.
BENCHMARK(BM_ViewerFrame)
    ->ArgNames({"window_ms", "pan"})
    ->Args({0, 0})
    ->Args({100'000, 0})
    ->Args({1'000, 0})
    ->Args({10, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1'000, 1})
    ->Args({1, 1})
    ->Iterations(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
