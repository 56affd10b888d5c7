// The input editors: the analog editor's grid with a selected row, drawn
// alone in a window until the item editor shows it.

#include "editors/inputs/drafts.hpp"
#include "editors/input_form_frame.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace in = haldora::editors::inputs;

// The selection colour across the selected row and the row header's
// triangle centred in its cell, in both languages.
TEST_F(Screens, AnalogGridWithASelectedRow) {
  std::vector<in::AnalogInput> rows{{1.0f, 0.0f, 100, 0, 0}, {0.5f, 1.25f, 250, 2, 0}, {1e-7f, -3.0f, 65535, 3, 0}};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "25_analog_grid_selected_row.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "25_analog_grid_selected_row_zh.png"}}) {
    ImVec2 origin;
    ImGuiID id = 0;
    const Image shot = window_frames("Analog", in::kAnalogFormSize, language, [&](haldora::gui::DrawArea& area) {
      origin = area.rect().Min;
      id = haldora::editors::form_id(area, "analog");
      // Row 1 selected, as a click on it leaves the draft.
      if (auto draft = area.memory().read<in::AnalogDraft>(id)) {
        draft->selected = 1;
        area.memory().insert<in::AnalogDraft>(id, *draft);
      }
      in::show_analog_editor(area, rows, {4, nullptr});
    });
    keep(shot, name);
    // The grid starts 40 right and 5 below the form's inner corner (the
    // frame's 1-point border before it); row 1 is 22..44 below its top.
    const int grid_x = static_cast<int>(origin.x) + 1 + 40;
    const int row_y = static_cast<int>(origin.y) + 1 + 5 + 22;
    EXPECT_GT(share_near(shot, {grid_x + 60, row_y + 4, 300, 14}, {0x00, 0x78, 0xD7}, 40), 0.6) << name;
    EXPECT_LT(share_near(shot, {grid_x + 60, row_y + 22 + 4, 300, 14}, {0x00, 0x78, 0xD7}, 40), 0.05) << name;
    // The triangle: dark ink at the header cell's centre, none at its corners.
    const int cx = grid_x + 10, cy = row_y + 11;
    EXPECT_GT(share_near(shot, {cx - 1, cy - 2, 2, 4}, {0, 0, 0}, 80), 0.5) << name;
    EXPECT_EQ(share_near(shot, {grid_x + 1, row_y + 1, 3, 3}, {0, 0, 0}, 80), 0.0) << name;
  }
}

}  // namespace
