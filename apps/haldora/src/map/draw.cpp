/*
 * Draws a tile map with ImGui that can be panned and zoomed, and lays a track, a marker, zones, a
 * scale bar and a credit line over it. In a frame, show_tile_map locks the tile state, drops stale
 * textures, takes in finished fetches, evicts old ones, and then runs the tool row and
 * draw_tile_map. Drawing sends a request for an absent tile, and drain_results in a later frame
 * turns the answer into a texture. MapViewState carries centre, zoom and pending fits between
 * frames. Positions are Web Mercator world pixels, 256 across at zoom 0 and doubling per level.
 */
#include "map/draw.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "editors/geofence_map/overlay.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/gui/pointer.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"
#include "vector_map/fetch.hpp"

namespace haldora::map {

namespace {

// Mercator's y runs to infinity at the poles; cutting latitude here makes the world a square, so y
// stays between 0 and the world size.
constexpr double kMaxLatitude = 85.0511;
constexpr double kTile = 256.0;
constexpr double kMinZoom = 2.0;
constexpr double kMaxZoom = 19.0;
// A zoom cap lapses after this time, so closer tiles can be tried again.
constexpr auto kCapLife = std::chrono::seconds(30);

// Takes 0xRRGGBB and lets IM_COL32 put the bytes in ImGui's own order: 0x28AA50 gives red 40,
// green 170, blue 80.
ImU32 rgb(std::uint32_t hex, int alpha = 255) {
  return IM_COL32((hex >> 16) & 0xFF, (hex >> 8) & 0xFF, hex & 0xFF, alpha);
}

// The world's width and height in pixels: 256 at zoom 0, 1024 at zoom 2. The zoom may be
// fractional.
double world_size(double zoom) { return kTile * std::exp2(zoom); }

bool cap_active(const MapViewState& view, std::chrono::steady_clock::time_point now) {
  return view.zoom_cap_since && now - *view.zoom_cap_since <= kCapLife;
}

// The cap names the first tile level that must not be reached. With a cap of 15 the limit is
// 14.99, whose floor asks for level 14 tiles. The result never falls below kMinZoom, so the clamp
// in draw_tile_map has bounds in the right order.
double max_zoom(const MapViewState& view, std::chrono::steady_clock::time_point now) {
  if (!cap_active(view, now)) return kMaxZoom;
  return std::max(static_cast<double>(view.zoom_cap) - 0.01, kMinZoom);
}

std::string tile_name(const TileId& t) { return fmt::format("map-tile-{}-{}-{}", t.zoom, t.x, t.y); }

// Takes in what the fetchers have answered without waiting. It has to run with the GUI context at
// hand, because this is where pixels become textures.
void drain_results(MapTileState& tiles, gui::GuiContext& context, std::chrono::steady_clock::time_point now) {
  while (auto result = tiles.results.try_recv()) {
    if (result->generation != tiles.generation) continue;  // fetched for the service before the change
    auto& entry = tiles.textures[result->request];
    // Only an entry still marked as requested gives its slot back. Answers of an older generation
    // were skipped above without touching the count, which show_tile_map set to 0 when the
    // generation changed.
    if (std::holds_alternative<TileRequested>(entry) && tiles.in_flight > 0) --tiles.in_flight;
    if (!result->outcome) {
      tiles.last_error = result->outcome.error();
      // The time of the failure holds off a new request until kTileRetry has passed.
      entry = TileFailed{now};
      continue;
    }
    tiles.last_error.reset();
    const TileImage& image = *result->outcome;
    gui::TextureOptions options = gui::TextureOptions::linear();
    // Images wider than 256 are drawn smaller than their pixels at low fractional zooms, so they
    // get mipmaps.
    if (image.width > 256) options.mipmap = gui::MipmapMode::Linear;
    gui::TextureHandle texture;
    if (context.texture_manager() && image.width > 0 && image.height > 0) {
      texture = gui::upload_texture(context.texture_manager(), tile_name(result->request),
                                    static_cast<std::uint32_t>(image.width), static_cast<std::uint32_t>(image.height),
                                    image.rgba, options);
    }
    // Without a texture manager or with an empty image the handle stays empty. The tile still
    // counts as loaded: it draws nothing and is not requested again.
    entry = TileLoaded{std::move(texture)};
  }
}

// Trims from the high-water mark down to the low one, so that a full cache is not sorted again for
// each new tile.
void evict(MapTileState& tiles) {
  if (tiles.textures.size() <= kTextureHighWater) return;
  std::vector<std::pair<std::uint64_t, TileId>> order;
  for (const auto& [id, entry] : tiles.textures) {
    // An entry still waiting must stay: without it drain_results could not give the in-flight slot
    // back, and drawing would request the tile twice.
    if (std::holds_alternative<TileRequested>(entry)) continue;
    const auto used = tiles.last_used.find(id);
    // Entries without a use tick, such as failed tiles that were never drawn, sort as 0 and go
    // first.
    order.emplace_back(used == tiles.last_used.end() ? 0 : used->second, id);
  }
  std::sort(order.begin(), order.end());
  for (const auto& [used, id] : order) {
    if (tiles.textures.size() <= kTextureLowWater) break;
    tiles.textures.erase(id);
    tiles.last_used.erase(id);
  }
}

// A press on a map with a zone layer: whether it may pan the map, and
// whether it became a drag.
struct OverlayPress {
  // Kept in the area's memory from the press to the release, since the frames in between must know
  // how the press began.
  bool active = false;
  bool pan = true;
  bool dragged = false;
};

bool finite(LatLon p) { return std::isfinite(p.latitude) && std::isfinite(p.longitude); }

}  // namespace

// The finite points of a track projected once at zoom 0, and the line
// thinned to a point per screen point at the zoom it was last drawn at.
// Panning only moves that line; a new zoom thins it again, a changed track
// projects it again.
struct TrackCache {
  std::size_t size = 0;  // track points seen
  TrackPoint first, middle, last;
  std::vector<std::uint32_t> index;  // the track's index of each finite point
  std::vector<double> x, y;          // world pixels at zoom 0
  // No real zoom is negative, so the first thin_line after a reset builds the line from the start.
  double line_zoom = -1.0;
  std::size_t thinned = 0;             // finite points the line has seen
  std::vector<double> line_x, line_y;  // world pixels at line_zoom
};

namespace {

// Appends the points from the given index on, so a growing track pays only for its new points.
// Longitude 0 and latitude 0 land on x 128, y 128, the middle of the 256 pixel world.
void project_from(TrackCache& cache, const std::vector<TrackPoint>& track, std::size_t from) {
  for (std::size_t i = from; i < track.size(); ++i) {
    const TrackPoint& p = track[i];
    // Points that are not numbers would reach integer tile maths.
    if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude)) continue;
    const double lat = std::clamp(p.latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180.0;
    cache.index.push_back(static_cast<std::uint32_t>(i));
    cache.x.push_back((p.longitude + 180.0) / 360.0 * kTile);
    cache.y.push_back((1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * kTile);
  }
}

// The cache of the view for this track: kept while the track is the same,
// extended when points were only added (a live track), else made again.
// The track is recognised by its first, middle and last points seen.
TrackCache& track_cache(MapViewState& view, const std::vector<TrackPoint>& track) {
  if (!view.track_cache) view.track_cache = std::make_shared<TrackCache>();
  TrackCache& cache = *view.track_cache;
  const std::size_t seen = cache.size;
  // The middle and last points are compared at the positions they had when last seen, not at those
  // of the present track. With 100 points seen and 120 now, these are 50 and 99.
  const bool same_start = seen > 0 && track.size() >= seen && track.front() == cache.first &&
                          track[seen / 2] == cache.middle && track[seen - 1] == cache.last;
  if (same_start && track.size() == seen) return cache;
  if (!same_start) {
    // The reset also clears the thinned line and its zoom; a line kept from the old track would
    // otherwise be extended with points of the new one.
    cache = TrackCache{};
    if (track.empty()) return cache;
  }
  // An extension leaves line_x and thinned alone, so thin_line goes on from the first new point.
  project_from(cache, track, same_start ? seen : 0);
  cache.size = track.size();
  cache.first = track.front();
  cache.middle = track[track.size() / 2];
  cache.last = track.back();
  return cache;
}

// Compares each point with the last one kept, not with its direct neighbour, so a slow track of
// tiny steps still gains a point once it has moved a whole screen point. The zoom is compared
// exactly: any change of it rebuilds the line.
void thin_line(TrackCache& cache, double zoom) {
  if (cache.line_zoom != zoom) {
    cache.line_zoom = zoom;
    cache.thinned = 0;
    cache.line_x.clear();
    cache.line_y.clear();
  }
  const double k = std::exp2(zoom);
  for (std::size_t i = cache.thinned; i < cache.x.size(); ++i) {
    const double px = cache.x[i] * k;
    const double py = cache.y[i] * k;
    if (!cache.line_x.empty()) {
      const double dx = px - cache.line_x.back();
      const double dy = py - cache.line_y.back();
      // The distance is squared: steps of 0.6 and 0.7 give 0.85 and the point is dropped, 0.8 and
      // 0.7 give 1.13 and it is kept.
      if (dx * dx + dy * dy < 1.0) continue;
    }
    cache.line_x.push_back(px);
    cache.line_y.push_back(py);
  }
  cache.thinned = cache.x.size();
}

}  // namespace

std::unique_ptr<MapTileState> make_tile_state(TilePool pool) {
  return std::make_unique<MapTileState>(std::move(pool));
}

namespace {

// Holds the replaceable fetcher behind its own mutex, because worker threads read it while another
// thread may set it.
struct ProcessFetcher {
  std::mutex mutex;
  TileFetcher fetcher;  // empty: the map service
};

ProcessFetcher& process_fetcher() {
  static ProcessFetcher* holder = new ProcessFetcher;  // the workers may use it until the process ends
  return *holder;
}

}  // namespace

// Takes effect for the next fetch even if the workers already run, as they look the fetcher up per
// tile. An empty fetcher brings the map service back. Tiles already loaded are left as they are.
void set_process_tile_fetcher(TileFetcher fetcher) {
  ProcessFetcher& holder = process_fetcher();
  std::lock_guard lock(holder.mutex);
  holder.fetcher = std::move(fetcher);
}

// Made on the first call, which also starts the workers; the static's initialisation runs once
// even if two threads arrive together. Maps that bring no tile state of their own share this one.
MapTileState& process_tile_state() {
  static MapTileState* state = [] {
    auto fetcher = std::make_shared<const std::function<std::expected<TileImage, std::string>(const TileRequest&)>>(
        [](const TileRequest& tile) -> std::expected<TileImage, std::string> {
          TileFetcher chosen;
          {
            ProcessFetcher& holder = process_fetcher();
            std::lock_guard lock(holder.mutex);
            // Copied under the lock and called after it is released, so a slow fetch holds up
            // neither the other workers nor set_process_tile_fetcher.
            chosen = holder.fetcher;
          }
          if (chosen) return (*chosen)(tile);
          return vector_map::fetch_tile(tile);
        });
    return make_tile_state(start_tile_workers(fetcher)).release();  // lives until the process ends
  }();
  return *state;
}

namespace draw {

// Longitude maps linearly to x and y grows southwards. At zoom 1 the world is 512 wide, so
// longitude 90 gives 270 / 360 * 512 = 384. The formula must agree with project_from, or the
// cached line would drift off the tiles.
WorldPoint project(LatLon point, double zoom) {
  const double world = world_size(zoom);
  const double lat = std::clamp(point.latitude, -kMaxLatitude, kMaxLatitude) * std::numbers::pi / 180.0;
  return {(point.longitude + 180.0) / 360.0 * world,
          (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * world};
}

namespace {
WorldPoint project_d(LatLon point, double zoom) { return project(point, zoom); }
}  // namespace

// The inverse of project for y inside the world. x is not wrapped, so a map panned past the date
// line gives longitudes beyond 180.
LatLon unproject(double x, double y, double zoom) {
  const double world = world_size(zoom);
  const double lat = std::atan(std::sinh(std::numbers::pi * (1.0 - 2.0 * y / world))) * 180.0 / std::numbers::pi;
  return {lat, 360.0 * x / world - 180.0};
}

// Picks the longest round distance that takes at most 120 points on screen. At the equator and
// zoom 2 a point covers about 39136 m, so 120 points are some 4696 km; the bar becomes 2000 km and
// about 51 points long.
ScaleBar scale_bar(double latitude, double zoom) {
  static constexpr double kSteps[] = {1,      2,      5,       10,      20,      50,       100,      200,
                                      500,    1000,   2000,    5000,    10000,   20000,    50000,    100000,
                                      200000, 500000, 1000000, 2000000, 5000000, 10000000, 20000000, 50000000};
  // A Mercator map stretches with latitude, so the metres behind a point shrink with its cosine;
  // at 60 degrees they are half those at the equator.
  const double per_point = std::cos(latitude * std::numbers::pi / 180.0) * 40075016.686 / world_size(zoom);
  double metres = 1.0;
  for (double step : kSteps) {
    // The steps rise, so the last one that fits wins. If none fits, 1 metre remains and the bar
    // may be longer than 120 points.
    if (step <= 120.0 * per_point) metres = step;
  }
  return {metres, metres / per_point};
}

// Puts at most one notice before the provider's credit, the most pressing first: a settings
// problem, then the zoom cap, then failed tiles. The credit itself stays in the line in all these
// cases.
std::string credit_line(const MapSettings& settings, const MapViewState& view, bool error_and_gaps,
                        std::chrono::steady_clock::time_point now) {
  std::string credit;
  switch (settings.provider) {
    case MapProvider::OpenStreetMap:
      credit = "\xC2\xA9 OpenStreetMap contributors";
      break;
    case MapProvider::OpenFreeMap:
      credit = "\xC2\xA9 OpenFreeMap \xC2\xA9 OpenMapTiles \xC2\xA9 OpenStreetMap contributors";
      break;
    case MapProvider::Tianditu:
      credit = "\xC2\xA9 \xE5\xA4\xA9\xE5\x9C\xB0\xE5\x9B\xBE Tianditu";
      break;
    case MapProvider::Custom:
      credit = std::string(fenwyr_core::unicode::trim(settings.attribution));
      if (credit.empty()) credit = "Map tiles: custom";
      break;
  }
  const std::string separator = "  \xC2\xB7  ";
  if (auto problem = map_settings_problem(settings)) return std::string(*problem) + separator + credit;
  if (cap_active(view, now) && std::max(static_cast<double>(view.zoom_cap) - 0.01, kMinZoom) < kMaxZoom) {
    return "Closer map tiles did not load, so zoom stops here" + separator + credit;
  }
  if (error_and_gaps) return "Map tiles unavailable (offline?)" + separator + credit;
  return credit;
}

// Steps the zoom down from 17 by 0.25 until the box around the points fills at most 85 % of the
// rectangle each way. A single point has an empty box and gets 17. At kMinZoom the box is accepted
// even if it is too large.
void fit_points(MapViewState& view, const std::vector<LatLon>& points, const ImRect& rect) {
  double south = INFINITY, north = -INFINITY, west = INFINITY, east = -INFINITY;
  for (const LatLon& p : points) {
    if (!std::isnan(p.latitude)) south = std::min(south, p.latitude), north = std::max(north, p.latitude);
    if (!std::isnan(p.longitude)) west = std::min(west, p.longitude), east = std::max(east, p.longitude);
  }
  // With no usable latitude or longitude the starting infinities remain, and the view is left
  // unchanged.
  if (!std::isfinite(south) || !std::isfinite(west)) return;
  double zoom = 17.0;
  for (;;) {
    // North-west is the top left corner, because y grows southwards; both differences below are
    // then positive.
    const WorldPoint a = project_d({north, west}, zoom);
    const WorldPoint b = project_d({south, east}, zoom);
    const bool fits = b.x - a.x <= 0.85 * rect.GetWidth() && b.y - a.y <= 0.85 * rect.GetHeight();
    if (fits || zoom <= kMinZoom) {
      // The middle is taken in projected pixels, not in degrees, since Mercator rows are not
      // evenly spaced and the mean latitude would sit off centre.
      view.centre = unproject((a.x + b.x) / 2.0, (a.y + b.y) / 2.0, zoom);
      view.zoom = zoom;
      return;
    }
    zoom = std::max(kMinZoom, zoom - 0.25);
  }
}

// The order inside matters: the view is settled first (resets, fits, follow), then the pointer
// changes it, and only then are tiles, track and overlay drawn from the one final centre and zoom.
// The caller must hold the tile state's lock.
void draw_tile_map(MapViewState& view, gui::DrawArea& area, const ImRect& rect, MapTileState& tiles,
                   const MapSettings& settings, std::chrono::steady_clock::time_point now,
                   const std::vector<TrackPoint>& track, std::optional<LatLon> marker, const std::string& message,
                   editors::geofence_map::GeofenceOverlay* overlay) {
  ImDrawList& painter = area.painter();
  const ImGuiID id = area.make_id("tile-map");
  ImGui::ItemSize(rect);
  ImGui::ItemAdd(rect, id);
  // A held map stays active on passes whose pointer left it (a drag); the
  // toolkit drops an active id no item keeps alive.
  if (GImGui->ActiveId == id) ImGui::KeepAliveID(id);
  bool hovered = false;
  bool held = false;
  const bool clicked = ImGui::ButtonBehavior(rect, id, &hovered, &held, ImGuiButtonFlags_MouseButtonLeft);
  // Matched by a PopClipRect on both ways out of this function.
  painter.PushClipRect(rect.Min, rect.Max, true);
  painter.AddRectFilled(rect.Min, rect.Max, rgb(0xE8ECF0));

  TrackCache& cache = track_cache(view, track);
  const bool have_points = !cache.index.empty();
  // Turns the number of a finite point into its track point; the two differ once a point was
  // skipped.
  const auto point = [&](std::size_t i) -> const TrackPoint& { return track[cache.index[i]]; };
  // From here on a marker that is not finite counts as none, so it can neither become the centre
  // nor be drawn.
  if (marker && !finite(*marker)) marker.reset();

  const bool something = marker || have_points || overlay != nullptr;
  // The placeholder world view gives way to the first real data. The pending fit then sets the
  // zoom, and with a marker the follow flag moves the centre onto it.
  if ((marker || have_points) && view.reset_on_data) {
    view.reset_on_data = false;
    view.centre.reset();
    view.zoom = 15.0;
    view.follow = true;
    view.fit_track_pending = true;
  }
  if (view.fit_bounds) {
    const auto [a, b] = *view.fit_bounds;
    // Cleared before use, so the fit happens once and the user can move the map afterwards.
    view.fit_bounds.reset();
    fit_points(view, {a, b}, rect);
  }
  // Runs after fit_bounds and so wins if both are asked for. Without points the wish stays pending
  // until a track arrives.
  if (have_points && view.fit_track_pending) {
    std::vector<LatLon> ll;
    ll.reserve(cache.index.size());
    for (const std::uint32_t i : cache.index) ll.push_back({track[i].latitude, track[i].longitude});
    fit_points(view, ll, rect);
    view.fit_track_pending = false;
  }
  // Done in each frame while following; this is why panning has to clear the flag, or the map
  // would jump back to the marker.
  if (marker && view.follow) {
    view.centre = *marker;
  } else if (!view.centre) {
    if (marker) {
      view.centre = *marker;
    } else if (have_points) {
      view.centre = LatLon{point(cache.index.size() - 1).latitude, point(cache.index.size() - 1).longitude};
    } else if (!something && !message.empty()) {
      // Nothing to show but a message: a view of the world lies behind it, and reset_on_data lets
      // later data replace it.
      view.centre = LatLon{25.0, 10.0};
      view.zoom = 2.0;
      view.reset_on_data = true;
    } else {
      // Reached without a centre, when there is either an overlay but no data or no message at
      // all. No tiles are requested here.
      if (!message.empty()) {
        const ImVec2 size = ImGui::CalcTextSize(message.c_str());
        painter.AddText(ImGui::GetFont(), 13.0f,
                        {rect.GetCenter().x - size.x * 13.0f / ImGui::GetFontSize() / 2.0f, rect.GetCenter().y - 6.5f},
                        rgb(0x6E6E6E), message.c_str());
      }
      painter.PopClipRect();
      return;
    }
  }

  // Zoom and pan.
  ImGuiIO& io = ImGui::GetIO();
  double zoom = view.zoom;
  // At the view's own zoom one world pixel is one screen point, so mouse movements can be added to
  // the centre directly.
  WorldPoint centre = project_d(*view.centre, zoom);
  const ImVec2 mid = rect.GetCenter();
  // The zone layer takes the pointer first: a press in draw mode or on a
  // zone's handle drags the zone, never the map.
  bool pans = true;
  if (overlay != nullptr) {
    // The overlay judges the pointer against the map as it was last shown, before this frame's pan
    // and zoom; painting below uses the new projection.
    const MapProjection before{mid, centre.x, centre.y, zoom};
    namespace gm = editors::geofence_map;
    gm::begin_overlay_frame(*overlay);
    const ImGuiID press_id = ImHashStr("zone-press", 0, id);
    OverlayPress press = area.memory().read<OverlayPress>(press_id).value_or(OverlayPress{});
    if (hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      // Whether the press may pan is settled once, at the place it went down, and holds until
      // release even if the pointer leaves the handle.
      press = {true, gm::press_pans(*overlay, before, io.MouseClickedPos[0]), false};
    }
    if (press.active && held) {
      // ImGui's drag threshold separates a click from a drag. The drag then starts from where the
      // button went down, so the distance moved before the threshold is not lost.
      if (!press.dragged && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        press.dragged = true;
        gm::overlay_drag_start(*overlay, before, io.MouseClickedPos[0]);
      }
      if (press.dragged) gm::overlay_drag_move(*overlay, before, io.MousePos);
      pans = press.pan;
    } else if (press.active) {
      // The button is up again: a press that never became a drag is a click, and the record is
      // cleared in both cases.
      if (clicked && !press.dragged) gm::overlay_click(*overlay, before, io.MouseClickedPos[0]);
      press = {};
    }
    if (!held) overlay->drag.handle = gm::ZoneHandle::None;
    area.memory().insert(press_id, press);
    if (hovered) {
      switch (gm::overlay_cursor(*overlay, before, io.MousePos)) {
        case gm::OverlayCursor::Crosshair: gui::request_crosshair_cursor(); break;
        case gm::OverlayCursor::ResizeEdge: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
        case gm::OverlayCursor::Move: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll); break;
        case gm::OverlayCursor::Default: break;
      }
    }
  }
  // The threshold of 0 makes the map move with the first point of motion. The centre moves against
  // the mouse, so the ground stays under the pointer.
  if (pans && held && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
    centre.x -= io.MouseDelta.x;
    centre.y -= io.MouseDelta.y;
    view.follow = false;
  }
  double steps = 0.0;
  double factor_log = 0.0;
  if (hovered && (io.MouseWheel != 0.0f || io.MouseWheelH != 0.0f)) {
    if (io.KeyCtrl || io.KeySuper) {
      // The toolkit's zoom factor: Ctrl with the wheel (there is no pinch on this platform).
      factor_log = 0.25 * io.MouseWheel;
    } else if (io.MouseWheelH == 0.0f && io.MouseWheel == std::round(io.MouseWheel)) {
      steps = io.MouseWheel;  // whole wheel notches
    } else {
      // Fractional offsets come from touch pads: they pan.
      centre.x -= io.MouseWheelH * 40.0;
      centre.y -= io.MouseWheel * 40.0;
      view.follow = false;
    }
    io.MouseWheel = 0.0f;  // an enclosing scroll area does not scroll too
    io.MouseWheelH = 0.0f;
  }
  // A plain wheel notch changes the zoom by 0.5, one with Ctrl by 0.25; four plain notches double
  // the scale twice.
  const double change = 0.5 * steps + factor_log;
  // The limit applies without any wheel movement too, so a new cap pulls a closer view back by
  // itself.
  const double new_zoom = std::min(max_zoom(view, now), std::max(kMinZoom, zoom + change));
  if (std::abs(new_zoom - zoom) > 1e-9) {
    const double k = std::exp2(new_zoom - zoom);
    // Keeps the spot under the pointer still. With k = 2, a centre at 1000 and the pointer 100 to
    // the right, that spot goes from 1100 to 2200; the new centre is 2100, again 100 to its left.
    if (hovered && change != 0.0) {
      const double px = centre.x + (io.MousePos.x - mid.x);
      const double py = centre.y + (io.MousePos.y - mid.y);
      centre.x = px * k - (io.MousePos.x - mid.x);
      centre.y = py * k - (io.MousePos.y - mid.y);
    } else {
      // The limit changed the zoom, not the user, so the middle of the map stays where it is.
      centre.x *= k;
      centre.y *= k;
    }
    zoom = new_zoom;
  }
  {
    const double world = world_size(zoom);
    // Only y is held inside the world; x may run on, because tile columns repeat.
    centre.y = std::clamp(centre.y, 0.0, world);
    view.centre = unproject(centre.x, centre.y, zoom);
    view.zoom = zoom;
  }

  // Tiles.
  const int tz = std::clamp(static_cast<int>(std::floor(zoom)), 0, 19);
  // Tiles exist for whole levels only, so the level below is stretched by s, from 1 to just under
  // 2. At zoom 14.5 level 14 tiles are drawn about 362 points wide.
  const double s = std::exp2(zoom - tz);
  const WorldPoint c = project_d(*view.centre, tz);
  const double edge = kTile * s;
  // Works in pixels of level tz, where a screen point is 1 / s of a pixel.
  const double left_world = c.x - (mid.x - rect.Min.x) / s;
  const double top_world = c.y - (mid.y - rect.Min.y) / s;
  // Floor, not truncation: left of the world the column must become -1, not 0.
  const int x0 = static_cast<int>(std::floor(left_world / kTile));
  const int y0 = static_cast<int>(std::floor(top_world / kTile));
  const int x1 = static_cast<int>(std::floor((left_world + rect.GetWidth() / s) / kTile));
  const int y1 = static_cast<int>(std::floor((top_world + rect.GetHeight() / s) / kTile));
  const int n = 1 << tz;
  std::optional<int> cap_candidate;
  bool gaps = false;
  for (int ty = y0; ty <= y1; ++ty) {
    if (ty < 0 || ty >= n) continue;
    for (int tx = x0; tx <= x1; ++tx) {
      // Columns wrap round the world: with n = 4, column -1 becomes 3 and column 5 becomes 1. Rows
      // do not, which is why those outside are skipped above.
      const TileId tile{tz, ((tx % n) + n) % n, ty};
      const ImVec2 a{static_cast<float>(rect.Min.x + (tx * kTile - left_world) * s),
                     static_cast<float>(rect.Min.y + (ty * kTile - top_world) * s)};
      // The extra half point makes neighbours overlap slightly, so rounding leaves no seam between
      // them.
      const ImVec2 b{a.x + static_cast<float>(edge + 0.5), a.y + static_cast<float>(edge + 0.5)};
      auto found = tiles.textures.find(tile);
      if (found != tiles.textures.end()) {
        if (auto* loaded = std::get_if<TileLoaded>(&found->second)) {
          if (loaded->texture) {
            painter.AddImage(loaded->texture->manager()->draw_id(loaded->texture->id()), a, b);
          }
          // The tick marks the tile as used in this frame, which evict reads to let the longest
          // unused go first.
          tiles.last_used[tile] = tiles.tick;
          continue;
        }
      }
      const bool absent = found == tiles.textures.end();
      const auto* failed = absent ? nullptr : std::get_if<TileFailed>(&found->second);
      // Requests go out for tiles never asked for and for failures older than kTileRetry, up to
      // kMaxInFlight. A tile turned away by the limit has no entry made and is tried again in the
      // next frame.
      if ((absent || (failed && now - failed->when > kTileRetry)) && tiles.in_flight < kMaxInFlight) {
        if (tiles.requests.send(tile)) {
          tiles.textures[tile] = TileRequested{};
          ++tiles.in_flight;
          // The entry it pointed into has just been replaced, so the pointer must not be used
          // below.
          failed = nullptr;
        }
      }
      // Counts even if a coarser tile fills the place, as the wanted one is still not there.
      gaps = true;
      bool drawn = false;
      // Looks up to four levels up for a loaded tile that covers this one and stretches the
      // matching part of it; the nearest level wins.
      for (int d = 1; d <= 4 && tz - d >= 0 && !drawn; ++d) {
        const TileId parent{tz - d, tile.x >> d, tile.y >> d};
        auto p = tiles.textures.find(parent);
        if (p == tiles.textures.end()) continue;
        auto* loaded = std::get_if<TileLoaded>(&p->second);
        if (loaded == nullptr) continue;
        const float part = 1.0f / static_cast<float>(1 << d);
        // For tile x 13 and d = 2 the parent is x 3, and 13 % 4 = 1 picks its second quarter, from
        // 0.25 to 0.5.
        const ImVec2 uv0{static_cast<float>(tile.x % (1 << d)) * part, static_cast<float>(tile.y % (1 << d)) * part};
        if (loaded->texture) {
          painter.AddImage(loaded->texture->manager()->draw_id(loaded->texture->id()), a, b, uv0,
                           {uv0.x + part, uv0.y + part});
        }
        tiles.last_used[parent] = tiles.tick;
        drawn = true;
        if (failed && now - failed->when <= kTileRetry) {
          // The parent's level is known to load, so the cap is set one above it. If level 17
          // failed and level 15 is loaded, the candidate is 16 and the zoom then stops at 15.99.
          // The lowest candidate on screen is taken.
          const int candidate = tz - d + 1;
          cap_candidate = cap_candidate ? std::min(*cap_candidate, candidate) : candidate;
        }
      }
      if (!drawn) painter.AddRect({a.x + 0.5f, a.y + 0.5f}, {b.x - 1.0f, b.y - 1.0f}, rgb(0xD6DCE2), 0.0f, 0, 1.0f);
    }
  }
  // While a cap is active only a lower one replaces it, so its time is not renewed by the same
  // failure. A candidate of 2 or less would leave no room above kMinZoom.
  if (cap_candidate && *cap_candidate > 2 &&
      (!cap_active(view, now) || *cap_candidate < view.zoom_cap)) {
    view.zoom_cap = static_cast<std::uint8_t>(*cap_candidate);
    view.zoom_cap_since = now;
    area.request_repaint();
  }
  // Answers are taken in only when a frame is drawn, so frames are asked for while requests are
  // out.
  if (tiles.in_flight > 0 || view.zoom_cap_since) {
    area.context().request_repaint_after(std::chrono::milliseconds(100));
  }

  // The track, thinned to a point per screen point.
  auto to_screen = [&](double lat, double lon) {
    const WorldPoint w = project_d({lat, lon}, tz);
    return ImVec2{static_cast<float>(mid.x + (w.x - c.x) * s), static_cast<float>(mid.y + (w.y - c.y) * s)};
  };
  // The cached line moved to this frame's centre.
  const double k0 = std::exp2(zoom);
  const WorldPoint c0 = project_d(*view.centre, 0.0);
  const double cx = c0.x * k0, cy = c0.y * k0;
  if (cache.index.size() >= 2) {
    thin_line(cache, zoom);
    if (cache.line_x.size() >= 2) {
      std::vector<ImVec2> line(cache.line_x.size());
      for (std::size_t i = 0; i < line.size(); ++i) {
        // The centre is subtracted in double before the cast; at high zoom world pixels are too
        // large for a float to keep single points apart.
        line[i] = {static_cast<float>(mid.x + (cache.line_x[i] - cx)), static_cast<float>(mid.y + (cache.line_y[i] - cy))};
      }
      // A wider pale line lies under the blue one as an edge, so the track stands out on any map
      // colour.
      painter.AddPolyline(line.data(), static_cast<int>(line.size()), IM_COL32(255, 255, 255, 200), 0, 5.0f);
      painter.AddPolyline(line.data(), static_cast<int>(line.size()), rgb(0x0067C0), 0, 3.0f);
    }
  }
  if (have_points) {
    const ImVec2 start = to_screen(point(0).latitude, point(0).longitude);
    painter.AddCircleFilled(start, 5.0f, rgb(0x28AA50), 24);
    painter.AddCircle(start, 5.0f, IM_COL32_WHITE, 24, 1.5f);
  }
  if (marker || have_points) {
    const TrackPoint& end = track[cache.index.empty() ? 0 : cache.index.back()];
    const ImVec2 at = marker ? to_screen(marker->latitude, marker->longitude) : to_screen(end.latitude, end.longitude);
    painter.AddCircleFilled(at, 6.0f, rgb(0xDC3232), 24);
    painter.AddCircle(at, 6.0f, IM_COL32_WHITE, 24, 2.0f);
  }

  if (overlay != nullptr) {
    editors::geofence_map::paint_overlay(painter, *overlay, MapProjection{mid, cx, cy, zoom});
  }

  ImFont* font = ImGui::GetFont();
  // Only when the map has neither data nor an overlay. The text wraps 24 points from either side,
  // but never narrower than 80.
  if (!something && !message.empty()) {
    const float wrap = std::max(rect.GetWidth() - 48.0f, 80.0f);
    const ImVec2 size = font->CalcTextSizeA(18.0f, FLT_MAX, wrap, message.c_str());
    const ImVec2 at{mid.x - size.x / 2.0f, mid.y - size.y / 2.0f};
    painter.AddRectFilled({at.x - 16.0f, at.y - 10.0f}, {at.x + size.x + 16.0f, at.y + size.y + 10.0f},
                          IM_COL32(255, 255, 255, 190), 4.0f);
    painter.AddText(font, 18.0f, at, rgb(0x464646), message.c_str(), nullptr, wrap);
  }

  // Hover read-out: the nearest track point on screen, found among the
  // points at zoom 0.
  if (hovered && !held && have_points) {
    // The pointer is carried back to zoom 0 once, instead of every track point being carried to
    // the screen.
    const double mx = (cx + (io.MousePos.x - mid.x)) / k0;
    const double my = (cy + (io.MousePos.y - mid.y)) / k0;
    double best = INFINITY;
    std::size_t best_i = 0;
    for (std::size_t i = 0; i < cache.x.size(); ++i) {
      const double dx = cache.x[i] - mx;
      const double dy = cache.y[i] - my;
      const double d = dx * dx + dy * dy;
      if (d < best) best = d, best_i = i;
    }
    // Squared zoom 0 distance times k0 squared gives squared screen points, and 144 is a reach of
    // 12 points. At zoom 2 (k0 = 4) a value of 4 becomes 64 and is shown; 10 becomes 160 and is
    // not.
    if (best * k0 * k0 < 144.0) {
      const TrackPoint& p = point(best_i);
      const ImVec2 at{static_cast<float>(mid.x + (cache.x[best_i] * k0 - cx)),
                      static_cast<float>(mid.y + (cache.y[best_i] * k0 - cy))};
      painter.AddCircle(at, 7.0f, IM_COL32_BLACK, 24, 2.0f);
      const std::string text = fmt::format("{:.3f} s\n{:.6f} \xC2\xB0, {:.6f} \xC2\xB0", p.time, p.latitude, p.longitude);
      const ImVec2 size = font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, text.c_str());
      painter.AddText(font, 11.0f, {at.x + 10.0f, at.y - 10.0f - size.y}, IM_COL32_BLACK, text.c_str());
    }
  }

  // Scale bar.
  const ScaleBar bar = scale_bar(view.centre->latitude, zoom);
  const ImVec2 b0{rect.Min.x + 10.0f, rect.Max.y - 12.0f};
  const ImVec2 b1{b0.x + static_cast<float>(bar.points), b0.y};
  const ImU32 ink = rgb(0x282828);
  painter.AddLine(b0, b1, ink, 2.0f);
  painter.AddLine({b0.x, b0.y - 5.0f}, b0, ink, 2.0f);
  painter.AddLine({b1.x, b1.y - 5.0f}, b1, ink, 2.0f);
  const std::string label = bar.metres >= 1000.0 ? fmt::format("{} km", bar.metres / 1000.0)
                                                 : fmt::format("{} m", bar.metres);
  const ImVec2 label_size = font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, label.c_str());
  painter.AddText(font, 11.0f, {b1.x + 4.0f, b0.y - label_size.y / 2.0f}, ink, label.c_str());

  // Credit line.
  const std::string credit = credit_line(settings, view, tiles.last_error.has_value() && gaps, now);
  const ImVec2 credit_size = font->CalcTextSizeA(10.0f, FLT_MAX, 0.0f, credit.c_str());
  const ImVec2 cat{rect.Max.x - 4.0f - credit_size.x, rect.Max.y - 2.0f - credit_size.y};
  painter.AddRectFilled({cat.x - 3.0f, cat.y - 1.0f}, {cat.x + credit_size.x + 3.0f, cat.y + credit_size.y + 1.0f},
                        IM_COL32(255, 255, 255, 200), 2.0f);
  painter.AddText(font, 10.0f, cat, rgb(0x3C3C3C), credit.c_str());
  painter.PopClipRect();
}

// Call once per map and frame. Sources left empty fall back to the shared tile state, the steady
// clock and the saved settings.
void show_tile_map(MapViewState& view, gui::DrawArea& area, const std::vector<TrackPoint>& track,
                   std::optional<LatLon> marker, const std::string& message,
                   editors::geofence_map::GeofenceOverlay* overlay, const MapFrameSources& sources) {
  MapTileState& tiles = sources.tiles != nullptr ? *sources.tiles : process_tile_state();
  // Held until the map is drawn, since drawing also changes the texture table, use ticks and
  // in-flight count.
  std::lock_guard lock(tiles.mutex);
  const auto now = sources.now.value_or(std::chrono::steady_clock::now());
  const MapSettings settings = sources.settings.value_or(load_map_settings());
  if (const std::uint64_t generation = map_settings_generation().load(); generation != tiles.generation) {
    // The map settings changed, so pictures and failures of the old service no longer apply. The
    // count starts at 0 because drain_results ignores answers to the older requests.
    tiles.textures.clear();
    tiles.last_used.clear();
    tiles.in_flight = 0;
    tiles.last_error.reset();
    tiles.generation = generation;
  }
  // Textures of another texture manager (a window made anew) name nothing
  // here: those tiles are loaded again.
  if (const void* owner = area.context().texture_manager().get(); owner != tiles.texture_owner) {
    // Waiting and failed entries hold no texture and stay, so requests under way are still matched
    // to their answers.
    std::erase_if(tiles.textures, [](const auto& entry) { return std::holds_alternative<TileLoaded>(entry.second); });
    tiles.texture_owner = owner;
  }
  // Advanced once per map drawn, not per screen frame, if several maps share the state. Answers
  // are drained before evicting, so the size check includes them.
  ++tiles.tick;
  drain_results(tiles, area.context(), now);
  evict(tiles);
  ImRect rect = area.rect();
  // The map takes what is left below the area's cursor; the tool row moves that cursor, so the top
  // is read again after it.
  rect.Min = area.cursor();
  if (view.show_tools) {
    map_tool_row(view, area, track, marker, message);
    rect.Min.y = area.cursor().y;
  }
  // Gives the map at least 80 by 80 points, even where the area leaves it no room.
  rect.Max.x = std::max(rect.Max.x, rect.Min.x + 80.0f);
  rect.Max.y = std::max(rect.Max.y, rect.Min.y + 80.0f);
  draw_tile_map(view, area, rect, tiles, settings, now, track, marker, message, overlay);
}

// Changes the view's flags only; draw_tile_map, which show_tile_map calls afterwards, acts on them
// in the same frame.
void map_tool_row(MapViewState& view, gui::DrawArea& area, const std::vector<TrackPoint>& track,
                  std::optional<LatLon> marker, const std::string& message) {
  // The row is laid out with the toolkit's own widgets at the area's cursor.
  gui::GuiContext& context = area.context();
  ImGui::SetCursorScreenPos(area.cursor());
  ImGui::PushID("map-tools");
  // "Fit track" with its icon in front of the caption.
  const std::string caption = std::string("      ") + i18n::tr("Fit track");
  if (ImGui::Button(caption.c_str())) {
    view.fit_track_pending = true;
    // Following would put the centre back on the marker right after the fit.
    view.follow = false;
  }
  {
    const ImRect button(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    const auto icon = context.load_texture("haldora-icon://Haldora-rs/map-fit-track", gui::TextureOptions::linear(),
                                           gui::SizeHint::of_size(16, 16));
    // Until the icon has loaded the button shows its caption alone, with the leading spaces
    // keeping its width the same.
    if (icon.state == gui::TextureLoad::State::Ready && icon.texture) {
      const ImVec2 at{button.Min.x + 5.0f, std::floor(button.GetCenter().y - 8.0f)};
      area.painter().AddImage(icon.texture->manager()->draw_id(icon.texture->id()), at, {at.x + 16.0f, at.y + 16.0f});
    }
  }
  if (marker) {
    ImGui::SameLine(0.0f, 10.0f);
    ImGui::Checkbox(i18n::tr("Follow"), &view.follow);
  }
  ImGui::SameLine(0.0f, 10.0f);
  // The marker's position comes first, then the track's last point; with neither, the message
  // takes the label's place.
  std::optional<LatLon> shown = marker;
  if (!shown && !track.empty()) shown = LatLon{track.back().latitude, track.back().longitude};
  const std::string label = shown ? i18n::trf("Latitude {:.6f} °    Longitude {:.6f} °    {} points",
                                              shown->latitude, shown->longitude, track.size())
                                  : message;
  ImGui::AlignTextToFramePadding();
  const gui::ResolvedFont font = editors::winforms::resolve_font(
      context, editors::winforms::form_font(context, editors::winforms::FormFontFamily::SegoeUi, 9.0f));
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float frame_height = ImGui::GetFrameHeight();
  if (font.font != nullptr) {
    const ImVec2 size = font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, label.c_str());
    area.painter().AddText(font.font, font.size, {at.x, at.y + std::floor((frame_height - size.y) / 2.0f)},
                           ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
    // Text drawn through the painter is no ImGui item, so an empty one of the same size takes up
    // its room in the row.
    ImGui::Dummy({size.x, frame_height});
  } else {
    ImGui::TextUnformatted(label.c_str());
  }
  ImGui::PopID();
  // Hands ImGui's new row position back to the area, so that the map starts below the tools.
  area.set_cursor({area.cursor().x, ImGui::GetCursorScreenPos().y});
}

}  // namespace draw
}  // namespace haldora::map
