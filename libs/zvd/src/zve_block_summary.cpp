// What the recovered-configuration check reads of one block.

#include <algorithm>

#include "zve_internal.hpp"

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

// Interim frame reader until the block decoder is linked in here: checks the
// block frame (kind, length, checksum) and reads the configuration block's
// GUID and TimeStampPrecision at their version-8 places.
std::optional<BlockSummary> summarize_block(std::span<const std::uint8_t> b) {
  if (b.size() < 9) return std::nullopt;
  std::size_t kind = b[0] | (b[1] << 8), g = b[4] | (b[5] << 8);
  if (kind == 0 || kind > 47 || g < 9 || g > b.size()) return std::nullopt;
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < g; ++i) sum += b[i];
  if ((sum & 0xFF) != b[g - 1]) return std::nullopt;
  BlockSummary s{g, static_cast<std::uint16_t>(kind), false, false};
  if (kind == 1 && g >= 32) {
    for (int i = 0; i < 16; ++i) s.guid_set |= b[8 + i] != 0;
    s.precision_set = (b[28] | b[29] | b[30] | b[31]) != 0;
  }
  return s;
}

}  // namespace zvd::zve::detail
