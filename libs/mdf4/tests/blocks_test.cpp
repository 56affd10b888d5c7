/*
 * Checks the byte layout of MDF4 blocks by building a block, filling its fields, serialising it
 * and reading values back at fixed offsets. The offsets follow from one shape: a 24-byte header
 * with the identifier at 0, the length at 8 and the link count at 16, then eight bytes per link,
 * then the fixed fields, then trailing bytes. Further tests cover identifier parsing, plain and
 * compressed data blocks, and the placing of blocks in the file.
 */
#include "mdf4/blocks.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <string>

namespace b = mdf4::blocks;
using b::BlockKind;

namespace {

// Reads eight bytes as little-endian by starting from the highest one, so 01 81 followed by six
// zeros gives 0x8101. off + 7 must lie inside v.
std::uint64_t u64_at(const b::Bytes& v, std::size_t off) {
  std::uint64_t x = 0;
  for (int k = 7; k >= 0; --k) x = (x << 8) | v[off + k];
  return x;
}
// Reads eight bytes as well and drops the upper four, so it can't be used on the last four bytes
// of a buffer.
std::uint32_t u32_at(const b::Bytes& v, std::size_t off) { return static_cast<std::uint32_t>(u64_at(v, off)); }

b::Bytes inflate(const b::Bytes& z, std::size_t size) {
  // The spare byte keeps the buffer non-empty when size is 0, and lets a stream that is one byte
  // too long inflate and then fail the caller's comparison.
  b::Bytes out(size + 1);
  uLongf len = out.size();
  EXPECT_EQ(uncompress(out.data(), &len, z.data(), z.size()), Z_OK);
  out.resize(len);
  return out;
}

TEST(BlockKind, FromIdTable) {
  struct Case {
    std::string id;
    std::optional<BlockKind> kind;
  };
  // Matching is case-sensitive. A space or tab is accepted after the hash signs but not before
  // them, and the hash signs may be absent. The last entry passes its length so that the NUL stays
  // in the string.
  const std::vector<Case> cases = {
      {"##DG", BlockKind::DG},  {"##HD", BlockKind::HD},   {"##HL", BlockKind::HL},
      {"##dg", std::nullopt},   {" #DG", std::nullopt},    {"DG  ", BlockKind::DG},
      {"####", std::nullopt},   {"##XY", std::nullopt},    {"#DGX", std::nullopt},
      {"##\xff" "G", std::nullopt}, {"#\tDZ", BlockKind::DZ}, {std::string("##D\0", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(b::id::from_id(c.id), c.kind);
  }
  EXPECT_EQ(b::id::from_id(std::string_view("##DG  ")), BlockKind::DG);
  EXPECT_EQ(b::id::from_id(std::string_view("##DG\xc2\xa0")), BlockKind::DG);  // no-break space
  EXPECT_EQ(b::id::from_id(std::string_view("##D")), std::nullopt);
  // Every kind's own identifier reads back as that kind.
  for (int k = 1; k <= 25; ++k) {
    auto kind = static_cast<BlockKind>(k);
    auto block = b::Mdf4Block::make(kind, 0);
    EXPECT_EQ(block.kind(), kind) << b::id::letters(kind);
  }
}

TEST(IdBlock, DefaultBytes) {
  auto id = b::id::IdBlock::make_default();
  auto bytes = id.to_bytes();
  std::string head(reinterpret_cast<const char*>(bytes.data()), 24);
  EXPECT_EQ(head, std::string("MDF     4.11            "));
  // The version number is a little-endian 16-bit value: 0x9B + (0x01 << 8) = 411.
  EXPECT_EQ(bytes[28] | (bytes[29] << 8), 411);
  for (std::size_t k = 30; k < 64; ++k) EXPECT_EQ(bytes[k], 0) << k;
  for (std::size_t k = 24; k < 28; ++k) EXPECT_EQ(bytes[k], 0) << k;
  id.set_program("HALDORA ");
  bytes = id.to_bytes();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 16, 8), "HALDORA ");
}

TEST(TextBlock, PaddingToMultiplesOfEight) {
  struct Case {
    std::string text;
    std::size_t length;
  };
  // The text gets at least one NUL and the whole block is rounded up to a multiple of eight: 24 +
  // 7 + 1 is exactly 32, while 24 + 8 + 1 = 33 becomes 40.
  for (const auto& c : std::vector<Case>{{"Timestamp", 40}, {"s", 32}, {"", 32}, {"12345678", 40}, {"1234567", 32}}) {
    SCOPED_TRACE(c.text);
    auto tx = b::Mdf4Block::make(BlockKind::TX, 0);
    tx.trailing = b::padded_text(c.text);
    auto bytes = b::to_bytes(tx);
    ASSERT_EQ(bytes.size(), c.length);
    // Assigning trailing leaves length alone; to_bytes stores the computed value back into the
    // block.
    EXPECT_EQ(tx.length, c.length);
    EXPECT_EQ(u64_at(bytes, 8), c.length);
    EXPECT_EQ(u64_at(bytes, 16), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "##TX");
    EXPECT_EQ(std::memcmp(bytes.data() + 24, c.text.data(), c.text.size()), 0);
    for (std::size_t k = 24 + c.text.size(); k < bytes.size(); ++k) EXPECT_EQ(bytes[k], 0);
  }
}

TEST(Block, LengthOfEveryStructuredKind) {
  struct Case {
    BlockKind kind;
    std::size_t links;
    std::size_t length;
  };
  // Each length is 24 + 8 * links + the fixed fields. For HD that is 24 + 48 + 32 = 104, for CN 24
  // + 64 + 72 = 160. A new fixed field changes the length here and the offsets in the tests below.
  const std::vector<Case> cases = {
      {BlockKind::HD, 6, 104}, {BlockKind::FH, 2, 56}, {BlockKind::CH, 4, 64},  {BlockKind::AT, 4, 96},
      {BlockKind::EV, 5, 96},  {BlockKind::DG, 4, 64}, {BlockKind::CG, 6, 104}, {BlockKind::SI, 3, 56},
      {BlockKind::CN, 8, 160}, {BlockKind::CC, 4, 80}, {BlockKind::SR, 2, 64},  {BlockKind::DL, 1, 40},
      {BlockKind::DZ, 0, 48},  {BlockKind::HL, 1, 40}, {BlockKind::DT, 0, 24},  {BlockKind::MD, 0, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(b::id::letters(c.kind)));
    auto block = b::Mdf4Block::make(c.kind, b::default_link_count(c.kind));
    EXPECT_EQ(block.links.size(), c.links);
    auto bytes = b::to_bytes(block);
    EXPECT_EQ(bytes.size(), c.length);
    EXPECT_EQ(u64_at(bytes, 8), c.length);
    EXPECT_EQ(u64_at(bytes, 16), c.links);
  }
  auto cc = b::Mdf4Block::make(BlockKind::CC, 4);
  // Two values add 16 bytes to the 80 of an empty CC.
  std::get<b::CcData>(cc.data).values = {0.0, 1e-5};
  EXPECT_EQ(b::to_bytes(cc).size(), 96u);
}

TEST(Block, ChannelGroupBytesAreExact) {
  auto cg = b::Mdf4Block::make(BlockKind::CG, 6);
  // A link is an index and a position. Only the position reaches the bytes, so no block 7 or 8 has
  // to exist here.
  cg.links[1] = {7, 0x1000};
  cg.links[2] = {8, 0x2008};
  auto& d = std::get<b::CgData>(cg.data);
  d.record_id = 0x8101;
  d.cycle_count = 0x0102030405060708;
  d.flags = 6;
  d.path_separator = 0x2E;
  d.data_bytes = 80;
  d.invalidation_bytes = 3;
  auto bytes = b::to_bytes(cg);
  b::Bytes expected = {'#', '#', 'C', 'G', 0, 0, 0, 0, 104, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
  const std::uint64_t links[] = {0, 0x1000, 0x2008, 0, 0, 0};
  for (auto l : links)
    for (int k = 0; k < 8; ++k) expected.push_back(static_cast<std::uint8_t>(l >> (8 * k)));
  // Every byte of the cycle count differs, so a swapped byte order or a shifted field shows up.
  // The 32 bytes bring the total to 24 + 48 + 32 = 104, the length stated in the header above.
  const std::uint8_t fixed[] = {0x01, 0x81, 0, 0, 0, 0, 0, 0,   8, 7, 6, 5, 4, 3, 2, 1,
                                6,    0,    0x2E, 0, 0, 0, 0, 0, 80, 0, 0, 0, 3, 0, 0, 0};
  expected.insert(expected.end(), std::begin(fixed), std::end(fixed));
  EXPECT_EQ(bytes, expected);
}

TEST(Block, ChannelFieldOffsets) {
  auto cn = b::Mdf4Block::make(BlockKind::CN, 8);
  auto& d = std::get<b::CnData>(cn.data);
  d.channel_type = 2;
  d.sync_type = 1;
  d.data_type = 10;
  d.bit_offset = 4;
  d.byte_offset = 0x11223344;
  d.bit_count = 576;
  d.flags = 0x400;
  d.limit_ext_max = 2.5;
  auto bytes = b::to_bytes(cn);
  // Fixed fields start after the header and eight links, at 88. The last one checked, at f + 64 =
  // 152, fills the final eight bytes of the 160.
  const std::size_t f = 24 + 64;
  EXPECT_EQ(bytes[f], 2);
  EXPECT_EQ(bytes[f + 1], 1);
  EXPECT_EQ(bytes[f + 2], 10);
  EXPECT_EQ(bytes[f + 3], 4);
  EXPECT_EQ(u32_at(bytes, f + 4), 0x11223344u);
  EXPECT_EQ(u32_at(bytes, f + 8), 576u);
  EXPECT_EQ(u32_at(bytes, f + 12), 0x400u);
  EXPECT_EQ(u64_at(bytes, f + 64), std::bit_cast<std::uint64_t>(2.5));
}

TEST(Block, HeaderFieldOffsets) {
  auto hd = b::Mdf4Block::make(BlockKind::HD, 6);
  auto& d = std::get<b::HdData>(hd.data);
  d.start_time_ns = 1'700'000'000'000'000'000;
  d.tz_offset_min = -60;
  d.time_flags = 2;
  d.start_distance_m = 1.5;
  auto bytes = b::to_bytes(hd);
  const std::size_t f = 24 + 48;
  EXPECT_EQ(u64_at(bytes, f), 1'700'000'000'000'000'000u);
  // -60 is stored as a 16-bit two's complement number, 0xFFC4, low byte first.
  EXPECT_EQ(bytes[f + 8], 0xC4);
  EXPECT_EQ(bytes[f + 9], 0xFF);
  EXPECT_EQ(bytes[f + 12], 2);
  EXPECT_EQ(u64_at(bytes, f + 24), std::bit_cast<std::uint64_t>(1.5));
}

TEST(Block, DataListLists) {
  auto dl = b::Mdf4Block::make(BlockKind::DL, 1);
  EXPECT_EQ(b::to_bytes(dl).size(), 40u);

  dl.links.resize(4);
  auto& d = std::get<b::DlData>(dl.data);
  d.count = 3;
  d.equal_length = 1 << 20;  // not written without its flag
  d.offsets = {0, 1'100'000};  // the missing third entry is written as 0
  auto bytes = b::to_bytes(dl);
  // 24 header + 32 for four links + 8 fixed + three offsets of 8 = 88. The offsets therefore start
  // at 64.
  ASSERT_EQ(bytes.size(), 88u);
  EXPECT_EQ(u32_at(bytes, 24 + 32 + 4), 3u);
  EXPECT_EQ(u64_at(bytes, 64), 0u);
  EXPECT_EQ(u64_at(bytes, 72), 1'100'000u);
  EXPECT_EQ(u64_at(bytes, 80), 0u);

  // Equal length and time values; held entries beyond the count are left out.
  d.flags = b::DlData::kEqualLength | b::DlData::kTimeValues;
  d.count = 1;
  d.time_values = {42, 43};
  bytes = b::to_bytes(dl);
  // With the equal-length flag a single length replaces the offsets list, even though offsets
  // still holds two entries. One time value follows, since count is 1. The link part stays at 32
  // bytes because it follows links.size(), not count.
  ASSERT_EQ(bytes.size(), 24u + 32 + 8 + 8 + 8);
  EXPECT_EQ(u64_at(bytes, 64), 1u << 20);
  EXPECT_EQ(u64_at(bytes, 72), 42u);
}

TEST(Block, CcValueCountIsTheNumberOfValues) {
  auto cc = b::Mdf4Block::make(BlockKind::CC, 4);
  auto& d = std::get<b::CcData>(cc.data);
  d.conversion_type = 1;
  d.values = {0.0, 0.1};
  auto bytes = b::to_bytes(cc);
  const std::size_t f = 24 + 32;
  EXPECT_EQ(bytes[f], 1);
  // The test never sets a count; the 16-bit field is taken from values.size(). The values start at
  // f + 24, which puts the second one at f + 32.
  EXPECT_EQ(bytes[f + 6] | (bytes[f + 7] << 8), 2);
  EXPECT_EQ(u64_at(bytes, f + 32), std::bit_cast<std::uint64_t>(0.1));
}

TEST(DataBlock, PlainTakesTheBytesOver) {
  b::Bytes data = {1, 2, 3};
  const auto* p = data.data();
  auto dt = b::make_data_block(std::move(data), false);
  EXPECT_EQ(dt.kind(), BlockKind::DT);
  EXPECT_TRUE(dt.links.empty());
  // The same address shows that the buffer was moved into the block, not copied.
  EXPECT_EQ(dt.trailing.data(), p);
  auto bytes = b::to_bytes(dt);
  // 24 + 3: data is not padded to a multiple of eight as text is.
  EXPECT_EQ(bytes.size(), 27u);
  EXPECT_EQ(bytes[24], 1);
}

TEST(DataBlock, CompressedHoldsOneZlibStream) {
  // Empty input must still give a complete stream, and 300,000 bytes exceed the 32 KiB window.
  for (std::size_t n : {std::size_t{0}, std::size_t{1000}, std::size_t{300'000}}) {
    SCOPED_TRACE(n);
    b::Bytes data(n);
    for (std::size_t k = 0; k < n; ++k) data[k] = static_cast<std::uint8_t>(k * 7 / 13);
    // make_data_block takes data by move, so the comparison needs its own copy.
    auto copy = data;
    auto dz = b::make_data_block(std::move(data), true);
    EXPECT_EQ(dz.kind(), BlockKind::DZ);
    const auto& z = std::get<b::DzData>(dz.data);
    EXPECT_EQ(z.original_data_length, n);
    EXPECT_EQ(z.data_length, dz.trailing.size());
    EXPECT_EQ(z.zip_type, 0);
    EXPECT_EQ(dz.trailing[0], 0x78);  // zlib header, 32 KiB window
    EXPECT_EQ(inflate(dz.trailing, n), copy);
    auto bytes = b::to_bytes(dz);
    // With no links, the 24 fixed bytes come straight after the header. They begin with the
    // letters of the block kind that was compressed, and hold the original size at 32 and the
    // compressed size at 40.
    EXPECT_EQ(bytes.size(), 48 + dz.trailing.size());
    EXPECT_EQ(bytes[24], 'D');
    EXPECT_EQ(bytes[25], 'T');
    EXPECT_EQ(u64_at(bytes, 32), n);
    EXPECT_EQ(u64_at(bytes, 40), dz.trailing.size());
  }
}

TEST(Place, NextAlignedPosition) {
  struct Case {
    std::uint64_t cursor;
    std::size_t text_bytes;  // a raw block of 24 + this many bytes
    std::uint64_t next;
  };
  // place stores the cursor as the block's position and returns its end rounded up to eight: 0 +
  // 24 + 17 = 41 becomes 48, while 64 + 24 + 80 = 168 stays. From an aligned cursor the gap is
  // thus at most seven bytes, which write_blocks fills with zeros.
  for (const auto& c : std::vector<Case>{{64, 80, 168}, {168, 32, 224}, {224, 184, 432}, {0, 17, 48}, {8, 0, 32}}) {
    auto block = b::Mdf4Block::make(BlockKind::DT, 0);
    block.trailing.resize(c.text_bytes);
    EXPECT_EQ(b::place(block, c.cursor), c.next);
    EXPECT_EQ(block.position, c.cursor);
  }
}

}  // namespace
