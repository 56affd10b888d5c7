#pragma once
// The trace filter of a log tab: the typed text becomes a lower-cased
// pattern, and matching runs in bounded steps so that a trace of millions
// of frames never stalls a frame of the window.

#include <cstddef>

#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

// Frames tested per step.
inline constexpr std::size_t kFilterStepRows = 200'000;

// Tests the next frames against the pending pattern and appends the
// matches; true while frames remain to be tested.
bool filter_trace_rows_step(ZvdLogTab& tab);

}  // namespace haldora::zvd_view

namespace haldora::live {

// Applies the tab's filter text: an empty pattern removes the filter,
// any other restarts matching from the first frame and runs one step.
void set_trace_filter(zvd_view::ZvdLogTab& tab);

}  // namespace haldora::live
