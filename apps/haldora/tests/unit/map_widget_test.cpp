// The tile map widget in headless frames over a tile record whose queues the
// test holds: views, zoom steps, requests in flight, the provider switch,
// eviction, the scale bar and the credit line.

#include <gtest/gtest.h>

#include <memory>

#include "map/draw.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/form_harness.hpp"

namespace map_widget_test {

namespace draw = haldora::map::draw;
using haldora::map::LatLon;
using haldora::map::MapProvider;
using haldora::map::MapSettings;
using haldora::map::MapTileState;
using haldora::map::MapViewState;
using haldora::map::TileId;
using haldora::map::TileResult;
using haldora::map::TrackPoint;
using Clock = std::chrono::steady_clock;

// Runs the tile map with the test standing in for the tile loader. The record and the fixture each
// hold one end of two channels: a frame puts the tiles it wants into requests_, take_requests
// empties that queue, answer queues a result, and the next frame takes it in. A tile therefore
// stays in flight until a test answers it. Frames share view_, tiles_ and the textures, so what
// one frame leaves behind is what the next starts from. The time handed to the map is the fixed
// now_, so real time plays no part in the results.
class MapWidgetTest : public ::testing::Test {
 protected:
  explicit MapWidgetTest(ImVec2 display = {800.0f, 600.0f}) : harness_(display) {
    auto [req_tx, req_rx] = fenwyr_core::channel::make_unbounded<TileId>();
    auto [res_tx, res_rx] = fenwyr_core::channel::make_unbounded<TileResult>();
    requests_.emplace(std::move(req_rx));
    results_.emplace(std::move(res_tx));
    // The record gets the sending end for requests and the receiving end for results, the opposite
    // ends to those kept above.
    tiles_ = haldora::map::make_tile_state({std::move(req_tx), std::move(res_rx)});
    harness_.context().set_texture_manager(textures_);
  }

  void frame(const std::vector<TrackPoint>& track = {}, std::optional<LatLon> marker = std::nullopt,
             const std::string& message = "") {
    harness_.frame([&](haldora::gui::DrawArea& area) {
      draw::show_tile_map(view_, area, track, marker, message, nullptr, {tiles_.get(), settings_, now_});
    });
  }

  // Takes what is queued at this moment without waiting. The queue is empty afterwards, so a later
  // call sees just the tiles asked for since.
  std::vector<TileId> take_requests() {
    std::vector<TileId> out;
    while (auto r = requests_->try_recv()) out.push_back(*r);
    return out;
  }

  void answer(const TileId& tile, bool ok = true) {
    // The result carries the record's generation at the time of this call, not of the frame that
    // reads it. The picture is 2 × 2 pixels of four bytes, hence 16 bytes.
    TileResult result{tiles_->generation, tile, haldora::map::TileImage{2, 2, std::vector<std::uint8_t>(16, 200)}};
    // Replaces the picture set above, so a failed answer still names its tile and generation.
    if (!ok) result.outcome = std::unexpected(std::string("127.0.0.1 answered HTTP 404"));
    results_->send(std::move(result));
  }

  // The pointer has to be over the map before the notch counts, and the frame runs at once, so one
  // call is one step. The default position is the middle of the 800 × 600 display.
  void wheel(float notches, ImVec2 at = {400.0f, 300.0f}) {
    harness_.headless().move_mouse(at);
    harness_.headless().io().MouseWheel = notches;
    frame();
  }

  testkit::gui::FormHarness harness_;
  std::shared_ptr<testkit::gui::FakeTextureManager> textures_ = std::make_shared<testkit::gui::FakeTextureManager>();
  // Optional because the channel ends exist only once the constructor's body has made them.
  std::optional<fenwyr_core::channel::Receiver<TileId>> requests_;
  std::optional<fenwyr_core::channel::Sender<TileResult>> results_;
  std::unique_ptr<MapTileState> tiles_;
  MapViewState view_;
  MapSettings settings_{MapProvider::OpenStreetMap, "", "", ""};
  Clock::time_point now_{std::chrono::hours(5)};
};

TEST_F(MapWidgetTest, WorldViewWithMessageThenTheFirstFixFitsAndFollows) {
  frame({}, std::nullopt, "Searching for GPS\xE2\x80\xA6");
  ASSERT_TRUE(view_.centre.has_value());
  EXPECT_NEAR(view_.centre->latitude, 25.0, 1e-9);
  EXPECT_NEAR(view_.centre->longitude, 10.0, 1e-9);
  EXPECT_DOUBLE_EQ(view_.zoom, 2.0);
  // The world view is a stand-by: the flag stays set so that the first fix may still replace
  // centre and zoom.
  EXPECT_TRUE(view_.reset_on_data);
  const LatLon fix{52.52, 13.405};
  frame({{1.0, fix.latitude, fix.longitude}}, fix, "Searching for GPS\xE2\x80\xA6");
  // A track of one point has no extent to fit, so the zoom is the fixed 17 that fit_points gives a
  // single point.
  EXPECT_DOUBLE_EQ(view_.zoom, 17.0);
  EXPECT_TRUE(view_.follow);
  EXPECT_FALSE(view_.reset_on_data);
  EXPECT_NEAR(view_.centre->latitude, fix.latitude, 1e-9);
  EXPECT_NEAR(view_.centre->longitude, fix.longitude, 1e-9);
}

TEST_F(MapWidgetTest, EmptyMessageAndNoCentreDrawsNoTiles) {
  // With the pending fit cleared, no message and no centre, the map has no place to show and must
  // not ask for tiles.
  view_.fit_track_pending = false;
  frame();
  EXPECT_FALSE(view_.centre.has_value());
  EXPECT_TRUE(take_requests().empty());
}

TEST_F(MapWidgetTest, WheelNotchesStepHalfAZoomAndFinerTilesShowTheirParentsEnlarged) {
  view_.centre = LatLon{48.0, 11.0};
  view_.zoom = 14.3;
  // Cleared so that the frame keeps the centre and zoom set here.
  view_.fit_track_pending = false;
  frame();
  auto first = take_requests();
  ASSERT_FALSE(first.empty());
  for (const TileId& t : first) {
    // Tiles come in whole levels: the view at 14.3 is drawn from level 14.
    EXPECT_EQ(t.zoom, 14);
    answer(t);
  }
  wheel(1.0f);
  EXPECT_NEAR(view_.zoom, 14.8, 1e-9);
  wheel(1.0f);
  EXPECT_NEAR(view_.zoom, 15.3, 1e-9);
  // Holds the requests of both wheel frames. Level 14 must not turn up again, as its tiles were
  // answered and zooming in about the middle uncovers no new ground.
  const auto finer = take_requests();
  ASSERT_FALSE(finer.empty());
  for (const TileId& t : finer) EXPECT_EQ(t.zoom, 15);
  // Every zoom-15 square is covered by a loaded zoom-14 parent: no outline.
  EXPECT_EQ(draw::credit_line(settings_, view_, false, now_), "\xC2\xA9 OpenStreetMap contributors");
  // The level 14 textures are kept while level 15 is awaited; the finer tiles have none because
  // nobody answered them.
  EXPECT_EQ(textures_->live_count(), first.size());
}

TEST_F(MapWidgetTest, AtMost48RequestsInFlightAndTheRestAsAnswersArrive) {
  view_.centre = LatLon{0.0, 0.0};
  view_.zoom = 12.0;
  view_.fit_track_pending = false;
  // 800 × 600 at whole zoom shows 4 × 3 to 5 × 4 tiles; make it larger.
  testkit::gui::FormHarness big({2400.0f, 1800.0f});
  // At 256 points a tile, 2400 × 1800 needs about 10 × 8 = 80 tiles, well over the limit of 48.
  big.context().set_texture_manager(textures_);
  auto run = [&] {
    big.frame([&](haldora::gui::DrawArea& area) {
      draw::show_tile_map(view_, area, {}, std::nullopt, "", nullptr, {tiles_.get(), settings_, now_});
    });
  };
  run();
  const auto asked = take_requests();
  EXPECT_EQ(asked.size(), 48u);
  EXPECT_EQ(tiles_->in_flight, 48u);
  answer(asked[0]);
  // A failure has to free its place just as a picture does, and its text ends up in last_error.
  answer(asked[1], false);
  run();
  EXPECT_EQ(take_requests().size(), 2u);  // two answers free two places
  EXPECT_EQ(tiles_->in_flight, 48u);
  ASSERT_TRUE(tiles_->last_error.has_value());
}

TEST_F(MapWidgetTest, ProviderSwitchDropsTexturesAndLateAnswers) {
  view_.centre = LatLon{10.0, 10.0};
  view_.fit_track_pending = false;
  frame();
  const auto asked = take_requests();
  ASSERT_GE(asked.size(), 2u);
  answer(asked[0]);
  frame();
  EXPECT_EQ(textures_->live_count(), 1u);
  answer(asked[1]);  // answered for the old service
  // The counter alone makes the switch: settings_ still names the same provider, and the record is
  // emptied because the generation moved on.
  haldora::map::map_settings_generation().fetch_add(1);
  frame();
  // Zero covers two things: the texture of asked[0] was released, and the queued answer for
  // asked[1] made none.
  EXPECT_EQ(textures_->live_count(), 0u);
  // Every visible tile is asked again, the dropped one included.
  const auto again = take_requests();
  EXPECT_NE(std::find(again.begin(), again.end(), asked[1]), again.end());
  // Places taken by requests to the old service are not carried over; the count is that of the new
  // requests.
  EXPECT_EQ(tiles_->in_flight, again.size());
}

TEST_F(MapWidgetTest, PanningEastPast180RepeatsTheWorld) {
  view_.centre = LatLon{0.0, 179.99};
  // Level 3 is 2^3 = 8 tiles round the world. Longitude 179.99 lies at column 7.9998 and the right
  // edge 400 / 256 = 1.56 columns further, at 9.56, so columns 8 and 9 have to wrap to 0 and 1.
  view_.zoom = 3.0;
  view_.fit_track_pending = false;
  frame();
  const auto asked = take_requests();
  bool west_edge = false;
  for (const TileId& t : asked) {
    EXPECT_GE(t.x, 0);
    EXPECT_LT(t.x, 8);
    west_edge |= t.x == 0;
  }
  EXPECT_TRUE(west_edge);  // the tiles east of 180° are the western ones
}

TEST_F(MapWidgetTest, TexturesOver1024LeaveTheLeastRecentlyDrawnOut) {
  view_.fit_track_pending = false;
  for (int i = 0; i < 1100; ++i) tiles_->textures[TileId{10, i, 0}] = haldora::map::TileFailed{now_};
  // Tile 0 gets the highest value, 1100, and tile 1099 the lowest, 1, so eviction has to start
  // from the high end of i.
  for (int i = 0; i < 1100; ++i) tiles_->last_used[TileId{10, i, 0}] = static_cast<std::uint64_t>(1100 - i);
  // Has no last_used entry, which must not make it the first to go while its answer is still due.
  tiles_->textures[TileId{9, 0, 0}] = haldora::map::TileRequested{};
  // There is no centre, so this frame asks for no tiles and the count below comes from eviction
  // alone.
  frame();
  // Eviction goes well below the 1024 that sets it off: of 1101 entries 333 leave, so the next few
  // new tiles do not set it off again.
  EXPECT_EQ(tiles_->textures.size(), 768u);  // the waiting tile counts too
  EXPECT_TRUE(tiles_->textures.contains(TileId{9, 0, 0}));
  EXPECT_TRUE(tiles_->textures.contains(TileId{10, 0, 0}));      // drawn most recently
  EXPECT_FALSE(tiles_->textures.contains(TileId{10, 1099, 0}));  // drawn longest ago
}

TEST_F(MapWidgetTest, TilesOfAnotherTextureManagerAreLoadedAgain) {
  view_.centre = LatLon{10.0, 10.0};
  view_.fit_track_pending = false;
  frame();
  const auto asked = take_requests();
  ASSERT_GE(asked.size(), 2u);
  for (const TileId& t : asked) answer(t);
  frame();
  ASSERT_EQ(textures_->live_count(), asked.size());
  // A window made anew brings its own textures: the old ones name nothing.
  auto fresh = std::make_shared<testkit::gui::FakeTextureManager>();
  harness_.context().set_texture_manager(fresh);
  frame();
  const auto again = take_requests();
  // The record held these tiles as loaded a frame ago; the change of manager alone makes it ask
  // for the same number again.
  EXPECT_EQ(again.size(), asked.size());
  for (const TileId& t : again) answer(t);
  frame();
  EXPECT_EQ(fresh->live_count(), asked.size());
}

TEST(MapScaleBar, EquatorAtZoom15ShowsHalfAKilometre) {
  const auto bar = draw::scale_bar(0.0, 15.0);
  EXPECT_EQ(bar.metres, 500.0);
  // The equator's 40,075,017 m over 256 × 2^15 points is 4.777 m a point, so 500 m takes 104.7
  // points. At zoom 2 a point is 39,136 m and 2,000 km takes 51.1 points.
  EXPECT_NEAR(bar.points, 104.7, 0.05);
  EXPECT_EQ(draw::scale_bar(0.0, 2.0).metres, 2000000.0);
}

TEST(MapCreditLine, FirstRuleThatAppliesWins) {
  const auto now = Clock::time_point(std::chrono::hours(1));
  MapViewState capped;
  capped.zoom_cap = 16;
  capped.zoom_cap_since = now - std::chrono::seconds(10);
  MapViewState old_cap = capped;
  // The notice about the cap still shows after 10 seconds and is gone after 31.
  old_cap.zoom_cap_since = now - std::chrono::seconds(31);
  const std::string dot = "  \xC2\xB7  ";
  struct Case {
    const char* name;
    MapSettings settings;
    MapViewState view;
    bool gaps;
    std::string expected;
  };
  // A key of one blank counts as no key, and the credit " Me " is shown trimmed. Rows with both a
  // cap and gaps settle which notice comes first; the last row has no notice and so no dot.
  const Case cases[] = {
      {"tianditu without key beats the cap", {MapProvider::Tianditu, " ", "", ""}, capped, true,
       std::string(haldora::map::kTiandituKeyMessage) + dot + "\xC2\xA9 \xE5\xA4\xA9\xE5\x9C\xB0\xE5\x9B\xBE Tianditu"},
      {"custom without {y}", {MapProvider::Custom, "", "https://x/{z}/{x}", " Me "}, {}, false,
       std::string(haldora::map::kCustomAddressMessage) + dot + "Me"},
      {"cap beats offline", {MapProvider::OpenStreetMap, "", "", ""}, capped, true,
       "Closer map tiles did not load, so zoom stops here" + dot + "\xC2\xA9 OpenStreetMap contributors"},
      {"expired cap, gaps", {}, old_cap, true,
       "Map tiles unavailable (offline?)" + dot + "\xC2\xA9 OpenFreeMap \xC2\xA9 OpenMapTiles \xC2\xA9 OpenStreetMap contributors"},
      {"custom credit alone", {MapProvider::Custom, "", "https://x/{z}/{x}/{y}", ""}, {}, false, "Map tiles: custom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(draw::credit_line(c.settings, c.view, c.gaps, now), c.expected);
  }
}

TEST(MapFit, OnePointIsZoom17AndNaNIsIgnored) {
  MapViewState view;
  // The NaN point must not reach the bounds, where it would spoil centre and zoom; what remains is
  // a single point.
  draw::fit_points(view, {{52.0, 13.0}, {NAN, NAN}}, ImRect({0, 0}, {800, 600}));
  EXPECT_DOUBLE_EQ(view.zoom, 17.0);
  EXPECT_NEAR(view.centre->latitude, 52.0, 1e-9);
  // 340° of longitude is 242 points wide at zoom 0, so fitting 800 points would need zoom 1.73.
  // The result stops at 2.
  draw::fit_points(view, {{-60.0, -170.0}, {60.0, 170.0}}, ImRect({0, 0}, {800, 600}));
  EXPECT_DOUBLE_EQ(view.zoom, 2.0);
}

}  // namespace map_widget_test

namespace map_widget_test {

// The track line's vertices of one frame drawn with `view` (the track's
// blue, in drawing order).
std::vector<ImVec2> track_line(testkit::gui::FormHarness& harness, MapViewState& view, MapTileState& tiles,
                               const MapSettings& settings, Clock::time_point now,
                               const std::vector<TrackPoint>& track) {
  const ImDrawData& data = harness.frame([&](haldora::gui::DrawArea& area) {
    draw::show_tile_map(view, area, track, std::nullopt, "", nullptr, {&tiles, settings, now});
  });
  // Positions are copied out because ImGui reuses its draw data in the next frame, and the callers
  // compare two frames.
  std::vector<ImVec2> out;
  for (int i = 0; i < data.CmdListsCount; ++i) {
    for (const auto& v : data.CmdLists[i]->VtxBuffer) {
      // The colour is the sole mark of the track here; a vertex of the same blue with another
      // alpha is left out.
      if (v.col == IM_COL32(0x00, 0x67, 0xC0, 0xFF)) out.push_back(v.pos);
    }
  }
  return out;
}

// Frames keep the projected track: a track that grew, a pan, a new zoom and
// a track replaced by one of the same length each draw the line a map that
// never saw the track before draws.
TEST_F(MapWidgetTest, TheKeptTrackDrawsTheLineAFreshMapDraws) {
  std::vector<TrackPoint> track;
  for (int i = 0; i < 3000; ++i) {
    const double t = i * 0.1;
    track.push_back({t, 52.5 + 0.01 * std::sin(t * 0.05), 13.4 + 0.02 * std::cos(t * 0.03)});
  }
  // The gap lies in the first 1500 points, so the kept projection already contains it when the
  // track grows.
  track[1200].latitude = NAN;
  std::vector<TrackPoint> half(track.begin(), track.begin() + 1500);
  view_.follow = false;
  // Copies the view as it stands at the call, so both maps have the same centre and zoom and
  // differ just in the kept projection.
  const auto fresh_line = [&](const std::vector<TrackPoint>& shown) {
    MapViewState fresh = view_;
    fresh.track_cache.reset();
    fresh.fit_track_pending = false;
    return track_line(harness_, fresh, *tiles_, settings_, now_, shown);
  };
  // A failed ASSERT leaves this lambda and not the test, so the later steps still run.
  const auto expect_same = [](const std::vector<ImVec2>& kept, const std::vector<ImVec2>& fresh, const char* step) {
    ASSERT_EQ(kept.size(), fresh.size()) << step;
    // Keeps two empty lines from passing as equal.
    ASSERT_GT(kept.size(), 8u) << step;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      ASSERT_NEAR(kept[i].x, fresh[i].x, 1e-3) << step << " " << i;
      ASSERT_NEAR(kept[i].y, fresh[i].y, 1e-3) << step << " " << i;
    }
  };
  // The line is not needed: this frame fits the view to the first half and fills the cache that
  // the next step has to extend.
  track_line(harness_, view_, *tiles_, settings_, now_, half);
  expect_same(track_line(harness_, view_, *tiles_, settings_, now_, track), fresh_line(track), "grown");
  view_.centre = LatLon{view_.centre->latitude + 0.002, view_.centre->longitude - 0.003};
  expect_same(track_line(harness_, view_, *tiles_, settings_, now_, track), fresh_line(track), "panned");
  view_.zoom += 0.5;
  expect_same(track_line(harness_, view_, *tiles_, settings_, now_, track), fresh_line(track), "zoomed");
  // Length and times stay as they were and just the longitudes move, so a cache that went by the
  // number of points would draw the old line.
  for (TrackPoint& p : track) p.longitude += 0.004;
  expect_same(track_line(harness_, view_, *tiles_, settings_, now_, track), fresh_line(track), "replaced");
}

}  // namespace map_widget_test
