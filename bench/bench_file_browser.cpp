// The file browser of the library pane with a bookmarked folder of 10,000
// entries (folders, logs, project files and files it skips), expanded: a
// frame with nothing changing, and the frame on which the folder is
// expanded again (which asks for a fresh listing).

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/form_harness.hpp"
#include "zvd_view/file_browser.hpp"

namespace {

namespace fs = std::filesystem;
namespace zv = haldora::zvd_view;

const fs::path& folder() {
  static const fs::path dir = [] {
    const fs::path d = fs::temp_directory_path() / "haldora_bench_file_browser";
    fs::remove_all(d);
    fs::create_directories(d);
    static constexpr const char* kEnds[] = {".zvd", ".ZPF", ".xml", ".txt", ".zve"};
    for (int i = 0; i < 10000; ++i) {
      if (i % 10 == 0) {
        fs::create_directory(d / ("run" + std::to_string(i)));
      } else {
        std::ofstream(d / ("log" + std::to_string(i) + kEnds[i % 5]));
      }
    }
    return d;
  }();
  return dir;
}

struct Host {
  testkit::gui::FormHarness harness{{1280.0f, 800.0f}};
  zv::FileBrowser browser;

  Host() {
    harness.context().set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    // As the program's OpenGL renderer: draw lists past 64k vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    browser.bookmarks = {folder()};
    zv::toggle_folder(browser, folder());
    frame();
  }
  void frame() {
    harness.frame([&](haldora::gui::DrawArea& area) {
      area.set_cursor(area.rect().Min);
      benchmark::DoNotOptimize(zv::show_file_browser(browser, area, true, haldora::gui::GuiContextHandle{}));
    });
  }
};

void BM_BrowserFrame(benchmark::State& state) {
  Host host;
  for (auto _ : state) host.frame();
  state.counters["rows"] = static_cast<double>(zv::tree_rows(host.browser).size());
}
BENCHMARK(BM_BrowserFrame)->Unit(benchmark::kMillisecond);

void BM_BrowserExpandFrame(benchmark::State& state) {
  Host host;
  for (auto _ : state) {
    zv::toggle_folder(host.browser, folder());
    zv::toggle_folder(host.browser, folder());
    host.frame();
  }
}
BENCHMARK(BM_BrowserExpandFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
