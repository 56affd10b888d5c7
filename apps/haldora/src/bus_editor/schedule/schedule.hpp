#pragma once
// The LIN schedule page of the Schedule module of a LIN bus: the active
// schedule table of the bus is chosen from the tables of the project's LDF
// databases, and its slots are then reordered or removed. The form works
// on the project directly; the choices are made from the project anew
// every frame, so an LDF added or removed shows at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "dbc/model.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/rows.hpp"

namespace haldora::bus_editor::schedule {

using haldora_model::project::LinScheduleDraft;
using haldora_model::project::LinScheduleSlot;

inline constexpr float kFormWidth = 398.0f;
inline constexpr float kFormHeight = 290.0f;
inline constexpr std::string_view kNone = "(none)";

// What the page keeps between frames (in the bus editor's state).
struct SchedulePageState {
  std::optional<std::size_t> selected_row;
};

// One table the active-table box offers: "{table} ({LDF file stem})" and a
// copy of the table.
struct LdfScheduleChoice {
  std::string display_text;
  LinScheduleDraft table;
};

// What one frame of the form did.
struct ScheduleOutcome {
  bool changed = false;    // the project was changed
  bool load_ldf = false;   // the user asked to load an LDF file
};

// The last component of a file name (split at "/" and "\") without the part
// from its last "."; a name with no "." or only a leading one, and "..",
// are taken whole; no file name gives "".
std::string file_stem(std::string_view file_name);

// An LDF table as the project keeps it; delays and identifiers are taken as
// their unsigned 16-bit values.
LinScheduleDraft table_from_ldf(const dbc::model::LdfScheduleTable& table);

// Every table of every LDF of the project, in the project's order.
std::vector<LdfScheduleChoice> schedule_choices(const haldora_model::project::Project& project);

// The active table of LIN bus 0 or 1; none for any other bus.
const std::optional<LinScheduleDraft>* active_table(const haldora_model::project::Project& project,
                                                    std::uint8_t bus);

// Row 0 of the box's list is "(none)", row i + 1 choice i. "(none)" is
// marked while no table is active, a choice while its table has the active
// table's name (choices of the same name are marked together).
bool choice_marked(std::size_t row, std::span<const LdfScheduleChoice> choices,
                   const std::optional<std::string>& active_name);

// The active-table box with its list; the row picked this frame.
std::optional<std::size_t> choice_list(gui::DrawArea& area, const ImRect& rect,
                                       std::span<const LdfScheduleChoice> choices,
                                       const std::optional<std::string>& active_name);

// The selection for a grid of `rows` rows: none without rows, row 0 without
// a selection, the last row for one past the end.
std::optional<std::size_t> corrected_selection(std::optional<std::size_t> selected, std::size_t rows);

enum class SlotAction : std::uint8_t { Up, Down, Delete };

// Moves the selected slot up or down (the selection follows) or removes it
// (the selection stays and is corrected later). True when the table
// changed; at an end, or without a selection, nothing happens.
bool apply_slot_action(LinScheduleDraft& table, std::optional<std::size_t>& selected, SlotAction action);

// One cell of the slot grid: the row's picture, its frame name or its delay.
void slot_row(gui::DrawArea& area, const editors::winforms::GridCell& cell, const LinScheduleSlot& slot);

// Draws the form's contents from `origin` and applies the user's actions to
// the bus's active table.
ScheduleOutcome draw_schedule_form(gui::DrawArea& area, ImVec2 origin, SchedulePageState& state,
                                   haldora_model::project::Project& project, std::uint8_t bus,
                                   std::span<const LdfScheduleChoice> choices,
                                   const std::optional<std::string>& active_name);

// The form of LIN bus `bus` (0 or 1) at the area's cursor, its size
// reserved in the layout.
ScheduleOutcome show_schedule_form(gui::DrawArea& area, SchedulePageState& state,
                                   haldora_model::project::Project& project, std::uint8_t bus);

}  // namespace haldora::bus_editor::schedule
