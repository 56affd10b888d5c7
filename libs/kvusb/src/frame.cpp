#include "kvusb/frame.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace kvusb::frame {

namespace {

std::uint8_t byte_sum(std::span<const std::uint8_t> bytes) {
  // Any order of summation gives the same low byte, so let the compiler widen it.
  return static_cast<std::uint8_t>(std::accumulate(bytes.begin(), bytes.end(), std::uint32_t{0}));
}

}  // namespace

std::vector<std::uint8_t> build_frame(std::uint8_t sequence, std::uint16_t code,
                                      std::span<const std::uint8_t> payload) {
  if (payload.size() > DpPacket::kMaxPayload) {
    std::fputs("DP packet longer than 65535 bytes\n", stderr);
    std::abort();
  }
  const auto total = payload.size() + DpPacket::kOverhead;
  std::vector<std::uint8_t> out(total);
  out[DpPacket::kSequenceOffset] = sequence;
  out[DpPacket::kLengthOffset] = static_cast<std::uint8_t>(total & 0xff);
  out[DpPacket::kLengthOffset + 1] = static_cast<std::uint8_t>(total >> 8);
  out[DpPacket::kCodeOffset] = static_cast<std::uint8_t>(code & 0xff);
  out[DpPacket::kCodeOffset + 1] = static_cast<std::uint8_t>(code >> 8);
  std::copy(payload.begin(), payload.end(), out.begin() + DpPacket::kPayloadOffset);
  out[total - 1] = byte_sum(std::span(out).first(total - 1));
  return out;
}

std::optional<ChecksumPair> frame_checksum(std::span<const std::uint8_t> bytes) {
  const auto m = bytes.size();
  if (m < 3) return std::nullopt;
  const std::size_t field = bytes[1] | (std::size_t{bytes[2]} << 8);
  std::size_t extent = 0;
  if (field >= DpPacket::kOverhead && field <= m) {
    extent = field;
  } else if (m >= DpPacket::kOverhead) {
    // A length field of 0 or one shorter than a header: the whole read is the frame.
    extent = m;
  } else {
    return std::nullopt;
  }
  return ChecksumPair{bytes[extent - 1], byte_sum(bytes.first(extent - 1))};
}

}  // namespace kvusb::frame
