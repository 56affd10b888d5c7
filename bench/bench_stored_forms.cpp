// One headless frame of a pane drawn from a stored form: the view, the
// painted controls and every box, list and choice of the form drawn with
// its widget, for the largest form (FormMobileFtp, 147 entries) and the
// trigger editor's (FormTrigger, 103). And the one parse of the stored
// descriptions that the process pays on first use.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace d = haldora::editors::designer;
namespace wf = haldora::editors::winforms;

struct PaneState {
  std::vector<std::string> texts;
  std::vector<std::string> items{"First entry", "Second entry", "Third entry", "Fourth entry"};
  std::optional<std::size_t> selection = 1;
  std::vector<bool> flags{false, true};
  bool flag = false;
  std::uint8_t choice = 0;
};

void draw_pane(haldora::gui::DrawArea& area, std::string_view form_name, bool one_page, PaneState& state) {
  const auto [w, h] = haldora::common::stored_form_size(form_name);
  auto view = d::form(form_name, {{0, 0}, {w + 40.0f, h + 20.0f}}, {w, h});
  // A tab control shows one page: the pane hides the others.
  if (one_page) {
    for (const char* page : {"tabPage2", "tabPage3", "tabPage4"}) view.visible_overrides[page] = false;
  }
  d::static_controls(view, area, std::nullopt);
  std::size_t box = 0;
  std::uint8_t value = 0;
  for (const auto& [name, control] : view.form()["controls"].items()) {
    (void)control;
    if (!d::control_visible(view, name)) continue;
    const auto type = d::control_type(view, name);
    if (type == "TextBox") {
      if (box >= state.texts.size()) state.texts.resize(box + 1, "text");
      (void)d::text_box(view, area, name, state.texts[box++], false);
    } else if (type == "ComboBox") {
      d::combo_box_face(view, area, name, "Choice");
    } else if (type == "CheckBox") {
      (void)d::check_box(view, area, name, state.flag);
    } else if (type == "RadioButton") {
      d::radio_button_choice(view, area, name, state.choice, value++);
    } else if (type == "ListBox") {
      (void)d::list_box_style(view, area, name, state.items, state.selection, state.flags);
    }
  }
}

void BM_StoredFormFrame(benchmark::State& state, const char* form_name, bool one_page) {
  testkit::gui::FormHarness ui{{1100.0f, 700.0f}};
  auto bytes = wf::read_font_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
  auto files = std::make_shared<wf::FormFontFiles>();
  for (auto& f : files->families) f = {bytes, 0};
  files->cjk_regular = {bytes, 0};
  files->cjk_bold = {bytes, 0};
  wf::use_font_files(ui.context(), files, nullptr);
  PaneState pane;
  for (int i = 0; i < 4; ++i) ui.frame([&](auto& area) { draw_pane(area, form_name, one_page, pane); });
  for (auto _ : state) {
    ui.frame([&](auto& area) { draw_pane(area, form_name, one_page, pane); });
  }
}
// Every page of the cloud settings drawn over one another (the worst case)
// and the pane as it is shown, one page at a time.
BENCHMARK_CAPTURE(BM_StoredFormFrame, FormMobileFtp_all_pages, "FormMobileFtp", false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StoredFormFrame, FormMobileFtp_one_page, "FormMobileFtp", true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_StoredFormFrame, FormTrigger, "FormTrigger", false)->Unit(benchmark::kMicrosecond);

// The empty frame of the same harness: what the toolkit costs without the
// form, to read the pane's own share off the two above.
void BM_EmptyFrame(benchmark::State& state) {
  testkit::gui::FormHarness ui{{1100.0f, 700.0f}};
  for (auto _ : state) ui.frame([&](auto&) {});
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_DescriptionsParse(benchmark::State& state) {
  const auto text = d::designer_resource_text();
  for (auto _ : state) benchmark::DoNotOptimize(d::parse_designer_text(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DescriptionsParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
