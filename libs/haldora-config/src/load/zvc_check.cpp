// The strict check of an outside ZVC block stream: every block's header,
// version, place, length, checksum and fields, before the bytes are handed
// on unchanged.

#include <fmt/format.h>

#include "haldora_config/load.hpp"
#include "zvd/blocks/props.hpp"
#include "zvd/blocks/schema.hpp"
#include "zvd/zvd_decode.hpp"

namespace haldora_config::load {

namespace blocks = zvd::blocks;

namespace {

// Types from 48 up are refused before the version table is asked, so the table's default row
// speaks only for known types below 48 that have no row of their own.
constexpr std::uint16_t kFirstUnknownKind = 48;

// Reads two bytes, low byte first: 0x34 0x12 gives 0x1234. It does no bounds check, so the caller
// must know that at + 1 lies inside the span; check_block makes sure of six bytes first.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// The versions a block type may state besides 0 (the newest).
bool version_accepted(std::uint16_t type, std::uint16_t version) {
  auto in = [&](std::uint16_t first, std::uint16_t last) { return version >= first && version <= last; };
  switch (type) {
    case 0: return false;
    case 1: return in(2, 8);
    case 2: return in(2, 5);
    case 3: return in(4, 10);
    case 4: case 7: case 27: case 28: case 43: case 45: return in(1, 2);
    case 6: return version == 2;
    case 13: return in(2, 6);
    case 18: return in(1, 4);
    case 26: case 34: return in(1, 3);
    case 29: return in(1, 5);
    default: return version == 1;
  }
}

// The message of the first check the block at `offset` fails, and its
// length when it passes.
std::expected<std::uint16_t, std::string_view> check_block(std::span<const std::uint8_t> bytes, std::size_t offset) {
  const auto rest = bytes.subspan(offset);
  if (rest.size() < 6) return std::unexpected("incomplete header or trailing bytes");
  const std::uint16_t type = u16_at(rest, 0);
  const std::uint16_t version = u16_at(rest, 2);
  const std::uint16_t length = u16_at(rest, 4);
  if (type >= kFirstUnknownKind) return std::unexpected("unsupported block type");
  // A stated version of 0 skips the table, but type 0 is refused whatever its version.
  if (type == 0 || (version != 0 && !version_accepted(type, version))) {
    return std::unexpected("unsupported block version");
  }
  // Both sides must agree: another type at offset 0 fails, and so does a configuration block at a
  // later offset.
  if ((offset == 0) != (type == blocks::kConfigKind)) {
    return std::unexpected("configuration block must appear once, at the start");
  }
  const auto selection = blocks::schema::schema_version(type, version);
  const std::uint16_t effective = selection.version;
  // The header size follows the resolved version, not the stated one, which may be 0.
  // Configuration blocks below version 4 have 6 header bytes, the other blocks 8.
  const std::size_t header = type == blocks::kConfigKind && effective < 4 ? 6 : 8;
  // The length counts header, payload and the checksum byte. Refusing length <= header also keeps
  // the payload size below from wrapping under zero: with an 8-byte header, 9 is the least length
  // that passes, and its payload is empty.
  if (length > rest.size() || length <= header) return std::unexpected("incomplete block or invalid length");
  std::uint8_t sum = 0;
  // The sum runs modulo 256 over the header and payload and stops before the last byte, which
  // holds the expected value.
  for (std::size_t i = 0; i + 1 < length; ++i) sum = static_cast<std::uint8_t>(sum + rest[i]);
  if (sum != rest[length - 1]) return std::unexpected("checksum mismatch");

  blocks::PropertyList props;
  if (selection.found) props = blocks::props::block_props(type, selection.layout, selection.version);
  const auto payload = rest.subspan(header, length - 1 - header);
  auto read = blocks::decode_payload(props, payload, true);
  if (!read || read->short_payload || read->consumed != payload.size()) {
    return std::unexpected("block fields are incomplete or have extra data");
  }
  return length;
}

}  // namespace

// Walks the stream by each block's own length and stops at the first fault, naming its byte
// offset. A passing length is at least 7, so the loop moves forward; an empty span succeeds
// without a check.
Result<> check_zvc_blocks(std::span<const std::uint8_t> bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    auto length = check_block(bytes, offset);
    if (!length) {
      return std::unexpected(
          ConfigBuildError(error::Zvd{fmt::format("external ZVC block at byte {}: {}", offset, length.error())}));
    }
    offset += *length;
  }
  return {};
}

std::string zvc_fault_words(std::string_view technical) {
  struct Words {
    std::string_view check;
    std::string_view words;
  };
  static constexpr Words kWords[] = {
      {"incomplete header or trailing bytes", "The file ends in the middle of a block."},
      {"unsupported block type", "The file holds a kind of block this program does not know."},
      {"unsupported block version", "The file holds a block of a version this program does not know."},
      {"configuration block must appear once, at the start",
       "The file does not start with its configuration block, or holds that block twice."},
      {"incomplete block or invalid length", "A block of the file is longer than what is left of the file."},
      {"checksum mismatch", "A block of the file is damaged: its checksum does not add up."},
      {"block fields are incomplete or have extra data", "A block's fields do not fill the block exactly."},
      {"external ZVC is empty", "The file is empty."},
  };
  // The check's text is searched for inside the message because check_zvc_blocks puts the byte
  // offset before it. The table must repeat those texts exactly, or a fault falls through to the
  // general sentence.
  for (const Words& w : kWords)
    if (technical.find(w.check) != std::string_view::npos) return std::string(w.words);
  return "The file is not a configuration a logger can take.";
}

}  // namespace haldora_config::load
