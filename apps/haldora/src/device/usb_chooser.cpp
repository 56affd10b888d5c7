/*
 * Lets the user choose one of the listed USB loggers and acts on the answer. Each frame the row
 * texts are built anew from the logger list, the body is drawn with the selected index, and the OK
 * and Cancel flags it sets decide whether to connect, wait or drop the choice. That index is the
 * only link between a row and its logger, so both lists must keep the same order.
 */
#include "device/usb_chooser.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/list_box.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "fenwyr_core/unicode.hpp"

namespace haldora::device::windows {

namespace wf = editors::winforms;

namespace {

// Offsets count from the area's top left corner, so the layout moves with its window: with the
// corner at (100, 50), x 12 and y 56 become 112 and 106.
ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

// Key repeat is off, so holding the key down counts as one press.
bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false); }

// The salt and not the caption makes the id, so a translated caption leaves the button's identity
// alone.
bool push_button(gui::DrawArea& area, const ImRect& rect, std::string_view text, std::string_view salt) {
  gui::DrawArea place = area.child(rect, area.make_id(salt));
  wf::ButtonStyle style;
  style.text = text;
  return wf::button(place, style, rect).clicked;
}

}  // namespace

std::vector<std::string> usb_chooser_rows(std::span<const UsbLoggerEntry> loggers) {
  std::vector<std::string> rows;
  rows.reserve(loggers.size());
  for (const UsbLoggerEntry& logger : loggers) {
    const std::string serial(fenwyr_core::unicode::trim(logger.serial));
    rows.push_back("USB - SN: " + (serial.empty() ? std::string("Unknown") : serial));
  }
  return rows;
}

void usb_chooser_window(gui::DrawArea& area, std::span<const std::string> rows, UsbChoice& choice, bool& ok,
                        bool& cancel) {
  wf::apply_form_style(area);
  wf::set_form_back_colour(area.context(), wf::rgb(0xF0F0F0));
  wf::paint_caption(area, at(area, 12, 12, 396, 36),
                    i18n::tr("A second USB logger was connected. Select which logger should remain active."),
                    wf::rgb(0x000000));
  // The list works on a copy. While the choice is closed the copy stays empty and a click on a row
  // is not written back.
  std::optional<std::size_t> selected;
  if (choice.open) selected = choice.selected;
  // A double click reports its row; it only moves the selection here.
  (void)wf::list_box(area, at(area, kUsbListX, kUsbListY, kUsbListWidth, kUsbListHeight), "usb-loggers", rows,
                     selected);
  if (selected && choice.open) choice.selected = *selected;
  if (push_button(area, at(area, 252, 188, 75, 28), i18n::tr("OK"), "ok")) ok = true;
  if (push_button(area, at(area, 333, 188, 75, 28), i18n::tr("Cancel"), "cancel")) cancel = true;
  // These keys come from ImGui's global state and not from this area, so the enabled check is what
  // keeps a disabled body from answering them.
  if (area.enabled() && (key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter))) ok = true;
  if (area.enabled() && key_pressed(ImGuiKey_Escape)) cancel = true;
}

wf::ModalWindow usb_chooser_style() {
  wf::ModalWindow window;
  window.title = std::string(i18n::tr("Select Active USB Logger"));
  window.content_size = {kUsbChooserWidth, kUsbChooserHeight};
  window.title_bar_colour = wf::rgb(0xFFFFFF);
  window.title_text_colour = wf::rgb(0x000000);
  window.close_glyph_colour = wf::rgb(0x000000);
  window.border_colour = wf::rgb(0x808080);
  window.back_colour = wf::rgb(0xF0F0F0);
  return window;
}

void show_usb_chooser(app::App& app, gui::GuiContext& context, bool in_front) {
  DeviceFields& d = app.device;
  if (!d.usb_choice.open) return;
  const std::vector<std::string> rows = usb_chooser_rows(d.usb_loggers);
  bool ok = false;
  bool cancel = false;
  wf::ModalWindow style = usb_chooser_style();
  style.modal = in_front;
  const bool closed = wf::run_modal_window(context, kUsbChooserId, style, [&](gui::DrawArea& area) {
    usb_chooser_window(area, rows, d.usb_choice, ok, cancel);
  });
  // OK is tested first and wins over a Cancel of the same frame. The range check covers an empty
  // or shortened list, where the index names no logger and OK alone does nothing.
  if (ok && d.usb_choice.selected < d.usb_loggers.size()) {
    const std::uint32_t slot = d.usb_loggers[d.usb_choice.selected].slot;
    // Nothing may hold the logger or the device part while the interface
    // changes hands.
    const bool free = d.connect_job.empty() && !is_logger_busy(d) && !is_busy(d) && !d.quiet && !d.quiet_hold &&
                      !d.live_running && !d.device_op_blocked;
    if (free) {
      d.usb_choice = {};
      wf::forget_window_position(context, kUsbChooserId);
      start_usb_connect(app, slot);
    } else {
      // The choice is left as it was, so the chooser stays open and OK can be pressed again later.
      d.status_text = i18n::Text::tr("Wait for the logger to finish before changing the interface");
    }
  } else if (closed || cancel) {
    d.usb_choice = {};
    wf::forget_window_position(context, kUsbChooserId);
    d.status_text = i18n::Text::trf("{} logger(s) found", rows.size());
  }
}

}  // namespace haldora::device::windows
