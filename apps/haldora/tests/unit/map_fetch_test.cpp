// Fetching map tiles: addresses and cache paths per service, the disk cache,
// the Tianditu composite, the OpenFreeMap TileJSON with its 30-second error,
// and every failure text, against a recording HTTP server on the loopback.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "haldora_services/update.hpp"
#include "testkit/server_process.hpp"
#include "testkit/temp_dir.hpp"
#include "vector_map/fetch.hpp"
#include "vector_tile_fixture.hpp"

namespace map_fetch_test {

namespace fs = std::filesystem;
namespace vm = haldora::vector_map;
using haldora::map::MapProvider;
using haldora::map::MapSettings;
using haldora::map::TileId;
using haldora::map::TileImage;
using nlohmann::json;

// Repeats one RGBA pixel w * h times, so a 4 by 4 tile has 64 bytes. The alpha is straight, as PNG
// stores it.
TileImage solid(int w, int h, std::vector<std::uint8_t> rgba) {
  TileImage image{w, h, {}};
  for (int i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
  return image;
}

// A layer with every alpha in its columns and every colour in its rows.
TileImage gradient(int side, bool layer) {
  TileImage image{side, side, {}};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      // With side 64 the layer's alpha runs from 0 at the left to 255 at the right (63 * 255 /
      // 63), while the base falls from 255 to 66. So both pictures are partly clear and the
      // blending has to handle two alphas. A side of 1 would divide by zero.
      const auto a = static_cast<std::uint8_t>(layer ? x * 255 / (side - 1) : 255 - x * 3);
      // The casts wrap on purpose of no harm to the check: 63 * 7 = 441 becomes 185. All that
      // matters is that colours change from row to row.
      image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>(y * 7), static_cast<std::uint8_t>(255 - y * 5),
                                           static_cast<std::uint8_t>(layer ? 40 : 200), a});
    }
  }
  return image;
}

// The call to value() throws if encoding fails, so a test cannot go on with an empty picture.
std::vector<std::uint8_t> png_of(const TileImage& image) { return vm::encode_png(image).value(); }

// Makes the parent folders first, which lets a test plant a file deep in a cache that does not
// exist yet. The stream is a temporary, so the file is closed and complete on return.
void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty vector, so a comparison with real content fails without a check
// of its own.
std::vector<std::uint8_t> read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(MapFetchAddresses, TemplatesCachePathsAndHashes) {
  // One base address for each service. The third has {s} in its host name, which is filled in for
  // each tile.
  const vm::TileServices services{"https://osm.example", "https://ofm.example", "https://t{s}.tdt.example"};
  const fs::path data = "/data";

  const MapSettings osm{MapProvider::OpenStreetMap, "", "", ""};
  // The tile is given as zoom, x and y, and the address and the cache path use the same order.
  EXPECT_EQ(vm::expand_tile_address(vm::raster_addresses(osm, services).at(0), {3, 5, 2}, ""),
            "https://osm.example/3/5/2.png");
  EXPECT_EQ(vm::tile_cache_folder(osm, data) / "3" / "5" / "2.png", fs::path("/data/MapTiles/3/5/2.png"));

  // The spaces and the tab around the key must not reach the address, which is expected to end in
  // tk=secret.
  const MapSettings tdt{MapProvider::Tianditu, "  secret \t", "", ""};
  const auto layers = vm::raster_addresses(tdt, services);
  ASSERT_EQ(layers.size(), 2u);
  // TILEROW is y and TILECOL is x, so {10, 843, 388} gives row 388 and column 843. Swapping them
  // would still produce valid addresses, but for another place.
  const std::string query =
      "?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER={}&STYLE=default&TILEMATRIXSET=w&FORMAT=tiles"
      "&TILEMATRIX=10&TILEROW=388&TILECOL=843&tk=secret";
  auto with_layer = [&](std::string layer) {
    std::string q = query;
    q.replace(q.find("{}"), 2, layer);
    return q;
  };
  // The host number fits (x + y) mod 8: 843 + 388 = 1231, which leaves 7. The custom address below
  // gets 3 + 2 = 5 in the same way.
  EXPECT_EQ(vm::expand_tile_address(layers[0], {10, 843, 388}, tdt.key),
            "https://t7.tdt.example/vec_w/wmts" + with_layer("vec"));
  EXPECT_EQ(vm::expand_tile_address(layers[1], {10, 843, 388}, tdt.key),
            "https://t7.tdt.example/cva_w/wmts" + with_layer("cva"));
  // Both layers share one folder, because what is stored is the finished picture.
  EXPECT_EQ(vm::tile_cache_folder(tdt, data), fs::path("/data/MapTiles/tianditu"));

  // Key and address both carry blanks, and the address a line end as well; they must be trimmed
  // before use.
  const MapSettings custom{MapProvider::Custom, " k1 ", "  https://c.example/{z}/{x}/{y}.png?key={key}&s={s}\n", ""};
  EXPECT_EQ(vm::expand_tile_address(vm::raster_addresses(custom, services).at(0), {4, 3, 2}, custom.key),
            "https://c.example/4/3/2.png?key=k1&s=5");
  // Sixteen hex digits and the closing zero. The padding keeps the length the same for small
  // hashes.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(vm::fnv1a_64("https://c.example/{z}/{x}/{y}.png?key={key}&s={s}")));
  // The hash is taken over the trimmed template with {key} still unfilled. Each custom address
  // thus gets a folder of its own, and a changed key keeps using the same one.
  EXPECT_EQ(vm::tile_cache_folder(custom, data), data / "MapTiles" / ("custom-" + std::string(hex)));

  // Known results of 64-bit FNV-1a. The hash names folders on disk, so a function that gave other
  // values would no longer find the tiles stored earlier.
  EXPECT_EQ(vm::fnv1a_64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(vm::fnv1a_64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(vm::fnv1a_64("foobar"), 0x85944171f73967e8ull);

  // Data tiles end at zoom 14. Two levels above that, x and y are divided by 4 and rounded down:
  // 34567 becomes 8641 and 22000 becomes 5500. At zoom 9 the tile is its own data tile.
  EXPECT_EQ(vm::vector_data_tile({16, 34567, 22000}), (TileId{14, 8641, 5500}));
  EXPECT_EQ(vm::vector_data_tile({9, 300, 200}), (TileId{9, 300, 200}));
  // Default settings mean OpenFreeMap, which the tests below rely on when they pass {}.
  EXPECT_EQ(vm::tile_cache_folder(MapSettings{}, data), fs::path("/data/MapTiles/openfreemap"));
}

TEST(MapFetchTileJson, OnlyAnAddressOnTheDocumentsOwnServer) {
  struct Case {
    const char* name;
    const char* document;
    const char* expected;  // the template, or the error's start
  };
  // Scheme, host and port must all match those of the document's address, so a document cannot
  // send the tile requests to another server. A template without all its placeholders is refused
  // as well.
  const Case cases[] = {
      {"own host", R"({"tiles":["https://ofm.example/planet/{z}/{x}/{y}.pbf"]})",
       "https://ofm.example/planet/{z}/{x}/{y}.pbf"},
      {"another host", R"({"tiles":["https://evil.example/{z}/{x}/{y}.pbf"]})", "OpenFreeMap TileJSON has no tile address"},
      {"plain http", R"({"tiles":["http://ofm.example/{z}/{x}/{y}.pbf"]})", "OpenFreeMap TileJSON has no tile address"},
      {"another port", R"({"tiles":["https://ofm.example:8443/{z}/{x}/{y}.pbf"]})",
       "OpenFreeMap TileJSON has no tile address"},
      {"no {y}", R"({"tiles":["https://ofm.example/{z}/{x}.pbf"]})", "OpenFreeMap TileJSON has no tile address"},
      {"not a string", R"({"tiles":[7]})", "OpenFreeMap TileJSON has no tile address"},
      {"no tiles", R"({"name":"planet"})", "OpenFreeMap TileJSON has no tile address"},
      {"not JSON", "<html>", "OpenFreeMap TileJSON: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = c.document;
    auto result = vm::tile_json_address(std::span(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()),
                                        "https://ofm.example/planet");
    // Only the beginning is compared, since the parser adds its own details after "OpenFreeMap
    // TileJSON: ".
    EXPECT_TRUE((result ? *result : result.error()).starts_with(c.expected)) << (result ? *result : result.error());
  }
}

// Runs fetch_tile against a local server and a data folder that belong to one test. serve() has to
// come before env(), because env() copies the base address that serve() fills in; afterwards
// targets() tells what really went over the network.
class MapFetchTest : public ::testing::Test {
 protected:
  void serve(const json& routes) {
    // The routes go to the server process as JSON text, and each request it gets is written to the
    // log file that targets() reads.
    auto started = testkit::start_http_server(json{{"routes", routes}}.dump(), dir_.path() / "requests.log");
    ASSERT_TRUE(started.has_value()) << started.error();
    // The port is known only once the server runs, so addresses containing it can be built from
    // here on.
    server_.emplace(std::move(*started));
    base_ = "http://127.0.0.1:" + std::to_string(server_->port());
  }

  // Requested targets, in order.
  std::vector<std::string> targets() const {
    // Reads the log from the start on each call, one JSON object per line, so the result covers
    // the whole test and not just the last fetch.
    std::vector<std::string> out;
    std::ifstream in(dir_.path() / "requests.log");
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line)["target"]);
    return out;
  }

  // Bodies lie apart from the data folder, so a file served by a test can never pass for a cached
  // tile.
  fs::path file(const std::string& name, std::span<const std::uint8_t> bytes) {
    const fs::path path = dir_.path() / "bodies" / name;
    write(path, bytes);
    return path;
  }

  // Without cache there is no data folder at all. The result points into the fixture and its
  // lambdas use this, so it must not outlive the test. Since tile_json_ is shared, one fetch sees
  // what an earlier one learned about the document.
  vm::FetchEnvironment env(MapSettings settings, bool cache = true) {
    return {std::move(settings),
            cache ? std::optional(data_) : std::nullopt,
            {base_, base_, base_},
            &tile_json_,
            [this](std::string_view url) {
              // Counts attempts on this side, so failed ones show up even when no server is there
              // to log them.
              ++downloads_;
              return haldora_services::update::get_text(url);
            },
            [this] { return now_; }};
  }

  // Declared before data_, whose path is made from it, and before the server, so the folder is
  // still there while the server shuts down.
  testkit::TempDir dir_;
  fs::path data_ = dir_.path() / "data";
  std::optional<testkit::ServerProcess> server_;
  std::string base_;
  vm::TileJsonCache tile_json_;
  int downloads_ = 0;
  // Stands still unless a test moves it, which makes the 30 seconds of the document error testable
  // without waiting.
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

TEST_F(MapFetchTest, OpenStreetMapTileIsDownloadedCachedAndThenReadFromDisk) {
  // Half clear, so that multiplying the colour by the alpha leaves a visible trace in the result.
  const TileImage red = solid(4, 4, {255, 0, 0, 128});
  serve({{"/3/5/2.png", {{"body_file", file("t.png", png_of(red)).string()}}}});
  auto first = vm::fetch_tile({3, 5, 2}, env({MapProvider::OpenStreetMap, "", "", ""}));
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->width, 4);
  EXPECT_EQ(std::vector<std::uint8_t>(first->rgba.begin(), first->rgba.begin() + 4),
            (std::vector<std::uint8_t>{128, 0, 0, 128}));  // premultiplied: 255 × 128 / 255
  // The cache holds the bytes as they were served, not the premultiplied pixels returned to the
  // caller.
  EXPECT_EQ(read(data_ / "MapTiles/3/5/2.png"), png_of(red));
  auto again = vm::fetch_tile({3, 5, 2}, env({MapProvider::OpenStreetMap, "", "", ""}));
  ASSERT_TRUE(again.has_value());
  // Still one request after two fetches: the second was answered from disk.
  EXPECT_EQ(targets(), std::vector<std::string>{"/3/5/2.png"});
}

TEST_F(MapFetchTest, TruncatedCachedPngIsFetchedAgainAndReplaced) {
  const auto good = png_of(solid(8, 8, {1, 2, 3, 255}));
  serve({{"/3/5/2.png", {{"body_file", file("t.png", good).string()}}}});
  // Half of a good file, as an interrupted write would leave it. It must count as missing, and not
  // fail on every later fetch.
  write(data_ / "MapTiles/3/5/2.png", std::span(good).first(good.size() / 2));
  auto tile = vm::fetch_tile({3, 5, 2}, env({MapProvider::OpenStreetMap, "", "", ""}));
  ASSERT_TRUE(tile.has_value()) << tile.error();
  EXPECT_EQ(targets().size(), 1u);
  EXPECT_EQ(read(data_ / "MapTiles/3/5/2.png"), good);
}

TEST_F(MapFetchTest, FailuresGiveTheirTextsAndCacheNothing) {
  const std::string html = "<!doctype html><html><body>Tile server maintenance</body></html>";
  serve({{"/1/0/0.png", {{"body", html}}}, {"/1/1/0.png", {{"status", 404}, {"body", "gone"}}}});
  const MapSettings osm{MapProvider::OpenStreetMap, "", "", ""};
  // The server answers this page with success, so the content itself has to be examined before it
  // is stored.
  EXPECT_EQ(vm::fetch_tile({1, 0, 0}, env(osm)).error(), vm::kNotAnImage);
  EXPECT_EQ(vm::fetch_tile({1, 1, 0}, env(osm)).error(), "127.0.0.1 answered HTTP 404");
  // Not even the folder may appear, since a stored error page would be read back as a tile.
  EXPECT_FALSE(fs::exists(data_ / "MapTiles"));
  // Configuration problems come before any network or disk work.
  EXPECT_EQ(vm::fetch_tile({1, 0, 0}, env({MapProvider::Tianditu, " ", "", ""})).error(),
            haldora::map::kTiandituKeyMessage);
  EXPECT_EQ(vm::fetch_tile({1, 0, 0}, env({MapProvider::Custom, "", "https://x/{z}/{y}", ""})).error(),
            haldora::map::kCustomAddressMessage);
  // The two requests are those of the failed downloads above; the two wrong settings added none.
  EXPECT_EQ(targets().size(), 2u);
}

TEST_F(MapFetchTest, CustomAddressWithKeyAndNoDataFolderCachesNothing) {
  serve({{"/c/2/1/3.png", {{"body_file", file("t.png", png_of(solid(2, 2, {9, 9, 9, 255}))).string()}}}});
  const MapSettings custom{MapProvider::Custom, " abc ", " " + base_ + "/c/{z}/{x}/{y}.png?k={key} ", ""};
  // The second argument leaves out the data folder, so the tile must come back without a place to
  // store it.
  auto tile = vm::fetch_tile({2, 1, 3}, env(custom, false));
  ASSERT_TRUE(tile.has_value()) << tile.error();
  // The address in the settings has blanks around it, and so has the key; neither may show up in
  // the request.
  EXPECT_EQ(targets(), std::vector<std::string>{"/c/2/1/3.png?k=abc"});
  EXPECT_FALSE(fs::exists(data_));
}

TEST_F(MapFetchTest, TiandituLayersAreFetchedBaseFirstAndCachedComposited) {
  const TileImage base = gradient(64, false);
  const TileImage notes = gradient(64, true);
  const fs::path base_png = file("base.png", png_of(base));
  const fs::path notes_png = file("notes.png", png_of(notes));
  serve({{"/vec_w/wmts", {{"body_file", base_png.string()}}}, {"/cva_w/wmts", {{"body_file", notes_png.string()}}}});
  // Both layers are needed for one tile, so a single call makes two requests.
  auto tile = vm::fetch_tile({10, 843, 388}, env({MapProvider::Tianditu, "key", "", ""}));
  ASSERT_TRUE(tile.has_value()) << tile.error();
  const auto seen = targets();
  // The order matters for the picture: vec is the base and cva is laid over it.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].starts_with("/vec_w/wmts?SERVICE=WMTS")) << seen[0];
  EXPECT_TRUE(seen[1].starts_with("/cva_w/wmts?SERVICE=WMTS")) << seen[1];
  EXPECT_NE(seen[1].find("LAYER=cva"), std::string::npos);
  // One file for both layers, with the zoom, column and row as its path.
  const fs::path cached = data_ / "MapTiles/tianditu/10/843/388.png";
  ASSERT_TRUE(fs::exists(cached));
  // An independent "over" on straight alpha, truncated, agrees pixel by pixel.
  const auto check = testkit::run_program({testkit::kPython3.string(), std::string(HALDORA_TEST_DIR) + "/map_composite_check.py", base_png.string(),
                                           notes_png.string(), cached.string()});
  ASSERT_TRUE(check.has_value()) << check.error();
  // The program signals agreement with exit code 0; a value that is there but not 0 means the
  // pixels differ.
  EXPECT_EQ(*check, 0);
  // A second fetch reads the composite from disk.
  ASSERT_TRUE(vm::fetch_tile({10, 843, 388}, env({MapProvider::Tianditu, "key", "", ""})).has_value());
  // Two requests in all, so the second fetch asked for neither layer.
  EXPECT_EQ(targets().size(), 2u);
}

TEST_F(MapFetchTest, TiandituLayerThatIsNotAnImage) {
  serve({{"/vec_w/wmts", {{"body_file", file("base.png", png_of(solid(2, 2, {1, 1, 1, 255}))).string()}}},
         {"/cva_w/wmts", {{"body", "<html></html>"}}}});
  // The base is a good picture, but one bad layer fails the whole tile; a map without its labels
  // must not be returned or stored as if complete.
  auto tile = vm::fetch_tile({1, 0, 0}, env({MapProvider::Tianditu, "key", "", ""}));
  EXPECT_EQ(tile.error(), "tile image: not a PNG image");
}

TEST_F(MapFetchTest, OpenFreeMapSharesTheZoom14DataTileOnDisk) {
  // One water polygon over the whole 4096-unit square, enough for a tile that can be drawn.
  const auto pbf = vtfix::encode_tile(
      {{"water", {{vtfix::Kind::Polygon, {}, {{{0, 0}, {4096, 0}, {4096, 4096}, {0, 4096}}}}}}});
  // The document is read at each request, so it can name the port the
  // server was given.
  const fs::path planet = dir_.path() / "bodies" / "planet.json";
  serve({{"/planet", {{"body_file", planet.string()}}}, {"/t/14/8641/5500.pbf", {{"body_file", file("t.pbf", pbf).string()}}}});
  // The tile address must name the same host and port as the document, or it would be refused, so
  // it is built from base_ after the start.
  const std::string document = json{{"tiles", {base_ + "/t/{z}/{x}/{y}.pbf"}}}.dump();
  write(planet, std::span(reinterpret_cast<const std::uint8_t*>(document.data()), document.size()));

  // Zoom 16 has no data of its own: 34567 / 4 and 22000 / 4 give the data tile 14/8641/5500, from
  // which this part is drawn.
  auto tile = vm::fetch_tile({16, 34567, 22000}, env({}));
  ASSERT_TRUE(tile.has_value()) << tile.error();
  EXPECT_EQ(tile->width, 512);
  EXPECT_EQ(tile->height, 512);
  const fs::path cached = data_ / "MapTiles/openfreemap/14/8641/5500.pbf";
  // The vector data is stored as received, so one file can serve each tile drawn from it.
  EXPECT_EQ(read(cached), pbf);
  for (const auto& entry : fs::directory_iterator(cached.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "5500.pbf");  // no temporary file left
  }
  // A sibling zoom-16 tile of the same data tile needs no download at all.
  ASSERT_TRUE(vm::fetch_tile({16, 34566, 22001}, env({})).has_value());
  // The document too was asked for only once, because the fixture keeps its answer between the
  // fetches.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/planet", "/t/14/8641/5500.pbf"}));
}

TEST_F(MapFetchTest, OpenFreeMapOfflineTriesTheDocumentOnceIn30SecondsAndDiskTilesStillRender) {
  // Starting a server and stopping it again gives an address with a port where a connection is
  // refused.
  serve({});
  server_.reset();  // nothing listens on that port any more
  const auto pbf = vtfix::encode_tile({{"water", {{vtfix::Kind::Polygon, {}, {{{0, 0}, {4096, 0}, {4096, 4096}}}}}}});
  // This tile is in the cache before the first fetch, so it can be drawn with the server gone.
  write(data_ / "MapTiles/openfreemap/5/1/1.pbf", pbf);

  auto first = vm::fetch_tile({5, 2, 2}, env({}));
  ASSERT_FALSE(first.has_value());
  // The one attempt is for the document; without it there is no tile address to try.
  EXPECT_EQ(downloads_, 1);
  now_ += std::chrono::seconds(29);
  // Another tile, 29 s later, gets the remembered error with no new attempt, so a map full of
  // missing tiles does not ask once for each.
  EXPECT_EQ(vm::fetch_tile({5, 3, 3}, env({})).error(), first.error());
  EXPECT_EQ(downloads_, 1);
  EXPECT_TRUE(vm::fetch_tile({5, 1, 1}, env({})).has_value());  // on disk: no document needed
  EXPECT_EQ(downloads_, 1);
  // 29 + 2 = 31 s after the failure the error has expired, and the next fetch tries the document
  // again.
  now_ += std::chrono::seconds(2);
  EXPECT_FALSE(vm::fetch_tile({5, 3, 3}, env({})).has_value());
  EXPECT_EQ(downloads_, 2);
}

TEST_F(MapFetchTest, DamagedVectorTileIsDeleted) {
  // A tile no other test rendered: decoded tiles are kept in memory per process.
  write(data_ / "MapTiles/openfreemap/5/7/6.pbf", std::vector<std::uint8_t>{0x1F, 0x8B, 0x08, 0x00, 0x01, 0x02, 0x03});
  // No server was started, so the file on disk is the only source and the error can come only from
  // reading it.
  auto tile = vm::fetch_tile({5, 7, 6}, env({}));
  ASSERT_FALSE(tile.has_value());
  EXPECT_TRUE(tile.error().starts_with("vector tile: ")) << tile.error();
  // Left in place, the damaged file would fail each later fetch; once deleted, the tile can be
  // downloaded again.
  EXPECT_FALSE(fs::exists(data_ / "MapTiles/openfreemap/5/7/6.pbf"));
}

}  // namespace map_fetch_test
