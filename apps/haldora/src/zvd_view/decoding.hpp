#pragma once
// Decoding a log tab's channels with the databases assigned to its buses:
// the decoding set made from the bus assignment and the library, and the
// start of the tab's decoding job.

#include <span>
#include <string_view>

#include "fenwyr_files/export/selection.hpp"
#include "library/entry.hpp"
#include "logs/bus_database_map.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

inline constexpr std::string_view kDecodingLabel = "Decoding channels…";

// The messages and LIN frames to decode, per bus in bus order, with the
// taken signals (and a taken multiplexed signal's multiplexor). A database
// missing from the library or of a kind that does not fit its bus, and
// messages or signals it lacks, contribute nothing.
fenwyr_files::export_::ExportSelection build_export_selection(std::span<const logs::BusDatabaseEntry> buses,
                                                              std::span<const library::LibraryEntry> library);

// Starts decoding the tab's log with its bus assignment on a job of its
// own; does nothing without a log or while the tab's job runs. A job whose
// thread cannot start ends as Failed on the tab's next poll.
void start_decoding(ZvdLogTab& tab, std::span<const library::LibraryEntry> library);

}  // namespace haldora::zvd_view
