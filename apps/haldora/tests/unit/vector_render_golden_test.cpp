// A small city written as vector tiles by GDAL (ogr2ogr -f MVT from the
// GeoJSON layers in data/vector_tiles/city: roads of each class and level,
// rail, path, ferry, water, land use, a holed park, buildings, borders,
// place and road names), rendered at zoom 11 and at zoom 15 (magnified from
// zoom 14), compared with golden pictures by ImageMagick (AE at a 2 % fuzz)
// and probed at points computed from the fixture's coordinates.
// HALDORA_UPDATE_GOLDEN=1 writes the pictures anew.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testkit/gui/screenshot.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "vector_map/render.hpp"

namespace vector_render_golden_test {

namespace fs = std::filesystem;
using namespace haldora::vector_map;

const fs::path kData = fs::path(HALDORA_TEST_DIR) / "data" / "vector_tiles";

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
  const std::string s = testkit::TempDir::read(file);
  return {s.begin(), s.end()};
}

testkit::gui::Image picture(const Image& image) {
  testkit::gui::Image out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba = image.data;  // opaque: premultiplied equals straight
  return out;
}

std::uint32_t pixel(const Image& image, int x, int y) {
  const std::uint8_t* p = image.data.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

struct Shot {
  const char* golden;
  const char* data_tile;  // z/x/y.pbf under GDAL's output
  std::uint8_t z;
  std::uint32_t x, y;
  std::uint8_t zd;
  std::vector<std::tuple<int, int, std::uint32_t>> probes;
};

TEST(VectorRenderGolden, CityAtZoom11And15) {
  for (const char* tool : {"/usr/bin/ogr2ogr", "/usr/bin/compare"})
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  testkit::TempDir dir;
  const auto written = testkit::run_command({"/usr/bin/ogr2ogr", "-f", "MVT", (dir / "tiles").string(),
                                             (kData / "city" / "city.vrt").string(), "-dsco", "MINZOOM=11", "-dsco",
                                             "MAXZOOM=14", "-dsco", "COMPRESS=NO"});
  ASSERT_EQ(written.status, 0) << written.output;
  // Fixture pixels (px, py) of tile 14/8738/5331: at 15 the shown tile is
  // its top-left quarter, twice as large; at 11 the data tile is the 2nd
  // column and 3rd row of 64-pixel squares.
  const Shot shots[] = {
      {"golden_city_z15.png", "14/8738/5331.pbf", 15, 17476, 10662, 14,
       {
           {120, 500, 0xFFC77A},  // the motorway's fill at data (60, 250)
           {200, 60, 0xFFECA8},   // the primary road's fill at data (100, 30)
           {480, 40, 0xF8F4F0},   // between the roads
       }},
      {"golden_city_z11.png", "11/1092/666.pbf", 11, 1092, 666, 11,
       {
           {128 + 50, 192 + 11, 0xAAD3DF},  // the lake at data (400, 90)
           {10, 10, 0xF8F4F0},
       }},
  };
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.golden);
    DecodedTileCache cache;
    const auto image = render_vector_tile(bytes_of(dir / "tiles" / s.data_tile), s.z, s.x, s.y, s.zd, cache);
    ASSERT_TRUE(image) << image.error();
    for (const auto& [x, y, colour] : s.probes) EXPECT_EQ(pixel(*image, x, y), colour) << x << "," << y;
    const fs::path ours = dir / s.golden;
    ASSERT_TRUE(testkit::gui::write_png(picture(*image), ours));
    const fs::path golden = kData / s.golden;
    if (std::getenv("HALDORA_UPDATE_GOLDEN") != nullptr) fs::copy_file(ours, golden, fs::copy_options::overwrite_existing);
    const auto compared =
        testkit::run_command({"/usr/bin/compare", "-metric", "AE", "-fuzz", "2%", golden.string(), ours.string(), "null:"});
    // AE: the number of pixels that differ by more than the fuzz.
    EXPECT_EQ(compared.status, 0) << compared.output;
    EXPECT_LE(std::atof(compared.output.c_str()), 50.0) << compared.output;
  }
}

}  // namespace vector_render_golden_test
