/*
 * Draws the side column of the geofence map: the drawing tool, the logger check, the logger's
 * position, an editing box for each zone and the "Go to" field. Column holds the running y
 * position, and its helpers draw at that height; some move it on, while buttons leave that to the
 * caller. Edits go straight into zones and state, with changed raised when a zone is altered, so
 * later parts of the same frame already see them. draw_zone_list_column wraps this in a scrolling
 * child window and uses the final cursor to tell it the content's height.
 */
#include "editors/geofence_map/zone_list.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "editors/geofence_map/zones.hpp"
#include "haldora/common/text.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::geofence_map::zone_list {

namespace wf = winforms;

namespace {

constexpr ImU32 kGrey = wf::rgb(0x6D6D6D);
constexpr ImU32 kGreen = wf::rgb(0x2F9E44);
constexpr ImU32 kRed = wf::rgb(0xC92A2A);
constexpr ImU32 kSelectedFill = wf::rgb(0xDEECF9);
constexpr float kLine = 15.0f;  // one line of the 8.25-point form font

// Chooses between literal format strings for texts that contain numbers; fixed texts go through
// i18n::tr instead.
bool chinese() { return i18n::current_language() == i18n::UiLanguage::Chinese; }

// The column's running layout: a left edge, a width and the next top.
struct Column {
  // Held by reference, so the area must outlive the column.
  gui::DrawArea& area;
  float left = 0.0f;
  float width = 0.0f;
  float y = 0.0f;
  // Optional record of the controls and text lines drawn in this frame; with null nothing is
  // recorded.
  ZoneListDrawn* drawn = nullptr;

  void note(std::string key, const ImRect& rect, bool enabled) {
    if (drawn != nullptr) drawn->controls.push_back({std::move(key), rect, enabled});
  }

  // A form-look button; `enabled` off draws it greyed and senses no click.
  bool button(std::string key, const ImRect& rect, std::string_view text, bool enabled, std::string_view tooltip = {},
              bool pressed = false) {
    // The key is copied into the record because it is needed again below as the button's id. Keys
    // therefore have to differ within the column, as delete-0 and delete-1 do.
    note(key, rect, enabled);
    gui::DrawArea place = area.child(area.rect(), area.make_id(key));
    // Only the button's own child area is disabled, so the controls that follow stay usable.
    if (!enabled) place.disable();
    wf::ButtonStyle style;
    style.text = text;
    style.pressed = pressed;
    const gui::Response response = wf::button(place, style, rect);
    if (!tooltip.empty()) wf::hover_tooltip(response, tooltip);
    return enabled && place.enabled() && response.clicked;
  }

  gui::FontId font() const { return wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f); }
  gui::FontId bold() const { return wf::form_font(area.context(), wf::FormFontFamily::MsSansSerifBold, 8.25f); }

  void space(float points) { y += points; }

  void heading(std::string_view text) {
    if (drawn != nullptr) drawn->lines.emplace_back(text);
    wf::paint_hint_box(area, ImRect({left, y}, {left + width, y + 18.0f}), text);
    y += 18.0f;
  }

  // Draws at the current y without moving it or recording the text; line() does both.
  gui::Response label(std::string_view text, ImU32 colour, float x_offset = 0.0f, bool strong = false) {
    const ImRect at({left + x_offset, y}, {left + width, y + kLine});
    const gui::Response r =
        wf::paint_text_at(area, at, text, strong ? bold() : font(), colour, wf::alignment(wf::kAlignStart, 1));
    return r;
  }

  void line(std::string_view text, ImU32 colour) {
    if (drawn != nullptr) drawn->lines.emplace_back(text);
    label(text, colour);
    y += kLine;
  }

  void separator() {
    y += 3.0f;
    // The half point puts the middle of a 1-point line between y and y + 1, so it fills one row
    // instead of straddling two. The separator takes 7 points of height in total.
    area.painter().AddLine({left, y + 0.5f}, {left + width, y + 0.5f}, wf::rgb(0xD0D0D0), 1.0f);
    y += 4.0f;
  }
};

void spinner(gui::DrawArea& area, ImVec2 centre) {
  // One turn per second: a time ending in .25 starts the arc at a quarter turn. The arc itself
  // spans three quarters of the circle.
  const float start = static_cast<float>(std::fmod(ImGui::GetTime(), 1.0) * 2.0 * std::numbers::pi);
  area.painter().PathArcTo(centre, 6.0f, start, start + 1.5f * std::numbers::pi_v<float>, 16);
  area.painter().PathStroke(wf::rgb(0x1BA1E2), 0, 2.0f);
  // Without a requested repaint the spinner would stand still while there is no input; 100 ms
  // gives about ten steps per turn.
  area.context().request_repaint_after(std::chrono::milliseconds(100));
}

bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

std::string value_text(double degrees) { return common::format_decimal_trimmed(degrees); }

// One zone box text: shown from the zone while the user is not editing it,
// and taken into the zone when an edit reads as valid.
template <class Parse, class Format, class Store>
void zone_box(Column& col, std::string key, gui::DrawArea& area, const ImRect& rect, std::string& text, Parse parse, Format format, Store store,
              bool& changed) {
  col.note(std::move(key), rect, true);
  // The box's editor is "##editor" under the box's id.
  const bool editing = ImGui::GetActiveID() == ImHashStr("##editor", 0, wf::text_box_id(area, rect.Min));
  // Refreshing before drawing shows changes made on the map in the same frame. While the box is
  // being edited the text is left alone, or a half-typed "51." would be rewritten under the user's
  // cursor.
  if (!editing) text = format();
  wf::TextBoxStyle style;
  style.text = &text;
  const gui::Response response = wf::text_box(area, style, rect);
  if (response.changed) {
    // Text that does not parse leaves the zone at its last valid value and stays in the box as
    // typed. Once the box is without focus, the branch below puts the zone's value back.
    if (const auto value = parse(text)) {
      // store reports whether the value really differed, so retyping 5.0 as 5.00 does not count as
      // a change to the zone.
      if (store(*value)) changed = true;
    }
  } else if (!response.has_focus) {
    text = format();
  }
}

}  // namespace

std::optional<map::LatLon> parse_search(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  const auto is_split = [](char c) { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  // Runs one step past the last character so that the final piece is closed too; the size test
  // comes first and keeps text[i] in range.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_split(text[i])) {
      // Neighbouring separators yield no empty piece. "51.5, -0.12" splits at the comma and again
      // at the space, which adds nothing, and gives exactly two pieces.
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // A decimal comma is read as a separator: "51,5 0,1" makes four pieces and is refused.
  if (pieces.size() != 2) return std::nullopt;
  const auto lat = parse_latitude(pieces[0]);
  const auto lon = parse_longitude(pieces[1]);
  if (!lat || !lon) return std::nullopt;
  return map::LatLon{*lat, *lon};
}

// Returns null if no control with that key was drawn. The pointer goes into controls, so it is
// invalid once the record is filled again.
const ZoneListDrawn::Control* ZoneListDrawn::find(std::string_view key) const {
  for (const Control& control : controls) {
    if (control.key == key) return &control;
  }
  return nullptr;
}

std::optional<std::string> membership_line(const std::vector<GeofenceZone>& zones, map::LatLon position) {
  // With no zones there is nothing to be outside of, so the caller gets no line at all instead of
  // "Outside all zones".
  if (zones.empty()) return std::nullopt;
  const std::vector<std::size_t> inside = zones_containing(zones, position.latitude, position.longitude);
  if (inside.empty()) return std::string(i18n::tr("Outside all zones"));
  // Positions inside zones 1 and 3 give "1, 3".
  const std::string numbers = fmt::format("{}", fmt::join(inside, ", "));
  return chinese() ? fmt::format("位于区域 {}", numbers) : fmt::format("Inside zone {}", numbers);
}

void draw_zone_list(gui::DrawArea& area, GeofenceMapState& state, std::vector<GeofenceZone>& zones, bool& changed,
                    ZoneListDrawn* drawn) {
  gui::GuiContext& context = area.context();
  // Emptied first, so the record describes this frame only.
  if (drawn != nullptr) *drawn = {};
  // The width runs from the cursor to the area's right edge: an area starting at 100 and 300 wide,
  // with the cursor at 104, gives left 104 and width 296.
  Column col{area, area.cursor().x, area.rect().GetWidth() - (area.cursor().x - area.rect().Min.x), area.cursor().y,
             drawn};
  const float left = col.left;

  // Zones and the drawing tool.
  col.space(4.0f);
  col.heading(chinese() ? fmt::format("区域（{}/{}）", zones.size(), kMaxZones)
                        : fmt::format("Zones ({}/{})", zones.size(), kMaxZones));
  col.space(4.0f);
  {
    // The button stays enabled during drawing even if the list is full, because it is then the
    // Cancel button.
    const bool can_draw = zones.size() < kMaxZones || state.drawing;
    const ImRect draw_rect({left, col.y}, {left + 85.0f, col.y + 23.0f});
    if (col.button("draw", draw_rect, state.drawing ? i18n::tr("Cancel") : i18n::tr("Draw zone"), can_draw,
                    i18n::tr("Drag from centre to edge, or click for 100 m"), state.drawing)) {
      state.drawing = !state.drawing;
    }
    const ImRect fit_rect({left + 91.0f, col.y}, {left + 91.0f + 75.0f, col.y + 23.0f});
    // Only leaves a request; the view is not moved here.
    if (col.button("fit", fit_rect, i18n::tr("Fit zones"), !zones.empty())) state.fit_request = true;
    col.y += 23.0f;
  }
  if (state.drawing) {
    col.space(3.0f);
    col.line(i18n::tr("Drag from centre to edge."), kGrey);
  }

  // The logger check.
  col.space(6.0f);
  col.heading(i18n::tr("Logger support"));
  col.space(2.0f);
  col.line(i18n::tr("Currently unsupported on Quectel loggers."), kGrey);
  col.space(2.0f);
  {
    // Empty until a status has been published. In that case the button is enabled and no status
    // line is drawn.
    const auto status = context.memory().read<GeofenceCheckStatus>(device::kGeofenceStatusId);
    const bool running = status && status->busy;
    const ImRect check_rect({left, col.y}, {left + 95.0f, col.y + 23.0f});
    if (col.button("check", check_rect, i18n::tr("Check logger"), !running, i18n::tr("Check the connected logger (USB)"))) {
      // The click only puts a request flag into the context memory. The status was read before it,
      // so this frame still shows the old state.
      context.memory().insert(device::kGeofenceRequestId, true);
    }
    if (running) spinner(area, {left + 95.0f + 12.0f, col.y + 11.5f});
    col.y += 23.0f;
    if (status) {
      // While a check runs the text is grey whatever the colour field holds. Otherwise a value
      // that is neither grey nor green counts as failed and shows red.
      const ImU32 colour = running || status->colour == device::kVerdictGrey ? kGrey
                           : status->colour == device::kVerdictGreen       ? kGreen
                                                                           : kRed;
      col.space(2.0f);
      col.line(status->text.str(), colour);
    }
  }

  // The logger's position.
  col.space(4.0f);
  col.separator();
  col.heading(i18n::tr("Logger"));
  col.space(3.0f);
  const LoggerPosition logger = read_logger_position(context);
  if (logger.position) {
    const map::LatLon at = *logger.position;
    // Six decimals of a degree of latitude are about 11 cm on the ground.
    col.line(fmt::format("{:.6f}, {:.6f}", at.latitude, at.longitude), wf::rgb(0x000000));
    if (const auto membership = membership_line(zones, at)) col.line(*membership, wf::rgb(0x000000));
    col.space(2.0f);
    const ImRect show_rect({left, col.y}, {left + 60.0f, col.y + 23.0f});
    if (col.button("show-logger", show_rect, i18n::tr("Show"), true)) {
      state.view.centre = at;
      // Keeps a zoom that is already close: 12 becomes 15, 17 stays and 20 becomes 19. The three
      // places here that set the view directly, this one, a zone's Show and Go, each clear follow
      // and reset_on_data too.
      state.view.zoom = std::clamp(state.view.zoom, 15.0, 19.0);
      state.view.follow = false;
      state.view.reset_on_data = false;
    }
    const ImRect here_rect({left + 66.0f, col.y}, {left + 66.0f + 85.0f, col.y + 23.0f});
    if (col.button("zone-here", here_rect, i18n::tr("Zone here"), zones.size() < kMaxZones,
                    i18n::tr("100 m zone around the logger"))) {
      // Appended before the zone boxes are laid out, so the new zone's box appears in this same
      // frame.
      zones.push_back({at.latitude, at.longitude, 100.0});
      state.selected = zones.size() - 1;
      changed = true;
    }
    col.y += 23.0f;
  } else {
    col.line(logger.connected ? i18n::tr("Go Online in Live data to show it here.") : i18n::tr("Not connected."), kGrey);
  }
  col.separator();

  // One box per zone.
  state.zone_texts.resize(zones.size());
  // The index is only remembered during the loop. Erasing there would shift the zones and break
  // the references to the current zone and its texts.
  std::optional<std::size_t> deleted;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const float top = col.y;
    // 4 + 23 + 4 + 60 + 6 + 4 = 101 points. The steps of y below add up to the same height, so a
    // new row has to change both.
    const float box_height = 4.0f + 23.0f + 4.0f + 3.0f * 20.0f + 2.0f * 3.0f + 4.0f;
    if (state.selected == i) {
      // Drawn before the box's contents, because later drawing covers earlier drawing.
      area.painter().AddRectFilled({left, top}, {left + col.width, top + box_height}, kSelectedFill);
    }
    const float x = left + 4.0f;
    float y = top + 4.0f;
    area.painter().AddRectFilled({x, y + 6.5f}, {x + 10.0f, y + 16.5f}, wf::rgb(zone_colour(i)));
    {
      const std::string name = chinese() ? fmt::format("区域 {}", i + 1) : fmt::format("Zone {}", i + 1);
      const gui::Response r = wf::paint_text_at(area, ImRect({x + 15.0f, y}, {x + 90.0f, y + 23.0f}), name, col.bold(),
                                                wf::rgb(0x000000), wf::alignment(wf::kAlignStart, 1));
      wf::hover_tooltip(r, chinese() ? fmt::format("记录为地理围栏 {}：1 内，2 外，0 无定位", i + 1)
                                     : fmt::format("Logged as Geofence {}: 1 inside, 2 outside, 0 no fix", i + 1));
    }
    const float right = left + col.width - 4.0f;
    if (col.button(fmt::format("delete-{}", i), ImRect({right - 126.0f, y}, {right - 66.0f, y + 23.0f}), i18n::tr("Delete"), true)) {
      deleted = i;
    }
    if (col.button(fmt::format("show-{}", i), ImRect({right - 60.0f, y}, {right, y + 23.0f}), i18n::tr("Show"), true)) {
      state.selected = i;
      // If no bounds come back the zone is still selected, but no new fit is requested.
      if (const auto box = zone_bounds({zones[i]})) {
        state.view.fit_bounds = std::pair{map::LatLon{box->min_latitude, box->min_longitude},
                                          map::LatLon{box->max_latitude, box->max_longitude}};
      }
      state.view.follow = false;
      state.view.reset_on_data = false;
    }
    y += 23.0f + 4.0f;

    // The grid of latitude, longitude and radius.
    gui::DrawArea grid = area.child(area.rect(), area.make_id("geofence-zone-grid", i));
    // The names are bound by reference, so what is typed stays in state for the next frame. The
    // trailing underscore keeps the third one apart from the radius_text function called below.
    auto& [lat_text, lon_text, radius_text_] = state.zone_texts[i];
    GeofenceZone& zone = zones[i];
    const float name_width = 62.0f;
    const float box_x = x + name_width + 6.0f;
    const float unit_x = box_x + 120.0f + 6.0f;
    // Draws the name and the unit, then returns the space between them for the text box. It uses y
    // as it stands at the call, so y may move on only after the row's box.
    const auto row = [&](std::string_view name, std::string_view unit) {
      wf::paint_text_aligned(grid, ImRect({x, y}, {x + name_width, y + 20.0f}), name, col.font(), wf::rgb(0x000000),
                             wf::alignment(wf::kAlignStart, 1));
      wf::paint_text_aligned(grid, ImRect({unit_x, y}, {unit_x + 20.0f, y + 20.0f}), unit, col.font(), wf::rgb(0x000000),
                             wf::alignment(wf::kAlignStart, 1));
      return ImRect({box_x, y}, {box_x + 120.0f, y + 20.0f});
    };
    zone_box(
        col, fmt::format("latitude-{}", i), grid, row(i18n::tr("Latitude"), "\xC2\xB0"), lat_text, parse_latitude, [&] { return value_text(zone.latitude); },
        [&](double v) { return std::exchange(zone.latitude, v) != v; }, changed);
    y += 23.0f;
    zone_box(
        col, fmt::format("longitude-{}", i), grid, row(i18n::tr("Longitude"), "\xC2\xB0"), lon_text, parse_longitude,
        [&] { return value_text(zone.longitude); }, [&](double v) { return std::exchange(zone.longitude, v) != v; },
        changed);
    y += 23.0f;
    zone_box(
        col, fmt::format("radius-{}", i), grid, row(i18n::tr("Radius"), "m"), radius_text_, parse_radius, [&] { return radius_text(zone.radius); },
        [&](std::uint16_t v) { return std::exchange(zone.radius, static_cast<double>(v)) != v; }, changed);
    y += 20.0f + 4.0f;
    // The buttons and rows above did not move the column, so it jumps to the box's end in one
    // step.
    col.y = top + box_height;
    col.separator();
  }
  if (zones.empty()) col.line(i18n::tr("No zones."), kGrey);
  if (deleted) {
    // Both lists lose the same index, or the remaining zones would show their neighbours' texts.
    zones.erase(zones.begin() + static_cast<std::ptrdiff_t>(*deleted));
    state.zone_texts.erase(state.zone_texts.begin() + static_cast<std::ptrdiff_t>(*deleted));
    // Later zones move down by one: after deleting the first of three, the second has index 0. A
    // selection or drag kept by index could then refer to the wrong zone or to none.
    state.selected.reset();
    state.drag = ZoneDrag{};
    changed = true;
  }

  // Going to a typed point.
  col.space(4.0f);
  col.heading(i18n::tr("Go to"));
  col.space(4.0f);
  {
    wf::TextBoxStyle style;
    style.text = &state.search_text;
    const ImRect search_rect({left, col.y + 1.5f}, {left + 170.0f, col.y + 21.5f});
    col.note("search", search_rect, true);
    const gui::Response box = wf::text_box(area, style, search_rect);
    // The error line goes away as soon as the text is edited, without waiting for another Go.
    if (box.changed) state.search_error = false;
    const bool go = col.button("go", ImRect({left + 176.0f, col.y}, {left + 226.0f, col.y + 23.0f}), i18n::tr("Go"), true);
    // A single-line box can give up the focus on the very Enter that submits it, so a box that has
    // just lost the focus counts as well.
    if (go || ((box.has_focus || box.lost_focus) && enter_pressed())) {
      if (const auto point = parse_search(state.search_text)) {
        state.view.centre = *point;
        state.view.zoom = 15.0;
        state.view.follow = false;
        state.view.reset_on_data = false;
      } else {
        state.search_error = true;
      }
    }
    col.y += 23.0f;
  }
  if (state.search_error) {
    col.space(2.0f);
    col.line(i18n::tr("Use: latitude, longitude"), kRed);
  }
  col.space(4.0f);
  // Passes the end of the column on through the area's cursor; draw_zone_list_column works out the
  // content height from it.
  area.set_cursor({area.cursor().x, col.y});
}

void draw_zone_list_column(gui::DrawArea& area, const ImRect& rect, GeofenceMapState& state,
                           std::vector<GeofenceZone>& zones, bool& changed, ZoneListDrawn* drawn) {
  ImGui::SetCursorScreenPos(rect.Min);
  // The child window takes its padding and background when it begins, so both are set just for
  // that call and popped straight after it.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  const bool shown = ImGui::BeginChild(static_cast<ImGuiID>(area.make_id("geofence-zone-list")), rect.GetSize(), false);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // When the child is not visible the list is skipped and drawn keeps its earlier contents.
  // EndChild below is needed in either case.
  if (shown) {
    gui::DrawArea inner = gui::DrawArea::current(area.context());
    // The child's area is obtained anew from the context, so a disabled parent is passed on
    // explicitly.
    if (!area.enabled()) inner.disable();
    // The scroll bar, when shown, takes its width from the column.
    const float width = ImGui::GetWindowContentRegionMax().x;
    // The very large height keeps the column from being cut at the visible part; the scroll range
    // comes from the Dummy below, not from this rectangle.
    gui::DrawArea column = inner.child(ImRect(ImGui::GetCursorScreenPos(), {ImGui::GetCursorScreenPos().x + width,
                                                                           ImGui::GetCursorScreenPos().y + 1e6f}),
                                       inner.make_id("column"));
    column.set_cursor(ImGui::GetCursorScreenPos());
    const float top = column.cursor().y;
    draw_zone_list(column, state, zones, changed, drawn);
    // The list is placed at absolute positions. Going back to the top and submitting one item of
    // the full height tells the child window how far it can scroll.
    ImGui::SetCursorScreenPos({column.rect().Min.x, top});
    ImGui::Dummy({width, column.cursor().y - top});
  }
  ImGui::EndChild();
}

}  // namespace haldora::editors::geofence_map::zone_list
