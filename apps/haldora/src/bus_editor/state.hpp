#pragma once
// What the App keeps for the bus editor window: the pending selection with
// the window's position, the opening counter, the pages' state between
// frames, and the pages that other parts of the program draw in the window.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bus_editor/bit_timing/bit_timing.hpp"
#include "bus_editor/lin_page.hpp"
#include "bus_editor/schedule/schedule.hpp"
#include "bus_editor/filters/page.hpp"
#include "bus_editor/can_bus/hw_filters.hpp"
#include "bus_editor/j1939/page.hpp"
#include "bus_editor/selection.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project.hpp"
#include "haldora_services/rsa_keys.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::bus_editor {

// The pages' state between frames; reset each time a window is requested
// and each time it closes.
struct BusEditorState {
  // The CAN filters page of the open bus.
  filters::CanFiltersPageState can_filters;
  // The last error of applying a bit timing, shown on the CAN bus form.
  std::optional<std::string> apply_error;
  // The copy of the bus's CAN settings that the CAN bus form edits.
  std::optional<haldora_model::buses::BusSettings> can_edit_copy;
  // The CAN bus form's tab: 0 "Settings", 1 "HW Filters".
  std::uint8_t can_tab = 0;
  // The LIN schedule page's selected slot row.
  schedule::SchedulePageState lin_schedule_page;
  // The LIN bus page's values while they are edited; made from the bus on
  // the page's first frame.
  std::optional<LinPageState> lin_page;
  // The J1939 page of the open bus.
  j1939::J1939PageState j1939;
  // The CAN bus form's "HW Filters" tab.
  can_bus::HwFilterTabState hw_filters;
  // The CAN bus form's open Bit Timing window, and the frame it first
  // showed in (none until it has shown once).
  std::optional<bit_timing::BitTimingState> bit_timing;
  std::optional<int> bit_timing_opened_at;
};

// The item the project's settings panel edits: a module of an interface
// (kind 0) or another project item by its number (kind 1).
struct ItemReference {
  std::uint8_t kind = 0;
  std::uint8_t interface_index = 0;  // kind 1: the item's number
  std::uint8_t module_kind = 0;
  std::uint8_t interface_kind = 0;
  std::uint64_t module_position = 0;
  friend bool operator==(const ItemReference&, const ItemReference&) = default;
};

// What the XCP panel reports for a frame.
struct XcpPanelOutcome {
  bool changed = false;
  bool close = false;
};

// A page body: draws into the area and reserves its size in the window's
// layout; true when it changed the project in this frame.
using PageBody = std::function<bool(app::App&, gui::DrawArea&, const BusEditorSelection&)>;

// The pages and panels other parts of the program provide; an empty entry
// draws nothing.
struct EditorPages {
  // The configuration summary of the project (the project itself selected).
  std::function<void(app::App&, gui::DrawArea&)> summary;
  PageBody can_form;     // a Can bus
  PageBody lin_page;     // a Lin bus
  PageBody can_filters;  // the Filter module of a Can bus
  PageBody j1939;        // the J1939 module of a Can bus
  // The Schedule module of a Lin bus; it sets the flag to ask for an LDF.
  std::function<bool(app::App&, gui::DrawArea&, const BusEditorSelection&, bool& ldf_request)> lin_schedules;
  // The XCP module of a Can or CANFD bus, drawn at the window's position
  // in place of the window.
  std::function<XcpPanelOutcome(app::App&, gui::DrawArea&, const BusEditorSelection&, ImVec2 at)> xcp_panel;
  // Removes the XCP panel's state from the context memory.
  std::function<void(gui::GuiContext&)> forget_xcp_panel;
  // The settings panel of any other item; the logger keys are only lent.
  std::function<bool(gui::DrawArea&, haldora_model::project::Project&, const ItemReference&,
                     const std::vector<haldora_services::rsa_keys::LoggerKey>&)>
      item_settings;
  // The title the settings panel of an item carries, empty when it has none.
  std::function<std::string(const haldora_model::project::Project&, const ItemReference&)> item_title;
  // The database file picker in LIN mode.
  std::function<void(app::App&)> open_lin_database_picker;
};

// The pages the bus editor draws itself; the others stay empty until their
// owners fill them.
EditorPages bus_editor_pages();

struct BusEditorFields {
  // The selection the window was requested for; kind 255 while none is.
  BusEditorSelection pending{kNoWindow, 0, 0, 0};
  // Where the window's top-left corner goes (screen points).
  ImVec2 position{0.0f, 0.0f};
  // Raised on every request: each opening has a toolkit identity of its
  // own and starts with fresh widget memory.
  std::uint64_t counter = 0;
  BusEditorState state;
  EditorPages pages = bus_editor_pages();
};

}  // namespace haldora::bus_editor
