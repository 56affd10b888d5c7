#include "dock/frame_input.hpp"

#include <cmath>
#include <cstdio>

#include "haldora/editors/winforms.hpp"

namespace haldora::app {

using dock::DockSide;
using dock::PaneKind;
using dock::TabPlace;
using editors::winforms::rgb;

std::optional<ImVec2> first_press(const ImGuiContext& context) {
  const ImGuiIO& io = context.IO;
  for (int button = 0; button < IM_ARRAYSIZE(io.MouseClicked); ++button) {
    if (!io.MouseClicked[button]) continue;
    const ImVec2 at = io.MouseClickedPos[button];
    if (!ImGui::IsMousePosValid(&at)) return std::nullopt;
    return at;
  }
  return std::nullopt;
}

bool pointer_pressed_in(const ImGuiContext& context, const ImRect& rect) {
  const auto at = first_press(context);
  return at && dock::rect_holds(rect, *at);
}

void draw_separator(ImDrawList& painter, const ImRect& rect) {
  const float x0 = rect.Min.x + 0.5f;
  const float y0 = rect.Min.y + 0.5f;
  const float x1 = rect.Max.x - 0.5f;
  const float y1 = rect.Max.y - 0.5f;
  // Outer lines on the rectangle's edge, inner lines one pixel in.
  painter.AddLine({x0, y0}, {x1, y0}, rgb(0xA0A0A0));
  painter.AddLine({x0, y0}, {x0, y1}, rgb(0xA0A0A0));
  painter.AddLine({x0 + 1.0f, y0 + 1.0f}, {x1 - 1.0f, y0 + 1.0f}, rgb(0x696969));
  painter.AddLine({x0 + 1.0f, y0 + 1.0f}, {x0 + 1.0f, y1 - 1.0f}, rgb(0x696969));
  painter.AddLine({x0, y1}, {x1, y1}, rgb(0xFFFFFF));
  painter.AddLine({x1, y0}, {x1, y1}, rgb(0xFFFFFF));
  painter.AddLine({x0 + 1.0f, y1 - 1.0f}, {x1 - 1.0f, y1 - 1.0f}, rgb(0xE3E3E3));
  painter.AddLine({x1 - 1.0f, y0 + 1.0f}, {x1 - 1.0f, y1 - 1.0f}, rgb(0xE3E3E3));
}

std::optional<std::pair<DockSide, std::vector<PaneKind>>> next_listed_pane(SideCursor& cursor,
                                                                           const dock::DockState& state) {
  constexpr DockSide kOrder[] = {DockSide::Left, DockSide::Right, DockSide::Top, DockSide::Bottom};
  while (cursor.next < 4) {
    const DockSide side = kOrder[cursor.next++];
    std::vector<PaneKind> panes;
    for (const PaneKind& pane : dock::standard_panes()) {
      if (dock::tab_place(state, pane) != TabPlace::AutoHide) continue;
      const auto edge = state.edges.find(pane);
      if ((edge == state.edges.end() ? DockSide::Left : edge->second) == side) panes.push_back(pane);
    }
    if (!panes.empty()) return std::pair{side, std::move(panes)};
  }
  return std::nullopt;
}

}  // namespace haldora::app

namespace haldora::dock::toolkit {

namespace {
// The context memory key of the frame in which a key was taken.
constexpr std::uint64_t kConsumedKeyBase = 0x646f636b2d6b6579ull;
struct ConsumedFrame {
  int frame = -1;
};
}  // namespace

bool consume_key(gui::GuiContext& context, ImGuiKey key) {
  const ImGuiIO& io = ImGui::GetIO();
  const int index = io.KeyMap[key];
  if (index < 0 || index >= IM_ARRAYSIZE(io.KeysDown)) return false;
  if (!io.KeysDown[index] || io.KeysDownDuration[index] != 0.0f) return false;
  if (io.KeyAlt || io.KeyCtrl || io.KeyShift) return false;
  const std::uint64_t id = kConsumedKeyBase + static_cast<std::uint64_t>(key);
  const int frame = ImGui::GetFrameCount();
  if (const auto taken = context.memory().read<ConsumedFrame>(id); taken && taken->frame == frame) return false;
  context.memory().insert(id, ConsumedFrame{frame});
  return true;
}

std::optional<PressDrag> primary_drag_beyond(ImGuiID widget, float threshold) {
  const ImGuiIO& io = ImGui::GetIO();
  if (widget == 0 || ImGui::GetActiveID() != widget || !io.MouseDown[0]) return std::nullopt;
  const ImVec2 origin = io.MouseClickedPos[0];
  const ImVec2 pointer = io.MousePos;
  if (!ImGui::IsMousePosValid(&origin) || !ImGui::IsMousePosValid(&pointer)) return std::nullopt;
  const float dx = pointer.x - origin.x;
  const float dy = pointer.y - origin.y;
  if (std::sqrt(dx * dx + dy * dy) <= threshold) return std::nullopt;
  return PressDrag{origin, pointer};
}

ImGuiWindow* top_most_window(const ImGuiContext& context) {
  constexpr ImGuiWindowFlags kNotOrdinary = ImGuiWindowFlags_ChildWindow | ImGuiWindowFlags_Popup |
                                            ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildMenu |
                                            ImGuiWindowFlags_Modal;
  for (int i = context.Windows.Size - 1; i >= 0; --i) {
    ImGuiWindow* window = context.Windows[i];
    if ((window->Flags & kNotOrdinary) != 0) continue;
    if (!window->Active && !window->WasActive) continue;
    return window;
  }
  return nullptr;
}

void window_name(ImGuiID id, char (&name)[32]) { std::snprintf(name, sizeof name, "###dock%08X", id); }

ImGuiID window_id_of(ImGuiID id) {
  char name[32];
  window_name(id, name);
  return ImHashStr(name);
}

}  // namespace haldora::dock::toolkit
