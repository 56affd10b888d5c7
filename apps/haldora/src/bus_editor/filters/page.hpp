#pragma once
// The CAN filters page of the bus editor: the grid of one CAN bus's filter
// list with its tool strip, and the editor panel (with the library panel
// beside it) that adds and edits filters. Which filters it edits follows
// the bus's `hardware_filtering` flag: common filters are identifier ranges
// with an Active flag, hardware filters single identifiers with Accept and
// Extended, counted against the bus's limits. Every change goes straight
// into the project.
//
// The filters are `BusSettings::hardware_filters` (see check.hpp for the
// names of their fields).

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "bus_editor/filters/check.hpp"
#include "bus_editor/widgets/library.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::bus_editor {
struct EditorPages;
}

namespace haldora::bus_editor::filters {

inline constexpr float kPageHeight = 285.0f;
inline constexpr float kGridOnlyWidth = 301.0f;
inline constexpr float kEditorWidth = 549.0f;
inline constexpr float kLibraryWidth = 814.0f;
inline constexpr float kEditorPanelWidth = 284.0f;
inline constexpr float kLibraryPanelWidth = 265.0f;

struct EditAt {
  std::size_t row = 0;
  friend bool operator==(const EditAt&, const EditAt&) = default;
};
struct AddMode {
  friend bool operator==(const AddMode&, const AddMode&) = default;
};
// Add, or Edit of a row.
using EditorMode = std::variant<AddMode, EditAt>;

struct CanFilterEditor {
  EditorMode mode;
  std::string first_text = "0x";   // "CAN ID" or "From CAN ID"
  std::string second_text = "0x";  // "To CAN ID" (common filters only)
  // Present while the library panel shows; its search text.
  std::optional<std::string> library_search;
  std::optional<std::string> message;
  bool accept = true;
  bool extended = false;
};

struct CanFiltersPageState {
  std::optional<std::size_t> selected_row;
  std::optional<CanFilterEditor> editor;
  bool visited = false;
};

// Mode Add, both texts "0x", no library, no message, Accept ticked.
CanFilterEditor new_editor();
// An editor in mode Edit for `row`, its identifiers written as 0x07F.
CanFilterEditor edit_editor(const HardwareFilter& filter, std::size_t row);

// 301 with the grid alone, 549 with the editor, 814 with the library too.
float page_width(bool editor_open, bool library_shown);

// Numbers the list 0, 1, 2 ... in its order.
void renumber(std::vector<HardwareFilter>& filters);

// The checks of a common filter's range, in order; the filter to store or
// the message. The row being edited is no duplicate of itself.
std::variant<HardwareFilter, std::string> check_range_filter(std::span<const HardwareFilter> filters,
                                                             const CanFilterEditor& editor);

// What pressing Add (or OK) did.
struct PressOutcome {
  bool changed = false;       // the list took the filter
  bool close_editor = false;  // an accepted Edit, or one whose row is gone
};
// Runs the checks of the mode; a message goes into the editor, a filter into
// the list (appended in mode Add, in place in mode Edit), renumbered.
PressOutcome press_add(std::vector<HardwareFilter>& filters, CanFilterEditor& editor, bool hardware, std::uint8_t bus);

// A message picked in the library: both texts become its identifier; in
// hardware mode Extended follows the message. The message line is dropped.
void take_library_pick(CanFilterEditor& editor, const LibraryMessage& picked, bool hardware);

// Removes the selected filter (nothing without a selection); true when one
// was removed.
bool delete_selected(std::vector<HardwareFilter>& filters, std::optional<std::size_t> selected);

// One cell of a grid row in each mode; the grid itself selects rows.
// `range_row` is true when the cell's Active glyph was clicked.
void hardware_row(gui::DrawArea& area, const ImRect& cell, std::size_t column, const HardwareFilter& filter);
bool range_row(gui::DrawArea& area, const ImRect& cell, std::size_t column, const HardwareFilter& filter);

// The page's body in an area `size` large at the area's cursor. The library
// list is empty unless the library panel shows.
void filters_form(gui::DrawArea& area, float width, bool editor_open, bool library_shown, bool& changed,
                  bool hardware, std::vector<HardwareFilter>& filters, CanFiltersPageState& state,
                  std::span<const LibraryMessage> library, std::uint8_t bus, bool& close_editor, ImVec2 size);

// Draws the page for CAN bus `bus` of the project and reserves its size in
// the window's layout; true when the filter list changed in this frame.
// Nothing is drawn for a bus that is not in the project.
bool filters_page(gui::DrawArea& area, CanFiltersPageState& state, haldora_model::project::Project& project,
                  std::uint8_t bus);

// Puts the page into the bus editor window's filter seam.
void fill_filter_page(EditorPages& pages);

}  // namespace haldora::bus_editor::filters
