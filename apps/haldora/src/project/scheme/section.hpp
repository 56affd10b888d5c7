#pragma once
// The module scheme's sections: boxes for the logger interfaces with their
// modules as chips, tools dropped on a box, chips clicked, dragged back to
// the Tools pane or deleted from their menu. A section never changes the
// project: what the user asks for is left as the state's one pending action,
// which the pane's host applies after the frame.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bus_editor/selection.hpp"
#include "haldora/gui/context.hpp"
#include "haldora_model/project.hpp"
#include "project/action.hpp"
#include "project/scheme/layout.hpp"
#include "project/scheme_items.hpp"

namespace haldora::project::scheme {

// The module scheme calls an item a module.
using ModuleKind = SchemeItemKind;

// The number of the kind's chip picture in the scheme's 24-point image list
// (0 for a byte outside the table).
std::uint8_t module_image(std::uint8_t kind);
// Whether a click on a chip of the kind selects the module (Log All and
// Errors are only flags and have nothing to open).
bool opens_settings(std::uint8_t kind);

// One box of a scheme section: its English title, the width it asks for,
// its interface, and whether it starts with a Bus chip.
struct SchemeBox {
  std::string title;
  float width = 234.0f;
  InterfaceRef interface;
  bool bus = false;
  friend bool operator==(const SchemeBox&, const SchemeBox&) = default;
};
// The box of an interface of scheme_boxes or scheme_output_box: "CAN0" to
// "CAN3", "Channels" (474 wide), "LIN0" and "LIN1", "Partition " and the
// index, "Output"; the CAN and LIN boxes have the Bus chip.
SchemeBox scheme_box(const InterfaceRef& interface);
std::vector<SchemeBox> scheme_boxes_of(std::span<const InterfaceRef> interfaces);

// What the host lends the scheme for one frame. The sections and the
// Device Configuration box read the first fields and leave the rest.
struct SchemePaneState {
  bus_editor::BusEditorSelection selection;
  const haldora_model::project::Project* project = nullptr;
  std::optional<ProjectAction> pending_action;  // the last one of the frame wins
  std::optional<ImVec2> pending_anchor;         // beside the chip or tile that left it
  std::optional<ImVec2> selection_anchor;       // beside the chip that shows the selection
  std::optional<std::uint8_t> dragged_kind;     // the tool over the palette or dragged: lights boxes
  std::optional<std::uint8_t> drop_kind;        // the tool that a release over a box drops
  bool editable = false;
  std::uint8_t show_encrypt = 0;  // the Encrypt tile shows only for exactly 1
  bool show_triggers = false;
  bool released = false;  // a pointer button went up this frame
};

// One chip of a box: the Bus chip (tag 0) or a module (tag 1) with the
// interface that holds it.
struct SchemeEntry {
  std::uint8_t tag = 1;
  bool hardware_filter = false;  // Bus chip: the interface filters in hardware
  std::uint8_t kind = 0;         // module: its ModuleKind
  InterfaceRef interface;        // module: the interface holding it
  std::uint64_t position = 0;    // module: its place in that interface's list
  friend bool operator==(const SchemeEntry&, const SchemeEntry&) = default;
};
inline constexpr std::uint8_t kBusChip = 0;
inline constexpr std::uint8_t kModuleChip = 1;

// The chips of a box in order: the Bus chip of a bus box that holds modules,
// the interface's modules, and in the Channels box the Device modules of
// Custom 0 (which the Output box then leaves out).
std::vector<SchemeEntry> box_entries(const haldora_model::project::Project& project, const SchemeBox& box);

// Where a module of the kind dropped on the box goes: the box's own
// interface, but Device only from the Channels box, into Custom 0. None
// when that interface is missing or the box takes no Device.
std::optional<InterfaceRef> drop_target(const haldora_model::project::Project& project, const SchemeBox& box,
                                        std::uint8_t kind);
// Whether the box takes a module of the kind now.
bool box_accepts(const haldora_model::project::Project& project, const SchemeBox& box, std::uint8_t kind);

// The selection a chip stands for (kind 1 for the Bus chip, 2 for a module).
bus_editor::BusEditorSelection entry_selection(const SchemeBox& box, const SchemeEntry& entry);

// The chip picture: "FenwyrApps.Forms.FormConfigScheme/imageList24.ImageStream/"
// and two digits.
std::string chip_image(const SchemeEntry& entry);
// The chip's English caption.
std::string_view chip_caption(const SchemeEntry& entry);

inline constexpr const char* kDeleteHint = "Right-click, or drag it back to Tools, to delete it from the configuration";
inline constexpr const char* kDropHint = "+ Drop here";

// The section's open state lives in the GUI context's memory under this id.
std::uint64_t section_id(std::string_view title);
bool section_open(gui::GuiContext& context, std::string_view title);

// Lays the section out without drawing it (what scheme_section draws).
SectionLayout section_layout(gui::GuiContext& context, const SchemePaneState& state, std::string_view title,
                             float available, float min_height, std::span<const SchemeBox> boxes);

// Draws a section from the cursor across the available width and returns
// its height.
float scheme_section(gui::GuiContext& context, SchemePaneState& state, std::string_view title, float min_height,
                     std::span<const SchemeBox> boxes);

// The menu of a module chip (the last item): "Delete" leaves RemoveModule.
void module_context_menu(gui::GuiContext& context, SchemePaneState& state, const SchemeEntry& entry);

}  // namespace haldora::project::scheme
