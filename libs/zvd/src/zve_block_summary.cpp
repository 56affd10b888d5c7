// What the recovered-configuration check reads of one block.

#include <algorithm>

#include "zve_internal.hpp"
#include "zvd/zvd_decode.hpp"

namespace zvd::zve::detail {

BlockSummary summary_of(const blocks::ConfigBlock& block) {
  BlockSummary s;
  s.length = block.length;
  s.kind = block.kind;
  if (auto i = blocks::find_prop(block.props, "GUID")) {
    const auto& prop = block.props[*i];
    const auto* guid = prop.value.get_if<blocks::Guid>();
    s.guid_set = prop.kind == blocks::kGuid && guid != nullptr &&
                 std::ranges::any_of(*guid, [](std::uint8_t b) { return b != 0; });
  }
  // Integer kinds as they are, floating kinds truncated toward zero (negative
  // values 0); texts, lists and GUIDs are no precision at all.
  if (const auto* v = blocks::get_value(block.props, "TimeStampPrecision")) {
    s.precision_set = blocks::is_numeric(*v) && blocks::integer_view(*v) != 0;
  }
  return s;
}

std::optional<BlockSummary> summarize_block(std::span<const std::uint8_t> bytes) {
  // No block (kind 0 or above 47), a checksum mismatch and a block error all
  // end the check.
  auto decoded = blocks::decode_block(bytes);
  if (!decoded || decoded->outcome != blocks::DecodedBlock::Outcome::Block) return std::nullopt;
  return summary_of(decoded->block);
}

}  // namespace zvd::zve::detail
