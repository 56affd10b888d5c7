#include "zvd_view/poll.hpp"

#include <cmath>

#include <fmt/format.h>

#include "export_options/start_time.hpp"
#include "fenwyr_core/unicode.hpp"

namespace haldora::zvd_view {

namespace {

constexpr double kDaySeconds = 86400.0;
constexpr double kLargestStepBack = -60.0;

}  // namespace

std::optional<std::string> time_jump_note(const Trace& trace) {
  for (std::size_t i = 1; i < trace.size(); ++i) {
    const double d = trace[i].time - trace[i - 1].time;
    if (!std::isnan(d) && d <= kDaySeconds && d >= kLargestStepBack) continue;
    std::string amount;
    if (std::isnan(d)) {
      amount = "an unreadable amount";
    } else if (std::abs(d) >= kDaySeconds) {
      amount = fmt::format("{:.1f} days", d / kDaySeconds);
    } else {
      amount = fmt::format("{:.0f} s", d);
    }
    return fmt::format("The time jumps by {} at row {}, so the data after it may be damaged.", amount, i);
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
