/*
 * Draws fixed-size form controls in an ImGui window whose layout follows a DrawArea rather than
 * ImGui's own cursor. Each control first claims its rectangle through take_place, which keeps the
 * two cursors in step, and then passes that rectangle to the winforms painting or control
 * functions. No state is kept here between calls: selection and text come from the caller.
 */
#include "imu_mapping/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <span>
#include <string>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::imu_mapping {

namespace wf = editors::winforms;

// ItemSize counts the rectangle into the window's content size, and for that ImGui's cursor must
// first stand where the area's does. The area's cursor keeps its x and moves down by the height
// alone: from (10, 40) a 180 x 21 control leaves it at (10, 61).
ImRect take_place(gui::DrawArea& area, ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorPos = area.cursor();
  const ImRect rect{area.cursor(), {area.cursor().x + size.x, area.cursor().y + size.y}};
  ImGui::ItemSize(rect.GetSize());
  area.set_cursor({rect.Min.x, rect.Max.y});
  return rect;
}

bool face_combo(gui::DrawArea& area, std::string_view id, MountingFace& selection, bool offer_not_set) {
  std::array<std::string, 7> labels;
  std::array<wf::ComboItem<std::uint8_t>, 7> items{};
  std::size_t count = 0;
  // Entries carry the face code, not their position: without the not-set entry, position 0 holds
  // code 1 and count ends at 6, so the span must leave out the unused seventh slot.
  for (std::uint8_t code = offer_not_set ? 0 : 1; code <= 6; ++code) {
    labels[count] = face_label(static_cast<MountingFace>(code));
    items[count] = {code, labels[count]};
    ++count;
  }
  const ImRect rect = take_place(area, {180.0f, 21.0f});
  auto code = static_cast<std::uint8_t>(selection);
  const bool changed =
      wf::combo_box_u8(area, rect, id, code, std::span<const wf::ComboItem<std::uint8_t>>(items.data(), count));
  selection = static_cast<MountingFace>(code);
  return changed;
}

void value_box_row(gui::DrawArea& area, std::string_view label, std::string_view value) {
  const ImVec2 kBox{56.0f, 18.0f};
  const gui::FontId label_font{ImGui::GetFontSize(), {}};
  const float label_width = wf::one_line_width(area.context(), label, label_font);
  // A label 40 wide gives a row of 6 + 40 + 3 + 56 = 105, so the box, measured back from the right
  // edge, starts at 49, which is 3 past the label.
  const ImRect row = take_place(area, {6.0f + label_width + 3.0f + kBox.x, kBox.y});
  const ImRect label_rect{{row.Min.x + 6.0f, row.Min.y}, {row.Min.x + 6.0f + label_width, row.Max.y}};
  wf::paint_text_aligned(area, label_rect, label, label_font, ImGui::GetColorU32(ImGuiCol_Text),
                         wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  const ImRect box{{row.Max.x - kBox.x, row.Min.y}, row.Max};
  wf::fill_rect(area, box, IM_COL32(255, 255, 255, 255), 2.0f);
  wf::stroke_rect(area, box, IM_COL32(169, 169, 169, 255), 2.0f);
  const ImRect value_rect{box.Min, {box.Max.x - 5.0f, box.Max.y}};
  // The value 12 pixels high in its 18-pixel box: the form face at 9 points.
  wf::paint_text_aligned(area, value_rect, value, wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 9.0f),
                         IM_COL32(68, 68, 68, 255), wf::alignment(wf::kAlignEnd, wf::kAlignCentre));
}

gui::Response action_button(gui::DrawArea& area, std::string_view text) {
  const ImRect rect = take_place(area, {150.0f, 30.0f});
  wf::ButtonStyle style;
  // A caption 12 pixels high: the bold form face at 9 points.
  style.font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerifBold, 9.0f);
  style.text = text;
  style.fore_colour = IM_COL32(0, 0, 0, 255);
  return wf::button(area, style, rect);
}

}  // namespace haldora::imu_mapping
