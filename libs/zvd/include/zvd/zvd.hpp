#pragma once
// The ZVC binary form of a configuration, encoding side: each block is a
// header (kind, version, length, UID), the values of its main property list
// in schema order, and a checksum byte. A ZVC file is the blocks one after
// the other; the head of a ZVD log (the configuration area) is their byte
// count, the blocks, and zero bytes up to the next 512-byte sector.

#include <zvd/blocks.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace zvd::zvd {

using Bytes = std::vector<std::uint8_t>;

// The length field of a block is 16 bits wide.
inline constexpr std::size_t kMaxBlockBytes = 65535;

struct EncodeError {
  enum class Kind : std::uint8_t {
    // The block's encoded form would not fit its 16-bit length field.
    BlockTooLong,
    // A value would take other bytes than the reader takes for it (a text
    // or list that disagrees with its count, a text held for a GUID), so
    // every later value of the block would be read from the wrong bytes.
    LayoutMismatch,
    // A fix-up before encoding could not be stored.
    FixUp,
    // The blocks do not fit the 32-bit length of a log's configuration area.
    AreaTooLong,
    // A configuration block (kind 1) stands in the block list (the XML
    // reader takes a CONFIG element among the list blocks as one). Its
    // stream would hold a second configuration block, which every reader
    // of a configuration refuses, so it is never written.
    SecondConfigBlock,
  };
  Kind kind = Kind::BlockTooLong;
  std::uint16_t block_kind = 0;
  std::uint16_t uid = 0;
  std::string property;        // LayoutMismatch, FixUp
  std::uint64_t size = 0;      // BlockTooLong, LayoutMismatch: bytes the block or value takes
  std::uint64_t expected = 0;  // LayoutMismatch: bytes the reader takes for the value
  std::string detail;       // FixUp: why
  std::string text() const;
};

// One block; rewrites the block's `length`.
std::expected<Bytes, EncodeError> encode_block(blocks::ConfigBlock& block);

// The ZVC file (bare) or the configuration area of a log. The configuration
// block first, then Config_Ftp, Config_Mobile, CONFIG_S3 and Config_WiFi
// when present, then the block list in order. Before encoding, an
// SDInterface block with an enable (or disable) count of 0 gets one UID 0,
// and a CANMessage block's DefaultHex is cut or padded to its DLC; these
// fix-ups are stored into the configuration.
std::expected<Bytes, EncodeError> encode_config(blocks::ZvdConfig& config, bool bare);

}  // namespace zvd::zvd
