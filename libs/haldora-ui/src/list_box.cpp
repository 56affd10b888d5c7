// The list box.

#include "haldora/editors/winforms/list_box.hpp"

#include <algorithm>
#include <limits>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "placed_child.hpp"

namespace haldora::editors::winforms::combo_check {

// Draws a scrolling list of text rows inside a white, framed rectangle and reports the clicks on
// them. A click writes the row's index into the caller's selection, while a double click comes
// back as the return value of that pass. The rows sit in a child window and pass through a list
// clipper, so a long list costs little more than its visible part. One row height, the form font's
// size with a floor of 13, serves the clipper, the row rectangles and the layout advance, and
// these must agree for scrolling to stay exact.
float list_box_row_height(gui::DrawArea& area) {
  return std::max(form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f).size, 13.0f);
}

std::optional<std::size_t> list_box(gui::DrawArea& area, const ImRect& rect, std::string_view key,
                                    std::span<const std::string> items, std::optional<std::size_t>& selection) {
  area.painter().AddRectFilled(rect.Min, rect.Max, rgb(0xFFFFFF));
  const gui::FontId font = form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f);
  const float row_height = list_box_row_height(area);
  const float spacing = area.style().item_spacing.y;
  const ImRect inner{{rect.Min.x + 1.0f, rect.Min.y + 1.0f}, {rect.Max.x - 1.0f, rect.Max.y - 1.0f}};
  const ImGuiID id = chained_id(area, "haldora-list", {key});

  std::optional<std::size_t> result;
  {
    const detail::KeepLayout keep;
    ImGui::SetCursorScreenPos(inner.Min);
    // The vertical gap must equal the one in the clipper's item height: with rows of 13 and a
    // spacing of 4, both the cursor and the clipper step by 17.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, spacing});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    // Sizes are kept at 1 or more because ImGui reads a zero or negative child size as a share of
    // the remaining space.
    if (ImGui::BeginChild(id, {std::max(inner.GetWidth(), 1.0f), std::max(inner.GetHeight(), 1.0f)}, false,
                          ImGuiWindowFlags_NoBackground)) {
      gui::DrawArea rows = detail::area_in_child(area, id);
      ImGuiWindow* window = ImGui::GetCurrentWindow();
      const int count = static_cast<int>(std::min<std::size_t>(items.size(), std::numeric_limits<int>::max()));
      ImGuiListClipper clipper;
      clipper.Begin(count, row_height + spacing);
      while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
          const auto index = static_cast<std::size_t>(i);
          const ImVec2 at = window->DC.CursorPos;
          const ImRect row{at, {at.x + ImGui::GetContentRegionAvail().x, at.y + row_height}};
          ImGui::ItemSize(row.GetSize());
          const gui::Response response = gui::interact(rows, row, rows.make_id("row", index), gui::Sense::Click);
          // Written before the colours are chosen, so the clicked row is highlighted in the same
          // pass. An empty selection equals no index and highlights nothing.
          if (response.clicked) selection = index;
          if (response.double_clicked) result = index;
          ImU32 colour = rows.enabled() ? rgb(0x000000) : kDisabledText;
          if (selection == index) {
            rows.painter().AddRectFilled(row.Min, row.Max, rgb(0x0078D7));
            colour = rgb(0xFFFFFF);
          }
          paint_text_aligned(rows, {{row.Min.x + 2.0f, row.Min.y}, {row.Max.x - 2.0f, row.Max.y}}, items[index], font,
                             colour, alignment(kAlignStart, kAlignCentre));
        }
      }
      clipper.End();
    }
    // ImGui requires EndChild even when BeginChild returned false, so it stands outside the block.
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
  }
  stroke_rect(area.painter(), rect, rgb(0x7A7A7A), 0.0f);
  return result;
}

}  // namespace haldora::editors::winforms::combo_check
