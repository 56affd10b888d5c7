/*
 * Maps each selected signal of an export selection to its place there, so that a live channel can
 * be found by what it is. Messages go in as list 0 and frames as list 1, and the hash covers the
 * same fields that the builder fills in.
 */
#include "zvd/live.hpp"

#include <map>
#include <tuple>

namespace zvd::live {

std::size_t LiveChannelKeyHash::operator()(const LiveChannelKey& k) const noexcept {
  std::size_t h = std::hash<std::string_view>{}(k.name);
  auto mix = [&](std::uint64_t v) { h ^= std::hash<std::uint64_t>{}(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
  // Byte-wide fields fill separate bits below the identifier: 0x123, list 1, kind 255, bus 2 give
  // 0x12301FF02.
  mix((std::uint64_t{k.identifier} << 24) | (std::uint64_t{k.list} << 16) |
      (std::uint64_t{k.message_kind} << 8) | k.bus);
  mix(k.occurrence);
  return h;
}

LiveChannelMap live_channel_positions(const fenwyr_files::export_::ExportSelection& selection) {
  LiveChannelMap result;
  // (list, entry position, signal name) -> signals of that name met so far.
  std::map<std::tuple<std::uint8_t, std::uint64_t, std::string_view>, std::uint64_t> seen;
  auto add = [&](std::uint8_t list, std::uint64_t p, std::uint64_t s, std::string_view name,
                 std::uint32_t id, std::uint8_t kind, std::uint8_t bus) {
    std::uint64_t& count = seen[{list, p, name}];
    // Equal names within one entry get occurrence 0, 1 and so on. The count restarts per entry, so
    // a later entry with an equal key replaces the earlier position.
    const LiveChannelKey key{name, id, list, kind, bus, count++};
    result.insert_or_assign(key, LiveChannelPosition{p, list, s});
  };
  for (std::uint64_t p = 0; p < selection.messages.size(); ++p) {
    const auto& e = selection.messages[p];
    for (std::uint64_t s = 0; s < e.selected.size(); ++s) {
      add(0, p, s, e.selected[s].Name, e.identifier(), e.kind(), e.bus);
    }
  }
  for (std::uint64_t p = 0; p < selection.frames.size(); ++p) {
    const auto& f = selection.frames[p];
    for (std::uint64_t s = 0; s < f.selected.size(); ++s) {
      add(1, p, s, f.selected[s].Name, f.identifier(), 255, f.bus);
    }
  }
  return result;
}

}  // namespace zvd::live
