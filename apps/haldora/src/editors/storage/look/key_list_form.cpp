/*
 * Draws the key manager's form each frame and turns clicks into key jobs. The view holds what must
 * outlast a frame: the selected label, the label being typed, the pending delete question and the
 * outcome message. The list runs first and settles the selection, which the strip, the identifier
 * box and the message boxes then rely on. Buttons either start a job at once or set a view field
 * that opens a window further down in the same frame.
 */
#include "editors/storage/look/key_list_form.hpp"

#include <imgui_internal.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "editors/storage/look/key_label_dialog.hpp"
#include "haldora/common/files.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons/greyed.hpp"

namespace haldora::editors::storage::look::rsa_keys {

namespace km = key_manager;
namespace wf = winforms;

namespace {

constexpr std::string_view kForm = "FormEncryption";

// A tool-strip button of the form with its stored picture, sized to its
// caption; inert and greyed while `enabled` is clear.
gui::Response strip_button(const designer::FormView& view, gui::DrawArea& area, wf::ToolStripCursor& cursor,
                           std::string_view control, std::string_view caption, bool enabled) {
  // Each button gets its own child area, so disabling one leaves its neighbours alone. The cursor
  // is copied to point at that child, and only `next_x` is carried back, which places the next
  // button after this one.
  gui::DrawArea scope = area.child(area.rect(), area.make_id(control));
  if (!enabled) scope.disable();
  wf::ToolStripCursor mine{&scope, cursor.row, cursor.strip, cursor.next_x};
  const std::optional<std::string> icon = designer::control_image(view, control);
  gui::Response response =
      wf::tool_strip_button(mine, caption, icon ? std::optional<std::string_view>(*icon) : std::nullopt);
  cursor.next_x = mine.next_x;
  // Clears both clicks, so callers can act on the response without testing `enabled` again.
  if (!enabled) {
    response.clicked = false;
    response.secondary_clicked = false;
  }
  return response;
}

void strip_separator(gui::DrawArea& area, wf::ToolStripCursor& cursor) {
  const ImVec2 at{cursor.next_x + 3.0f, cursor.row.Min.y + 4.0f};
  wf::fill_rect(area, {at, {at.x + 1.0f, at.y + 22.0f}}, wf::rgb(0xA0A0A0), 0.0f);
  cursor.next_x += 6.0f;
}

// For one window, different salts always give different ids: the xor is one-to-one, and so is
// multiplying by an odd number modulo 2 to the 64th. The message boxes can therefore not share an
// id within a window.
std::uint64_t salted(std::uint64_t id, std::uint64_t salt) { return (id ^ salt) * 0x9E3779B97F4A7C15ull; }

}  // namespace

std::uint64_t delete_question_id(std::uint64_t window_id) { return salted(window_id, 0x64656c6574653f00ull); }
std::uint64_t outcome_box_id(std::uint64_t window_id) { return salted(window_id, 0x6f7574636f6d6500ull); }

void key_list_form(KeyListContext& form, gui::DrawArea& area) {
  using i18n::tr;
  km::EncryptionManager& manager = form.manager;
  km::EncryptionManagerView& view = form.view;
  const bool free = !form.busy;

  const auto [w, h] = common::stored_form_size(kForm);
  const ImVec2 origin = area.rect().Min;
  designer::FormView stored = designer::form(kForm, ImRect(origin, {origin.x + w, origin.y + h}), {w, h});
  // Property texts are passed as JSON, so dump() adds the quotes and escapes; being static, they
  // are built once.
  static const std::string available = nlohmann::json("Available Keys").dump();
  static const std::string public_key = nlohmann::json("Public Key").dump();
  stored = designer::with_property_text(std::move(stored), "label1", "Text", available);
  stored = designer::with_property_text(std::move(stored), "label2", "Text", public_key);
  // The stored form names its list at the list and keeps a grey note in the
  // bottom panel; the captions here name the list and the public-key box,
  // so each stands above what it names.
  stored = designer::with_property_text(std::move(stored), "label1", "ForeColor", "System.Drawing.Color.Black");
  stored.rect_overrides["label1"] = ImRect({origin.x + 12.0f, origin.y + 40.0f}, {origin.x + 224.0f, origin.y + 53.0f});
  stored.rect_overrides["label2"] = ImRect({origin.x + 230.0f, origin.y + 40.0f}, {origin.x + 543.0f, origin.y + 53.0f});
  // The buttons are sized to their captions, so the stored separator's
  // place would be wrong: the strip draws its own.
  stored.visible_overrides["toolStripSeparator1"] = false;
  // 1. The painted controls.
  designer::static_controls(stored, area, std::nullopt);

  // 2. The list, newest first; the selection by exact label.
  std::vector<std::string> labels;
  std::vector<bool> active;
  // `labels` and `active` are filled together and must stay parallel. List row i is
  // `manager.keys[size - 1 - i]`.
  for (auto it = manager.keys.rbegin(); it != manager.keys.rend(); ++it) {
    labels.push_back(it->label);
    active.push_back(it->active);
  }
  std::optional<std::size_t> selection;
  // The label, not an index, is kept between frames, because a new key shifts the rows. If the
  // label is gone, nothing is selected; among equal labels the newest key wins.
  if (view.selected) {
    const auto found = std::find(labels.begin(), labels.end(), *view.selected);
    if (found != labels.end()) selection = static_cast<std::size_t>(found - labels.begin());
  }
  // 3.
  {
    gui::DrawArea scope = area.child(area.rect(), area.make_id("lbKeys"));
    if (!free) scope.disable();
    // The list works on a copy, so a pick is dropped while a key job runs.
    std::optional<std::size_t> picked = selection;
    designer::list_box_style(stored, scope, "lbKeys", labels, picked, active);
    if (free) selection = picked;
  }
  // Written back before any button reads it, so a vanished label is cleared here. The `chosen`
  // flag guards the dereferences of `view.selected` in the strip below.
  view.selected = selection ? std::optional<std::string>(labels[*selection]) : std::nullopt;
  const bool chosen = view.selected.has_value();

  auto start = [&](km::KeyAction action) { km::start_key_file_job(manager, form.context, std::move(action)); };

  // 4-8. The tool strip.
  const ImRect strip = designer::control_rect(stored, "toolStrip2");
  wf::ToolStripCursor cursor{&area, strip, strip, strip.Min.x + 3.0f};
  if (strip_button(stored, area, cursor, "btnNewKey", tr("Generate New Key"), free).clicked) {
    std::vector<std::string> known;
    for (const auto& key : manager.keys) known.push_back(key.label);
    // Setting `new_label` is also what opens the label window, which starts with this unused name
    // as its text.
    view.new_label = common::unique_name(known);
  }
  if (strip_button(stored, area, cursor, "btnImport", tr("Import Key"), free).clicked) start(km::ImportKey{});
  const gui::Response export_button = strip_button(stored, area, cursor, "btnExporKey", tr("Export Key"), free && chosen);
  if (export_button.clicked) start(km::ExportKey{*view.selected, false});
  // The literal is split because "\x1fe" would read the e as another hex digit. The window id
  // keeps the menus of two windows apart.
  const std::string menu_id = std::to_string(form.window_id) + "\x1f" "export-menu";
  if (export_button.secondary_clicked) ImGui::OpenPopup(menu_id.c_str());
  if (ImGui::BeginPopup(menu_id.c_str())) {
    // Tested on each frame the menu is open, since a job may start or the selection may go while
    // it stays up.
    const bool can = free && chosen;
    if (common::menu_entry(tr("Export Public PEM"), can).clicked && can) {
      start(km::ExportKey{*view.selected, true});
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  strip_separator(area, cursor);
  if (strip_button(stored, area, cursor, "btnDelete", tr("Delete Key"), free && chosen).clicked)
    view.confirm_delete = true;
  if (strip_button(stored, area, cursor, "btnDefault", tr("Use Selected Key"), free && chosen).clicked)
    start(km::SetActiveKey{*view.selected});

  // 9. The identifier, from a copy: typing in the box changes nothing.
  std::string identifier;
  // Undoes the reversed order: with 3 keys, row 0 is `keys[2]`.
  if (selection) identifier = manager.keys[manager.keys.size() - 1 - *selection].modulus_id;
  designer::text_box(stored, area, "tbKeys", identifier, false);

  // 10. The label window.
  if (view.new_label) {
    // The dialog holds a reference to this local, so closing it clears `open` here, and the reset
    // keeps the window away next frame.
    bool open = true;
    show_key_label_dialog({open, *view.new_label, manager.keys, form.busy, start}, area.context());
    if (!open) view.new_label.reset();
  }

  // 11. The delete question.
  if (view.confirm_delete) {
    wf::MessageBoxSpec question;
    question.text = tr("Delete the selected key? Logs encrypted with it can no longer be read.");
    question.icon = wf::MessageIcon::Question;
    question.buttons = wf::MessageButtons::YesNo;
    const std::uint8_t answer = wf::modal_message_box(area.context(), delete_question_id(form.window_id), question);
    // Any answer takes the question down, but only answer 2 with a key still selected deletes.
    if (answer != wf::kNoMessageResult) {
      view.confirm_delete = false;
      if (answer == 2 && view.selected) start(km::DeleteKey{*view.selected});
    }
  }

  // 12. The outcome.
  if (view.message) {
    wf::MessageBoxSpec box;
    box.text = tr(*view.message);
    box.icon = wf::MessageIcon::Information;
    if (wf::modal_message_box(area.context(), outcome_box_id(form.window_id), box) != wf::kNoMessageResult)
      view.message.reset();
  }
}

}  // namespace haldora::editors::storage::look::rsa_keys
