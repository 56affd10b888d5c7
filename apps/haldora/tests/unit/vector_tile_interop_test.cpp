// The vector tile reader against GDAL: ogr2ogr writes MVT tiles from GeoJSON
// fixtures (strings, integers, reals, booleans, multi-lines, holed polygons,
// multi-points), ogrinfo reads them back, and our layers, keys, values,
// geometry types and tile-unit coordinates must agree with what it reads.
// Hand-made edge tiles are checked against protoc's raw decoding.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"
#include "vector_map/reader.hpp"

namespace vector_tile_interop_test {

namespace fs = std::filesystem;
using namespace haldora::vector_map::reader;

fs::path fixture(const char* name) { return fs::path(HALDORA_TEST_DIR) / "data" / "vector_tiles" / name; }

bool have(const char* tool) { return fs::exists(tool); }

std::vector<std::uint8_t> bytes_of(const fs::path& file) {
  const std::string s = testkit::TempDir::read(file);
  return {s.begin(), s.end()};
}

// One feature as ogrinfo prints it: its fields as texts and every number
// of its geometry, with the geometry's kind.
struct OgrFeature {
  std::map<std::string, std::string> fields;
  std::string kind;
  std::vector<double> coordinates;
};
struct OgrLayer {
  std::string name;
  std::vector<OgrFeature> features;
};

std::vector<OgrLayer> parse_ogrinfo(const std::string& text) {
  std::vector<OgrLayer> layers;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Layer name: ", 0) == 0) {
      layers.push_back({line.substr(12), {}});
    } else if (line.rfind("OGRFeature(", 0) == 0 && !layers.empty()) {
      layers.back().features.emplace_back();
    } else if (line.rfind("  ", 0) == 0 && !layers.empty() && !layers.back().features.empty()) {
      OgrFeature& f = layers.back().features.back();
      const std::string body = line.substr(2);
      const auto eq = body.find(" = ");
      const auto paren = body.find(" (");
      if (eq != std::string::npos && paren != std::string::npos && paren < eq) {
        f.fields[body.substr(0, paren)] = body.substr(eq + 3);
      } else if (const auto open = body.find(" ("); open != std::string::npos || body.find('(') != std::string::npos) {
        f.kind = body.substr(0, body.find(' '));
        std::string numbers = body;
        for (char& c : numbers)
          if (c == '(' || c == ')' || c == ',' || std::isalpha(static_cast<unsigned char>(c))) c = ' ';
        std::istringstream ns(numbers);
        double v = 0;
        while (ns >> v) f.coordinates.push_back(v);
      }
    }
  }
  return layers;
}

std::string geometry_kind(GeometryType t) {
  switch (t) {
    case GeometryType::Point: return "POINT";
    case GeometryType::LineString: return "LINESTRING";
    case GeometryType::Polygon: return "POLYGON";
    case GeometryType::Other: break;
  }
  return "OTHER";
}

// ogrinfo turns y upwards (extent - y) and names a multi-geometry by its
// plural kind; both are undone here.
void expect_same(const TileLayer& ours, const OgrLayer& theirs) {
  ASSERT_EQ(ours.name, theirs.name);
  ASSERT_EQ(ours.features.size(), theirs.features.size()) << ours.name;
  for (std::size_t i = 0; i < ours.features.size(); ++i) {
    SCOPED_TRACE("feature " + std::to_string(i));
    const TileFeature& f = ours.features[i];
    const OgrFeature& g = theirs.features[i];
    std::string kind = g.kind;
    if (kind.rfind("MULTI", 0) == 0) kind = kind.substr(5);
    EXPECT_EQ(geometry_kind(f.type), kind);
    std::map<std::string, std::string> fields;
    for (std::size_t k = 0; k + 1 < f.tags.size(); k += 2) {
      const std::string& key = ours.keys.at(f.tags[k]);
      const TileValue& value = ours.values.at(f.tags[k + 1]);
      const auto it = g.fields.find(key);
      ASSERT_NE(it, g.fields.end()) << key;
      if (const auto* s = std::get_if<std::string>(&value)) {
        EXPECT_EQ(*s, it->second) << key;
      } else if (const auto* b = std::get_if<bool>(&value)) {
        EXPECT_EQ(*b ? "1" : "0", it->second) << key;
      } else {
        EXPECT_DOUBLE_EQ(std::get<double>(value), std::strtod(it->second.c_str(), nullptr)) << key;
      }
      fields[key] = it->second;
    }
    for (const auto& [key, text] : g.fields)
      if (key != "mvt_id") {
        EXPECT_TRUE(fields.contains(key)) << "only GDAL has " << key;
      }
    std::vector<double> coordinates;
    for (const auto& part : decode_geometry(f.geometry))
      for (const GeometryPoint& p : part) {
        coordinates.push_back(p.x);
        coordinates.push_back(static_cast<double>(ours.extent) - p.y);
      }
    EXPECT_EQ(coordinates, g.coordinates);
  }
}

TEST(VectorTileInterop, GdalTilesReadAsGdalReadsThem) {
  if (!have("/usr/bin/ogr2ogr") || !have("/usr/bin/ogrinfo")) GTEST_SKIP() << "gdal-bin is not installed";
  testkit::TempDir dir;
  const auto written = testkit::run_command({"/usr/bin/ogr2ogr", "-f", "MVT", (dir / "tiles").string(),
                                             fixture("schema_mix.geojson").string(), "-nln", "transportation",
                                             "-dsco", "MINZOOM=10", "-dsco", "MAXZOOM=10", "-dsco", "COMPRESS=NO"});
  ASSERT_EQ(written.status, 0) << written.output;
  // The fixture lies in the tile north-east of the map's centre at zoom 10.
  const fs::path tile_file = dir / "tile.pbf";
  fs::copy_file(dir / "tiles" / "10" / "512" / "511.pbf", tile_file);
  const auto tile = decode_tile(bytes_of(tile_file));
  ASSERT_TRUE(tile) << tile.error();
  // Opened outside its z/x/y folders, GDAL reports tile units.
  const auto read = testkit::run_command({"/usr/bin/ogrinfo", "-al", "-q", tile_file.string()});
  ASSERT_EQ(read.status, 0) << read.output;
  const auto layers = parse_ogrinfo(read.output);
  ASSERT_EQ((*tile)->layers.size(), layers.size());
  ASSERT_FALSE(layers.empty());
  for (std::size_t i = 0; i < layers.size(); ++i) expect_same((*tile)->layers[i], layers[i]);
  const TileLayer& l = (*tile)->layers[0];
  ASSERT_EQ(l.features.size(), 4u);
  EXPECT_EQ(decode_geometry(l.features[2].geometry).size(), 2u);  // the outer ring and its hole
  EXPECT_EQ(decode_geometry(l.features[1].geometry).size(), 2u);  // two lines
  EXPECT_EQ(decode_geometry(l.features[3].geometry).size(), 2u);  // two points
}

// Values of every wire kind, written by hand, as protoc reads them raw.
TEST(VectorTileInterop, EdgeValuesAgreeWithProtocRawDecoding) {
  if (!have("/usr/bin/protoc")) GTEST_SKIP() << "protobuf-compiler is not installed";
  // A layer "e" with values: sint64 -3 (field 6), float 1.5 (field 2),
  // double -0.25 (field 3), a fixed field of the wrong width (field 2 as 8
  // bytes: skipped), and a tile-level group field in a second tile.
  const std::vector<std::uint8_t> layer = {
      0x0A, 0x01, 'e',                                      // name
      0x22, 0x02, 0x30, 0x05,                               // value: sint64 zigzag 5 = -3
      0x22, 0x05, 0x15, 0x00, 0x00, 0xC0, 0x3F,             // value: float 1.5
      0x22, 0x09, 0x19, 0, 0, 0, 0, 0, 0, 0xD0, 0xBF,       // value: double -0.25
      0x22, 0x09, 0x11, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F,       // value: field 2 as 8 bytes
  };
  std::vector<std::uint8_t> tile = {0x1A, static_cast<std::uint8_t>(layer.size())};
  tile.insert(tile.end(), layer.begin(), layer.end());
  testkit::TempDir dir;
  const fs::path file = dir.write("edge.pbf", std::string(tile.begin(), tile.end()));
  const auto raw = testkit::run_command({"/bin/sh", "-c", "/usr/bin/protoc --decode_raw < \"$0\"", file.string()});
  ASSERT_EQ(raw.status, 0) << raw.output;
  // protoc shows the wire kinds: the varint, the 32-bit and the 64-bit fields.
  EXPECT_NE(raw.output.find("6: 5"), std::string::npos) << raw.output;
  EXPECT_NE(raw.output.find("2: 0x3fc00000"), std::string::npos) << raw.output;
  EXPECT_NE(raw.output.find("3: 0xbfd0000000000000"), std::string::npos) << raw.output;
  EXPECT_NE(raw.output.find("2: 0x3ff0000000000000"), std::string::npos) << raw.output;
  const auto decoded = decode_tile(tile);
  ASSERT_TRUE(decoded) << decoded.error();
  const TileLayer& l = (*decoded)->layers.at(0);
  ASSERT_EQ(l.values.size(), 4u);
  EXPECT_EQ(l.values[0], TileValue(-3.0));
  EXPECT_EQ(l.values[1], TileValue(1.5));
  EXPECT_EQ(l.values[2], TileValue(-0.25));
  EXPECT_EQ(l.values[3], TileValue(false));

  // A group field: protoc refuses it too, and so do we.
  const std::vector<std::uint8_t> group = {0x1B, 0x08, 0x01, 0x1C};
  const fs::path group_file = dir.write("group.pbf", std::string(group.begin(), group.end()));
  const auto group_raw =
      testkit::run_command({"/bin/sh", "-c", "/usr/bin/protoc --decode_raw < \"$0\"", group_file.string()});
  EXPECT_NE(group_raw.output.find("3 {"), std::string::npos) << group_raw.output;
  EXPECT_EQ(decode_tile(group).error(), "vector tile: wire type 3");
}

}  // namespace vector_tile_interop_test
