// The file browser of the library pane with a bookmarked folder of 10,000
// entries (folders, logs, project files and files it skips), expanded, as
// the program has it (folders read by its reader thread):
// - BM_BrowserFrame: a frame with nothing changing;
// - BM_BrowserExpandFrame: the frame on which the folder is expanded again
//   (it asks for a fresh listing and shows the last one meanwhile);
// - BM_BrowserRowsRebuilt: the frame after a listing is filed (the rows
//   are built again);
// - BM_FolderRead: the read itself, on the reader's thread in the program.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/form_harness.hpp"
#include "zvd_view/file_browser.hpp"
#include "project_folder.hpp"

namespace {

namespace fs = std::filesystem;
namespace zv = haldora::zvd_view;

const fs::path& folder() {
  static const fs::path dir = bench_project_folder::make("haldora_bench_file_browser");
  return dir;
}

struct Host {
  testkit::gui::FormHarness harness{{1280.0f, 800.0f}};
  zv::FileBrowser browser;

  Host() {
    browser.reader = zv::make_folder_reader(nullptr);
    harness.context().set_texture_manager(std::make_shared<testkit::gui::FakeTextureManager>());
    // As the program's OpenGL renderer: draw lists past 64k vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    browser.bookmarks = {folder()};
    zv::toggle_folder(browser, folder());
    settle();
  }
  // Frames until no listing is outstanding.
  void settle() {
    do {
      frame();
    } while (!browser.reading.empty());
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

// What filing a listing costs the frame: the rows are built again.
void BM_BrowserRowsRebuilt(benchmark::State& state) {
  Host host;
  for (auto _ : state) {
    ++host.browser.generation;
    host.frame();
  }
}
BENCHMARK(BM_BrowserRowsRebuilt)->Unit(benchmark::kMillisecond);

void BM_FolderRead(benchmark::State& state) {
  std::size_t listed = 0;
  for (auto _ : state) listed = zv::read_folder(folder(), [] { return false; }).size();
  state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_FolderRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
