// The tile map widget over two tile workers of the test's own that fetch
// from a recording HTTP server on the loopback: many missing tiles at once,
// parents standing in for finer tiles that fail, the zoom cap with its
// credit line; and the tool row and the hover read-out.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "haldora_services/update.hpp"
#include "map/draw.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/form_harness.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"
#include "vector_map/fetch.hpp"

namespace map_widget_loopback_test {

namespace draw = haldora::map::draw;
namespace vm = haldora::vector_map;
using haldora::gui::DrawArea;
using haldora::map::LatLon;
using haldora::map::MapProvider;
using haldora::map::MapSettings;
using haldora::map::MapViewState;
using haldora::map::TileId;
using haldora::map::TrackPoint;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> tile_png() {
  // Eight by eight pixels of four bytes, 256 bytes in all, encoded as a real PNG so that the
  // workers have something to decode.
  haldora::map::TileImage image{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 0xC8)};
  return vm::encode_png(image).value();
}

// Tiles whose every zoom-`zoom` address the server answers with a PNG.
class LoopbackMapTest : public ::testing::Test {
 protected:
  // Starts the server, the channels, the workers and the tile state. It has to run before the
  // first frame(), as tiles_ is null until then, and after the view's centre is set where the
  // routes are worked out from it.
  void serve(const std::vector<std::string>& routes) {
    const auto png = tile_png();
    const auto png_path = dir_.path() / "tile.png";
    // The stream is a temporary, closed at the end of this statement, so the whole image is on
    // disk before the server starts.
    std::ofstream(png_path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                      static_cast<std::streamsize>(png.size()));
    json scenario{{"routes", json::object()}};
    for (const std::string& route : routes) scenario["routes"][route] = {{"body_file", png_path.string()}};
    // Any address outside the given routes is a failed tile, so a test picks which tiles fail by
    // leaving them out.
    scenario["default"] = {{"status", 404}, {"body", "no tile"}};
    auto started = testkit::start_http_server(scenario.dump(), dir_.path() / "requests.log");
    ASSERT_TRUE(started.has_value()) << started.error();
    server_.emplace(std::move(*started));
    settings_ = {MapProvider::Custom, "", "http://127.0.0.1:" + std::to_string(server_->port()) + "/{z}/{x}/{y}.png", ""};

    // Two channels: tile ids run from the widget to the workers, and results run back.
    auto [req_tx, req_rx] = fenwyr_core::channel::make_unbounded<TileId>();
    auto [res_tx, res_rx] = fenwyr_core::channel::make_unbounded<haldora::map::TileResult>();
    // The lambda takes its own copy, so the worker threads never read settings_, which belongs to
    // the test's thread.
    const MapSettings settings = settings_;
    auto fetcher = std::make_shared<const std::function<std::expected<haldora::map::TileImage, std::string>(
        const haldora::map::TileRequest&)>>([settings, this](const haldora::map::TileRequest& tile) {
      const vm::FetchEnvironment env{settings,
                                     std::nullopt,
                                     {"", "", ""},
                                     &tile_json_,
                                     [](std::string_view url) { return haldora_services::update::get_text(url); },
                                     [] { return Clock::now(); }};
      return vm::fetch_tile(tile, env);
    });
    auto shared = std::make_shared<haldora::map::SharedRequests>(std::move(req_rx));
    // Both workers draw from the one shared request queue and send into the same result channel,
    // so answers may arrive in another order than the requests.
    for (int i = 0; i < 2; ++i) workers_.emplace_back(haldora::map::tile_worker, shared, res_tx, fetcher);
    tiles_ = haldora::map::make_tile_state({std::move(req_tx), std::move(res_rx)});
    harness_.context().set_texture_manager(textures_);
  }

  void TearDown() override {
    tiles_.reset();  // closes the request queue: the workers end
    // Clearing the vector joins the threads. Before the request queue is closed this would wait
    // for workers that are still waiting for requests.
    workers_.clear();
  }

  const ImDrawData& frame(const std::vector<TrackPoint>& track = {}, std::optional<LatLon> marker = std::nullopt,
                          const std::string& message = "") {
    return harness_.frame([&](DrawArea& area) {
      draw::show_tile_map(view_, area, track, marker, message, nullptr, {tiles_.get(), settings_, now_});
    });
  }

  // Frames until no request is in flight (answers take real time).
  void settle() {
    // Drawing is part of the waiting, because later frames ask for the tiles that the first one
    // held back. With 10 ms between tries the loop gives up after at least five seconds.
    for (int i = 0; i < 500; ++i) {
      frame();
      {
        // Held only for the check and released before the sleep, so the workers and the next frame
        // are not kept waiting.
        std::lock_guard lock(tiles_->mutex);
        if (tiles_->in_flight == 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "tiles still in flight";
  }

  // Reads the server's log, one JSON object a line, and gives the requested paths with repeats
  // kept, so that a tile asked for twice can be seen.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    std::ifstream in(dir_.path() / "requests.log");
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line)["target"]);
    return out;
  }

  std::vector<std::string> around(int zoom, LatLon centre, int reach_x, int reach_y) const {
    // Projected positions count 256 units a tile. At zoom 12 longitude 0 lies at 524288, which is
    // tile 2048, so a reach of 8 covers x from 2040 to 2056. The result is not clamped at the edge
    // of the world, so the centre has to be well inside it.
    const auto w = draw::project(centre, zoom);
    const int cx = static_cast<int>(w.x / 256.0), cy = static_cast<int>(w.y / 256.0);
    std::vector<std::string> out;
    for (int x = cx - reach_x; x <= cx + reach_x; ++x)
      for (int y = cy - reach_y; y <= cy + reach_y; ++y) out.push_back(fmt::format("/{}/{}/{}.png", zoom, x, y));
    return out;
  }

  testkit::TempDir dir_;
  // At 256 points a tile this size spans about 9.4 by 7 tiles, more than the 48 that may be asked
  // for at once.
  testkit::gui::FormHarness harness_{{2400.0f, 1800.0f}};
  std::shared_ptr<testkit::gui::FakeTextureManager> textures_ = std::make_shared<testkit::gui::FakeTextureManager>();
  std::optional<testkit::ServerProcess> server_;
  // The fetches on the worker threads use it by address, so it has to outlive them; TearDown()
  // joins the workers while it still exists.
  vm::TileJsonCache tile_json_;
  MapSettings settings_;
  std::vector<std::jthread> workers_;
  std::unique_ptr<haldora::map::MapTileState> tiles_;
  MapViewState view_;
  // The time given to the widget. It moves only when a test adds to it, while the fetches use the
  // real clock.
  Clock::time_point now_{std::chrono::hours(7)};
};

TEST_F(LoopbackMapTest, MoreThan48MissingTilesAsk48ThenTheRestAndEachOnce) {
  view_.centre = LatLon{0.0, 0.0};
  view_.zoom = 12.0;
  // With a fit still pending, the widget could replace the centre and zoom set above.
  view_.fit_track_pending = false;
  // A reach of 8 and 6 gives 17 by 13, or 221 routes, more than the window can show, so no visible
  // tile gets a 404.
  serve(around(12, *view_.centre, 8, 6));
  frame();
  {
    std::lock_guard lock(tiles_->mutex);
    // The lock ends with this block, as settle() takes the same mutex. The texture map already has
    // 48 entries while the requests are out, so an entry stands for a tile asked for and not only
    // for a loaded one.
    EXPECT_EQ(tiles_->in_flight, 48u);
    EXPECT_EQ(tiles_->textures.size(), 48u);
  }
  settle();
  const auto asked = targets();
  const std::set<std::string> distinct(asked.begin(), asked.end());
  EXPECT_EQ(distinct.size(), asked.size()) << "no tile is asked twice";
  EXPECT_GT(asked.size(), 48u);
  std::lock_guard lock(tiles_->mutex);
  // One live texture for each address asked: a tile that failed or was lost on the way would make
  // this count smaller.
  EXPECT_EQ(textures_->live_count(), asked.size()) << "every visible tile loaded";
  EXPECT_FALSE(tiles_->last_error);
}

TEST_F(LoopbackMapTest, FailingFinerTilesShowTheirParentsAndCapTheZoom) {
  // A smaller window than the fixture's, so that the zoom-14 routes below reach well past its
  // edges. It shares the fake texture manager, so live_count() covers what it loads.
  testkit::gui::FormHarness small({800.0f, 600.0f});
  small.context().set_texture_manager(textures_);
  view_.centre = LatLon{48.137, 11.575};
  view_.zoom = 14.3;
  view_.fit_track_pending = false;
  serve(around(14, *view_.centre, 4, 3));  // zoom 15 answers 404
  const auto run = [&] {
    return &small.frame([&](DrawArea& area) {
      draw::show_tile_map(view_, area, {}, std::nullopt, "", nullptr, {tiles_.get(), settings_, now_});
    });
  };
  // The fixture's settle() draws into the large window, so the small one needs a loop of its own.
  const auto settle_small = [&] {
    for (int i = 0; i < 500; ++i) {
      run();
      {
        std::lock_guard lock(tiles_->mutex);
        if (tiles_->in_flight == 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "tiles still in flight";
  };
  settle_small();
  const std::size_t parents = textures_->live_count();
  // With no parents loaded, the later check that the count has not changed would prove nothing.
  ASSERT_GT(parents, 0u);
  // Two notches in: 15.3, zoom-15 tiles, which fail; their parents stand in.
  small.headless().move_mouse({400.0f, 300.0f});
  // ImGui clears the wheel after each frame, so it is set again for the second notch. Each notch
  // adds half a level: 14.3, 14.8, 15.3.
  small.headless().io().MouseWheel = 1.0f;
  run();
  small.headless().io().MouseWheel = 1.0f;
  const ImDrawData* data = run();
  EXPECT_NEAR(view_.zoom, 15.3, 1e-9);
  // Parents drawn in part while the finer tiles are missing: texture
  // coordinates of half a tile.
  bool halves = false;
  for (int i = 0; i < data->CmdListsCount; ++i) {
    // A zoom-14 tile covers two by two zoom-15 tiles, so the part that stands in for one of them
    // has an edge at 0.5, while a tile drawn whole runs from 0 to 1.
    for (const auto& v : data->CmdLists[i]->VtxBuffer) halves |= v.uv.x == 0.5f || v.uv.y == 0.5f;
  }
  EXPECT_TRUE(halves);
  settle_small();
  run();
  EXPECT_EQ(textures_->live_count(), parents) << "no zoom-15 tile loaded";
  ASSERT_TRUE(view_.zoom_cap_since);
  // The cap holds the level that failed, and the view stops 0.01 below it, at 14.99, where the
  // loaded zoom-14 tiles are used.
  EXPECT_EQ(view_.zoom_cap, 15);
  // The cap pulls the view back below the failing level at once.
  EXPECT_NEAR(view_.zoom, 14.99, 1e-9);
  EXPECT_EQ(draw::credit_line(settings_, view_, true, now_),
            "Closer map tiles did not load, so zoom stops here  \xC2\xB7  Map tiles: custom");
  // After 30 seconds the cap lapses: the line tells of the missing tiles.
  now_ += std::chrono::seconds(31);
  // No frame is drawn in between: the line is worked out from the view's stored cap time and the
  // time passed in, here 31 seconds later.
  EXPECT_EQ(draw::credit_line(settings_, view_, true, now_), "Map tiles unavailable (offline?)  \xC2\xB7  Map tiles: custom");
}

// ---- the tool row and the hover read-out ---------------------------------------------

class MapToolsTest : public ::testing::Test {
 protected:
  // No workers run here. The far ends of both channels are kept in requests_ and results_, so the
  // channels stay open but no tile ever arrives, and the map is drawn without images.
  MapToolsTest() {
    auto [req_tx, req_rx] = fenwyr_core::channel::make_unbounded<TileId>();
    auto [res_tx, res_rx] = fenwyr_core::channel::make_unbounded<haldora::map::TileResult>();
    requests_.emplace(std::move(req_rx));
    results_.emplace(std::move(res_tx));
    tiles_ = haldora::map::make_tile_state({std::move(req_tx), std::move(res_rx)});
    harness_.context().set_texture_manager(textures_);
  }
  const ImDrawData& frame(std::optional<LatLon> marker = std::nullopt) {
    return harness_.frame([&](DrawArea& area) {
      // Noted before the widget draws, so the tests can place clicks and compare the map's top
      // edge without a fixed number.
      area_top_ = area.cursor().y;
      draw::show_tile_map(view_, area, track_, marker, "No GPS data", nullptr, {tiles_.get(), settings_, now_});
    });
  }
  testkit::gui::FormHarness harness_;
  std::shared_ptr<testkit::gui::FakeTextureManager> textures_ = std::make_shared<testkit::gui::FakeTextureManager>();
  std::optional<fenwyr_core::channel::Receiver<TileId>> requests_;
  std::optional<fenwyr_core::channel::Sender<haldora::map::TileResult>> results_;
  std::unique_ptr<haldora::map::MapTileState> tiles_;
  MapSettings settings_{MapProvider::OpenStreetMap, "", "", ""};
  MapViewState view_;
  // The second and third values are latitude and longitude; the first one grows from point to
  // point.
  std::vector<TrackPoint> track_{{0.0, 52.5, 13.4}, {1.5, 52.501, 13.402}, {3.25, 52.502, 13.405}};
  Clock::time_point now_{std::chrono::hours(9)};
  float area_top_ = 0.0f;
};

TEST_F(MapToolsTest, FitTrackAndFollowInTheRow) {
  view_.show_tools = true;
  frame(LatLon{52.502, 13.405});
  // Both values are moved away from what the click should leave behind, so the checks below cannot
  // pass on the state from the first frame.
  view_.zoom = 9.0;
  view_.follow = true;
  // The row's first item, "Fit track", at the top-left of the area.
  harness_.click({30.0f, area_top_ + 10.0f}, [&](DrawArea& area) {
    draw::show_tile_map(view_, area, track_, LatLon{52.502, 13.405}, "", nullptr, {tiles_.get(), settings_, now_});
  });
  EXPECT_FALSE(view_.follow);
  // The track is about 0.005 degrees wide, some 58 points at zoom 14, so a view fitted to it has
  // to be closer than that.
  EXPECT_GT(view_.zoom, 14.0) << "the track fitted again";
  // Without tools the map starts at the top of the area.
  view_.show_tools = false;
  const ImDrawData& data = frame();
  // The map's background is found by its colour, and the top of its vertices is the top edge of
  // the map.
  const auto ground = testkit::gui::vertices_of(data, IM_COL32(0xE8, 0xEC, 0xF0, 0xFF));
  EXPECT_FLOAT_EQ(ground.min.y, area_top_);
}

TEST_F(MapToolsTest, HoverRingNearTheNearestPointOnlyWithin12Points) {
  // Fitting and following are both off, so the view stays where the next lines put it.
  view_.fit_track_pending = false;
  view_.follow = false;
  view_.centre = LatLon{52.501, 13.402};
  view_.zoom = 17.0;
  const auto ground = testkit::gui::vertices_of(frame(), IM_COL32(0xE8, 0xEC, 0xF0, 0xFF));
  // The middle of the background is where the view's centre is drawn, so a place on the map is
  // this point plus its projected distance from the centre.
  const ImVec2 mid{(ground.min.x + ground.max.x) / 2.0f, (ground.min.y + ground.max.y) / 2.0f};
  const auto c = draw::project(*view_.centre, view_.zoom);
  // The second track point, which is also the centre here, so the difference is zero. Its
  // neighbours are more than 180 points away at zoom 17 and cannot set off the ring.
  const auto p = draw::project({52.501, 13.402}, view_.zoom);
  const ImVec2 point{mid.x + static_cast<float>(p.x - c.x), mid.y + static_cast<float>(p.y - c.y)};
  // The ring and the read-out are the only black of the map.
  harness_.headless().move_mouse({point.x + 8.0f, point.y + 5.0f});
  // One frame takes in the mouse move before the next is measured. The offset of 8 and 5 is about
  // 9.4 points, inside the limit of 12.
  frame();
  EXPECT_GT(testkit::gui::vertices_of(frame(), IM_COL32_BLACK).count, 0);
  harness_.headless().move_mouse({point.x + 11.0f, point.y + 6.0f});  // 12.5 points away
  frame();
  EXPECT_EQ(testkit::gui::vertices_of(frame(), IM_COL32_BLACK).count, 0);
  // Held down (a drag), the read-out stays away.
  harness_.headless().move_mouse({point.x + 2.0f, point.y});
  // The mouse is only 2 points from the track point, so the held button alone accounts for the
  // missing ring.
  harness_.headless().press_mouse();
  frame();
  EXPECT_EQ(testkit::gui::vertices_of(frame(), IM_COL32_BLACK).count, 0);
  harness_.headless().release_mouse();
  frame();
}

}  // namespace map_widget_loopback_test
