/*
 * Checks the block tree that Mdf4Builder assembles in memory: file positions, link targets, record
 * ids and field values. Blocks are addressed by their index in `blocks`, and a link holds the
 * index of its target beside a cached file position. Except for the zone test, the tests start
 * from with_header, since data groups can't be added until build_hd has run, then add blocks and
 * read them back through the tree helpers. `registered` lists the placed blocks in file order,
 * while new data lists wait in `pending_lists` without a position.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fatal.hpp"
#include "mdf4/io/builder.hpp"
#include "testkit/zone_guard.hpp"
#include "tree_helpers.hpp"

namespace {

using namespace mdf4::test;
using mdf4::blocks::BlockKind;
using mdf4::blocks::CcData;
using mdf4::blocks::DgData;
using mdf4::blocks::DlData;
using mdf4::blocks::FhData;
using mdf4::blocks::HdData;
using mdf4::io::builder::Mdf4Builder;

// The settings must be in place before build_hd, which already depends on `compatible_layout` for
// the id block. The start is in milliseconds, and its trailing 123 shows whether the sub-second
// part survives the conversion to nanoseconds.
Mdf4Builder with_header(bool compress = false, bool compatible = true) {
  Mdf4Builder b;
  b.data_block_limit = 1 << 20;
  b.compress = compress;
  b.compatible_layout = compatible;
  b.timestamp_precision = 10;
  b.timestamp_bytes = 8;
  b.build_hd(1'700'000'000'123);
  return b;
}

TEST(Builder, HeaderCarriesTheZoneOfTheStart) {
  struct Case {
    const char* zone;
    std::uint64_t start_ms;
    // Standard offset and daylight saving are kept apart, in minutes: New York in July is {-300,
    // 60}, so 08:15:30 UTC is 04:15:30 local.
    mdf4::io::builder::StartZone want;
  };
  const Case cases[] = {
      {"Europe/Berlin", 1'709'630'130'000, {60, 0}},   // 2024-03-05 09:15:30 UTC, 10:15:30 local
      {"Europe/Berlin", 1'720'167'330'000, {60, 60}},  // 2024-07-05 08:15:30 UTC, 10:15:30 local
      {"UTC", 1'720'167'330'000, {0, 0}},
      {"America/New_York", 1'720'167'330'000, {-300, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // start_zone_at is given only the instant, so the zone must be in force before the call. The
    // guard lives for one pass of the loop.
    testkit::ZoneGuard zone(c.zone);
    const auto got = mdf4::io::builder::start_zone_at(c.start_ms);
    EXPECT_EQ(got, c.want);
    Mdf4Builder b;
    // Has to be set before build_hd, which writes the offsets into the header block.
    b.start_zone = got;
    b.build_hd(c.start_ms);
    const auto& h = std::get<HdData>(b.blocks[*b.hd].data);
    EXPECT_EQ(h.start_time_ns, c.start_ms * 1'000'000);  // the UTC instant stays as it is
    EXPECT_EQ(h.tz_offset_min, c.want.offset_min);
    EXPECT_EQ(h.dst_offset_min, c.want.dst_min);
    // Set for UTC too, where both offsets are zero: a known zone without offset differs from no
    // zone given.
    EXPECT_EQ(h.time_flags, 2);
  }
}

// The positions follow from the sizes: 64 for the id block, then 64 + 104 = 168, 168 + 56 = 224
// and 224 + 208 = 432, where the next block would go.
TEST(Builder, FileHeaderPositions) {
  auto b = with_header();
  ASSERT_TRUE(b.hd);
  const auto& hd = b.blocks[*b.hd];
  EXPECT_EQ(hd.position, 64u);
  EXPECT_EQ(hd.computed_length(), 104u);
  const auto& h = std::get<HdData>(hd.data);
  EXPECT_EQ(h.start_time_ns, 1'700'000'000'123'000'000u);
  // No zone given: the offsets are not claimed to be valid.
  EXPECT_EQ(h.time_flags, 0);
  EXPECT_EQ(h.tz_offset_min, 0);
  EXPECT_EQ(h.dst_offset_min, 0);
  std::size_t fh = *hd.links[1].target;
  EXPECT_EQ(b.blocks[fh].position, 168u);
  EXPECT_EQ(hd.links[1].position, 168u);
  EXPECT_EQ(std::get<FhData>(b.blocks[fh].data).time_ns, h.start_time_ns);
  std::size_t md = *b.blocks[fh].links[1].target;
  EXPECT_EQ(b.blocks[md].position, 224u);
  EXPECT_EQ(b.blocks[md].computed_length(), 208u);
  EXPECT_EQ(b.blocks[md].kind(), BlockKind::MD);
  std::string comment = text_at(b, md);
  // 183 characters, a terminating zero and the 24-byte block header make the 208 bytes above, so a
  // change to the comment text moves all later blocks.
  EXPECT_EQ(comment.size(), 183u);
  EXPECT_EQ(comment.substr(0, 35), "<FHcomment>   <TX>created</TX>   <t");
  EXPECT_EQ(b.cursor, 432u);
  EXPECT_EQ(b.registered, (std::vector<std::size_t>{0, 1, 2}));
  // The eight bytes at offset 16 of the id block depend on `compatible_layout`; they are blanks
  // when it is off.
  auto id = b.id_block.to_bytes();
  EXPECT_EQ(std::memcmp(id.data() + 16, "HALDORA ", 8), 0);
  EXPECT_EQ(std::memcmp(with_header(false, false).id_block.to_bytes().data() + 16, "        ", 8), 0);
}

// A new data group is put in front: the header points to dg2, dg2 to dg1, and dg1 ends the chain.
// Code that needs creation order has to reverse data_groups().
TEST(Builder, DataGroupsChainNewestFirst) {
  auto b = with_header();
  auto dg1 = b.add_data_group(0);
  auto dg2 = b.add_data_group(2);
  EXPECT_EQ(b.blocks[*b.hd].links[0].target, dg2);
  EXPECT_EQ(b.blocks[dg2].links[0].target, dg1);
  EXPECT_FALSE(b.blocks[dg1].links[0].is_set());
  EXPECT_EQ(b.data_groups(), (std::vector<std::size_t>{dg2, dg1}));
  EXPECT_EQ(std::get<DgData>(b.blocks[dg2].data).record_id_size, 2);
}

TEST(Builder, DataListHangsUnderTheGroupOrItsHeaderList) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    auto b = with_header(compress);
    auto dg = b.add_data_group(0);
    ASSERT_EQ(b.pending_lists.size(), 1u);
    auto dl = b.pending_lists[0];
    // Position 0 means not placed yet; the list is also absent from `registered`, so it takes no
    // room in the file so far.
    EXPECT_EQ(b.blocks[dl].position, 0u);
    EXPECT_EQ(std::get<DlData>(b.blocks[dl].data).equal_length, 1u << 20);
    EXPECT_EQ(std::find(b.registered.begin(), b.registered.end(), dl), b.registered.end());
    // Link 2 of a data group leads to its data. With compression an HL block stands in between,
    // and the list hangs from that block instead.
    auto link2 = *b.blocks[dg].links[2].target;
    if (compress) {
      EXPECT_EQ(b.blocks[link2].kind(), BlockKind::HL);
      EXPECT_EQ(b.blocks[link2].links[0].target, dl);
    } else {
      EXPECT_EQ(link2, dl);
    }
  }
}

TEST(Builder, ChannelGroupsAndMasterChannel) {
  auto b = with_header();
  auto dg = b.add_data_group(0);
  auto cg1 = b.add_channel_group(dg, "A", 1);
  auto cg2 = b.add_channel_group(dg, "B", 2);
  auto cg3 = b.add_channel_group(dg, "C", 3);
  // Channel groups are appended, unlike data groups: the data group keeps pointing to cg1, and
  // later ones are reached through link 0.
  EXPECT_EQ(b.blocks[dg].links[1].target, cg1);
  EXPECT_EQ(b.blocks[cg1].links[0].target, cg2);
  EXPECT_EQ(b.blocks[cg2].links[0].target, cg3);
  EXPECT_EQ(name_of(b, cg2), "B");
  EXPECT_EQ(cg(b, cg1).path_separator, 0x2E);

  // Eight time stamp bytes give a 64-bit channel and also count towards the group's data bytes.
  // The last argument becomes the factor of a linear conversion with offset 0.
  auto master = b.add_master_channel(cg1, 8, 10 * 1e-6);
  EXPECT_EQ(cn(b, master).bit_count, 64u);
  EXPECT_EQ(cn(b, master).channel_type, 2);
  EXPECT_EQ(cn(b, master).sync_type, 1);
  EXPECT_EQ(name_of(b, master), "Timestamp");
  EXPECT_EQ(text_at(b, *b.blocks[master].links[6].target), "s");
  EXPECT_EQ(conversion_values(b, master), (std::vector<double>{0.0, 10 * 1e-6}));
  EXPECT_EQ(conversion_type(b, master), 1);
  EXPECT_EQ(cg(b, cg1).data_bytes, 8u);

  // Without the compatible layout the master channel gets no unit text, so its unit link stays
  // unset.
  auto plain = with_header(false, false);
  auto pcg = plain.add_channel_group(plain.add_data_group(2), "A", 1);
  auto pm = plain.add_master_channel(pcg, 8, 1e-6);
  EXPECT_FALSE(plain.blocks[pm].links[6].is_set());
}

// Compression is on so that an HL block is placed as well. Positions must rise strictly and stay
// multiples of 8, the alignment MDF4 asks of blocks.
TEST(Builder, PlacementFollowsCreationOrder) {
  auto b = with_header(true);
  auto dg = b.add_data_group(0);
  auto cg = b.add_channel_group(dg, "Speed", 1);
  b.add_master_channel(cg, 8, 1e-6);
  std::uint64_t previous = 0;
  for (auto i : b.registered) {
    EXPECT_GT(b.blocks[i].position, previous);
    EXPECT_EQ(b.blocks[i].position % 8, 0u);
    previous = b.blocks[i].position;
  }
  EXPECT_GE(b.cursor, previous);
}

TEST(Builder, NextFreeRecordId) {
  auto b = with_header();
  auto dg = b.add_data_group(0);
  EXPECT_EQ(b.next_free_record_id(7), 7u);
  // Ids 0, 1 and 3 leave a gap. The search starts at the given id and goes upwards, so 0 gives 2,
  // 3 gives 4, and the unused 5 is returned as it is.
  for (std::uint64_t id : {0, 1, 3}) b.add_channel_group(dg, "x", id);
  EXPECT_EQ(b.next_free_record_id(0), 2u);
  EXPECT_EQ(b.next_free_record_id(3), 4u);
  EXPECT_EQ(b.next_free_record_id(5), 5u);
}

// The parent starts at byte 8 with 16 bits. M ends at byte 11, so the parent grows to (11 - 8) * 8
// = 24 bits.
TEST(Builder, CompositionGrowsToTheLastMember) {
  auto b = with_header();
  auto parent = b.add_channel("S", 10, 8, 0, 16, 0x400);
  auto m = b.add_channel("M", 0, 10, 0, 8, 0);
  b.add_to_composition(parent, m);
  EXPECT_EQ(cn(b, parent).bit_count, 24u);
  EXPECT_EQ(b.blocks[parent].links[1].target, m);

  auto a = b.add_channel("A", 0, 11, 0, 8, 0);
  auto c = b.add_channel("C", 0, 11, 0, 8, 0);
  // Both members lie in byte 11, so the parent ends at byte 12 and has 32 bits; adding up the
  // member sizes would give 40. They are chained behind M, which stays the first member.
  b.add_to_composition(parent, a, c);
  EXPECT_EQ(cn(b, parent).bit_count, 32u);  // grown once, by the second member
  EXPECT_EQ(b.blocks[m].links[0].target, a);
  EXPECT_EQ(b.blocks[a].links[0].target, c);
}

// Two texts linked to each other would keep a plain walk going for ever; the chain ends before a
// block it has already listed. An unset link gives an empty chain.
TEST(Builder, ChainStopsBeforeACycle) {
  auto b = with_header();
  auto t1 = b.add_text("a");
  auto t2 = b.add_text("b");
  b.set_link(t1, 0, t2);
  b.set_link(t2, 0, t1);
  EXPECT_EQ(b.chain({t1, 0}), (std::vector<std::size_t>{t1, t2}));
  EXPECT_TRUE(b.chain({}).empty());
}

TEST(Builder, SetLinkGrowsTheLinkListAndCachesThePosition) {
  auto b = with_header();
  auto tx = b.add_text("abc");
  auto raw = b.add_block(BlockKind::None, "");
  EXPECT_TRUE(b.blocks[raw].links.empty());
  // The raw block starts without links, so setting index 3 must first extend the list to four
  // entries. The position is copied from the target, which is already placed here.
  b.set_link(raw, 3, tx);
  ASSERT_EQ(b.blocks[raw].links.size(), 4u);
  EXPECT_EQ(b.blocks[raw].links[3].position, b.blocks[tx].position);
  auto hl = b.add_block(BlockKind::HL, "");
  EXPECT_EQ(std::get<mdf4::blocks::HlData>(b.blocks[hl].data).zip_type, 1);
}

// A broken precondition is the library's own internal error: it is thrown
// for the writer's entry points to return, never an end of the process.
TEST(Builder, PreconditionsAreInternalErrors) {
  // Turns the outcome of a step into text, so a step that fails to throw shows up as a plain
  // mismatch. Exceptions of other types are not caught here and fail the test.
  auto thrown = [](auto&& step) -> std::string {
    try {
      step();
    } catch (const mdf4::detail::InternalError& e) {
      return e.what();
    }
    return "nothing thrown";
  };
  // No build_hd on purpose: there is no header block for the data group to hang from.
  Mdf4Builder fresh;
  EXPECT_EQ(thrown([&] { fresh.add_data_group(0); }), "build_hd first");
  auto b = with_header();
  auto tx = b.add_text("x");
  auto ch = b.add_channel("c", 0, 8, 0, 8, 0);
  EXPECT_EQ(thrown([&] { b.add_to_composition(tx, ch); }), "composition parent is a CN block");
  EXPECT_EQ(thrown([&] { b.add_master_channel(tx, 8, 1e-6); }),
            "master channel outside a channel group");
}

}  // namespace
