/*
 * Works out the rows of the bus question: bus_list gives the buses to offer, bus_selection_indices
 * picks those with a conflicting database, and mark_bus_selection joins both into rows. Nothing
 * here changes the project.
 */
#include "project/bus_selection.hpp"

#include <algorithm>

#include "project/bus_links.hpp"

namespace haldora::project {

std::vector<std::uint8_t> bus_list(std::uint8_t database_kind) {
  if (database_kind == 2) return {0, 1};
  if (database_kind == 3) return {};
  return {0, 1, 2, 3};
}

std::vector<std::uint8_t> bus_selection_indices(std::span<const std::uint8_t> buses,
                                                const haldora_model::project::Project& project, BusKind kind,
                                                std::string_view name) {
  const bool lin = kind == BusKind::Lin;
  std::vector<std::uint8_t> ticked;
  for (const std::uint8_t bus : buses) {
    // Module databases count as well. If `name` itself is already linked to the bus, it matches
    // itself and ticks the bus, provided it has messages.
    const std::vector<std::string> linked = ::haldora::library::database_names_for_bus(project, lin, bus, true);
    // A linked database missing from the project has no messages, so it
    // shares none.
    if (std::ranges::any_of(linked, [&](const std::string& other) {
          return ::haldora::library::databases_conflict(project, other, name, lin);
        }))
      ticked.push_back(bus);
  }
  return ticked;
}

std::vector<LinkRow> mark_bus_selection(std::span<const std::uint8_t> buses, std::span<const std::uint8_t> ticked) {
  std::vector<LinkRow> rows;
  rows.reserve(buses.size());
  // Buses 0 to 3 with only 2 ticked give four rows, the third one true.
  for (const std::uint8_t bus : buses) rows.push_back({bus, std::ranges::find(ticked, bus) != ticked.end()});
  return rows;
}

}  // namespace haldora::project
