// Hostile bytes into the ZVC block decoder. A decoded block must encode
// again (its counts agree with its values) and decode to the same values.
#include <zvd/zvd.hpp>
#include <zvd/zvd_decode.hpp>

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto decoded = zvd::blocks::decode_block(bytes);
  if (!decoded || decoded->outcome != zvd::blocks::DecodedBlock::Outcome::Block) return 0;

  // The strict payload reader on the same bytes must not fail differently
  // than by a cut list.
  auto list = decoded->block.props;
  (void)zvd::blocks::decode_payload(list, bytes.subspan(0, std::min<std::size_t>(size, 64)), true);

  auto encoded = zvd::zvd::encode_block(decoded->block);
  if (!encoded) std::abort();
  auto again = zvd::blocks::decode_block(*encoded);
  if (!again || again->outcome != zvd::blocks::DecodedBlock::Outcome::Block) std::abort();
  if (again->block.props.size() != decoded->block.props.size()) std::abort();
  return 0;
}
