/*
 * Places small drawing pieces from fixed offsets in the caller's coordinates and hands the
 * painting to the winforms kit and the area's painter. The pages add their origin through rect_at
 * and form_label, and titled_panel returns the origin for a panel's contents. The layout guard and
 * the settings lookup draw nothing: one restores ImGui's cursor and reach, the other searches the
 * project.
 */
#include "bus_editor/widgets/form_parts.hpp"

#include <utility>
#include <variant>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::bus_editor::widgets {

namespace wf = editors::winforms;

ImRect rect_at(ImVec2 origin, float x, float y, float w, float h) {
  return {{origin.x + x, origin.y + y}, {origin.x + x + w, origin.y + y + h}};
}

void form_label(gui::DrawArea& area, ImVec2 origin, float x, float y, std::string_view text, float points) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, points);
  const wf::LaidText laid = wf::layout_text(area.context(), text, font, wf::rgb(0x000000), false, 0.0f);
  wf::paint_text(area.painter(), {origin.x + x, origin.y + y}, laid);
}

void cell_icon(gui::DrawArea& area, const ImRect& cell, std::string_view picture) {
  const ImVec2 c = cell.GetCenter();
  wf::paint_icon(area, ImRect{{c.x - 8.0f, c.y - 8.0f}, {c.x + 8.0f, c.y + 8.0f}}, picture);
}

void cell_text(gui::DrawArea& area, const ImRect& cell, std::string_view text) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  wf::paint_text_aligned(area, {{cell.Min.x + 3.0f, cell.Min.y}, {cell.Max.x - 3.0f, cell.Max.y}}, text, font,
                         wf::rgb(0x000000), wf::alignment(wf::kAlignStart, wf::kAlignCentre));
}

gui::Response panel_button(gui::DrawArea& area, const ImRect& rect, std::string_view caption) {
  wf::ButtonStyle style;
  style.text = caption;
  style.flat_colours = std::pair{wf::rgb(0xFFFFFF), wf::rgb(0xC0C0C0)};
  style.fore_colour = wf::rgb(0x000000);
  return wf::button(area, style, rect);
}

gui::Response image_button(gui::DrawArea& area, const ImRect& rect, std::string_view picture) {
  wf::ButtonStyle style;
  style.image = picture;
  return wf::button(area, style, rect);
}

// Leaves the outermost point of the panel white around the band. A panel whose corner is (100, 50)
// returns (101, 51), its band ends at y 79 and its title starts at (113, 60).
ImVec2 titled_panel(gui::DrawArea& area, const ImRect& panel, std::string_view title) {
  const ImVec2 o{panel.Min.x + 1.0f, panel.Min.y + 1.0f};
  area.painter().AddRectFilled(panel.Min, panel.Max, wf::rgb(0xFFFFFF));
  area.painter().AddRectFilled(o, {panel.Max.x - 1.0f, o.y + 28.0f}, kBandColour);
  form_label(area, o, 12.0f, 9.0f, title, 9.0f);
  return o;
}

// window_ must stay declared before the other members, because their initialisers read through it.
LayoutReachGuard::LayoutReachGuard()
    : window_(ImGui::GetCurrentWindow()),
      cursor_(window_->DC.CursorPos),
      reach_(window_->DC.CursorMaxPos),
      ideal_(window_->DC.IdealMaxPos) {}

// Writes to the window remembered at construction, whichever window is current by now.
LayoutReachGuard::~LayoutReachGuard() {
  window_->DC.CursorPos = cursor_;
  window_->DC.CursorMaxPos = reach_;
  window_->DC.IdealMaxPos = ideal_;
}

// A match on kind and index with other settings inside doesn't end the search. The pointer refers
// into `project`, so it must not outlive that interface entry.
haldora_model::buses::BusSettings* can_bus_settings(haldora_model::project::Project& project, std::uint8_t bus) {
  for (auto& interface : project.interfaces) {
    if (interface.kind != haldora_model::buses::InterfaceKind::Can || interface.index != bus) continue;
    if (auto* settings = std::get_if<haldora_model::buses::BusSettings>(&interface.settings)) return settings;
  }
  return nullptr;
}

}  // namespace haldora::bus_editor::widgets
