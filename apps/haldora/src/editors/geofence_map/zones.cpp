/*
 * Reads typed coordinates and radii into geofence zones, embeds the first zone's boxes in a form,
 * and runs the modal window that sets the zone list beside the tile map. Texts pass range-checked
 * parsers before they reach the zone vector, which the form, the list column and the map overlay
 * share. In a window frame the list column comes first, then a pending fit request becomes view
 * changes, then the map draws with that view. The spherical geometry at the end, in degrees and
 * metres, serves both the inside test and the box a fit aims at.
 */
#include "editors/geofence_map/zones.hpp"

#include "editors/triggers/checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "haldora/common/char_filters.hpp"
#include "haldora/editors/bus/speed_text.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/number_boxes.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "editors/geofence_map/zone_list.hpp"
#include "haldora/gui/window.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::geofence_map {

namespace wf = winforms;

namespace {

// An empty text is blank too, since the search then finds nothing and returns npos.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::optional<double> parse_degrees(std::string_view text, double limit) {
  const auto value = triggers::read_decimal(text);
  // Written as a negated <= because comparisons with NaN are false: a plain "greater than limit"
  // test would let NaN through. With a limit of 90, 90 passes and 90.5 does not.
  if (!value || !(std::fabs(*value) <= limit)) return std::nullopt;
  return value;
}

// An empty text counts as 0 in the boxes.
std::optional<double> box_degrees(std::string_view text, double limit) {
  // Just the blank case turns into 0; a text out of range still gives nothing, so the caller can
  // report it.
  return blank(text) ? std::optional<double>(0.0) : parse_degrees(text, limit);
}

void label(gui::DrawArea& area, ImVec2 at, std::string_view text) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImRect box(at, {at.x + 200.0f, at.y + 20.0f});
  // The colour follows the area's enabled state, so the labels grey out together with the boxes
  // when zone_fields disables its scope.
  wf::paint_text_aligned(area, box, text, font, area.enabled() ? wf::rgb(0x000000) : wf::kDisabledText,
                         wf::alignment(wf::kAlignStart, wf::kAlignStart));
}

gui::Response box(gui::DrawArea& area, ImRect rect, std::string& text, std::size_t max_length, wf::CharFilter filter) {
  wf::TextBoxStyle style;
  // The box edits the caller's string through this pointer, so code after the call reads what was
  // typed in this frame.
  style.text = &text;
  style.max_length = max_length;
  style.filter = filter;
  return wf::text_box(area, style, rect);
}

}  // namespace

std::optional<double> parse_latitude(std::string_view text) { return parse_degrees(text, 90.0); }
std::optional<double> parse_longitude(std::string_view text) { return parse_degrees(text, 180.0); }

std::optional<std::uint16_t> parse_radius(std::string_view text) {
  // The limit is the largest uint16_t, which is what lets the cast below keep the value whole.
  const auto value = wf::parse_unsigned(text, 65535);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// The shortest round trip keeps a zone's coordinates exact: the boxes read
// back what the zone holds, so showing a zone never rewrites it.
std::string coordinate_text(double value) { return bus::shortest_decimal(value); }

std::string radius_text(double radius) {
  // The finite test has to come first: std::clamp hands NaN through, and converting that to
  // unsigned is undefined. So 149.6 gives "150", -3 gives "0", 70000 gives "65535" and NaN gives
  // "0".
  const double whole = std::isfinite(radius) ? std::clamp(std::round(radius), 0.0, 65535.0) : 0.0;
  return std::to_string(static_cast<unsigned>(whole));
}

// The boxes are drawn before their texts are read, so an edit reaches the zone in the frame it is
// typed. With several zones in the list, just the front one is written.
std::optional<std::string> zone_fields(gui::DrawArea& area, ImVec2 origin, bool enabled, std::string& latitude,
                                       std::string& longitude, std::string& radius, std::vector<GeofenceZone>& zones,
                                       bool& created, bool& changed) {
  // Disabling acts on a child area, which leaves the caller's own area as it was.
  gui::DrawArea scope = area.child(area.rect(), area.make_id("zone-fields"));
  if (!enabled) scope.disable();
  const auto at = [&](float x, float y, float w, float h) {
    return ImRect({origin.x + x, origin.y + y}, {origin.x + x + w, origin.y + y + h});
  };
  label(scope, {origin.x + 178.0f, origin.y + 192.0f}, i18n::tr("Latitude"));
  box(scope, at(229.0f, 185.0f, 85.0f, 20.0f), latitude, 10, common::is_float_char);
  label(scope, {origin.x + 316.0f, origin.y + 188.0f}, "°");
  label(scope, {origin.x + 14.0f, origin.y + 219.0f}, i18n::tr("Radius"));
  box(scope, at(63.0f, 214.0f, 58.0f, 20.0f), radius, 5, common::is_digit_char);
  label(scope, {origin.x + 124.0f, origin.y + 217.0f}, "m");
  label(scope, {origin.x + 169.0f, origin.y + 219.0f}, i18n::tr("Longitude"));
  box(scope, at(229.0f, 214.0f, 85.0f, 20.0f), longitude, 10, common::is_float_char);
  label(scope, {origin.x + 316.0f, origin.y + 217.0f}, "°");
  // A disabled form stops here, so leftover texts neither raise a message nor touch the zones.
  if (!enabled) return std::nullopt;

  const auto lat = box_degrees(latitude, 90.0);
  const auto lon = box_degrees(longitude, 180.0);
  const auto rad = blank(radius) ? std::optional<std::uint16_t>(0) : parse_radius(radius);
  std::optional<std::string> message;
  if (!lat) {
    message = "Latitude must be a number between -90 and 90.";
  } else if (!lon) {
    message = "Longitude must be a number between -180 and 180.";
  } else if (!rad) {
    message = "Radius must be 0 to 65535 m.";
  }

  if (!zones.empty()) {
    // Returning before any assignment makes the write all or nothing: a good latitude beside a bad
    // longitude is not stored.
    if (message) return message;
    GeofenceZone& first = zones.front();
    // The box shows whole metres, so the stored radius is rounded before comparing. A zone of
    // 120.4 m shows "120" and counts as unchanged; an exact comparison would rewrite it to 120
    // merely by showing it.
    const bool same_radius = std::isfinite(first.radius) && std::round(first.radius) == *rad;
    if (*lat != first.latitude || *lon != first.longitude || !same_radius) {
      first.latitude = *lat;
      first.longitude = *lon;
      first.radius = *rad;
      changed = true;
    }
    return std::nullopt;
  }
  // Looks at the raw texts because the parsed values already hold 0 for a blank; without this an
  // untouched form would create a zone at 0, 0. It also precedes the message, so a half-filled
  // form stays quiet.
  if (blank(latitude) || blank(longitude) || blank(radius)) return std::nullopt;
  if (message) return message;
  zones.push_back({*lat, *lon, static_cast<double>(*rad)});
  created = true;
  changed = true;
  return std::nullopt;
}

ImVec2 map_window_size(ImVec2 kept, ImVec2 screen) {
  // The outer max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. A 1920 x 1080 screen allows 1900 x 1030; a 600 x 400 screen still gives 640 x 400.
  const ImVec2 most{std::max(640.0f, screen.x - 20.0f), std::max(400.0f, screen.y - 50.0f)};
  return {std::clamp(kept.x, 640.0f, most.x), std::clamp(kept.y, 400.0f, most.y)};
}

LoggerPosition read_logger_position(gui::GuiContext& context) {
  return context.memory().read<LoggerPosition>(kLoggerPositionId).value_or(LoggerPosition{});
}

void publish_logger_position(gui::GuiContext& context, LoggerPosition position) {
  context.memory().insert(kLoggerPositionId, std::move(position));
}

namespace {

// The view's request of the window's opening frame and of "Fit zones".
void fit_step(GeofenceMapState& state, const std::vector<GeofenceZone>& zones,
              const std::optional<map::LatLon>& logger) {
  // The request is served once and cleared, so later frames leave the view to the user. Zones take
  // precedence over the logger's position, and a view that already has a centre keeps it when
  // there is neither.
  if (!state.fit_request) return;
  state.fit_request = false;
  map::MapViewState& view = state.view;
  // Testing the minima is enough, as the first number that lowers a minimum from infinity also
  // raises that axis's maximum. Both axes need the test: a zone whose longitude alone is NaN still
  // yields finite latitudes.
  const auto box = zone_bounds(zones);
  // Zones of a loaded configuration that hold no numbers give no box.
  if (box && std::isfinite(box->min_latitude) && std::isfinite(box->min_longitude)) {
    view.fit_bounds = std::pair{map::LatLon{box->min_latitude, box->min_longitude},
                                map::LatLon{box->max_latitude, box->max_longitude}};
    view.follow = false;
    view.fit_track_pending = false;
    view.reset_on_data = false;
  } else if (logger) {
    view.centre = *logger;
    view.zoom = 16.0;
    view.follow = false;
    view.reset_on_data = false;
  } else if (!view.centre) {
    view.centre = kDefaultCentre;
    view.zoom = 14.0;
    view.follow = false;
    view.reset_on_data = false;
  }
}

}  // namespace

MapWindowResult show_geofence_map(gui::GuiContext& context, std::uint64_t id, GeofenceMapState& state,
                                  std::vector<GeofenceZone>& zones, const map::draw::MapFrameSources& sources) {
  MapWindowResult result;
  const ImVec2 screen = gui::usable_screen_size().value_or(ImGui::GetIO().DisplaySize);
  state.window_size = map_window_size(state.window_size, screen);
  wf::ModalWindow window;
  window.title = i18n::tr("Geofence Map");
  window.content_size = state.window_size;
  window.size_grip = true;
  // Dragging changes this copy, and the state takes it after the modal call, so the current frame
  // keeps one size. The upper bound is applied by map_window_size in the next frame.
  ImVec2 grown = state.window_size;
  result.close = wf::run_modal_window(context, id, window, [&](gui::DrawArea& body) {
    const ImRect r = body.rect();
    wf::fill_rect(body, r, wf::rgb(0xFFFFFF), 0.0f);
    // The grip in the lower right corner resizes the window; it is sensed
    // before the map, which would take the drag.
    const ImRect grip{{r.Max.x - 16.0f, r.Max.y - 16.0f}, r.Max};
    const gui::Response resize = gui::interact(body, grip, body.make_id("geofence-grip"), gui::Sense::ClickAndDrag);
    if (resize.pressed || resize.dragged) {
      const ImVec2 delta = ImGui::GetIO().MouseDelta;
      // MouseDelta is the movement of one frame, so the drag adds up over frames. At 640 x 400, a
      // move of (-5, 8) gives 640 x 408.
      grown = {std::max(grown.x + delta.x, 640.0f), std::max(grown.y + delta.y, 400.0f)};
    }

    const ImRect column({r.Min.x + 4.0f, r.Min.y + 6.0f}, {r.Min.x + 266.0f, r.Max.y - 6.0f});
    zone_list::draw_zone_list_column(body, column, state, zones, result.changed);

    wf::ButtonStyle ok;
    const std::string caption(i18n::tr("OK"));
    ok.text = caption;
    const ImRect ok_rect({r.Max.x - 12.0f - 75.0f, r.Max.y - 31.0f}, {r.Max.x - 12.0f, r.Max.y - 8.0f});
    result.ok = wf::button(body, ok, ok_rect).clicked && body.enabled();

    // One reading serves both the fit and the overlay, so they agree on the logger's place within
    // the frame.
    const LoggerPosition logger = read_logger_position(context);
    fit_step(state, zones, logger.position);

    // The map ends 38 above the bottom edge, clear of the OK button, whose top lies 31 above it.
    const ImRect map_rect({r.Min.x + 274.0f, r.Min.y + 6.0f}, {r.Max.x, r.Max.y - 38.0f});
    gui::DrawArea map_area = body.child(map_rect, body.make_id("geofence-tile-map"));
    map_area.set_cursor(map_rect.Min);
    GeofenceOverlay overlay{logger.position, zones, state.drawing, state.drag, state.selected};
    map::draw::show_tile_map(state.view, map_area, {}, std::nullopt, "", &overlay, sources);
    // Or-ed in, since the list column may already have raised the flag in this frame.
    result.changed |= overlay.changed;

    // The frame's grip dots, painted again over the map's corner.
    constexpr int kDots[6][2] = {{0, 2}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
    const ImVec2 corner{r.Max.x + window.border_width, r.Max.y + window.border_width};
    for (const auto& [i, j] : kDots) {
      // Dots of 2 x 2 on a pitch of 3 leave gaps of 1; the six index pairs fill the lower right
      // triangle of a 3 x 3 grid.
      const ImVec2 dot{corner.x - 16.0f + 3.0f * static_cast<float>(i), corner.y - 16.0f + 3.0f * static_cast<float>(j)};
      body.painter().AddRectFilled(dot, {dot.x + 2.0f, dot.y + 2.0f}, wf::rgb(0xBFBFBF));
    }
  });
  state.window_size = grown;
  return result;
}

namespace {
constexpr double kEarthRadius = 6371000.0;
constexpr double kRadians = 3.14159265358979323846 / 180.0;
}  // namespace

double zone_distance(map::LatLon p, map::LatLon q) {
  const double lat = p.latitude * kRadians;
  const double zlat = q.latitude * kRadians;
  const double dlat = std::sin((lat - zlat) / 2.0);
  // The squared sine of half the difference needs no wrapping at the date line: 179 and -179
  // differ by 358 degrees, and sin(179°) equals sin(1°), as for a difference of 2.
  const double dlon = std::sin((p.longitude - q.longitude) * kRadians / 2.0);
  const double a = dlat * dlat + std::cos(lat) * std::cos(zlat) * dlon * dlon;
  // Rounding can lift the root just above 1 for opposite points, where asin would give NaN. The
  // argument order matters: std::min returns its first argument when the comparison fails, so a
  // NaN coordinate stays NaN instead of becoming half the circumference.
  return 2.0 * kEarthRadius * std::asin(std::min(std::sqrt(a), 1.0));
}

map::LatLon destination(map::LatLon from, double metres, double bearing_degrees) {
  const double delta = metres / kEarthRadius;
  const double lat1 = from.latitude * kRadians;
  const double lon1 = from.longitude * kRadians;
  const double theta = bearing_degrees * kRadians;
  const double lat2 = std::asin(std::sin(lat1) * std::cos(delta) + std::cos(lat1) * std::sin(delta) * std::cos(theta));
  const double lon2 =
      lon1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(lat1), std::cos(delta) - std::sin(lat1) * std::sin(lat2));
  // Shifts by 180 plus a full turn, wraps, and shifts back on return: 181 becomes 721, then 1,
  // then -179. fmod keeps the sign of its dividend, so the next line catches sums below zero.
  double lon = std::fmod(lon2 / kRadians + 540.0, 360.0);
  if (lon < 0.0) lon += 360.0;
  return {lat2 / kRadians, lon - 180.0};
}

std::vector<std::size_t> zones_containing(const std::vector<GeofenceZone>& zones, double latitude, double longitude) {
  std::vector<std::size_t> inside;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const GeofenceZone& z = zones[i];
    const double d = zone_distance({latitude, longitude}, {z.latitude, z.longitude});
    // Numbers start at 1, so subtract one before indexing the vector. A radius of 0 holds just its
    // exact centre, and a negative one holds nothing.
    if (z.radius >= d) inside.push_back(i + 1);  // false for NaN
  }
  return inside;
}

std::optional<ZoneBox> zone_bounds(const std::vector<GeofenceZone>& zones) {
  if (zones.empty()) return std::nullopt;
  // Inverted infinities let the first real number take both ends of an axis. If no zone gives
  // numbers they remain, so callers must check for finite corners as fit_step does.
  ZoneBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const GeofenceZone& z : zones) {
    // A 10 m zone is framed as 150 x 1.3 = 195 m, a 1000 m zone as 1300 m. A NaN radius passes
    // through std::max as its first argument, so that zone adds no corner.
    const double metres = std::max(z.radius, 150.0) * 1.3;
    for (double bearing : {0.0, 90.0, 180.0, 270.0}) {
      const map::LatLon p = destination({z.latitude, z.longitude}, metres, bearing);
      const double lat = p.latitude;
      const double lon = p.longitude;
      // Comparisons with NaN are false: a NaN never wins a corner.
      if (lat < box.min_latitude) box.min_latitude = lat;
      if (lat > box.max_latitude) box.max_latitude = lat;
      if (lon < box.min_longitude) box.min_longitude = lon;
      if (lon > box.max_longitude) box.max_longitude = lon;
    }
  }
  return box;
}

}  // namespace haldora::editors::geofence_map
