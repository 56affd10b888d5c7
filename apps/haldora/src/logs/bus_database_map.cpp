#include "logs/bus_database_map.hpp"

#include <algorithm>

namespace haldora::logs {

namespace {

constexpr std::array<std::uint8_t, 4> kDefaultCanBuses{0, 1, 2, 3};
constexpr std::array<std::uint8_t, 2> kDefaultLinBuses{0, 1};

}  // namespace

BusDatabaseMap new_bus_database_map(std::span<const std::uint8_t> can_buses, std::span<const std::uint8_t> lin_buses) {
  if (can_buses.empty() && lin_buses.empty()) {
    can_buses = kDefaultCanBuses;
    lin_buses = kDefaultLinBuses;
  }
  BusDatabaseMap map;
  map.entries.reserve(can_buses.size() + lin_buses.size());
  for (const std::uint8_t bus : can_buses) map.entries.push_back({{}, false, bus});
  for (const std::uint8_t bus : lin_buses) map.entries.push_back({{}, true, bus});
  return map;
}

void carry_over_databases(BusDatabaseMap& next, const BusDatabaseMap& previous) {
  for (BusDatabaseEntry& entry : next.entries) {
    const auto old = std::ranges::find_if(previous.entries, [&entry](const BusDatabaseEntry& e) {
      return e.is_lin == entry.is_lin && e.bus_number == entry.bus_number;
    });
    // The vectors own their strings: the copy shares nothing with the old map.
    if (old != previous.entries.end()) entry.databases = old->databases;
  }
  next.library_tree = clone_library_tree_state(previous.library_tree);
}

library::tree::LibraryTreeState clone_library_tree_state(const library::tree::LibraryTreeState& state) {
  library::tree::LibraryTreeState copy = state;
  // The drawing's cache holds on to the databases it was made from; the
  // copy makes its own on its first frame instead of sharing them.
  copy.cache = {};
  return copy;
}

}  // namespace haldora::logs
