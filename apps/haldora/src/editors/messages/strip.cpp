// The message panes' tool strip.

#include "editors/messages/strip.hpp"

#include <imgui.h>

#include <cmath>
#include <string>

#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/winforms/buttons.hpp"

namespace haldora::editors::messages::look {
namespace {

// A strip button's caption box is 3 points in from either side; a picture
// beside the caption (16 points unless its file says otherwise) is followed
// by a gap of 4; a drop-down keeps 9 points for its arrow.
constexpr float kTextInset = 3.0f;
constexpr float kPictureGap = 4.0f;
constexpr float kArrow = 9.0f;

}  // namespace

void fit_strip_captions(designer::FormView& view, gui::DrawArea& area, std::span<const std::string_view> items) {
  // Sum of the widening so far. Each item moves right by what the items before it grew, which is
  // why the items must come in strip order.
  float shift = 0.0f;
  for (const std::string_view item : items) {
    // A hidden item gets no override and adds nothing to the shift.
    if (!designer::control_visible(view, item)) continue;
    ImRect rect = designer::control_rect(view, item);
    rect.Min.x += shift;
    rect.Max.x += shift;
    // Separators and buttons that show only a picture keep their width but still move with the
    // shift.
    const bool image_alone = designer::control_prop(view, item, "DisplayStyle").ends_with(".Image");
    if (designer::control_type(view, item) != "ToolStripSeparator" && !image_alone) {
      // Measured as the button measures the caption it draws.
      const gui::FontId font = designer::control_font(view, area, item);
      const float text = winforms::one_line_width(area.context(), designer::control_text_label(view, item), font);
      float picture = 0.0f;
      if (const auto image = designer::control_image(view, item)) {
        picture = winforms::picture_size(area.context(), *image).value_or(ImVec2{16.0f, 16.0f}).x + kPictureGap;
      }
      const float arrow = designer::control_type(view, item) == "ToolStripDropDownButton" ? kArrow : 0.0f;
      // With a text of 50, a picture of 16 and a stored width of 60 this is 6 + 20 + 50 + 0 - 60 =
      // 16 more. A negative result is ignored, so a button never shrinks.
      const float more = std::ceil(2.0f * kTextInset + picture + text + arrow - rect.GetWidth());
      if (more > 0.0f) {
        rect.Max.x += more;
        shift += more;
      }
    }
    view.rect_overrides[std::string(item)] = rect;
  }
}

gui::Response strip_button(const designer::FormView& view, const gui::DrawArea& area, std::string_view control,
                           bool enabled) {
  // Disabling works on a copy, so the caller's area stays enabled for the buttons drawn after this
  // one.
  gui::DrawArea button_area = area;
  if (!enabled) button_area.disable();
  return designer::image_button(view, button_area, control);
}

std::optional<std::size_t> strip_menu(const char* popup, std::span<const std::string_view> entries) {
  // ImGui wants EndPopup only after a BeginPopup that returned true, hence the early return.
  if (!ImGui::BeginPopup(popup)) return std::nullopt;
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // MenuItem needs a terminated string, which a string_view does not promise. The label is also
    // the item's ImGui id, so entries of one menu must differ.
    const std::string label(entries[i]);
    if (ImGui::MenuItem(label.c_str())) chosen = i;
  }
  if (chosen) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  return chosen;
}

void toggle_menu_under(const char* popup, const gui::Response& button) {
  if (!button.clicked) return;
  if (ImGui::IsPopupOpen(popup)) {
    // Level 0 closes the whole stack of open popups, not just this one.
    ImGui::ClosePopupToLevel(0, true);
  } else {
    ImGui::OpenPopup(popup);
  }
}

}  // namespace haldora::editors::messages::look
