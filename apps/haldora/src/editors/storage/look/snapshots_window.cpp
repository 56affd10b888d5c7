/*
 * Runs one frame of the snapshot window: the list editor is drawn first, then its drop-down, and
 * last a stack of modal layers for the removal question, the item dialog and the message box.
 * These steps talk through the state object: the editor leaves requests in it, and later steps
 * carry them out and clear them. A background job that loads a DBC file is polled at the start of
 * the frame, before anything reads the database it may replace. The modal layers are first
 * collected as lambdas over locals of the frame and run together at the end.
 */
#include "editors/storage/look/snapshots_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <vector>

#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms/modal_stack.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons/greyed.hpp"

namespace haldora::editors::storage::look::snapshots {

namespace wf = winforms;

namespace {

constexpr std::string_view kJobLabel = "DBC";
constexpr std::string_view kIconPrefix = "FenwyrApps.PopupForms.FormSnapshots/";

// Folds the upper half of the 64-bit id into the lower one, so both halves count in the 32-bit
// seed. Different salts then give the modal windows of one owner separate ids.
std::uint64_t derived_id(std::uint64_t id, std::string_view salt) {
  return ImHashStr(salt.data(), salt.size(), static_cast<ImGuiID>(id ^ (id >> 32)));
}

// Takes a finished DBC job's outcome; it is applied only while signals are
// being added, and dropped otherwise.
void poll_dbc_job(const SnapshotsWindowContext& context, gui::GuiContext& gui, SnapshotsWindowState& state) {
  // The outcome is unpacked in layers: empty while there is nothing to take, then a failure of the
  // job itself, then no file chosen, then a failure to read the file, and only then a database.
  // Testing them in another order would dereference an empty value.
  auto outcome = file_picker::poll_job_text(state.dbc_job, gui);
  if (!outcome) return;
  auto* signals = std::get_if<AddSignalsMode>(&state.mode);
  if (signals == nullptr) return;
  if (!*outcome) {
    state.message = std::move(outcome->error());
    return;
  }
  jobs::DbcJobResult& result = **outcome;
  if (!result) return;  // no file chosen
  if (!*result) {
    state.message = i18n::Text::known(std::move(result->error()));
    return;
  }
  state.opened_dbc = std::move((*result)->database);
  // The revision must rise together with the new database, because cached rows are compared by it.
  // Ticks belonged to the previous file's signals and are cleared.
  ++state.opened_revision;
  signals->ticked.clear();
  // One past the last project database: with two of them the value is 2, which can't be mistaken
  // for index 0 or 1.
  signals->library_file = context.databases.size();
  state.message.reset();
}

}  // namespace

void start_dbc_job(const SnapshotsWindowContext& context, SnapshotsWindowState& state) {
  // A job already in the slot is left to finish; starting a second one would replace the receiver
  // its result comes through.
  if (!context.jobs || !state.dbc_job.empty()) return;
  file_picker::FileDialog dialog = jobs::dbc_open_dialog(*context.jobs);
  // Refused without effect while another job or dialog holds the busy slot.
  file_picker::spawn_job(state.dbc_job, context.jobs, std::string(kJobLabel), true, std::move(dialog),
                         &jobs::run_dbc_open_job);
}

bool answer_remove_file(SnapshotsWindowState& state, std::vector<SnapshotFile>& files, std::uint8_t answer) {
  if (answer == wf::kNoMessageResult) return false;
  // Any real answer ends the question, so the request is cleared before the answer is examined. A
  // No, or a selection that is out of range, therefore closes it without touching the files.
  state.editor.remove_file_request = false;
  if (answer != 2 || state.editor.selected_file >= files.size()) return false;
  files.erase(files.begin() + static_cast<std::ptrdiff_t>(state.editor.selected_file));
  // The selection goes to the last remaining file, not to the neighbour: removing index 0 of three
  // files selects index 1. With none left it is 0, which the range check above rejects. The edit
  // fields and row selection are reset because they described the erased file.
  state.editor.selected_file = files.empty() ? 0 : files.size() - 1;
  state.editor.editing.reset();
  state.editor.edit.reset();
  state.editor.row_selection.clear();
  return true;
}

std::uint64_t select_items_window_id(std::uint64_t id) { return derived_id(id, "select-items"); }
std::uint64_t snapshots_message_id(std::uint64_t id) { return derived_id(id, "message"); }

namespace {

// The drop-down of "Add Items", open below its button while the editor
// keeps the place.
void run_add_items_menu(const SnapshotsWindowContext& context, gui::DrawArea& area, SnapshotsWindowState& state) {
  // The stored place doubles as the request to show the menu. `menu_open` makes sure the popup is
  // opened once only; opening it in each frame would bring it back after a click elsewhere had
  // closed it.
  if (!state.editor.add_items_menu_at) return;
  const std::string popup = fmt::format("##snapshots-add-items-{}", context.id);
  if (!state.menu_open) {
    ImGui::SetNextWindowPos(*state.editor.add_items_menu_at);
    ImGui::OpenPopup(popup.c_str());
    state.menu_open = true;
  }
  bool shown = false;
  if (ImGui::BeginPopup(popup.c_str())) {
    shown = true;
    // A new mode starts without a selected channel and without rows cached for the mode before it.
    // The popup is closed while it is still the current one, that is before `EndPopup`.
    if (add_items_menu(area.context(), state.mode)) {
      state.selected_channel = kNoChannel;
      state.rows = {};
      ImGui::CloseCurrentPopup();
      shown = false;
    }
    ImGui::EndPopup();
  }
  // Chosen, or closed by a click elsewhere: the menu is done.
  if (!shown) {
    state.editor.add_items_menu_at.reset();
    state.menu_open = false;
  }
}

}  // namespace

SnapshotsWindowState fresh_snapshots_state(std::uint64_t owner_key) {
  SnapshotsWindowState state;
  state.owner_key = owner_key;
  return state;
}

i18n::Text full_file_notice() {
  return i18n::Text::trf("A snapshot file holds at most {} items (plus its two timestamps); the rest were not added.", kSnapshotItemLimit);
}

bool add_items_menu(gui::GuiContext& context, AddItemsMode& mode) {
  using i18n::tr;
  // Both entries are drawn before either click is looked at, so the menu is complete in the frame
  // of the click too.
  const common::EntryResponse signals = common::menu_entry(tr("Add Signals"), true);
  icons::paint_entry_icon(context, signals.rect, fmt::format("{}addSignalsToolStripMenuItem.Image", kIconPrefix), true);
  const common::EntryResponse channels = common::menu_entry(tr("Add Internal Channels"), true);
  icons::paint_entry_icon(context, channels.rect,
                          fmt::format("{}addInternalChannelsToolStripMenuItem.Image", kIconPrefix), true);
  if (signals.clicked) {
    mode = AddSignalsMode{};
    return true;
  }
  if (channels.clicked) {
    mode = AddChannelsMode{};
    return true;
  }
  return false;
}

bool show_snapshots_window(const SnapshotsWindowContext& context, gui::DrawArea& area, SnapshotsWindowState& state) {
  using i18n::tr;
  gui::GuiContext& gui = area.context();
  // Another logger's key: the whole window starts again.
  if (state.owner_key != context.owner_key) state = fresh_snapshots_state(context.owner_key);

  // Polled after the owner check: a reset has replaced the job slot by then, so a file opened for
  // another owner can't land in this state.
  poll_dbc_job(context, gui, state);

  bool changed = false;
  const auto [w, h] = common::stored_form_size("FormSnapshots");
  gui::DrawArea form = area.child(ImRect(area.rect().Min, {area.rect().Min.x + w, area.rect().Min.y + h}),
                                  area.make_id("snapshots-form"));
  show_snapshot_editor(state.editor, context.files, changed, form);
  // The editor's refusals are shown in the window's message box.
  if (state.editor.error) state.message = i18n::Text::known(*std::exchange(state.editor.error, std::nullopt));
  // Follows the editor, so a place it has just stored opens the menu in the same frame.
  run_add_items_menu(context, area, state);

  // The question, the Select Items window and the message may be up
  // together (a refusal while the window is open): each stands above the
  // one before it.
  std::vector<wf::ModalLayer> layers;
  if (state.editor.remove_file_request) layers.emplace_back([&](const wf::Above& above) {
    const wf::MessageBoxSpec question{std::string(tr("Confirm")),
                                      std::string(tr("Are you sure you want to delete the selected Snapshot list?")),
                                      wf::MessageIcon::Question, wf::kNoMessageResult, wf::MessageButtons::YesNo};
    const std::uint8_t answer = wf::modal_message_box(gui, derived_id(context.id, "remove-file"), question, above);
    // The call stands left of `||` so that it runs even when `changed` is already true.
    changed = answer_remove_file(state, context.files, answer) || changed;
  });

  if (!std::holds_alternative<std::monostate>(state.mode)) layers.emplace_back([&](const wf::Above& above) {
    const std::uint64_t window_id = select_items_window_id(context.id);
    wf::ModalWindow window;
    window.title = tr("Select Items");
    const auto [iw, ih] = common::stored_form_size("FormAddItems");
    window.content_size = {iw, ih};
    // Flags of this frame only, through which the dialog reports back. They are read after the
    // modal window has run.
    bool open_dbc = false, full = false, dialog_changed = false, close = false;
    AddItemsContext dialog{.dbc_job_pending = !state.dbc_job.empty(),
                           .selected_file = state.editor.selected_file,
                           .mode = state.mode,
                           .opened_dbc = state.opened_dbc,
                           .internal_filter = state.internal_filter,
                           .selected_channel = state.selected_channel,
                           .enable_request = state.enable_request,
                           .open_dbc_request = open_dbc,
                           .databases = context.databases,
                           .settings = context.settings,
                           .analog_count = context.analog_count,
                           .digital_count = context.digital_count,
                           .files = context.files,
                           .full = full,
                           .changed = dialog_changed,
                           .close = close,
                           .row_cache = &state.rows,
                           .opened_revision = state.opened_revision};
    // `above` is called inside the content callback, so the layers that stand over this window are
    // drawn while it is still the open one.
    const bool crossed = wf::run_modal_window(gui, window_id, window, [&](gui::DrawArea& content) {
      add_items_form(dialog, content);
      above();
    });
    if (full) state.message = full_file_notice();
    // Closing wins over a request to open a file, so no job is started for a window that is going
    // away.
    if (crossed || close) {
      state.mode = std::monostate{};
      // A pending job's receiver goes with the old slot: its result is never seen.
      state.dbc_job = DbcJobSlot{};
      state.rows = {};
      wf::forget_window_position(gui, window_id);
    } else if (open_dbc) {
      start_dbc_job(context, state);
    }
    changed = changed || dialog_changed;
  });

  // This layer is added in every frame and looks for a message only when it runs.
  layers.emplace_back([&](const wf::Above&) {
    if (!state.message) return;
    const wf::MessageBoxSpec spec{"", state.message->str(), wf::MessageIcon::Error, wf::kNoMessageResult,
                                  wf::MessageButtons::Ok};
    if (wf::modal_message_box(gui, snapshots_message_id(context.id), spec) != wf::kNoMessageResult) {
      state.message.reset();
    }
  });
  // The lambdas hold references to locals of this function, so they have to run before it returns;
  // `changed` is final only after this call.
  wf::run_stacked(layers);
  return changed;
}

}  // namespace haldora::editors::storage::look::snapshots
