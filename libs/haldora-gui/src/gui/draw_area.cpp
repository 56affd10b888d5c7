/*
 * Lets code draw and take input in rectangles of a Dear ImGui window. A DrawArea carries the
 * painter, clip, id seed, style and cursor, and child derives a narrower copy. interact registers
 * a rectangle as a toolkit item and turns the button behaviour into a Response, keeping the last
 * click and focus in the area's memory between passes. AreaInputScope and ClipScope change toolkit
 * state and put it back in their destructors, so they must end in reverse order of their creation.
 */
#include "haldora/gui/draw_area.hpp"

#include <algorithm>

namespace haldora::gui {
namespace {

// Per-widget records of `interact`, stored under the widget id mixed with a
// salt of their own so they never meet a widget's own records.
constexpr std::uint64_t kLastClickSalt = 0x6c617374636c6b00ull;
constexpr std::uint64_t kFocusSalt = 0x666f637573000000ull;

struct LastClick {
  double time = 0.0;
  ImVec2 at;
};

// Empty marker: its presence under a widget's key is the whole record that the widget had focus.
struct HadFocus {};

// Rectangles that do not meet give an empty result, not an inverted one: x spans 0 to 10 and 20 to
// 30 give Min 20 and Max 10, and Max is then raised to 20.
ImRect intersect(const ImRect& a, const ImRect& b) {
  ImRect r{ImMax(a.Min, b.Min), ImMin(a.Max, b.Max)};
  if (r.Max.x < r.Min.x) r.Max.x = r.Min.x;
  if (r.Max.y < r.Min.y) r.Max.y = r.Min.y;
  return r;
}

}  // namespace

AreaStyle AreaStyle::from_toolkit(const ImGuiStyle& style) {
  AreaStyle a;
  const ImU32 text = ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_Text]);
  a.noninteractive_fg = {1.0f, text};
  a.inactive_fg = {1.0f, text};
  a.hovered_fg = {1.0f, text};
  a.active_fg = {1.0f, text};
  a.open_fg = {1.0f, text};
  a.text_cursor = {1.0f, text};
  a.selection_fill = ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_TextSelectedBg]);
  a.selection_stroke = {1.0f, text};
  a.extreme_bg = ImGui::ColorConvertFloat4ToU32(style.Colors[ImGuiCol_FrameBg]);
  a.item_spacing = style.ItemSpacing;
  a.button_padding = style.FramePadding;
  a.interact_min_height = 0.0f;
  return a;
}

DrawArea::DrawArea(GuiContext& context, ImDrawList& painter, const ImRect& rect, const ImRect& clip, bool enabled,
                   ImGuiID id_seed)
    : context_(&context),
      painter_(&painter),
      rect_(rect),
      clip_(clip),
      enabled_(enabled),
      id_seed_(id_seed),
      style_(AreaStyle::from_toolkit(ImGui::GetStyle())),
      cursor_(rect.Min) {}

DrawArea DrawArea::current(GuiContext& context) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec4 clip = window->DrawList->_ClipRectStack.empty() ? ImVec4(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX)
                                                              : window->DrawList->_ClipRectStack.back();
  const bool enabled = (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
  DrawArea area(context, *window->DrawList, ImRect(window->Pos, ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y)), ImRect(clip), enabled,
                window->IDStack.back());
  // Drawing starts at the window's layout position, not at the window corner the constructor
  // chose.
  area.cursor_ = window->DC.CursorPos;
  return area;
}

// Painter, style and enabled state carry over. The clip is the overlap with the parent's, so a
// child reaching past its parent gains no clip area.
DrawArea DrawArea::child(const ImRect& rect, ImGuiID id) const {
  DrawArea c = *this;
  c.rect_ = rect;
  c.clip_ = intersect(rect, clip_);
  c.id_seed_ = id;
  c.cursor_ = rect.Min;
  return c;
}

ImGuiID DrawArea::make_id(std::string_view salt) const {
  return ImHashData(salt.data(), salt.size(), id_seed_);
}

ImGuiID DrawArea::make_id(std::string_view salt, std::uint64_t key) const {
  return ImHashData(&key, sizeof key, make_id(salt));
}

float DrawArea::pixels_per_point() const { return std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f); }

Response interact(const DrawArea& area, const ImRect& rect, ImGuiID id, Sense sense) {
  ImGuiContext& g = *GImGui;
  Response r;
  r.id = id;
  r.rect = rect;
  // Has to precede ItemAdd, which takes the disabled flag from the current item flags.
  const AreaInputScope input(area);
  const ImGuiItemFlags extra = sense == Sense::Hover ? (ImGuiItemFlags_NoNav | ImGuiItemFlags_NoTabStop) : 0;
  // A clipped item returns with only id and rect set, and its focus record is left as it was.
  if (!ImGui::ItemAdd(rect, id, nullptr, extra)) return r;
  // A held widget stays active while the pointer is away from it (a drag
  // leaves its rectangle at once); the toolkit drops an active id that no
  // item keeps alive on a pass.
  if (g.ActiveId == id) ImGui::KeepAliveID(id);
  if (sense == Sense::Hover || !area.enabled()) {
    r.hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    // A widget disabled while focused reports lost_focus once here, as its record is removed.
    if (!area.enabled()) track_focus(area, r, false);
    return r;
  }
  bool hovered = false;
  bool held = false;
  const bool activated = ImGui::ButtonBehavior(
      rect, id, &hovered, &held,
      static_cast<int>(ImGuiButtonFlags_PressedOnClickRelease) | ImGuiButtonFlags_MouseButtonLeft |
          ImGuiButtonFlags_MouseButtonRight);
  const ImGuiIO& io = g.IO;
  r.hovered = hovered;
  r.pressed = held && io.MouseDown[0];
  if (activated) {
    // ButtonBehavior reports one activation for either button, so the released button tells them
    // apart. Both released in one pass, or an activation by keyboard, count as a primary click.
    if (io.MouseReleased[1] && !io.MouseReleased[0]) {
      r.secondary_clicked = true;
    } else {
      r.clicked = true;
    }
  }
  if (held) r.press_origin = io.MouseClickedPos[io.MouseDown[1] && !io.MouseDown[0] ? 1 : 0];
  if (sense == Sense::ClickAndDrag && r.pressed && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) r.dragged = true;

  // A pointer click that follows the last one on this widget closely in
  // time and place is its double click; counted when the button goes up.
  if (r.clicked && io.MouseReleased[0]) {
    const std::uint64_t key = static_cast<std::uint64_t>(id) ^ kLastClickSalt;
    const auto last = area.memory().read<LastClick>(key);
    const float max_dist = io.MouseDoubleClickMaxDist;
    if (last && g.Time - last->time <= io.MouseDoubleClickTime && ImLengthSqr(ImVec2(io.MousePos.x - last->at.x, io.MousePos.y - last->at.y)) <= max_dist * max_dist) {
      r.double_clicked = true;
      // Dropping the record makes a third quick click start a new pair: with a limit of 0.3 s,
      // clicks at 0.0, 0.2 and 0.4 s give one double click, at 0.2.
      area.memory().remove<LastClick>(key);
    } else {
      area.memory().insert(key, LastClick{g.Time, io.MousePos});
    }
  }
  track_focus(area, r, g.NavId == id && g.NavWindow == g.CurrentWindow);
  return r;
}

// Reports a change only on the pass where it happens: focus of true, true, false gives gained,
// nothing, then lost.
void track_focus(const DrawArea& area, Response& response, bool focused_now) {
  const std::uint64_t key = static_cast<std::uint64_t>(response.id) ^ kFocusSalt;
  response.has_focus = focused_now;
  if (focused_now) {
    if (!area.memory().read<HadFocus>(key)) {
      response.gained_focus = true;
      area.memory().insert(key, HadFocus{});
    }
  } else if (area.memory().remove<HadFocus>(key)) {
    response.lost_focus = true;
  }
}

AreaInputScope::AreaInputScope(const DrawArea& area) : saved_(GImGui->CurrentItemFlags) {
  if (area.enabled()) return;
  ImGuiContext& g = *GImGui;
  g.CurrentItemFlags |= ImGuiItemFlags_Disabled;
  // Without the stack's top, an EndDisabled inside would take the flags back
  // from it, enabled, and put back a style alpha the toolkit never saved (0,
  // every later window then hidden).
  if (!g.ItemFlagsStack.empty()) {
    depth_ = g.ItemFlagsStack.Size;
    saved_top_ = g.ItemFlagsStack.back();
    g.ItemFlagsStack.back() |= ImGuiItemFlags_Disabled;
  }
}

AreaInputScope::~AreaInputScope() {
  ImGuiContext& g = *GImGui;
  g.CurrentItemFlags = saved_;
  // At any other depth the top entry belongs to a different scope and must not be overwritten.
  if (depth_ > 0 && g.ItemFlagsStack.Size == depth_) g.ItemFlagsStack.back() = saved_top_;
}

ClipScope::ClipScope(const DrawArea& area, const ImRect& rect) : painter_(&area.painter()) {
  // The toolkit's own clip push and pop copy the list's top clip into the window's ClipRect. Such
  // a call inside this scope would leave this clip there afterwards, so the window's value is
  // saved when the painter is its draw list.
  if (GImGui && GImGui->CurrentWindow && GImGui->CurrentWindow->DrawList == painter_) {
    window_ = GImGui->CurrentWindow;
    window_clip_ = window_->ClipRect;
  }
  const ImRect clip = intersect(rect, area.clip());
  // The false keeps the painter from intersecting with its current clip; the area's clip has
  // already been applied.
  painter_->PushClipRect(clip.Min, clip.Max, false);
}

ClipScope::~ClipScope() {
  painter_->PopClipRect();
  if (window_) window_->ClipRect = window_clip_;
}

}  // namespace haldora::gui
