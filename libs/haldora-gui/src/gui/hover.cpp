#include "haldora/gui/hover.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "haldora/gui/fonts.hpp"

namespace haldora::gui {

namespace {

// A control taller than this is not one of a row of buttons (a chart, a
// list, a panel): the box keeps clear of the pointer instead.
constexpr float kTallestRow = 64.0f;
// The pointer's arrow, which a box placed by the pointer keeps clear of.
constexpr float kPointerHeight = 20.0f;
// Between the row and the box.
constexpr float kGap = 2.0f;

// The size the toolkit gives the hover window this frame: what its content
// took last frame with the window's padding around it. None when the window
// is not reused from the last frame (the toolkit then hides it for a frame
// while it measures it), or was already begun in this frame.
std::optional<ImVec2> reused_box_size() {
  const ImGuiContext& g = *GImGui;
  // The toolkit's own name of the hover window.
  char name[24];
  std::snprintf(name, sizeof name, "##Tooltip_%02d", g.TooltipOverrideCount);
  const ImGuiWindow* window = ImGui::FindWindowByName(name);
  if (window == nullptr || window->LastFrameActive != g.FrameCount - 1) return std::nullopt;
  const ImVec2 content{ImFloor(window->DC.CursorMaxPos.x - window->DC.CursorStartPos.x),
                       ImFloor(window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y)};
  return ImVec2{content.x + g.Style.WindowPadding.x * 2.0f, content.y + g.Style.WindowPadding.y * 2.0f};
}

}  // namespace

ImVec2 hover_box_place(const ImRect& item, ImVec2 pointer, ImVec2 size, const ImRect& screen) {
  const bool row = item.Contains(pointer) && item.GetHeight() <= kTallestRow;
  const ImRect kept = row ? item : ImRect(pointer, pointer);
  // Under the row and under the pointer's arrow, as desktop hover texts sit.
  const float below = std::max(kept.Max.y, pointer.y + kPointerHeight) + kGap;
  const float above = kept.Min.y - kGap - size.y;
  float y = below;
  if (below + size.y > screen.Max.y) {
    // No room under the row: over it when that fits, else on the side with
    // more room, pushed inside the screen.
    const bool over = above >= screen.Min.y || kept.Min.y - screen.Min.y > screen.Max.y - below;
    y = over ? above : below;
  }
  y = std::clamp(y, screen.Min.y, std::max(screen.Min.y, screen.Max.y - size.y));
  const float x = std::clamp(pointer.x, screen.Min.x, std::max(screen.Min.x, screen.Max.x - size.x));
  return {x, y};
}

ImFont* hover_face() {
  ImFont* form = registered_form_font(*ImGui::GetIO().Fonts, kFormFontPoints[0]);
  return form != nullptr ? form : ImGui::GetFont();
}

ImFont* hover_bold_face() { return registered_form_bold_font(*ImGui::GetIO().Fonts); }

HoverBox::HoverBox() : keep_alpha_(GImGui->Style.Alpha) {
  GImGui->Style.Alpha = 1.0f;
  const ImGuiContext& g = *GImGui;
  // Dragged payloads place their own box by the pointer.
  if (!g.DragDropActive) {
    if (const std::optional<ImVec2> size = reused_box_size()) {
      const ImRect screen({0.0f, 0.0f}, g.IO.DisplaySize);
      ImGui::SetNextWindowPos(hover_box_place(g.LastItemData.Rect, g.IO.MousePos, *size, screen));
    }
  }
  ImGui::BeginTooltip();
  ImFont* face = hover_face();
  pushed_ = face != nullptr && face != ImGui::GetFont();
  if (pushed_) ImGui::PushFont(face);
}

HoverBox::~HoverBox() {
  if (pushed_) ImGui::PopFont();
  ImGui::EndTooltip();
  GImGui->Style.Alpha = keep_alpha_;
}

void hover_box(std::string_view text) {
  if (text.empty()) return;
  const HoverBox box;
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

}  // namespace haldora::gui
