// One headless frame of the tile map with a 1,000,000-point track (projection,
// thinning, hover read-out) over 1,100 cached tiles.

#include <benchmark/benchmark.h>

#include <cmath>

#include "map/draw.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/gui/form_harness.hpp"

namespace {

namespace draw = haldora::map::draw;
using haldora::map::TileId;

// Everything up to the loop is setup and stays out of the measured time; tiles, track and view are
// built once and shared by all frames.
void BM_TileMapFrame(benchmark::State& bench) {
  testkit::gui::FormHarness harness({1280.0f, 800.0f});
  auto textures = std::make_shared<testkit::gui::FakeTextureManager>();
  harness.context().set_texture_manager(textures);
  // The tile state gets the sending end for requests and the receiving end for results. The other
  // two ends stay here: requests land in req_rx, and nothing is ever sent on res_tx.
  auto [req_tx, req_rx] = fenwyr_core::channel::make_unbounded<TileId>();
  auto [res_tx, res_rx] = fenwyr_core::channel::make_unbounded<haldora::map::TileResult>();
  auto tiles = haldora::map::make_tile_state({std::move(req_tx), std::move(res_rx)});
  const std::vector<std::uint8_t> pixels(256 * 256 * 4, 200);
  // 1,100 loaded tiles around the track at zoom 13 and 14.
  for (int i = 0; i < 1100; ++i) {
    const int zoom = i < 550 ? 13 : 14;
    // Each zoom gets 25 columns by 22 rows of distinct ids, so no tile overwrites another: i = 575
    // gives zoom 14, x 8800, y 5361.
    const TileId id{zoom, (zoom == 13 ? 4400 : 8800) + i % 25, (zoom == 13 ? 2680 : 5360) + (i % 550) / 25};
    tiles->textures[id] = haldora::map::TileLoaded{
        haldora::gui::upload_texture(textures, "t", 256, 256, pixels, haldora::gui::TextureOptions::linear())};
  }
  std::vector<haldora::map::TrackPoint> track;
  track.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) {
    const double t = i * 0.01;
    track.push_back({t, 52.5 + 0.02 * std::sin(t * 0.001), 13.4 + 0.03 * std::cos(t * 0.0007)});
  }
  haldora::map::MapViewState view;
  view.follow = false;
  harness.headless().move_mouse({640.0f, 400.0f});
  const haldora::map::MapSettings settings{haldora::map::MapProvider::OpenStreetMap, "", "", ""};
  for (auto _ : bench) {
    harness.frame([&](haldora::gui::DrawArea& area) {
      draw::show_tile_map(view, area, track, std::nullopt, "", nullptr, {tiles.get(), settings, std::nullopt});
    });
    // Empties the requests after each frame; the channel is unbounded, so they would otherwise
    // pile up over the run.
    while (req_rx.try_recv()) {
    }
  }
}
BENCHMARK(BM_TileMapFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
