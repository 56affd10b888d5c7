// The event messages pane.

#include "editors/messages/event_pane.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <memory>

#include "editors/least_size.hpp"
#include "editors/messages/file_formats/file_formats.hpp"
#include "editors/messages/strip.hpp"
#include "haldora/common/closures.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/designer/stored_buttons.hpp"
#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::messages {
namespace {

namespace wf = winforms;
using look::EventList;

// Keeps the import question from growing with the number of problems in the file.
constexpr std::size_t kShownProblems = 15;
constexpr std::string_view kFormName = "FormEventMessage";

// Returns a reference to the caller's list, so edits made through it reach the project's rows.
std::vector<OutputMessage>& active_rows(EventPaneState& state, std::vector<OutputMessage>& single,
                                        std::vector<OutputMessage>& repeatable) {
  return state.active_list == EventList::Single ? single : repeatable;
}

// A non-empty active list always has a selected row.
void fix_selection(EventPaneState& state, const std::vector<OutputMessage>& rows) {
  // A selection past the end moves to the last row: 4 in a list of three becomes 2. No selection
  // becomes row 0.
  if (rows.empty()) {
    state.selected.reset();
  } else {
    state.selected = state.selected ? std::min(*state.selected, rows.size() - 1) : 0;
  }
}

// Built once, on the first call, and shared as const; each import job takes its own shared
// pointer, so the parsers live as long as a job uses them.
std::shared_ptr<const MessageParsers> parsers() {
  static const auto shared = std::make_shared<const MessageParsers>(file_formats::message_parsers());
  return shared;
}

// Replace (Yes), append (No) or drop (anything else) the waiting import.
// True when the lists changed.
bool answer_import(EventPaneState& state, std::uint8_t answer, std::vector<OutputMessage>& single,
                   std::vector<OutputMessage>& repeatable) {
  // The codes are read from the button table of the same YesNoCancel set that the pane's box uses,
  // in the order Yes, No. The caller must have checked that an import is waiting.
  const auto buttons = winforms::message_box_buttons(winforms::MessageButtons::YesNoCancel);
  const std::uint8_t kYes = buttons[0].code;
  const std::uint8_t kNo = buttons[1].code;
  // Taken out of the state before the answer is judged, so Cancel drops the rows too and the
  // question does not come back.
  PendingImport import = std::move(*state.pending_import);
  state.pending_import.reset();
  if (answer != kYes && answer != kNo) return false;
  if (answer == kYes) {
    single.clear();
    repeatable.clear();
  }
  // Both answers end here: after Yes the lists are empty, so the appended rows are all they hold.
  append_commands(single, std::move(import.single));
  append_commands(repeatable, std::move(import.repeatable));
  return true;
}

}  // namespace

// With 17 problems the text lists the first 15 and ends with "... and 2 more."; without problems
// it is the first sentence alone.
std::string command_count_summary(const PendingImport& import) {
  std::string text = fmt::format("{} single and {} repeated command(s) found.", import.single.size(),
                                 import.repeatable.size());
  if (import.descriptions.empty()) return text;
  text += "\n\nProblems:";
  const std::size_t shown = std::min(import.descriptions.size(), kShownProblems);
  for (std::size_t i = 0; i < shown; ++i) text += "\n" + import.descriptions[i];
  if (import.descriptions.size() > shown) text += fmt::format("\n... and {} more.", import.descriptions.size() - shown);
  return text;
}

// Uids that the incoming rows carry are overwritten. The pool starts from the rows already in
// `list` and is asked once for each new row; when it has no number left the row gets 65535.
void append_commands(std::vector<OutputMessage>& list, std::vector<OutputMessage> rows) {
  UidPool pool(list);
  list.reserve(list.size() + rows.size());
  for (auto& row : rows) {
    row.uid = pool.next().value_or(65535);
    list.push_back(std::move(row));
  }
}

// The uid is chosen against `list` alone, so the single and the repeatable list are numbered
// independently.
OutputMessage new_event_message(std::span<const OutputMessage> list) {
  OutputMessage row;
  row.data.assign(8, 0);
  row.dlc = 8;
  row.can_id = 1;
  row.period = 100;
  row.uid = next_free_uid(list).value_or(65535);
  return row;
}

// The closing sentence says what No does, because the box has only the plain Yes, No and Cancel
// buttons.
std::string import_question_text(const PendingImport& import) {
  const bool chinese = i18n::current_language() == i18n::UiLanguage::Chinese;
  return command_count_summary(import) + (chinese ? "\n\n是否替换当前命令？选择“否”将追加命令。"
                                                  : "\n\nReplace the current commands? Choose No to append.");
}

// Turns a finished file job into pane state and never touches the lists. Imported rows wait in
// `pending_import` until the question is answered; errors go to `pending_text`, which the pane
// shows as a message.
void apply_job_result(EventPaneState& state, std::expected<MessageJobResult, std::string> result) {
  if (!result) {
    state.pending_text = std::move(result.error());
    return;
  }
  if (auto* import = std::get_if<ImportResult>(&*result)) {
    if (auto* list = std::get_if<UdsCommandList>(import)) {
      state.pending_import = PendingImport{file_formats::to_output_messages(list->single),
                                           file_formats::to_output_messages(list->repeat), std::move(list->warnings)};
      state.pending_text.reset();
    } else if (auto* error = std::get_if<ImportError>(import)) {
      state.pending_text = std::move(error->text);
    }
    // Nothing chosen, or rows meant for the periodic messages: no effect.
    return;
  }
  const auto& exported = std::get<ExportResult>(*result);
  // A written export clears an older message and a failed one replaces it. Any other outcome
  // leaves the text as it was.
  if (std::holds_alternative<ExportWritten>(exported)) state.pending_text.reset();
  if (const auto* failed = std::get_if<ExportFailed>(&exported)) state.pending_text = failed->text;
}

bool event_messages_pane(gui::DrawArea& area, const gui::GuiContextHandle& context, std::vector<OutputMessage>& single,
                         std::vector<OutputMessage>& repeatable, std::string_view project_name,
                         std::string_view bus_label) {
  gui::GuiContext& gui = area.context();
  const std::uint64_t key = area.make_id("event-messages-pane");
  // The state is taken out of the GUI memory here and put back just before the return. A return
  // added in between would lose the selection, the running job and a waiting import.
  EventPaneState state = gui.memory().take<EventPaneState>(key).value_or(EventPaneState{});
  bool changed = false;
  if (auto result = file_picker::poll_message_job(state.job, gui)) apply_job_result(state, std::move(*result));
  // The lists belong to the caller and may have become shorter since the last frame, so the
  // selection is checked before anything indexes with it.
  fix_selection(state, active_rows(state, single, repeatable));
  const auto [width, height] = common::stored_form_size(kFormName);
  wf::apply_form_style(area);
  // The least width is 0, so only a lack of height makes the pane scroll. The form is then laid
  // out in `body`, which can be higher than `area`.
  draw_at_least(area, {0.0f, look::event_pane_least_height()}, "event-messages-scroll", [&](gui::DrawArea& body) {
    const designer::FormView view =
        look::event_column_overrides(designer::form(kFormName, body.rect(), {width, height}));
    look::event_message_form(state, single, repeatable, project_name, bus_label, view, body, context, changed);
  });
  if (state.pending_import) {
    wf::MessageBoxSpec box;
    box.title = "Import";
    box.text = import_question_text(*state.pending_import);
    box.icon = wf::MessageIcon::Question;
    box.buttons = wf::MessageButtons::YesNoCancel;
    // Closing the box counts as no answer: the import stays pending and the question is shown
    // again on the next frame.
    box.close_result = wf::kNoMessageResult;
    const std::uint8_t answer = wf::modal_message_box(gui, area.make_id("event-messages-import", key), box);
    if (answer != wf::kNoMessageResult) changed |= answer_import(state, answer, single, repeatable);
  }
  show_pending_message(gui, area.make_id("event-messages-message", key), state.pending_text);
  gui.memory().insert(key, std::move(state));
  return changed;
}

// Single rows get a fixed timeout and attempt count; repeatable rows get only the timeout and keep
// their attempts.
void hold_stored_response_values(std::vector<OutputMessage>& single, std::vector<OutputMessage>& repeatable) {
  for (OutputMessage& row : single) {
    row.timeout = kStoredResponseTimeoutMs;
    row.attempts = kStoredSingleAttempts;
  }
  for (OutputMessage& row : repeatable) row.timeout = kStoredResponseTimeoutMs;
}

bool event_messages_host(gui::DrawArea& area, const gui::GuiContextHandle& context,
                         haldora_model::project::Project& project, std::uint8_t index) {
  using haldora_model::buses::InterfaceKind;
  for (auto& interface : project.interfaces) {
    // Classic CAN and CAN FD interfaces both qualify, and the first one with the wanted index is
    // used.
    if ((interface.kind != InterfaceKind::Can && interface.kind != InterfaceKind::CANFD) || interface.index != index) {
      continue;
    }
    auto* bus = std::get_if<haldora_model::buses::BusSettings>(&interface.settings);
    if (bus == nullptr) break;
    const bool changed = event_messages_pane(area, context, bus->ecu_commands_a, bus->ecu_commands_b, project.name,
                                             fmt::format("CAN {}", index));
    // Rows added, imported or edited show what the project file and the
    // logger will hold, not a value that comes back changed after Save and
    // Open. Only showing the pane changes nothing.
    if (changed) hold_stored_response_values(bus->ecu_commands_a, bus->ecu_commands_b);
    return changed;
  }
  // Reached when no interface matches and also when the matching one holds settings of another
  // type.
  common::project_has_no_notice(fmt::format("CAN{} bus", index));
  return false;
}

}  // namespace haldora::editors::messages

namespace haldora::editors::messages::look {
namespace {

namespace wf = winforms;

// Captions the pane gives the shared message strip, as the designer writes
// a text property.
struct Caption {
  // `control` is the designer's name of the control; `text` carries its own quotation marks as
  // part of the value.
  std::string_view control;
  std::string_view text;
};
constexpr Caption kCaptions[] = {
    {"toolStripButton1", "\"Add\""},   {"btnDelete", "\"Remove\""},  {"btnUp", "\"Move Up\""},
    {"btnDown", "\"Move Down\""},      {"btnLink", "\"Link Message Up\""},
    {"label1", "\"SINGLE\""},          {"label2", "\"REPEATABLE\""},
};
// Event rows form no chains and move one at a time, so the link buttons and these separators are
// taken off the strip.
constexpr std::string_view kHidden[] = {"btnLink", "btnUnlink", "toolStripSeparator1", "toolStripSeparator3"};

// Under the strip the stored form stacks the single list's title, its
// header row and rows, a splitter, and the repeatable list's title and rows.
struct ListRoom {
  // Left out of `fixed()`, because the content panel that `share_list_room` divides begins below
  // the strip. `event_pane_least_height` adds it separately.
  float strip = 0.0f;
  float single_title = 0.0f;
  float header = 0.0f;
  float single_rows = 0.0f;
  float splitter = 0.0f;
  float repeat_title = 0.0f;
  float repeat_rows = 0.0f;
  float fixed() const { return single_title + header + splitter + repeat_title; }
};

// The stored heights, as the form lays them out at its stored size.
ListRoom stored_list_room() {
  // Measured once, with the form laid out at its stored size from the origin, so the numbers do
  // not depend on the current window.
  static const ListRoom room = [] {
    const auto [w, h] = common::stored_form_size(kFormName);
    const designer::FormView view = designer::form(kFormName, ImRect({0.0f, 0.0f}, {w, h}), {w, h});
    const auto height = [&](std::string_view control) { return designer::control_rect(view, control).GetHeight(); };
    ListRoom r;
    r.strip = height("TopToolStripPanel");
    r.single_title = height("panel1");
    r.header = height("gridHeaders");
    // The panel holds the header row as well as the rows, so the header is taken off; likewise
    // `panel3` includes the title `panel4`.
    r.single_rows = height("panel2") - r.header;
    r.splitter = height("splitter1");
    r.repeat_title = height("panel4");
    r.repeat_rows = height("panel3") - r.repeat_title;
    return r;
  }();
  return room;
}

// Each list keeps room for two rows (or one under its sideways scroll bar).
constexpr float kLeastListRows = 44.0f;
// The repeatable list's own column titles, over its rows: the header row at
// the top names the single list's columns only, and the two lists have
// columns of their own.
constexpr float kRepeatHeader = 24.0f;

// Shorter than stored, the designer's layout keeps the repeatable list's
// panel at its stored height at the bottom and slides it up over the single
// list, its title and the header row. Instead the two lists share the room
// left under the titles and the header in the stored proportion, each
// keeping its least rows; their grids scroll what does not fit.
void share_list_room(designer::FormView& view) {
  // Reads the content panel's rectangle, so the override that puts it under the strip must already
  // be in the view.
  const ListRoom stored = stored_list_room();
  const ImRect content = designer::control_rect(view, "ContentPanel");
  const float rows = content.GetHeight() - stored.fixed();
  // At the stored height or more the designer's own layout fits and no rectangle is replaced.
  if (rows + 0.5f >= stored.single_rows + stored.repeat_rows) return;
  const float share = std::round(rows * stored.repeat_rows / (stored.single_rows + stored.repeat_rows));
  // The repeatable share includes its column titles, so its minimum is 44 + 24 = 68. With stored
  // rows of 200 and 100 and 150 points left, the share is 50, which is raised to 68, and the
  // single list gets 82.
  const float repeat = std::max(kLeastListRows + kRepeatHeader, std::min(share, rows - kLeastListRows));
  // Below 112 points of room the two minimums no longer fit together; `event_pane_least_height`
  // asks for exactly that much, so the pane scrolls instead.
  const float single = std::max(rows - repeat, kLeastListRows);
  const float x0 = content.Min.x;
  const float x1 = content.Max.x;
  const float single_top = content.Min.y + stored.single_title;
  const float splitter_top = single_top + stored.header + single;
  const float repeat_top = splitter_top + stored.splitter;
  // The three rectangles touch: the header and single rows, then the splitter, then the repeatable
  // title with its column titles and rows. The single list's title keeps its place above them.
  view.rect_overrides["panel2"] = ImRect({x0, single_top}, {x1, splitter_top});
  view.rect_overrides["splitter1"] = ImRect({x0, splitter_top}, {x1, repeat_top});
  view.rect_overrides["panel3"] = ImRect({x0, repeat_top}, {x1, repeat_top + stored.repeat_title + repeat});
}

}  // namespace

// Works on a copy of the stored view, in a fixed order: captions and visibility first, then the
// content panel, then the strip fitting, and last the division of the list room, which depends on
// the content panel.
designer::FormView event_strip_view(const designer::FormView& stored, gui::DrawArea& area) {
  designer::FormView view = stored;
  for (const auto& caption : kCaptions) {
    view = designer::with_property_text(std::move(view), caption.control, "Text", caption.text);
  }
  for (const auto hidden : kHidden) view.visible_overrides[std::string(hidden)] = false;
  // These column titles take the height that `kRepeatHeader` sets aside in the repeatable list's
  // share.
  view = designer::with_property_text(std::move(view), "gridRepeat", "ColumnHeadersVisible", "true");
  // The strip container puts its content under the strip panel; the stored
  // positions of both start at its top.
  const ImRect container = designer::control_rect(view, "toolStripContainer1");
  const ImRect strip_panel = designer::control_rect(view, "TopToolStripPanel");
  view.rect_overrides["ContentPanel"] = ImRect({container.Min.x, strip_panel.Max.y}, container.Max);
  constexpr std::string_view kItems[] = {"toolStripButton1", "btnDelete",  "btnUp", "btnDown",
                                         "toolStripSeparator2", "toolStripDropDownButton1", "toolStripButton3"};
  // Comes after the captions are replaced, so the fitting works with the texts that will be drawn.
  // The hidden controls are not among the items.
  fit_strip_captions(view, area, kItems);
  share_list_room(view);
  return view;
}

// Strip, titles, header and splitter at their stored heights, plus 44 points of rows for each list
// and 24 for the repeatable column titles.
float event_pane_least_height() {
  const ListRoom room = stored_list_room();
  return room.strip + room.fixed() + 2.0f * kLeastListRows + kRepeatHeader;
}

// Draws the static controls and strip, applies button clicks to the lists, then opens the menus
// and draws the grids last, so the grids already show this frame's edits. `changed` is only ever
// set, never cleared.
void event_message_form(EventPaneState& state, std::vector<OutputMessage>& single,
                        std::vector<OutputMessage>& repeatable, std::string_view project_name,
                        std::string_view bus_label, const designer::FormView& stored, gui::DrawArea& area,
                        const gui::GuiContextHandle& context, bool& changed) {
  const designer::FormView view = event_strip_view(stored, area);

  // A copy, so disabling the form leaves the caller's area enabled.
  gui::DrawArea form = area;
  // While a file job runs or an import waits for its answer the form takes no input, which keeps
  // the user from editing lists that the import is about to replace or extend.
  if (!state.job.empty() || state.pending_import) form.disable();
  const gui::AreaInputScope input(form);
  designer::static_controls(view, form, std::nullopt);

  const std::uint64_t key = form.make_id("event-messages-menus");
  // The key makes the popup names differ between panes; ImGui does not display what follows "##".
  const std::string add_popup = fmt::format("event-add##{}", key);
  const std::string import_popup = fmt::format("event-import##{}", key);
  const std::string export_popup = fmt::format("event-export##{}", key);

  // Chosen once for the remove and move buttons. The Add menu further down can switch the active
  // list, so it picks its own list instead of using this reference.
  auto& rows = state.active_list == EventList::Single ? single : repeatable;
  const gui::Response add = strip_button(view, form, "toolStripButton1", true);
  toggle_menu_under(add_popup.c_str(), add);
  const gui::Response remove = strip_button(view, form, "btnDelete", state.selected.has_value());
  if (remove.clicked && state.selected && *state.selected < rows.size()) {
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*state.selected));
    // With no selection both move flags below are false for this frame; on the next one
    // `fix_selection` selects the first row.
    state.selected.reset();
    changed = true;
  }
  // Both flags are computed before either swap. An up move only lowers the selection, so the index
  // that the down move reads stays in range.
  const bool up_enabled = state.selected && *state.selected > 0;
  const bool down_enabled = state.selected && *state.selected + 1 < rows.size();
  if (strip_button(view, form, "btnUp", up_enabled).clicked && up_enabled) {
    std::swap(rows[*state.selected], rows[*state.selected - 1]);
    --*state.selected;
    changed = true;
  }
  if (strip_button(view, form, "btnDown", down_enabled).clicked && down_enabled) {
    std::swap(rows[*state.selected], rows[*state.selected + 1]);
    ++*state.selected;
    changed = true;
  }
  const gui::Response import = strip_button(view, form, "toolStripDropDownButton1", true);
  toggle_menu_under(import_popup.c_str(), import);
  // Export takes both lists whichever is active, so one non-empty list is enough.
  const bool can_export = !single.empty() || !repeatable.empty();
  const gui::Response exporting = strip_button(view, form, "toolStripButton3", can_export);
  if (exporting.clicked && can_export) {
    std::optional<std::string> name;
    if (!project_name.empty()) name = std::string(project_name);
    // The job is given converted rows and copies of the names, not references, so later frames can
    // change the lists while it writes.
    file_picker::spawn_export_job(
        state.job, context,
        fenwyr_files::uds_file::UdsCommands{file_formats::to_message_rows(single),
                                            file_formats::to_message_rows(repeatable), std::move(name),
                                            std::string(bus_label)},
        &export_message_list<MessageJobResult>);
  }
  // The export button has two uses: a left click writes the command list, a right click opens the
  // menu for the Kvaser log.
  if (exporting.secondary_clicked && can_export) ImGui::OpenPopup(export_popup.c_str());

  // The position applies to the next window begun, so it must be set directly before the menu it
  // belongs to.
  ImGui::SetNextWindowPos({add.rect.Min.x, add.rect.Max.y});
  constexpr std::string_view kAddEntries[] = {"Single", "Repeatable"};
  if (const auto chosen = strip_menu(add_popup.c_str(), kAddEntries)) {
    auto& list = *chosen == 0 ? single : repeatable;
    // The uid is computed from the list before the push. The new row then becomes the selected one
    // in its list, even when the other list was active.
    list.push_back(new_event_message(list));
    state.active_list = *chosen == 0 ? EventList::Single : EventList::Repeatable;
    state.selected = list.size() - 1;
    changed = true;
  }
  ImGui::SetNextWindowPos({import.rect.Min.x, import.rect.Max.y});
  const std::string_view import_entries[] = {i18n::tr("Import From File...")};
  // The menu has a single entry, so it matters only that something was chosen, not which index.
  if (strip_menu(import_popup.c_str(), import_entries)) {
    file_picker::spawn_import_job(state.job, context, static_cast<std::uint8_t>(file_picker::MessageFileKind::UdsCommandList),
                                  ImportMessageListJob{parsers()});
  }
  const std::string_view export_entries[] = {i18n::tr("Export Kvaser Log")};
  if (strip_menu(export_popup.c_str(), export_entries)) {
    std::vector<MessageRow> all = file_formats::to_message_rows(single);
    std::vector<MessageRow> more = file_formats::to_message_rows(repeatable);
    // The log is one sequence: all single rows in their order, then all repeatable rows.
    all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    file_picker::spawn_export_job(state.job, context, fenwyr_files::uds_file::MemoratorLog{std::move(all)},
                                  &export_message_list<MessageJobResult>);
  }

  // `|=` calls the grids whatever `changed` already holds; a short-circuit `||` would leave them
  // undrawn on a frame where a button had edited a list.
  changed |= event_message_grids(form, view, state.active_list, state.selected, single, repeatable, state.pending_text);
}

}  // namespace haldora::editors::messages::look
