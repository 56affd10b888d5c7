/*
 * Checks how command frames are built and how their checksum is found again. A frame is a sequence
 * number, a little-endian length counting the whole frame, a little-endian code, the payload and
 * one byte holding the sum of all bytes before it. The tests go from fixed byte strings through
 * the size limit to damaged or padded input, and one feeds built frames back into the checksum
 * search.
 */
#include "kvusb/frame.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace kvusb::frame {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BuildFrame, KnownFrames) {
  struct Case {
    std::uint8_t sequence;
    std::uint16_t code;
    Bytes payload;
    Bytes frame;
  };
  // In the first row 5 + 6 + 2 gives 0x0d. In the last the bytes add up to 809, and 809 modulo 256
  // is 41, or 0x29.
  const Case cases[] = {
      {5, 0x02, {}, {0x05, 0x06, 0x00, 0x02, 0x00, 0x0d}},
      {0x10, 0x23, {2}, {0x10, 0x07, 0x00, 0x23, 0x00, 0x02, 0x3c}},
      // The sum wraps modulo 256 and the code's high byte is sent.
      {0xff, 0x0123, {0xff, 0xff}, {0xff, 0x08, 0x00, 0x23, 0x01, 0xff, 0xff, 0x29}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_frame(c.sequence, c.code, c.payload), c.frame) << int(c.code);
  }
}

TEST(BuildFrame, LargestPayloadFillsTheLengthField) {
  // Six bytes of every frame are not payload, so the limit is 65529 and the length field ends at
  // exactly 0xffff.
  const Bytes payload(DpPacket::kMaxPayload, 0x01);
  const auto frame = build_frame(1, 0x0c, payload);
  ASSERT_EQ(frame.size(), 65535u);
  EXPECT_EQ(frame[1], 0xff);
  EXPECT_EQ(frame[2], 0xff);
  // 1 + 0xff + 0xff + 0x0c + 0 + 65529 ones, modulo 256.
  EXPECT_EQ(frame.back(), static_cast<std::uint8_t>(1 + 0xff + 0xff + 0x0c + 65529));
}

TEST(BuildFrameDeathTest, OneByteTooManyStops) {
  // This style starts the test program afresh for the dying statement, so threads of the parent
  // process cannot disturb it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A payload over the limit ends the process; no error is returned that a caller could handle.
  const Bytes payload(DpPacket::kMaxPayload + 1, 0);
  EXPECT_DEATH((void)build_frame(1, 0x0c, payload), "DP packet longer than 65535 bytes");
}

TEST(FrameChecksum, Extents) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::optional<ChecksumPair> want;
  };
  // Ten bytes 00 LL LL 03 04 05 06 07 08 09 with the length field varied.
  auto ten = [](std::uint16_t field) {
    return Bytes{0x00, static_cast<std::uint8_t>(field), static_cast<std::uint8_t>(field >> 8), 3, 4, 5, 6, 7, 8, 9};
  };
  // The length field decides where the frame ends only if it is at least 6 and no larger than the
  // input. Otherwise the last byte counts as the stored checksum and everything before it is
  // summed. Inputs shorter than 6 bytes give no result.
  const Case cases[] = {
      // Length 8: the frame ends at offset 7; bytes 0..6 summed.
      {"field 8", ten(8), ChecksumPair{7, static_cast<std::uint8_t>(0 + 8 + 0 + 3 + 4 + 5 + 6)}},
      {"field 0", ten(0), ChecksumPair{9, static_cast<std::uint8_t>(0 + 0 + 0 + 3 + 4 + 5 + 6 + 7 + 8)}},
      {"field 200", ten(200), ChecksumPair{9, static_cast<std::uint8_t>(200 + 3 + 4 + 5 + 6 + 7 + 8)}},
      {"field 5 is below a header", ten(5), ChecksumPair{9, static_cast<std::uint8_t>(5 + 3 + 4 + 5 + 6 + 7 + 8)}},
      {"field 10 exactly", ten(10), ChecksumPair{9, static_cast<std::uint8_t>(10 + 3 + 4 + 5 + 6 + 7 + 8)}},
      {"5 bytes, field 0", {0, 0, 0, 3, 4}, std::nullopt},
      {"5 bytes, field 6 beyond them", {0, 6, 0, 3, 4}, std::nullopt},
      {"6 bytes, field 0", {1, 0, 0, 2, 0, 3}, ChecksumPair{3, 3}},
      {"2 bytes", {0, 6}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frame_checksum(c.bytes), c.want) << c.name;
  }
}

TEST(FrameChecksum, AgreesWithBuiltFrames) {
  const auto frame = build_frame(0x42, 0x27, Bytes{1, 2, 3, 4, 5});
  const auto sums = frame_checksum(frame);
  ASSERT_TRUE(sums);
  EXPECT_EQ(sums->stored, sums->computed);
  // Trailing bytes after the frame (a padded read) are not counted.
  auto padded = frame;
  // The length field still says where the frame ends, so the 0xee bytes change neither sum.
  padded.resize(64, 0xee);
  EXPECT_EQ(frame_checksum(padded), sums);
}

TEST(Commands, ConfigReadbackChunkFollowsTheChunkLength) {
  const auto c = commands::config_readback_chunk(200);
  // The expected reply is the chunk plus five header bytes and a checksum: 206 for 200 and 16 for
  // 10. The minimum is one byte less.
  EXPECT_EQ(c.spec, (CommandSpec{206, 5000, 0x1c, 0, false, false}));
  EXPECT_EQ(c.min_reply, 205u);
  EXPECT_EQ(commands::config_readback_chunk(10).spec.reply_len, 16u);
}

}  // namespace
}  // namespace kvusb::frame
