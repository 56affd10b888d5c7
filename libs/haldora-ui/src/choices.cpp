// Radio buttons and check boxes.

#include "haldora/editors/winforms/choices.hpp"

#include "haldora/bus_editor/widgets.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::editors::winforms {

gui::Response radio_button(gui::DrawArea& area, const ImRect& rect, bool checked, std::string_view caption) {
  const gui::Response response = gui::interact(area, rect, rect_id(area, "haldora-radio", rect), gui::Sense::Click);
  const ImU32 mark = !area.enabled() ? kMarkDisabled : response.hovered ? kMarkHovered : kMarkNormal;
  const ImVec2 centre{rect.Min.x + 6.5f, (rect.Min.y + rect.Max.y) * 0.5f};
  ImDrawList& painter = area.painter();
  painter.AddCircleFilled(centre, 6.0f, rgb(0xFFFFFF), 24);
  // The ring lies inside the disc's edge.
  painter.AddCircle(centre, 5.5f, mark, 24, 1.0f);
  if (checked) painter.AddCircleFilled(centre, 3.5f, mark, 16);
  paint_text_aligned(area, {{rect.Min.x + 17.0f, rect.Min.y}, rect.Max}, caption,
                     form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f),
                     area.enabled() ? rgb(0x000000) : kDisabledText, alignment(kAlignStart, kAlignCentre));
  return response;
}

gui::Response form_check_box(gui::DrawArea& area, const ImRect& rect, bool& value, std::string_view caption) {
  gui::Response response = gui::interact(area, rect, rect_id(area, "haldora-check-box", rect), gui::Sense::Click);
  if (response.clicked) {
    value = !value;
    response.changed = true;
  }
  bus_editor::widgets::paint_check_box(area, rect, value, caption, response);
  return response;
}

}  // namespace haldora::editors::winforms
