// The input editors drawn alone in a window until the item editor shows
// them: the analog editor's grid with a selected row, the GNSS form with an
// unreadable rate and an expanded group.

#include "editors/inputs/drafts.hpp"
#include "editors/inputs/gnss/form.hpp"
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

// An emptied rate shows its error mark beside the box; the hovered group
// lists its items; two zones name their count on the map button.
TEST_F(Screens, GnssFormWithoutARate) {
  haldora_model::buses::InputSettings settings;
  settings.gnss_items = in::gnss::items_for_groups({.standard = true, .imu = true, .geofence = true}, 2);
  settings.geofences = {{52.520008, 13.404954, 250}, {48.137154, 11.576124, 1200}};
  settings.gnss_systems = {0, 6, 1, 5};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "26_gnss_form_rate_error.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "26_gnss_form_rate_error_zh.png"}}) {
    ImVec2 origin;
    const Image shot = window_frames("GNSS", in::gnss::kGnssFormSize, language, [&](haldora::gui::DrawArea& area) {
      origin = area.rect().Min;
      const ImGuiID texts = ImHashStr("form-texts", 0, haldora::editors::form_id(area, "gnss"));
      if (auto t = area.memory().read<in::gnss::GnssFormTexts>(texts)) {
        t->rate_text.clear();
        t->expanded = 3;
        area.memory().insert(texts, *t);
      }
      in::show_gnss_editor(area, settings);
    });
    keep(shot, name);
    // The error mark's red disc right of the rate box (inner corner + 176, 19).
    const int mx = static_cast<int>(origin.x) + 1 + 176 + 8, my = static_cast<int>(origin.y) + 1 + 19 + 8;
    EXPECT_GT(share_near(shot, {mx - 3, my - 5, 6, 3}, {0xE2, 0x23, 0x23}, 40), 0.6) << name;
    // The listed items: dark text right of the group rows, none below them.
    EXPECT_GT(share_near(shot, {static_cast<int>(origin.x) + 150, static_cast<int>(origin.y) + 290, 120, 90},
                         {0, 0, 0}, 90), 0.02) << name;
  }
}

}  // namespace
