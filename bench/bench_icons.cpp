// The first load of every embedded picture at 24 pixels: the picture index,
// inflating and parsing each SVG document, rendering and the texture upload
// (into a recording manager). Each iteration uses fresh caches for the
// loader; the index and the document cache are process-wide and built in
// the first iteration only, so that one is reported on its own too.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "haldora/icons.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"

namespace {

using namespace haldora;

void load_all(icons::IconLoader& loader, gui::GuiContext& context) {
  for (const auto& row : icons::embedded_svg_rows()) {
    const std::string address = std::string(icons::kAddressPrefix) + std::string(row.name);
    auto load = loader.load(context, address, gui::TextureOptions::linear(), gui::SizeHint::of_size(24, 24));
    benchmark::DoNotOptimize(load);
  }
}

// Every picture through a new loader and texture manager.
void load_all_with_a_new_loader() {
  auto textures = std::make_shared<testkit::gui::FakeTextureManager>();
  gui::GuiContext context(nullptr, std::make_shared<testkit::gui::FakeRepainter>());
  context.set_texture_manager(textures);
  icons::IconLoader loader;
  load_all(loader, context);
}

// Cold: index, inflate, parse and render, measured once in this process.
void BM_FirstLoadOfEveryPicture(benchmark::State& state) {
  for (auto _ : state) {
    load_all_with_a_new_loader();
  }
  state.counters["pictures"] = static_cast<double>(icons::embedded_svg_rows().size());
}
BENCHMARK(BM_FirstLoadOfEveryPicture)->Iterations(1)->Unit(benchmark::kMillisecond);

// Warm documents: rendering and upload only, as after the first frame.
void BM_RenderEveryPictureAt24(benchmark::State& state) {
  for (auto _ : state) {
    load_all_with_a_new_loader();
  }
}
BENCHMARK(BM_RenderEveryPictureAt24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
