#pragma once
// The three small widgets of the IMU mapping pane: the face list, a labelled
// read-only value and the large action button. Each places itself at the
// area's layout cursor and moves the cursor below itself.

#include <cstdint>
#include <string_view>

#include "haldora/gui/draw_area.hpp"
#include "imu_mapping/model.hpp"

namespace haldora::imu_mapping {

// Takes `size` at the area's cursor from the window's layout and moves the
// cursor below it.
ImRect take_place(gui::DrawArea& area, ImVec2 size);

// A 180 x 21 list of the faces 1..6, after "Not set (DEFAULT)" when
// `offer_not_set`; the picked code is stored in `selection`. True when the
// selection changed.
bool face_combo(gui::DrawArea& area, std::string_view id, MountingFace& selection, bool offer_not_set);

// 6 points, the label, 3 points, then the value right-aligned in a white
// 56 x 18 box.
void value_box_row(gui::DrawArea& area, std::string_view label, std::string_view value);

// A 150 x 30 push button with its text 12 pixels high in the bold form font.
gui::Response action_button(gui::DrawArea& area, std::string_view text);

namespace view {
// The face list with every entry, the not-set one included.
inline bool face_combo(gui::DrawArea& area, std::string_view id, MountingFace& selection) {
  return imu_mapping::face_combo(area, id, selection, true);
}
inline void value_row(gui::DrawArea& area, std::string_view label, std::string_view value) {
  value_box_row(area, label, value);
}
inline gui::Response primary_button(gui::DrawArea& area, std::string_view text) { return action_button(area, text); }
}  // namespace view

}  // namespace haldora::imu_mapping
