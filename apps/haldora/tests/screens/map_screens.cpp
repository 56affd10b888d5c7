// The tile map widget in a window of its own over the frame: a track over
// raster tiles that a local server sends, in both languages.

#include <memory>

#include <fstream>
#include <nlohmann/json.hpp>

#include "haldora_services/update.hpp"
#include "map/draw.hpp"
#include "screens_fixture.hpp"
#include "testkit/server_process.hpp"
#include "vector_map/fetch.hpp"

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

class MapScreens : public Screens {};

TEST_F(MapScreens, TrackOverLoopbackTiles) {
  const auto png = tile_png();
  const auto png_path = home_.path() / "tile.png";
  {
    std::ofstream out(png_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  auto server = testkit::start_http_server(
      nlohmann::json{{"routes", nlohmann::json::object()}, {"default", {{"body_file", png_path.string()}}}}.dump(),
      home_.path() / "requests.log");
  ASSERT_TRUE(server.has_value()) << server.error();
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
  const MapSettings settings{MapProvider::OpenStreetMap, "", "", ""};
  // The workers may outlive the scene by a moment: they share what they use.
  auto tile_json = std::make_shared<haldora::vector_map::TileJsonCache>();
  auto fetcher = std::make_shared<const std::function<std::expected<haldora::map::TileImage, std::string>(
      const haldora::map::TileRequest&)>>([=](const haldora::map::TileRequest& tile) {
    haldora::vector_map::FetchEnvironment env{settings,
                                              std::nullopt,
                                              {base, base, base},
                                              tile_json.get(),
                                              [](std::string_view url) { return haldora_services::update::get_text(url); },
                                              [] { return std::chrono::steady_clock::now(); }};
    return haldora::vector_map::fetch_tile(tile, env);
  });
  auto tiles = haldora::map::make_tile_state(haldora::map::start_tile_workers(fetcher));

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
      {
        std::lock_guard lock(tiles->mutex);
        if (tiles->in_flight == 0 && !tiles->textures.empty()) break;
      }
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

}  // namespace
