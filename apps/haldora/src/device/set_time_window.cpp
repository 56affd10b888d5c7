#include "device/set_time_window.hpp"

#include "device/connect_window.hpp"

#include <fmt/format.h>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"

namespace haldora::device::windows {

namespace wf = editors::winforms;

namespace {

ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

// The date box drawn like a date picker: the text box, the drop-down part
// with its chevron (which opens nothing), the frame last. Disabled, it keeps
// its text but greys every part and takes no edit.
void custom_time_box(gui::DrawArea& area, const ImRect& box, std::string& text, bool enabled) {
  gui::DrawArea place = area.child(box, area.make_id("custom-time"));
  if (!enabled) place.disable();
  wf::fill_rect(place, box, enabled ? wf::rgb(0xFFFFFF) : wf::rgb(0xF0F0F0), 0.0f);
  wf::TextBoxStyle style;
  style.text = &text;
  style.border = false;
  style.read_only = !enabled;
  style.back_colour = enabled ? wf::rgb(0xFFFFFF) : wf::rgb(0xF0F0F0);
  style.text_colour = enabled ? wf::rgb(0x000000) : wf::kDisabledText;
  wf::text_box(place, style, ImRect(box.Min, {box.Max.x - 18.0f, box.Max.y}));
  // The chevron: 8 wide, 4 high, centred 9.5 from the right edge.
  const ImU32 glyph = enabled ? wf::rgb(0x000000) : wf::kDisabledText;
  const float cx = box.Max.x - 9.5f;
  const float cy = (box.Min.y + box.Max.y) * 0.5f;
  auto& painter = place.painter();
  painter.AddLine({cx - 4.0f, cy - 2.0f}, {cx, cy + 2.0f}, glyph, 1.0f);
  painter.AddLine({cx, cy + 2.0f}, {cx + 4.0f, cy - 2.0f}, glyph, 1.0f);
  wf::stroke_rect(place, box, enabled ? wf::rgb(0x7A7A7A) : wf::rgb(0xE9E9E9), 0.0f);
}

}  // namespace

std::string clock_line(const std::optional<std::uint32_t>& logger_time) {
  if (!logger_time) return "Current Time:";
  return "Logger Time:  " + date_time_text(*logger_time);
}

void set_time_window(gui::DrawArea& area, std::string_view clock_line, TimeChoice& choice, std::string& custom_text,
                     bool set_time_enabled, bool& set_time) {
  wf::paint_icon(area, at(area, 17, 24, 26, 33), kSetTimePicture);
  // The clock line at its text size: nothing clips it short of the body's edge.
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  wf::paint_text_aligned(area, at(area, 47, 29, kSetTimeWidth - 47.0f, 16.0f), clock_line, font, wf::rgb(0x000000),
                         wf::alignment(0, 0));
  wf::radio_button_choice_c(area, at(area, 17, 95, 122, 17), choice, TimeChoice::SyncWithPc,
                            i18n::tr("Synchronize with PC"));
  wf::radio_button_choice_c(area, at(area, 17, 118, 128, 17), choice, TimeChoice::Custom,
                            i18n::tr("Set Custom DateTime"));
  custom_time_box(area, at(area, kCustomBoxX, kCustomBoxY, kCustomBoxWidth, kCustomBoxHeight), custom_text,
                  choice == TimeChoice::Custom);
  const ImRect button = at(area, 218, 155, 87, 23);
  gui::DrawArea place = area.child(button, area.make_id("set-time"));
  if (!set_time_enabled) place.disable();
  wf::ButtonStyle style;
  const std::string caption(i18n::tr("Set Time"));
  style.text = caption;
  if (wf::button(place, style, button).clicked && set_time_enabled) set_time = true;
}

std::string custom_time_hint() { return "Enter the time as dd/MM/yyyy HH:mm:ss"; }

wf::ModalWindow set_time_style() {
  return teal_dialog_style(std::string(i18n::tr("Set Time")), {kSetTimeWidth, kSetTimeHeight});
}

}  // namespace haldora::device::windows
