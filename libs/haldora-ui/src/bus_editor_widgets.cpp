// The check box painter and the OK button of the input forms.

#include <algorithm>
#include <cmath>

#include "haldora/bus_editor/widgets.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::bus_editor::widgets {

namespace wf = editors::winforms;

// Only paints: `checked` comes in by value, so toggling it on a click is left to the caller.
void paint_check_box(gui::DrawArea& area, const ImRect& rect, bool checked, std::string_view caption,
                     const gui::Response& response) {
  ImU32 fill = wf::rgb(0xFFFFFF);
  ImU32 border = wf::kMarkNormal;
  // The order matters: a disabled area ignores the pointer state, and pressed is tested before
  // hovered because a held box is normally hovered too.
  if (!area.enabled()) {
    border = wf::kMarkDisabled;
  } else if (response.pressed) {
    fill = wf::kMarkPressedFill;
    border = wf::kMarkPressedBorder;
  } else if (response.hovered) {
    border = wf::kMarkHovered;
  }
  constexpr float kSide = 13.0f;
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  ImVec2 at;
  if (caption.empty()) {
    at = {(rect.Min.x + rect.Max.x - kSide) * 0.5f, (rect.Min.y + rect.Max.y - kSide) * 0.5f};
  } else {
    const float row = font.size;  // the row height of the form font
    // Heights up to 17 add no offset; a taller rectangle moves the box down by half the excess.
    // With a font size of 11 and a height of 23, the box starts 0 + 3 points below the top.
    float t = rect.Min.y + std::max(0.0f, (std::max(row, kSide) - kSide) / 2.0f);
    if (rect.GetHeight() > 17.0f) t += (rect.GetHeight() - 17.0f) / 2.0f;
    at = {rect.Min.x, std::round(t)};
  }
  const ImRect box{at, {at.x + kSide, at.y + kSide}};
  wf::fill_rect(area, box, fill, 2.0f);
  wf::stroke_rect(area, box, border, 2.0f);
  // The tick's two strokes meet at (5, 9.5) inside the box and use the border colour, so it
  // follows the disabled, pressed and hovered looks.
  if (checked) {
    ImDrawList& painter = area.painter();
    painter.AddLine({at.x + 2.5f, at.y + 6.5f}, {at.x + 5.0f, at.y + 9.5f}, border, 1.6f);
    painter.AddLine({at.x + 5.0f, at.y + 9.5f}, {at.x + 10.5f, at.y + 3.0f}, border, 1.6f);
  }
  if (!caption.empty()) {
    // The caption starts at 17: the 13-point box and a 4-point gap.
    wf::paint_text_aligned(area, {{rect.Min.x + 17.0f, rect.Min.y}, rect.Max}, caption, font,
                           area.enabled() ? wf::rgb(0x000000) : wf::kDisabledText,
                           wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  }
}

// Besides returning the response, a click in an enabled area calls common::context_flag with the
// context.
gui::Response ok_button(gui::DrawArea& area, const ImRect& rect) {
  gui::GuiContext& context = area.context();
  const std::string_view caption = i18n::tr("OK");
  wf::ButtonStyle style;
  style.text = caption;
  const gui::Response response = wf::button(area, style, rect);
  if (response.clicked && area.enabled()) common::context_flag(context);
  return response;
}

// Only the context is passed, with no form or button identifier, so forms drawn in one context are
// not told apart here.
bool take_shared_form_flag(gui::GuiContext& context) {
  return common::take_context_flag(context);
}

}  // namespace haldora::bus_editor::widgets
