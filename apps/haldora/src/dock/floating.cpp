#include "dock/floating.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "dock/caption_button.hpp"
#include "dock/frame_input.hpp"
#include "dock/palette.hpp"
#include "dock/pane_frame.hpp"
#include "dock/registry.hpp"
#include "dock/show.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/turned_text.hpp"

namespace haldora::dock {

namespace {

constexpr ImU32 kStripFill = palette::kStrip;
constexpr ImU32 kButtonShown = palette::kHover;
constexpr ImU32 kButtonFill = palette::kWhite;
constexpr ImU32 kBorder = palette::kBorder;
constexpr ImU32 kTitle = palette::kDarkText;
constexpr ImU32 kFocusedBorder = palette::kAccent;
constexpr float kStripFont = 12.0f;
const ImVec2 kMinWindow{160.0f, 80.0f};

// A shadow beside a window: the toolkit has no blur, so a few translucent
// bands fade out from the window's edge (50/255 at the edge).
void draw_shadow(ImDrawList& painter, const ImRect& rect, ImVec2 offset) {
  painter.PushClipRectFullScreen();
  constexpr int kBands = 4;
  for (int i = 0; i < kBands; ++i) {
    const float grow = 2.0f * static_cast<float>(i);
    const int alpha = 50 / (i + 1);
    const ImRect r(rect.Min.x + offset.x - grow, rect.Min.y + offset.y - grow, rect.Max.x + offset.x + grow,
                   rect.Max.y + offset.y + grow);
    // Only the parts outside the window: the window's own fill is drawn
    // before this and must stay clean.
    const ImU32 colour = IM_COL32(0, 0, 0, alpha);
    painter.AddRectFilled(ImVec2(rect.Max.x, r.Min.y), ImVec2(r.Max.x, r.Max.y), colour);
    painter.AddRectFilled(ImVec2(r.Min.x, rect.Max.y), ImVec2(rect.Max.x, r.Max.y), colour);
    if (r.Min.x < rect.Min.x) painter.AddRectFilled(ImVec2(r.Min.x, r.Min.y), ImVec2(rect.Min.x, rect.Max.y), colour);
    if (r.Min.y < rect.Min.y) painter.AddRectFilled(ImVec2(rect.Min.x, r.Min.y), ImVec2(rect.Max.x, rect.Min.y), colour);
  }
  painter.PopClipRect();
}

// A title down a strip's button, from `top`, its right edge at `right`: a
// Latin one turned a quarter clockwise (it reads from top to bottom), a
// Chinese one upright, its characters one under another.
void add_vertical_text(ImDrawList& painter, float right, float top, ImU32 colour, const std::string& text) {
  editors::winforms::add_column_label(painter, ImGui::GetFont(), kStripFont, right - kStripFont * 0.5f, top, colour,
                                      text, editors::winforms::QuarterTurn::Clockwise);
}

const AutoHideStrip* strip_of(const std::vector<AutoHideStrip>& strips, DockSide side) {
  for (const AutoHideStrip& strip : strips)
    if (strip.side == side) return &strip;
  return nullptr;
}

}  // namespace

std::pair<std::vector<AutoHideStrip>, ImRect> auto_hide_strips(DockState& state, const ImRect& area,
                                                               app::PaneViewer& viewer) {
  std::vector<AutoHideStrip> strips;
  ImRect r = area;
  app::SideCursor cursor;
  while (auto listed = app::next_listed_pane(cursor, state)) {
    AutoHideStrip strip{listed->first, {}, std::move(listed->second)};
    switch (strip.side) {
      case DockSide::Left: strip.rect = ImRect(r.Min.x, r.Min.y, r.Min.x + kStripThickness, r.Max.y); r.Min.x += kStripThickness; break;
      case DockSide::Right: strip.rect = ImRect(r.Max.x - kStripThickness, r.Min.y, r.Max.x, r.Max.y); r.Max.x -= kStripThickness; break;
      case DockSide::Top: strip.rect = ImRect(r.Min.x, r.Min.y, r.Max.x, r.Min.y + kStripThickness); r.Min.y += kStripThickness; break;
      case DockSide::Bottom: strip.rect = ImRect(r.Min.x, r.Max.y - kStripThickness, r.Max.x, r.Max.y); r.Max.y -= kStripThickness; break;
    }
    strips.push_back(std::move(strip));
  }

  ImDrawList& painter = *ImGui::GetWindowDrawList();
  ImFont* font = ImGui::GetFont();
  for (const AutoHideStrip& strip : strips) {
    painter.AddRectFilled(strip.rect.Min, strip.rect.Max, kStripFill);
    const bool vertical = strip.side == DockSide::Left || strip.side == DockSide::Right;
    const float x0 = strip.rect.Min.x;
    const float y0 = strip.rect.Min.y;
    float p = (vertical ? y0 : x0) + 4.0f;
    for (const PaneKind& pane : strip.panes) {
      const std::string title = app::pane_title(viewer, pane);
      const ImVec2 text = font->CalcTextSizeA(kStripFont, FLT_MAX, 0.0f, title.c_str(), title.c_str() + title.size());
      const float n =
          (vertical ? editors::winforms::column_label_length(font, kStripFont, title) : text.x) + 16.0f;
      const ImRect button = vertical ? ImRect(x0 + 1.0f, p, x0 + 21.0f, p + n) : ImRect(p, y0 + 1.0f, p + n, y0 + 21.0f);
      const ImGuiID id = salted_id("dock_autohide", pane);
      bool hovered = false;
      bool held = false;
      bool clicked = false;
      clicked = hand_made_button(button, id, &hovered, &held);
      painter.AddRectFilled(button.Min, button.Max, state.autohide_shown == pane || hovered ? kButtonShown : kButtonFill);
      editors::winforms::stroke_rect(painter, button, kBorder, 0.0f);
      if (vertical)
        add_vertical_text(painter, x0 + 17.0f, p + 8.0f, kTitle, title);
      else
        painter.AddText(font, kStripFont, ImVec2(p + 8.0f, y0 + 11.0f - text.y / 2.0f), kTitle, title.c_str(),
                        title.c_str() + title.size());
      // Pointing at a button is enough to open its panel.
      if (clicked || (hovered && !state.drag.running()))
        state.autohide_shown = pane;
      p += n + 4.0f;
    }
  }
  return {std::move(strips), r};
}

ImGuiID floating_window_id(const DockState& state, const PaneKind& pane) {
  const std::string_view id = pane_id(pane);
  const auto found = state.floating_generation.find(pane);
  const std::uint32_t generation = found == state.floating_generation.end() ? 0u : found->second;
  ImGuiID hash = ImHashStr(id.data(), id.size());
  hash = ImHashData(&generation, sizeof generation, hash);
  return ImHashData(&state.layout_generation, sizeof state.layout_generation, hash);
}

ImVec2 clamped_floating_size(const DockState& state, ImVec2 size) {
  const ImVec2 area = state.available_rect.GetSize();
  return ImVec2(std::max(std::min(size.x, area.x), kMinWindow.x), std::max(std::min(size.y, area.y), kMinWindow.y));
}

ImVec2 clamped_floating_position(const DockState& state, ImVec2 q, ImVec2 size) {
  const ImRect& a = state.available_rect;
  // The whole window stays inside the area: its caption with the buttons
  // at the right end stays reachable, and nothing of it hangs past the
  // main window's edge or over the status row under the area. The window
  // is never larger than the area, so it always fits.
  return ImVec2(std::max(std::min(q.x, a.Max.x - size.x), a.Min.x),
                std::max(std::min(q.y, a.Max.y - size.y), a.Min.y));
}

void floating_windows(DockState& state, app::PaneViewer& viewer, DockActions& actions) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (const PaneKind& pane : standard_panes()) {
    if (tab_place(state, pane) != TabPlace::Floating) continue;
    const auto stored = state.floating_rects.find(pane);
    const ImRect rect = stored != state.floating_rects.end()
                            ? stored->second
                            : centred_in_available(state, default_floating_size(state, pane));
    ImVec2 s = rect.GetSize();
    const ImVec2 size = clamped_floating_size(state, s);
    const ImVec2 q = clamped_floating_position(state, rect.Min, size);
    if (const auto last = state.floating_sizes.find(pane);
        last != state.floating_sizes.end() &&
        (std::fabs(last->second.x - size.x) > 0.5f || std::fabs(last->second.y - size.y) > 0.5f))
      ++state.floating_generation[pane];
    state.floating_sizes[pane] = size;

    char name[32];
    toolkit::window_name(floating_window_id(state, pane), name);
    ImGui::SetNextWindowPos(q, ImGuiCond_Always);
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(kMinWindow, ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::kWhite);
    ImGui::PushStyleColor(ImGuiCol_Border, state.focused_pane == pane ? kFocusedBorder : kBorder);
    const bool shown = ImGui::Begin(name, nullptr,
                                    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoMove);
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(3);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (state.raise_request == pane) {
      ImGui::BringWindowToDisplayFront(window);
      state.raise_request = kNoPane;
    }
    if (shown) {
      const ImRect w = window->Rect();
      draw_shadow(*window->DrawList, w, ImVec2(2.0f, 2.0f));
      if (io.MouseDown[0] && (std::fabs(w.GetWidth() - size.x) > 0.5f || std::fabs(w.GetHeight() - size.y) > 0.5f)) {
        state.floating_sizes[pane] = w.GetSize();
        s = w.GetSize();
      }
      state.floating_rects[pane] = ImRect(q, ImVec2(q.x + s.x, q.y + s.y));
      state.pane_rects[pane] = w;
      if (app::pointer_pressed_in(g, w)) actions.push_back(DockAction{pane, DockActionKind::Select});
      pane_frame(state, ImRect(w.Min.x + 1.0f, w.Min.y + 1.0f, w.Max.x - 1.0f, w.Max.y - 1.0f), pane, viewer, actions);
    }
    ImGui::End();
  }
  state.raise_request = kNoPane;
}

void slide_out_panel(DockState& state, const std::vector<AutoHideStrip>& strips, app::PaneViewer& viewer,
                     DockActions& actions) {
  const PaneKind pane = state.autohide_shown;
  if (is_no_pane(pane)) return;
  if (tab_place(state, pane) != TabPlace::AutoHide) {
    state.autohide_shown = kNoPane;
    return;
  }
  const auto edge = state.edges.find(pane);
  const DockSide side = edge == state.edges.end() ? DockSide::Left : edge->second;
  const AutoHideStrip* strip = strip_of(strips, side);
  if (strip == nullptr) {
    state.autohide_shown = kNoPane;
    return;
  }
  float e = state.tools_width;
  if (const auto size = state.slide_sizes.find(pane); size != state.slide_sizes.end())
    e = size->second;
  else if (app::describe(pane).place == app::PanePlace::LeftEdge)
    e = state.projects_width;
  else if (app::describe(pane).place == app::PanePlace::ConfigurationColumn)
    e = state.configuration_width;
  const ImRect& s = strip->rect;
  ImRect panel;
  switch (side) {
    case DockSide::Left: panel = ImRect(s.Max.x, s.Min.y, s.Max.x + std::max(e, 200.0f), s.Max.y); break;
    case DockSide::Right: panel = ImRect(s.Min.x - std::max(e, 200.0f), s.Min.y, s.Min.x, s.Max.y); break;
    case DockSide::Top: panel = ImRect(s.Min.x, s.Max.y, s.Max.x, s.Max.y + std::max(e, 120.0f)); break;
    case DockSide::Bottom: panel = ImRect(s.Min.x, s.Min.y - std::max(e, 120.0f), s.Max.x, s.Min.y); break;
  }

  ImGui::SetNextWindowPos(panel.Min, ImGuiCond_Always);
  ImGui::SetNextWindowSize(panel.GetSize(), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::kWhite);
  ImGui::PushStyleColor(ImGuiCol_Border, kBorder);
  ImGui::Begin("###dock_slide_out", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  // Above the floating windows, as the panel of a strip is; but never over
  // an open menu or popup, which stays in front of everything.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (!ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
    ImGui::BringWindowToDisplayFront(window);
  draw_shadow(*window->DrawList, panel, ImVec2(3.0f, 0.0f));
  pane_frame(state, ImRect(panel.Min.x + 1.0f, panel.Min.y + 1.0f, panel.Max.x - 1.0f, panel.Max.y - 1.0f), pane,
             viewer, actions);
  ImGui::End();
  state.pane_rects[pane] = panel;

  const ImGuiContext& g = *ImGui::GetCurrentContext();
  const auto at = app::first_press(g);
  const bool popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  if (at && !rect_holds(panel, *at) && !rect_holds(s, *at) && !popup_open) {
    state.autohide_shown = kNoPane;
    return;
  }
  if (app::pointer_pressed_in(g, panel)) actions.push_back(DockAction{pane, DockActionKind::Select});
}

}  // namespace haldora::dock
