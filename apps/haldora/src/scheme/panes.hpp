#pragma once
// The Tools and Configuration panes: the palette of configuration tools and
// the configuration scheme. They talk only through two short-lived entries
// of the GUI context's memory (the tool under the pointer, an element
// dropped on the Tools pane to delete it) and the toolkit's drag payload.
// The palette, the scheme drawing, the project actions and the bus editor
// belong to the project window; the panes reach them through hooks.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "bus_editor/selection.hpp"
#include "haldora/gui/context.hpp"
#include "project/action.hpp"

namespace haldora::scheme {

using ToolKind = std::uint8_t;
inline constexpr ToolKind kNoTool = 255;
inline constexpr std::uint8_t kNoElement = 255;
inline constexpr std::size_t kToolCount = 19;

// Drag payload types.
inline constexpr const char* kToolPayload = "haldora.tool";
inline constexpr const char* kSchemeItemPayload = "haldora.scheme-item";

// A dragged scheme item: its position in its interface's list, the
// interface's kind (254 and 255 are reserved: no item) and index.
struct SchemeItemRef {
  std::uint64_t sub_index = 0;
  std::uint8_t element = 0;  // the interface kind; 254 and 255 are reserved
  std::uint8_t interface_byte = 0;
};

// The scheme's element code of a palette tool; 255 for no tool.
std::uint8_t tool_element_code(ToolKind tool);
// Whether elements of this code open their settings in an editor.
bool element_has_editor(std::uint8_t code);

struct ToolHover {
  ToolKind tool = kNoTool;
  int frame = 0;
};
struct ToolRemoval {
  SchemeItemRef item;
  int frame = 0;
};
std::uint64_t hover_key();
std::uint64_t remove_key();
// Written the frame before or this frame.
inline bool fresh(int written, int now) { return written + 1 >= now; }

// Writes the hover entry; true when its tool changed (the scheme must be
// drawn again).
bool write_hover(gui::GuiContext& context, ToolKind tool, int frame);
void write_removal(gui::GuiContext& context, const SchemeItemRef& item, int frame);

// The tree's selection is the bus editor's: level 0 the project (nothing
// selected), 1 an interface, 2 an element of one, 3 a third kind.
using PendingSelection = bus_editor::BusEditorSelection;

struct SchemeInterface {
  std::uint8_t kind = 0;
  std::uint8_t index = 0;
  std::vector<std::uint8_t> element_codes;
};

// The project window's one action type; its variant index is the action's
// number (0 select, 2 remove).
using project::ProjectAction;
inline constexpr std::size_t kSelectAction = 0;
inline constexpr std::size_t kRemoveAction = 2;

// The selection with a vanished interface or element dropped (level 0).
PendingSelection checked_selection(const PendingSelection& selection, const std::vector<SchemeInterface>& interfaces);

// The highlighted element code: the dragged tool's, else a fresh hover's; 255
// when not editable.
std::uint8_t highlighted_code(std::optional<ToolKind> dragged, std::optional<ToolHover> hover, int now, bool editable);
std::uint8_t dragged_code(std::optional<ToolKind> dragged, bool editable);

// Takes the removal entry (it is emptied in any case) and turns a fresh one
// for a real item of an editable project into the remove action.
std::optional<ProjectAction> take_removal(gui::GuiContext& context, int now, bool editable);

// Whether the selection's editor opens (level 1 always, level 2 for codes with
// an editor, level 3 unless its interface byte is 1).
bool opens_editor(const PendingSelection& selection, const std::vector<SchemeInterface>& interfaces);

// A press closes the bus editor popup when one is open, the pointer is known,
// outside the popup's rectangle, and no window layer above the panes lies
// under it.
bool press_closes_popup(bool editor_open, bool pressed, bool pointer_known, ImVec2 pointer,
                        const std::optional<ImRect>& popup, bool layer_under_pointer);

// ---- The Tools pane ----

struct ToolsHooks {
  // Draws the palette; gives the tool under the pointer (255 none).
  std::function<ToolKind()> tools_palette;
};
struct ToolsPaneDrawn {
  ToolKind tool = kNoTool;
  bool drop_zone = false;
  int zone_alpha = 0;
};
// The fill alpha of the delete drop zone.
inline int drop_zone_alpha(bool pointer_inside) { return pointer_inside ? 230 : 170; }

ToolsPaneDrawn tools_pane(gui::GuiContext& context, const ImRect& pane, const ToolsHooks& hooks);

// ---- The Configuration pane ----

struct OpenEditor {
  std::uint8_t kind = 0;
  std::uint8_t sub_kind = 0;
};

// The parts of the project window the Configuration pane reads and writes.
struct SchemeWindow {
  PendingSelection selection;
  std::vector<SchemeInterface> interfaces;
  bool open_selection_editor = false;  // one-shot request
  std::optional<OpenEditor> open_editor;
  std::optional<ImRect> popup_rect;
  std::uint8_t options[2] = {0, 0};
};

// What the scheme drawer gets and leaves each frame.
struct SchemeFrameInput {
  PendingSelection selection;
  std::optional<ProjectAction> action;
  std::optional<ImVec2> action_point;
  std::optional<ImVec2> selection_point;
  std::uint8_t highlighted = kNoElement;
  std::uint8_t dragged = kNoElement;
  bool editable = false;
  std::uint8_t options[2] = {0, 0};
  bool released = false;
};

struct SchemeHooks {
  std::function<bool()> project_editable;
  std::function<void(SchemeFrameInput&)> scheme_contents;
  std::function<void(const ProjectAction&)> apply_action;
  std::function<void(const PendingSelection&, ImVec2)> open_item_editor;
  std::function<void()> show_bus_popup;
  std::function<void()> take_pending_selection;
};

void configuration_pane(gui::GuiContext& context, SchemeWindow& window, const SchemeHooks& hooks);

// What the App keeps for the Tools and Configuration panes.
struct SchemeFamily {
  ToolsHooks tools_hooks;
  SchemeWindow window;
  SchemeHooks hooks;
};

}  // namespace haldora::scheme
