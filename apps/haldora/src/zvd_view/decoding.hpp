#pragma once
// Decoding a log tab's channels with the databases assigned to its buses:
// the start of the tab's decoding job with the decoding set of
// zvd_view/export_selection.hpp.

#include <span>
#include <string_view>

#include "fenwyr_files/export/selection.hpp"
#include "library/entry.hpp"
#include "logs/bus_database_map.hpp"
#include "zvd_view/export_selection.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

inline constexpr std::string_view kDecodingLabel = "Decoding channels…";

// Starts decoding the tab's log with its bus assignment on a job of its
// own; does nothing without a log or while the tab's job runs. A job whose
// thread cannot start ends as Failed on the tab's next poll.
void start_decoding(ZvdLogTab& tab, std::span<const library::LibraryEntry> library);

}  // namespace haldora::zvd_view
