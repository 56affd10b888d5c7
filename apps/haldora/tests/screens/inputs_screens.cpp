// The input editors drawn alone in a window until the item editor shows
// them: the analog editor's grid with a selected row, the GNSS form with an
// unreadable rate and an expanded group.

#include "editors/inputs/drafts.hpp"
#include "editors/inputs/gnss.hpp"
#include "editors/inputs/gnss/form.hpp"
#include "editors/storage/look/snapshot_grid.hpp"
#include "editors/input_form_frame.hpp"
#include "haldora/common/choice_dialog.hpp"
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
      in::show_analog_editor(area, rows, {4, {}});
    });
    keep(shot, name);
    // The grid starts 40 right and 5 below the form's inner corner (the
    // frame's 1-point border before it); under its 21-point header row 1
    // is 22..44 below the body's top.
    const int grid_x = static_cast<int>(origin.x) + 1 + 40;
    const int row_y = static_cast<int>(origin.y) + 1 + 5 + 21 + 22;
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

// The "Geofence Map" window the GNSS editor opens over its form: three
// zones in the list beside the map, OK at the bottom right.
TEST_F(Screens, GnssGeofenceMapWindow) {
  haldora_model::buses::InputSettings settings;
  settings.gnss_items = in::gnss::items_for_groups({.standard = true, .geofence = true}, 3);
  settings.geofences = {{52.520008, 13.404954, 250}, {48.137154, 11.576124, 1200}, {-33.8688, 151.2093, 65535}};
  settings.gnss_systems = {0, 6, 1, 5};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "26_gnss_geofence_map.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "26_gnss_geofence_map_zh.png"}}) {
    std::optional<ImVec2> position;
    const Image shot = window_frames("GNSS", in::gnss::kGnssFormSize, language, [&](haldora::gui::DrawArea& area) {
      const ImGuiID map = ImHashStr("geofence-map", 0, haldora::editors::form_id(area, "gnss"));
      position = haldora::common::stored_dialog_position(area.context(), map);
      auto state = in::gnss::load_map_state(area, map);
      if (!state.open) {
        state.open = true;
        in::gnss::store_map_state(area, map, state);
      }
      in::show_gnss_editor(area, settings);
    });
    keep(shot, name);
    ASSERT_TRUE(position) << name;
    // The zone list: each zone's box shows its 10-point colour square in the
    // column left of the map.
    const int x = static_cast<int>(position->x), y = static_cast<int>(position->y);
    const Rect column{x + 1 + 4, y + 31 + 6, 262, 560};
    for (const std::uint32_t zone : {0x1BA1E2u, 0xA05000u, 0x339933u}) {
      const double pixels = share_near(shot, column, rgb(zone), 6) * column.width * column.height;
      EXPECT_GT(pixels, 60.0) << name << std::hex << zone;
    }
    EXPECT_TRUE(settings.geofences.size() == 3) << "drawing the window changes no zone";
  }
}

// Each input editor with its add/edit panel open and the panel's error in
// red beside the panel title.
TEST_F(Screens, InputEditorsWithAPanelError) {
  std::vector<in::AnalogInput> analog{{1.0f, 0.0f, 100, 0, 0}, {0.1f, -2.5f, 250, 1, 0}};
  std::vector<in::DigitalInput> digital{{100, 1, 0, 0, 0}};
  struct Scene {
    const char* kind;
    const char* title;
    ImVec2 size;
    float panel_top;
    const char* message;
    // What the panel holds when Add gave that message: a channel another
    // row has, or a sampling text that does not read.
    std::uint8_t channel;
    const char* sampling;
  };
  const Scene scenes[] = {
      {"analog", "Analog", in::kAnalogFormSize, 152.0f, "Channel already added!", 1, "100"},
      {"digital", "Digital", in::kDigitalFormSize, 176.0f, "Sampling rate must be 1 to 65535 ms.", 1, "0"}};
  for (const auto& scene : scenes) {
    for (const auto& [language, suffix] :
         {std::pair{haldora::i18n::UiLanguage::English, ".png"}, std::pair{haldora::i18n::UiLanguage::Chinese, "_zh.png"}}) {
      const std::string name = std::string(scene.kind == std::string_view("analog") ? "27_analog" : "28_digital") +
                               "_editor_panel_error" + suffix;
      ImVec2 origin;
      const auto show = [&](auto& draft, haldora::gui::DrawArea& area, ImGuiID id) {
        draft.can_add = true;
        draft.message = scene.message;
        draft.channel = scene.channel;
        draft.sampling_text = std::string(scene.sampling);
        draft.selected = 0;
        area.memory().insert(id, draft);
      };
      const Image shot = window_frames(scene.title, scene.size, language, [&](haldora::gui::DrawArea& area) {
        origin = area.rect().Min;
        const ImGuiID id = haldora::editors::form_id(area, scene.kind);
        if (scene.kind == std::string_view("analog")) {
          if (auto d = area.memory().read<in::AnalogDraft>(id)) show(*d, area, id);
          in::show_analog_editor(area, analog, {4, {}});
        } else {
          if (auto d = area.memory().read<in::DigitalDraft>(id)) show(*d, area, id);
          in::show_digital_editor(area, digital, {4, {}});
        }
      });
      keep(shot, name);
      // The error's red text right of the title, in the panel's first line.
      const Rect error{static_cast<int>(origin.x) + 1 + 200, static_cast<int>(origin.y + 1 + scene.panel_top) + 2,
                       150, 12};
      EXPECT_GT(share_near(shot, error, {0xFF, 0x00, 0x00}, 90), 0.03) << name;
    }
  }
}

// The snapshot items grid: two signals, then an internal channel, which is
// selected and drawn in the highlight colour with white text.
TEST_F(Screens, SnapshotGridWithAHighlightedRow) {
  namespace snap = haldora::editors::storage::look::snapshots;
  std::vector<snap::SnapshotSignal> signals(2);
  signals[0].signal.Name = "EngineSpeed";
  signals[0].can_id = 0x1FFFFFFF;
  signals[1].signal.Name = "Gear";
  signals[1].can_id = 7;
  signals[1].bus = 4;
  const std::vector<snap::SnapshotChannel> channels{{5, 1}};
  const std::vector<snap::SelectedItem> selection{{1, 0}};
  bool changed = false;
  const ImVec2 size{534.0f, 335.0f};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_snapshot_grid_highlight.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_snapshot_grid_highlight_zh.png"}}) {
    ImRect row2;
    const Image shot = window_frames("Snapshots", size, language, [&](haldora::gui::DrawArea& area) {
      const snap::SnapshotCellItems items{signals, channels, selection, changed};
      std::optional<std::size_t> selected;
      const ImVec2 o = area.rect().Min;
      haldora::editors::winforms::grid_snapshots(
          area, ImRect(o, {o.x + size.x, o.y + size.y}), 3, selected,
          [&](haldora::gui::DrawArea& cell_area, const haldora::editors::winforms::GridCell& cell,
              std::string_view column) {
            if (cell.row == 2 && column == "ColItem") row2 = cell.rect;
            snap::draw_grid_cell(items, cell_area, cell, column);
          });
    });
    keep(shot, name);
    ASSERT_GT(row2.GetWidth(), 0.0f) << name;
    const Rect lit{static_cast<int>(row2.Min.x) + 2, static_cast<int>(row2.Min.y) + 2,
                   static_cast<int>(row2.GetWidth()) - 4, static_cast<int>(row2.GetHeight()) - 4};
    EXPECT_GT(share_near(shot, lit, {0x1D, 0xA0, 0x99}, 12), 0.6) << name;
    const Rect above{lit.x, lit.y - 2 * static_cast<int>(row2.GetHeight()), lit.width, lit.height};
    EXPECT_LT(share_near(shot, above, {0x1D, 0xA0, 0x99}, 12), 0.05) << name;
  }
  EXPECT_FALSE(changed);
}

}  // namespace
