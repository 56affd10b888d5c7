/*
 * Checks the icon loader and the embedded picture tables it serves from. An address is looked up
 * by name, then either its SVG document is rendered at the wanted pixel size or, where no document
 * is usable, the best fitting PNG row is uploaded; the results are cached until they are
 * forgotten. A fake texture manager records uploads and live textures, which is how the tests see
 * names, sizes, options and cache hits. The later tests cover the index built from the PNG rows,
 * the parsing and caching of the compressed SVG rows, and a dump of both tables read by a Python
 * script.
 */
#include "haldora/icons.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "testkit/gui/fake_repaint.hpp"
#include "testkit/gui/fake_textures.hpp"
#include "testkit/python.hpp"
#include "testkit/temp_dir.hpp"

namespace {

using haldora::gui::SizeHint;
using haldora::gui::TextureFilter;
using haldora::gui::TextureLoad;
using haldora::gui::TextureOptions;
using namespace haldora::icons;

constexpr const char* kBookmark = "haldora-icon://Haldora-rs/bookmark";

struct Fixture : ::testing::Test {
  std::shared_ptr<testkit::gui::FakeTextureManager> textures = std::make_shared<testkit::gui::FakeTextureManager>();
  haldora::gui::GuiContext context{nullptr, std::make_shared<testkit::gui::FakeRepainter>()};
  Fixture() { context.set_texture_manager(textures); }

  // Served from the PNG rows only, as when every SVG document is unreadable.
  static PictureSource rasters_only() { return PictureSource{&picture_index(), [](std::string_view) { return nullptr; }}; }

  // Looks up what was uploaded for a load. It returns a value, so it cannot use ASSERT; a load
  // without a texture gives an empty info, and the caller's own checks then fail instead of a null
  // pointer being followed.
  haldora::gui::TextureInfo info_of(const TextureLoad& load) {
    EXPECT_EQ(load.state, TextureLoad::State::Ready) << load.error;
    if (!load.texture) return {};
    return textures->info(load.texture->id()).value_or(haldora::gui::TextureInfo{});
  }
};

using IconLoaderTest = Fixture;

TEST_F(IconLoaderTest, RendersTheSvgAtThePaintedSizeAndReportsTheNaturalSize) {
  IconLoader loader;
  const auto at32 = loader.load(context, kBookmark, TextureOptions::linear(), SizeHint::of_size(32, 32));
  auto info = info_of(at32);
  EXPECT_EQ(info.name, "haldora-icon://Haldora-rs/bookmark@32px");
  EXPECT_EQ(info.width, 32u);
  EXPECT_EQ(info.height, 32u);
  // The texture has 32 pixels a side, but the reported size stays the picture's own 16 points, so
  // layout does not depend on the rendered size.
  EXPECT_EQ(at32.width, 16.0f);
  EXPECT_EQ(at32.height, 16.0f);

  const auto at48 = loader.load(context, kBookmark, TextureOptions::nearest_magnified(), SizeHint::of_size(48, 48));
  info = info_of(at48);
  EXPECT_EQ(info.name, "haldora-icon://Haldora-rs/bookmark@48px");
  EXPECT_EQ(info.width, 48u);
  EXPECT_EQ(info.options, TextureOptions::linear()) << "SVG textures are always sampled linearly";
  EXPECT_EQ(at48.width, 16.0f);

  // The same size again is the cached texture.
  const auto again = loader.load(context, kBookmark, TextureOptions::linear(), SizeHint::of_width(32));
  // A hint by width and a hint by both sides reach the same cache entry, as both come to 32
  // pixels.
  EXPECT_EQ(again.texture, at32.texture);
  EXPECT_EQ(textures->uploads().size(), 2u);

  // The drawn colour is the bookmark's red.
  const auto pixels = textures->uploads()[0].rgba;
  // Row 16, column 16 of a picture 32 wide, at four bytes a pixel: byte 2112 is the red of the
  // centre.
  const std::size_t centre = (16 * 32 + 16) * 4;
  EXPECT_GT(pixels[centre], 180);
  EXPECT_LT(pixels[centre + 1], 90);
  EXPECT_EQ(pixels[centre + 3], 255);
}

TEST_F(IconLoaderTest, PixelSizesFromHintsAreRoundedAndClamped) {
  struct Case {
    SizeHint hint;
    std::uint32_t px;
  };
  const Case cases[] = {
      {SizeHint::of_size(0, 0), 1},      {SizeHint::of_width(4000), 1024}, {SizeHint::of_height(20), 20},
      {SizeHint::of_size(10, 40), 40},   {SizeHint::of_scale(1.5f), 24},   {SizeHint::of_scale(2.03125f), 33},
      {SizeHint::of_scale(0.0f), 1},
  };
  for (const auto& c : cases) {
    // A fresh loader for each case starts with an empty cache, so cases that come to the same size
    // are still rendered anew.
    IconLoader loader;
    const auto load = loader.load(context, kBookmark, TextureOptions::linear(), c.hint);
    const auto info = info_of(load);
    EXPECT_EQ(info.name, "haldora-icon://Haldora-rs/bookmark@" + std::to_string(c.px) + "px");
    EXPECT_EQ(info.width, c.px);
  }
}

// The base picture is 16 wide and its variants 32 and 48. A wish for 30 takes the 32; for 60
// nothing is large enough, so the largest is taken, and it is not marked as enlarged.
TEST_F(IconLoaderTest, PngWayTakesTheSmallestCoveringVariant) {
  IconLoader loader(rasters_only());
  struct Case {
    std::uint32_t wanted;
    const char* texture;
    std::uint32_t side;
  };
  const Case cases[] = {
      {30, "haldora-icon://Haldora-rs/bookmark@2x", 32},
      {60, "haldora-icon://Haldora-rs/bookmark@3x", 48},
      {16, "haldora-icon://Haldora-rs/bookmark", 16},
  };
  for (const auto& c : cases) {
    const auto load = loader.load(context, kBookmark, TextureOptions::linear(), SizeHint::of_width(c.wanted));
    const auto info = info_of(load);
    EXPECT_EQ(info.name, c.texture);
    EXPECT_EQ(info.width, c.side);
    EXPECT_EQ(info.options, TextureOptions::linear());
    EXPECT_EQ(load.width, 16.0f) << "shown at the natural size";
  }
  // A scale of the natural size is not rounded: 16 × 1.025 = 16.4 stays on
  // the base picture.
  auto picked = pick_variant("Haldora-rs/bookmark", 16.4f);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->picture->name, "Haldora-rs/bookmark");
  picked = pick_variant("Haldora-rs/bookmark", 60.0f);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->picture->name, "Haldora-rs/bookmark@3x");
  EXPECT_FALSE(picked->enlarged);
  EXPECT_FALSE(pick_variant("Haldora-rs/none", 16.0f));
}

TEST_F(IconLoaderTest, APictureWithoutVariantsIsEnlargedWithNearestFiltering) {
  IconLoader loader(rasters_only());
  const auto big = loader.load(context, "haldora-icon://FenwyrApps.Properties.Resources/Folder",
                               TextureOptions::linear(), SizeHint::of_width(36));
  auto info = info_of(big);
  // Drawing 24 pixels at 36 enlarges the picture, so magnification turns to nearest while
  // minification stays linear. The suffix keeps this texture apart from the plain one of the same
  // picture.
  EXPECT_EQ(info.name, "haldora-icon://FenwyrApps.Properties.Resources/Folder#nearest");
  EXPECT_EQ(info.options.magnification, TextureFilter::Nearest);
  EXPECT_EQ(info.options.minification, TextureFilter::Linear);
  EXPECT_EQ(info.width, 24u);
  EXPECT_EQ(big.width, 24.0f);

  TextureOptions asked;
  asked.wrap = haldora::gui::TextureWrap::Repeat;
  // A wish for 24.5 on a 24-point picture does not count as enlarging: the plain texture is used
  // and the caller's options, here with repeat wrapping, pass through unchanged.
  const auto fits = loader.load(context, "haldora-icon://FenwyrApps.Properties.Resources/Folder", asked,
                                SizeHint::of_scale(24.5f / 24.0f));
  info = info_of(fits);
  EXPECT_EQ(info.name, "haldora-icon://FenwyrApps.Properties.Resources/Folder");
  EXPECT_EQ(info.options, asked);
}

// The scheme must match exactly, with its case and both slashes; otherwise the address is declined
// without an error, which leaves it to other loaders. With the right scheme an unknown or empty
// name is a failure, since the address is this loader's own.
TEST_F(IconLoaderTest, AddressesOfOtherLoadersAreDeclined) {
  IconLoader loader;
  struct Case {
    const char* address;
    TextureLoad::State state;
    const char* error;
  };
  const Case cases[] = {
      {"haldora-icon://", TextureLoad::State::Failed, "no image "},
      {"haldora-icon://Haldora-rs/nothing", TextureLoad::State::Failed, "no image Haldora-rs/nothing"},
      {"haldora-icon:/Haldora-rs/bookmark", TextureLoad::State::Declined, ""},
      {"HALDORA-ICON://Haldora-rs/bookmark", TextureLoad::State::Declined, ""},
      {"haldora-icon:/", TextureLoad::State::Declined, ""},
      {"file:///tmp/a.png", TextureLoad::State::Declined, ""},
  };
  for (const auto& c : cases) {
    const auto load = loader.load(context, c.address, TextureOptions::linear(), SizeHint::of_width(16));
    EXPECT_EQ(load.state, c.state) << c.address;
    EXPECT_EQ(load.error, c.error) << c.address;
  }
  EXPECT_TRUE(textures->uploads().empty());
}

TEST_F(IconLoaderTest, TheContextAsksItsLoadersInTurn) {
  const auto loader = register_icon_loader(context);
  ASSERT_EQ(context.texture_loaders().size(), 1u);
  EXPECT_EQ(context.texture_loaders()[0]->id(), "haldora::icons::IconLoader");
  EXPECT_EQ(context.load_texture(kBookmark, {}, SizeHint::of_width(16)).state, TextureLoad::State::Ready);
  const auto other = context.load_texture("other://x", {}, SizeHint::of_width(16));
  // Once the registered loader has declined, the context itself turns the result into a failure
  // with its own message.
  EXPECT_EQ(other.state, TextureLoad::State::Failed);
  EXPECT_EQ(other.error, "no loader for other://x");
}

TEST_F(IconLoaderTest, ForgetDropsOnePictureWithItsVariants) {
  IconLoader svg_loader;
  IconLoader png_loader(rasters_only());
  // Widths 16, 30 and 60 pick the base, the 2x and the 3x picture, so two pictures make six PNG
  // textures, and the two SVG ones bring the count to eight. The load results are dropped at once,
  // so no handle here keeps a texture alive after it is forgotten.
  for (std::uint32_t w : {16u, 30u, 60u}) {
    png_loader.load(context, kBookmark, {}, SizeHint::of_width(w));
    png_loader.load(context, "haldora-icon://Haldora-rs/bookmark-add", {}, SizeHint::of_width(w));
  }
  svg_loader.load(context, kBookmark, {}, SizeHint::of_width(20));
  svg_loader.load(context, "haldora-icon://Haldora-rs/bookmark-add", {}, SizeHint::of_width(20));
  ASSERT_EQ(textures->live_count(), 8u);

  png_loader.forget(kBookmark);
  svg_loader.forget(kBookmark);
  svg_loader.forget("haldora-icon:/");  // not an address of this loader: ignored
  auto names = textures->live_names();
  std::sort(names.begin(), names.end());
  // Forgetting "bookmark" also drops its 2x, 3x and sized textures, but must not touch
  // "bookmark-add", whose name merely starts the same way.
  EXPECT_THAT(names, ::testing::ElementsAre("haldora-icon://Haldora-rs/bookmark-add",
                                            "haldora-icon://Haldora-rs/bookmark-add@20px",
                                            "haldora-icon://Haldora-rs/bookmark-add@2x",
                                            "haldora-icon://Haldora-rs/bookmark-add@3x"));
  png_loader.forget_all();
  svg_loader.forget_all();
  EXPECT_EQ(textures->live_count(), 0u);
}

TEST_F(IconLoaderTest, ByteSizeSumsTheCachedTextures) {
  IconLoader loader;
  EXPECT_EQ(loader.byte_size(), 0u);
  loader.load(context, kBookmark, {}, SizeHint::of_width(32));
  loader.load(context, kBookmark, {}, SizeHint::of_width(48));
  loader.load(context, "haldora-icon://FenwyrApps.Properties.Resources/histogram", {}, SizeHint::of_scale(1.0f));
  // histogram is 24 × 17 points: its texture keeps that shape.
  EXPECT_EQ(loader.byte_size(), (32u * 32 + 48 * 48 + 24 * 17) * 4);
  loader.forget("haldora-icon://Haldora-rs/bookmark");
  EXPECT_EQ(loader.byte_size(), 24u * 17 * 4);
}

TEST_F(IconLoaderTest, AnUndecodablePngFailsAndIsNotCached) {
  const std::uint8_t bad[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  const PictureRow rows[] = {{"broken", bad}};
  // The loader gets a pointer to this index, so the index is declared first and outlives it.
  const PictureIndex index = build_picture_index(rows);
  IconLoader loader(PictureSource{&index, [](std::string_view) { return nullptr; }});
  // The second round shows that the failure is reported again in the same words, and the checks
  // below that nothing was uploaded or counted as cached.
  for (int i = 0; i < 2; ++i) {
    const auto load = loader.load(context, "haldora-icon://broken", {}, SizeHint::of_width(16));
    EXPECT_EQ(load.state, TextureLoad::State::Failed);
    EXPECT_EQ(load.error, "bad PNG broken");
  }
  EXPECT_EQ(loader.byte_size(), 0u);
  EXPECT_TRUE(textures->uploads().empty());
}

// The outcome is remembered by name and pixel size, not by the SVG text. After the broken text at
// 24, a good one at 24 still gives nothing, while the same good one at 30 is rendered and then
// reused.
TEST_F(IconLoaderTest, SvgTextureRemembersAFailure) {
  const std::string good = R"(<svg width="10" height="10" viewBox="0 0 10 10"><rect width="10" height="10" fill="#00ff00"/></svg>)";
  EXPECT_EQ(svg_texture(context, "refresh", "<svg><path d=\"M 1 x\"/></svg>", 24), nullptr);
  EXPECT_EQ(svg_texture(context, "refresh", good, 24), nullptr) << "a failure is not retried";
  const auto other_size = svg_texture(context, "refresh", good, 30);
  ASSERT_NE(other_size, nullptr);
  EXPECT_EQ(textures->info(other_size->id())->name, "refresh@30px");
  EXPECT_EQ(svg_texture(context, "refresh", good, 30), other_size);
  EXPECT_EQ(textures->uploads().size(), 1u);
}

// --- the tables and their index ---------------------------------------------

TEST(PictureIndex, NaturalSizesComeFromThePngHeaders) {
  struct Case {
    const char* name;
    float width;
    float height;
  };
  const Case cases[] = {
      {"Haldora-rs/bookmark", 16, 16},
      {"Haldora-rs/bookmark@2x", 32, 32},
      {"Haldora-rs/updates@3x", 72, 72},
      {"Haldora-rs/save-as", 24, 24},
      {"FenwyrApps.Properties.Resources/histogram", 24, 17},
      {"FenwyrApps.Properties.Resources/logo", 330, 105},
      {"FenwyrApps.Properties.Resources/xml", 32, 32},
      {"FenwyrApps.Properties.Resources/DatalogNormal", 20, 20},
      {"FenwyrApps.FormMain/imageList8.ImageStream/01", 8, 8},
      {"FenwyrApps.FormMain/imageList16.ImageStream/03", 16, 16},
      {"System.Windows.Forms.Form/DefaultIcon", 24, 24},
  };
  const auto& index = picture_index();
  for (const auto& c : cases) {
    const auto it = index.find(c.name);
    ASSERT_NE(it, index.end()) << c.name;
    EXPECT_EQ(it->second.width, c.width) << c.name;
    EXPECT_EQ(it->second.height, c.height) << c.name;
  }
}

// Names with "@" are variants and must have none themselves; the others count as pictures. There
// is one SVG row for each picture, and the index is as large as the PNG table, so no row was lost
// to a duplicate name. The fixed count of 31 has to follow when a "Haldora-rs/" picture is added
// or removed.
TEST(PictureIndex, OnlyTheNewerFamilyHasVariants) {
  const auto& index = picture_index();
  std::size_t pictures = 0;
  std::size_t with_variants = 0;
  for (const auto& [name, picture] : index) {
    EXPECT_EQ(name, picture.name);
    if (name.find('@') != std::string::npos) {
      EXPECT_FALSE(picture.at2x || picture.at3x) << name;
      continue;
    }
    ++pictures;
    const bool newer = name.starts_with("Haldora-rs/");
    EXPECT_EQ(picture.at2x != nullptr, newer) << name;
    EXPECT_EQ(picture.at3x != nullptr, newer) << name;
    if (newer) {
      ++with_variants;
      EXPECT_EQ(picture.at2x->width, 2 * picture.width) << name;
      EXPECT_EQ(picture.at3x->height, 3 * picture.height) << name;
    }
  }
  EXPECT_EQ(pictures, embedded_svg_rows().size());
  EXPECT_EQ(with_variants, 31u);  // every "Haldora-rs/" picture of the manifest
  EXPECT_EQ(index.size(), embedded_raster_rows().size());
}

TEST(PictureIndex, RowsThatAreNotPngHaveNoSize) {
  // The two 16s stand where a PNG header keeps the last bytes of its width and height. A reader
  // that skipped the signature check would report 16 × 16 instead of 0.
  const std::uint8_t text[] = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 16};
  const PictureRow rows[] = {{"odd", text}, {"odd@2x", text}};
  const auto index = build_picture_index(rows);
  EXPECT_EQ(index.at("odd").width, 0.0f);
  // Variants are linked even when the size is unknown. The links point into the index itself, so
  // they hold no longer than it does.
  EXPECT_EQ(index.at("odd").at2x, &index.at("odd@2x"));
  EXPECT_EQ(index.at("odd").at3x, nullptr);
}

// Underscores turn into spaces for "Run_dark3" but stay in "save_24". A name that no picture has
// still gives a key, so a key is no proof that the picture exists.
TEST(PictureIndex, ResourceKeys) {
  struct Case {
    const char* short_name;
    const char* key;
  };
  const Case cases[] = {
      {"save_24", "FenwyrApps.Properties.Resources/save_24"},
      {"Run_dark3", "FenwyrApps.Properties.Resources/Run dark3"},
      {"Folder", "FenwyrApps.Properties.Resources/Folder"},
      {"Project_Icon_24", "FenwyrApps.Properties.Resources/Project Icon 24"},
      {"sdcard", "FenwyrApps.Properties.Resources/sdcard"},
      {"not_there_at_all", "FenwyrApps.Properties.Resources/not there at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(resource_key(c.short_name), c.key) << c.short_name;
}

TEST(PictureIndex, EmbeddedResourceGivesThePngBytes) {
  const auto bytes = embedded_resource("Haldora-rs/bookmark@2x");
  ASSERT_TRUE(bytes);
  ASSERT_GT(bytes->size(), 24u);
  EXPECT_EQ((*bytes)[0], 0x89);
  // An absent variant gives no bytes rather than those of the nearest one, and names are compared
  // with their case.
  EXPECT_FALSE(embedded_resource("Haldora-rs/bookmark@4x"));
  EXPECT_FALSE(embedded_resource("haldora-rs/bookmark"));
}

TEST(SvgDocuments, EveryEmbeddedDocumentParses) {
  for (const auto& row : embedded_svg_rows()) {
    const auto* document = svg_document(row.name);
    ASSERT_NE(document, nullptr) << row.name;
    EXPECT_FALSE(document->shapes.empty()) << row.name;
    // Comparing the addresses, not the contents, is what shows that the second call did not parse
    // again.
    EXPECT_EQ(svg_document(row.name), document) << "parsed once and kept";
  }
  EXPECT_EQ(svg_document("Haldora-rs/none"), nullptr);
}

// Compresses a text the way the SVG rows are stored, to build rows for the cache tests.
std::vector<std::uint8_t> deflated(const std::string& text) {
  z_stream z{};
  // Negative window bits mean raw deflate with no zlib header or checksum, the form inflate_raw
  // reads back below.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // The bound allows for the worst case, so one call with Z_FINISH can write the whole stream; the
  // vector is then cut to the bytes really written. It must be asked for after the init call, as
  // it depends on those settings.
  std::vector<std::uint8_t> out(deflateBound(&z, text.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Each row breaks at another stage: a stream cut in half, text that is not UTF-8, a root element
// that is not svg, bytes that are no deflate stream, and a name with no row at all. All of them
// give null, and asking twice checks that the remembered answer is the same.
TEST(SvgDocuments, UnusableRowsAreRememberedAsNone) {
  const std::string good = R"(<svg width="4" height="4"><rect width="4" height="4"/></svg>)";
  const auto good_data = deflated(good);
  auto truncated = good_data;
  truncated.resize(truncated.size() / 2);
  const auto not_utf8 = deflated("<svg width=\"4\" height=\"4\"><!-- \xff\xfe --></svg>");
  const auto not_svg = deflated("<html></html>");
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  const PictureRow rows[] = {{"good", good_data}, {"truncated", truncated}, {"latin1", not_utf8},
                             {"html", not_svg},   {"garbage", garbage}};
  SvgDocumentCache cache;
  const auto* document = cache.get(rows, "good");
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->width, 4.0f);
  EXPECT_EQ(cache.get(rows, "good"), document);
  for (const char* name : {"truncated", "latin1", "html", "garbage", "absent"}) {
    EXPECT_EQ(cache.get(rows, name), nullptr) << name;
    EXPECT_EQ(cache.get(rows, name), nullptr) << name;
  }
  EXPECT_EQ(inflate_raw(good_data), good);
  EXPECT_FALSE(inflate_raw(truncated));
}


// --- the tables as others read them ---------------------------------------

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are; text mode could translate line ends on some platforms.
void write_bytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(IconTables, ZlibPngcheckAndRsvgAcceptTheDump) {
  const char* source = std::getenv("HALDORA_SOURCE_DIR");
  // This has to stop the test, as a path cannot be built from a null pointer.
  ASSERT_NE(source, nullptr) << "HALDORA_SOURCE_DIR names no source tree (ctest sets it)";
  testkit::TempDir dump;
  for (const auto& [table, rows, ext] :
       {std::tuple{"svg", embedded_svg_rows(), ".deflate"}, std::tuple{"png", embedded_raster_rows(), ".png"}}) {
    std::ofstream list(dump / (std::string(table) + ".tsv"));
    std::size_t i = 0;
    for (const auto& row : rows) {
      // Files are numbered because picture names contain slashes; the list pairs each file with
      // its name. The list closes at the end of each round, so it is fully written before the
      // script runs.
      const std::string file = std::string(table) + std::to_string(i++) + ext;
      write_bytes(dump / file, row.data);
      list << file << '\t' << row.name << '\n';
    }
  }
  const fs::path icons = fs::path(source) / "libs/haldora-gui/icons";
  const auto run = testkit::run_python(fs::path(source) / "libs/haldora-gui/tests/gui/icon_tables_check.py",
                                       {dump.path().string(), (icons / "manifest.txt").string(), (icons / "art").string()});
  EXPECT_EQ(run.status, 0) << run.output;
  // The count is fixed here, so it has to change together with the number of SVG pictures.
  EXPECT_THAT(run.output, ::testing::HasSubstr("399 SVG rows"));
}

}  // namespace
