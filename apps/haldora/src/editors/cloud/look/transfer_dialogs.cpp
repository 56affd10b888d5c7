/*
 * Draws the dialogs for exporting and importing a cloud account, one frame per call. Each public
 * dialog function passes a title, a height and a content function to in_window, which runs the
 * modal window and hands back what the content reports. The content functions place their items at
 * fixed offsets from the area's top-left and end with button_strip, whose value becomes the
 * DialogResult. Nothing is kept between frames here: the password text, the check box states and
 * the closed flag live with the caller, who has to pass the same ones again in the next frame.
 */
#include "editors/cloud/look/transfer_dialogs.hpp"

#include <vector>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"
#include "platform/key_store.hpp"
#include "editors/cloud/look/password_room.hpp"

namespace haldora::editors::cloud::look::transfer_dialogs {

namespace wf = winforms;

namespace {

constexpr float kButtonWidth = 88.0f;
constexpr float kButtonHeight = 26.0f;

ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

void label(gui::DrawArea& area, float x, float y, float w, float h, const char* english) {
  wf::paint_caption(area, at(area, x, y, w, h), i18n::tr(english), wf::rgb(0x000000));
}

// The grey strip with its buttons; the pressed button's value, or the
// first one's on Enter.
DialogResult button_strip(gui::DrawArea& area, std::span<const DialogButton> buttons) {
  const ImRect content = area.rect();
  wf::fill_rect(area, ImRect({content.Min.x, content.Max.y - kStripHeight}, content.Max), wf::rgb(0xF0F0F0), 0.0f);
  DialogResult result;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ImRect rect = button_rect(content.Min, content.GetHeight(), buttons.size(), i);
    wf::ButtonStyle style;
    // i18n::tr is given a null-terminated string, which a string_view does not promise, hence the
    // temporary; caption copies the translation while that temporary still exists.
    const std::string caption(i18n::tr(std::string(buttons[i].text).c_str()));
    style.text = caption;
    // There is no early exit, because the buttons after a clicked one still have to be drawn in
    // this frame. The first click found is kept.
    if (wf::button(area, style, rect).clicked && !result) result = buttons[i].value;
  }
  // Enter counts only if no button was clicked and the area is enabled. The false argument ignores
  // key repeat, so holding Enter down answers once.
  if (!result && !buttons.empty() && area.enabled() &&
      (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false)))
    result = buttons.front().value;
  return result;
}

DialogResult in_window(gui::GuiContext& context, std::uint64_t id, const char* title, float height, bool& closed,
                       const std::function<DialogResult(gui::DrawArea&)>& content) {
  wf::ModalWindow window;
  window.title = i18n::tr(title);
  window.content_size = {kContentWidth, height};
  DialogResult result;
  const bool close = wf::run_modal_window(context, id, window, [&](gui::DrawArea& area) { result = content(area); });
  // A button's value wins over closing in the same frame. The flag is only ever raised here, so
  // the caller must start it as false.
  if (close && !result) closed = true;
  return result;
}

}  // namespace

// Counts back from the right edge, so the last button ends 12 points before it. With two buttons
// and the content at x = 0, right is 388: index 0 starts at 388 - 176 - 10 = 202 and index 1 at
// 388 - 88 = 300. The index must be below count, or the unsigned count - 1 - index wraps.
ImRect button_rect(ImVec2 content_min, float content_height, std::size_t count, std::size_t index) {
  const float strip_top = content_min.y + content_height - kStripHeight;
  const float right = content_min.x + kContentWidth - 12.0f;
  const float x = right - static_cast<float>(count - index) * kButtonWidth -
                  static_cast<float>(count - 1 - index) * 10.0f;
  return ImRect({x, strip_top + 12.0f}, {x + kButtonWidth, strip_top + 12.0f + kButtonHeight});
}

DialogResult password_prompt_content(gui::DrawArea& area, std::string& password, bool& reveal) {
  label(area, 16, 14, 368, 18, "This account file is protected. Enter its password:");
  const ImRect show = at(area, 324, 41, 64, 20);
  // "Show" changes when the button comes up over it, after the box is
  // drawn (the box has to see the click first to let go of the keyboard):
  // the box follows that click already, so the password is masked or shown
  // in the frame the click lands in.
  const ImGuiIO& io = ImGui::GetIO();
  // The press and the release must both lie on the check box, so a drag that only ends there does
  // not count.
  const bool toggling = area.enabled() && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                        show.Contains(io.MouseClickedPos[ImGuiMouseButton_Left]) && show.Contains(io.MousePos);
  wf::TextBoxStyle box;
  box.text = &password;
  // Masked when the two flags agree: hidden with no click (false, false), or shown and just
  // clicked (true, true). A click on a hidden password gives false == true, so it is shown at
  // once.
  box.password = reveal == toggling;
  box.max_length = kPasswordMaxLength;
  const ImRect rect = at(area, 16, 40, 300, 22);
  // The box takes the keyboard when nothing else holds it.
  if (ImGui::GetActiveID() == 0 && area.enabled()) ImGui::SetKeyboardFocusHere();
  // The focus request above goes to the next widget submitted, so nothing may be drawn between it
  // and this box.
  wf::text_box(area, box, rect);
  wf::form_check_box(area, show, reveal, i18n::tr("Show"));
  // Cancel comes back as the value 1, not through closed, and the typed password is left in the
  // caller's string either way.
  static constexpr DialogButton kButtons[] = {{"OK", 0}, {"Cancel", 1}};
  return button_strip(area, kButtons);
}

DialogResult export_choice_content(gui::DrawArea& area, bool& include_secret) {
  label(area, 16, 14, 368, 18, "Include the secret key?");
  wf::form_check_box(area, at(area, 16, 36, 368, 20), include_secret,
                     i18n::tr("Include the secret key (protected by a password)"));
  // The note follows the box in the frame it changes.
  label(area, 16, 62, 368, 36,
        include_secret ? "HALDORA makes a password and shows it once after saving. The file opens only with it."
                       : "The secret key is left out; the recipient types it in after importing.");
  static constexpr DialogButton kButtons[] = {{"Export", 0}, {"Cancel", 1}};
  return button_strip(area, kButtons);
}

DialogResult password_display_content(gui::DrawArea& area, std::string_view password) {
  label(area, 16, 14, 368, 18, "The password of the exported file:");
  // A fresh copy every frame: it can be selected, and an edit is dropped.
  std::string shown(password);
  wf::TextBoxStyle box;
  box.text = &shown;
  wf::text_box(area, box, at(area, 16, 38, 290, 28));
  // Wiping the capacity instead of the size also covers characters left behind when an edit
  // shortened the text.
  platform::key_store::wipe(shown.data(), shown.capacity());
  wf::ButtonStyle copy;
  const std::string caption(i18n::tr("Copy"));
  copy.text = caption;
  if (wf::button(area, copy, at(area, 314, 38, 70, 28)).clicked) {
    // The clipboard call needs a terminating null, which the view may lack. The temporary copy is
    // wiped after use; the clipboard's content is not touched by that.
    std::string text(password);
    ImGui::SetClipboardText(text.c_str());
    platform::key_store::wipe(text.data(), text.capacity());
  }
  label(area, 16, 76, 368, 80,
        "Send the file and this password separately (for example the file by email, the password by phone or text "
        "message). HALDORA does not keep the password; if it is lost, export again.");
  static constexpr DialogButton kButtons[] = {{"OK", 0}};
  return button_strip(area, kButtons);
}

DialogResult password_prompt(gui::GuiContext& context, std::uint64_t id, std::string& password, bool& reveal,
                             bool& closed) {
  // The height includes the 49-point button strip: 140 leaves 91 points, and the password box ends
  // at 62. A longer text or another row needs a larger height here.
  return in_window(context, id, "Import Cloud Account", 140.0f, closed,
                   [&](gui::DrawArea& area) { return password_prompt_content(area, password, reveal); });
}

DialogResult export_choice(gui::GuiContext& context, std::uint64_t id, bool& include_secret, bool& closed) {
  return in_window(context, id, "Export Cloud Account", 150.0f, closed,
                   [&](gui::DrawArea& area) { return export_choice_content(area, include_secret); });
}

DialogResult password_display(gui::GuiContext& context, std::uint64_t id, std::string_view password, bool& closed) {
  return in_window(context, id, "Account Password", 210.0f, closed,
                   [&](gui::DrawArea& area) { return password_display_content(area, password); });
}

}  // namespace haldora::editors::cloud::look::transfer_dialogs
