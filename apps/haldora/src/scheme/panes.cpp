/*
 * Draws the tools pane and the configuration pane and carries the user's choices between them. The
 * panes share no variables: tools_pane leaves the hovered tool and a dropped item as notes in the
 * context's memory, stamped with the frame number, and configuration_pane turns them into a
 * highlight and a delete action while they are fresh. It also keeps track of the open item editor
 * and closes it on a press outside. The decisions sit in small functions that draw nothing, and
 * the project itself is changed through hooks.
 */
#include "scheme/panes.hpp"

#include <array>
#include <cstring>

#include "haldora/editors/winforms.hpp"
#include "haldora/i18n.hpp"
#include "haldora/icons/greyed.hpp"

namespace haldora::scheme {

namespace wf = haldora::editors::winforms;

namespace {

// Indexed by ToolKind, so the order must follow the tool numbers: tool 3 gives code 19 and tool 4
// gives code 5. An entry left out at the end would become code 0 without a compile error.
constexpr std::array<std::uint8_t, kToolCount> kToolElements = {0,  17, 18, 19, 5,  15, 29, 30, 20, 10,
                                                                21, 22, 23, 33, 34, 26, 24, 25, 32};
// The element codes for which an editor can be opened. It is searched from start to end, so the
// order does not matter.
constexpr std::array<std::uint8_t, 15> kEditorElements = {10, 15, 18, 19, 20, 21, 22, 23, 25, 26, 27, 28, 30, 33, 34};

// Kind and index must both match. The pointer refers into the caller's vector and is valid only
// until that vector changes; null means that the interface is not there.
const SchemeInterface* find_interface(const std::vector<SchemeInterface>& interfaces, const PendingSelection& selection) {
  for (const SchemeInterface& candidate : interfaces)
    if (candidate.kind == selection.interface_kind && candidate.index == selection.interface_index) return &candidate;
  return nullptr;
}

std::optional<ToolKind> dragged_tool() {
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  // The type name and the size are both checked before the payload is read, so a drag of something
  // else counts as no tool.
  if (payload == nullptr || !payload->IsDataType(kToolPayload) || payload->DataSize != 1) return std::nullopt;
  return *static_cast<const ToolKind*>(payload->Data);
}

std::optional<SchemeItemRef> dragged_item() {
  const ImGuiPayload* payload = ImGui::GetDragDropPayload();
  if (payload == nullptr || !payload->IsDataType(kSchemeItemPayload) ||
      payload->DataSize != static_cast<int>(sizeof(SchemeItemRef)))
    return std::nullopt;
  SchemeItemRef item;
  // Copied bytewise, because the payload buffer need not be aligned for this type.
  std::memcpy(&item, payload->Data, sizeof item);
  return item;
}

bool any_release() {
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button)
    if (ImGui::IsMouseReleased(button)) return true;
  return false;
}

bool any_press() {
  for (int button = 0; button < ImGuiMouseButton_COUNT; ++button)
    if (ImGui::IsMouseClicked(button)) return true;
  return false;
}

// A window above the docked panes under the pointer: a popup, a tooltip, a
// modal, or a window of its own (a floating pane).
bool layer_under_pointer() {
  const ImGuiWindow* hovered = GImGui->HoveredWindow;
  if (hovered == nullptr) return false;
  // The root is used because a child area has flags of its own and would hide that it lies inside
  // a popup.
  const ImGuiWindow* root = hovered->RootWindow;
  if ((root->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Modal)) != 0) return true;
  // The answer depends on the window being drawn, so this must be called while the pane's window
  // is current. Child areas of the pane share its root and do not count as a layer.
  const ImGuiWindow* current = ImGui::GetCurrentWindow();
  return current != nullptr && root != current->RootWindow;
}

std::uint8_t selected_code(const PendingSelection& selection, const std::vector<SchemeInterface>& interfaces) {
  const SchemeInterface* found = find_interface(interfaces, selection);
  if (found == nullptr || selection.element_index >= found->element_codes.size()) return kNoElement;
  return found->element_codes[static_cast<std::size_t>(selection.element_index)];
}

}  // namespace

// Values from kToolCount upwards do not index the table and give kNoElement.
std::uint8_t tool_element_code(ToolKind tool) { return tool < kToolCount ? kToolElements[tool] : kNoElement; }

bool element_has_editor(std::uint8_t code) {
  for (std::uint8_t editor : kEditorElements)
    if (editor == code) return true;
  return false;
}

// Writer and reader must use the same key, so both notes get theirs from these functions.
std::uint64_t hover_key() { return ImHashStr("haldora.tools.hover"); }
std::uint64_t remove_key() { return ImHashStr("haldora.tools.remove"); }

// Writes the note even when the tool is unchanged, since the reader drops notes with an old frame
// number. The result is true only for a first note or another tool, so that a resting pointer does
// not cause endless repaints.
bool write_hover(gui::GuiContext& context, ToolKind tool, int frame) {
  const std::optional<ToolHover> old = context.memory().read<ToolHover>(hover_key());
  context.memory().insert(hover_key(), ToolHover{tool, frame});
  return !old || old->tool != tool;
}

void write_removal(gui::GuiContext& context, const SchemeItemRef& item, int frame) {
  context.memory().insert(remove_key(), ToolRemoval{item, frame});
}

// Drops a selection whose target has gone, for example after a deletion: element index 4 in an
// interface with four elements becomes level 0. The other fields stay as they were, and levels
// other than 1 and 2 pass unchecked.
PendingSelection checked_selection(const PendingSelection& selection, const std::vector<SchemeInterface>& interfaces) {
  PendingSelection checked = selection;
  if (selection.level == 1 && find_interface(interfaces, selection) == nullptr) checked.level = 0;
  if (selection.level == 2) {
    const SchemeInterface* found = find_interface(interfaces, selection);
    if (found == nullptr || selection.element_index >= found->element_codes.size()) checked.level = 0;
  }
  return checked;
}

// A dragged tool wins over a hovered one, and a hover counts only while its note is fresh. Nothing
// is highlighted in a project that cannot be edited.
std::uint8_t highlighted_code(std::optional<ToolKind> dragged, std::optional<ToolHover> hover, int now, bool editable) {
  if (!editable) return kNoElement;
  if (dragged) return tool_element_code(*dragged);
  if (hover && fresh(hover->frame, now)) return tool_element_code(hover->tool);
  return kNoElement;
}

std::uint8_t dragged_code(std::optional<ToolKind> dragged, bool editable) {
  return editable && dragged ? tool_element_code(*dragged) : kNoElement;
}

std::optional<ProjectAction> take_removal(gui::GuiContext& context, int now, bool editable) {
  // The note is taken out of memory before it is judged, so a refused removal cannot take effect
  // in a later frame.
  const std::optional<ToolRemoval> removal = context.memory().take<ToolRemoval>(remove_key());
  if (!removal || !fresh(removal->frame, now) || removal->item.element >= 254 || !editable) return std::nullopt;
  return ProjectAction{project::action::DeleteItem{removal->item.interface_byte, removal->item.element,
                                                   removal->item.sub_index}};
}

// Level 1 always has an editor, level 2 depends on the element's code, and level 3 has one unless
// the interface index is 1.
bool opens_editor(const PendingSelection& selection, const std::vector<SchemeInterface>& interfaces) {
  switch (selection.level) {
    case 1:
      return true;
    case 2:
      return element_has_editor(selected_code(selection, interfaces));
    case 3:
      return selection.interface_index != 1;
    default:
      return false;
  }
}

// The press must be at a known position, outside the popup and not on a layer above the panes.
// Without a known popup rectangle, any such press closes it.
bool press_closes_popup(bool editor_open, bool pressed, bool pointer_known, ImVec2 pointer,
                        const std::optional<ImRect>& popup, bool layer) {
  if (!editor_open || !pressed || !pointer_known || layer) return false;
  return !(popup.has_value() && popup->Contains(pointer));
}

ToolsPaneDrawn tools_pane(gui::GuiContext& context, const ImRect& pane, const ToolsHooks& hooks) {
  ToolsPaneDrawn drawn;
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  painter.AddRectFilled(pane.Min, pane.Max, wf::rgb(0xFFFFFF));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
  ImGui::Dummy({0.0f, 18.0f});
  // The "CAN" caption band.
  const ImVec2 band = ImGui::GetCursorScreenPos();
  // Centres the caption vertically in the 20-pixel band: a 14-pixel font starts 3 pixels down.
  painter.AddText({band.x + 5.0f, band.y + (20.0f - ImGui::GetFontSize()) * 0.5f}, wf::rgb(0x000000),
                  i18n::tr("CAN"));
  ImGui::Dummy({pane.GetWidth(), 20.0f});

  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 10.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, 12.0f);
  if (ImGui::BeginChild("##tools_palette", {0.0f, 0.0f}, false, ImGuiWindowFlags_None)) {
    drawn.tool = hooks.tools_palette ? hooks.tools_palette() : kNoTool;
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stands outside the
  // condition.
  ImGui::EndChild();
  // Removes the scrollbar and grab sizes only; the item spacing pushed first stays until the end
  // of the function.
  ImGui::PopStyleVar(2);

  if (const auto tool = dragged_tool()) {
    drawn.tool = *tool;
    // Replaces just the plain arrow, so a cursor that was already set for this frame is kept.
    if (ImGui::GetMouseCursor() == ImGuiMouseCursor_Arrow) ImGui::SetMouseCursor(ImGuiMouseCursor_NotAllowed);
  }
  // The configuration pane shows the highlight, so a change of tool needs another frame to become
  // visible.
  if (write_hover(context, drawn.tool, ImGui::GetFrameCount())) context.request_repaint();

  if (const auto item = dragged_item()) {
    ImRect zone = pane;
    // Shrinks the zone by one pixel on each side, so that the 2-pixel border, drawn centred on the
    // edge, stays inside the pane.
    zone.Expand(-1.0f);
    const bool inside = zone.Contains(ImGui::GetIO().MousePos);
    drawn.drop_zone = true;
    drawn.zone_alpha = drop_zone_alpha(inside);
    // The foreground list lies above all windows, so the palette does not cover the drop zone.
    ImDrawList& top = *ImGui::GetForegroundDrawList();
    top.AddRectFilled(zone.Min, zone.Max, IM_COL32(180, 222, 219, drawn.zone_alpha));
    top.AddRect(zone.Min, zone.Max, wf::rgb(0x1DA099), 0.0f, 0, 2.0f);
    const ImVec2 centre = zone.GetCenter();
    icons::IconImage icon;
    icon.address = "haldora-icon://FenwyrApps.Forms.FormConfigScheme/deleteToolStripMenuItem.Image";
    icon.size = 32.0f;
    icons::paint_image(context, icon, ImRect({centre.x - 16.0f, centre.y - 38.0f}, {centre.x + 16.0f, centre.y - 6.0f}),
                       ImGui::GetIO().DisplayFramebufferScale.x);
    const char* text = i18n::tr("Drop here to delete it\nfrom the configuration");
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(14.0f, FLT_MAX, 0.0f, text);
    top.AddText(ImGui::GetFont(), 14.0f, {centre.x - size.x * 0.5f, centre.y + 12.0f}, wf::rgb(0x000000), text);
    if (inside) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      if (any_release()) {
        // Ends the drag here, so that no later drop target takes the same item. The deletion
        // itself is left to configuration_pane, which finds the note.
        ImGui::ClearDragDrop();
        write_removal(context, *item, ImGui::GetFrameCount());
        context.request_repaint();
      }
    }
  }
  ImGui::PopStyleVar();
  return drawn;
}

void configuration_pane(gui::GuiContext& context, SchemeWindow& window, const SchemeHooks& hooks) {
  const int now = ImGui::GetFrameCount();
  // Comes first, since the drawing and the editor logic below rely on a selection that still
  // exists.
  window.selection = checked_selection(window.selection, window.interfaces);
  const bool editable = hooks.project_editable && hooks.project_editable();
  const std::optional<ToolKind> tool = dragged_tool();

  SchemeFrameInput input;
  input.selection = window.selection;
  input.highlighted = highlighted_code(tool, context.memory().read<ToolHover>(hover_key()), now, editable);
  input.dragged = dragged_code(tool, editable);
  input.editable = editable;
  // A removal from the tools pane enters as this frame's action and takes the same way to
  // apply_action as the others.
  input.action = take_removal(context, now, editable);
  input.released = any_release();
  input.options[0] = window.options[0];
  input.options[1] = window.options[1];

  const ImVec2 top = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::GetWindowDrawList()->AddRectFilled(top, {top.x + avail.x, top.y + avail.y}, wf::rgb(0xFFFFFF));
  ImGui::Dummy({0.0f, 16.0f});
  if (ImGui::BeginChild("##configuration_scheme", {0.0f, 0.0f}, false)) {
    // The points tested below are not set in this function, so without this hook no editor is
    // opened.
    if (hooks.scheme_contents) hooks.scheme_contents(input);
  }
  ImGui::EndChild();

  // The request is cleared whether or not it can be met, so it does not open an editor
  // unexpectedly in a later frame.
  const bool request = std::exchange(window.open_selection_editor, false);
  if (request && input.selection_point && opens_editor(window.selection, window.interfaces) && hooks.open_item_editor) {
    hooks.open_item_editor(window.selection, *input.selection_point);
    window.open_editor = OpenEditor{window.selection.level, 0};
  }

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Runs before the action is handled, so one press on another item can close the old editor and
  // open the new one in the same frame.
  if (press_closes_popup(window.open_editor.has_value(), any_press(), ImGui::IsMousePosValid(&mouse), mouse,
                         window.popup_rect, layer_under_pointer())) {
    // Must come before the reset below, while the editor still counts as open.
    if (window.open_editor->kind == 3 && window.open_editor->sub_kind == 2 && hooks.show_bus_popup) hooks.show_bus_popup();
    if (hooks.take_pending_selection) hooks.take_pending_selection();
    window.open_editor.reset();
  }

  if (input.action) {
    const ProjectAction& action = *input.action;
    const auto* select = std::get_if<project::action::SelectItem>(&action);
    // Only a selection with a known point touches the editor state; a deletion goes straight to
    // apply_action.
    if (select != nullptr && input.action_point) {
      if (opens_editor(select->selection, window.interfaces)) {
        if (hooks.open_item_editor) hooks.open_item_editor(select->selection, *input.action_point);
        // Known as open, so that a press outside it closes it.
        window.open_editor = OpenEditor{select->selection.level, 0};
      } else {
        // The newly selected item has no editor, so the one of the previous item no longer counts
        // as open.
        window.open_editor.reset();
      }
    }
    if (hooks.apply_action) hooks.apply_action(action);
  }
  if (hooks.show_bus_popup) hooks.show_bus_popup();
}

}  // namespace haldora::scheme
