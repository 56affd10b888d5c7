// The tile map widget over raster tiles that a local server sends, in both
// languages: a track in a window of its own over the frame, and the
// geofence map window with two zones; and the same track over vector tiles
// that the program paints itself.

#include <memory>

#include <fstream>
#include <nlohmann/json.hpp>

#include "editors/geofence_map/overlay.hpp"
#include "editors/geofence_map/zones.hpp"
#include "haldora_services/update.hpp"
#include "map/draw.hpp"
#include "screens_fixture.hpp"
#include "testkit/server_process.hpp"
#include "vector_map/fetch.hpp"
#include "../unit/vector_tile_fixture.hpp"

namespace {

using namespace screens;
namespace draw = haldora::map::draw;
using haldora::i18n::UiLanguage;
using haldora::map::LatLon;
using haldora::map::MapProvider;
using haldora::map::MapSettings;
using haldora::map::TrackPoint;

// A pale tile with a darker border, so the tile grid shows.
std::vector<std::uint8_t> tile_png() {
  haldora::map::TileImage image{256, 256, {}};
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      const bool edge = x < 2 || y < 2;
      const bool road = std::abs(x - y) < 3;
      const std::uint8_t v = edge ? 200 : 236;
      if (road) {
        image.rgba.insert(image.rgba.end(), {250, 220, 150, 255});
      } else {
        image.rgba.insert(image.rgba.end(), {v, static_cast<std::uint8_t>(v + 4 > 255 ? 255 : v + 4), v, 255});
      }
    }
  }
  return haldora::vector_map::encode_png(image).value();
}

// A local tile server and a tile record whose workers fetch from it.
struct LoopbackTiles {
  std::optional<testkit::ServerProcess> server;
  std::unique_ptr<haldora::map::MapTileState> tiles;
  MapSettings settings{MapProvider::OpenStreetMap, "", "", ""};

  explicit LoopbackTiles(const std::filesystem::path& dir) {
    const auto png = tile_png();
    const auto png_path = dir / "tile.png";
    {
      std::ofstream out(png_path, std::ios::binary);
      out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    auto started = testkit::start_http_server(
        nlohmann::json{{"routes", nlohmann::json::object()}, {"default", {{"body_file", png_path.string()}}}}.dump(),
        dir / "requests.log");
    EXPECT_TRUE(started.has_value()) << started.error();
    if (!started) return;
    server.emplace(std::move(*started));
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    // The workers may outlive the scene by a moment: they share what they use.
    auto tile_json = std::make_shared<haldora::vector_map::TileJsonCache>();
    const MapSettings chosen = settings;
    auto fetcher = std::make_shared<const std::function<std::expected<haldora::map::TileImage, std::string>(
        const haldora::map::TileRequest&)>>([=](const haldora::map::TileRequest& tile) {
      haldora::vector_map::FetchEnvironment env{chosen,
                                                std::nullopt,
                                                {base, base, base},
                                                tile_json.get(),
                                                [](std::string_view url) { return haldora_services::update::get_text(url); },
                                                [] { return std::chrono::steady_clock::now(); }};
      return haldora::vector_map::fetch_tile(tile, env);
    });
    tiles = haldora::map::make_tile_state(haldora::map::start_tile_workers(fetcher));
  }

  bool settled() {
    std::lock_guard lock(tiles->mutex);
    return tiles->in_flight == 0 && !tiles->textures.empty();
  }
};

class MapScreens : public Screens {};

TEST_F(MapScreens, TrackOverLoopbackTiles) {
  LoopbackTiles loopback(home_.path());
  ASSERT_TRUE(loopback.tiles);
  auto& tiles = loopback.tiles;
  const MapSettings settings = loopback.settings;

  // A drive east along one latitude, then north-east.
  std::vector<TrackPoint> track;
  for (int i = 0; i <= 20; ++i) track.push_back({i * 1.0, 52.5200, 13.3900 + i * 0.0015});
  for (int i = 1; i <= 10; ++i) track.push_back({20.0 + i, 52.5200 + i * 0.0008, 13.4200 + i * 0.0008});

  for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
    SCOPED_TRACE(language == UiLanguage::English ? "English" : "Chinese");
    haldora::map::MapViewState view;
    ImRect map_rect;
    auto content = [&](haldora::gui::DrawArea& area) {
      map_rect = ImRect(area.cursor(), area.rect().Max);
      draw::show_tile_map(view, area, track, std::nullopt, "", nullptr, {tiles.get(), settings, std::nullopt});
    };
    Image shot = window_frames("Map", {640.0f, 420.0f}, language, content, 2);
    for (int i = 0; i < 200; ++i) {
      if (loopback.settled()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shot = window_frames("Map", {640.0f, 420.0f}, language, content, 1);
    }
    shot = window_frames("Map", {640.0f, 420.0f}, language, content, 2);
    keep(shot, language == UiLanguage::English ? "map_track.png" : "map_track_zh.png");

    auto on_screen = [&](double lat, double lon) {
      const auto p = draw::project({lat, lon}, view.zoom);
      const auto c = draw::project(*view.centre, view.zoom);
      return ImVec2{map_rect.GetCenter().x + static_cast<float>(p.x - c.x),
                    map_rect.GetCenter().y + static_cast<float>(p.y - c.y)};
    };
    // The start dot is small: a 3 x 3 patch at its centre.
    const ImVec2 start = on_screen(track.front().latitude, track.front().longitude);
    EXPECT_GT(share_near(shot, {static_cast<int>(start.x) - 1, static_cast<int>(start.y) - 1, 3, 3}, rgb(0x28AA50), 12),
              0.99);
    EXPECT_TRUE(patch_is(shot, on_screen(track.back().latitude, track.back().longitude), 0xDC3232, 12));
    const ImVec2 mid = on_screen(52.5200, 13.3900 + 10.5 * 0.0015);
    EXPECT_GT(share_near(shot, {static_cast<int>(mid.x), static_cast<int>(mid.y), 1, 1}, rgb(0x0067C0), 12), 0.99);
    // Tiles arrived: the pale tile colour fills most of the map.
    EXPECT_GT(share_near(shot, {static_cast<int>(map_rect.Min.x) + 20, static_cast<int>(map_rect.Min.y) + 20, 100, 60},
                         {236, 240, 236}, 4),
              0.5);
  }
}

// One city block of vector data, the same in every data tile: water and a
// park, a grid of buildings, roads of every kind (a tunnel and a bridge
// among them), a railway, a footpath, a border, and names.
std::vector<std::uint8_t> city_block_tile() {
  using vtfix::Feature;
  using vtfix::Kind;
  using vtfix::Layer;
  using vtfix::Pt;
  Layer water{"water", {{Kind::Polygon, {{"class", std::string("lake")}}, {{Pt{2600, 300}, Pt{3900, 300}, Pt{3900, 1500}, Pt{3000, 1700}}}}}};
  Layer park{"park", {{Kind::Polygon, {{"class", std::string("park")}}, {{Pt{300, 2700}, Pt{1500, 2700}, Pt{1500, 3800}, Pt{300, 3800}}}}}};
  Layer buildings{"building", {}};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 4; ++j) {
      const int x = 300 + i * 360;
      const int y = 400 + j * 520;
      buildings.features.push_back({Kind::Polygon, {}, {{Pt{x, y}, Pt{x + 260, y}, Pt{x + 260, y + 300}, Pt{x, y + 300}}}});
    }
  auto road = [](std::string cls, std::string brunnel, std::vector<Pt> pts) {
    Feature f{Kind::Line, {{"class", std::move(cls)}}, {std::move(pts)}};
    if (!brunnel.empty()) f.tags.push_back({"brunnel", std::move(brunnel)});
    return f;
  };
  Layer roads{"transportation",
              {road("motorway", "", {{0, 2400}, {1400, 2300}, {2600, 2500}, {4096, 2200}}),
               road("primary", "", {{2200, 0}, {2250, 1800}, {2100, 4096}}),
               road("secondary", "bridge", {{0, 3200}, {2000, 3000}, {4096, 3600}}),
               road("minor", "", {{200, 300}, {2100, 320}}),
               road("minor", "tunnel", {{1000, 0}, {1050, 2300}}),
               road("service", "", {{1600, 2600}, {1900, 3900}}),
               road("rail", "", {{0, 1900}, {4096, 1700}}),
               road("path", "", {{400, 3000}, {900, 3300}, {1300, 3100}})}};
  Layer boundary{"boundary", {{Kind::Line, {{"admin_level", 2.0}}, {{Pt{3300, 1800}, Pt{3500, 4096}}}}}};
  Layer names{"transportation_name",
              {{Kind::Line, {{"class", std::string("motorway")}, {"name", std::string("Ring Road")}},
                {{Pt{0, 2400}, Pt{1400, 2300}, Pt{2600, 2500}}}},
               {Kind::Line, {{"class", std::string("primary")}, {"name", std::string("Harbour Street")}},
                {{Pt{2200, 0}, Pt{2250, 1800}}}}}};
  Layer place{"place", {{Kind::Point, {{"class", std::string("suburb")}, {"name", std::string("Old Town")}}, {{Pt{1200, 1400}}}}}};
  Layer water_name{"water_name", {{Kind::Point, {{"class", std::string("lake")}, {"name", std::string("Mill Pond")}}, {{Pt{3300, 900}}}}}};
  return vtfix::encode_tile({water, park, buildings, roads, boundary, place, water_name, names});
}

// The OpenFreeMap service's far end, replaced: its TileJSON and one vector
// tile for every address; the program's own fetch and renderer paint it.
struct VectorTiles {
  std::unique_ptr<haldora::map::MapTileState> tiles;
  MapSettings settings{MapProvider::OpenFreeMap, "", "", ""};

  VectorTiles() {
    auto tile_json = std::make_shared<haldora::vector_map::TileJsonCache>();
    auto block = std::make_shared<const std::vector<std::uint8_t>>(city_block_tile());
    const MapSettings chosen = settings;
    auto fetcher = std::make_shared<const std::function<std::expected<haldora::map::TileImage, std::string>(
        const haldora::map::TileRequest&)>>([=](const haldora::map::TileRequest& tile) {
      haldora::vector_map::FetchEnvironment env{
          chosen,
          std::nullopt,
          {"", "https://ofm.example", ""},
          tile_json.get(),
          [=](std::string_view url) -> std::expected<std::vector<std::uint8_t>, std::string> {
            if (url.ends_with(".pbf")) return *block;
            const std::string doc = R"({"tiles":["https://ofm.example/{z}/{x}/{y}.pbf"]})";
            return std::vector<std::uint8_t>(doc.begin(), doc.end());
          },
          [] { return std::chrono::steady_clock::now(); }};
      return haldora::vector_map::fetch_tile(tile, env);
    });
    tiles = haldora::map::make_tile_state(haldora::map::start_tile_workers(fetcher));
  }

  bool settled() {
    std::lock_guard lock(tiles->mutex);
    return tiles->in_flight == 0 && !tiles->textures.empty();
  }
};

// A short drive over vector tiles shown deeper than their data: roads with
// casings, buildings with outlines, water, a park, names with halos.
TEST_F(MapScreens, TrackOverVectorTiles) {
  VectorTiles vector;
  std::vector<TrackPoint> track;
  for (int i = 0; i <= 10; ++i) track.push_back({i * 1.0, 52.5200 + i * 0.0006, 13.4000 + i * 0.0020});
  for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
    SCOPED_TRACE(language == UiLanguage::English ? "English" : "Chinese");
    haldora::map::MapViewState view;
    ImRect map_rect;
    auto content = [&](haldora::gui::DrawArea& area) {
      map_rect = ImRect(area.cursor(), area.rect().Max);
      draw::show_tile_map(view, area, track, std::nullopt, "", nullptr, {vector.tiles.get(), vector.settings, std::nullopt});
    };
    Image shot = window_frames("Map", {640.0f, 420.0f}, language, content, 2);
    for (int i = 0; i < 400; ++i) {
      if (vector.settled()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shot = window_frames("Map", {640.0f, 420.0f}, language, content, 1);
    }
    shot = window_frames("Map", {640.0f, 420.0f}, language, content, 2);
    keep(shot, language == UiLanguage::English ? "map_vector_track.png" : "map_vector_track_zh.png");
    const ImRect whole{map_rect.Min.x + 4, map_rect.Min.y + 4, map_rect.Max.x - 4, map_rect.Max.y - 4};
    const auto share_of = [&](std::uint32_t colour, int tolerance) {
      return share_near(shot,
                        {static_cast<int>(whole.Min.x), static_cast<int>(whole.Min.y), static_cast<int>(whole.GetWidth()),
                         static_cast<int>(whole.GetHeight())},
                        rgb(colour), tolerance);
    };
    // Painted tiles arrived: the cream background, the water, the park,
    // the buildings and the primary road's fill all show.
    EXPECT_GT(share_of(0xF8F4F0, 3), 0.05);
    EXPECT_GT(share_of(0xAAD3DF, 3), 0.01);
    EXPECT_GT(share_of(0xD6E9C3, 6), 0.01);
    EXPECT_GT(share_of(0xE0D8CF, 6), 0.01);
    EXPECT_GT(share_of(0xFFECA8, 3), 0.002);
  }
}

// The geofence map window over loopback tiles: two zones, the second
// selected, the logger inside the first.
TEST_F(MapScreens, GeofenceWindowWithTwoZones) {
  namespace gm = haldora::editors::geofence_map;
  LoopbackTiles loopback(home_.path());
  ASSERT_TRUE(loopback.tiles);
  for (UiLanguage language : {UiLanguage::English, UiLanguage::Chinese}) {
    SCOPED_TRACE(language == UiLanguage::English ? "English" : "Chinese");
    std::vector<gm::GeofenceZone> zones{{52.5200, 13.4000, 350.0}, {52.5230, 13.4180, 600.0}};
    gm::GeofenceMapState state;
    state.open = true;
    state.selected = 1;
    haldora::editors::winforms::forget_window_position(*app_->context, 0x6e0f);
    gm::publish_logger_position(*app_->context, {LatLon{52.5195, 13.4010}, true});
    std::optional<ImVec2> position;
    auto draw_window = [&] {
      gm::publish_logger_position(*app_->context, {LatLon{52.5195, 13.4010}, true});
      position = haldora::common::stored_dialog_position(*app_->context, 0x6e0f);
      gm::show_geofence_map(*app_->context, 0x6e0f, state, zones, {loopback.tiles.get(), loopback.settings, std::nullopt});
    };
    Image shot = own_frames(language, draw_window, 2);
    for (int i = 0; i < 200 && !loopback.settled(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      shot = own_frames(language, draw_window, 1);
    }
    shot = own_frames(language, draw_window, 2);
    keep(shot, language == UiLanguage::English ? "map_geofence_window.png" : "map_geofence_window_zh.png");
    ASSERT_TRUE(position);
    ASSERT_TRUE(state.view.centre);

    // Where the zones are: the map starts 274 right and 6 below the body,
    // which begins under the 30-point title bar inside the 1-point border.
    const ImVec2 body{position->x + 1.0f, position->y + 1.0f + 30.0f};
    const ImRect map_rect({body.x + 274.0f, body.y + 6.0f}, {body.x + state.window_size.x, body.y + state.window_size.y - 38.0f});
    const auto c = draw::project(*state.view.centre, state.view.zoom);
    const draw::MapProjection view{map_rect.GetCenter(), c.x, c.y, state.view.zoom};
    for (std::size_t i = 0; i < zones.size(); ++i) {
      SCOPED_TRACE(i);
      const std::uint32_t outline = i == 0 ? 0x1BA1E2 : 0xA05000;
      // The rim due north, inside the outline's width.
      const ImVec2 north = view.to_screen(gm::destination({zones[i].latitude, zones[i].longitude}, zones[i].radius, 0.0));
      EXPECT_GT(share_near(shot, {static_cast<int>(north.x) - 6, static_cast<int>(north.y) - 2, 12, 4}, rgb(outline), 40),
                0.2);
      // Inside the rim the fill tints the tile: lighter than the outline,
      // darker than the pale tile.
      const ImVec2 inside = view.to_screen(gm::destination({zones[i].latitude, zones[i].longitude}, zones[i].radius * 0.6, 200.0));
      const auto p = shot.at(static_cast<int>(inside.x), static_cast<int>(inside.y));
      const auto o = rgb(outline);
      EXPECT_GT(p[0] + p[1] + p[2], o[0] + o[1] + o[2] + 100) << "fill lighter than its outline";
      EXPECT_LT(p[0] + p[1] + p[2], 236 * 3 - 20) << "fill tints the tile";
      // The white edge handle, with the outline colour around it.
      const ImVec2 edge = view.to_screen(gm::edge_point(zones[i]));
      EXPECT_TRUE(patch_is(shot, edge, 0xFFFFFF, 10));
    }
    // Zone list: the heading's turquoise bar at the top of the column.
    EXPECT_GT(share_near(shot, {static_cast<int>(body.x) + 10, static_cast<int>(body.y) + 12, 200, 10}, rgb(0xAFEEEE), 8),
              0.5);
  }
}

}  // namespace
