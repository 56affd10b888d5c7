/*
 * Draws the schedule form of a LIN bus and carries the user's choices straight into the project.
 * In each frame show_schedule_form gathers the tables of the project's LDF files, copies the
 * active table's name and passes both to draw_schedule_form. There a picked table replaces the
 * active one first, then the selection is corrected, the grid drawn, and last the buttons' actions
 * applied to the slots. That order matters, since each step relies on the table and row the one
 * before it left. The selected row is the one thing kept between frames.
 */
#include "bus_editor/schedule/schedule.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora_model/project/lin_schedules.hpp"

namespace haldora::bus_editor::schedule {

namespace wf = editors::winforms;
using haldora_model::project::Project;

namespace {

constexpr std::string_view kRowPicture = "FenwyrApps.PopupForms.FormScheduleTables/dataGridViewImageColumn1.Image";
constexpr std::string_view kUpPicture = "FenwyrApps.PopupForms.FormScheduleTables/btnUp.Image";
constexpr std::string_view kDownPicture = "FenwyrApps.PopupForms.FormScheduleTables/btnDown.Image";
constexpr std::string_view kDeletePicture = "FenwyrApps.PopupForms.FormScheduleTables/btnDel.Image";
constexpr float kCellInset = 3.0f;

ImRect at(ImVec2 origin, float x, float y, float w, float h) {
  return {{origin.x + x, origin.y + y}, {origin.x + x + w, origin.y + y + h}};
}

// The writable counterpart of the public overload. It returns a pointer to the optional so that
// callers can tell a bus that has no place for a table (nullptr) from one whose place is empty.
std::optional<LinScheduleDraft>* active_table(Project& project, std::uint8_t bus) {
  if (bus == 0) return &project.lin_schedule_draft_1;
  if (bus == 1) return &project.lin_schedule_draft_2;
  return nullptr;
}

bool picture_button(gui::DrawArea& area, const ImRect& rect, std::string_view picture) {
  wf::ButtonStyle style;
  style.image = picture;
  // A click on a button in a disabled area is dropped here, so callers need not test for it again.
  return wf::button(area, style, rect).clicked && area.enabled();
}

}  // namespace

std::string file_stem(std::string_view file_name) {
  const std::size_t slash = file_name.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  // Without this case the last "." of ".." would be found at position 1 and the stem would come
  // out as ".".
  if (name == "..") return std::string(name);
  const std::size_t dot = name.rfind('.');
  // A leading dot counts as part of the name, so ".ldf" stays ".ldf", while "a/b.v2.ldf" becomes
  // "b.v2".
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

LinScheduleDraft table_from_ldf(const dbc::model::LdfScheduleTable& table) {
  LinScheduleDraft draft;
  draft.table_name = table.Name;
  draft.slots.reserve(table.Slots.size());
  for (const auto& slot : table.Slots) {
    draft.slots.push_back({slot.Frame, static_cast<std::uint16_t>(slot.Delay), static_cast<std::uint16_t>(slot.FrameID),
                           slot.DLC});
  }
  return draft;
}

std::vector<LdfScheduleChoice> schedule_choices(const Project& project) {
  std::vector<LdfScheduleChoice> choices;
  for (const auto& ldf : project.ldf_files) {
    const std::string stem = file_stem(ldf.record.FileName);
    // The order here fixes the row numbers of the box: choice_list and draw_schedule_form both
    // find a row's table at index row - 1.
    for (const auto& table : ldf.record.Tables)
      choices.push_back({fmt::format("{} ({})", table.Name, stem), table_from_ldf(table)});
  }
  return choices;
}

const std::optional<LinScheduleDraft>* active_table(const Project& project, std::uint8_t bus) {
  if (bus == 0) return &project.lin_schedule_draft_1;
  if (bus == 1) return &project.lin_schedule_draft_2;
  return nullptr;
}

bool choice_marked(std::size_t row, std::span<const LdfScheduleChoice> choices,
                   const std::optional<std::string>& active_name) {
  if (row == 0) return !active_name;
  // Row 0 has already returned, so row - 1 cannot wrap around. The LDF's stem plays no part in the
  // comparison: with a table "Main" in two files, both rows are marked.
  return active_name && row - 1 < choices.size() && choices[row - 1].table.table_name == *active_name;
}

std::optional<std::size_t> choice_list(gui::DrawArea& area, const ImRect& rect,
                                       std::span<const LdfScheduleChoice> choices,
                                       const std::optional<std::string>& active_name) {
  // One more than the choices, for the "(none)" row in front of them.
  const std::size_t count = choices.size() + 1;
  const auto text = [&](std::size_t row) -> std::string_view {
    return row == 0 ? kNone : std::string_view(choices[row - 1].display_text);
  };
  const auto marked = [&](std::size_t row) { return choice_marked(row, choices, active_name); };
  const float natural = wf::combo_natural_width(area, count, text);
  const float least = rect.GetWidth() - 2.0f;
  // std::max would pass a NaN first argument through, because comparisons with NaN are false, so
  // that case is taken out beforehand. A box 175 wide gives a list at least 173 wide.
  const float list_width = std::isnan(natural) ? least : std::max(natural, least);
  // The closed box shows the project's own name for the table and not a choice's text, so it still
  // names the active table after the LDF it came from has left the project.
  const std::string_view shown = active_name ? std::string_view(*active_name) : kNone;
  return wf::drop_down(area, rect, wf::chained_id(area, wf::combo_look().salt, {"lin-schedule"}), wf::combo_look(),
                       shown, count, text, marked, list_width);
}

std::optional<std::size_t> corrected_selection(std::optional<std::size_t> selected, std::size_t rows) {
  // This test has to come first, since rows - 1 would wrap around for zero rows. With 3 rows, a
  // selection of 3 becomes 2.
  if (rows == 0) return std::nullopt;
  if (!selected) return 0;
  return std::min(*selected, rows - 1);
}

bool apply_slot_action(LinScheduleDraft& table, std::optional<std::size_t>& selected, SlotAction action) {
  if (!selected) return false;
  auto& slots = table.slots;
  const std::size_t r = *selected;
  switch (action) {
    case SlotAction::Up:
      // The second test catches a stale selection past the end, which the swap would otherwise use
      // as an index.
      if (r == 0 || r >= slots.size()) return false;
      std::swap(slots[r - 1], slots[r]);
      selected = r - 1;
      return true;
    case SlotAction::Down:
      // Covers both the last row and a stale selection: with 3 slots, rows 2 and up are refused.
      if (r + 1 >= slots.size()) return false;
      std::swap(slots[r], slots[r + 1]);
      selected = r + 1;
      return true;
    case SlotAction::Delete:
      if (r >= slots.size()) return false;
      slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(r));
      // The selection now points at the slot that followed the deleted one. After deleting row 2
      // of 3 it is past the end, until corrected_selection makes it 1 in the next frame.
      return true;
  }
  return false;
}

void slot_row(gui::DrawArea& area, const wf::GridCell& cell, const LinScheduleSlot& slot) {
  if (cell.column == 0) {
    const ImVec2 c = cell.rect.GetCenter();
    wf::paint_icon(area, {{c.x - 8.0f, c.y - 8.0f}, {c.x + 8.0f, c.y + 8.0f}}, kRowPicture);
    return;
  }
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImRect inset{{cell.rect.Min.x + kCellInset, cell.rect.Min.y}, {cell.rect.Max.x - kCellInset, cell.rect.Max.y}};
  const std::string delay = std::to_string(slot.delay);
  const std::string_view text = cell.column == 1 ? std::string_view(slot.frame) : std::string_view(delay);
  // A disabled form overrides the colour the grid chose for the cell, so a selected row's text is
  // greyed too.
  const ImU32 colour = area.enabled() ? cell.text_colour : wf::kDisabledText;
  wf::paint_text_aligned(area, inset, text, font, colour, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
}

ScheduleOutcome draw_schedule_form(gui::DrawArea& area, ImVec2 origin, SchedulePageState& state, Project& project,
                                   std::uint8_t bus, std::span<const LdfScheduleChoice> choices,
                                   const std::optional<std::string>& active_name) {
  ScheduleOutcome outcome;
  gui::GuiContext& context = area.context();
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImU32 ink = area.enabled() ? wf::rgb(0x000000) : wf::kDisabledText;
  // This points at the project's own optional, not at a copy, so reading it again after a pick
  // shows what the pick left there.
  std::optional<LinScheduleDraft>* active = active_table(project, bus);

  wf::paint_text_aligned(area, at(origin, 4.0f, 5.0f, 190.0f, 15.0f), i18n::tr("Active Schedule Table"), font, ink,
                         wf::alignment(wf::kAlignStart, wf::kAlignCentre));

  // active_name was read before this pick, so the box shows the new name from the next frame on.
  if (const auto picked = choice_list(area, at(origin, 7.0f, 23.0f, 175.0f, 21.0f), choices, active_name)) {
    std::optional<LinScheduleDraft> table;
    // Row 2 takes choices[1]; for row 0 the optional stays empty, which is how "(none)" is passed
    // on.
    if (*picked > 0) table = choices[*picked - 1].table;
    haldora_model::project::lin_schedules::set_lin_schedule(project, bus, std::move(table));
    // The old row number means nothing in another table; once cleared, the correction below
    // selects row 0 if the new table has slots.
    state.selected_row.reset();
    // Another bus has no table to change.
    outcome.changed = active != nullptr;
  }

  wf::ButtonStyle load;
  load.text = "...";
  const gui::Response load_response = wf::button(area, load, at(origin, 196.0f, 22.0f, 32.0f, 24.0f));
  wf::hover_tooltip(load_response, i18n::tr("Load from LDF"));
  if (load_response.clicked && area.enabled()) outcome.load_ldf = true;

  // Taken after the pick, so the grid and the buttons work on the table that is active now, or on
  // none.
  LinScheduleDraft* table = active != nullptr && *active ? &**active : nullptr;
  const std::size_t rows = table != nullptr ? table->slots.size() : 0;
  // Must run before the grid is drawn, as a deletion in the previous frame may have left the row
  // past the end.
  state.selected_row = corrected_selection(state.selected_row, rows);

  const std::array<wf::GridColumn, 3> columns = {{
      {"", 20.0f},
      {i18n::tr("Frame Name"), 100.0f},
      {i18n::tr("Delay (ms)"), 100.0f},
  }};
  wf::GridStyle style;
  style.selection_back = wf::rgb(0xAFEEEE);
  style.selection_fore = wf::rgb(0x000000);
  wf::data_grid(area, at(origin, 3.0f, 58.0f, 354.0f, kFormHeight - 58.0f - 3.0f), "lin-slots", "", columns, style,
                rows, state.selected_row, [&](gui::DrawArea& cell_area, const wf::GridCell& cell) {
                  if (table != nullptr && cell.row < table->slots.size()) slot_row(cell_area, cell, table->slots[cell.row]);
                });

  // The three buttons are drawn even without a table, so the form keeps its look; their clicks are
  // then ignored below. The slots change after the grid has finished, so the row count given to it
  // holds while it draws.
  const bool up = picture_button(area, at(origin, 363.0f, 57.0f, 30.0f, 30.0f), kUpPicture);
  const bool down = picture_button(area, at(origin, 363.0f, 93.0f, 30.0f, 30.0f), kDownPicture);
  const bool remove = picture_button(area, at(origin, 363.0f, 140.0f, 30.0f, 30.0f), kDeletePicture);
  if (table != nullptr) {
    if (up && apply_slot_action(*table, state.selected_row, SlotAction::Up)) outcome.changed = true;
    if (down && apply_slot_action(*table, state.selected_row, SlotAction::Down)) outcome.changed = true;
    if (remove && apply_slot_action(*table, state.selected_row, SlotAction::Delete)) outcome.changed = true;
  }
  return outcome;
}

ScheduleOutcome show_schedule_form(gui::DrawArea& area, SchedulePageState& state, Project& project, std::uint8_t bus) {
  const std::vector<LdfScheduleChoice> choices = schedule_choices(project);
  std::optional<std::string> active_name;
  // The cast selects the public const overload; a plain Project would match the writable one
  // above. The name is copied because the table holding it may be replaced while the form is
  // drawn.
  if (const auto* active = active_table(static_cast<const Project&>(project), bus); active != nullptr && *active)
    active_name = (*active)->table_name;
  const ImVec2 origin = area.cursor();
  const ImRect panel = at(origin, 0.0f, 0.0f, kFormWidth, kFormHeight);
  gui::DrawArea form = area.child(panel, area.make_id("lin-schedule-form"));
  wf::apply_form_style(form);
  const ScheduleOutcome outcome = draw_schedule_form(form, origin, state, project, bus, choices, active_name);
  // The form was drawn in a child area, so its full size is claimed here in the surrounding
  // layout, whatever its contents were.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy({kFormWidth, kFormHeight});
  return outcome;
}

}  // namespace haldora::bus_editor::schedule
