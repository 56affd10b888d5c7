// The vector tile reader: varints, fields, packed lists, whole tiles and
// geometry, with hand-made wire bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vector_map/reader.hpp"

namespace vector_tile_reader_test {

using namespace haldora::vector_map::reader;
using Buf = std::vector<std::uint8_t>;

void varint(Buf& b, std::uint64_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<std::uint8_t>(v));
}
// The low three bits hold the wire type, the rest the field number: field 3 with wire type 2 is
// 0x1A.
void key(Buf& b, std::uint32_t field, unsigned wire) { varint(b, (std::uint64_t{field} << 3) | wire); }
void vfield(Buf& b, std::uint32_t field, std::uint64_t v) {
  key(b, field, 0);
  varint(b, v);
}
void bfield(Buf& b, std::uint32_t field, const Buf& payload) {
  key(b, field, 2);
  varint(b, payload.size());
  b.insert(b.end(), payload.begin(), payload.end());
}
void sfield(Buf& b, std::uint32_t field, std::string_view s) { bfield(b, field, Buf(s.begin(), s.end())); }
Buf packed(std::initializer_list<std::uint64_t> values) {
  Buf b;
  for (auto v : values) varint(b, v);
  return b;
}
// The value's size picks the wire type, 1 for eight bytes and 5 for four. That lets a test write a
// float field with a double's width. The bytes go out in the host's order, which is the wire's
// order on a little-endian machine.
template <typename T>
void fixed(Buf& b, std::uint32_t field, T v) {
  key(b, field, sizeof(T) == 8 ? 1 : 5);
  std::uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}
Buf tile_of(const Buf& layer) {
  Buf t;
  bfield(t, 3, layer);
  return t;
}

std::expected<std::uint64_t, std::string> varint_of(const Buf& b) {
  TileReader r{b};
  return read_varint(r);
}

TEST(VectorTileReader, Varints) {
  struct Case {
    Buf bytes;
    std::expected<std::uint64_t, std::string> value;
  };
  // Each byte carries seven bits, so nine bytes give 63 and the tenth supplies bit 63. Nine 0xFF
  // bytes still ask for another and are cut short; a tenth that also asks for more is a bad
  // number. With 0x7E as the tenth byte, bit 0 is clear and the result is 0.
  const Case cases[] = {
      {{0x00}, 0},
      {{0xAC, 0x02}, 300},
      {Buf(9, 0xFF), std::unexpected("vector tile: cut short")},
      {Buf(10, 0xFF), std::unexpected("vector tile: bad number")},
      {[] { Buf b(9, 0xFF); b.push_back(0x01); return b; }(), ~std::uint64_t{0}},
      // Only bit 0 of the tenth byte counts.
      {[] { Buf b(9, 0xFF); b.push_back(0x7F); return b; }(), ~std::uint64_t{0}},
      {[] { Buf b(9, 0x80); b.push_back(0x7E); return b; }(), 0},
      {{}, std::unexpected("vector tile: cut short")},
  };
  for (const Case& c : cases) EXPECT_EQ(varint_of(c.bytes), c.value) << c.bytes.size();
}

TEST(VectorTileReader, FieldsByWireType) {
  Buf b;
  vfield(b, 5, 7);
  fixed<double>(b, 3, 1.5);
  fixed<float>(b, 2, 2.5f);
  sfield(b, 1, "ab");
  TileReader r{b};
  std::vector<RawField> fields;
  for (;;) {
    // There are two layers to the result: an error outside, and inside it an empty optional once
    // the bytes are used up, which ends the loop.
    auto f = read_field(r);
    ASSERT_TRUE(f) << f.error();
    if (!*f) break;
    fields.push_back(**f);
  }
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].number, 5u);
  EXPECT_EQ(fields[0].kind, FieldKind::Varint);
  EXPECT_EQ(fields[0].varint, 7u);
  EXPECT_EQ(fields[1].kind, FieldKind::Fixed);
  EXPECT_EQ(fields[1].slice.size(), 8u);
  EXPECT_EQ(fields[2].slice.size(), 4u);
  EXPECT_EQ(fields[3].kind, FieldKind::Bytes);
  // Payloads are slices of the bytes, not copies.
  EXPECT_EQ(fields[3].slice.data(), b.data() + b.size() - 2);
}

TEST(VectorTileReader, MalformedFields) {
  struct Case {
    const char* name;
    Buf bytes;
    const char* error;
  };
  // The second length decodes to 2^64 - 1. Adding it to the read position would wrap around and
  // look in range, so it must be held against the bytes that remain. The one-byte cases are all
  // field 1 and differ only in the wire type, 0x0B being (1 << 3) | 3.
  const Case cases[] = {
      {"length past the end", {0x1A, 0x05, 'a'}, "vector tile: cut short"},
      {"length near 2^64", {0x1A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "vector tile: cut short"},
      {"fixed 8 cut", {0x09, 1, 2, 3}, "vector tile: cut short"},
      {"fixed 4 cut", {0x0D, 1, 2, 3}, "vector tile: cut short"},
      {"group start", {0x0B}, "vector tile: wire type 3"},
      {"group end", {0x0C}, "vector tile: wire type 4"},
      {"wire type 6", {0x0E}, "vector tile: wire type 6"},
      {"wire type 7", {0x0F}, "vector tile: wire type 7"},
  };
  for (const Case& c : cases) {
    TileReader r{c.bytes};
    auto f = read_field(r);
    ASSERT_FALSE(f) << c.name;
    EXPECT_EQ(f.error(), c.error) << c.name;
  }
}

TEST(VectorTileReader, PackedListsKeepTheLow32Bits) {
  // 2^32 + 9 must come back as 9 and the all-ones value as 0xFFFFFFFF: too large a number is cut,
  // not refused.
  auto list = read_packed_u32(packed({1, 300, (std::uint64_t{1} << 32) + 9, ~std::uint64_t{0}}));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::uint32_t>{1, 300, 9, 0xFFFFFFFFu}));
  // A lone byte with its continuation bit set promises another that never comes.
  const Buf cut{0x80};
  EXPECT_EQ(read_packed_u32(cut).error(), "vector tile: cut short");
}

TEST(VectorTileReader, EmptyInputIsATileWithoutLayers) {
  auto tile = decode_tile({});
  ASSERT_TRUE(tile);
  EXPECT_TRUE((*tile)->layers.empty());
}

TEST(VectorTileReader, ALayerWithItsKeysValuesAndFeatures) {
  Buf value_str, value_num, value_last, value_empty, value_f8, value_sint, value_bool, value_float;
  sfield(value_str, 1, "river");
  vfield(value_num, 5, 300);
  // Two kinds of value in one message: the later field wins, so this one reads as "x" and not 300.
  vfield(value_last, 5, 300);
  sfield(value_last, 1, "x");
  fixed<double>(value_f8, 2, 9.0);  // a float field of 8 bytes: skipped
  vfield(value_sint, 6, 3);         // zigzag: -2
  vfield(value_bool, 7, 2);
  fixed<float>(value_float, 2, 0.25f);
  Buf feature;
  vfield(feature, 1, 77);  // the id is not kept
  bfield(feature, 2, packed({0, 9}));
  // Had the first list been kept or joined on, its value index 9 would point past the eight values
  // of this layer.
  bfield(feature, 2, packed({0, 0, 1}));  // a later list replaces, an odd last entry stays
  vfield(feature, 3, 2);
  // The fourth word has a bit above the low 32 and must read as 18, a LineTo of two points.
  bfield(feature, 4, packed({9, 4, 4, (std::uint64_t{1} << 33) + 18, 2, 0, 0, 2, 15}));
  Buf layer;
  vfield(layer, 15, 2);
  sfield(layer, 1, "old");
  // The second name replaces "old", and its 0xFF, which is not valid UTF-8, comes back as U+FFFD,
  // the bytes EF BF BD.
  sfield(layer, 1, "water\xFF");
  sfield(layer, 3, "class");
  // The order here fixes the indexes checked below. The empty value and the skipped one still take
  // their places, as false, because dropping them would shift the tags of every value after them.
  for (const Buf* v : {&value_str, &value_num, &value_last, &value_empty, &value_f8, &value_sint, &value_bool, &value_float})
    bfield(layer, 4, *v);
  bfield(layer, 2, feature);
  vfield(layer, 5, 512);
  Buf tile_bytes = tile_of(layer);
  // Field 1 means nothing at tile level and must be passed over without adding a layer or failing
  // the tile.
  sfield(tile_bytes, 1, "not a layer");
  auto tile = decode_tile(tile_bytes);
  ASSERT_TRUE(tile) << tile.error();
  ASSERT_EQ((*tile)->layers.size(), 1u);
  const TileLayer& l = (*tile)->layers[0];
  EXPECT_EQ(l.name, "water\xEF\xBF\xBD");
  EXPECT_EQ(l.keys, std::vector<std::string>{"class"});
  ASSERT_EQ(l.values.size(), 8u);
  EXPECT_EQ(l.values[0], TileValue(std::string("river")));
  EXPECT_EQ(l.values[1], TileValue(300.0));
  EXPECT_EQ(l.values[2], TileValue(std::string("x")));
  EXPECT_EQ(l.values[3], TileValue(false));
  EXPECT_EQ(l.values[4], TileValue(false));
  EXPECT_EQ(l.values[5], TileValue(-2.0));
  EXPECT_EQ(l.values[6], TileValue(true));
  EXPECT_EQ(l.values[7], TileValue(0.25));
  EXPECT_EQ(l.extent, 512u);
  ASSERT_EQ(l.features.size(), 1u);
  EXPECT_EQ(l.features[0].tags, (std::vector<std::uint32_t>{0, 0, 1}));
  EXPECT_EQ(l.features[0].type, GeometryType::LineString);
  EXPECT_EQ(l.features[0].geometry[3], 18u);
  // Tags 0, 0 pair "class" with "river"; the odd 1 at the end has no partner and must not disturb
  // the lookup.
  ASSERT_NE(feature_attribute(l, l.features[0], "class"), nullptr);
  EXPECT_EQ(*feature_attribute(l, l.features[0], "class"), TileValue(std::string("river")));
}

TEST(VectorTileReader, ExtentDefaultsAndErrorsAtAnyDepthFailTheTile) {
  struct Case {
    const char* name;
    Buf layer;
    // Holds either the extent to expect or the error that the whole tile must fail with.
    std::expected<std::uint32_t, std::string> extent;
  };
  Buf no_extent;
  sfield(no_extent, 1, "a");
  Buf zero;
  vfield(zero, 5, 0);
  Buf wrapped;
  // The low 32 bits of 2^32 are 0, so this ends up at the default just like a written 0.
  vfield(wrapped, 5, std::uint64_t{1} << 32);
  Buf group_in_value;
  bfield(group_in_value, 4, Buf{0x0B});
  Buf cut_feature;
  // The feature announces three bytes of tags and has one.
  bfield(cut_feature, 2, Buf{0x12, 0x03, 0x01});
  Buf bad_geometry;
  Buf f;
  // The feature and its geometry field are framed correctly here; only the number inside the
  // packed list is unfinished, so the error has to climb up from the innermost level.
  bfield(f, 4, Buf{0xFF});
  bfield(bad_geometry, 2, f);
  const Case cases[] = {
      {"no extent", no_extent, 4096u},
      {"extent 0", zero, 4096u},
      {"extent 2^32", wrapped, 4096u},
      {"group in a value", group_in_value, std::unexpected("vector tile: wire type 3")},
      {"tags cut short", cut_feature, std::unexpected("vector tile: cut short")},
      {"geometry cut short", bad_geometry, std::unexpected("vector tile: cut short")},
  };
  for (const Case& c : cases) {
    auto tile = decode_tile(tile_of(c.layer));
    if (c.extent) {
      ASSERT_TRUE(tile) << c.name;
      EXPECT_EQ((*tile)->layers.at(0).extent, *c.extent) << c.name;
    } else {
      ASSERT_FALSE(tile) << c.name;
      EXPECT_EQ(tile.error(), c.extent.error()) << c.name;
    }
  }
  // A group at the tile's own level.
  EXPECT_EQ(decode_tile(Buf{0x1B}).error(), "vector tile: wire type 3");
}

TEST(VectorTileReader, Geometry) {
  using P = GeometryPoint;
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    Geometry parts;
  };
  // A command word is (count << 3) | id, followed by zigzag steps. In the first case 9 moves once
  // by 4, 4 to (2,2), 18 draws two lines to (3,2) and (3,3), and 15 repeats the start. A MoveTo of
  // count 2 opens a part for each point. In the incomplete pair, 26 asks for three points but only
  // one whole pair follows, so that point is kept and the odd word dropped. In the last case the
  // step of 1 carries the cursor past the largest 32-bit integer to the smallest.
  const Case cases[] = {
      {"closed ring", {9, 4, 4, 18, 2, 0, 0, 2, 15}, {{P{2, 2}, P{3, 2}, P{3, 3}, P{2, 2}}}},
      {"MoveTo of count 2", {17, 4, 4, 2, 2}, {{P{2, 2}}, {P{3, 3}}}},
      {"id 3 stops", {9, 4, 4, 10, 2, 2, 3, 10, 2, 2}, {{P{2, 2}, P{3, 3}}}},
      {"multi-line", {9, 0, 0, 10, 2, 0, 9, 0, 2, 10, 0, 2}, {{P{0, 0}, P{1, 0}}, {P{1, 1}, P{1, 2}}}},
      {"LineTo without MoveTo", {18, 2, 2, 1, 1}, {{P{1, 1}, P{0, 0}}}},
      {"counts of 0 skipped", {1, 2, 9, 2, 2}, {{P{1, 1}}}},
      {"MoveTo with one word left", {9, 2}, {}},
      {"incomplete pair", {9, 2, 2, 26, 2, 2, 4}, {{P{1, 1}, P{2, 2}}}},
      {"close of nothing", {15, 9, 2, 2}, {{P{1, 1}}}},
      {"wrap-around", {9, 0xFFFFFFFEu, 0, 10, 2, 0}, {{P{2147483647.0f, 0}, P{-2147483648.0f, 0}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_geometry(c.words), c.parts) << c.name;
}

TEST(VectorTileReader, GeometryWordsAbove32BitsAreCut) {
  Buf feature;
  // Uncut, the first word would carry an enormous count; its low 32 bits are 9, a single MoveTo.
  bfield(feature, 4, packed({(std::uint64_t{5} << 32) | 9, 4, 4}));
  Buf layer;
  bfield(layer, 2, feature);
  auto tile = decode_tile(tile_of(layer));
  ASSERT_TRUE(tile);
  EXPECT_EQ(decode_geometry((*tile)->layers[0].features[0].geometry), (Geometry{{GeometryPoint{2, 2}}}));
}

}  // namespace vector_tile_reader_test
