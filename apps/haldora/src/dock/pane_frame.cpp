/*
 * Draws one pane as a caption bar with the body below it, and turns the pointer's work on that bar
 * into DockAction entries. pane_frame is the entry: it paints the bar, submits the three buttons
 * and then the caption under them, draws title and glyphs on top, and hands the remaining
 * rectangle to pane_body_child. The pane's id feeds both the caption's ID scope and the body's
 * child window, so several panes can share one toolkit window. The pane-mode menu is built
 * separately from the dock state, as a list of entries that is then drawn.
 */
#include "dock/pane_frame.hpp"

#include <algorithm>
#include <cfloat>
#include <string>
#include <string_view>

#include "dock/caption_button.hpp"
#include "dock/frame_input.hpp"
#include "dock/palette.hpp"
#include "dock/registry.hpp"
#include "dock/tree.hpp"
#include "dock/area.hpp"
#include "haldora/editors/winforms.hpp"

namespace haldora::dock {

using editors::winforms::rgb;

namespace {

constexpr ImU32 kFocusedCaption = palette::kAccent;
constexpr ImU32 kCaption = palette::kStrip;
constexpr ImU32 kFocusedText = palette::kWhite;
constexpr ImU32 kCaptionText = palette::kDarkText;
constexpr ImU32 kTick = palette::kDarkText;
constexpr ImU32 kTickDisabled = rgb(0x6D6D6D);

// Holds a button's result from the submitting loop until the glyphs and clicks are handled further
// down; centre is the middle of the glyph.
struct CaptionButton {
  const char* name;
  bool hovered = false;
  bool clicked = false;
  ImVec2 centre;
};

// Strokes are offsets from c. Upright, the needle runs down to c.y + 5; lying, the same pin is
// turned so that its needle points left to c.x - 5.
void draw_pin(ImDrawList& painter, ImVec2 c, bool lying, ImU32 colour) {
  const auto line = [&](float ax, float ay, float bx, float by) {
    painter.AddLine(ImVec2(c.x + ax, c.y + ay), ImVec2(c.x + bx, c.y + by), colour, 1.0f);
  };
  if (!lying) {
    line(-3.5f, 1.0f, 3.5f, 1.0f);
    line(-2.0f, -4.0f, -2.0f, 1.0f);
    line(2.0f, -4.0f, 2.0f, 1.0f);
    line(-2.0f, -4.0f, 2.0f, -4.0f);
    line(0.0f, 1.0f, 0.0f, 5.0f);
  } else {
    line(-1.0f, -3.5f, -1.0f, 3.5f);
    line(-1.0f, -2.0f, 4.0f, -2.0f);
    line(-1.0f, 2.0f, 4.0f, 2.0f);
    line(4.0f, -2.0f, 4.0f, 2.0f);
    line(-1.0f, 0.0f, -5.0f, 0.0f);
  }
}

}  // namespace

float body_margin(const PaneKind& pane) { return app::describe(pane).body_margin; }

// The hash takes only the pane's id and a fixed seed, not the current ID stack, so the number is
// the same in whichever window the pane is drawn.
ImGuiID pane_child_id(const PaneKind& pane) {
  const std::string_view id = pane_id(pane);
  return ImHashStr(id.data(), id.size(), ImHashStr("pane"));
}

void pane_body_child(const ImRect& rect, const PaneKind& pane, float spacing, app::PaneViewer& viewer) {
  // Leaves before anything is pushed, so the pushes and pops below stay balanced when a squeezed
  // pane has no room.
  if (rect.GetWidth() <= 0.0f || rect.GetHeight() <= 0.0f) return;
  ImGui::SetCursorScreenPos(rect.Min);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, spacing));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  const ImGuiID id = pane_child_id(pane);
  ImGui::PushOverrideID(id);
  if (ImGui::BeginChild(id, rect.GetSize(), false, ImGuiWindowFlags_NoBackground)) app::pane_body(viewer, pane);
  // EndChild has to follow BeginChild even when that returned false and the body was skipped.
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopStyleVar(2);
}

std::array<PaneModeEntry, 5> pane_mode_entries(const DockState& state, const PaneKind& pane) {
  const TabPlace place = tab_place(state, pane);
  // Splits Docked in two, document tabs and the rest, so at most one of the first four entries is
  // ticked. A document cannot be auto-hidden directly, which is why that entry is disabled for it.
  const bool document = place == TabPlace::Docked && tree::in_document_tabs(state.tree, pane);
  return {{
      {"Floating", place == TabPlace::Floating, true, DockActionKind::MakeFloating},
      {"Dockable", place == TabPlace::Docked && !document, true, DockActionKind::MakeDocked},
      {"Tabbed Document", document, true, DockActionKind::MakeDocument},
      {"Auto Hide", place == TabPlace::AutoHide, !document, DockActionKind::MakeAutoHide},
      {"Hide", false, true, DockActionKind::Hide},
  }};
}

void pane_mode_menu(DockState& state, const PaneKind& pane, DockActions& actions) {
  const ImGuiStyle& style = ImGui::GetStyle();
  for (const PaneModeEntry& entry : pane_mode_entries(state, pane)) {
    // Texts as written: the menu reads the same in every UI language.
    const std::string label = std::string("      ") + entry.text + "##" + entry.text;
    const bool fired = ImGui::Selectable(label.c_str(), false, entry.enabled ? 0 : ImGuiSelectableFlags_Disabled);
    // The tick is drawn by hand into the blanks that lead the label. With o at (10, 50) its points
    // are (18, 50), (21, 53) and (26, 46.5).
    if (entry.checked) {
      const ImRect item(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      const ImVec2 o{item.Min.x + style.ItemSpacing.x, (item.Min.y + item.Max.y) / 2.0f};
      const ImVec2 points[] = {{o.x + 8.0f, o.y}, {o.x + 11.0f, o.y + 3.0f}, {o.x + 16.0f, o.y - 3.5f}};
      ImGui::GetWindowDrawList()->AddPolyline(points, 3, entry.enabled ? kTick : kTickDisabled, 0, 1.5f);
    }
    // Choosing the mode the pane already has does nothing.
    if (fired && entry.enabled && !entry.checked) actions.push_back(DockAction{pane, entry.action});
  }
}

std::string caption_line(ImFont* font, float size, std::string_view title, float width) {
  const auto measure = [&](std::string_view text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
  };
  if (measure(title) <= width) return std::string(title);
  constexpr std::string_view kEllipsis = "\u2026";
  // May be negative when the ellipsis alone is too wide; the first character then fails the test,
  // keep stays 0 and only the ellipsis is returned.
  const float room = width - measure(kEllipsis);
  // The longest prefix that ends on a character boundary and fits.
  std::size_t keep = 0;
  for (std::size_t end = 1; end <= title.size(); ++end) {
    // Skips ends inside a UTF-8 character. For "é", bytes C3 A9, end 1 is passed over because
    // title[1] is a continuation byte, and end 2 is measured. The size test comes first so that
    // title[end] is not read past the text.
    if (end < title.size() && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) continue;
    if (measure(title.substr(0, end)) > room) break;
    keep = end;
  }
  // Blanks before the cut are dropped, so "Data " becomes "Data…".
  std::string_view kept = title.substr(0, keep);
  while (!kept.empty() && kept.back() == ' ') kept.remove_suffix(1);
  return std::string(kept) + std::string(kEllipsis);
}

void pane_frame(DockState& state, const ImRect& rect, const PaneKind& pane, app::PaneViewer& viewer,
                DockActions& actions) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList& painter = *window->DrawList;
  const ImGuiIO& io = ImGui::GetIO();
  const bool focused = state.focused_pane == pane;
  // The caption never reaches below rect: in a rectangle 15 px tall it is 15 px, not
  // kCaptionHeight.
  const ImRect caption(rect.Min, ImVec2(rect.Max.x, std::min(rect.Max.y, rect.Min.y + kCaptionHeight)));
  const float cy = (caption.Min.y + caption.Max.y) / 2.0f;
  const ImU32 text_colour = focused ? kFocusedText : kCaptionText;

  // Keeps the "caption" ID below distinct for each pane drawn in the same window.
  ImGui::PushID(pane_id(pane).data(), pane_id(pane).data() + pane_id(pane).size());
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  // The buttons are submitted before the caption so that they take the
  // pointer over it; their hover fills go under the title and the glyphs,
  // so the bar is painted first.
  painter.AddRectFilled(caption.Min, caption.Max, focused ? kFocusedCaption : kCaption);
  CaptionButton buttons[] = {{"close", false, false, {}}, {"pin", false, false, {}}, {"menu", false, false, {}}};
  for (int i = 0; i < 3; ++i) {
    CaptionButton& button = buttons[i];
    const CaptionButtonResponse hit = captioned_panel(caption, pane_id(pane), focused, painter, i, button.name);
    // Counted from the right edge: with caption.Max.x at 300 the centres lie at 290 for close, 272
    // for pin and 254 for menu.
    button.centre = ImVec2(caption.Max.x - 10.0f - 18.0f * static_cast<float>(i), cy);
    button.hovered = hit.hovered;
    button.clicked = hit.clicked;
  }
  const ImGuiID caption_id = ImGui::GetID("caption");
  bool hovered = false;
  bool held = false;
  // When ItemAdd reports the caption as clipped, hovered and held stay false.
  if (ImGui::ItemAdd(caption, caption_id)) ImGui::ButtonBehavior(caption, caption_id, &hovered, &held);

  const std::string title = app::pane_title(viewer, pane);
  if (!title.empty()) {
    ImFont* font = editors::winforms::imgui_font(
        viewer.gui, editors::winforms::form_font(viewer.gui, editors::winforms::FormFontFamily::MsSansSerif, 10.0f));
    // One line: a title that does not fit is cut with an ellipsis rather
    // than wrapped above and below the bar.
    const std::string line = caption_line(font, font->FontSize, title, caption_wrap_width(caption.GetWidth()));
    const auto laid = editors::winforms::layout_text(viewer.gui, line, font, text_colour, 0.0f);
    // Keeps text taller than a squeezed caption from spilling into the body.
    ImGui::PushClipRect(caption.Min, caption.Max, true);
    editors::winforms::paint_text(painter, ImVec2(caption.Min.x + 5.0f, cy - laid.size.y / 2.0f), laid);
    ImGui::PopClipRect();
  }
  {
    const ImVec2 c = buttons[0].centre;
    painter.AddLine(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f), text_colour, 1.2f);
    painter.AddLine(ImVec2(c.x + 3.5f, c.y - 3.5f), ImVec2(c.x - 3.5f, c.y + 3.5f), text_colour, 1.2f);
  }
  draw_pin(painter, buttons[1].centre, tab_place(state, pane) == TabPlace::AutoHide, text_colour);
  {
    const ImVec2 c = buttons[2].centre;
    const ImVec2 a(c.x - 3.5f, c.y - 1.5f), b(c.x + 3.5f, c.y - 1.5f), d(c.x, c.y + 2.5f);
    painter.AddTriangleFilled(a, b, d, text_colour);
    painter.AddTriangle(a, b, d, text_colour, 1.0f);
  }

  if (buttons[0].clicked) actions.push_back(DockAction{pane, DockActionKind::Hide});
  if (buttons[1].clicked) actions.push_back(DockAction{pane, DockActionKind::TogglePin});
  // A double click wins over a drag: detect_tab_drag is not asked in that frame, so one press
  // cannot yield both actions.
  if (hovered && io.MouseDoubleClicked[0]) {
    actions.push_back(DockAction{pane, DockActionKind::ToggleFloating});
  } else if (const auto drag = detect_tab_drag(state.drag.from_place, caption_id, caption)) {
    actions.push_back(DockAction{pane, DockActionKind::StartDrag, drag->press_origin, drag->pointer, drag->widget_min});
  }
  // The position goes to the next window begun, so pane_menu_popup has to run before the body
  // opens its child window.
  if (buttons[2].clicked) {
    ImGui::SetNextWindowPos(ImVec2(buttons[2].centre.x - 8.0f, cy + 8.0f));
    ImGui::OpenPopupEx(pane_menu_popup_id(pane));
  }
  // Ends the zero item spacing before the popup is drawn, so that its contents do not inherit it.
  ImGui::PopStyleVar();
  pane_menu_popup(state, pane, actions);
  ImGui::PopID();

  // The body: a frame without fill or border around the pane's own window.
  const float margin = body_margin(pane);
  // For a 200 by 100 rectangle at the origin and a margin of 3, the body spans (3, 26) to (197,
  // 97). When the caption uses up the height, the result is negative and pane_body_child draws
  // nothing.
  const ImRect body(rect.Min.x + margin, caption.Max.y + margin, rect.Max.x - margin, rect.Max.y - margin);
  // A margin of exactly 1 also means a body without item spacing; other margins get 4 px.
  pane_body_child(body, pane, margin == 1.0f ? 0.0f : 4.0f, viewer);
}

}  // namespace haldora::dock
