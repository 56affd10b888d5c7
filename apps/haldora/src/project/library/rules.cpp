/*
 * Works on plain values and touches no state but the label set the caller passes in: one function
 * picks a path label not used before, the other decides whether a channel reference survives a
 * removal.
 */
#include "project/library/rules.hpp"

#include <algorithm>

namespace haldora::project::library {

std::filesystem::path unique_path_label(std::set<std::filesystem::path>& used, std::string_view primary,
                                        std::string_view fallback) {
  const std::filesystem::path base(primary.empty() ? fallback : primary);
  if (used.insert(base).second) return base;
  // With "a.dbc" already in `used` and the fallback "b", the label becomes "a.dbc (b)".
  std::filesystem::path label(base.native() + " (" + std::string(fallback) + ")");
  used.insert(label);
  return label;
}

bool keeps_channel_reference(const ExportChannelRef& reference, std::span<const std::string> names,
                             std::string_view file_name, std::uint8_t bus_kind, std::uint8_t bus_index,
                             std::uint32_t identifier) {
  // An empty list names nothing to remove, so the reference stays whatever its kind.
  if (names.empty()) return true;
  bool kind_matches = false;
  if (reference.ref_kind == 0) {
    // Reference kind 0 stands for both CAN kinds, so a CAN FD removal drops the same references as
    // a CAN one.
    kind_matches = bus_kind == kRemovalCan || bus_kind == kRemovalCanFd;
  } else if (reference.ref_kind == 1) {
    kind_matches = bus_kind == kRemovalLin;
  } else {
    return true;  // neither a DBC nor an LDF reference
  }
  // The name list is searched last, after the cheap comparisons.
  const bool drop = kind_matches && reference.bus_index == bus_index && reference.message_id == identifier &&
                    reference.file_name == file_name &&
                    std::ranges::find(names, reference.signal_name) != names.end();
  return !drop;
}

}  // namespace haldora::project::library
