// One headless frame of a table grid whose view shows about 40 rows, over
// tables of 100 and of 10 million rows: the cost should not depend on the
// row count, as only the visible rows are built and painted. The 10-million
// table is measured both at the top and stuck to the bottom.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "haldora/editors/winforms.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/scope/look/grid.hpp"
#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/headless.hpp"

namespace {

using namespace haldora::scope::look::grid;

constexpr std::array<GridColumn, 6> kTrace{{{"Time", 110, false},
                                            {"Bus", 60, false},
                                            {"Ident", 90, false},
                                            {"Flags", 70, false},
                                            {"DLC", 50, false},
                                            {"Data", 240, true}}};

GridRow trace_row(std::uint64_t i) {
  GridRow row;
  row.selected = i % 17 == 0;
  row.cells = {{CellKind::Text, false, {}, std::to_string(i * 0.001)},
               {CellKind::Text, false, {}, "CAN 1"},
               {CellKind::Monospace, false, {}, "18FEF100"},
               {CellKind::Text, false, {}, "X"},
               {CellKind::Text, false, {}, "8"},
               {CellKind::Monospace, false, {}, "00 11 22 33 44 55 66 77"}};
  return row;
}

void BM_GridFrame(benchmark::State& state) {
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  const bool stick = state.range(1) != 0;
  testkit::gui::HeadlessContext headless{{1000.0f, 22.0f * 41.0f}};
  haldora::gui::load_fonts(*headless.io().Fonts, 13.0f);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  headless.io().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  haldora::gui::GuiContext context{headless.context(), std::make_shared<testkit::gui::FakeRepainter>()};
  GridLook look;
  look.vertical_lines = haldora::editors::winforms::rgb(0xE3E3E3);
  look.horizontal_lines = haldora::editors::winforms::rgb(0xE3E3E3);
  const RowSource source = trace_row;
  std::size_t painted = 0;
  const auto draw = [&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(headless.io().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::PopStyleVar();
    painted = draw_grid(context, 1, look, kTrace, kTrace.size(), rows, stick, source).painted.size();
    ImGui::End();
  };
  for (int i = 0; i < 3; ++i) headless.frame(draw);
  for (auto _ : state) {
    benchmark::DoNotOptimize(&headless.frame(draw));
  }
  state.counters["rows_painted"] = static_cast<double>(painted);
}
BENCHMARK(BM_GridFrame)->Args({100, 0})->Args({10'000'000, 0})->Args({10'000'000, 1})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
