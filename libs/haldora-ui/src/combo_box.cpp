// The drop-down list of the form look and its entry points.

#include "haldora/editors/winforms/combo_box.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::editors::winforms {
namespace {

constexpr float kListMaxHeight = 176.0f;

gui::FontId row_font(gui::DrawArea& area) { return form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f); }

ImRect clipped(const gui::DrawArea& area, const ImRect& rect) {
  ImRect r{ImMax(rect.Min, area.clip().Min), ImMin(rect.Max, area.clip().Max)};
  r.Max = ImMax(r.Max, r.Min);
  return r;
}

void paint_chevron(gui::DrawArea& area, const ImRect& rect, ImU32 colour) {
  const float cy = (rect.Min.y + rect.Max.y) * 0.5f;
  ImDrawList& painter = area.painter();
  painter.AddLine({rect.Max.x - 13.0f, cy - 2.0f}, {rect.Max.x - 9.0f, cy + 2.0f}, colour, 1.0f);
  painter.AddLine({rect.Max.x - 9.0f, cy + 2.0f}, {rect.Max.x - 5.0f, cy - 2.0f}, colour, 1.0f);
}

// The list's rows inside the open popup; the index of the clicked row.
std::optional<std::size_t> list_rows(gui::GuiContext& context, const DropDownLook& look, std::size_t count,
                                     const std::function<bool(gui::DrawArea&, std::size_t)>& row, float list_width,
                                     float content_height) {
  gui::DrawArea frame = gui::DrawArea::current(context);
  apply_form_style(frame);
  const ImRect outer = frame.rect();
  fill_rect(frame, outer, rgb(0xFFFFFF), look.radius);
  stroke_rect(frame, outer, rgb(0x7A7A7A), look.radius);

  std::optional<std::size_t> clicked;
  ImGui::SetCursorScreenPos({outer.Min.x + 1.0f, outer.Min.y + 1.0f});
  if (ImGui::BeginChild("rows", {std::max(list_width - 2.0f, 1.0f), std::max(content_height, 1.0f)}, false,
                        ImGuiWindowFlags_NoBackground)) {
    gui::DrawArea rows = gui::DrawArea::current(context);
    apply_form_style(rows);
    for (std::size_t i = 0; i < count; ++i) {
      if (row(rows, i) && !clicked) clicked = i;
    }
  }
  ImGui::EndChild();
  return clicked;
}

// The next row of an open list at the layout cursor, as wide as the list
// less its scroll bar; its id comes from its place in the list.
std::pair<ImRect, ImGuiID> place_list_row(gui::DrawArea& area, float height) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 at = window->DC.CursorPos;
  const ImRect row{
      at, {std::max(area.rect().Max.x - (window->ScrollbarY ? window->ScrollbarSizes.x : 0.0f), at.x), at.y + height}};
  ImGui::ItemSize(row.GetSize());
  area.set_cursor(window->DC.CursorPos);
  return {row, window->GetID(static_cast<int>(at.y - window->DC.CursorStartPos.y))};
}

}  // namespace

ImGuiID chained_id(const gui::DrawArea& area, std::string_view salt, std::initializer_list<std::string_view> texts) {
  ImGuiID id = area.make_id(salt);
  for (std::string_view t : texts) {
    // The length goes in first so that ("ab", "c") and ("a", "bc") differ.
    const std::uint64_t n = t.size();
    id = ImHashData(&n, sizeof n, id);
    id = ImHashData(t.data(), t.size(), id);
  }
  return id;
}

const DropDownLook& combo_look() {
  static const DropDownLook look{"haldora-combo", rgb(0xD2D2D2), rgb(0xFAFAFA), rgb(0xEAEAEA), 3.0f, true};
  return look;
}

const DropDownLook& bus_combo_look() {
  static const DropDownLook look{"haldora-bus-combo", rgb(0xD0D0D0), rgb(0xF9F9F9), rgb(0xE9E9E9), 0.0f, false};
  return look;
}

float combo_natural_width(gui::DrawArea& area, std::size_t count,
                          const std::function<std::string_view(std::size_t)>& text) {
  const gui::FontId font = row_font(area);
  float widest = 0.0f;
  for (std::size_t i = 0; i < count; ++i) {
    widest = std::max(widest, layout_text(area.context(), text(i), font, rgb(0x000000), false, 0.0f).size.x);
  }
  return widest + 22.0f;
}

std::optional<std::size_t> drop_down(gui::DrawArea& area, const ImRect& rect, ImGuiID id, const DropDownLook& look,
                                     std::string_view shown, std::size_t count,
                                     const std::function<std::string_view(std::size_t)>& text,
                                     const std::function<bool(std::size_t)>& marked, float list_width) {
  return drop_down_rows(
      area, rect, id, look, shown, count,
      [&](gui::DrawArea& rows, std::size_t i) { return combo_item_row(rows, marked(i), text(i)); }, list_width);
}

std::optional<std::size_t> drop_down_rows(gui::DrawArea& area, const ImRect& rect, ImGuiID id,
                                          const DropDownLook& look, std::string_view shown, std::size_t count,
                                          const std::function<bool(gui::DrawArea&, std::size_t)>& row,
                                          float list_width, gui::Response* face) {
  ImGuiContext& g = *GImGui;
  const ImGuiID popup_id = ImHashStr("haldora-drop-down-list", 0, id);
  const bool was_open = ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None);
  const gui::Response response = gui::interact(area, clipped(area, rect), id, gui::Sense::Click);
  if (face) *face = response;

  ImU32 fill = 0;
  ImU32 border = 0;
  if (!area.enabled()) {
    fill = look.disabled_fill;
    border = look.disabled_border;
  } else if (was_open || response.pressed) {
    fill = rgb(0xCCE4F7);
    border = rgb(0x005499);
  } else if (response.hovered) {
    fill = rgb(0xE5F1FB);
    border = rgb(0x0078D7);
  } else if (look.reads_grid_cell && in_grid_cell()) {
    fill = IM_COL32(0, 0, 0, 0);
    border = IM_COL32(0, 0, 0, 0);
  } else {
    fill = rgb(0xFDFDFD);
    border = look.idle_border;
  }
  fill_rect(area, rect, fill, look.radius);
  if (!(look.reads_grid_cell && in_grid_cell())) stroke_rect(area, rect, border, look.radius);
  const ImU32 text_colour = area.enabled() ? rgb(0x000000) : kDisabledText;
  paint_text_aligned(area, {{rect.Min.x + 4.0f, rect.Min.y}, {rect.Max.x - 18.0f, rect.Max.y}}, shown, row_font(area),
                     text_colour, alignment(kAlignStart, kAlignCentre));
  paint_chevron(area, rect, text_colour);

  if (response.clicked) {
    if (was_open) {
      ImGui::ClosePopupToLevel(g.BeginPopupStack.Size, true);
    } else {
      ImGui::OpenPopupEx(popup_id, ImGuiPopupFlags_None);
    }
  }
  if (!ImGui::IsPopupOpen(popup_id, ImGuiPopupFlags_None)) return std::nullopt;

  // The rows' height, shrunk to the rows and scrolled above the maximum.
  const float row_height = row_font(area).size + 2.0f;
  const float rows_height = static_cast<float>(count) * row_height;
  const float content_height = std::min(rows_height, kListMaxHeight);
  const ImVec2 size{list_width, content_height + 2.0f};
  ImGuiDir last_dir = ImGuiDir_None;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImRect outer{viewport->Pos, {viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y}};
  ImGui::SetNextWindowPos(ImGui::FindBestWindowPosForPopupEx(rect.GetBL(), size, &last_dir, outer, rect,
                                                             ImGuiPopupPositionPolicy_ComboBox));
  ImGui::SetNextWindowSize(size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  // The list paints its own outline; a popup's toolkit border would only
  // shrink its clip by a pixel on each side, hiding that outline and the
  // last row's bottom pixel.
  ImGui::PushStyleVar(ImGuiStyleVar_PopupBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1.0f, 1.0f});
  std::optional<std::size_t> clicked;
  if (ImGui::BeginPopupEx(popup_id, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                        ImGuiWindowFlags_NoScrollbar)) {
    // A popup just opened stays hidden for one pass while the toolkit
    // measures it; its size is given, so it shows in the pass of the click.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->Hidden = false;
    window->HiddenFramesCannotSkipItems = 0;
    clicked = list_rows(area.context(), look, count, row, list_width, content_height);
    if (clicked || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  ImGui::PopStyleVar(5);
  return clicked;
}

bool combo_item_row(gui::DrawArea& area, bool selected, std::string_view text) {
  const gui::FontId font = row_font(area);
  const float height = font.size + 2.0f;
  const auto [row, row_id] = place_list_row(area, height);
  const gui::Response response = gui::interact(area, row, row_id, gui::Sense::Click);
  ImGuiWindow* window = ImGui::GetCurrentWindow();

  // The part of the list laid out so far: from its first row to this one.
  ImRect so_far{{row.Min.x, window->DC.CursorStartPos.y}, row.Max};
  so_far.ClipWithFull(area.clip());
  const bool pointer_above = so_far.Contains(ImGui::GetIO().MousePos);
  const bool lit = response.hovered || (selected && !pointer_above);
  area.painter().AddRectFilled(row.Min, row.Max, lit ? rgb(0x0078D7) : rgb(0xFFFFFF));
  paint_text_aligned(area, {{row.Min.x + 2.0f, row.Min.y}, {row.Max.x - 2.0f, row.Max.y}}, text, font,
                     lit ? rgb(0xFFFFFF) : rgb(0x000000), alignment(kAlignStart, kAlignCentre));
  return response.clicked;
}

gui::Response combo_inert_row(gui::DrawArea& area, std::string_view text) {
  const gui::FontId font = row_font(area);
  const float height = font.size + 2.0f;
  const auto [row, row_id] = place_list_row(area, height);
  const gui::Response response = gui::interact(area, row, row_id, gui::Sense::Hover);
  area.painter().AddRectFilled(row.Min, row.Max, rgb(0xFFFFFF));
  paint_text_aligned(area, {{row.Min.x + 2.0f, row.Min.y}, {row.Max.x - 2.0f, row.Max.y}}, text, font, rgb(0x808080),
                     alignment(kAlignStart, kAlignCentre));
  return response;
}

bool combo_box_u8(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint8_t& selection,
                  U8Items items) {
  return combo_box_of(area, rect, key, selection, items);
}

bool combo_box_u8_b(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint8_t& selection,
                    U8Items items) {
  return combo_box_of(area, rect, key, selection, items);
}

bool combo_box_imu_face(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint8_t& selection,
                        U8Items items) {
  return combo_box_of(area, rect, key, selection, items);
}

bool combo_box_index(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint64_t& selection,
                     U64Items items) {
  return combo_box_of(area, rect, key, selection, items);
}

bool combo_box_str_list(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint64_t& selection,
                        std::span<const std::string_view> items) {
  // By position: the items' values are their indices.
  std::vector<ComboItem<std::uint64_t>> indexed;
  indexed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) indexed.push_back({i, items[i]});
  return combo_box_of(area, rect, key, selection, std::span<const ComboItem<std::uint64_t>>(indexed));
}

bool combo_box_can_fd_speed(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint64_t& selection,
                            std::span<const std::uint64_t> values,
                            const std::function<std::string(std::uint64_t)>& text) {
  std::vector<std::uint64_t> offered(values.begin(), values.end());
  if (selection != 0 && std::find(offered.begin(), offered.end(), selection) == offered.end()) {
    offered.push_back(selection);
    std::sort(offered.begin(), offered.end());
  }
  std::vector<std::string> texts;
  texts.reserve(offered.size());
  for (std::uint64_t v : offered) texts.push_back(text(v));
  std::vector<ComboItem<std::uint64_t>> items;
  items.reserve(offered.size());
  for (std::size_t i = 0; i < offered.size(); ++i) items.push_back({offered[i], texts[i]});
  return combo_box_of(area, rect, key, selection, std::span<const ComboItem<std::uint64_t>>(items));
}

bool combo_box_imu_model(gui::DrawArea& area, std::string_view key, std::uint8_t& selection, U8Items items) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorPos = area.cursor();
  const ImRect rect{area.cursor(), {area.cursor().x + 120.0f, area.cursor().y + 21.0f}};
  ImGui::ItemSize(rect.GetSize());
  (void)gui::interact(area, rect, chained_id(area, "haldora-combo-place", {key}), gui::Sense::Hover);
  area.set_cursor({rect.Min.x, rect.Max.y});
  return combo_box_of(area, rect, key, selection, items);
}

bool combo_box_string_items(gui::DrawArea& area, const ImRect& rect, std::string_view form, std::string_view control,
                            std::uint8_t& selection, U8Items items) {
  return combo_box_of(area, rect, ComboKey(form, control), selection, items);
}

bool combo_box_keyed_u8(gui::DrawArea& area, const ImRect& rect, std::string_view form, std::string_view control,
                        std::uint8_t& selection, U8Items items) {
  return combo_box_of(area, rect, ComboKey(form, control), selection, items);
}

bool combo_box_trigger_sd(gui::DrawArea& area, const ImRect& rect, std::string_view form, std::string_view control,
                          std::uint8_t& selection, U8Items items) {
  return combo_box_of(area, rect, ComboKey(form, control), selection, items);
}

bool combo_box_value_text(gui::DrawArea& area, const ImRect& rect, std::string_view form, std::string_view control,
                          std::optional<std::uint64_t>& selection,
                          std::span<const ComboItem<std::optional<std::uint64_t>>> items, bool reselect) {
  // std::optional's own equality: both absent, or both present and equal.
  return combo_box_of(area, rect, ComboKey(form, control), selection, items, reselect);
}

bool combo_box_string_list(const ControlPlace& view, gui::DrawArea& area, std::string_view control,
                           std::uint64_t& selection, U64Items items) {
  return combo_box_of(area, view.rect, ComboKey(view.form, control), selection, items);
}

bool combo_box_form_u32(const ControlPlace& view, gui::DrawArea& area, std::string_view control,
                        std::uint32_t& selection, std::span<const ComboItem<std::uint32_t>> items) {
  return combo_box_of(area, view.rect, ComboKey(view.form, control), selection, items);
}

}  // namespace haldora::editors::winforms
