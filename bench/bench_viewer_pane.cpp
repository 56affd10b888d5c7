// The data-log viewer pane on the GUI thread: the file browser's reading of
// a folder of 10,000 entries (a third of them folders or listed files,
// the rest skipped; read afresh each time, as Refresh or an expansion
// does), and one headless frame of the pane with 10 tabs of the sample log
// (the selected one on its Trace view) at 1,920 x 1,080.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "haldora/common/progress.hpp"
#include "haldora_services/log_files.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "testkit/gui/form_harness.hpp"
#include "zvd_view/file_browser.hpp"
#include "zvd_view/open.hpp"
#include "zvd_view/window.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "haldora_bench_viewer_pane";
    fs::remove_all(d);
    fs::create_directories(d);
    static constexpr const char* kEnds[] = {".zvd", ".ZPF", ".txt", ".csv", ".bak", ".XML"};
    for (int i = 0; i < 10000; ++i) {
      if (i % 10 == 0) {
        fs::create_directory(d / ("Run" + std::to_string(i)));
      } else {
        std::ofstream(d / ("log" + std::to_string(i) + kEnds[i % 6]));
      }
    }
    return d;
  }();
  return dir;
}

void BM_ListFolder10000(benchmark::State& state) {
  haldora::zvd_view::FileBrowser browser;
  std::size_t listed = 0;
  for (auto _ : state) {
    haldora::zvd_view::refresh(browser);
    listed = haldora::zvd_view::list_folder(browser, folder()).size();
    benchmark::DoNotOptimize(listed);
  }
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListFolder10000)->Unit(benchmark::kMillisecond);

void BM_ViewerFrameTenTabs(benchmark::State& state) {
  namespace zv = haldora::zvd_view;
  testkit::gui::FormHarness harness{{1920.0f, 1080.0f}};
  const fs::path log = fs::path(HALDORA_SOURCE_DIR) / "examples" / "sample_1234567_20240305_101530.zvd";
  auto opened = haldora_services::log_files::open_check(log, haldora_services::rsa_keys::user_key_store());
  if (!opened) {
    state.SkipWithError(opened.error().c_str());
    return;
  }
  auto reader = std::make_shared<const zvd::reader::ZvdReader>(std::move(*opened));
  zv::ZvdViewer viewer;
  for (int i = 0; i < 10; ++i) {
    auto loaded = zv::load_opened_log(reader, false, std::make_shared<haldora::common::JobProgress>());
    auto& result = std::get<zv::LogLoaded>(loaded).result;
    zv::ZvdLogTab& tab = viewer.tabs.emplace_back();
    tab.path = fs::path("/logs") / ("trip" + std::to_string(i) + ".zvd");
    tab.log = reader;
    tab.summary = result.summary;
    tab.trace = std::move(result.trace);
  }
  const auto draw = [&](haldora::gui::DrawArea& area) {
    zv::show_viewer(viewer, area, {}, zv::viewer_form(area.rect()), haldora::gui::GuiContextHandle{});
  };
  for (int i = 0; i < 3; ++i) harness.frame(draw);
  for (auto _ : state) benchmark::DoNotOptimize(harness.frame(draw).TotalVtxCount);
}
BENCHMARK(BM_ViewerFrameTenTabs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
