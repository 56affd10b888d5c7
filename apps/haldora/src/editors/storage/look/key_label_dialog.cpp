#include "editors/storage/look/key_label_dialog.hpp"

#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::storage::look::rsa_keys {

namespace {

constexpr std::string_view kForm = "FormKeysCaption";

}  // namespace

winforms::ModalWindow key_label_window() {
  // No title text: the form's own header asks for the label.
  winforms::ModalWindow window;
  const auto [w, h] = common::stored_form_size(kForm);
  window.content_size = {w, h};
  return window;
}

std::uint64_t key_label_window_id() { return ImHashStr("haldora-key-label-dialog"); }

bool key_label_content(KeyLabelDialog& dialog, gui::DrawArea& area) {
  using i18n::tr;
  std::vector<std::string> labels;
  labels.reserve(dialog.keys.size());
  for (const auto& key : dialog.keys) labels.push_back(key.label);
  const auto checked = key_manager::validate_key_label(dialog.label, labels);
  const bool show_error = !dialog.label.empty() && !checked;

  // The form keeps its stored size from the area's top-left: its buttons
  // are anchored to the bottom right, and a larger area would carry them off.
  const auto [w, h] = common::stored_form_size(kForm);
  const ImVec2 at = area.rect().Min;
  designer::FormView view = designer::form(kForm, ImRect(at, {at.x + w, at.y + h}), {w, h});
  // The stored captions are the form's old wording; the dialog asks in its own.
  static const std::string header = nlohmann::json("Please Enter Key Label").dump();
  static const std::string caption = nlohmann::json("Key Label").dump();
  const std::string error_text = show_error ? nlohmann::json(checked.error()).dump() : std::string();
  view = designer::with_property_text(std::move(view), "label1", "Text", header);
  view = designer::with_property_text(std::move(view), "label2", "Text", caption);
  view = designer::with_property_text(std::move(view), "lblKeyError", "Text", error_text);
  view.visible_overrides["lblKeyError"] = show_error;
  designer::static_controls(view, area, std::nullopt);

  // The box takes the keyboard as the dialog opens (not later: a focus
  // request in the frame of a click would take the click from the buttons).
  if (ImGui::IsWindowAppearing() && area.enabled()) ImGui::SetKeyboardFocusHere();
  designer::text_box(view, area, "tbCaption", dialog.label, false);

  const bool can_start = checked.has_value() && !dialog.busy;
  bool close = false;
  {
    gui::DrawArea scope = area.child(area.rect(), area.make_id("ok"));
    if (!can_start) scope.disable();
    if (designer::button_control(view, scope, "btnOK", tr("OK")).clicked && can_start) {
      // Checked once more on the label as it is now: the text box may have
      // taken a key in this very frame.
      const auto now = key_manager::validate_key_label(dialog.label, labels);
      if (now) {
        if (dialog.start_key_job) dialog.start_key_job(key_manager::GenerateKey{*now});
        close = true;
      }
    }
  }
  if (designer::button_control(view, area, "btnCancel", tr("Cancel")).clicked) close = true;
  return close;
}

void show_key_label_dialog(KeyLabelDialog dialog, gui::GuiContext& context) {
  if (!dialog.open) return;
  bool close = false;
  const bool cross =
      winforms::run_modal_window(context, key_label_window_id(), key_label_window(),
                                 [&](gui::DrawArea& area) { close = key_label_content(dialog, area); });
  if (close || cross) {
    dialog.open = false;
    winforms::forget_window_position(context, key_label_window_id());
  }
}

}  // namespace haldora::editors::storage::look::rsa_keys
