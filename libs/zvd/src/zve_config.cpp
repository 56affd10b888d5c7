// The check made on the configuration recovered from a log whose session
// header sat in sector 1: with the header there, nothing else tells a right
// key from a wrong one whose padding happened to pass.

#include <cstring>

#include "zve_internal.hpp"

namespace zvd::zve::detail {

bool recovered_config_valid(std::span<const std::uint8_t> data) {
  if (data.size() < 4) return false;
  std::uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = (length << 8) | data[static_cast<std::size_t>(i)];
  if (length == 0 || length > data.size() - 4) return false;

  std::span<const std::uint8_t> blocks = data.subspan(4, length);
  std::size_t used = 0;
  bool first = true;
  while (used < blocks.size()) {
    auto block = summarize_block(blocks.subspan(used));
    if (!block || block->length < 1 || block->length > blocks.size() - used) return false;
    if (first && (block->kind != 1 || !block->guid_set || !block->precision_set)) return false;
    first = false;
    used += block->length;
  }
  return true;
}

}  // namespace zvd::zve::detail
