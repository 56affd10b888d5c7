/*
 * Runs one immediate-mode frame of the snapshot form: the stored selection is first brought back
 * into range, then the file list, tool strip, grid and edit panel are drawn in turn, and each acts
 * on its clicks straight away. SnapshotEditorState carries everything that must outlive the frame.
 * Typed values stay in its edit draft until OK passes apply_edit, which writes them into the file
 * list. Row selections are list-and-index pairs into the selected file, so the steps that pick
 * another file or remove rows also clear them. Removing a file or adding items only leaves a
 * request in the state.
 */
#include "editors/storage/snapshot_editor.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <set>

#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::storage {

namespace {

constexpr std::string_view kForm = "FormSnapshots";
// Upper limit in seconds for both rates, one day (24 * 3600); the number boxes below use 1 as the
// lower limit, so a rate of 0 cannot be entered there.
constexpr std::uint32_t kMaxRate = 86400;

// A tool-strip button of the form, greyed out and inert while `enabled` is
// clear.
gui::Response strip_button(const designer::FormView& view, gui::DrawArea& area, std::string_view name,
                           std::string_view caption, bool enabled) {
  // The child covers the same rectangle, so disabling it greys this one button and leaves the rest
  // of the area usable.
  gui::DrawArea scope = area.child(area.rect(), area.make_id(name));
  if (!enabled) scope.disable();
  // Buttons that show their picture alone draw no caption.
  return designer::button_control(
      view, scope, name, designer::image_button_text(designer::control_prop(view, name, "DisplayStyle"), caption));
}

// For buttons whose response is not needed beyond the click. The click is tested against `enabled`
// again, so the action behind a greyed button does not depend on how the disabled scope reports
// clicks.
bool strip_button_clicked(const designer::FormView& view, gui::DrawArea& area, std::string_view name,
                          std::string_view caption, bool enabled) {
  return strip_button(view, area, name, caption, enabled).clicked && enabled;
}

// Starts a draft, replacing one that may already be open, whose typed values are then dropped. An
// empty `editing` makes OK append a new file. The last refusal is cleared because it belonged to
// the previous draft.
void open_edit(SnapshotEditorState& state, SnapshotEdit edit, std::optional<std::size_t> editing) {
  state.edit = std::move(edit);
  state.editing = editing;
  state.error.reset();
}

// OK on the edit panel: true when the edit was stored.
bool apply_edit(SnapshotEditorState& state, std::vector<SnapshotFile>& files, const SnapshotEdit& edit) {
  // The draft stays open over many frames while the list can shrink. With `editing` at 0 and the
  // list now empty, 0 >= 0 refuses the edit before the index is used.
  if (state.editing && *state.editing >= files.size()) {
    state.error = "The snapshot file no longer exists.";
    return false;
  }
  // The check receives the index being edited along with the whole list. A missing `check.name`
  // means refusal, and the name stored below is the one the check returns, not the typed text.
  const SnapshotCheck check = check_snapshot_file(files, state.editing, edit.name, edit.sample_rate, edit.upload_rate);
  if (!check.name) {
    state.error = check.error;
    return false;
  }
  if (state.editing) {
    SnapshotFile& file = files[*state.editing];
    file.name = *check.name;
    file.sampling_rate = edit.sample_rate;
    file.upload_rate = edit.upload_rate;
    state.selected_file = *state.editing;
  } else {
    SnapshotFile file;
    file.name = *check.name;
    file.sampling_rate = edit.sample_rate;
    file.upload_rate = edit.upload_rate;
    files.push_back(std::move(file));
    // Row references index into the selected file, so they are dropped before the selection moves
    // to the appended file, which sits at size - 1.
    state.row_selection.clear();
    state.selected_file = files.size() - 1;
  }
  return true;
}

}  // namespace

// The result tells whether rows were given, not whether any were erased: a selection made up of
// stale indexes alone still returns true.
bool remove_snapshot_rows(SnapshotFile& file, std::span<const SnapshotRowRef> rows) {
  if (rows.empty()) return false;
  std::set<std::size_t> signals, items;
  // The sets sort the indexes and fold duplicates, so a row listed twice is erased once. Going
  // from the highest down keeps the remaining indexes valid: for rows 1 and 3, erasing 1 first
  // would move the old row 3 to index 2.
  for (const SnapshotRowRef& row : rows) (row.list == 0 ? signals : items).insert(row.index);
  const auto remove = [](auto& list, const std::set<std::size_t>& indexes) {
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
      if (*it < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(*it));
    }
  };
  remove(file.items, signals);
  remove(file.channels, items);
  return true;
}

// With A and B selected, Ctrl on B leaves A, Ctrl on C gives A, B, C, and a plain click on C
// leaves C alone. A plain click on an already selected row keeps that row.
void click_snapshot_row(std::vector<SnapshotRowRef>& selection, SnapshotRowRef row, bool ctrl) {
  if (!ctrl) {
    selection = {row};
  } else if (std::find(selection.begin(), selection.end(), row) != selection.end()) {
    std::erase(selection, row);
  } else {
    selection.push_back(row);
  }
}

// Call once per frame with the same state. `changed` is set but not cleared here, so the caller
// resets it. The order matters: the index repair at the top is what lets the later steps use
// `selected_file`.
void show_snapshot_editor(SnapshotEditorState& state, std::vector<SnapshotFile>& files, bool& changed,
                          gui::DrawArea& area) {
  using i18n::tr;
  // The list may have shrunk since the last frame. With index 2 and two files left, the selection
  // falls back to 1; with no files it becomes 0, which names nothing, so `has_file` guards the
  // accesses further down.
  if (state.selected_file >= files.size()) {
    state.selected_file = files.empty() ? 0 : files.size() - 1;
    state.row_selection.clear();
  }
  const bool has_file = !files.empty();

  const auto [w, h] = common::stored_form_size(kForm);
  designer::FormView view = designer::form(kForm, area.rect(), {w, h});
  // The captions in the program's language, as the stored texts' literals.
  const std::array<std::pair<std::string_view, std::string>, 5> captions = {{
      {"label1", nlohmann::json(tr("Snapshot Files")).dump()},
      {"label2", nlohmann::json(tr("Name")).dump()},
      {"label3", nlohmann::json(tr("Sampling Rate (sec)")).dump()},
      {"label4", nlohmann::json(tr("Upload Rate (sec)")).dump()},
      {"label5", nlohmann::json(tr("Snapshot File")).dump()},
  }};
  for (const auto& [name, text] : captions) view = designer::with_property_text(std::move(view), name, "Text", text);
  const bool editing = state.edit.has_value();
  for (const std::string_view name : {"label2", "tbName", "label3", "tbSampleRate", "label4", "tbUploadRate",
                                      "btnOk", "bntCancel"}) {
    // The stored form holds the edit panel's controls all the time, so they are hidden by name
    // unless a draft is open. This must come before static_controls, which draws from the view.
    view.visible_overrides[std::string(name)] = editing;
  }
  designer::static_controls(view, area, std::nullopt);

  // The file list.
  std::vector<std::string> names;
  names.reserve(files.size());
  for (const auto& file : files) names.push_back(file.name);
  // Passed in as the current selection and read back as the user's choice. It is empty when there
  // are no files, so the list shows nothing selected.
  std::optional<std::size_t> picked;
  if (has_file) picked = state.selected_file;
  const bool double_clicked = designer::list_box_style(view, area, "lbSnapshots", names, picked, {});
  if (picked && *picked != state.selected_file && *picked < files.size()) {
    state.selected_file = *picked;
    state.row_selection.clear();
  }
  // The list's choice has been taken over above, so a double click opens the file just clicked,
  // with its current values copied into the draft.
  if (double_clicked && state.selected_file < files.size()) {
    const SnapshotFile& file = files[state.selected_file];
    open_edit(state, {file.name, file.sampling_rate, file.upload_rate}, state.selected_file);
  }

  // The tool strip.
  const gui::Response add_file = strip_button(view, area, "btnAddFile", tr("Add Snapshot File"), !has_file);
  winforms::hover_tooltip(add_file, tr("The logger supports one snapshot file"));
  // Adding is possible only while the list is empty, which holds this editor to one file. The
  // draft starts from SnapshotEdit's defaults, 10 s sampling and 60 s upload.
  if (add_file.clicked && !has_file) open_edit(state, SnapshotEdit{}, std::nullopt);
  if (strip_button_clicked(view, area, "btnDeleteFile", tr("Remove Snapshot File"), has_file)) {
    state.remove_file_request = true;
  }
  const gui::Response add_items = strip_button(view, area, "btnAddItems", tr("Add Items"), has_file);
  // The button's left edge and bottom edge, so the menu hangs directly under it.
  if (add_items.clicked && has_file) state.add_items_menu_at = ImVec2(add_items.rect.Min.x, add_items.rect.Max.y);
  if (strip_button_clicked(view, area, "btnRemoveItems", tr("Remove Items"), !state.row_selection.empty()) &&
      state.selected_file < files.size()) {
    remove_snapshot_rows(files[state.selected_file], state.row_selection);
    // After the removal the same indexes would name the rows that moved up, and a second click
    // would remove those.
    state.row_selection.clear();
    changed = true;
  }

  // The items grid.
  std::vector<look::snapshots::SnapshotSignal> no_signals;
  // Points into `files`, so it is good only until the vector changes. The grid is finished with it
  // before apply_edit, further down, may append a file and move the elements.
  SnapshotFile* file = has_file ? &files[state.selected_file] : nullptr;
  const look::snapshots::SnapshotCellItems items{file ? file->items : no_signals,
                                                 file ? std::span<const InputItemRef>(file->channels)
                                                      : std::span<const InputItemRef>{},
                                                 state.row_selection, changed};
  const std::size_t signal_count = file ? file->items.size() : 0;
  const std::size_t row_count = file ? signal_count + file->channels.size() : 0;
  // The grid is given an empty selection of its own each frame; the real one is `row_selection`,
  // which can hold several rows.
  std::optional<std::size_t> grid_selection;
  // The item column is headed "Label" (translated with the other headers).
  const winforms::GridResponse grid = winforms::grid_snapshots(
      area, designer::with_property_text(view, "ColItem", "HeaderText", "\"Label\""), row_count, grid_selection,
      [&](gui::DrawArea& cell_area, const winforms::GridCell& cell, std::string_view column) {
        look::snapshots::snapshot_cell(items, cell_area, cell, column);
      });
  if (grid.clicked_row && *grid.clicked_row < row_count) {
    const std::size_t row = *grid.clicked_row;
    // The grid shows the signals first and the input items after them. With 3 signals, grid row 2
    // is signal 2 and grid row 4 is input item 1.
    const SnapshotRowRef ref = row < signal_count ? SnapshotRowRef{0, row} : SnapshotRowRef{1, row - signal_count};
    click_snapshot_row(state.row_selection, ref, ImGui::GetIO().KeyCtrl);
  }

  // The edit panel.
  if (!state.edit) return;
  // The draft is taken out of the state while it is edited, so returning early closes the panel.
  // Every path that should keep it open has to reach the last line, which puts it back.
  SnapshotEdit edit = std::move(*state.edit);
  state.edit.reset();
  designer::text_box(view, area, "tbName", edit.name, false);
  winforms::numeric_box_u32(view, area, "tbSampleRate", edit.sample_rate, 1, kMaxRate);
  winforms::numeric_box_u32(view, area, "tbUploadRate", edit.upload_rate, 1, kMaxRate);
  const bool ok = designer::button_control(view, area, "btnOk", tr("OK")).clicked;
  const bool cancel = designer::button_control(view, area, "bntCancel", tr("Cancel")).clicked;
  // A refused OK falls through with the error set by apply_edit, and the panel stays open with
  // what was typed.
  if (ok && apply_edit(state, files, edit)) {
    changed = true;
    state.error.reset();
    state.editing.reset();
    return;
  }
  if (cancel && !ok) {
    state.error.reset();
    state.editing.reset();
    return;
  }
  state.edit = std::move(edit);
}

}  // namespace haldora::editors::storage
