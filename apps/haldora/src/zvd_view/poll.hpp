#pragma once
// The notes a log tab shows about its rows, and the written form of a
// typed start time.

#include <optional>
#include <string>
#include <string_view>

#include "scope/time_jump.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

// The start-time text written again as "%Y-%m-%d %H:%M:%S"; none when the
// log's times are absolute or the text is no such date and time.
std::optional<std::string> normalise_start_time(std::string_view text, bool absolute_times);

// The first implausible step of time between neighbouring rows (not a
// number, over a day forward, over a minute back), or none.
std::optional<scope::TimeJump> trace_time_jump(const Trace& trace);

}  // namespace haldora::zvd_view
