// The snapshot list editor drawn alone in a window until the Snapshots
// window hosts it: one file with a signal and an input item, the input item
// selected.

#include "editors/storage/snapshot_editor.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "screens_fixture.hpp"

namespace {

using namespace screens;
using namespace testkit::gui;
namespace st = haldora::editors::storage;

// The selected input item's row is filled with the highlight from edge to
// edge of the grid; the signal row above it is not.
TEST_F(Screens, SnapshotEditorWithASelectedRow) {
  haldora_model::project::SnapshotFile file;
  file.name = "Trip";
  file.sampling_rate = 10;
  file.upload_rate = 60;
  file.items.resize(1);
  file.items[0].signal.Name = "EngineSpeed";
  file.items[0].can_id = 0x0CF00400;
  file.items[0].bus = 1;
  file.channels = {{0, 3}};
  const ImVec2 size{534.0f, 335.0f};
  for (const auto& [language, name] :
       {std::pair{haldora::i18n::UiLanguage::English, "29_snapshot_editor_selected.png"},
        std::pair{haldora::i18n::UiLanguage::Chinese, "29_snapshot_editor_selected_zh.png"}}) {
    std::vector<haldora_model::project::SnapshotFile> files{file};
    st::SnapshotEditorState state;
    state.row_selection = {{1, 0}};
    bool changed = false;
    ImVec2 origin;
    const Image shot = window_frames("Snapshots", size, language, [&](haldora::gui::DrawArea& area) {
      origin = area.rect().Min;
      st::show_snapshot_editor(state, files, changed, area);
    });
    keep(shot, name);
    const auto [w, h] = haldora::common::stored_form_size("FormSnapshots");
    const auto view = haldora::editors::designer::form("FormSnapshots", ImRect(origin, {origin.x + size.x, origin.y + size.y}),
                                                       {w, h});
    const ImRect grid = haldora::editors::designer::control_rect(view, "gridSnapshots");
    // The highlight is one row (22 lines, the grid lines aside) under the
    // header and the signal row: scan the grid's lines for it.
    const int left = static_cast<int>(grid.Min.x) + 4, width = static_cast<int>(grid.GetWidth()) - 8;
    int first_lit = -1, lit = 0;
    for (int y = static_cast<int>(grid.Min.y); y < static_cast<int>(grid.Max.y); ++y) {
      if (share_near(shot, {left, y, width, 1}, {0x1D, 0xA0, 0x99}, 12) > 0.6) {
        if (first_lit < 0) first_lit = y;
        ++lit;
      }
    }
    EXPECT_GE(lit, 20) << name;
    EXPECT_LE(lit, 22) << name;
    EXPECT_GE(first_lit, static_cast<int>(grid.Min.y) + 23 + 22) << name << ": below the header and the signal";
    EXPECT_FALSE(changed);
  }
}

}  // namespace
