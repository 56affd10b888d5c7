#include "zvd_view/poll.hpp"

#include "export_options/start_time.hpp"
#include "fenwyr_core/unicode.hpp"

namespace haldora::zvd_view {

std::optional<scope::TimeJump> trace_time_jump(const Trace& trace) {
  for (std::size_t i = 1; i < trace.size(); ++i) {
    const double step = trace[i].time - trace[i - 1].time;
    if (scope::implausible_step(step)) return scope::TimeJump{step, i, std::nullopt};
  }
  return std::nullopt;
}

std::optional<std::string> normalise_start_time(std::string_view text, bool absolute_times) {
  if (absolute_times) return std::nullopt;
  // The export window's reading of a start time, so the viewer and every
  // export step agree on what is a valid time.
  if (!export_options::parse_start_time(text)) return std::nullopt;
  return std::string(fenwyr_core::unicode::trim(text));
}

}  // namespace haldora::zvd_view
