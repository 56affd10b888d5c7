#pragma once
// Following decoded channels from one decoding selection to the next. The
// keys of bus signals are positions in the selection, so a change of the
// project's databases can move a signal; the live view and the worker map
// every position both selections share to its new place.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>

#include "fenwyr_files/export/selection.hpp"
#include "live/texts.hpp"

namespace haldora::live {

// A signal's place in a selection: its list (0 CAN messages, 1 LIN frames),
// the entry's position in that list and the signal's position in the entry.
struct SignalPlace {
  std::uint8_t list = 0;
  std::uint64_t message = 0;
  std::uint64_t signal = 0;
  friend bool operator==(const SignalPlace&, const SignalPlace&) = default;
};

struct SignalPlaceHash {
  std::size_t operator()(const SignalPlace& place) const noexcept;
};

// Old place -> (new message position, new signal position), for every signal
// both selections hold.
using ChannelKeyMap = std::unordered_map<SignalPlace, std::pair<std::uint64_t, std::uint64_t>, SignalPlaceHash>;

ChannelKeyMap channel_key_map(const fenwyr_files::export_::ExportSelection& old_selection,
                              const fenwyr_files::export_::ExportSelection& new_selection);

// The key under the new selection; a logger channel keeps its key, a bus
// signal the new selection lacks has none.
std::optional<ChannelKey> remap_channel_key(const ChannelKeyMap& map, const ChannelKey& key);

// One step of moving an ordered map's entries over to the new selection:
// takes entries from the front of `rest` until one survives and hands it
// back as a node already carrying its new key (insert it into the new map);
// the entries passed over are dropped. Empty once `rest` is.
template <class Map>
typename Map::node_type remap_rows_step(Map& rest, const ChannelKeyMap& map) {
  while (!rest.empty()) {
    typename Map::node_type node = rest.extract(rest.begin());
    if (std::optional<ChannelKey> key = remap_channel_key(map, node.key())) {
      node.key() = *key;
      return node;
    }
  }
  return {};
}

// The whole map moved over; the stored values themselves are not copied.
template <class Map, class Step>
void remap_rows(Map& rows, const ChannelKeyMap& map, Step step) {
  Map rest = std::exchange(rows, Map{});
  while (typename Map::node_type node = step(rest, map)) rows.insert(std::move(node));
}

}  // namespace haldora::live
