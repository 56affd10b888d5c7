/*
 * Draws the window for the credential keys and carries out what its buttons ask. On each frame the
 * window runs the form inside a modal; the form takes the panel state from the UI memory, runs the
 * numbered panel steps on it and puts it back. A send click yields an answer with the key, which
 * goes to a background job at once or, over a network link, after a second question. Key files are
 * handled by jobs too, and what they find is used only if the store and the edited text are still
 * those the job started with.
 */
#include "cloud_windows/send_credentials.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <utility>

#include "cloud_windows/pending_notice.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/modal_stack.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/aes_gcm.hpp"
#include "kolven_link/error.hpp"
#include "platform/random.hpp"

namespace haldora::cloud_windows {

namespace cs = haldora_model::credential_store;
namespace designer = editors::designer;
namespace keys = editors::cloud::keys;
namespace wf = editors::winforms;

namespace {

constexpr std::string_view kPicturePrefix = "FenwyrApps.Forms.FormSendCredentialsPassword/";
constexpr std::string_view kKeyMenuId = "##credential-key-menu";

struct Place {
  std::string_view name;
  float x, y, w, h;
};
constexpr Place kPlaces[] = {
    {"lblPassword", 13, 50, 256, 13}, {"tbPassword", 16, 66, 307, 20}, {"btnShowPass", 323, 65, 21, 22},
    {"btnSend", 186, 106, 75, 23},    {"btnCancel", 267, 106, 75, 23},
};
// lblPassword is listed although the panel shows that line: the panel draws it itself with a text
// of its own, so the stored one is held back.
constexpr std::string_view kHidden[] = {"label1",    "tblabel",           "cbLabel",
                                        "btnDelete", "toolStripSeparator1", "toolStripSeparator2",
                                        "lblPassword"};

designer::FormView send_view(const ImRect& rect) {
  const auto [w, h] = common::stored_form_size(kSendForm);
  designer::FormView view = designer::form(kSendForm, rect, {w, h});
  for (const Place& p : kPlaces) {
    const ImVec2 at{rect.Min.x + p.x, rect.Min.y + p.y};
    view.rect_overrides[std::string(p.name)] = ImRect(at, {at.x + p.w, at.y + p.h});
  }
  for (const std::string_view name : kHidden) view.visible_overrides[std::string(name)] = false;
  // The password box takes a key text or a pass phrase of any length.
  return designer::with_property_text(std::move(view), "tbPassword", "MaxLength", "");
}

// For example, "btnImport" gives the prefix followed by "btnImport.Image".
std::string picture(std::string_view control) { return std::string(kPicturePrefix) + std::string(control) + ".Image"; }

// The stored key as the box shows it; the key's bytes are wiped once written out.
EditedSecret key_text_of(const std::optional<CredentialStore>& store, std::string_view label) {
  if (!store) return {};
  auto bytes = cs::read_key(*store, label);
  // A key that cannot be read gives an empty box, the same as having no store; no notice is
  // raised.
  if (!bytes) return {};
  EditedSecret text(hex_text(*bytes));
  platform::key_store::wipe(bytes->data(), bytes->size());
  return text;
}

// Wipes a key read from the box when the scope it was needed in ends.
struct KeyWipe {
  // A reference, so the key must be declared before its KeyWipe: locals are destroyed in reverse
  // order, and the destructor then still finds the key. A failed parse holds no key and is passed
  // over.
  std::expected<haldora_model::aes_gcm::Key, haldora_model::aes_gcm::AesGcmError>& key;
  ~KeyWipe() {
    if (key) platform::key_store::wipe(key->data(), key->size());
  }
};

gui::GuiContextHandle handle_of(gui::GuiContext& context) {
  // The empty owner means that the handle does not keep the context alive; the context has to
  // outlast the jobs that are given it.
  return gui::GuiContextHandle(std::shared_ptr<gui::GuiContext>(), &context);
}

// 1. The first frame's fill, also after a delete.
void fill(CredentialKeyPanelState& state, const std::optional<CredentialStore>& store, std::string_view starting_key) {
  state.initialised = true;
  // The active stored key comes before the starting key. Only if there is no store, no active key
  // or no label on it does the starting key fill the box, under a default label.
  if (store) {
    if (const auto active = cs::active_key(store->folder); active && active->label) {
      state.selected_label = *active->label;
      state.password_text = key_text_of(store, state.selected_label);
      return;
    }
  }
  state.password_text = starting_key;
  state.selected_label = store ? cs::default_label(store->folder) : std::string(keys::kDefaultKeyLabel);
}

// 3. A finished key-file job.
void poll_key_file_job(CredentialKeyPanelState& state, gui::GuiContext& context,
                       const std::optional<CredentialStore>& store) {
  auto got = file_picker::poll_job_text(state.job_slot, context);
  if (!got) return;
  // Both records are cleared as soon as a job has ended, before any of the returns below, so the
  // next job cannot be measured against this one's start.
  const std::optional<CredentialStore> started_with = std::exchange(state.operation_store, std::nullopt);
  const std::optional<KeyEditSnapshot> snapshot = std::exchange(state.operation_snapshot, std::nullopt);
  std::optional<std::string> label;
  std::optional<EditedSecret> key_text;
  std::optional<i18n::Text> message;
  bool was_import = state.operation_is_import;
  if (!*got) {
    message = got->error();
  } else {
    const auto& outcome = got->value().outcome;
    // A cancelled dialog changes nothing; even an older notice stays.
    if (std::holds_alternative<keys::KeyFileCancelled>(outcome)) return;
    if (const auto* failed = std::get_if<keys::KeyFileFailed>(&outcome)) message = failed->message;
    if (const auto* imported = std::get_if<keys::KeyFileImported>(&outcome)) {
      label = imported->label;
      key_text.emplace();
      key_text->assign(imported->key_text.view());
      was_import = true;
    }
  }
  // 3.1. Another store now: the outcome is not ours.
  if (!same_store(store, started_with)) return;
  // 3.2. Edited meanwhile: what the job found no longer applies.
  const bool edited = !snapshot || snapshot->label != state.synced_label ||
                      snapshot->password != state.synced_password || snapshot->edit_count != state.edit_count;
  // Only the findings are dropped. was_import is kept, since the import may have changed the store
  // even though the box has moved on, and the key menu then has to read the list again.
  if (edited) {
    label.reset();
    key_text.reset();
    message.reset();
  }
  // 3.3.
  if (was_import) state.key_list.reset();
  // 3.4.
  if (label && key_text) {
    // Label and text are replaced together, so the box never shows the imported key under the
    // previous label.
    state.selected_label = std::move(*label);
    state.password_text = std::move(*key_text);
    state.notice.reset();
  }
  // 3.5.
  if (!edited) state.notice = std::move(message);
}

void start_key_file_job(CredentialKeyPanelState& state, gui::GuiContext& context,
                        const std::optional<CredentialStore>& store, file_picker::FileDialog dialog,
                        std::optional<keys::KeyExportData> payload) {
  // Brings the synced fields up to date, because the snapshot below is made from them. An edit
  // from earlier in this frame would otherwise look as if it was made during the job, and the
  // result would be dropped.
  count_key_edits(state);
  // Export hands over the key it wants written; import has nothing to hand over.
  const bool importing = !payload.has_value();
  keys::KeyFileJobInput input{std::move(dialog), std::move(payload), store, 0};
  file_picker::spawn_job(state.job_slot, handle_of(context), std::string(kKeyFileJobLabel), true,
                         std::move(input), &keys::key_file_job);
  if (state.job_slot.empty()) return;  // another dialog or job holds the busy slot
  // Recorded only once the job holds the slot, so a refused start leaves no record behind.
  state.operation_store = store;
  // The count catches a change that was taken back: if the text goes from "ab" to "abc" and,
  // frames later, to "ab" again, the text matches but the count is 2 higher, so the job's result
  // is dropped.
  state.operation_snapshot = KeyEditSnapshot{state.synced_label, state.synced_password, state.edit_count};
  state.operation_is_import = importing;
}

file_picker::FileDialog key_dialog(gui::GuiContext& context) {
  file_picker::FileDialog dialog = file_picker::new_dialog(context);
  dialog.add_filter(std::string(i18n::tr("Credential key")), {"wck"});
  return dialog;
}

void generate_key(CredentialKeyPanelState& state, const CredentialStore& store) {
  const auto failed = [](i18n::Text reason) {
    return i18n::Text::join({i18n::Text::tr("Failed to generate key."), std::move(reason)}, "\n");
  };
  // Held to the end of the function, so the label is chosen and the key added under the same lock.
  auto guard = cs::try_lock(store);
  if (!guard) {
    state.notice = failed(i18n::Text::tr(cs::kBusy));
    return;
  }
  const std::string label = cs::default_label(store.folder);
  Key bytes{};
  if (auto filled = platform::random::fill_os_random(bytes); !filled) {
    state.notice = failed(i18n::Text::known(filled.error()));
    return;
  }
  auto added = cs::add_key(store, label, bytes, false);
  // Wiped before the result is looked at, so the failing path leaves no raw key behind either.
  platform::key_store::wipe(bytes.data(), bytes.size());
  if (!added) {
    state.notice = failed(i18n::Text::known(added.error().text()));
    return;
  }
  state.key_list.reset();
  // Read back from the store, since the raw bytes are already wiped; the box thus shows what was
  // really kept.
  state.password_text = key_text_of(store, label);
  state.selected_label = label;
  state.notice.reset();
}

// 15. The confirmed delete. keys.json is saved without the entry before
// its key file goes, so a failure never leaves an entry without its key.
void delete_selected(CredentialKeyPanelState& state, const CredentialStore& store) {
  // Held from the load until the key file is gone, so another holder of this lock cannot change
  // the list between the read and the save.
  auto guard = cs::try_lock(store);
  if (!guard) {
    state.notice = i18n::Text::tr(cs::kBusy);
    return;
  }
  auto loaded = cs::load_entries(store.folder);
  if (!loaded) {
    state.notice = i18n::Text::known(loaded.error().text());
    return;
  }
  std::vector<CredentialKeyEntry> entries = std::move(*loaded);
  // What is dropped here is also missing from the list saved below, so a delete rewrites the file
  // without those entries.
  cs::retain_valid_entries(entries);
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const CredentialKeyEntry& e) {
    return e.label && cs::same_label(*e.label, state.selected_label);
  });
  // The selected label may be a default one that was never stored; then there is nothing to delete
  // and no notice.
  if (found == entries.end()) return;
  // A copy, because the erase invalidates `found` while the key id is still needed after the save.
  const CredentialKeyEntry removed = *found;
  entries.erase(found);
  // Keeps one entry active while there are entries at all: with A, B and C and only B active,
  // deleting B makes A active. An emptied list is saved as it is.
  if (!entries.empty() && std::none_of(entries.begin(), entries.end(), [](const auto& e) { return e.active; }))
    entries.front().active = true;
  if (auto saved = cs::save_entries(store.folder, entries); !saved) {
    state.notice = i18n::Text::known(saved.error().text());
    return;
  }
  if (removed.key_id) {
    if (const auto path = cs::key_file_path(store.folder, *removed.key_id)) {
      std::error_code error;
      // A file that is already gone is no error to std::filesystem::remove. Any real failure only
      // leaves a notice, since the entry has been saved away by now.
      std::filesystem::remove(*path, error);
      if (error) state.notice = i18n::Text::verbatim(path->string() + ": " + error.message());
    }
  }
}

std::string delete_question(std::string_view label) {
  // Any other language gets the English question.
  if (i18n::current_language() == i18n::UiLanguage::Chinese)
    return "是否删除已保存的密钥“" + std::string(label) + "”？";
  return "Delete stored key '" + std::string(label) + "'?";
}

std::uint64_t delete_question_id(std::uint64_t window_id) {
  // Folded as in pending_notice_id but hashed from another text, so the question and the notice of
  // one window keep separate ids.
  return ImHashStr("credential-key-delete", 0, static_cast<ImGuiID>(window_id ^ (window_id >> 32)));
}

// Send, steps 1 to 7; a failed check leaves its notice and sends nothing.
SendAnswer send_click(CredentialKeyPanelState& state, const std::optional<CredentialStore>& store) {
  SendAnswer answer;
  auto key = haldora_model::aes_gcm::key_from_text(state.password_text.view());
  // Wipes the parsed key on every way out of the function, the early returns included.
  const KeyWipe wipe_key{key};
  if (!key) {
    // An argument error shows its bare message; the other kinds use their full text.
    const auto& error = key.error();
    const std::string reason =
        error.kind == haldora_model::aes_gcm::AesGcmError::Kind::Argument ? error.message : error.text();
    state.notice = i18n::Text::join({i18n::Text::tr("Invalid password or key."), i18n::Text::known(reason)}, "\n");
    return answer;
  }
  if (!store) {
    state.notice = i18n::Text::tr("No key store on this PC. Nothing was sent.");
    return answer;
  }
  std::string label(fenwyr_core::unicode::trim(state.selected_label));
  // A label of blanks only is empty after the trim and falls back to the default.
  if (label.empty()) label = cs::default_label(store->folder);
  // Dropped before the add is tried, so the menu reads the store again whatever comes of it.
  state.key_list.reset();
  {
    // The lock lasts only for this block; it is given up before the answer is filled in.
    auto guard = cs::try_lock(*store);
    if (!guard) {
      state.notice = i18n::Text::tr(cs::kBusy);
      return answer;
    }
    // The key is stored before it is sent: if the store refuses it, the answer stays without a
    // send, so no logger gets a key that this PC failed to keep.
    if (auto added = cs::add_key(*store, label, *key, true); !added) {
      state.notice = i18n::Text::known(added.error().text());
      return answer;
    }
  }
  answer.send = true;
  // The answer carries its own copy, as the parsed key is wiped when this function returns.
  answer.key = *key;
  return answer;
}

}  // namespace

void count_key_edits(CredentialKeyPanelState& state) {
  // Compares with the last call and not with each keystroke: a new label and a new text seen
  // together count as one edit, and a frame without a change copies nothing.
  if (state.selected_label == state.synced_label && state.password_text == state.synced_password) return;
  ++state.edit_count;
  state.synced_label = state.selected_label;
  state.synced_password = state.password_text;
}

bool same_store(const std::optional<CredentialStore>& a, const std::optional<CredentialStore>& b) {
  // Two missing stores count as the same; one missing and one present do not.
  if (!a || !b) return !a && !b;
  // The same folder is not enough: a store opened with another lock or protector counts as a
  // different one.
  return a->folder_lock == b->folder_lock && a->folder == b->folder && a->protector == b->protector;
}

void key_tool_strip(const designer::FormView& view, gui::DrawArea& area, CredentialKeyPanelState& state,
                    const std::optional<CredentialStore>& store, bool job_running) {
  const ImRect strip = designer::control_rect(view, "toolStrip1");
  const bool enabled = !job_running && store.has_value();
  gui::DrawArea scope = area.child(strip, area.make_id("key-tool-strip"));
  if (!enabled) scope.disable();
  wf::ToolStripCursor cursor{&scope, ImRect(strip.Min.x, strip.Min.y + 1.0f, strip.Max.x, strip.Min.y + 29.0f), strip,
                             strip.Min.x + 3.0f};
  const std::string generate_picture = picture("btnNewKey");
  const std::string import_picture = picture("btnImport");
  // `enabled` is tested again beside the click because it also guarantees that there is a store to
  // dereference.
  if (wf::tool_strip_button(cursor, i18n::tr("Generate"), generate_picture).clicked && enabled) {
    generate_key(state, *store);
  }
  const float separator = cursor.next_x;
  // The separator takes 6 pixels: if the last button ends at x 100, the line stands at 103 and the
  // next button starts at 106.
  cursor.next_x += 6.0f;
  scope.painter().AddLine({separator + 3.0f, strip.Min.y + 4.0f}, {separator + 3.0f, strip.Max.y - 4.0f},
                          IM_COL32(0xBD, 0xBD, 0xBD, 0xFF));
  if (wf::tool_strip_button(cursor, i18n::tr("Import"), import_picture).clicked && enabled) {
    start_key_file_job(state, area.context(), store, key_dialog(area.context()), std::nullopt);
  }
  // Leaves the end of the Import button for export_key_button, which continues the same strip.
  area.memory().insert<float>(area.make_id("key-tool-strip-next"), cursor.next_x);
}

bool export_key_button(const designer::FormView& view, gui::DrawArea& area, bool enabled) {
  const ImRect strip = designer::control_rect(view, "toolStrip1");
  // Must run after key_tool_strip with the same area to get this frame's position; while nothing
  // has been stored it starts 170 pixels from the strip's left edge.
  const float next = area.memory().read<float>(area.make_id("key-tool-strip-next")).value_or(strip.Min.x + 170.0f);
  gui::DrawArea scope = area.child(strip, area.make_id("key-export"));
  if (!enabled) scope.disable();
  wf::ToolStripCursor cursor{&scope, ImRect(strip.Min.x, strip.Min.y + 1.0f, strip.Max.x, strip.Min.y + 29.0f), strip,
                             next};
  const std::string export_picture = picture("btnExporKey");
  return wf::tool_strip_button(cursor, i18n::tr("Export"), export_picture).clicked && enabled;
}

bool send_button(const designer::FormView& view, gui::DrawArea& area, bool enabled) {
  // A child area of its own lets Send be disabled without touching the controls around it.
  gui::DrawArea scope = area.child(designer::control_rect(view, "btnSend"), area.make_id("key-send"));
  if (!enabled) scope.disable();
  return designer::button_control(view, scope, "btnSend", i18n::tr("Send")).clicked && enabled;
}

bool key_list_menu(gui::DrawArea&, CredentialKeyPanelState& state, const std::optional<CredentialStore>& store,
                   bool job_running) {
  // Draws nothing but does not ask to close, so an open menu stays up empty until the job is done.
  if (job_running || !store) return false;
  // Read once and then kept, so an open menu does not go to the folder every frame. Whatever
  // changes the store has to reset key_list, as generate, import, delete and send do.
  if (!state.key_list) state.key_list = cs::list_keys(store->folder);
  bool close = false;
  for (std::size_t i = 0; i < state.key_list->size(); ++i) {
    const CredentialKeyEntry& entry = (*state.key_list)[i];
    if (!entry.label) continue;
    // The index serves as the id, so two entries with the same label would still be separate
    // items.
    ImGui::PushID(static_cast<int>(i));
    const bool chosen = ImGui::Selectable(entry.label->c_str(), *entry.label == state.selected_label);
    ImGui::PopID();
    if (chosen) {
      const std::string label = *entry.label;
      state.password_text = key_text_of(store, label);
      state.selected_label = label;
      close = true;
      break;
    }
  }
  ImGui::Separator();
  if (ImGui::Selectable(i18n::tr("Delete"))) {
    // Only a request: the panel asks the question in step 15, outside this popup, and deletes
    // after the answer.
    state.delete_pending = true;
    close = true;
  }
  return close;
}

// The order of the steps matters. Edits are counted before the job is polled, because the poll
// compares the job's snapshot with the synced fields. The Export button follows the tool strip,
// whose end position it needs, and the notice comes last so that it shows what the steps before it
// reported in this same frame.
SendAnswer credential_key_panel(const designer::FormView& view, gui::DrawArea& area, CredentialKeyPanelState& state,
                                const std::optional<CredentialStore>& store, std::string_view starting_key,
                                bool logger_present, std::uint64_t window_id) {
  gui::GuiContext& context = area.context();
  SendAnswer answer;
  // 1.
  if (!state.initialised) fill(state, store, starting_key);
  // 2.
  count_key_edits(state);
  // 3.
  poll_key_file_job(state, context, store);
  // 4.
  const bool job_running = !state.job_slot.empty();
  // 5.
  designer::static_controls(view, area, std::nullopt);
  designer::label(view, area, "lblPassword", i18n::tr("Password or AES key (Used to decode AWS Secret)"));
  // 6, 7.
  key_tool_strip(view, area, state, store, job_running);
  // 8, 9.
  auto key = haldora_model::aes_gcm::key_from_text(state.password_text.view());
  const KeyWipe wipe_key{key};
  // Open only while the text in the box can be turned into a key; the second test of `key` guards
  // the dereferences below.
  if (export_key_button(view, area, key.has_value() && !job_running) && key) {
    file_picker::FileDialog dialog = key_dialog(context);
    dialog.set_file_name(state.selected_label + ".wck");
    // The payload takes its own copy of the key, since the job goes on after wipe_key has cleared
    // the local one.
    keys::KeyExportData payload{platform::key_store::SecretBytes(key->begin(), key->end()), state.selected_label};
    start_key_file_job(state, context, store, std::move(dialog), std::move(payload));
  }
  // 10. The eye shows the text while it is held.
  wf::ButtonStyle eye;
  const std::string eye_picture = picture("btnShowPass");
  eye.image = eye_picture;
  // Drawn before the text box, which needs to know in the same frame whether to mask its text.
  const bool shown = wf::button(area, eye, designer::control_rect(view, "btnShowPass")).pressed;
  // 11.
  const gui::Response box = designer::text_box(view, area, "tbPassword", state.password_text.text(), !shown, true);
  // 12. The key menu on a secondary click.
  ImGui::PushID(static_cast<int>(window_id));
  // The popup must be opened and begun under the same ImGui id, so both calls stay between this
  // PushID and its PopID.
  if (box.secondary_clicked) ImGui::OpenPopup(kKeyMenuId.data());
  if (wf::begin_form_popup(kKeyMenuId.data(), {4.0f, 4.0f}, 140.0f)) {
    // Asks the slot again instead of using job_running, which was read before the Import and
    // Export buttons could start a job in this frame. Steps 13 and 15 do the same.
    if (key_list_menu(area, state, store, !state.job_slot.empty())) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopID();
  // 13.
  if (send_button(view, area, logger_present && state.job_slot.empty())) answer = send_click(state, store);
  // 14.
  if (designer::button_control(view, area, "btnCancel", i18n::tr("Cancel")).clicked) {
    // Cancel does not close the window itself; send_credentials_window takes this request once the
    // modal has been drawn.
    context.memory().insert<bool>(send_close_request_id(), true);
  }
  // 15.
  if (state.delete_pending && state.job_slot.empty()) {
    wf::MessageBoxSpec spec;
    spec.title = "";
    spec.text = delete_question(state.selected_label);
    spec.buttons = wf::MessageButtons::YesNo;
    const std::uint8_t answered = wf::modal_message_box(context, delete_question_id(window_id), spec);
    if (answered != wf::kNoMessageResult) {
      // Either answer ends the question; without this it would be raised again on the next frame.
      state.delete_pending = false;
      wf::forget_window_position(context, delete_question_id(window_id));
      if (answered == 2 && store) {
        delete_selected(state, *store);
        state.key_list.reset();
        // Makes step 1 of the next frame fill the box from the key that is active by then. This
        // also happens after a failed delete, whose notice stays because the fill does not touch
        // it.
        state.initialised = false;
      }
    }
  }
  // 16.
  show_pending_notice(context, content_state_id(window_id), state.notice);
  // Takes in what this frame's controls changed, so the synced fields match the state that is put
  // away.
  count_key_edits(state);
  return answer;
}

SendAnswer credential_key_form(gui::DrawArea& ui, const std::optional<CredentialStore>& store,
                               std::string_view starting_key, bool logger_present, std::uint64_t window_id) {
  const auto [w, h] = common::stored_form_size(kSendForm);
  const ImVec2 origin = ui.rect().Min;
  gui::DrawArea area = ui.child(ImRect(origin, {origin.x + w, origin.y + h}), ui.make_id("send-credentials-form"));
  // Passes a disabled parent on to the form, as when send_credentials_content locks it during a
  // send.
  if (!ui.enabled()) area.disable();
  const wf::FormStyle look(area.context());
  wf::apply_form_style(area);
  const designer::FormView view = send_view(area.rect());
  const std::uint64_t key = content_state_id(window_id);
  // Taken out for the frame and put back below, so the panel must not lose it on the way. The
  // first frame gets a fresh state, which the panel then fills.
  CredentialKeyPanelState state =
      area.memory().take<CredentialKeyPanelState>(key).value_or(CredentialKeyPanelState{});
  const SendAnswer answer = credential_key_panel(view, area, state, store, starting_key, logger_present, window_id);
  area.memory().insert(key, std::move(state));
  return answer;
}

SendAnswer send_credentials_content(gui::DrawArea& area, const CloudWindows& windows,
                                    const std::optional<CredentialStore>& store, std::string_view starting_key,
                                    bool logger_present, std::uint64_t window_id) {
  gui::DrawArea content = area.child(area.rect(), area.make_id("send-credentials-content"));
  // While a send is pending the form is still drawn but takes no input, so a second send cannot be
  // started from it.
  if (send_pending(windows)) content.disable();
  return credential_key_form(content, store, starting_key, logger_present, window_id);
}

std::string network_send_question(std::string_view serial) {
  // fmt::runtime is needed because the translated text is known only at run time. fmt checks it
  // then and throws if a translation asks for more than this one argument.
  return fmt::format(fmt::runtime(i18n::tr("Send the credentials key to the logger {}? Over this network connection "
                                           "the key crosses unencrypted.")),
                     serial.empty() ? std::string_view("?") : serial);
}

void start_send(CloudWindows& windows, const gui::GuiContextHandle& context, app::LinkHandle logger, const Key& key) {
  // The job gets its own copy of the key; the caller's copy remains the caller's to wipe.
  file_picker::replace_background_job(windows.send_job, context, std::string(kSendJobLabel),
                                      SendInputs{std::move(logger), key}, &send_credentials_job);
}

void send_credentials_job(file_picker::JobArgs<SendInputs, SendResult> args) {
  // The moves wipe what they leave behind, and `in` wipes its key when it goes.
  SendInputs in = std::move(args.inputs);
  SendResult result;
  // The result is left as constructed when the command goes through; only the two failures put a
  // text in it.
  if (!in.link) {
    result = i18n::Text::tr("No logger is connected.");
  } else if (auto sent = in.link->key_command(in.key); !sent) {
    result = i18n::Text::known(kolven_link::error::fmt_link_error(sent.error()));
  }
  // The link is let go before the result is sent, so a frame that sees the result no longer finds
  // this job holding it.
  in.link.reset();
  args.sender.send(std::move(result));
}

bool send_credentials_window(const gui::GuiContextHandle& context, CloudWindows& windows,
                             const std::optional<CredentialStore>& store, std::string_view starting_key,
                             const app::LinkHandle& logger, std::string_view logger_serial,
                             const std::function<void()>& above) {
  gui::GuiContext& gui = *context;
  const std::uint64_t id = send_credentials_window_id();
  const wf::ModalWindow look = cloud_window_look("Send Credentials Password", kSendForm, true);
  // Both are set while the window's content is drawn and acted on only after run_modal_window has
  // returned.
  SendAnswer answer;
  std::uint8_t answered = wf::kNoMessageResult;
  bool closed = wf::run_modal_window(gui, id, look, [&](gui::DrawArea& area) {
    answer = send_credentials_content(area, windows, store, starting_key, logger != nullptr, id);
    // The question stands for several frames while `answer` lasts for one, so the key is kept in
    // `windows` until there is a reply.
    if (answer.send && logger && logger->is_network()) windows.network_send_key = answer.key;
    // The key would cross the network in clear: only on the user's Yes. The
    // question is raised from inside the window, so that it stacks above it;
    // raised beside it, each of the two would close the other's layer every
    // frame and take the pointer's press from the question's buttons.
    if (windows.network_send_key) {
      wf::MessageBoxSpec spec;
      spec.title = "";
      spec.text = network_send_question(logger_serial);
      spec.icon = wf::MessageIcon::Warning;
      spec.buttons = wf::MessageButtons::YesNo;
      // While the question is up, `above` is drawn in its layer, so what it raises stacks over the
      // question and not under it.
      answered = wf::modal_message_box(gui, network_question_id(), spec, above);
    } else if (above) {
      above();
    }
  });
  // Taken and not just read, so one Cancel closes the window once and does not close it again when
  // it is next opened.
  if (gui.memory().take<bool>(send_close_request_id()).value_or(false)) closed = true;
  // A link that is not a network one needs no question: the job starts at once and the window
  // closes.
  if (answer.send && logger && !logger->is_network()) {
    start_send(windows, context, logger, answer.key);
    closed = true;
  }
  // Closing wins: if the window is closed in the same frame as the question is answered, nothing
  // is sent.
  if (windows.network_send_key && !closed && answered != wf::kNoMessageResult) {
    // Copied first, because the next call drops the kept key that the send still needs.
    Key key = *windows.network_send_key;
    forget_network_send_key(windows);
    wf::forget_window_position(gui, network_question_id());
    // The logger may have gone while the question stood; then nothing is sent and the window stays
    // open.
    if (answered == 2 && logger) {
      start_send(windows, context, logger, key);
      closed = true;
    }
    // Wiped for either answer; a started job has its own copy.
    platform::key_store::wipe(key.data(), key.size());
  }
  // Whatever closed the window, a kept key goes with it, so the question does not come back the
  // next time the window is opened.
  if (closed) forget_network_send_key(windows);
  return closed;
}

}  // namespace haldora::cloud_windows
