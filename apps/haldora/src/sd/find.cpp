/*
 * Draws buttons, drop-down faces and a find bar on a tool strip, and searches a list of texts for
 * the next match. The drawing functions take a running position `x` and move it past what they
 * drew, so the order of calls is the order on the strip from left to right. The find bar shows its
 * text box on the strip, or behind a button with a popup when the strip has room for icons only.
 * Either way it just reports changes and requests; running find_next_match is up to the caller.
 */
#include "sd/find.hpp"

#include <algorithm>

#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/i18n.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::sd {

namespace winforms = editors::winforms;

namespace {

// Makes two parts act as one control: `a` keeps its id and its other fields, and its rectangle
// grows to cover both.
gui::Response merged(gui::Response a, const gui::Response& b) {
  a.hovered = a.hovered || b.hovered;
  a.pressed = a.pressed || b.pressed;
  a.clicked = a.clicked || b.clicked;
  a.rect.Add(b.rect);
  return a;
}

void tooltip(const gui::Response& response, std::string_view text) {
  if (response.hovered) gui::hover_box(text);
}

gui::Response find_text_box(gui::DrawArea& area, std::string& text, ImVec2 top_left) {
  winforms::TextBoxStyle style;
  style.text = &text;
  return winforms::text_box(area, style, ImRect(top_left, {top_left.x + 150.0f, top_left.y + 22.0f}));
}

bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter)) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter));
}

}  // namespace

gui::Response strip_button(gui::DrawArea& area, float& x, const ImRect& strip, std::string_view caption,
                           std::string_view icon, bool enabled) {
  // The cell reaches to the strip's right end because the button's width is not known until it is
  // drawn; the cursor then tells where the next item starts.
  const ImRect cell({x - 3.0f, strip.Min.y}, {strip.Max.x, strip.Max.y});
  // The position's whole part tells the cells apart: 40.6 gives 40, so buttons of one strip must
  // start at least a pixel apart.
  gui::DrawArea child = area.child(cell, area.make_id("haldora-strip-cell", static_cast<std::uint64_t>(x)));
  if (!enabled) child.disable();
  winforms::ToolStripCursor cursor{&child, strip, strip, x};
  const gui::Response response = winforms::tool_strip_button(cursor, caption, icon);
  x = cursor.next_x;
  return response;
}

gui::Response drop_down_button(gui::DrawArea& area, float& x, const ImRect& strip, std::string_view caption,
                               bool enabled) {
  gui::Response face = strip_button(area, x, strip, caption, kDropDownIcon, enabled);
  const ImRect arrow({face.rect.Max.x, face.rect.Min.y}, {face.rect.Max.x + 10.0f, face.rect.Max.y});
  gui::DrawArea child = area.child(arrow, area.make_id("haldora-strip-arrow", static_cast<std::uint64_t>(x)));
  if (!enabled) child.disable();
  // The arrow needs an id of its own that stays the same from frame to frame, so it is derived
  // from the face's.
  const gui::Response tail = gui::interact(child, arrow, face.id ^ 0x5A5Au, gui::Sense::Click);
  face = merged(face, tail);
  // Clears clicks on a disabled button but leaves `hovered`, so a tooltip can still show.
  if (!enabled) face.clicked = face.pressed = false;
  winforms::strip_fit::measure(area.context(), strip.Min.x, strip.Min.y, arrow.Max.x, 0.0f);
  x = arrow.Max.x;
  // The rectangle now includes the arrow part. With a face ending at 100 its right edge is 110, so
  // the centre is 104 and the triangle spans 101 to 107.
  const float c = face.rect.Max.x - 10.0f + 4.0f;
  const float m = face.rect.GetCenter().y;
  area.painter().AddTriangleFilled({c - 3.0f, m - 1.5f}, {c + 3.0f, m - 1.5f}, {c, m + 1.5f},
                                   enabled ? IM_COL32(0, 0, 0, 255) : IM_COL32(0x83, 0x83, 0x83, 255));
  return face;
}

FindBarResult find_bar(gui::DrawArea& area, float& x, const ImRect& strip, std::string& text) {
  FindBarResult result;
  if (!winforms::strip_fit::icons_only(area, strip)) {
    const float top = strip.GetCenter().y - 11.0f;
    const gui::Response box = find_text_box(area, text, {x + 1.0f, top});
    winforms::strip_fit::measure(area.context(), strip.Min.x, strip.Min.y, x + 151.0f, 0.0f);
    // One pixel of gap, the box and four pixels after it: from x = 200 the box covers 201 to 351
    // and the button starts at 355.
    x += 1.0f + 150.0f + 4.0f;
    result.changed = box.changed;
    // The box can give up the keyboard in the same frame in which Enter is pressed, so a focus
    // just lost counts as well.
    if ((box.has_focus || box.lost_focus) && enter_pressed()) result.find_next = true;
    const gui::Response button = strip_button(area, x, strip, "", kFindIcon, true);
    tooltip(button, i18n::tr("Find next"));
    if (button.clicked) result.find_next = true;
    return result;
  }
  const gui::Response button = strip_button(area, x, strip, "", kFindIcon, true);
  tooltip(button, i18n::tr("Find"));
  // The 155 equals 1 + 150 + 4, the width that the box takes in the full form and not here.
  winforms::strip_fit::measure(area.context(), strip.Min.x, strip.Min.y, button.rect.Max.x, 155.0f);
  // Fetched before the popup begins, so the flag lives in the window that holds the strip and
  // outlasts the popup.
  ImGuiStorage* memory = ImGui::GetStateStorage();
  const ImGuiID opened_key = ImHashStr("haldora-strip-find-focus", 0, button.id);
  const std::string popup = "haldora-strip-find##" + std::to_string(button.id);
  if (button.clicked) {
    memory->SetBool(opened_key, true);
    if (ImGui::IsPopupOpen(popup.c_str())) ImGui::CloseCurrentPopup();
    else ImGui::OpenPopup(popup.c_str());
  }
  ImGui::SetNextWindowPos({button.rect.Min.x, button.rect.Max.y});
  if (!ImGui::BeginPopup(popup.c_str())) return result;
  gui::DrawArea menu = gui::DrawArea::current(area.context());
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Read and cleared at once, so one opening moves the caret to the box one time.
  const bool just_opened = memory->GetBool(opened_key, false);
  memory->SetBool(opened_key, false);
  // The caret goes to the box as soon as the menu opens, after each Find
  // next, and whenever nothing else has the keyboard.
  if (just_opened || GImGui->ActiveId == 0) ImGui::SetKeyboardFocusHere();
  const gui::Response box = find_text_box(menu, text, {origin.x, origin.y + 2.0f});
  result.changed = box.changed;
  if ((box.has_focus || box.lost_focus) && enter_pressed()) result.find_next = true;
  winforms::ToolStripCursor cursor{&menu, ImRect({origin.x + 150.0f, origin.y}, {origin.x + 182.0f, origin.y + 26.0f}),
                                   ImRect({origin.x + 150.0f, origin.y}, {origin.x + 182.0f, origin.y + 26.0f}),
                                   origin.x + 153.0f};
  const gui::Response go = winforms::tool_strip_button(cursor, "", kFindIcon);
  tooltip(go, i18n::tr("Find next"));
  if (go.clicked) result.find_next = true;
  // Asks for the caret again in the next frame, so the user can go on typing or press Enter
  // repeatedly.
  if (result.find_next) memory->SetBool(opened_key, true);
  // The box and button sit at absolute positions; this reserves their 150 + 32 by 26 pixels as the
  // popup's content.
  ImGui::Dummy({182.0f, 26.0f});
  ImGui::EndPopup();
  return result;
}

std::optional<std::size_t> find_next_match(std::span<const std::string> texts, std::optional<std::size_t> current,
                                           std::string_view query) {
  const std::string needle = fenwyr_core::unicode::to_lower(fenwyr_core::unicode::trim(query));
  // An empty needle is found in every text, so a blank query has to be turned away here.
  if (texts.empty() || needle.empty()) return std::nullopt;
  const std::size_t n = texts.size();
  // The inner remainder brings an index from a longer, earlier list into range: with 5 texts, 7
  // becomes 2 and the search starts at 3. From a current index of 3 the order is 4, 0, 1, 2, 3.
  const std::size_t start = current ? (*current % n + 1) % n : 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (start + k) % n;
    if (fenwyr_core::unicode::to_lower(texts[i]).find(needle) != std::string::npos) return i;
  }
  return std::nullopt;
}

}  // namespace haldora::sd
