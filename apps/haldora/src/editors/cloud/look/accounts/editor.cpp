/*
 * Runs the account settings form, one frame per call, over an AccountStore held by the caller.
 * save_after_edit and edit_and_save lead through show_mobile_ftp_form to settings_editor, which
 * returns true when the store changed, and only then is the store saved. Edits happen on a working
 * copy in CloudSettingsState and reach the store's lists on OK; deletion waits for a question.
 * That state, and the transfer state under a key derived from the editor's, are taken from GUI
 * memory and put back within the frame, so ids must come out the same each time.
 */
#include "editors/cloud/look/accounts/editor.hpp"

#include <imgui_internal.h>

#include <array>
#include <utility>
#include <vector>

#include "cloud_windows/pending_notice.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/common/logger_model.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/tab_control.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/accounts/store.hpp"

namespace haldora::editors::cloud::look {

namespace wf = winforms;

bool named_button_scope(const designer::FormView& view, gui::DrawArea& area, bool enabled,
                        std::string_view control_name) {
  gui::DrawArea scope = area.child(area.rect(), area.make_id(control_name));
  if (!enabled) scope.disable();
  // The scope is asked as well as the argument, because it can be off while enabled is true.
  return designer::image_button(view, scope, control_name).clicked && enabled && scope.enabled();
}

}  // namespace haldora::editors::cloud::look

namespace haldora::editors::cloud::look::accounts {

namespace wf = winforms;

void request_settings_page(gui::GuiContext& context, SettingsPage page) {
  context.memory().insert<std::uint8_t>(kPageRequestId, page);
}

std::uint64_t transfer_state_key(std::uint64_t editor_id) {
  // ImGui ids have 32 bits, so the halves are folded together and both count: 0x0000000100000002
  // becomes 3. The text keeps this key apart from delete_question_id, which folds the same id.
  return ImHashStr("account-transfer-state", 0, static_cast<ImGuiID>(editor_id ^ (editor_id >> 32)));
}

std::uint64_t settings_state_key(const gui::DrawArea& area) { return area.make_id("cloud-settings-editor"); }

namespace {
constexpr std::string_view kBodySalt = "cloud-settings-body";
constexpr std::string_view kFormSalt = "FormMobileFtp";
}  // namespace

std::uint64_t body_state_key(const gui::DrawArea& host) {
  // Rebuilds the id chain of edit_and_save and show_mobile_ftp_form without drawing. The salts and
  // their order must match there, or the key leads to a different state.
  const gui::DrawArea body = host.child(host.rect(), host.make_id(kBodySalt));
  const gui::DrawArea form = body.child(body.rect(), body.make_id(kFormSalt));
  return settings_state_key(form);
}

// ---- Tab strip --------------------------------------------------------------

void page_tabs(bool enabled, const designer::FormView& view, gui::DrawArea& area, std::size_t& index) {
  gui::DrawArea scope = area.child(area.rect(), area.make_id("tabControl1"));
  if (!enabled) scope.disable();
  const std::array<std::string, 3> captions = {std::string(i18n::tr("Mobile")), std::string(i18n::tr("FTP Settings")),
                                               std::string(i18n::tr("Cloud Storage"))};
  const ImRect rect = designer::control_rect(view, "tabControl1");
  if (!designer::control_prop(view, "tabControl1", "Alignment").ends_with(".Bottom")) {
    std::size_t picked = index;
    wf::tab_control(scope, rect, "tabControl1", picked, captions);
    if (scope.enabled()) index = picked;
    return;
  }
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  float x = rect.Min.x + 2.0f;
  for (std::size_t i = 0; i < captions.size(); ++i) {
    // Each tab is its caption plus 16 wide and starts where the last one ended: with the
    // rectangle's left at 10 and captions of 40 and 60, tabs span 12 to 68 and 68 to 144.
    const float w = wf::one_line_width(area.context(), captions[i], font) + 16.0f;
    gui::DrawArea tab = scope.child(scope.rect(), scope.make_id("tab", i));
    wf::ButtonStyle style;
    style.text = captions[i];
    style.font = font;
    style.pressed = i == index;
    const ImRect place{{x, rect.Max.y - 22.0f}, {x + w, rect.Max.y}};
    if (wf::button(tab, style, place).clicked && tab.enabled()) index = i;
    x += w;
  }
}

// ---- Page list --------------------------------------------------------------

namespace {

// Each field stands for a step still open; one is enough to switch off Import and Export, so a
// second transfer cannot overwrite the first.
bool transfer_idle(const transfer::AccountTransferState& state) {
  return state.job.empty() && !state.decrypt_result && !state.include_secret && !state.prompt &&
         !state.shown_password;
}

void open_copy(CloudSettingsState& state, AccountWorkingCopy copy) {
  // The pick state, typed port text and notice belong to the previous copy and would otherwise
  // show up in the new one.
  reset_pick_state(state.pick);
  state.port_text.reset();
  state.notice.reset();
  state.working_copy = std::move(copy);
}

// The entry is copied twice, so an edit begins with two equal records and the list stays untouched
// until store_edit. The index is not checked here; callers pass one known to be in range.
template <class Record>
EditedEntry<Record> edit_of(const std::vector<Record>& list, std::size_t index) {
  return {index, list[index], list[index]};
}

}  // namespace

void account_list_panel(bool enabled, const designer::FormView& view, gui::DrawArea& outer, const ListPanel& panel,
                        CloudSettingsState& state, const AccountStore& store) {
  gui::DrawArea area = outer.child(outer.rect(), outer.make_id("account-list"));
  if (!enabled) area.disable();

  // 2.
  std::optional<std::size_t> picked = state.selection;
  const bool activated = designer::list_box_style(view, area, panel.list_box, panel.entries, picked, {});
  if (area.enabled()) state.selection = picked;
  // The entries are the labels of the page's list in the same order, so an index below their count
  // is also valid for the store's list in step 4.
  const bool chosen = state.selection && *state.selection < panel.entries.size();

  // 3.
  const bool make_new = named_button_scope(view, area, true, panel.new_button);
  // The button call stands left of || because it also draws; the other way round, activating a row
  // would skip it for that frame.
  const bool edit = named_button_scope(view, area, chosen, panel.edit_button) || (activated && chosen);
  const bool remove = named_button_scope(view, area, chosen, panel.delete_button);

  // 4.
  if (make_new) {
    // An empty index marks an account that has no place in the list yet. New wins when New and
    // Edit come together.
    switch (state.page) {
      case kMobilePage:
        open_copy(state, MobileCopy{std::nullopt, new_mobile_account(), new_mobile_account()});
        break;
      case kFtpPage:
        open_copy(state, FtpCopy{std::nullopt, new_ftp_account(), new_ftp_account()});
        break;
      case kCloudPage:
        open_copy(state, CloudCopy{std::nullopt, new_cloud_account(), new_cloud_account()});
        break;
      default:
        break;
    }
  } else if (edit && chosen) {
    const std::size_t at = *state.selection;
    switch (state.page) {
      case kMobilePage:
        open_copy(state, edit_of(store.mobile_settings, at));
        break;
      case kFtpPage:
        open_copy(state, edit_of(store.ftp_accounts, at));
        break;
      case kCloudPage:
        open_copy(state, edit_of(store.cloud_accounts, at));
        break;
      default:
        break;
    }
  }
  // 5.
  if (remove && chosen) state.delete_requested = true;

  // 6.
  if (state.page != kCloudPage) return;
  gui::ContextMemory& memory = area.memory();
  // Taken out and put back at the end because settings_editor takes the same key right after this
  // call; a transfer started by the buttons is then shown in the same frame.
  transfer::AccountTransferState transfer_state =
      memory.take<transfer::AccountTransferState>(panel.transfer_key).value_or(transfer::AccountTransferState{});
  const bool slot_free = !file_picker::shared_state(area.context())->busy.load();
  const bool buttons = area.enabled() && transfer_idle(transfer_state) && slot_free;
  const ImRect del = designer::control_rect(view, panel.delete_button);
  const ImRect import_rect{{del.Max.x, del.Min.y}, {del.Max.x + 84.0f, del.Max.y}};
  const ImRect export_rect{{import_rect.Max.x, del.Min.y}, {import_rect.Max.x + 84.0f, del.Max.y}};
  const bool import_clicked = import_button(area, buttons, import_rect);
  const bool export_clicked = export_button(area, buttons && chosen, export_rect);
  if (import_clicked && buttons && panel.context) {
    transfer::start_import({panel.context, static_cast<ImGuiID>(panel.transfer_key), store.cloud_accounts},
                           transfer_state);
  }
  if (export_clicked && buttons && chosen) transfer::start_export(transfer_state, *state.selection);
  memory.insert(panel.transfer_key, std::move(transfer_state));
}

// ---- The editor ---------------------------------------------------------------

namespace {

struct PageControls {
  std::string_view tab_page;
  std::string_view back_panel;
  std::string_view list_holder;
  std::string_view list_box;
  std::string_view new_button;
  std::string_view edit_button;
  std::string_view delete_button;
  std::string_view editor_panel;
  std::string_view ok_button;
  std::string_view cancel_button;
};

// The strings are lookup keys and keep the form's irregular spelling, such as "btnEditmobile". A
// page other than FTP or Cloud falls back to Mobile.
const PageControls& controls_of(SettingsPage page) {
  static const PageControls mobile{"tabPage1",      "pnlBackMobile", "panel3",       "lbMobile",
                                   "btnNewMobile",  "btnEditmobile", "btnDelMobile", "pnlMobileSettings",
                                   "btnOkMob",      "btnCancelMob"};
  static const PageControls ftp{"tabPage2", "pnlBackFtp", "panel5",        "lbFtp",    "btnNewFtp",
                                "btnEdit",  "btnDelete",  "pnlFtpSetting", "btnOkFtp", "btnCancelFtp"};
  static const PageControls cloud{"tabPage3",  "pnlBackS3", "panel4", "lbS3",     "toolStripButton7",
                                  "btnEditS3", "btnDelS3",  "pnlS3",  "btnOkS3",  "btnCancelS3"};
  if (page == kFtpPage) return ftp;
  if (page == kCloudPage) return cloud;
  return mobile;
}

// The page whose panel shows the working copy; none when nothing is open.
std::optional<SettingsPage> page_of_copy(const AccountWorkingCopy& copy) {
  if (std::holds_alternative<MobileCopy>(copy)) return kMobilePage;
  if (std::holds_alternative<FtpCopy>(copy)) return kFtpPage;
  if (std::holds_alternative<CloudCopy>(copy)) return kCloudPage;
  return std::nullopt;
}

// A snapshot of what a file pick was started for. Comparing it later with a fresh one shows
// whether the copy was edited, replaced or closed meanwhile.
std::optional<PickDraft> cloud_draft(const CloudSettingsState& state) {
  if (const auto* cloud = std::get_if<CloudCopy>(&state.working_copy))
    return PickDraft{cloud->index, cloud->record, state.port_text};
  return std::nullopt;
}

void close_copy(CloudSettingsState& state) {
  reset_pick_state(state.pick);
  state.port_text.reset();
  state.working_copy = std::monostate{};
}

template <class Record>
std::vector<std::string> labels_of(const std::vector<Record>& list) {
  std::vector<std::string> labels;
  labels.reserve(list.size());
  for (const auto& entry : list) labels.push_back(entry.label);
  return labels;
}

// Writes the edited entry into its list; the position it now has.
template <class Record>
std::size_t store_edit(std::vector<Record>& list, const EditedEntry<Record>& edited,
                       std::optional<std::size_t> replaced) {
  // A position in range is overwritten, otherwise the record goes to the end. With three entries,
  // replaced 1 returns 1 and an empty one returns 3; the caller selects that row.
  if (replaced && *replaced < list.size()) {
    list[*replaced] = edited.record;
    return *replaced;
  }
  list.push_back(edited.record);
  return list.size() - 1;
}

std::uint64_t delete_question_id(std::uint64_t id) {
  return ImHashStr("delete-question", 0, static_cast<ImGuiID>(id ^ (id >> 32)));
}

}  // namespace

// Computes the form's layout from the state without drawing. Visibility depends on the page and on
// the kind of working copy, so the view has to be rebuilt after either changes.
designer::FormView settings_view(const CloudSettingsState& state, const ImRect& form_rect) {
  const auto [form_w, form_h] = common::stored_form_size(kForm);
  designer::FormView view = designer::form(kForm, form_rect, {form_w, form_h});
  const PageControls& page = controls_of(state.page);
  const std::optional<SettingsPage> copy_page = page_of_copy(state.working_copy);
  const std::size_t shown = strip_index(state.page);
  view.visible_overrides["tabPage1"] = shown == 0;
  view.visible_overrides["tabPage2"] = shown == 1;
  view.visible_overrides["tabPage3"] = shown == 2;
  view.visible_overrides["tabPage4"] = false;
  const auto* cloud_copy = std::get_if<CloudCopy>(&state.working_copy);
  // Type 2 swaps in the JSON panel for two labels of the other storage types; without a cloud copy
  // it counts as false.
  const bool google = cloud_copy && cloud_copy->record.s3_type == 2;
  view.visible_overrides["pnlMobileSettings"] = std::holds_alternative<MobileCopy>(state.working_copy);
  view.visible_overrides["pnlFtpSetting"] = std::holds_alternative<FtpCopy>(state.working_copy);
  view.visible_overrides["pnlS3"] = cloud_copy != nullptr;
  view.visible_overrides["pnlJson"] = google;
  view.visible_overrides["label16"] = !google;
  view.visible_overrides["label15"] = !google;
  view = designer::with_property_text(std::move(view), "tbPort", "MaxLength", "");
  view = designer::with_property_text(std::move(view), "tbPortS3", "MaxLength", "");
  if (state.page_fixed) {
    view.rect_overrides[std::string(page.tab_page)] = form_rect;
    view.rect_overrides[std::string(page.back_panel)] = form_rect;
  }
  if (!copy_page) {
    // With nothing open the editor panel is hidden and the list takes its width as well: a holder
    // from 0 to 200 beside a panel 300 wide reaches to 500. It is measured through view, after the
    // overrides above.
    ImRect holder = designer::control_rect(view, page.list_holder);
    holder.Max.x += designer::control_rect(view, page.editor_panel).GetWidth();
    view.rect_overrides[std::string(page.list_holder)] = holder;
  }
  return view;
}

// Runs one frame and returns true when an account was written or removed, which tells the caller
// to save. The order matters: the page is settled before the view and labels, and the list panel
// runs before the edit panel and the delete question it can trigger.
bool settings_editor(const EditorFrame& frame, gui::DrawArea& area, CloudSettingsState& state, AccountStore& store) {
  gui::GuiContext& context = area.context();
  bool changed = false;

  // 1. Page request.
  if (frame.page_request != kNoPageRequest) {
    // The caller may pass the same request each frame; only a different page, or the first
    // request, resets the state. Without this test an open working copy would be lost in the next
    // frame.
    if (!(frame.page_request == state.page && state.page_fixed)) {
      state.page = frame.page_request;
      state.selection.reset();
      state.working_copy = std::monostate{};
      state.delete_requested = false;
      state.notice.reset();
      reset_pick_state(state.pick);
      state.port_text.reset();
      state.page_fixed = true;
    }
  } else if (const auto asked = context.memory().take<std::uint8_t>(kPageRequestId)) {
    state.page = *asked;
    state.selection.reset();
    state.page_fixed = true;
  }
  // 2. The Wi-Fi page is never shown.
  if (state.page == kWifiPage) {
    state.page = kMobilePage;
    state.working_copy = std::monostate{};
  }
  // Larger values are clamped, so the page comparisons and labels below meet a page they know.
  if (state.page > kCloudPage) state.page = kCloudPage;

  // 3. A finished service-account file pick.
  if (auto polled = file_picker::poll_job(state.pick.pick_job, context)) {
    const std::optional<PickDraft> draft = cloud_draft(state);
    // The path is written only if a file came back and the draft still equals the one the pick
    // began with; after an edit or a switch of copy it is dropped.
    if (*polled && **polled && state.pick.request && draft && *state.pick.request == *draft) {
      std::get<CloudCopy>(state.working_copy).record.json_file_path = ***polled;
    }
    state.pick.request.reset();
  }
  refresh_pick_state(state.pick, state.page, cloud_draft(state));

  const auto [form_w, form_h] = common::stored_form_size(kForm);
  const ImVec2 origin = area.rect().Min;
  const ImRect form_rect{origin, {origin.x + form_w, origin.y + form_h}};
  designer::FormView view = designer::form(kForm, form_rect, {form_w, form_h});

  // 4. Tab strip.
  if (!state.page_fixed) {
    std::size_t index = strip_index(state.page);
    page_tabs(true, view, area, index);
    const SettingsPage page = page_of_strip(index);
    // The working copy survives a tab change: it is hidden on other pages and shown again when its
    // own page returns.
    if (page != state.page) {
      state.page = page;
      state.selection.reset();
      state.delete_requested = false;
    }
  }
  const PageControls& page = controls_of(state.page);
  const std::optional<SettingsPage> copy_page = page_of_copy(state.working_copy);
  // The copy's panel lies on its own page: it is drawn only there.
  const bool editing = copy_page == state.page;

  // 5. Form view.
  view = settings_view(state, form_rect);
  designer::static_controls(view, area, std::nullopt);

  // 6. The list's labels and the selection.
  std::vector<std::string> labels;
  if (state.page == kMobilePage) labels = labels_of(store.mobile_settings);
  if (state.page == kFtpPage) labels = labels_of(store.ftp_accounts);
  if (state.page == kCloudPage) labels = labels_of(store.cloud_accounts);
  // An index left over from a longer list or another page falls back to the first entry. At this
  // point the selection is empty exactly when the list is.
  if (!state.selection || *state.selection >= labels.size()) {
    state.selection = labels.empty() ? std::nullopt : std::optional<std::size_t>(0);
  }

  // 7. List and tool strip.
  const std::uint64_t transfer_key = transfer_state_key(frame.id);
  // A copy opened in here appears in the next frame when none was open, since view and editing are
  // already fixed.
  account_list_panel(true, view, area,
                     {page.list_box, labels, page.new_button, page.edit_button, page.delete_button, transfer_key,
                      frame.context},
                     state, store);

  // 8. Account transfer.
  if (frame.context) {
    transfer::AccountTransferState transfer_state =
        context.memory().take<transfer::AccountTransferState>(transfer_key).value_or(transfer::AccountTransferState{});
    std::optional<CloudAccount> imported = transfer::show_account_transfer(
        {frame.context, static_cast<ImGuiID>(transfer_key), store.cloud_accounts}, transfer_state);
    context.memory().insert(transfer_key, std::move(transfer_state));
    // An imported account opens as a new copy and enters the store only on OK. An edit already
    // under way is not replaced.
    if (imported && std::holds_alternative<std::monostate>(state.working_copy) && state.page == kCloudPage) {
      reset_pick_state(state.pick);
      state.port_text.reset();
      state.delete_requested = false;
      state.notice.reset();
      state.working_copy = CloudCopy{std::nullopt, *imported, *imported};
    }
  }

  // 9. The edit panel.
  std::optional<std::string> port_message;
  // While a file pick runs, Test and OK are off, so the account is not tested or stored before its
  // path arrives.
  const bool pick_idle = state.pick.pick_job.empty();
  if (editing) {
    gui::DrawArea panel = area.child(area.rect(), area.make_id(page.editor_panel));
    if (auto* mobile = std::get_if<MobileCopy>(&state.working_copy)) {
      mobile_settings_form(panel, view, mobile->record, frame.timeout_bound);
    } else if (auto* ftp = std::get_if<FtpCopy>(&state.working_copy)) {
      port_message = ftp_account_form(panel, view, ftp->record, state.port_text);
    } else if (auto* cloud = std::get_if<CloudCopy>(&state.working_copy)) {
      port_message = storage_account_form(frame.context, panel, view, cloud->record, state.port_text, state.pick,
                                          cloud->index);
      const ImRect ok = designer::control_rect(view, "btnOkS3");
      const float left = designer::control_rect(view, "pnlS3").Min.x + 8.0f;
      const ImRect test{{left, ok.Min.y}, {left + ok.GetWidth(), ok.Max.y}};
      if (port_message) {
        if (plain_test_button(panel, pick_idle, test)) {
          state.storage_test.message =
              transfer::PendingMessage{std::string(kTestTitle), std::string(kPortMessage), 3, 255, 0, std::nullopt};
        }
      } else {
        test_button_scope(panel, pick_idle, test, cloud->record, state.storage_test);
      }
    }
  }
  // Polled outside the editing branch, so a test's result is still collected after its panel has
  // closed.
  poll_storage_test(context, static_cast<ImGuiID>(frame.id), state.storage_test);

  // 10. OK.
  if (editing && named_button_scope(view, area, pick_idle, page.ok_button)) {
    // The port comes first: as long as the form reports a problem with its text, the record is
    // neither checked nor stored.
    if (port_message) {
      state.notice = std::string(kPortMessage);
    } else {
      std::optional<std::string> failed;
      std::optional<std::size_t> written;
      if (auto* mobile = std::get_if<MobileCopy>(&state.working_copy)) {
        // The position is looked up against the present list, and the same value goes to the check
        // and to store_edit, so both judge the same entry.
        const auto replaced = replaced_position(store.mobile_settings, *mobile);
        failed = mobile_checks(mobile->record, store.mobile_settings, replaced);
        if (!failed) written = store_edit(store.mobile_settings, *mobile, replaced);
      } else if (auto* ftp = std::get_if<FtpCopy>(&state.working_copy)) {
        const auto replaced = replaced_position(store.ftp_accounts, *ftp);
        failed = ftp_checks(ftp->record);
        if (!failed) written = store_edit(store.ftp_accounts, *ftp, replaced);
      } else if (auto* cloud = std::get_if<CloudCopy>(&state.working_copy)) {
        const auto replaced = replaced_position(store.cloud_accounts, *cloud);
        failed = storage_checks(cloud->record, store.cloud_accounts, replaced);
        if (!failed) written = store_edit(store.cloud_accounts, *cloud, replaced);
      }
      // A failed check leaves the working copy open, so the user can correct it; success selects
      // the written row and closes the copy.
      if (failed) {
        state.notice = std::move(failed);
      } else if (written) {
        state.selection = written;
        state.notice.reset();
        changed = true;
        close_copy(state);  // 11.
      }
    }
  }
  // 11. Cancel.
  if (editing && named_button_scope(view, area, true, page.cancel_button)) {
    // Cancel stays enabled during a file pick. It discards the copy and leaves the store as it
    // was, so it does not set changed.
    state.notice.reset();
    close_copy(state);
  }

  // 12.
  refresh_pick_state(state.pick, state.page, cloud_draft(state));

  // 13. The delete question.
  if (state.delete_requested) {
    wf::MessageBoxSpec spec;
    spec.title = "Delete";
    spec.text = "Are you sure you want to delete the selected settings?";
    spec.icon = wf::MessageIcon::Question;
    spec.buttons = wf::MessageButtons::OkCancel;
    const std::uint8_t answer = wf::modal_message_box(context, delete_question_id(frame.id), spec);
    if (answer != wf::kNoMessageResult) {
      state.delete_requested = false;
      wf::forget_window_position(context, delete_question_id(frame.id));
      // Answer 0 is the consent; any other one only closes the question.
      if (answer == 0 && state.selection) {
        // The index is checked against the page's list again because the question can stay open
        // over many frames.
        const std::size_t at = *state.selection;
        bool removed = false;
        if (state.page == kMobilePage && at < store.mobile_settings.size()) {
          remove_mobile_account(store.mobile_settings, at);
          removed = true;
        } else if (state.page == kFtpPage && at < store.ftp_accounts.size()) {
          remove_ftp_account(store.ftp_accounts, at);
          removed = true;
        } else if (state.page == kCloudPage && at < store.cloud_accounts.size()) {
          remove_cloud_account(store.cloud_accounts, at);
          removed = true;
        }
        if (removed) {
          state.selection.reset();
          changed = true;
        }
      }
    }
  }

  // 14. The notice.
  cloud_windows::show_pending_notice(context, frame.id, state.notice);
  return changed;
}

// Wraps settings_editor with persistence between frames: the state is taken from GUI memory, or
// starts from defaults, and must be put back after the call, or selection and open copy are lost.
bool show_mobile_ftp_form(const gui::GuiContextHandle& context, gui::DrawArea& ui, AccountStore& store,
                          std::uint8_t page_request) {
  const auto [w, h] = common::stored_form_size(kForm);
  const ImVec2 origin = ui.rect().Min;
  gui::DrawArea area = ui.child(ImRect(origin, {origin.x + w, origin.y + h}), ui.make_id(kFormSalt));
  const wf::FormStyle look(area.context());
  wf::apply_form_style(area);
  const std::uint64_t key = settings_state_key(area);
  CloudSettingsState state = area.memory().take<CloudSettingsState>(key).value_or(CloudSettingsState{});
  // The state key doubles as the frame id, from which the transfer and delete question ids derive.
  const EditorFrame frame{context, key, page_request, timeout_upper_bound(common::selected_model().load())};
  const bool changed = settings_editor(frame, area, state, store);
  area.memory().insert(key, std::move(state));
  return changed;
}

}  // namespace haldora::editors::cloud::look::accounts

namespace haldora::editors::cloud {

// True means the accounts in memory changed, even if writing them failed; that failure shows up
// only in notice. A frame without a change leaves an earlier notice standing.
bool edit_and_save(const gui::GuiContextHandle& context, gui::DrawArea& area,
                   haldora_model::accounts::AccountStore& store, std::uint8_t page_request,
                   std::optional<i18n::Text>& notice) {
  gui::DrawArea child = area.child(area.rect(), area.make_id(look::accounts::kBodySalt));
  const bool changed = look::accounts::show_mobile_ftp_form(context, child, store, page_request);
  if (!changed) return false;
  if (auto saved = haldora_model::accounts::save_store(store); !saved) {
    notice = i18n::Text::trf("The cloud settings could not be saved: {}", i18n::Text::known(saved.error().text()));
  } else {
    notice.reset();
  }
  return true;
}

std::optional<i18n::Text> store_notices_text(const haldora_model::accounts::AccountStore& store) {
  if (store.notices.empty()) return std::nullopt;
  std::vector<i18n::Text> lines;
  for (const auto& line : store.notices) lines.push_back(i18n::Text::known(line));
  return i18n::Text::join(std::move(lines), "\n");
}

bool save_after_edit(const gui::GuiContextHandle& context, gui::DrawArea& area,
                     haldora_model::accounts::AccountStore& store, CloudSettingsWindowState& window,
                     std::uint8_t kind) {
  // The store's own notices are offered once, in the window's first frame; the flag is set even if
  // there are none.
  if (!window.started) {
    window.started = true;
    if (auto joined = store_notices_text(store)) window.notice = std::move(joined);
  }
  return edit_and_save(context, area, store, look::accounts::page_of_kind(kind), window.notice);
}

}  // namespace haldora::editors::cloud
