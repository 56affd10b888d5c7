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
#include "haldora/i18n.hpp"

namespace haldora::editors::geofence_map {

namespace wf = winforms;

namespace {

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

std::optional<double> parse_degrees(std::string_view text, double limit) {
  const auto value = triggers::read_decimal(text);
  if (!value || !(std::fabs(*value) <= limit)) return std::nullopt;
  return value;
}

// An empty text counts as 0 in the boxes.
std::optional<double> box_degrees(std::string_view text, double limit) {
  return blank(text) ? std::optional<double>(0.0) : parse_degrees(text, limit);
}

void label(gui::DrawArea& area, ImVec2 at, std::string_view text) {
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImRect box(at, {at.x + 200.0f, at.y + 20.0f});
  wf::paint_text_aligned(area, box, text, font, area.enabled() ? wf::rgb(0x000000) : wf::kDisabledText,
                         wf::alignment(wf::kAlignStart, wf::kAlignStart));
}

gui::Response box(gui::DrawArea& area, ImRect rect, std::string& text, std::size_t max_length, wf::CharFilter filter) {
  wf::TextBoxStyle style;
  style.text = &text;
  style.max_length = max_length;
  style.filter = filter;
  return wf::text_box(area, style, rect);
}

}  // namespace

std::optional<double> parse_latitude(std::string_view text) { return parse_degrees(text, 90.0); }
std::optional<double> parse_longitude(std::string_view text) { return parse_degrees(text, 180.0); }

std::optional<std::uint16_t> parse_radius(std::string_view text) {
  const auto value = wf::parse_unsigned(text, 65535);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// The shortest round trip keeps a zone's coordinates exact: the boxes read
// back what the zone holds, so showing a zone never rewrites it.
std::string coordinate_text(double value) { return bus::shortest_decimal(value); }

std::string radius_text(double radius) {
  const double whole = std::isfinite(radius) ? std::clamp(std::round(radius), 0.0, 65535.0) : 0.0;
  return std::to_string(static_cast<unsigned>(whole));
}

std::optional<std::string> zone_fields(gui::DrawArea& area, ImVec2 origin, bool enabled, std::string& latitude,
                                       std::string& longitude, std::string& radius, std::vector<GeofenceZone>& zones,
                                       bool& created, bool& changed) {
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
    if (message) return message;
    GeofenceZone& first = zones.front();
    const bool same_radius = std::isfinite(first.radius) && std::round(first.radius) == *rad;
    if (*lat != first.latitude || *lon != first.longitude || !same_radius) {
      first.latitude = *lat;
      first.longitude = *lon;
      first.radius = *rad;
      changed = true;
    }
    return std::nullopt;
  }
  if (blank(latitude) || blank(longitude) || blank(radius)) return std::nullopt;
  if (message) return message;
  zones.push_back({*lat, *lon, static_cast<double>(*rad)});
  created = true;
  changed = true;
  return std::nullopt;
}

ImVec2 map_window_size(ImVec2 kept, ImVec2 display) {
  const ImVec2 most{std::max(640.0f, display.x - 20.0f), std::max(400.0f, display.y - 50.0f)};
  return {std::clamp(kept.x, 640.0f, most.x), std::clamp(kept.y, 400.0f, most.y)};
}

MapWindowResult show_geofence_map(gui::GuiContext& context, std::uint64_t id, GeofenceMapState& state,
                                  std::vector<GeofenceZone>& zones) {
  MapWindowResult result;
  wf::ModalWindow window;
  window.title = i18n::tr("Geofence Map");
  window.content_size = map_window_size(state.window_size, ImGui::GetIO().DisplaySize);
  window.size_grip = true;
  result.close = wf::run_modal_window(context, id, window, [&](gui::DrawArea& body) {
    const ImRect r = body.rect();
    wf::fill_rect(body, r, wf::rgb(0xFFFFFF), 0.0f);
    // The zone list column.
    const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
    const std::string heading =
        i18n::current_language() == i18n::UiLanguage::Chinese
            ? fmt::format("区域（{}/{}）", zones.size(), 4)
            : fmt::format("Zones ({}/{})", zones.size(), 4);
    float y = r.Min.y + 10.0f;
    wf::paint_hint_box(body, ImRect({r.Min.x + 4.0f, y}, {r.Min.x + 266.0f, y + 18.0f}), heading);
    y += 26.0f;
    for (std::size_t i = 0; i < zones.size(); ++i) {
      const GeofenceZone& zone = zones[i];
      const std::string line = fmt::format("{}  {}, {}  {} m", i + 1, coordinate_text(zone.latitude),
                                           coordinate_text(zone.longitude), radius_text(zone.radius));
      wf::paint_text_aligned(body, ImRect({r.Min.x + 8.0f, y}, {r.Min.x + 266.0f, y + 18.0f}), line, font,
                             wf::rgb(0x000000), wf::alignment(wf::kAlignStart, wf::kAlignStart));
      y += 20.0f;
    }
    if (zones.empty()) {
      wf::paint_text_aligned(body, ImRect({r.Min.x + 8.0f, y}, {r.Min.x + 266.0f, y + 18.0f}), i18n::tr("No zones."),
                             font, wf::rgb(0x6D6D6D), wf::alignment(wf::kAlignStart, wf::kAlignStart));
    }
    wf::ButtonStyle ok;
    const std::string caption(i18n::tr("OK"));
    ok.text = caption;
    const ImRect ok_rect({r.Max.x - 12.0f - 75.0f, r.Max.y - 31.0f}, {r.Max.x - 12.0f, r.Max.y - 8.0f});
    result.ok = wf::button(body, ok, ok_rect).clicked && body.enabled();
  });
  return result;
}

namespace {
constexpr double kEarthRadius = 6371000.0;
constexpr double kRadians = 3.14159265358979323846 / 180.0;
}  // namespace

std::vector<std::size_t> zones_containing(const std::vector<GeofenceZone>& zones, double latitude, double longitude) {
  std::vector<std::size_t> inside;
  const double lat = latitude * kRadians;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const GeofenceZone& z = zones[i];
    const double zlat = z.latitude * kRadians;
    const double dlat = std::sin((lat - zlat) / 2.0);
    const double dlon = std::sin((longitude - z.longitude) * kRadians / 2.0);
    const double a = dlat * dlat + std::cos(lat) * std::cos(zlat) * dlon * dlon;
    const double d = 2.0 * kEarthRadius * std::asin(std::min(std::sqrt(a), 1.0));
    if (z.radius >= d) inside.push_back(i + 1);  // false for NaN
  }
  return inside;
}

std::optional<ZoneBox> zone_bounds(const std::vector<GeofenceZone>& zones) {
  if (zones.empty()) return std::nullopt;
  ZoneBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const GeofenceZone& z : zones) {
    const double delta = std::max(z.radius, 150.0) * 1.3 / kEarthRadius;
    const double lat1 = z.latitude * kRadians;
    const double lon1 = z.longitude * kRadians;
    for (double bearing : {0.0, 90.0, 180.0, 270.0}) {
      const double theta = bearing * kRadians;
      const double lat2 = std::asin(std::sin(lat1) * std::cos(delta) + std::cos(lat1) * std::sin(delta) * std::cos(theta));
      const double lon2 =
          lon1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(lat1), std::cos(delta) - std::sin(lat1) * std::sin(lat2));
      double lon = std::fmod(lon2 / kRadians + 540.0, 360.0);
      if (lon < 0.0) lon += 360.0;
      lon -= 180.0;
      const double lat = lat2 / kRadians;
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
