// The key map between two decoding selections.

#include "live/selection.hpp"

#include "zvd/live.hpp"

namespace haldora::live {

std::size_t SignalPlaceHash::operator()(const SignalPlace& place) const noexcept {
  // The shift frees the lowest bit for the list, so the same message number in both lists hashes
  // apart: message 5 gives 10 for list 0 and 11 for list 1.
  std::size_t h = std::hash<std::uint64_t>{}((place.message << 1) ^ place.list);
  h ^= std::hash<std::uint64_t>{}(place.signal) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

// Pairs channels by identity, not position. A channel absent from the new selection gets no entry,
// which remap_channel_key reports as nullopt.
ChannelKeyMap channel_key_map(const fenwyr_files::export_::ExportSelection& old_selection,
                              const fenwyr_files::export_::ExportSelection& new_selection) {
  const zvd::live::LiveChannelMap fresh = zvd::live::live_channel_positions(new_selection);
  const zvd::live::LiveChannelMap before = zvd::live::live_channel_positions(old_selection);
  ChannelKeyMap map;
  map.reserve(before.size());
  for (const auto& [identity, place] : before) {
    const auto found = fresh.find(identity);
    if (found == fresh.end()) continue;
    map.emplace(SignalPlace{place.list, place.entry, place.signal},
                std::pair{found->second.entry, found->second.signal});
  }
  return map;
}

std::optional<ChannelKey> remap_channel_key(const ChannelKeyMap& map, const ChannelKey& key) {
  // Keys of other kinds don't point into the selection and pass unchanged.
  if (key.kind != kChannelCan && key.kind != kChannelLin) return key;
  // This numbering has to match place.list in the map, or lookups miss. If (3, 1) maps to (0, 4),
  // the key becomes message 0, signal 4.
  const std::uint8_t list = key.kind == kChannelCan ? 0 : 1;
  const auto found = map.find(SignalPlace{list, key.message, key.signal});
  if (found == map.end()) return std::nullopt;
  ChannelKey moved = key;  // a CAN key keeps its flag and selector
  moved.message = found->second.first;
  moved.signal = found->second.second;
  return moved;
}

}  // namespace haldora::live
