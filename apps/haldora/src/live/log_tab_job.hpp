#pragma once
// A log tab's job result, applied on the GUI thread: the log with its rows
// and summary, a fresh bus database assignment, the proposed start time,
// the status line, the notes about damage, corrections and time jumps, and
// the decoded channels; then the trace filter runs again over the new rows.

#include <string_view>

#include "haldora/gui/context.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::live {

// What a tab shows for a job that ended without sending its result.
inline constexpr std::string_view kWorkerStoppedUnexpectedly = "The worker stopped unexpectedly";

// Takes the tab's job result when it has arrived and applies it; a job gone
// without one reads kWorkerStoppedUnexpectedly. While the job runs the next
// frame comes within 20 ms through `context` (when given), so that its
// progress moves without any input.
void poll_log_tab_job(zvd_view::ZvdLogTab& tab, gui::GuiContext* context = nullptr);

}  // namespace haldora::live
