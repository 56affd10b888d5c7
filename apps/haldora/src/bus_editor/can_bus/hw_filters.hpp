#pragma once
// The "HW Filters" tab of the CAN bus form: the bus's hardware filters
// (single identifiers with Accept and Extended, counted against the bus's
// limits) with a tool strip, the editor panel that adds and edits them and
// the library panel beside it. Hardware and common filters share the bus's
// one filter list (`BusSettings::hardware_filters`); its
// `hardware_filtering` flag says which kind it holds, so the tab refuses to
// work while the list holds common filters.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bus_editor/filters/check.hpp"
#include "bus_editor/filters/page.hpp"
#include "bus_editor/widgets/library.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"

namespace haldora::bus_editor::can_bus {

using filters::AddMode;
using filters::EditAt;
using filters::EditorMode;

inline constexpr float kHwToolStripWidth = 36.0f;
inline constexpr float kHwEditorPanelWidth = 202.0f;
inline constexpr float kHwLibraryPanelWidth = 222.0f;

// The message the tab shows instead of itself while the bus has common filters.
inline constexpr std::string_view kCommonFiltersBlock =
    "Hardware Filters are not compatible with \ncommon filters. Remove the common filters\nfirst";

struct HwFilterEditor {
  EditorMode mode;
  std::string text = "0x";  // the CAN ID entry
  // Present while the library panel shows; its search text.
  std::optional<std::string> library_search;
  std::optional<std::string> message;
  bool extended = false;
};

struct HwFilterTabState {
  std::optional<std::size_t> selected_row;
  std::optional<HwFilterEditor> editor;
};

// Mode Add, "0x", Extended clear, no library panel, no message.
HwFilterEditor new_hw_editor();
// Mode Edit on `row`: its identifier as 0x100 and its Extended flag.
HwFilterEditor edit_hw_editor(const HardwareFilter& filter, std::size_t row);

// True while the list holds common filters: the tab is blocked.
bool hw_filters_blocked(const haldora_model::buses::BusSettings& settings);

// What pressing Add (or OK) did.
struct HwAcceptOutcome {
  bool changed = false;
  bool close_editor = false;
};
// Runs the hardware filter check on the editor's entry. A failure goes into
// the editor's message. A success replaces the edited row (mode Edit) or is
// appended (mode Add); the rows are renumbered, the list becomes a hardware
// filter list and the editor closes.
HwAcceptOutcome press_accept(haldora_model::buses::BusSettings& settings, HwFilterEditor& editor, std::uint8_t bus);

// The Extended glyph of `row`: the flag flipped is checked as an edit of
// the row; only a pass that gives another flag is stored. True when stored.
bool toggle_extended(std::vector<HardwareFilter>& filters, std::size_t row, std::uint8_t bus);

// Removes the selected filter and renumbers the rest; an emptied list is no
// hardware filter list any more. True when a filter was removed.
bool delete_filter(haldora_model::buses::BusSettings& settings, std::optional<std::size_t> selected);

// A message picked in the library: the entry becomes its identifier and
// Extended its flag; the message line is dropped.
void take_library_pick(HwFilterEditor& editor, const LibraryMessage& picked);

// One cell of a grid row; the column of a check glyph that was clicked (1
// Accept, 2 Extended).
std::optional<std::size_t> hw_filter_row(gui::DrawArea& area, const ImRect& cell, std::size_t column,
                                         const HardwareFilter& filter);

// The tool strip's New button, greyed while the list is full; true when
// clicked while it is not.
bool new_filter_button(gui::DrawArea& area, const ImRect& rect, bool list_full);

// Draws the tab in `tab` for CAN bus `bus`; true when the settings changed
// in this frame. The library list is empty unless the library panel shows.
bool hw_filters_tab(gui::DrawArea& area, HwFilterTabState& state, haldora_model::buses::BusSettings& settings,
                    std::span<const LibraryMessage> library, const ImRect& tab, std::uint8_t bus);

}  // namespace haldora::bus_editor::can_bus
