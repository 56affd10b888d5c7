#pragma once
// Small drawing pieces the filter pages of the bus editor share: captions
// at a point, grid cell contents, the panel and tool-strip buttons, and the
// lookup of a CAN bus's settings in the project.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"

namespace haldora::bus_editor::widgets {

// The pale turquoise of selected rows and title bands.
inline constexpr ImU32 kBandColour = IM_COL32(0xAF, 0xEE, 0xEE, 0xFF);

// The rectangle `w` × `h` whose top-left corner is (x, y) from `origin`.
ImRect rect_at(ImVec2 origin, float x, float y, float w, float h);

// One line in the form font of `points`, black, its top-left corner at
// (x, y) from `origin`. Line feeds start new lines.
void form_label(gui::DrawArea& area, ImVec2 origin, float x, float y, std::string_view text, float points = 8.25f);

// A 16 × 16 picture centred in a grid cell.
void cell_icon(gui::DrawArea& area, const ImRect& cell, std::string_view picture);

// A cell's text, black, 3 points in from its left and centred upright.
void cell_text(gui::DrawArea& area, const ImRect& cell, std::string_view text);

// A white button with a light grey border and black caption: Add, OK, Close.
gui::Response panel_button(gui::DrawArea& area, const ImRect& rect, std::string_view caption);

// A tool-strip button showing only a picture.
gui::Response image_button(gui::DrawArea& area, const ImRect& rect, std::string_view picture);

// The white panel with its title band, 28 points high, and the title in the
// 9-point form font at (12, 9). Returns the panel's inner top-left corner.
ImVec2 titled_panel(gui::DrawArea& area, const ImRect& panel, std::string_view title);

// Keeps the current window's layout reach (cursor, reach and ideal reach)
// as it was when made: what a page draws at fixed places must not widen or
// lengthen the auto-sized window past the size the page reserves itself.
class LayoutReachGuard {
 public:
  LayoutReachGuard();
  ~LayoutReachGuard();
  LayoutReachGuard(const LayoutReachGuard&) = delete;
  LayoutReachGuard& operator=(const LayoutReachGuard&) = delete;

 private:
  ImGuiWindow* window_;
  ImVec2 cursor_;
  ImVec2 reach_;
  ImVec2 ideal_;
};

// The CAN settings of CAN bus `bus`: those of the first interface of kind
// Can with that index that holds CAN settings; none when there is none.
haldora_model::buses::BusSettings* can_bus_settings(haldora_model::project::Project& project, std::uint8_t bus);

}  // namespace haldora::bus_editor::widgets
