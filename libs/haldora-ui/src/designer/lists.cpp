#include <fmt/format.h>

#include <algorithm>

#include "haldora/editors/designer/widgets.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::editors::designer {
namespace {

constexpr ImU32 rgb(std::uint32_t value) {
  return IM_COL32((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF, 0xFF);
}

}  // namespace

bool list_box_style(const FormView& view, gui::DrawArea& area, std::string_view name,
                    std::span<const std::string> items, std::optional<std::size_t>& selection,
                    const std::vector<bool>& flags) {
  const ImRect r = control_rect(view, name);
  winforms::fill_rect(area, r, rgb(0xFFFFFF), 0.0f);
  const ImRect inner{{r.Min.x + 1.0f, r.Min.y + 1.0f}, {r.Max.x - 1.0f, r.Max.y - 1.0f}};
  const float row_height = parse_real(control_prop(view, name, "ItemHeight")).value_or(13.0f);
  const gui::FontId font = control_font(view, area, name);
  const bool snapshots = view.name == "FormSnapshots";
  const ImU32 selected_fill = snapshots ? rgb(0x41BCB8) : rgb(0x0078D7);
  const ImU32 selected_text = snapshots ? rgb(0x000000) : rgb(0xFFFFFF);
  const float row_width = r.GetWidth() - 2.0f;

  bool double_clicked = false;
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(inner.Min);
  const std::string child_id = fmt::format("{}\x1f{}\x1flist", view.name, name);
  if (ImGui::BeginChild(child_id.c_str(), {std::max(inner.GetWidth(), 1.0f), std::max(inner.GetHeight(), 1.0f)},
                        false, ImGuiWindowFlags_NoBackground)) {
    gui::DrawArea rows = gui::DrawArea::current(area.context());
    if (!area.enabled()) rows.disable();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(items.size()), row_height + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const auto row = static_cast<std::size_t>(i);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImRect region{at, {at.x + row_width, at.y + row_height}};
        const gui::Response response = gui::interact(rows, region, rows.make_id("row", row), gui::Sense::Click);
        if (response.clicked) selection = row;
        if (response.double_clicked) double_clicked = true;
        const bool flagged = row < flags.size() && flags[row];
        ImU32 colour = flagged ? rgb(0xFF0000) : rgb(0x000000);
        if (selection == row) {
          winforms::fill_rect(rows, region, selected_fill, 0.0f);
          if (!flagged) colour = selected_text;
        }
        winforms::paint_text_at(rows, {{region.Min.x + 1.0f, region.Min.y}, {region.Max.x + 1.0f, region.Max.y}},
                                items[row], font, colour,
                                winforms::alignment(winforms::kAlignStart, winforms::kAlignCentre));
        ImGui::Dummy({row_width, row_height});
      }
    }
  }
  ImGui::EndChild();
  ImGui::SetCursorScreenPos(keep);

  const std::string_view border = control_prop(view, name, "BorderStyle");
  if (!border.ends_with(".None")) winforms::stroke_rect(area, r, rgb(0x7A7A7A), 0.0f);
  return double_clicked;
}

}  // namespace haldora::editors::designer
