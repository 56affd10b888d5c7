#pragma once
// Builders for ZVC configuration blocks as raw bytes, for tests that feed the
// block decoder, the log reader or the configuration loader hand-made input:
// a header (kind, version, length, UID), payload values little-endian, and
// the checksum byte, each of which a test may override to build damage.

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace testkit {

using Bytes = std::vector<std::uint8_t>;

class ZvcBlockBuilder {
 public:
  // A block with the 8-byte header (kind, version, length, UID).
  ZvcBlockBuilder(std::uint16_t kind, std::uint16_t version, std::uint16_t uid)
      : kind_(kind), version_(version), uid_(uid) {}
  // A block with the 6-byte header of an old configuration block (no UID).
  static ZvcBlockBuilder short_header(std::uint16_t kind, std::uint16_t version) {
    ZvcBlockBuilder b(kind, version, 0);
    b.uid_.reset();
    return b;
  }

  ZvcBlockBuilder& u8(std::uint8_t v) { return put(v, 1); }
  ZvcBlockBuilder& u16(std::uint16_t v) { return put(v, 2); }
  ZvcBlockBuilder& u32(std::uint32_t v) { return put(v, 4); }
  ZvcBlockBuilder& i32(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4); }
  ZvcBlockBuilder& f32(float v) { return put(std::bit_cast<std::uint32_t>(v), 4); }
  ZvcBlockBuilder& f64(double v) { return put(std::bit_cast<std::uint64_t>(v), 8); }
  ZvcBlockBuilder& boolean(bool v) { return put(v ? 1 : 0, 1); }
  // Byte by byte: g++ 12 warns falsely on a range insert into a vector
  // that may be empty.
  ZvcBlockBuilder& bytes(std::span<const std::uint8_t> b) {
    for (const std::uint8_t x : b) payload_.push_back(x);
    return *this;
  }
  ZvcBlockBuilder& bytes(std::initializer_list<std::uint8_t> b) {
    for (const std::uint8_t x : b) payload_.push_back(x);
    return *this;
  }
  // Text as the logger stores it: one byte per character, no length.
  ZvcBlockBuilder& text(std::string_view s) {
    payload_.insert(payload_.end(), s.begin(), s.end());
    return *this;
  }
  // Overrides of the computed length field and checksum byte.
  ZvcBlockBuilder& length(std::uint16_t g) {
    length_ = g;
    return *this;
  }
  ZvcBlockBuilder& checksum(std::uint8_t c) {
    checksum_ = c;
    return *this;
  }

  std::size_t header_size() const { return uid_ ? 8 : 6; }

  Bytes build() const {
    Bytes out;
    const std::size_t g = header_size() + payload_.size() + 1;
    append(out, kind_, 2);
    append(out, version_, 2);
    append(out, length_.value_or(static_cast<std::uint16_t>(g)), 2);
    if (uid_) append(out, *uid_, 2);
    for (const std::uint8_t x : payload_) out.push_back(x);
    std::uint8_t sum = 0;
    for (const std::uint8_t b : out) sum = static_cast<std::uint8_t>(sum + b);
    out.push_back(checksum_.value_or(sum));
    return out;
  }

 private:
  ZvcBlockBuilder& put(std::uint64_t v, int n) {
    append(payload_, v, n);
    return *this;
  }
  static void append(Bytes& out, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }

  std::uint16_t kind_;
  std::uint16_t version_;
  std::optional<std::uint16_t> uid_;
  Bytes payload_;
  std::optional<std::uint16_t> length_;
  std::optional<std::uint8_t> checksum_;
};

// Blocks one after the other, as in a ZVC file.
inline Bytes zvc_file(std::initializer_list<Bytes> blocks) {
  Bytes out;
  for (const Bytes& b : blocks) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// The configuration area at the head of a ZVD log: the u32 block byte count,
// the blocks, zero bytes up to the next multiple of 512.
inline Bytes zvc_config_area(const Bytes& blocks) {
  Bytes out;
  const auto n = static_cast<std::uint32_t>(blocks.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  out.insert(out.end(), blocks.begin(), blocks.end());
  out.resize((out.size() + 511) / 512 * 512, 0);
  return out;
}

}  // namespace testkit
