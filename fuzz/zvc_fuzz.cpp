// Hostile bytes into the ZVC block decoder. A decoded block must encode again
// and decode to the same block: kind, version, UID and every value (texts as
// the binary form holds them: "?" for what is not ASCII), and encoding that
// gives the same bytes again. The strict payload reader, on the block's own
// payload, must read the same values whenever the lenient one did not find
// the payload short.
#include <zvd/zvd.hpp>
#include <zvd/zvd_decode.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>

#include "config_equal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace b = zvd::blocks;
  const std::span<const std::uint8_t> bytes(data, size);
  auto decoded = b::decode_block(bytes);
  if (!decoded || decoded->outcome != b::DecodedBlock::Outcome::Block) return 0;
  const b::ConfigBlock& block = decoded->block;

  const std::size_t header = block.kind == b::kConfigKind && block.version < 4 ? 6 : 8;
  auto list = block.props;
  auto strict = b::decode_payload(list, bytes.subspan(header, block.length - header - 1), true);
  if (!block.short_payload) {
    if (!strict || !config_equal::same_props(list, block.props)) std::abort();
  }

  b::ConfigBlock copy = block;
  auto encoded = zvd::zvd::encode_block(copy);
  if (!encoded) std::abort();
  auto again = b::decode_block(*encoded);
  if (!again || again->outcome != b::DecodedBlock::Outcome::Block) std::abort();
  if (again->block.short_payload || !config_equal::same_block(again->block, block, {.wire_texts = true})) {
    std::abort();
  }
  b::ConfigBlock second = again->block;
  auto reencoded = zvd::zvd::encode_block(second);
  if (!reencoded || *reencoded != *encoded) std::abort();
  return 0;
}
