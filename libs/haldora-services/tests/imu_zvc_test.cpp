/*
 * Builds small logger configurations byte by byte and checks how they are listed, read and
 * patched. A configuration is a row of blocks, the configuration block first, optionally behind a
 * four-byte length prefix. The helpers make single blocks, testkit::zvc_file joins them, and the
 * tests compare the result with exact bytes or exact error sentences. A patch either rewrites the
 * IMU block where it stands or appends one with a new UID. Many expected offsets follow from the
 * block sizes, so a change to a helper's payload moves them.
 */
#include "haldora_services/imu/zvc.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testkit/zvc_fixture.hpp"

namespace zvc = haldora_services::imu::zvc;
using testkit::Bytes;
using testkit::ZvcBlockBuilder;
using zvc::HousingFace;
using zvc::ImuConfiguration;

namespace {

// The two identifiers differ at each of their 16 positions, so an identifier that is only partly
// replaced cannot pass for either one.
const zvc::ConfigIdentifier kOldId{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const zvc::ConfigIdentifier kNewId{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                   0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

Bytes config_block(std::uint16_t version = 8, const zvc::ConfigIdentifier& id = kOldId) {
  // The block takes 30 bytes: 8 of header (kind, version, length and UID, two bytes each), 16 of
  // identifier, 4 + 1 of further payload and a closing checksum byte. The first block of a valid
  // configuration is of kind 1, and this one has UID 0.
  return ZvcBlockBuilder(1, version, 0).bytes(id).u32(0xDEADBEEF).u8(7).build();
}

Bytes other_block(std::uint16_t uid, std::uint16_t kind = 5) {
  // This makes 12 bytes: 8 of header, 3 of payload and the checksum. Tests below use the 12
  // directly in their offsets.
  return ZvcBlockBuilder(kind, 1, uid).u16(0x1234).u8(9).build();
}

ImuConfiguration sample_imu() {
  ImuConfiguration imu;
  imu.physical_number = 2;
  imu.forward_axis = HousingFace::Front;
  imu.up_axis = HousingFace::Bottom;
  imu.use_manual_offset = true;
  imu.roll_manual_offset = 1.5f;
  imu.pitch_manual_offset = -2.25f;
  imu.yaw_manual_offset = 90.0f;
  imu.use_manual_gyro_bias_compensation = true;
  imu.gyro_x_bias = 0.125f;
  imu.gyro_y_bias = -0.5f;
  imu.gyro_z_bias = 3.0f;
  imu.coordination_frame = 1;
  return imu;
}

ZvcBlockBuilder imu_builder(const ImuConfiguration& imu, std::uint16_t uid = 9,
                            std::uint16_t version = 1) {
  ZvcBlockBuilder b(44, version, uid);
  // The order of these calls is the version-1 layout. The payload starts at byte 8, so the forward
  // face is at 9, the up face at 10 and the first flag at 11. Its 30 bytes with header and
  // checksum make a block of 39.
  b.u8(imu.physical_number)
      .u8(static_cast<std::uint8_t>(imu.forward_axis))
      .u8(static_cast<std::uint8_t>(imu.up_axis))
      .boolean(imu.use_manual_offset)
      .f32(imu.roll_manual_offset)
      .f32(imu.pitch_manual_offset)
      .f32(imu.yaw_manual_offset)
      .boolean(imu.use_manual_gyro_bias_compensation)
      .f32(imu.gyro_x_bias)
      .f32(imu.gyro_y_bias)
      .f32(imu.gyro_z_bias)
      .u8(imu.coordination_frame);
  return b;
}

Bytes with_prefix(const Bytes& blocks) {
  Bytes out(blocks.size() + 4);
  const auto n = static_cast<std::uint32_t>(blocks.size());
  // The prefix is little-endian and counts the blocks only, not its own four bytes: 42 bytes of
  // blocks give 42, 0, 0, 0.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(n >> (8 * i));
  std::copy(blocks.begin(), blocks.end(), out.begin() + 4);
  return out;
}

std::uint32_t prefix_of(const Bytes& b) {
  // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
  // by 24 does not fit in a signed int.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// The parameter is auto because the functions under test return different expected types. Success
// becomes "<ok>", so a case table can hold it beside the error sentences.
std::string error_of(const auto& result) { return result ? std::string("<ok>") : result.error(); }

}  // namespace

TEST(ImuZvcParse, RefusesDamagedInputWithItsText) {
  const Bytes good = testkit::zvc_file({config_block(), other_block(3)});
  Bytes cut = good;
  // Losing one byte makes the second block, at byte 30, claim 12 bytes where 11 are left.
  cut.resize(good.size() - 1);
  // A length of 8 covers the header alone and leaves no room for the checksum; the smallest block
  // is 9 bytes.
  const Bytes length8 = testkit::zvc_file({config_block(), ZvcBlockBuilder(5, 1, 3).length(8).build()});
  Bytes past_end_prefixed = with_prefix(testkit::zvc_file({config_block(), other_block(3)}));
  // The length field is at byte 4 of a block, so with the prefix it is at 8. The low byte goes
  // from 30 to 255, far past the end. The error then names byte 4, as offsets count from the start
  // of the input, prefix included.
  past_end_prefixed[8] = 0xFF;  // the first block's length, under the prefix
  struct Case {
    const char* name;
    Bytes bytes;
    std::string text;
  };
  // A tail shorter than a block header counts as bytes left over, while a whole header with an
  // impossible length is a damaged block. In the last row the version is the usual 8 but the block
  // has only 13 bytes, too few for the identifier, and it gets the same sentence as an old
  // version.
  const std::vector<Case> cases{
      {"empty", {}, "This is not a logger configuration."},
      {"one byte", Bytes(1, 1), "The configuration has bytes left over at its end."},
      {"seven bytes", Bytes{1, 0, 8, 0, 30, 0, 0}, "The configuration has bytes left over at its end."},
      {"length 8", length8, "The configuration has a damaged block at byte " + std::to_string(config_block().size()) + "."},
      {"past the end", cut, "The configuration has a damaged block at byte " + std::to_string(config_block().size()) + "."},
      {"past the end under a prefix", past_end_prefixed, "The configuration has a damaged block at byte 4."},
      {"four bytes left over", testkit::zvc_file({config_block(), Bytes{0, 0, 0, 0}}), "The configuration has bytes left over at its end."},
      {"first block not a configuration", testkit::zvc_file({other_block(3), config_block()}), "This is not a logger configuration."},
      {"version 3", testkit::zvc_file({config_block(3)}), "This configuration's format (version 3) is too old to change here."},
      {"configuration block too short", ZvcBlockBuilder(1, 8, 0).u32(0).build(), "This configuration's format (version 8) is too old to change here."},
  };
  // The four functions must refuse the same input with the same words, so a caller sees one reason
  // whichever it calls first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(zvc::parse_blocks(c.bytes)), c.text);
    EXPECT_EQ(error_of(zvc::read_imu_block(c.bytes)), c.text);
    EXPECT_EQ(error_of(zvc::config_identifier(c.bytes)), c.text);
    EXPECT_EQ(error_of(zvc::patch_imu_block(c.bytes, sample_imu(), kNewId)), c.text);
  }
}

TEST(ImuZvcParse, ListsBlocksAfterThePrefix) {
  const Bytes cfg = config_block();
  const Bytes blocks = testkit::zvc_file({cfg, other_block(3), other_block(70, 12)});
  const auto plain = zvc::parse_blocks(blocks);
  ASSERT_TRUE(plain) << plain.error();
  // Each row is offset, size, kind, version and UID. The blocks start at 0, 30 and 42.
  const std::vector<zvc::ConfigBlockRef> expected{
      {0, cfg.size(), 1, 8, 0},
      {cfg.size(), 12, 5, 1, 3},
      {cfg.size() + 12, 12, 12, 1, 70},
  };
  EXPECT_EQ(*plain, expected);
  const auto prefixed = zvc::parse_blocks(with_prefix(blocks));
  ASSERT_TRUE(prefixed) << prefixed.error();
  ASSERT_EQ(prefixed->size(), 3u);
  EXPECT_EQ((*prefixed)[0].offset, 4u);
  // The third block starts at 30 + 12, plus 4 for the prefix, which gives 46.
  EXPECT_EQ((*prefixed)[2].offset, cfg.size() + 16);
  const auto id = zvc::config_identifier(with_prefix(blocks));
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, kOldId);
}

TEST(ImuZvcRead, ReadsTheFieldsOrNothing) {
  const ImuConfiguration imu = sample_imu();
  const auto none = zvc::read_imu_block(testkit::zvc_file({config_block(), other_block(3)}));
  ASSERT_TRUE(none);
  // A configuration without an IMU block is not an error: the expected holds a value, and that
  // value is an empty optional. This is why later checks dereference twice.
  EXPECT_FALSE(none->has_value());
  const auto read = zvc::read_imu_block(testkit::zvc_file({config_block(), imu_builder(imu).build()}));
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, imu);
  // Version 2 is read with the version-1 layout; any non-zero flag is set.
  Bytes v2 = imu_builder(imu, 9, 2).build();
  // Byte 11 is the use_manual_offset flag. The checksum is not redone after this change and the
  // read still succeeds, so reading, unlike patching, does not depend on it.
  v2[11] = 0x80;
  const auto read2 = zvc::read_imu_block(testkit::zvc_file({config_block(), v2}));
  ASSERT_TRUE(read2 && read2->has_value());
  EXPECT_EQ(**read2, imu);
}

TEST(ImuZvcRead, FaceCodesAndShortBlock) {
  struct Case {
    std::size_t at;
    std::uint8_t code;
    std::string text;
  };
  const std::vector<Case> cases{
      {9, 7, "The IMU block has an unknown face code 7."},
      {10, 200, "The IMU block has an unknown face code 200."},
      {9, 0, "<ok>"},
      {9, 6, "<ok>"},
      {10, 6, "<ok>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at) + "=" + std::to_string(c.code));
    Bytes block = imu_builder(sample_imu()).build();
    block[c.at] = c.code;
    block.back() = 0;
    // The checksum is the sum of the bytes before it, modulo 256. It is redone here so that the
    // face code is the only thing wrong with the block.
    for (std::size_t i = 0; i + 1 < block.size(); ++i) block.back() = static_cast<std::uint8_t>(block.back() + block[i]);
    EXPECT_EQ(error_of(zvc::read_imu_block(testkit::zvc_file({config_block(), block}))), c.text);
  }
  // Three payload bytes make 8 + 3 + 1 = 12 bytes. Reading calls the block too short, while
  // patching reports its version and size.
  const Bytes short_block = ZvcBlockBuilder(44, 1, 9).u8(1).u8(1).u8(3).build();
  const Bytes cfg = testkit::zvc_file({config_block(), short_block});
  EXPECT_EQ(error_of(zvc::read_imu_block(cfg)), "The IMU block is too short (12 bytes).");
  EXPECT_EQ(error_of(zvc::patch_imu_block(cfg, sample_imu(), kNewId)),
            "The configuration's IMU block is a version this tool doesn't know (v1, 12 bytes).");
}

TEST(ImuZvcPatch, InPlaceChangesOnlyTheImuBlockAndIdentifier) {
  const ImuConfiguration old_imu{};
  const Bytes cfg = config_block();
  const Bytes input = testkit::zvc_file({cfg, other_block(3), imu_builder(old_imu).build(), other_block(4)});
  const ImuConfiguration imu = sample_imu();
  // Passing the identifier the input already has keeps the configuration block unchanged, so
  // differences can come from the IMU block alone.
  const auto out = zvc::patch_imu_block(input, imu, kOldId);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), input.size());
  const std::size_t imu_at = cfg.size() + 12;
  for (std::size_t i = 0; i < input.size(); ++i) {
    // The IMU block starts at 42, so bytes 50 to 80, its payload and checksum, may differ. Its
    // header is still compared, which proves that kind, version, length and UID stay.
    if (i >= imu_at + 8 && i < imu_at + 39) continue;
    EXPECT_EQ((*out)[i], input[i]) << "byte " << i;
  }
  EXPECT_EQ(Bytes(out->begin() + imu_at, out->begin() + imu_at + 39), imu_builder(imu).build());

  const auto renamed = zvc::patch_imu_block(input, imu, kNewId);
  ASSERT_TRUE(renamed);
  EXPECT_EQ(*zvc::config_identifier(*renamed), kNewId);
  // Comparing with a freshly built block also checks that the checksum was redone for the new
  // identifier.
  EXPECT_EQ(Bytes(renamed->begin(), renamed->begin() + cfg.size()), config_block(8, kNewId));
}

TEST(ImuZvcPatch, LongerVersion1BlockKeepsItsTail) {
  const Bytes block = imu_builder(ImuConfiguration{}).u8(0x5A).u8(0xA5).build();
  const Bytes input = with_prefix(testkit::zvc_file({config_block(), block}));
  const auto out = zvc::patch_imu_block(input, sample_imu(), kOldId);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->size(), input.size());
  // The block is 41 bytes long and its last byte is the checksum, so the two extra bytes are third
  // and second from the end. They must survive a patch that rewrites the known fields before them.
  EXPECT_EQ((*out)[out->size() - 3], 0x5A);
  EXPECT_EQ((*out)[out->size() - 2], 0xA5);
  EXPECT_EQ(**zvc::read_imu_block(*out), sample_imu());
}

TEST(ImuZvcPatch, AppendsABlockWithANewUid) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> uids;
    std::uint16_t expected;
  };
  // A new UID is the largest one plus one, even when smaller ones are free: 3, 10, 4 gives 11.
  // After 65535 the search goes on from 1, skipping 0, and takes the first free number.
  const std::vector<Case> cases{
      {"largest plus one", {3, 10, 4}, 11},
      {"65535 wraps past 0 to 1", {65535}, 1},
      {"65535 with 1 taken gives 2", {65535, 1}, 2},
      {"65535 with 1 and 2 taken", {2, 65535, 1}, 3},
      {"only the configuration block", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes blocks = config_block();
    for (const std::uint16_t uid : c.uids) {
      const Bytes b = other_block(uid);
      blocks.insert(blocks.end(), b.begin(), b.end());
    }
    for (const bool prefixed : {false, true}) {
      const Bytes input = prefixed ? with_prefix(blocks) : blocks;
      const auto out = zvc::patch_imu_block(input, sample_imu(), kOldId);
      ASSERT_TRUE(out) << out.error();
      ASSERT_EQ(out->size(), input.size() + 39);
      // The old blocks must be copied unchanged. The prefix is left out of the comparison because
      // it grows by 39 with the appended block.
      EXPECT_TRUE(std::equal(input.begin() + (prefixed ? 4 : 0), input.end(),
                             out->begin() + (prefixed ? 4 : 0)));
      const Bytes appended(out->end() - 39, out->end());
      EXPECT_EQ(appended, imu_builder(sample_imu(), c.expected).build());
      if (prefixed) {
        EXPECT_EQ(prefix_of(*out), out->size() - 4);
      }
    }
  }
}

TEST(ImuZvcPatch, RefusesBeforeChanging) {
  Bytes bad_sum = testkit::zvc_file({config_block(), other_block(3), imu_builder(ImuConfiguration{}).build()});
  // The byte raised is the checksum of other_block(3), at 30 + 11 = 41. A bad sum in a block the
  // patch would not rewrite is thus enough to refuse the whole change.
  bad_sum[config_block().size() + 11] = static_cast<std::uint8_t>(bad_sum[config_block().size() + 11] + 1);
  EXPECT_EQ(error_of(zvc::patch_imu_block(bad_sum, sample_imu(), kNewId)),
            "The logger's configuration has a bad checksum, so it is not changed.");

  const Bytes v2 = testkit::zvc_file({config_block(), imu_builder(ImuConfiguration{}, 9, 2).build()});
  EXPECT_EQ(error_of(zvc::patch_imu_block(v2, sample_imu(), kNewId)),
            "The configuration's IMU block is a version this tool doesn't know (v2, 39 bytes).");
}

TEST(ImuZvcPatch, RecordsThatCannotReadBackAreRefused) {
  const Bytes input = testkit::zvc_file({config_block(), other_block(3)});
  ImuConfiguration nan_offset = sample_imu();
  nan_offset.pitch_manual_offset = std::numeric_limits<float>::quiet_NaN();
  ImuConfiguration bad_face = sample_imu();
  bad_face.up_axis = static_cast<HousingFace>(9);
  // NaN is unequal to itself, so a record holding one can never equal what is read back from the
  // patched bytes.
  EXPECT_NE(nan_offset, nan_offset);
  EXPECT_EQ(error_of(zvc::patch_imu_block(input, nan_offset, kNewId)),
            "Internal error: the patched configuration did not read back.");
  // A face code outside the known ones is refused with the same sentence a read gives.
  EXPECT_EQ(error_of(zvc::patch_imu_block(input, bad_face, kNewId)),
            "The IMU block has an unknown face code 9.");
}

TEST(ImuZvcPatch, NoFreeUidIsRefusedNotSearchedForever) {
  // Every usable UID is taken by a 9-byte block.
  Bytes input = config_block();
  input.reserve(input.size() + 65535 * 9);
  // The counter is wider than the UID on purpose: a 16-bit one would wrap from 65535 to 0 and the
  // loop would never end. UID 0 already belongs to the configuration block.
  for (std::uint32_t uid = 1; uid <= 65535; ++uid) {
    const Bytes b = ZvcBlockBuilder(5, 1, static_cast<std::uint16_t>(uid)).build();
    input.insert(input.end(), b.begin(), b.end());
  }
  EXPECT_EQ(error_of(zvc::patch_imu_block(input, sample_imu(), kNewId)),
            "The configuration has no free block UID for an IMU block.");
}
