// The vector tile renderer over hand-made tiles: where the shown tile lies
// in its data tile, the decoded-tile cache, the roads' passes by level and
// zoom, boundaries, buildings and gzip bytes, checked by colour probes at
// computed points of the rendered pixels.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "vector_map/render.hpp"
#include "vector_tile_fixture.hpp"

namespace vector_render_test {

using namespace haldora::vector_map;
using vtfix::Feature;
using vtfix::Kind;
using vtfix::Layer;
using vtfix::Pt;

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
constexpr Rgb rgb(std::uint32_t v) {
  return {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}
constexpr Rgb kBg = rgb(0xF8F4F0);

Rgb at(const Image& image, int x, int y) {
  const std::uint8_t* p = image.data.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
  return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b, int tolerance = 2) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// `top` with alpha over `under`, 8 bits a channel.
Rgb over(Rgb top, double alpha, Rgb under) {
  auto mix = [&](int t, int u) { return static_cast<int>(std::lround(t * alpha + u * (1 - alpha))); };
  return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b)};
}

// How much of `colour` lies over the background along a column, in pixels:
// the stroke's width across a horizontal line.
double coverage_down(const Image& image, int x, Rgb colour) {
  double sum = 0;
  const double span = std::max({std::abs(colour.r - kBg.r), std::abs(colour.g - kBg.g), std::abs(colour.b - kBg.b)});
  for (int y = 0; y < static_cast<int>(image.height); ++y) {
    const Rgb p = at(image, x, y);
    double t = 0;
    if (std::abs(colour.b - kBg.b) == span) t = static_cast<double>(p.b - kBg.b) / (colour.b - kBg.b);
    else if (std::abs(colour.g - kBg.g) == span) t = static_cast<double>(p.g - kBg.g) / (colour.g - kBg.g);
    else t = static_cast<double>(p.r - kBg.r) / (colour.r - kBg.r);
    sum += std::clamp(t, 0.0, 1.0);
  }
  return sum;
}

// A horizontal line through the middle of pixel row 256 across the tile
// (zoom = data zoom: a tile unit is an eighth of a pixel).
Feature across(std::vector<std::pair<std::string, vtfix::Value>> tags) {
  return {Kind::Line, std::move(tags), {{Pt{0, 2052}, Pt{4096, 2052}}}};
}

Image render(const std::vector<Layer>& layers, std::uint8_t z) {
  DecodedTileCache cache;
  const auto bytes = vtfix::encode_tile(layers);
  auto image = render_vector_tile(bytes, z, 0, 0, z, cache);
  EXPECT_TRUE(image) << image.error();
  return image ? std::move(*image) : *Image::create(512, 512);
}

TEST(VectorRender, WhereTheShownTileLiesInItsDataTile) {
  struct Case {
    std::uint8_t z;
    std::uint32_t x, y;
    std::uint8_t zd;
    std::uint32_t data_x, data_y;
    float scale, tx, ty;
    CullRect cull;
  };
  const Case cases[] = {
      {16, 34953, 21325, 14, 8738, 5331, 2048, -512, -512, {384, 384, 1152, 1152}},
      {14, 8738, 5331, 14, 8738, 5331, 512, 0, 0, {-128, -128, 640, 640}},
      {19, 3, 31, 14, 0, 0, 16384, -1536, -15872, {1408, 15744, 2176, 16512}},
  };
  for (const Case& c : cases) {
    const auto d = drawing_context(c.z, c.x, c.y, c.zd);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->data_x, c.data_x);
    EXPECT_EQ(d->data_y, c.data_y);
    EXPECT_EQ(d->scale, c.scale);
    EXPECT_EQ(d->transform.tx, c.tx);
    EXPECT_EQ(d->transform.ty, c.ty);
    EXPECT_EQ(d->cull.left, c.cull.left);
    EXPECT_EQ(d->cull.top, c.cull.top);
    EXPECT_EQ(d->cull.right, c.cull.right);
    EXPECT_EQ(d->cull.bottom, c.cull.bottom);
  }
}

TEST(VectorRender, DeeperDataThanTheShownTileFailsBeforeDecoding) {
  DecodedTileCache cache;
  const std::vector<std::uint8_t> not_a_tile = {0x0B};
  const auto image = render_vector_tile(not_a_tile, 10, 0, 0, 11, cache);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), "vector tile: deeper than the tile shown");
  EXPECT_EQ(cache.insertions(), 0u);
  // The same bytes at a fitting zoom fail in the reader, and nothing is kept.
  EXPECT_EQ(render_vector_tile(not_a_tile, 11, 0, 0, 11, cache).error(), "vector tile: wire type 3");
  EXPECT_TRUE(cache.keys().empty());
}

TEST(VectorRender, ATileWithoutLayersIsAllBackground) {
  const Image image = render({}, 12);
  ASSERT_EQ(image.width, 512u);
  ASSERT_EQ(image.height, 512u);
  for (std::size_t i = 0; i < image.data.size(); i += 4) {
    ASSERT_EQ(image.data[i], 0xF8);
    ASSERT_EQ(image.data[i + 1], 0xF4);
    ASSERT_EQ(image.data[i + 2], 0xF0);
    ASSERT_EQ(image.data[i + 3], 0xFF);
  }
}

TEST(VectorRender, SixteenChildrenDecodeOnceAndASeventhTileEvictsTheOldest) {
  DecodedTileCache cache;
  const auto bytes = vtfix::encode_tile({{"water", {{Kind::Polygon, {}, {{Pt{0, 0}, Pt{4096, 0}, Pt{4096, 4096}, Pt{0, 4096}}}}}}});
  for (std::uint32_t x = 400; x < 404; ++x)
    for (std::uint32_t y = 800; y < 804; ++y) ASSERT_TRUE(render_vector_tile(bytes, 16, x, y, 14, cache));
  EXPECT_EQ(cache.insertions(), 1u);
  for (std::uint32_t x = 101; x <= 106; ++x) ASSERT_TRUE(render_vector_tile(bytes, 14, x, 200, 14, cache));
  EXPECT_EQ(cache.insertions(), 7u);
  const auto keys = cache.keys();
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys.front(), (DecodedTileCache::Key{101, 14, 200}));
  EXPECT_EQ(keys.back(), (DecodedTileCache::Key{106, 14, 200}));
  // The first data tile is decoded again.
  ASSERT_TRUE(render_vector_tile(bytes, 15, 200, 400, 14, cache));
  EXPECT_EQ(cache.insertions(), 8u);
}

TEST(VectorRender, RoadsByClassAndZoom) {
  struct Case {
    const char* name;
    const char* road_class;
    std::uint8_t zoom;
    std::optional<std::uint32_t> centre;  // none: nothing drawn
    double width;                         // of the centre colour across the line
  };
  const Case cases[] = {
      // No casing below 12: the white fill stands in pale grey.
      {"tertiary at 11", "tertiary", 11, 0xD9D2C8, 1.8},
      {"primary at 6", "primary", 6, std::nullopt, 0},
      // Fill only, below the casing zoom.
      {"motorway at 5", "motorway", 5, 0xFFC77A, 1.0},
      {"service at 12", "service", 12, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = render({{"transportation", {across({{"class", std::string(c.road_class)}})}}}, c.zoom);
    if (!c.centre) {
      for (int y = 240; y < 272; ++y) ASSERT_EQ(at(image, 256, y), kBg) << y;
      continue;
    }
    EXPECT_TRUE(near(at(image, 256, 256), rgb(*c.centre))) << at(image, 256, 256).r;
    EXPECT_NEAR(coverage_down(image, 256, rgb(*c.centre)), c.width, 0.12);
  }
}

TEST(VectorRender, TunnelsAreDashedTranslucentAndUnderGroundRoads) {
  // The ground road comes first in the tile and still lies on top.
  const Feature ground{Kind::Line, {{"class", std::string("minor")}}, {{Pt{2052, 0}, Pt{2052, 4096}}}};
  const Image image = render({{"transportation",
                               {ground, across({{"class", std::string("motorway")}, {"brunnel", std::string("tunnel")}})}}},
                             15);
  EXPECT_EQ(at(image, 256, 256), rgb(0xFFFFFF));
  // Along the middle: the fill at 0.55 over the casing's dashes and gaps.
  const Rgb on_casing = over(rgb(0xFFC77A), 0.55, rgb(0xDC9A52));
  const Rgb on_ground = over(rgb(0xFFC77A), 0.55, kBg);
  int casing_under = 0;
  int ground_under = 0;
  for (int x = 20; x < 230; ++x) {
    const Rgb p = at(image, x, 256);
    casing_under += near(p, on_casing, 3);
    ground_under += near(p, on_ground, 3);
  }
  EXPECT_GT(casing_under, 60);
  EXPECT_GT(ground_under, 45);
  // The casing's band outside the fill (fill 15, casing 17.9 pixels wide):
  // dashes of 4 and gaps of 3.
  int dash = 0;
  int gap = 0;
  for (int x = 20; x < 230; ++x) {
    const Rgb p = at(image, x, 264);
    dash += near(p, rgb(0xDC9A52), 40) && !near(p, kBg, 40);
    gap += near(p, kBg, 6);
  }
  EXPECT_NEAR(static_cast<double>(dash) / (dash + gap), 4.0 / 7.0, 0.07) << dash << " " << gap;
}

TEST(VectorRender, BoundariesByAdminLevel) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, vtfix::Value>> tags;
    std::uint8_t zoom;
    std::optional<std::uint32_t> colour;
  };
  const Case cases[] = {
      {"state at 2", {{"admin_level", 4.0}}, 2, std::nullopt},
      // 0.8 pixels wide at 3: drawn, lighter than its colour.
      {"state at 3", {{"admin_level", 4.0}}, 3, 0},
      {"state at 8", {{"admin_level", 3.0}}, 8, 0xBDB6CB},
      {"level 5", {{"admin_level", 5.0}}, 12, std::nullopt},
      {"level as text", {{"admin_level", std::string("2")}}, 12, std::nullopt},
      {"country at 3", {{"admin_level", 2.0}}, 3, 0x9A93AD},
      {"true counts as 1", {{"admin_level", true}}, 5, 0x9A93AD},
      {"maritime", {{"maritime", 1.0}, {"admin_level", 2.0}}, 3, std::nullopt},
      {"maritime false", {{"maritime", false}, {"admin_level", 2.0}}, 3, 0x9A93AD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image image = render({{"boundary", {across(c.tags)}}}, c.zoom);
    int drawn = 0;
    int coloured = 0;
    for (int x = 0; x < 512; ++x) {
      const Rgb p = at(image, x, 256);
      drawn += !near(p, kBg, 0);
      if (c.colour && *c.colour != 0) coloured += near(p, rgb(*c.colour), 3);
    }
    if (!c.colour) {
      EXPECT_EQ(drawn, 0);
      continue;
    }
    // Dashed: some pixels drawn, some not.
    EXPECT_GT(drawn, 100);
    EXPECT_LT(drawn, 450);
    if (*c.colour != 0) {
      EXPECT_GT(coloured, 100);
    }
  }
}

TEST(VectorRender, BuildingsFrom14AndTheirOutlineFrom15) {
  const Layer building{"building", {{Kind::Polygon, {}, {{Pt{1600, 1600}, Pt{2400, 1600}, Pt{2400, 2400}, Pt{1600, 2400}}}}}};
  const Image z13 = render({building}, 13);
  const Image z14 = render({building}, 14);
  const Image z15 = render({building}, 15);
  EXPECT_EQ(at(z13, 250, 250), kBg);
  EXPECT_EQ(at(z14, 250, 250), rgb(0xE0D8CE));
  EXPECT_EQ(at(z14, 199, 250), kBg);
  EXPECT_EQ(at(z15, 250, 250), rgb(0xE0D8CE));
  // The 1-pixel outline straddles the edge at x = 200.
  EXPECT_TRUE(near(at(z15, 199, 250), over(rgb(0xCFC4B8), 0.5, kBg), 3));
}

TEST(VectorRender, PolygonColoursAndTheirAlpha) {
  const std::vector<Pt> square{Pt{0, 0}, Pt{4096, 0}, Pt{4096, 4096}, Pt{0, 4096}};
  // A hole stays open: even-odd.
  const std::vector<Pt> hole{Pt{1024, 1024}, Pt{1024, 3072}, Pt{3072, 3072}, Pt{3072, 1024}};
  const Image image = render({{"park", {{Kind::Polygon, {{"class", 5.0}}, {square, hole}}}}}, 12);
  EXPECT_TRUE(near(at(image, 20, 20), over(rgb(0xC4E2AC), 0.7, kBg)));
  EXPECT_EQ(at(image, 256, 256), kBg);
}

std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& raw) {
  z_stream zs{};
  deflateInit2(&zs, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&zs, raw.size()) + 64);
  zs.next_in = const_cast<Bytef*>(raw.data());
  zs.avail_in = static_cast<uInt>(raw.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(VectorRender, GzipBytesInflateWithinTheCap) {
  const auto plain = vtfix::encode_tile({{"water", {{Kind::Polygon, {}, {{Pt{0, 0}, Pt{4096, 0}, Pt{4096, 2048}, Pt{0, 2048}}}}}}});
  DecodedTileCache cache;
  const auto image = render_vector_tile(gzip(plain), 12, 0, 0, 12, cache);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(at(*image, 100, 100), rgb(0xAAD3DF));
  EXPECT_EQ(at(*image, 100, 400), kBg);
  // 40 MiB of zeros in a few kilobytes.
  const auto bomb = gzip(std::vector<std::uint8_t>(std::size_t{40} << 20, 0));
  ASSERT_LT(bomb.size(), 100'000u);
  const auto refused = render_vector_tile(bomb, 12, 1, 0, 12, cache);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "vector tile: inflated it would exceed 32 MiB");
  auto cut = gzip(plain);
  cut.resize(cut.size() / 2);
  const auto broken = render_vector_tile(cut, 12, 2, 0, 12, cache);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().rfind("vector tile: ", 0), 0u) << broken.error();
  EXPECT_EQ(cache.insertions(), 1u);
}

}  // namespace vector_render_test
