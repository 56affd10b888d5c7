#pragma once
// A log tab's job result, applied on the GUI thread: the rows, the bus
// database assignment, the status line, the notes about damage,
// corrections and time jumps, and the decoded channels.

#include <optional>
#include <string>
#include <string_view>

#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

// What a tab's job sends: Loaded, Channels (the decoded channels), Exported
// (a status text) or Failed.
using ViewerJobResult = LogJobMessage;

// Takes the tab's job result when it has arrived and applies it; a job gone
// without one counts as failed.
void poll_viewer_job(ZvdLogTab& tab);

// The start-time text written again as "%Y-%m-%d %H:%M:%S"; none when the
// log's times are absolute or the text is no such date and time.
std::optional<std::string> normalise_start_time(std::string_view text, bool absolute_times);

// The note on the first implausible step of time between neighbouring
// rows (not a number, over a day forward, over a minute back), or none.
std::optional<std::string> time_jump_note(const Trace& trace);

}  // namespace haldora::zvd_view

namespace haldora::live {
// The log viewer's name for the same step.
inline void poll_log_tab_job(zvd_view::ZvdLogTab& tab) { zvd_view::poll_viewer_job(tab); }
}  // namespace haldora::live
