#pragma once
// The ZVC binary form of a configuration, decoding side: one block at the
// start of a byte range, and the payload of a main property list.

#include <zvd/blocks.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace zvd::blocks {

struct BlockError {
  enum class Kind : std::uint8_t {
    LengthShorterThanHeader,  // "block length G is shorter than its header"
    DataEndsEarly,            // "block data ends early"
    // Made by strict readers from a checksum-mismatch outcome; a damaged
    // configuration file must not read as a shorter, complete one.
    ChecksumMismatch,         // "block checksum does not match"
  };
  Kind kind = Kind::DataEndsEarly;
  std::uint16_t length = 0;  // LengthShorterThanHeader: the block length G
  std::string text() const;
  friend bool operator==(const BlockError&, const BlockError&) = default;
};

std::string block_error_text(const BlockError& error);

struct DecodedBlock {
  enum class Outcome : std::uint8_t {
    Block,             // `block` holds the block (maybe with short_payload set)
    NoBlock,           // kind 0 or above 47: the end of the blocks
    ChecksumMismatch,  // a well-sized block whose checksum byte is wrong
  };
  Outcome outcome = Outcome::NoBlock;
  // For Block the decoded block; for ChecksumMismatch its kind, UID and
  // length (so that a lenient reader can count it and step over it), and
  // its properties as the bytes give them.
  ConfigBlock block;
  // ChecksumMismatch only: the kind's fields filled the payload exactly, so
  // the block most likely lost one value rather than its shape.
  bool fields_read = false;
};

// Decodes the block at the start of the bytes; bytes after its length are
// not looked at.
std::expected<DecodedBlock, BlockError> decode_block(std::span<const std::uint8_t> bytes);

struct PayloadRead {
  bool short_payload = false;  // the payload ended before every value was read
  std::size_t consumed = 0;    // payload bytes read
};

// Fills the values of a main list from payload bytes, in list order. Strict
// mode fails a list whose bytes are not all present instead of cutting it
// short. Failure (DataEndsEarly): an IPv4 address cut off, or a list size
// that overflows.
std::expected<PayloadRead, BlockError> decode_payload(PropertyList& list,
                                                      std::span<const std::uint8_t> payload,
                                                      bool strict);

}  // namespace zvd::blocks
