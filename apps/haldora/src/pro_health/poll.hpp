#pragma once
// The GUI side of the Zoz health view's channels, once per frame: the
// export job's outcome becomes a notice, the SSH worker's events become the
// trust question, a remembered user name, a merged daemon log, new check
// rows and error texts, and the window keeps repainting while work runs.

#include <cstdint>
#include <vector>

#include "haldora/gui/context.hpp"
#include "pro_health/state.hpp"

namespace haldora::pro_health {

// The most daemon log entries the view keeps.
inline constexpr std::size_t kMaxLogEntries = 5000;

inline constexpr std::string_view kWorkerStoppedText = "The SSH worker stopped unexpectedly.";

// Adds the journal lines the log has not seen yet: nothing older than the
// newest time taken, nothing taken twice at that time; repeats in a row
// fold into one entry with a count; the oldest entries go beyond the cap.
void merge_daemon_log(ProHealthState& state, const std::vector<DaemonLogLine>& lines);

void poll(ProHealthState& state, gui::GuiContext& context);

}  // namespace haldora::pro_health
