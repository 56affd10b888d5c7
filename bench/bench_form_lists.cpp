// The data grid's frame as the row count grows (only the rows in view are
// drawn, so 100,000 rows should cost what 10 do), and the natural-width pass
// of a 500-item combo box that runs on every call.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace wf = haldora::editors::winforms;

// Two passes so that the form font is installed and built.
void warm_up(testkit::gui::FormHarness& ui) {
  for (int i = 0; i < 3; ++i) {
    ui.frame([&](auto&) {
      (void)wf::resolve_font(ui.context(), wf::form_font(ui.context(), wf::FormFontFamily::MsSansSerif, 8.25f));
    });
  }
}

void BM_DataGridFrame(benchmark::State& state) {
  testkit::gui::FormHarness ui;
  warm_up(ui);
  const auto rows = static_cast<std::size_t>(state.range(0));
  const std::vector<wf::GridColumn> columns = {{"Ident", 84.0f, 0.0f, 0, 1, true},
                                               {"Name", 5.0f, 100.0f, 0, 1, true},
                                               {"DLC", 40.0f, 0.0f, 0, 1, true},
                                               {"Data", 5.0f, 100.0f, 0, 1, true}};
  const wf::GridStyle style;
  std::optional<std::size_t> selection = 3;
  const std::vector<std::string> texts = {"0x18FF50E5", "EngineSpeed", "8", "00 11 22 33 44 55 66 77"};
  std::size_t cells = 0;
  // A view of 8 rows, so that every count fills it and only the count differs.
  const ImRect rect{{10.0f, 10.0f}, {610.0f, 210.0f}};
  for (auto _ : state) {
    ui.frame([&](haldora::gui::DrawArea& area) {
      wf::apply_form_style(area);
      const auto font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
      wf::data_grid(area, rect, "FormMessages", "gridMessages", columns, style, rows, selection,
                    [&](haldora::gui::DrawArea& cell_area, const wf::GridCell& cell) {
                      ++cells;
                      wf::paint_text_aligned(cell_area, cell.rect, texts[cell.column], font, cell.text_colour,
                                             wf::alignment(cell.h_align, cell.v_align));
                    });
    });
  }
  state.counters["cells_per_frame"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DataGridFrame)->Arg(10)->Arg(1000)->Arg(100000);

void BM_ComboWidthPass(benchmark::State& state) {
  testkit::gui::FormHarness ui;
  warm_up(ui);
  std::vector<std::string> texts;
  for (int i = 0; i < 500; ++i) texts.push_back("Channel " + std::to_string(i) + " of the bus database");
  ui.frame([&](haldora::gui::DrawArea& area) {
    for (auto _ : state) {
      benchmark::DoNotOptimize(
          wf::combo_natural_width(area, texts.size(), [&](std::size_t i) { return std::string_view(texts[i]); }));
    }
  });
}
BENCHMARK(BM_ComboWidthPass);

}  // namespace

BENCHMARK_MAIN();
