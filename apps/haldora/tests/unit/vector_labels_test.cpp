// The map labels: which features get a name at which zoom and size, the
// name chosen, the text's layout against fontTools' reading of the font,
// placement along roads, collisions, and the pixels of a drawn label.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/python.hpp"
#include "vector_map/reader.hpp"
#include "vector_map/render.hpp"
#include "vector_map/text.hpp"
#include "vector_tile_fixture.hpp"

namespace vector_labels_test {

using namespace haldora::vector_map;
using vtfix::Feature;
using vtfix::Kind;
using vtfix::Layer;
using vtfix::Pt;
using Tags = std::vector<std::pair<std::string, vtfix::Value>>;

// Encodes the layers and reads them back with the real decoder, so the label code gets the
// structures it would get from a tile's bytes. The returned shared pointer owns the layers;
// callers keep it in a local while they use tile->layers.
std::shared_ptr<const reader::VectorTile> decoded(const std::vector<Layer>& layers) {
  auto tile = reader::decode_tile(vtfix::encode_tile(layers));
  EXPECT_TRUE(tile);
  return *tile;
}

// The size a run was laid out at.
float size_of(const text::GlyphRun& run) {
  // Undoes the layout's scale. A run's ascent is the face's ascent times 2 * size / units per em,
  // so multiplying by units per em and dividing by twice the face's ascent leaves the size. At
  // size 9.5 and 2048 units the scale is 19 / 2048, and 19 / 2 gives 9.5 back.
  return run.ascent * static_cast<float>(run.face->units_per_em().value_or(2048)) / (2.0f * run.face->ascent());
}

// One place feature and the label it should give. Without a label no candidate may appear at all,
// and size and face are not looked at.
struct PlaceCase {
  const char* name;
  Tags tags;
  float zoom;
  std::optional<std::string> label;
  float size = 0.0f;
  int face = 0;  // 0 regular, 1 semibold, 2 italic
};

TEST(VectorLabels, PlacesByClassZoomAndName) {
  const text::LabelFonts& fonts = text::label_fonts();
  // Zoom limits are tried on both sides: a village starts at exactly 10, a country shows at 3.5
  // but neither at 1.5 nor at 9. A name:latin of blanks still counts as the chosen name and leaves
  // no label, while a numeric one is passed over for name, which is trimmed. Only the country case
  // takes name:en. One missing glyph drops the whole label.
  const PlaceCase cases[] = {
      {"village at 9.9", {{"class", std::string("village")}, {"name", std::string("Ås")}}, 9.9f, std::nullopt},
      {"village at 10", {{"class", std::string("village")}, {"name", std::string("Ås")}}, 10.0f, "Ås", 9.5f, 0},
      {"country at 1.5", {{"class", std::string("country")}, {"name", std::string("Norge")}}, 1.5f, std::nullopt},
      {"country at 9", {{"class", std::string("country")}, {"name", std::string("Norge")}}, 9.0f, std::nullopt},
      {"country at 3.5", {{"class", std::string("country")}, {"name", std::string("Norge")}}, 3.5f, "Norge", 11.0f, 1},
      {"island", {{"class", std::string("island")}, {"name", std::string("Sula")}}, 9.0f, "Sula", 9.5f, 2},
      {"latin of spaces", {{"class", std::string("city")}, {"name:latin", std::string("  ")}, {"name", std::string("Oslo")}},
       8.0f, std::nullopt},
      {"numeric latin", {{"class", std::string("city")}, {"name:latin", 5.0}, {"name", std::string(" Oslo ")}}, 8.0f,
       "Oslo", 12.0f, 1},
      {"country in English",
       {{"class", std::string("country")}, {"name:latin", std::string("Norge")}, {"name:en", std::string("Norway")}},
       5.0f, "Norway", 12.0f, 1},
      {"city not in English",
       {{"class", std::string("city")}, {"name:en", std::string("Gothenburg")}, {"name:latin", std::string("Göteborg")}},
       12.0f, "Göteborg", 14.0f, 1},
      {"a glyph the face lacks", {{"class", std::string("city")}, {"name", std::string("Oslo 中")}}, 8.0f, std::nullopt},
      {"no class", {{"name", std::string("Oslo")}}, 8.0f, std::nullopt},
      {"class as a number", {{"class", 3.0}, {"name", std::string("Oslo")}}, 8.0f, std::nullopt},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The point is the middle of a 4096-unit tile. Scaled to 512 pixels it lands at 2048 / 8 =
    // 256, the x expected below.
    const auto tile = decoded({{"place", {{Kind::Point, c.tags, {{Pt{2048, 2048}}}}}}});
    const auto candidates = text::label_candidates(tile->layers, c.zoom, 512.0f, fonts);
    if (!c.label) {
      EXPECT_TRUE(candidates.empty());
      continue;
    }
    // Stops the test here on a wrong count, since the checks after it index the first candidate.
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].name, *c.label);
    EXPECT_NEAR(size_of(candidates[0].run), c.size, 1e-4);
    const auto& face = c.face == 1 ? fonts.semibold : c.face == 2 ? fonts.italic : fonts.regular;
    // Compares the face pointers, so the run must hold the very face from the font set, not an
    // equal one.
    EXPECT_EQ(candidates[0].run.face, face);
    ASSERT_TRUE(candidates[0].point);
    EXPECT_EQ(candidates[0].point->x, 256.0f);
  }
}

TEST(VectorLabels, TheSystemFacesAreDejaVu) {
  const text::LabelFonts& fonts = text::label_fonts();
  // The embedded face reports this same family, so it is the Bold and Oblique names below that
  // show the system files were loaded.
  EXPECT_EQ(fonts.regular->family(), "DejaVu Sans Book");
  EXPECT_EQ(fonts.semibold->family(), "DejaVu Sans Bold");
  EXPECT_EQ(fonts.italic->family(), "DejaVu Sans Oblique");
  // A file that is not a font, or is missing, gives the built-in face;
  // relative names are never looked up.
  const text::LabelFonts fallback = text::load_label_fonts("/nonexistent/segoeui.ttf", "/etc/hostname", "seguisb.ttf");
  // Pointer equality: embedded_face() hands out one shared face on each call, and all three slots
  // fall back to it, the bold and italic ones included.
  EXPECT_EQ(fallback.regular, text::embedded_face());
  EXPECT_EQ(fallback.semibold, text::embedded_face());
  EXPECT_EQ(fallback.italic, text::embedded_face());
  EXPECT_EQ(text::embedded_face()->family(), "DejaVu Sans Book");
}

// Widths agree with the font as fontTools reads it. FreeType's kerning
// (FT_Get_Kerning) reads the legacy "kern" table only, never GPOS pair
// positioning: the expected width takes the kern table's pairs and nothing
// else, although DejaVu Sans has a GPOS table too.
TEST(VectorLabels, LayoutWidthsAgreeWithFontTools) {
  const std::string script = std::string(HALDORA_TEST_DIR) + "/label_font_check.py";
  for (const char* sample : {"AVATAR To Wave", "Ljubljana Yard", "Tårnby"}) {
    // The script reads the same file the regular face is loaded from; otherwise the two sets of
    // metrics could not be compared.
    const auto run = testkit::run_python(script, {text::kLabelFontFiles[0], sample});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto info = nlohmann::json::parse(run.output);
    // A guard on the test's own premise: with no GPOS table in the font, equal widths would not
    // show that GPOS is ignored.
    EXPECT_TRUE(info["has_gpos"].get<bool>());
    const double upem = info["units_per_em"];
    const text::LabelFonts& fonts = text::label_fonts();
    EXPECT_EQ(fonts.regular->units_per_em(), upem);
    EXPECT_EQ(fonts.regular->ascent(), info["ascender"].get<double>());
    EXPECT_EQ(fonts.regular->descent(), info["descender"].get<double>());
    for (const float size : {9.5f, 13.0f}) {
      // Pixels per font unit. At size 9.5 and 2048 units per em this is 19 / 2048, about 0.0093.
      const double s = 2.0 * size / upem;
      double width = 0;
      const auto& advances = info["advances"];
      const auto& kerning = info["kerning"];
      for (std::size_t i = 0; i < advances.size(); ++i) {
        width += advances[i].get<double>() * s;
        // kerning[i] belongs to the pair of glyphs i and i + 1, so the last glyph adds its advance
        // only.
        if (i + 1 < advances.size()) width += kerning[i].get<double>() * s;
      }
      const auto laid = text::layout_label_text(fonts.regular, size, sample);
      ASSERT_TRUE(laid);
      EXPECT_NEAR(laid->width, width, 0.01) << sample;
      // The descent is signed and lies below the baseline, so subtracting it gives the full line
      // height.
      EXPECT_NEAR(laid->ascent - laid->descent, (info["ascender"].get<double>() - info["descender"].get<double>()) * s,
                  0.01);
    }
  }
}

TEST(VectorLabels, LayoutOfWhiteSpaceAndMissingGlyphs) {
  const auto face = text::label_fonts().regular;
  EXPECT_FALSE(text::layout_label_text(face, 10, ""));
  // The literal is split before the b because a hex escape takes every hex digit that follows, and
  // b is one. A missing glyph that is not white space refuses the whole text.
  EXPECT_FALSE(text::layout_label_text(face, 10, "a\xEE\x80\x80" "b"));  // U+E000
  const auto spaced = text::layout_label_text(face, 10, "a\xE3\x80\x80" "b");  // an ideographic space without a glyph
  ASSERT_TRUE(spaced);
  // The space without a glyph still takes its place in the run: a, space, b.
  EXPECT_EQ(spaced->glyphs.size(), 3u);
}

Tags road(const char* name) { return {{"class", std::string("minor")}, {"name", std::string(name)}}; }

// Places the labels of the layers on a fresh 512 x 512 image and returns what was placed. The
// image is moved out last, after drawing, and only if the caller asked for it.
std::vector<text::PlacedLabel> labels_of(const std::vector<Layer>& layers, float zoom, Image* shown = nullptr) {
  const auto tile = decoded(layers);
  auto image = *Image::create(512, 512);
  auto placed = text::place_labels(image, tile->layers, zoom, 512.0f, {});
  if (shown != nullptr) *shown = std::move(image);
  return placed;
}

// The plain average of the boxes' centres, not weighted by their widths, so it lies near the
// text's middle rather than on it; callers allow 6 pixels. The label needs at least one box.
float middle_x(const text::PlacedLabel& label) {
  float sum = 0;
  for (const auto& b : label.boxes) sum += (b.left + b.right) / 2;
  return sum / static_cast<float>(label.boxes.size());
}

TEST(VectorLabels, RoadNamesAlongTheirLine) {
  // Shorter than the text and 8 pixels.
  EXPECT_TRUE(labels_of({{"transportation_name", {{Kind::Line, road("Main Street"), {{Pt{2000, 2048}, Pt{2200, 2048}}}}}}}, 14)
                  .empty());
  // Drawn east to west: still reads left to right.
  const auto west = labels_of({{"transportation_name", {{Kind::Line, road("Main"), {{Pt{3200, 2048}, Pt{800, 2048}}}}}}}, 14);
  ASSERT_EQ(west.size(), 1u);
  EXPECT_LT(west[0].boxes.front().left, west[0].boxes.back().left);
  // Eight tile units make a pixel, so the line runs from x = 400 back to 100 and its middle is
  // 250.
  EXPECT_NEAR(middle_x(west[0]), 250.0f, 6.0f);
  // A right angle at half the length: placed at 30 % instead.
  const auto bent = labels_of(
      {{"transportation_name", {{Kind::Line, road("Main"), {{Pt{800, 2048}, Pt{3200, 2048}, Pt{3200, 4448}}}}}}}, 14);
  ASSERT_EQ(bent.size(), 1u);
  // Both legs are 300 pixels, so half the length falls on the corner. 30 % of 600 is 180 pixels
  // along the first leg, at x = 280. The second leg passes the tile's lower edge and still counts
  // in full.
  EXPECT_NEAR(middle_x(bent[0]), 100.0f + 0.3f * 600.0f, 6.0f);
  for (const auto& b : bent[0].boxes) EXPECT_NEAR((b.top + b.bottom) / 2, 256.0f, 0.01f);
  // Below its zoom: no name.
  EXPECT_TRUE(labels_of({{"transportation_name", {{Kind::Line, road("Main"), {{Pt{800, 2048}, Pt{3200, 2048}}}}}}}, 13).empty());
}

TEST(VectorLabels, PlaceAlongPathGivesUpOnSharpTurnsAndShortLines) {
  const auto run = text::layout_label_text(text::label_fonts().regular, 10, "Main");
  ASSERT_TRUE(run);
  const std::vector<haldora::svg_icon::Point> straight{{0, 0}, {200, 0}};
  const auto placed = text::place_along_path(straight, *run, 100);
  ASSERT_TRUE(placed);
  // The distance given is where the text's middle goes, and each glyph is placed by its own
  // centre: the text starts half its width before 100, and the first glyph's centre is half an
  // advance further on.
  EXPECT_NEAR(placed->front().x, 100 - run->width / 2 + run->glyphs[0].advance / 2, 1e-3);
  // One pixel too near the start, then one too near the end: the text has to fit on the path
  // entirely.
  EXPECT_FALSE(text::place_along_path(straight, *run, run->width / 2 - 1));
  EXPECT_FALSE(text::place_along_path(straight, *run, 200 - run->width / 2 + 1));
  // A gentle bend of 0.4 rad under the text is fine, 0.6 is not.
  for (const auto& [turn, fits] : {std::pair{0.4f, true}, std::pair{0.6f, false}}) {
    // The corner sits at distance 100, right under the text's middle, and both legs are long
    // enough that only the angle can decide.
    const std::vector<haldora::svg_icon::Point> bend{{0, 0}, {100, 0}, {100 + 100 * std::cos(turn), 100 * std::sin(turn)}};
    EXPECT_EQ(text::place_along_path(bend, *run, 100).has_value(), fits) << turn;
  }
}

TEST(VectorLabels, OverlappingCitiesByRankThenName) {
  // All these cities share one point, so their labels collide and one alone can stay.
  auto city = [](const char* name, double rank) {
    return Feature{Kind::Point, {{"class", std::string("city")}, {"name", std::string(name)}, {"rank", rank}},
                   {{Pt{2048, 2048}}}};
  };
  // The lower rank wins, although Zzz comes later both in the tile and in the alphabet.
  const auto by_rank = labels_of({{"place", {city("Aaa", 5), city("Zzz", 3)}}}, 8);
  ASSERT_EQ(by_rank.size(), 1u);
  EXPECT_EQ(by_rank[0].name, "Zzz");
  // With equal ranks the name decides; Aaa stands second in the tile, so tile order cannot explain
  // the result.
  const auto by_name = labels_of({{"place", {city("Bbb", 3), city("Aaa", 3)}}}, 8);
  ASSERT_EQ(by_name.size(), 1u);
  EXPECT_EQ(by_name[0].name, "Aaa");
  // Far enough apart: both.
  Feature far = city("Bbb", 3);
  // Moves the point down to 3500 / 8 = 437.5 pixels, some 181 below the other city.
  far.parts = {{Pt{2048, 3500}}};
  EXPECT_EQ(labels_of({{"place", {city("Aaa", 3), far}}}, 8).size(), 2u);
}

TEST(VectorLabels, APointLabelIsDarkTextInAWhiteHalo) {
  Image image;
  const auto placed = labels_of(
      {{"place", {{Kind::Point, {{"class", std::string("city")}, {"name", std::string("HHH")}}, {{Pt{2048, 2048}}}}}}}, 12,
      &image);
  ASSERT_EQ(placed.size(), 1u);
  const auto& box = placed[0].boxes[0];
  int dark = 0;
  int halo = 0;
  int outside = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const std::uint8_t* p = image.data.data() + (static_cast<std::size_t>(y) * 512 + x) * 4;
      // Pixels the label did not touch stay fully transparent, so whatever is left was drawn by
      // it.
      if (p[3] == 0) continue;
      const bool inside = x >= box.left && x <= box.right && y >= box.top && y <= box.bottom;
      // Counts halo pixels as well as text, so the box used for collisions must enclose the halo
      // too.
      if (!inside) ++outside;
      if (p[3] > 250 && p[0] < 0x40 && p[0] == p[1]) ++dark;
      // 0.9 * 255 is about 230, which the alpha range brackets; premultiplied white has red equal
      // to alpha.
      if (p[3] > 200 && p[3] < 240 && p[0] == p[3]) ++halo;  // white at 0.9, premultiplied
    }
  EXPECT_GT(dark, 30);
  EXPECT_GT(halo, 30);
  EXPECT_EQ(outside, 0);
}

}  // namespace vector_labels_test
