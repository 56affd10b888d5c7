// The tab control.

#include "haldora/editors/winforms/tab_control.hpp"

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::editors::winforms {

// Draws a page frame with a row of tabs above it, updates the caller's selection when a tab is
// clicked, and returns the area inside the frame for the page's content. The page is painted first
// so that the tabs can overlap its top border. A selection beyond the last tab leaves every tab
// unselected.
ImRect tab_control(gui::DrawArea& area, const ImRect& rect, std::string_view id, std::size_t& selection,
                   std::span<const std::string> tabs) {
  constexpr ImU32 kLine = rgb(0xD9D9D9);
  ImDrawList& painter = area.painter();
  const float l = rect.Min.x;
  const float t = rect.Min.y;
  const ImRect page{{l, t + 20.0f}, rect.Max};
  painter.AddRectFilled(page.Min, page.Max, rgb(0xFFFFFF));
  stroke_rect(painter, page, kLine, 0.0f);

  const gui::FontId font = form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f);
  const ImGuiID control = chained_id(area, "haldora-tabs", {id});
  const ImU32 text_colour = area.enabled() ? rgb(0x000000) : kDisabledText;
  float x = l + 2.0f;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    // Each tab is its text width plus 12.
    const float w = layout_text(area.context(), tabs[i], font, rgb(0x000000), false, 0.0f).size.x + 12.0f;
    const bool selected = i == selection;
    // The selected tab grows by 2 on each side and upward, without shifting its neighbours. At l =
    // 0 and t = 0 with text 30 wide, w is 42: the first tab spans 2 to 44, or 0 to 46 when
    // selected, and the next starts from x = 44 either way.
    const ImRect tab =
        selected ? ImRect{{x - 2.0f, t}, {x + w + 2.0f, t + 21.0f}} : ImRect{{x, t + 2.0f}, {x + w, t + 20.0f}};
    ImRect sensed = tab;
    // Only the clickable part is cut to the visible area; the painting uses the full tab.
    sensed.ClipWithFull(area.clip());
    const std::uint64_t index = i;
    const gui::Response response =
        gui::interact(area, sensed, ImHashData(&index, sizeof index, control), gui::Sense::Click);
    // The look was chosen before this click, so the clicked tab is drawn as selected from the next
    // call on.
    if (response.clicked) selection = i;
    const ImU32 fill = selected ? rgb(0xFFFFFF) : response.hovered ? rgb(0xD8EAF9) : rgb(0xF0F0F0);
    painter.AddRectFilled(tab.Min, tab.Max, fill);
    const float x0 = tab.Min.x + 0.5f;
    const float x1 = tab.Max.x - 0.5f;
    const float y0 = tab.Min.y + 0.5f;
    const float y1 = tab.Max.y + 0.5f;
    painter.AddLine({x0, y1}, {x0, y0}, kLine, 1.0f);
    painter.AddLine({x0, y0}, {x1, y0}, kLine, 1.0f);
    painter.AddLine({x1, y0}, {x1, y1}, kLine, 1.0f);
    // Wipes the page's top border under the selected tab, so tab and page join.
    if (selected) painter.AddRectFilled({tab.Min.x + 1.0f, t + 20.0f}, {tab.Max.x - 1.0f, t + 21.0f}, rgb(0xFFFFFF));
    paint_text_aligned(area, tab, tabs[i], font, text_colour, alignment(kAlignCentre, kAlignCentre));
    x += w;
  }
  return {{l + 1.0f, t + 21.0f}, {rect.Max.x - 1.0f, rect.Max.y - 1.0f}};
}

}  // namespace haldora::editors::winforms
