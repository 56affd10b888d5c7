#pragma once
// The painting operations every form widget is drawn from: aligned texts,
// captions and hint boxes, filled and outlined rectangles under the form
// look's corner rule, the text field frame and icons. They only paint;
// the text and caption painters also reserve their rectangle for hovering.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <string_view>

#include "haldora/editors/winforms.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/gui/font_set.hpp"

namespace haldora::editors::winforms {

// Alignment: low byte horizontal, high byte vertical; 0 start, 1 centre,
// 2 end.
enum : std::uint16_t {
  kAlignStart = 0,
  kAlignCentre = 1,
  kAlignEnd = 2,
};
constexpr std::uint16_t alignment(std::uint8_t horizontal, std::uint8_t vertical) {
  return static_cast<std::uint16_t>(horizontal | (vertical << 8));
}

// Set while a widget is drawn inside a cell of a stored-form grid: corners
// turn square and some widgets leave out their own frame. Per thread.
bool in_grid_cell();

// Sets the in-cell flag for a scope and puts the previous value back.
class [[nodiscard]] InGridCell {
 public:
  explicit InGridCell(bool value = true);
  ~InGridCell();
  InGridCell(const InGridCell&) = delete;
  InGridCell& operator=(const InGridCell&) = delete;

 private:
  bool previous_;
};

// The corner radius drawn for `radius`: rounded to a whole number and held
// to 0…255 (not a number gives 0); 0 inside a grid cell.
float corner_radius(float radius);

// The atlas font and size of `font` for this pass.
gui::ResolvedFont resolve_font(gui::GuiContext& context, const gui::FontId& font);

// The simple layout request handed to the toolkit: one section over the
// whole text in one font and colour, no row limit, no breaking inside
// words, new lines at "\n", left aligned.
struct LayoutJob {
  std::string_view text;
  gui::FontId font;
  ImU32 colour = 0;
  float wrap_width = 0.0f;  // not finite: one line per paragraph
  std::size_t max_rows = static_cast<std::size_t>(-1);
  bool break_anywhere = false;
  char32_t overflow_character = U'\u2026';
};
LayoutJob layout_job_simple(std::string_view text, const gui::FontId& font, ImU32 colour, float wrap_width);
LaidText layout_text(gui::GuiContext& context, const LayoutJob& job);

// `text` laid out in `font`: wrapped at `wrap_width` when `wrap` is set,
// one line per paragraph otherwise.
LaidText layout_text(gui::GuiContext& context, std::string_view text, const gui::FontId& font, ImU32 colour,
                     bool wrap, float wrap_width);

// A widget id for a rectangle of the area (the same rectangle and salt give
// the same id on every pass).
ImGuiID rect_id(const gui::DrawArea& area, std::string_view salt, const ImRect& rect);

void paint_text_aligned(gui::DrawArea& area, const ImRect& rect, std::string_view text, const gui::FontId& font,
                        ImU32 colour, std::uint16_t align);
gui::Response paint_text_at(gui::DrawArea& area, const ImRect& rect, std::string_view text, const gui::FontId& font,
                            ImU32 colour, std::uint16_t align);
gui::Response paint_caption(gui::DrawArea& area, const ImRect& rect, std::string_view text, ImU32 colour);
void paint_hint_box(gui::DrawArea& area, const ImRect& rect, std::string_view text);

void fill_rect(gui::DrawArea& area, const ImRect& rect, ImU32 colour, float radius);
// A 1-pixel outline lying inside the rectangle's edge.
void stroke_rect(gui::DrawArea& area, const ImRect& rect, ImU32 colour, float radius);

void paint_text_box_frame(gui::DrawArea& area, const ImRect& rect, bool focused);

// The icon scaled into the rectangle: through the icon address when the area
// is enabled, the greyed picture when it is disabled.
void paint_icon(gui::DrawArea& area, const ImRect& rect, std::string_view icon_name);

}  // namespace haldora::editors::winforms

namespace haldora::editors::triggers {

// round(h / 6) + 1 for the row height h of `font`.
float row_height(gui::GuiContext& context, const gui::FontId& font);

}  // namespace haldora::editors::triggers
