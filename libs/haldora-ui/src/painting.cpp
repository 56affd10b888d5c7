// The form painting operations.

#include "haldora/editors/winforms/painting.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fenwyr_core/utf8.hpp"
#include "haldora/editors/winforms/fonts.hpp"

namespace haldora::editors::winforms {
namespace {

// Lays out text and paints it, along with captions, hint boxes and frames, inside rectangles the
// caller has placed. Text becomes a LaidText first, because its measured size decides where
// paint_text puts it. Some painters also return the pointer response of their rectangle, under an
// id hashed from its corners. One flag per thread, set by InGridCell for its own lifetime, makes
// corner_radius answer 0, so that fills, strokes and the focus bar turn square inside a grid cell.
thread_local bool t_in_grid_cell = false;

// An alignment other than centre or end falls back to the start. With lo 10, hi 110 and extent 40,
// the centre gives 40 and the end 70. A centred or end-aligned extent wider than the range starts
// before lo.
float place(float lo, float hi, float extent, int how) {
  if (how == kAlignCentre) return (lo + hi) * 0.5f - extent * 0.5f;
  if (how == kAlignEnd) return hi - extent;
  return lo;
}

}  // namespace

bool in_grid_cell() { return t_in_grid_cell; }

// The old flag is saved before it is overwritten, so nested guards each put back what they found;
// they must end in reverse order of creation.
InGridCell::InGridCell(bool value) : previous_(t_in_grid_cell) { t_in_grid_cell = value; }

InGridCell::~InGridCell() { t_in_grid_cell = previous_; }

float corner_radius(float radius) {
  // NaN is caught here because std::clamp would let it through.
  if (t_in_grid_cell || std::isnan(radius)) return 0.0f;
  // 2.5 becomes 3, 0.4 becomes 0 and 300 becomes 255.
  return std::clamp(std::round(radius), 0.0f, 255.0f);
}

gui::ResolvedFont resolve_font(gui::GuiContext& context, const gui::FontId& font) {
  return context.fonts().resolve(font, std::max(ImGui::GetIO().DisplayFramebufferScale.x, 1.0f));
}

LayoutJob layout_job_simple(std::string_view text, const gui::FontId& font, ImU32 colour, float wrap_width) {
  LayoutJob job;
  job.text = text;
  job.font = font;
  job.colour = colour;
  job.wrap_width = wrap_width;
  return job;
}

LaidText layout_text(gui::GuiContext& context, const LayoutJob& job) {
  const gui::ResolvedFont resolved = resolve_font(context, job.font);
  // A zero, negative, infinite or NaN width sets no limit to shorten against.
  const bool bounded = std::isfinite(job.wrap_width) && job.wrap_width > 0.0f;
  if (job.max_rows != 1 || !bounded)
    return layout_text(context, job.text, resolved.font, job.colour, job.wrap_width, resolved.size);
  // One row: the text when it fits, else its longest start that fits with
  // the overflow character after it.
  LaidText whole = layout_text(context, job.text, resolved.font, job.colour, 0.0f, resolved.size);
  if (whole.size.x <= job.wrap_width) return whole;
  std::string mark;
  fenwyr_core::utf8::append(mark, job.overflow_character);
  // Byte offsets just after each character, so that a cut falls between UTF-8 sequences: "aéb"
  // gives 1, 3, 4.
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < job.text.size();) {
    i += fenwyr_core::utf8::decode_at(job.text, i).length;
    ends.push_back(i);
  }
  // Trailing spaces go before the mark is added, so that it follows the last visible character.
  const auto laid_with_mark = [&](std::size_t count) {
    std::string shown(job.text.substr(0, count));
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    return layout_text(context, shown + mark, resolved.font, job.colour, 0.0f, resolved.size);
  };
  // The widths grow with the characters kept: the longest start that fits.
  std::size_t low = 0, high = ends.size();
  while (low < high) {
    // Rounded up so that middle is at least 1 and low advances whenever the text fits. Of five
    // characters with three fitting, the search tries 3, then 4, and ends at 3.
    const std::size_t middle = (low + high + 1) / 2;
    if (laid_with_mark(ends[middle - 1]).size.x <= job.wrap_width) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  // When not even one character fits, the mark stands alone, even if it is wider than the limit.
  return laid_with_mark(low == 0 ? 0 : ends[low - 1]);
}

LaidText layout_text(gui::GuiContext& context, std::string_view text, const gui::FontId& font, ImU32 colour,
                     bool wrap, float wrap_width) {
  return layout_text(context,
                     layout_job_simple(text, font, colour, wrap ? wrap_width : std::numeric_limits<float>::infinity()));
}

ImGuiID rect_id(const gui::DrawArea& area, std::string_view salt, const ImRect& rect) {
  // The id follows the position: a moved rectangle gets another id, and two equal rectangles in
  // one area need different salts.
  const float corners[4] = {rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y};
  return ImHashData(corners, sizeof corners, area.make_id(salt));
}

void paint_text_aligned(gui::DrawArea& area, const ImRect& rect, std::string_view text, const gui::FontId& font,
                        ImU32 colour, std::uint16_t align) {
  if (text.empty()) return;
  const LaidText laid = layout_text(area.context(), text, font, colour, false, 0.0f);
  // The low byte of align is horizontal, the high byte vertical.
  const ImVec2 at{place(rect.Min.x, rect.Max.x, laid.size.x, align & 0xFF),
                  place(rect.Min.y, rect.Max.y, laid.size.y, align >> 8)};
  const gui::ClipScope clip(area, rect);
  paint_text(area.painter(), at, laid);
}

gui::Response paint_text_at(gui::DrawArea& area, const ImRect& rect, std::string_view text, const gui::FontId& font,
                            ImU32 colour, std::uint16_t align) {
  const float inset = triggers::row_height(area.context(), font);
  ImRect shifted = rect;
  const int horizontal = align & 0xFF;
  const float dx = horizontal == kAlignStart ? inset : horizontal == kAlignEnd ? -inset : 0.0f;
  const float dy = (align >> 8) == kAlignStart ? 1.0f : 0.0f;
  // The clip rectangle moves with the text, while the response below keeps the unshifted one.
  shifted.Translate({dx, dy});
  paint_text_aligned(area, shifted, text, font, area.enabled() ? colour : kDisabledText, align);
  return gui::interact(area, rect, rect_id(area, "haldora-text-at", rect), gui::Sense::Hover);
}

gui::Response paint_caption(gui::DrawArea& area, const ImRect& rect, std::string_view text, ImU32 colour) {
  const gui::FontId font = form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f);
  const LaidText laid =
      layout_text(area.context(), text, font, area.enabled() ? colour : kDisabledText, true, rect.GetWidth());
  {
    // The inner block ends the clip before the pointer is sensed; rows below the rectangle are cut
    // off.
    const gui::ClipScope clip(area, rect);
    paint_text(area.painter(), rect.Min, laid);
  }
  return gui::interact(area, rect, rect_id(area, "haldora-caption", rect), gui::Sense::Hover);
}

void paint_hint_box(gui::DrawArea& area, const ImRect& rect, std::string_view text) {
  area.painter().AddRectFilled(rect.Min, rect.Max, rgb(0xAFEEEE));
  if (text.empty()) return;
  const gui::FontId font = form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f);
  const LaidText laid = layout_text(area.context(), text, font, rgb(0x000000), false, 0.0f);
  paint_text(area.painter(), {rect.Min.x + 3.0f, rect.Min.y + 2.0f}, laid);
}

void fill_rect(gui::DrawArea& area, const ImRect& rect, ImU32 colour, float radius) {
  const float r = corner_radius(radius);
  area.painter().AddRectFilled(rect.Min, rect.Max, colour, r, r > 0.0f ? ImDrawFlags_RoundCornersAll
                                                                         : ImDrawFlags_RoundCornersNone);
}

void stroke_rect(gui::DrawArea& area, const ImRect& rect, ImU32 colour, float radius) {
  stroke_rect(area.painter(), rect, colour, corner_radius(radius));
}

void paint_text_box_frame(gui::DrawArea& area, const ImRect& rect, bool focused) {
  ImDrawList& painter = area.painter();
  stroke_rect(area, rect, rgb(0xECECEC), 3.0f);
  painter.AddLine({rect.Max.x - 0.5f, rect.Min.y + 3.5f}, {rect.Max.x - 0.5f, rect.Max.y - 2.5f}, rgb(0xE6E6E6), 1.0f);
  if (focused) {
    // Asked for directly because this fill does not go through fill_rect. With the bottom at 20
    // the bar covers 18 to 20.
    const float r = corner_radius(3.0f);
    painter.AddRectFilled({rect.Min.x, rect.Max.y - 2.0f}, rect.Max, rgb(0x0067C0), r,
                          r > 0.0f ? ImDrawFlags_RoundCornersBottom : ImDrawFlags_RoundCornersNone);
  } else {
    painter.AddLine({rect.Min.x + 2.5f, rect.Max.y - 0.5f}, {rect.Max.x - 2.5f, rect.Max.y - 0.5f}, rgb(0x838383),
                    1.0f);
  }
}

void paint_icon(gui::DrawArea& area, const ImRect& rect, std::string_view icon_name) {
  paint_icon(area.context(), rect, icon_name, !area.enabled());
}

}  // namespace haldora::editors::winforms

namespace haldora::editors::triggers {

// A sixth of the font size, rounded, plus one: 12 gives 3, 16 gives 4. paint_text_at uses it as
// the horizontal inset.
float row_height(gui::GuiContext&, const gui::FontId& font) {
  // A toolkit text row is as high as the font's size.
  return std::round(font.size / 6.0f) + 1.0f;
}

}  // namespace haldora::editors::triggers
