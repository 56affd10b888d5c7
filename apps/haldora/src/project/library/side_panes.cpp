/*
 * Draws one side pane per frame and carries out what the user asked for in it. show_pane picks the
 * pane by mode, and each mode runs shared_steps before it draws. The databases and export panes
 * share database_strip, confirm_delete and status_rows; the strip answers a PaneAction, and the
 * pane acts on it only after drawing, by opening the file dialog or marking the project modified.
 * What must last between frames lives in the SidePanesState that the GUI context's memory holds.
 */
#include "project/library/side_panes.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "app/app.hpp"
#include "bus_editor/summary.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/line_breaks.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/fonts.hpp"
#include "haldora/i18n.hpp"
#include "library/tree/library_view.hpp"
#include "project/jobs.hpp"
#include "project/pickers.hpp"
#include "project/status_bar.hpp"
#include "project/triggers_pane.hpp"
#include "scope/bus_panel.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::project::library {

namespace wf = editors::winforms;
using haldora::library::LibraryEntry;
using haldora::library::tree::LibraryTreeState;

namespace {

// Height of one strip row; the find box uses the same height when it takes a second row.
constexpr float kStripHeight = 31.0f;
constexpr std::string_view kImportIcon = "Haldora-rs/library-import";
constexpr std::string_view kDeleteIcon = "Haldora-rs/library-remove";
constexpr ImU32 kStatusFill = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kWarningsFill = IM_COL32(255, 250, 230, 255);

// Draws `body` inside a filled frame as wide as the window's content with
// these inner margins; the fill goes under what the body drew.
template <class Body>
ImRect framed(ImU32 fill, ImVec2 margins, Body&& body) {
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // The frame's height is known only after `body` has run, so the body is drawn first, into
  // channel 1. The fill goes into channel 0 afterwards, and the merge puts channel 0 underneath.
  // `body` must leave the window's draw list on channel 1, or its drawing ends up on the wrong
  // side of the fill.
  painter.ChannelsSplit(2);
  painter.ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos({start.x + margins.x, start.y + margins.y});
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - 2.0f * margins.x);
  body(width - 2.0f * margins.x);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // The group makes everything the body drew count as one item, so its rectangle gives the lowest
  // edge reached.
  const float bottom = ImGui::GetItemRectMax().y + margins.y;
  painter.ChannelsSetCurrent(0);
  const ImRect frame(start, {start.x + width, bottom});
  painter.AddRectFilled(frame.Min, frame.Max, fill);
  painter.ChannelsMerge();
  ImGui::SetCursorScreenPos({start.x, bottom});
  // Moving the cursor alone adds nothing to the window's layout; the zero-height item registers
  // the frame's full width and its bottom edge.
  ImGui::Dummy({width, 0.0f});
  return frame;
}

// Draws an open arc of 4.2 radians that turns with ImGui's clock at 6 radians a second, a little
// over one second per turn. It keeps no state, so all spinners in a frame turn together. The item
// takes up a square of `size`, which lets the caller put text beside it with SameLine.
void spinner(float size) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy({size, size});
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  const ImVec2 centre{at.x + size / 2.0f, at.y + size / 2.0f};
  const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
  painter.PathArcTo(centre, size / 2.0f - 2.0f, start, start + 4.2f, 16);
  painter.PathStroke(wf::rgb(0x1DA099), 0, 2.0f);
}

// Cuts at either kind of slash, so a stored "C:\db\a.dbc" shows as "a.dbc" also where the
// backslash is no separator. Text without a slash is used whole. The repair comes last because
// ImGui needs valid UTF-8, which a native path does not promise.
std::string file_name_text(const std::filesystem::path& path) {
  const std::string text = path.native();
  const std::size_t cut = text.find_last_of("/\\");
  return fenwyr_core::utf8::repair(cut == std::string::npos ? text : text.substr(cut + 1));
}

void import_warnings(const DatabaseRows& databases, std::size_t count) {
  const std::string title = std::string(i18n::tr("Import warnings")) + ": " + std::to_string(count);
  // The section's title sits on the frame's own yellow.
  ImGui::PushStyleColor(ImGuiCol_Header, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, IM_COL32(245, 235, 200, 255));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, IM_COL32(235, 222, 180, 255));
  // ImGui takes the id from "###" onward only, so the section stays open or closed when the count
  // or the language changes the title in front of it.
  const bool open = ImGui::CollapsingHeader((title + "###import-warnings").c_str());
  ImGui::PopStyleColor(3);
  if (!open) return;
  const float line = ImGui::GetTextLineHeightWithSpacing();
  std::size_t lines = 0;
  // Counts one line for the file name and one per warning: rows with 2 and 4 warnings make 8
  // lines. At 17 pixels a line that is 136, which the clamp cuts to 120, and the rest scrolls.
  // Rows without warnings are skipped here as in the drawing loop below, so the two must change
  // together.
  for (const LibraryEntry& row : databases.rows)
    if (!row.warnings.empty()) lines += 1 + row.warnings.size();
  const float height = std::clamp(static_cast<float>(lines) * line, 64.0f, 120.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kWarningsFill);
  if (ImGui::BeginChild("##import-warning-lines", {std::max(ImGui::GetContentRegionAvail().x, 64.0f), height}, false,
                        ImGuiWindowFlags_HorizontalScrollbar)) {
    for (const LibraryEntry& row : databases.rows) {
      if (row.warnings.empty()) continue;
      ImGui::TextUnformatted(file_name_text(row.path).c_str());
      for (const std::string& warning : row.warnings) ImGui::TextUnformatted(warning.c_str());
    }
  }
  // ImGui wants EndChild after every BeginChild, also when that answered false; it therefore
  // stands outside the condition.
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

// The steps every mode takes before it draws.
bool shared_steps(app::App& app) {
  // An unset context leaves the one the project window already has in place.
  if (app.context) app.project_window.context = app.context;
  // Polling comes before the busy test, so the answer reflects the jobs as the poll left them in
  // this frame.
  jobs::poll(app);
  return side_pane_busy(app);
}

void databases_pane(app::App& app, gui::GuiContext& ui, ProjectLibraryDrawn& drawn) {
  ProjectLibraryPaneState& state = side_panes(ui).library;
  haldora_model::project::Project& project = app.project_window.project;
  const bool busy = shared_steps(app);
  const std::vector<std::string> lines = import_lines(app);
  // The strip and the deletion question work on row indexes, so the rows are brought up to date
  // with the project before either runs.
  library_rows(state.databases, project);

  DatabaseStripInput input{busy};
  PaneAction action = database_strip(ui, project, state.databases, state.tree, state.error_text, state.pending,
                                     input, &drawn);
  // Called in each frame, not only after a click, because the question in `pending` can stay open
  // over many frames. Deleting is allowed only while nothing is busy.
  const DeleteAnswer confirmed = confirm_delete(ui, project, !busy, state.pending, state.error_text);
  drawn.status_shown =
      status_rows(ui, lines, state.error_text, app.project_window.library_import_error, &drawn.spinners);
  // The strip or the answered question may have just removed a database. The rows are taken again
  // so that the flags, the warnings and the tree below do not show it for one more frame.
  library_rows(state.databases, project);
  state.tree.flagged_paths = flagged_paths(state.databases, project.signal_refs);

  drawn.warnings = warning_count(state.databases);
  if (drawn.warnings > 0) {
    drawn.warnings_frame = framed(kWarningsFill, {6.0f, 3.0f}, [&](float) { import_warnings(state.databases, drawn.warnings); });
  }
  ImGui::PushID("project-databases-tree");
  haldora::library::tree::show_tree(state.tree, ui, ImGui::GetID("tree"), state.databases.rows,
                                    haldora::library::tree::TreeColumnsMode::Auto);
  ImGui::PopID();

  // A confirmed deletion replaces whatever the strip answered, so the change to the project is
  // recorded even if the strip asked for something else in the same frame.
  if (confirmed == DeleteAnswer::Deleted) action = PaneAction::Deleted;
  if (action == PaneAction::Import) pick_database_files(app, false);
  if (action == PaneAction::Deleted) app.project_window.project_modified = true;
}

// Runs the deletion path of the databases pane, but the strip is drawn from inside
// scope::side_panel through the `header` callback, which reports back through the captured
// `action`. Edits made in the bus panel are then applied to the project, and the state is
// refreshed a second time so that the next frame starts from the result.
void export_pane(app::App& app, gui::GuiContext& ui, ProjectLibraryDrawn& drawn) {
  ExportSettingsState& state = side_panes(ui).export_settings;
  haldora_model::project::Project& project = app.project_window.project;
  const bool busy = shared_steps(app);
  refresh_export_state(state, project);

  PaneAction action = PaneAction::Nothing;
  const std::vector<std::string> lines = import_lines(app);
  gui::DrawArea area = gui::DrawArea::current(ui);
  const scope::LibraryHeader header = [&](gui::DrawArea&, logs::BusDatabaseMap& view) {
    DatabaseStripInput input{busy};
    const PaneAction asked = database_strip(ui, project, state.databases, view.library_tree, state.error_text,
                                            state.pending, input, &drawn);
    // Nothing is not stored, so it cannot overwrite an action that is already set.
    if (asked != PaneAction::Nothing) action = asked;
    drawn.status_shown =
        status_rows(ui, lines, state.error_text, app.project_window.library_import_error_copy, &drawn.spinners);
    conflict_labels(state.warnings);
  };
  const bool changed = scope::side_panel(state.view, area, state.databases.rows, header);
  // While busy, a change in the panel is not applied to the project; the refresh further down runs
  // in either case.
  if (changed && !busy) {
    // The panel can report a change that leaves the references as they were. Comparing with a copy
    // marks the project modified only when they really differ; Deleted serves here simply as "the
    // project changed".
    const std::vector<ExportChannelRef> before = project.signal_refs;
    apply_bus_rows(project, state.databases, state.view.entries);
    if (project.signal_refs != before) action = PaneAction::Deleted;
    // Cleared after the edit so that the key of the state before it is not there when
    // refresh_export_state runs below.
    state.cache_key.reset();
  }
  if (confirm_delete(ui, project, !busy, state.pending, state.error_text) == DeleteAnswer::Deleted)
    action = PaneAction::Deleted;
  refresh_export_state(state, project);
  if (action == PaneAction::Import) pick_database_files(app, false);
  if (action == PaneAction::Deleted) app.project_window.project_modified = true;
}

// The configuration summary of the open project in a scroll area.
void summary_pane(app::App& app, gui::GuiContext& ui) {
  // The lower limit of 64 also keeps the size positive: ImGui reads zero or a negative child size
  // as relative to the space left.
  const ImVec2 size{std::max(ImGui::GetContentRegionAvail().x, 64.0f), std::max(ImGui::GetContentRegionAvail().y, 64.0f)};
  if (ImGui::BeginChild("##configuration-summary", size, false, ImGuiWindowFlags_HorizontalScrollbar)) {
    gui::DrawArea area = gui::DrawArea::current(ui);
    summary_panel(area, app.project_window.project);
  }
  ImGui::EndChild();
}

}  // namespace

// The state is created on the first call and found again under the fixed id later. The returned
// reference outlives `held` because the memory keeps its own shared handle; it is good for as long
// as that entry stays.
SidePanesState& side_panes(gui::GuiContext& ui) {
  constexpr std::uint64_t kStateId = 0x6861'6c2d'7369'6465ULL;  // "hal-side"
  // The memory hands out copies: it holds the state behind a shared handle.
  const auto held = ui.memory().get_or_insert_with<std::shared_ptr<SidePanesState>>(
      kStateId, [] { return std::make_shared<SidePanesState>(); });
  return *held;
}

// An open or save job answers with the project it copied: an edit made
// meanwhile would be replaced by that answer without a word.
bool side_pane_busy(const app::App& app) { return transfer_runs(app) || job_holds_project(app); }

// The test reads the job's stored label, while the returned text comes from shown_label. A job
// whose stored label does not begin with exactly "Importing" gets no line, and so no spinner in
// status_rows.
std::vector<std::string> import_lines(const app::App& app) {
  std::vector<std::string> lines;
  for (const ProjectJob& job : app.project_window.jobs)
    if (job.label.starts_with("Importing")) lines.push_back(shown_label(job).str());
  return lines;
}

// Only the first entry in selection order counts, however many are selected. A message node gives
// nothing, and so does an index left over from a longer list: with 3 rows, database 3 is refused.
// The result is a row index, valid only for the list whose length was passed.
std::optional<std::size_t> selected_database_row(const LibraryTreeState& tree, std::size_t rows) {
  if (tree.selection_order.empty()) return std::nullopt;
  const auto& first = tree.selection_order.front();
  if (first.message || first.database >= rows) return std::nullopt;
  return static_cast<std::size_t>(first.database);
}

std::set<std::string> flagged_paths(const DatabaseRows& databases,
                                    const std::vector<haldora_model::project::SignalRef>& refs) {
  // One pass over the refs: the names each ref kind links. Refs come in
  // long runs of one database, so most rows cost one comparison.
  std::unordered_set<std::string_view> linked[3];
  // The sets hold views into the `refs` strings, and `last` points into the same vector; both are
  // used only within this call, while `refs` stays unchanged.
  const haldora_model::project::SignalRef* last = nullptr;
  for (const auto& ref : refs) {
    // `linked` has slots 0 to 2, so a higher kind must be skipped before it is used as an index.
    if (ref.ref_kind > 2) continue;
    // For 500 references to "a.dbc" followed by one to "b.dbc", only two inserts happen. A name
    // that returns later is inserted again, which the set ignores.
    if (last != nullptr && last->ref_kind == ref.ref_kind && last->file_name == ref.file_name) continue;
    linked[ref.ref_kind].insert(ref.file_name);
    last = &ref;
  }
  std::set<std::string> paths;
  // Rows and keys belong together by index, so only the part both lists have is looked at.
  const std::size_t paired = std::min(databases.rows.size(), databases.keys.size());
  for (std::size_t i = 0; i < paired; ++i) {
    const ProjectDatabaseKey& key = databases.keys[i];
    // The match needs both kind and name: a database of another kind with the same name is not
    // flagged. row_kind must answer 0 to 2 here, as it indexes `linked`.
    if (linked[row_kind(key.kind)].contains(key.name)) paths.insert(databases.rows[i].path.native());
  }
  return paths;
}

std::size_t warning_count(const DatabaseRows& databases) {
  std::size_t count = 0;
  for (const LibraryEntry& row : databases.rows) count += row.warnings.size();
  return count;
}

// Lays out the buttons, the separator and the find box, then turns a click into an action. An
// import is only reported, and the pane opens the dialog. A deletion is requested here, and its
// outcome is Deleted at once, a question left in `pending` or a refusal in `error_text`.
PaneAction database_strip(gui::GuiContext& ui, haldora_model::project::Project& project, const DatabaseRows& rows,
                          LibraryTreeState& tree, std::optional<std::string>& error_text,
                          std::optional<DeleteConfirmation>& pending, const DatabaseStripInput& input,
                          ProjectLibraryDrawn* drawn) {
  gui::DrawArea area = gui::DrawArea::current(ui);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float right = origin.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImRect strip(origin, {right, origin.y + kStripHeight});
  // The find box keeps its width: where it and its Filter button would not
  // fit beside the two buttons even with their names dropped, they take a
  // row of their own under the buttons (which then keep their names, when
  // those fit).
  StripIconButton bare;
  bare.icon = kImportIcon;
  bare.show_caption = false;
  // Left margin, two caption-less buttons with a gap of 2 each, and 8 for the separator. With
  // buttons 24 wide this is 3 + 52 + 8 = 63; a find box of 200 then needs a strip at least 266
  // wide, counting the right margin of 3, and moves below on a narrower one.
  const float least_buttons = 3.0f + 2.0f * (strip_icon_button_width(area, bare) + 2.0f) + 8.0f;
  const bool find_row_below = strip.Min.x + least_buttons + wf::find_box_width(area) > strip.Max.x - 3.0f;
  const ImRect find_row = find_row_below ? ImRect({strip.Min.x, strip.Max.y}, {strip.Max.x, strip.Max.y + kStripHeight})
                                         : strip;
  const ImRect whole(strip.Min, find_row.Max);
  area.painter().AddRectFilled(whole.Min, whole.Max, wf::rgb(0xFFFFFF));
  const bool icons_only = wf::strip_fit::icons_only(area, strip);
  // Limits the selection to rows that have a key, so that `*selected` is a valid index into the
  // span of keys handed to request_delete.
  const std::size_t paired = std::min(rows.rows.size(), rows.keys.size());
  const std::optional<std::size_t> selected = selected_database_row(tree, paired);
  const bool import_enabled = !input.busy;
  const bool delete_enabled = !input.busy && selected.has_value();
  float x = strip.Min.x + 3.0f;
  const gui::Response import_button =
      side_strip_button(area, strip, x, "project-db-strip", kImportIcon, i18n::tr("Import DBC"), import_enabled);
  const gui::Response delete_button =
      side_strip_button(area, strip, x, "project-db-strip", kDeleteIcon, i18n::tr("Delete DBC"), delete_enabled);
  // The separator sits in a small child window, 6 by 23, that takes no input; the 8 added to `x`
  // afterwards are its width and a gap of 2.
  ImGui::SetCursorScreenPos({x, strip.Min.y + 4.0f});
  ImGui::BeginChild("##project-db-strip-separator", {6.0f, kStripHeight - 8.0f}, false, ImGuiWindowFlags_NoInputs);
  common::etched_separator();
  ImGui::EndChild();
  x += 8.0f;
  {
    gui::DrawArea find = area.child(find_row, area.make_id("project-db-find", 0));
    find.set_cursor({find_row_below ? find_row.Min.x + 3.0f : x, find_row.Min.y + 2.0f});
    wf::FindBoxState state{tree.filter_text, tree.filter};
    wf::find_box(state, find);
    // Beside the buttons the find box counts in their fit: the captions go
    // before it is cut.
    if (!find_row_below) wf::strip_fit::measure(ui, strip.Min.x, strip.Min.y, find.cursor().x, 0.0f);
    // `state` lives only in this block; the tree is what carries the text and the filter to the
    // next frame, where they apply to the rows it shows.
    tree.filter_text = std::move(state.find_text);
    tree.filter = std::move(state.active_filter);
  }
  area.painter().AddLine({whole.Min.x, whole.Max.y - 0.5f}, {whole.Max.x, whole.Max.y - 0.5f}, wf::rgb(0xE6E6E6));
  ImGui::SetCursorScreenPos({whole.Min.x, whole.Max.y});
  // The strip is painted at fixed places, so this item tells the window how far it reaches and
  // lets the next content start under it, one row or two.
  ImGui::Dummy({whole.GetWidth(), 0.0f});
  if (drawn != nullptr) {
    drawn->icons_only = icons_only;
    drawn->import_enabled = import_enabled;
    drawn->delete_enabled = delete_enabled;
    drawn->import_button = import_button.rect;
    drawn->delete_button = delete_button.rect;
  }
  if (import_button.clicked && import_enabled) return PaneAction::Import;
  // The enabled flags are tested again with the click, so a busy pane starts nothing whatever the
  // button reports.
  if (delete_button.clicked && delete_enabled && selected)
    return request_delete(project, std::span(rows.keys).first(paired), *selected, error_text, pending) ==
                   DeleteAnswer::Deleted
               ? PaneAction::Deleted
               : PaneAction::Nothing;
  return PaneAction::Nothing;
}

void summary_panel(gui::DrawArea& area, const haldora_model::project::Project& project) {
  bus_editor::summary_text(area, project);
}

void conflict_labels(const std::vector<std::string>& conflicts) {
  if (conflicts.empty()) return;
  ImFont* small = gui::registered_form_font(*ImGui::GetIO().Fonts, 11.0f);
  // The font can be null, and then the labels use the current one. The pop at the end must follow
  // the same test, or the font stack gets out of balance.
  if (small != nullptr) ImGui::PushFont(small);
  ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(220, 20, 60, 255));
  for (const std::string& conflict : conflicts) {
    editors::winforms::wrapped_text(conflict);
    // ImGui answers for the last item drawn, so this must directly follow the label it belongs to.
    if (ImGui::IsItemHovered()) gui::hover_box(i18n::tr("Delete or unlink the one you don't want."));
  }
  ImGui::PopStyleColor();
  if (small != nullptr) ImGui::PopFont();
}

bool status_rows(gui::GuiContext&, const std::vector<std::string>& lines, std::optional<std::string>& error_text,
                 std::optional<i18n::Text>& import_error, std::size_t* spinners) {
  // Set before the early return, so a caller never reads the count of an earlier frame.
  if (spinners != nullptr) *spinners = 0;
  if (lines.empty() && !error_text && !import_error) return false;
  // The body only records a dismissal. The two messages are reset after the frame is closed, so
  // both are still drawn whole in the frame of the click.
  bool dismissed = false;
  bool import_dismissed = false;
  framed(kStatusFill, {4.0f, 2.0f}, [&](float) {
    const float size = ImGui::GetTextLineHeight();
    for (const std::string& line : lines) {
      spinner(size);
      if (spinners != nullptr) ++*spinners;
      ImGui::SameLine();
      ImGui::TextUnformatted(line.c_str());
    }
    if (error_text) {
      // The pane's one dismissable message: "×" and the text, as the
      // database panes' message area draws it.
      haldora::library::PaneMessages messages{{}, error_text};
      haldora::library::message_lines(messages);
      // The message list hands the answer back by emptying `dismissable`, which was filled from
      // `error_text` just above.
      dismissed = !messages.dismissable;
    }
    if (import_error) {
      // Written out each frame, so it reads in the language shown now.
      ImGui::PushID("import-error");
      // The pushed id keeps this message's controls apart from those of the refusal, as both can
      // be shown at once.
      import_dismissed = haldora::library::dismissable_message(import_error->str());
      ImGui::PopID();
    }
  });
  if (dismissed) error_text.reset();
  if (import_dismissed) import_error.reset();
  return true;
}

void show_pane(app::App& app, gui::GuiContext& ui, std::uint8_t mode, const app::LinkHandle& link,
               ProjectLibraryDrawn* drawn) {
  // The panes always fill a local record, so none has to test `drawn` for null. Modes other than
  // databases and export leave it at its defaults.
  ProjectLibraryDrawn frame;
  if (mode == kModeDatabases) databases_pane(app, ui, frame);
  else if (mode == kModeExportSettings) export_pane(app, ui, frame);
  else if (mode == kModeProjects) projects_pane(app, ui, side_panes(ui).projects, link, shared_steps(app));
  else if (mode == kModeTriggers) {
    shared_steps(app);
    gui::DrawArea area = gui::DrawArea::current(ui);
    triggers_pane_body(app, area);
  } else if (mode == kModeSummary) {
    shared_steps(app);
    summary_pane(app, ui);
  } else {
    // An unknown mode draws nothing but still polls the jobs, so running work is taken up.
    shared_steps(app);
  }
  if (drawn != nullptr) *drawn = frame;
}

// Repeats the busy test although the strip disables its button, since it can be called from
// elsewhere. The missing context is ruled out here too, before it is dereferenced.
bool pick_database_files(app::App& app, bool lin_only) {
  if (side_pane_busy(app) || !app.context) return false;
  file_picker::FileDialog dialog = file_picker::new_dialog(*app.context);
  // Captures `dialog` by reference, so filters can be added only before the dialog is moved into
  // run_file_dialog. The filter names are translated here, while request.label keeps the English
  // text.
  const auto add = [&dialog](std::string_view name, std::initializer_list<std::string_view> extensions) {
    dialog.add_filter(std::string(i18n::tr(name)), std::vector<std::string>(extensions.begin(), extensions.end()));
  };
  pickers::PickerRequest request;
  request.purpose = 2;
  if (lin_only) {
    add("LIN description (*.ldf)", {"ldf"});
    request.kind = pickers::DialogKind::OpenOne;
    request.flag = 0;
    request.label = "LIN description (*.ldf)";
  } else {
    // The first filter joins the extensions of the four below it; a new database kind has to be
    // added in both places.
    add("Databases", {"dbc", "ldf", "arxml", "a2l"});
    add("CAN database (*.dbc)", {"dbc"});
    add("AUTOSAR (*.arxml)", {"arxml"});
    add("LIN description (*.ldf)", {"ldf"});
    add("ASAM A2L (*.a2l)", {"a2l"});
    request.kind = pickers::DialogKind::OpenMany;
    request.flag = 1;
    request.label = "Import DBC";
  }
  return pickers::run_file_dialog(app, app.context, std::move(dialog), std::move(request));
}

}  // namespace haldora::project::library
