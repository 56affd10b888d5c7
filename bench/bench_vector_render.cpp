// Vector tile painting: a dense zoom-14 tile (a city centre: about 2,000
// gently bending roads of 12 vertices, of every class and level, with names, 6,000 buildings, land use,
// parks and water, places) painted at zoom 14, and as its 16 children at
// zoom 16 from one decode. Time per shown tile, and median_ms and p99_ms of
// the tiles painted.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vector_map/render.hpp"
#include "vector_tile_fixture.hpp"

namespace {

using vtfix::Feature;
using vtfix::Kind;
using vtfix::Layer;
using vtfix::Pt;

// Linear congruential step that advances the caller's state and returns bits 8 to 23, a value from
// 0 to 65535; the lowest bits repeat too soon to be useful. One more draw anywhere shifts every
// later feature of the tile.
std::uint32_t next(std::uint32_t& r) {
  r = r * 1103515245u + 12345u;
  return (r >> 8) & 0xFFFF;
}

// Nearest rank over a sorted copy, so the caller's order is kept. With 10 values, q = 0.99 gives
// 8.91 + 0.5, cut to index 9, the largest. Up to 50 values, the 99th percentile is simply the
// slowest one.
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto k = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(k, v.size() - 1)];
}

double ms_since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

// The fixed seed gives the same tile on every call, so both benchmarks paint the same data.
std::vector<std::uint8_t> dense_tile() {
  std::uint32_t r = 7;
  const char* classes[] = {"motorway", "trunk", "primary", "secondary", "tertiary", "minor", "service", "rail", "path"};
  const char* brunnels[] = {"", "", "", "", "tunnel", "bridge"};
  Layer roads{"transportation", {}};
  Layer names{"transportation_name", {}};
  for (int i = 0; i < 2000; ++i) {
    Feature f{Kind::Line, {{"class", std::string(classes[i % 9])}}, {{}}};
    // Only i % 6 of 4 or 5 yields a tag, the empty entries none: road 4 is a tertiary tunnel, road
    // 5 a minor bridge.
    if (const char* b = brunnels[i % 6]; *b) f.tags.push_back({"brunnel", std::string(b)});
    // Streets bend gently: each of the 12 vertices turns by up to 0.3 rad.
    double x = next(r) % 4096;
    double y = next(r) % 4096;
    double heading = (next(r) % 628) / 100.0;
    for (int k = 0; k < 12; ++k) {
      // Positions stay in double and are cut to whole units only here, so rounding doesn't build
      // up along the road. Only the start is bounded; later vertices may fall below 0 or beyond
      // 4095.
      f.parts[0].push_back({static_cast<int>(x), static_cast<int>(y)});
      const double step = 50 + next(r) % 100;
      x += step * std::cos(heading);
      y += step * std::sin(heading);
      heading += (static_cast<double>(next(r) % 600) - 300.0) / 1000.0;
    }
    roads.features.push_back(f);
    if (i % 4 == 0) {
      Feature n = f;
      // Replaces all tags of the copied road, so a brunnel is dropped while the line stays the
      // same. The class runs on its own cycle of seven: road 8 is a path, its name a trunk.
      n.tags = {{"class", std::string(classes[i % 7])}, {"name", "Street " + std::to_string(i)}};
      names.features.push_back(n);
    }
  }
  Layer buildings{"building", {}};
  for (int i = 0; i < 6000; ++i) {
    const int x = static_cast<int>(next(r) % 4000);
    const int y = static_cast<int>(next(r) % 4000);
    const int w = 10 + static_cast<int>(next(r) % 60);
    const int h = 10 + static_cast<int>(next(r) % 60);
    // Corners reach at most 3999 + 69 = 4068, and the ring doesn't repeat its first point.
    buildings.features.push_back({Kind::Polygon, {}, {{Pt{x, y}, Pt{x + w, y}, Pt{x + w, y + h}, Pt{x, y + h}}}});
  }
  Layer landuse{"landuse", {}};
  Layer park{"park", {}};
  Layer water{"water", {}};
  for (int i = 0; i < 300; ++i) {
    const int x = static_cast<int>(next(r) % 3800);
    const int y = static_cast<int>(next(r) % 3800);
    std::vector<Pt> ring;
    for (int k = 0; k < 40; ++k) {
      const double a = k * 6.2831853 / 40;
      // A circle of radius 100 around (x + 150, y + 150); the largest coordinate is 3799 + 250 =
      // 4049. Each of the three layers gets 100 of them.
      ring.push_back({x + static_cast<int>(150 + 100 * std::cos(a)), y + static_cast<int>(150 + 100 * std::sin(a))});
    }
    Layer& l = i % 3 == 0 ? landuse : i % 3 == 1 ? park : water;
    l.features.push_back({Kind::Polygon, {{"class", std::string("residential")}}, {ring}});
  }
  Layer place{"place", {}};
  for (int i = 0; i < 60; ++i)
    place.features.push_back({Kind::Point,
                              {{"class", std::string(i % 2 ? "suburb" : "neighbourhood")}, {"name", "Quarter " + std::to_string(i)}},
                              {{Pt{static_cast<int>(next(r) % 4096), static_cast<int>(next(r) % 4096)}}}});
  return vtfix::encode_tile({landuse, park, water, buildings, roads, place, names});
}

void BM_RenderZoom14(benchmark::State& state) {
  const auto tile = dense_tile();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    haldora::vector_map::DecodedTileCache cache;  // a decode every time
    auto image = haldora::vector_map::render_vector_tile(tile, 14, 8738, 5331, 14, cache);
    if (!image) state.SkipWithError(image.error().c_str());
    benchmark::DoNotOptimize(image);
    // Taken before the image and cache are destroyed, so median_ms and p99_ms leave out freeing
    // them, while the benchmark's own time includes it.
    ms.push_back(ms_since(begin));
  }
  state.counters["tile_KB"] = static_cast<double>(tile.size()) / 1e3;
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_RenderZoom14)->Unit(benchmark::kMillisecond);

// The 16 children at zoom 16: one decode, then 16 paintings. Reported per
// child tile.
void BM_RenderChildrenAt16(benchmark::State& state) {
  const auto tile = dense_tile();
  std::uint64_t decodes = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    // Lives for one set of 16 children: the first child's time includes the decode, the others
    // reuse it.
    haldora::vector_map::DecodedTileCache cache;
    for (std::uint32_t dx = 0; dx < 4; ++dx)
      for (std::uint32_t dy = 0; dy < 4; ++dy) {
        const auto begin = std::chrono::steady_clock::now();
        // Two zoom levels down, each coordinate is multiplied by 4: x runs from 34952 to 34955, y
        // from 21324 to 21327. The 14 stays the zoom of the source tile.
        auto image = haldora::vector_map::render_vector_tile(tile, 16, 8738 * 4 + dx, 5331 * 4 + dy, 14, cache);
        if (!image) state.SkipWithError(image.error().c_str());
        benchmark::DoNotOptimize(image);
        ms.push_back(ms_since(begin));
      }
    // Must be read before the cache goes out of scope; the average is 1 when every set decoded
    // just once.
    decodes += cache.insertions();
  }
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 16);
  state.counters["decodes_per_16"] = static_cast<double>(decodes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderChildrenAt16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
