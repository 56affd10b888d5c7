#pragma once
// The decoding set of a log: the messages and signals taken from the
// databases assigned to its buses, looked up in the database library. The
// viewer's decoding and export and the logs pane's conversions all build it
// here.

#include <span>

#include "fenwyr_files/export/selection.hpp"
#include "library/entry.hpp"
#include "logs/bus_database_map.hpp"

namespace haldora::zvd_view {

// For each bus and each of its databases, in order: the library database of
// that path (component by component) whose kind fits the bus; each taken
// message found in it adds the taken signals (and, for a taken multiplexed
// signal, the message's multiplexor) on the bus. What the library or the
// database lacks is skipped.
fenwyr_files::export_::ExportSelection build_export_selection(std::span<const logs::BusDatabaseEntry> buses,
                                                              std::span<const library::LibraryEntry> library);

}  // namespace haldora::zvd_view
