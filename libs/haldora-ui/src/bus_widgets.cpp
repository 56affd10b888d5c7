// The bit-timing widgets and the error line.

#include "haldora/editors/winforms/bus_widgets.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::editors::winforms {
namespace {

// The mark of a drag that began on a track bar, kept while the button is held.
struct TrackDrag {};

// Nearest whole number, halves away from zero.
float nearest(float v) { return std::round(v); }

// The x of value `v` on the travel.
float value_x(const TrackTravel& travel, std::uint64_t v, std::uint64_t maximum) {
  // A maximum of 0 has no share to compute, so the mark stays at the left end and the division is
  // avoided. The added half point puts a one-point line on the middle of a pixel column instead of
  // across two.
  if (maximum == 0) return nearest(travel.left) + 0.5f;
  const long double share = static_cast<long double>(v) / static_cast<long double>(maximum);
  return nearest(static_cast<float>(travel.left + static_cast<long double>(travel.length) * share)) + 0.5f;
}

}  // namespace

std::optional<std::size_t> bus_speed_combo(gui::DrawArea& area, const ImRect& rect, std::string_view id,
                                           std::optional<std::size_t> current, std::span<const std::string> items,
                                           float list_width) {
  // An index past the end of the items counts as no selection: the closed box shows no text and no
  // item is marked as current.
  const bool inside = current && *current < items.size();
  const std::string_view shown = inside ? std::string_view(items[*current]) : std::string_view();
  return drop_down(
      area, rect, chained_id(area, bus_combo_look().salt, {id}), bus_combo_look(), shown, items.size(),
      [&](std::size_t i) { return std::string_view(items[i]); }, [&](std::size_t i) { return inside && i == *current; },
      list_width);
}

// The 13-point margins leave room for half the thumb: at value 0 its left edge falls 13 + 0.5 -
// 5.5 = 8 points in, where the groove begins. A rectangle narrower than 26 points gives a negative
// length, which track_value_at and track_tick_step both accept.
TrackTravel track_travel(const ImRect& rect) {
  const float left = rect.Min.x + 13.0f;
  return {left, rect.Max.x - 13.0f - left};
}

// Turns a pointer position into the nearest value, clamped to the ends of the travel. With left
// 13, length 200 and maximum 10, a pointer at 63 gives 0.25, then 2.5, which rounds away from zero
// to 3.
std::uint64_t track_value_at(const TrackTravel& travel, std::uint64_t maximum, float pointer_x) {
  double f = 0.0;
  if (travel.length > 0.0f) f = std::clamp((static_cast<double>(pointer_x) - travel.left) / travel.length, 0.0, 1.0);
  // std::clamp lets a NaN through, so a NaN position is caught here and gives 0.
  if (std::isnan(f)) return 0;
  const long double v = std::round(static_cast<long double>(maximum) * f);
  if (!(v >= 0.0L)) return 0;
  // Converting a floating value beyond the 64-bit range is undefined, so the top end is answered
  // before the cast.
  if (v >= 18446744073709551615.0L) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// The smallest whole step that keeps neighbouring ticks at least 3 points apart, which also bounds
// their number by the travel and not by the maximum. For maximum 255 and length 200, 765 / 200
// rounds up to 4, about 3.1 points. A NaN length or one below 1 counts as 1.
std::uint64_t track_tick_step(std::uint64_t maximum, float travel_length) {
  const double t = std::isnan(travel_length) ? 1.0 : std::max(static_cast<double>(travel_length), 1.0);
  // 3m needs up to 66 bits: counted in 128 bits, or in long double when T
  // is not whole. Above 1e20 the quotient is below 1 for every m.
  if (t >= 1e20) return 1;
  const unsigned __int128 three_m = static_cast<unsigned __int128>(maximum) * 3u;
  unsigned __int128 q = 0;
  if (std::floor(t) == t) {
    const auto divisor = static_cast<unsigned __int128>(t);
    // Adding divisor - 1 makes the whole-number division round up.
    q = (three_m + divisor - 1) / divisor;
  } else {
    q = static_cast<unsigned __int128>(std::ceil(static_cast<long double>(three_m) / static_cast<long double>(t)));
  }
  if (q > std::numeric_limits<std::uint64_t>::max()) return std::numeric_limits<std::uint64_t>::max();
  // A step of 0 (m = 0) would never advance.
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(q), 1);
}

// Starts at 0 and closes with the maximum, so the last gap may be shorter than the others. Maximum
// 10 and length 12 give step 3 and the ticks 0, 3, 6, 9, 10.
std::vector<std::uint64_t> track_ticks(std::uint64_t maximum, float travel_length) {
  std::vector<std::uint64_t> ticks;
  const std::uint64_t step = track_tick_step(maximum, travel_length);
  for (std::uint64_t i = 0;;) {
    ticks.push_back(i);
    // The next tick only when it stays at or below m: no addition can wrap.
    if (maximum - i < step) break;
    i += step;
  }
  ticks.push_back(maximum);
  return ticks;
}

void bus_track_bar(gui::DrawArea& area, const ImRect& rect, std::string_view id, std::uint64_t& value,
                   std::uint64_t maximum) {
  ImRect sensed{ImMax(rect.Min, area.clip().Min), ImMin(rect.Max, area.clip().Max)};
  // A bar wholly outside the clip would give an inverted rectangle; this collapses it to an empty
  // one.
  sensed.Max = ImMax(sensed.Max, sensed.Min);
  const ImGuiID widget = chained_id(area, "haldora-bus-trackbar", {id});
  const gui::Response response = gui::interact(area, sensed, widget, gui::Sense::ClickAndDrag);
  // A drag that began on the bar goes on while the button is held, also
  // with the pointer beyond the bar's ends (where the value stops at 0 or m).
  const ImGuiIO& io = ImGui::GetIO();
  // Mixing a constant into the widget's id gives the drag mark a memory key that differs from the
  // id itself.
  const std::uint64_t drag_key = static_cast<std::uint64_t>(widget) ^ 0x647261672d6261ull;
  if (response.pressed) area.memory().insert(drag_key, TrackDrag{});
  // Both the button and the mark are required, so a drag that began elsewhere and crosses the bar
  // does not move the value.
  const bool held = io.MouseDown[0] && area.memory().read<TrackDrag>(drag_key).has_value();
  // Dropping the mark on release keeps it from applying to the next press, which may begin
  // somewhere else.
  if (!io.MouseDown[0]) area.memory().remove<TrackDrag>(drag_key);
  const bool dragged = response.dragged || (held && ImGui::IsMouseDragging(ImGuiMouseButton_Left));
  const TrackTravel travel = track_travel(rect);
  const ImVec2 pointer = io.MousePos;
  // A plain click jumps to the pointer as a drag does. A disabled bar or an invalid mouse position
  // leaves the value as it was.
  if (area.enabled() && (dragged || response.clicked) && ImGui::IsMousePosValid(&pointer)) {
    value = track_value_at(travel, maximum, pointer.x);
  }

  ImDrawList& painter = area.painter();
  const ImRect groove{{rect.Min.x + 8.0f, rect.Min.y + 11.0f}, {rect.Max.x - 8.0f, rect.Min.y + 15.0f}};
  painter.AddRectFilled(groove.Min, groove.Max, rgb(0xE7EAEA));
  stroke_rect(painter, groove, rgb(0xD6D6D6), 0.0f);
  for (std::uint64_t tick : track_ticks(maximum, travel.length)) {
    const float x = value_x(travel, tick, maximum);
    painter.AddLine({x, rect.Min.y + 26.5f}, {x, rect.Min.y + 29.5f}, rgb(0xC4C4C4), 1.0f);
  }
  // Only the drawing is limited: a value above the maximum shows the thumb at the right end but is
  // not written back.
  const float x = value_x(travel, std::min(value, maximum), maximum);
  const float top = rect.Min.y;
  const ImVec2 thumb[5] = {{x - 5.5f, top + 3.0f},
                           {x + 5.5f, top + 3.0f},
                           {x + 5.5f, top + 18.0f},
                           {x, top + 24.0f},
                           {x - 5.5f, top + 18.0f}};
  const ImU32 fill = !area.enabled() || response.pressed || dragged ? rgb(0xF9F9F9)
                     : response.hovered                             ? rgb(0x171717)
                                                                    : rgb(0x0078D7);
  painter.AddConvexPolyFilled(thumb, 5, fill);
}

// Centres the text in a band of 256 - 16 = 240 points from x, rounding the offset down to a whole
// number. A width of 101 gives 69; a width of 250 gives -5, so wider text sticks out on both
// sides.
float caption_label_left(float x, float text_width) { return x + std::floor((256.0f - 16.0f - text_width) / 2.0f); }

void caption_label(gui::DrawArea& area, float x, float y, float vertical_offset, std::string_view text) {
  const gui::FontId font = form_font(area.context(), FormFontFamily::MsSansSerif, 8.25f);
  // Measured in the same font that paints it below; another font would put the label off centre.
  const float w = layout_text(area.context(), text, font, rgb(0x000000), false, 0.0f).size.x;
  const float left = caption_label_left(x, w);
  common::paint_label_at(area.context(), left, y + vertical_offset, text, resolve_font(area.context(), font).font,
                         rgb(0x000000));
}

// Paints the round mark, a bar over a dot, even when the text is empty. The text starts 16 points
// right of x and wrap_width is passed for the text alone, so the line as a whole needs 16 points
// more.
void paint_error_line(gui::DrawArea& area, float x, float y, std::string_view text, float wrap_width) {
  ImDrawList& painter = area.painter();
  painter.AddCircleFilled({x + 8.0f, y + 8.0f}, 7.5f, rgb(0xE22323), 24);
  painter.AddLine({x + 8.0f, y + 3.5f}, {x + 8.0f, y + 9.5f}, rgb(0xFFFFFF), 2.0f);
  painter.AddCircleFilled({x + 8.0f, y + 12.0f}, 1.1f, rgb(0xFFFFFF), 8);
  if (text.empty()) return;
  const gui::FontId font = form_font(area.context(), FormFontFamily::MsSansSerif, 9.0f);
  const LaidText laid = layout_text(area.context(), text, font, rgb(0xDC143C), true, wrap_width);
  paint_text(painter, {x + 16.0f, y}, laid);
}

}  // namespace haldora::editors::winforms
