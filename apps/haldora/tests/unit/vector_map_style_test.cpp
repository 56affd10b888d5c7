// The vector map's built-in style: widths by zoom, road rows, the casing
// margin, line and boundary styles, and the layer colours by class.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "vector_map/style.hpp"

namespace vector_map_style_test {

using namespace haldora::vector_map;
using namespace haldora::vector_map::style;

// width_at gives half the drawn width, so this doubles it to compare in whole pixels. No value
// means the line is not drawn at that zoom, and that passes through unchanged.
std::optional<float> doubled(WidthStops stops, float z) {
  auto w = width_at(stops, z);
  if (!w) return std::nullopt;
  return 2.0f * *w;
}

TEST(VectorMapStyle, LineWidthsByZoom) {
  struct Case {
    const char* name;
    WidthStops stops;
    float zoom;
    std::optional<float> pixels;
  };
  // Below its first stop a line has no width, and beyond its last it keeps the last one: the river
  // is 28 pixels at 19 and at 22. The road rows dereference road_style directly, so their classes
  // must be ones it knows.
  const Case cases[] = {
      {"river at 7", waterway_style("river").widths, 7, std::nullopt},
      {"river at 13", waterway_style("river").widths, 13, 4.0f},
      {"river at 19", waterway_style("river").widths, 19, 28.0f},
      {"river beyond 19", waterway_style("river").widths, 22, 28.0f},
      {"stream at 12", waterway_style(std::nullopt).widths, 12, 0.8f},
      {"runway at 15", aeroway_line_style("runway").widths, 15, 32.0f},
      {"taxiway at 11", aeroway_line_style("taxiway").widths, 11, std::nullopt},
      {"country at 3", country_boundary_style().widths, 3, 1.6f},
      {"state at 2", state_boundary_style().widths, 2, std::nullopt},
      {"tertiary at 11", road_style("tertiary")->widths, 11, 1.8f},
      {"primary at 6", road_style("primary")->widths, 6, std::nullopt},
      {"motorway at 5", road_style("motorway")->widths, 5, 1.0f},
  };
  for (const Case& c : cases) {
    const auto got = doubled(c.stops, c.zoom);
    // Ends the test on a mismatch, so the expected value is only read below when it exists.
    ASSERT_EQ(got.has_value(), c.pixels.has_value()) << c.name;
    if (got) {
      EXPECT_NEAR(*got, *c.pixels, 1e-5) << c.name;
    }
  }
}

TEST(VectorMapStyle, RoadRowsAndTheCasingMargin) {
  const auto secondary = road_style("secondary");
  ASSERT_TRUE(secondary);
  EXPECT_EQ(secondary->rank, 5);
  EXPECT_EQ(secondary->casing_zoom, 11.0f);
  EXPECT_EQ(secondary->fill, 0xFFF6C6u);
  EXPECT_EQ(secondary->casing, 0xCFB582u);
  const float w = *width_at(secondary->widths, 11);
  const float e = *casing_margin(11);
  EXPECT_NEAR(2 * w, 2.4f, 1e-5);
  EXPECT_NEAR(e, 0.42f, 1e-5);
  // The casing reaches two margins beyond the fill on each side, in half widths: 2 * (1.2 + 2 *
  // 0.42) = 4.08 pixels around a fill of 2.4.
  EXPECT_NEAR(2 * (w + 2 * e), 4.08f, 1e-5);
  EXPECT_NEAR(*casing_margin(16), 0.85f, 1e-5);
  EXPECT_NEAR(*casing_margin(20), 1.1f, 1e-6);
  // The margin begins at 9, which is also the lowest casing zoom in the rows below.
  EXPECT_FALSE(casing_margin(8.9f));
  struct Row {
    const char* name;
    std::uint8_t rank;
    float casing_zoom;
    std::uint32_t fill;
  };
  // Secondary, checked above with rank 5, fills the gap between primary and tertiary. Busway
  // shares the row of minor; raceway and track share that of service.
  const Row rows[] = {{"motorway", 8, 9, 0xFFC77A}, {"trunk", 7, 9, 0xFFDC9A}, {"primary", 6, 10, 0xFFECA8},
                      {"tertiary", 4, 12, 0xFFFFFF}, {"minor", 3, 13, 0xFFFFFF}, {"busway", 3, 13, 0xFFFFFF},
                      {"service", 2, 14, 0xFFFFFF}, {"raceway", 2, 14, 0xFFFFFF}, {"track", 2, 14, 0xFFFFFF}};
  for (const Row& r : rows) {
    const auto s = road_style(r.name);
    ASSERT_TRUE(s) << r.name;
    EXPECT_EQ(s->rank, r.rank) << r.name;
    EXPECT_EQ(s->casing_zoom, r.casing_zoom) << r.name;
    EXPECT_EQ(s->fill, r.fill) << r.name;
  }
  // Class names match by exact case, and rail is no road here because other_line_style supplies
  // its strokes.
  for (const char* not_a_road : {"rail", "path", "Motorway", ""}) EXPECT_FALSE(road_style(not_a_road)) << not_a_road;
}

TEST(VectorMapStyle, RailPathAndFerryStrokes) {
  const auto rail = other_line_style("rail");
  ASSERT_TRUE(rail);
  ASSERT_EQ(rail->strokes.size(), 2u);
  // At 12 the grey line alone, 1.6 pixels.
  const float w12 = *width_at(rail->widths, 12);
  // The factor already turns the half width into full pixels, so nothing is doubled here.
  EXPECT_NEAR(rail->strokes[0].width_factor * w12, 1.6f, 1e-5);
  // The light stroke starts somewhere above 12 and no later than 13, which the two checks of its
  // from value pin down together.
  EXPECT_GT(rail->strokes[1].from, 12.0f);
  // At 13: grey 2.1 with a 0.945-pixel dashed light line on top.
  const float w13 = *width_at(rail->widths, 13);
  EXPECT_NEAR(rail->strokes[0].width_factor * w13, 2.1f, 1e-5);
  EXPECT_LE(rail->strokes[1].from, 13.0f);
  EXPECT_NEAR(rail->strokes[1].width_factor * w13, 0.945f, 1e-5);
  EXPECT_EQ(rail->strokes[1].colour, hex_colour(0xF4F2EE));
  // Needed before the dash is dereferenced on the next line.
  ASSERT_TRUE(rail->strokes[1].dash);
  EXPECT_EQ(rail->strokes[1].dash->on, 6.0f);
  const auto path = other_line_style("footway");
  ASSERT_TRUE(path);
  // A stroke is width * factor + a fixed addition; a width of 0.7 must come out at 3.4 pixels.
  EXPECT_NEAR(path->strokes[0].width_factor * 0.7f + path->strokes[0].width_add, 3.4f, 1e-5);
  EXPECT_EQ(path->strokes[0].colour.a, 0.7f);
  EXPECT_EQ(path->strokes[0].cap, Cap::Round);
  const auto ferry = other_line_style("ferry");
  ASSERT_TRUE(ferry);
  EXPECT_FALSE(ferry->culled);
  EXPECT_FALSE(other_line_style("aerialway"));
  const BoundaryStyle country = country_boundary_style();
  // On for 8 and off for 4, so two thirds of the line is drawn.
  EXPECT_EQ(country.dash.on, 8.0f);
  EXPECT_EQ(country.dash.off, 4.0f);
}

// A one-feature layer with the given (key, value) tags.
reader::TileLayer layer_with(std::vector<std::string> keys, std::vector<reader::TileValue> values,
                             std::vector<std::uint32_t> tags) {
  reader::TileLayer layer;
  layer.keys = std::move(keys);
  layer.values = std::move(values);
  reader::TileFeature f;
  // A flat list of index pairs, key then value, into the layer's two tables. The indices are not
  // checked here, which lets cases pass ones out of range.
  f.tags = std::move(tags);
  f.type = reader::GeometryType::Polygon;
  layer.features.push_back(f);
  return layer;
}

TEST(VectorMapStyle, LayerColoursByClass) {
  using V = reader::TileValue;
  struct Case {
    const char* name;
    LayerColour colour;
    reader::TileLayer layer;
    // No value means the feature is not painted.
    std::optional<Colour> expected;
  };
  // In the case of two class tags, the pair (0, 7) points past the two values and is skipped, (1,
  // 1) gives cemetery and decides, and (0, 0) for hospital comes too late. Being in range is what
  // counts, not the type: a leading true is taken as the class, is no string, and leaves no colour
  // even though hospital follows. Parks differ, as a missing or numeric class still gets the
  // default green.
  const Case cases[] = {
      {"wood", landcover_colour, layer_with({"class"}, {V("wood")}, {0, 0}), hex_colour(0xB5D29C, 0.55f)},
      {"class as a number", landcover_colour, layer_with({"class"}, {V(5.0)}, {0, 0}), std::nullopt},
      {"park class as a number", park_colour, layer_with({"class"}, {V(5.0)}, {0, 0}), hex_colour(0xC4E2AC, 0.7f)},
      {"park without class", park_colour, layer_with({}, {}, {}), hex_colour(0xC4E2AC, 0.7f)},
      {"nature reserve", park_colour, layer_with({"class"}, {V("nature_reserve")}, {0, 0}), hex_colour(0xC8E0B0, 0.35f)},
      {"capital R", landuse_colour, layer_with({"class"}, {V("Residential")}, {0, 0}), std::nullopt},
      {"residential", landuse_colour, layer_with({"class"}, {V("residential")}, {0, 0}), hex_colour(0xE9E3DC, 0.7f)},
      // Two "class" tags: the first in range decides.
      {"two class tags", landuse_colour,
       layer_with({"class", "class"}, {V("hospital"), V("cemetery")}, {0, 7, 1, 1, 0, 0}), hex_colour(0xD5E2CC)},
      {"first of two in range", landuse_colour,
       layer_with({"class", "class"}, {V("hospital"), V("cemetery")}, {0, 0, 1, 1}), hex_colour(0xF4E3E3)},
      {"a number first", landuse_colour, layer_with({"class"}, {V(true), V("hospital")}, {0, 0, 0, 1}), std::nullopt},
      {"key out of range", landcover_colour, layer_with({"class"}, {V("ice")}, {3, 0}), std::nullopt},
      {"unlisted class", landcover_colour, layer_with({"class"}, {V("moon")}, {0, 0}), std::nullopt},
      {"water", water_colour, layer_with({}, {}, {}), hex_colour(0xAAD3DF)},
      {"aeroway", aeroway_colour, layer_with({}, {}, {}), hex_colour(0xE4E1EA, 0.8f)},
  };
  // The layer goes along with its feature because the feature's tags are only indices into the
  // layer's keys and values.
  for (const Case& c : cases) EXPECT_EQ(c.colour(c.layer, c.layer.features[0]), c.expected) << c.name;
  // Channels run from 0 to 1, with red in the highest of the three bytes: 0x80 is 128 of 255.
  EXPECT_FLOAT_EQ(hex_colour(0x80FF00).r, 128.0f / 255.0f);
}

}  // namespace vector_map_style_test
