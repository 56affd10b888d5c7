/*
 * Scans neighbouring times for the first step outside the accepted limits and words it as a
 * sentence in the current language.
 */
#include "scope/time_jump.hpp"

#include <cmath>

#include <fmt/format.h>

#include "haldora/i18n.hpp"
#include "haldora/i18n_format.hpp"

namespace haldora::scope {

namespace {

constexpr double kDaySeconds = 86'400.0;
constexpr double kLargestStepBack = -60.0;

}  // namespace

// NaN needs its own test because both comparisons are false for it; steps of exactly 86400 s or
// -60 s still pass.
bool implausible_step(double step) { return std::isnan(step) || step > kDaySeconds || step < kLargestStepBack; }

std::optional<TimeJump> first_time_jump(std::span<const double> times) {
  for (std::size_t j = 1; j < times.size(); ++j) {
    const double step = times[j] - times[j - 1];
    // The channel stays empty, so time_jump_text speaks of a row unless the caller fills it in.
    if (implausible_step(step)) return TimeJump{step, j, std::nullopt};
  }
  return std::nullopt;
}

std::string time_jump_amount(double step) {
  if (std::isnan(step)) return i18n::tr("an unreadable amount");
  // The sign is kept: -172800 s gives "-2.0 days".
  if (std::abs(step) >= kDaySeconds) return i18n::trf("{:.1f} days", step / kDaySeconds);
  return fmt::format("{:.0f} s", step);
}

std::string time_jump_text(const TimeJump& jump) {
  const std::string amount = time_jump_amount(jump.step);
  if (jump.channel) {
    return i18n::trf("The time jumps by {} in channel '{}' at sample {}, so the data after it may be damaged.",
                     amount, *jump.channel, jump.at);
  }
  return i18n::trf("The time jumps by {} at row {}, so the data after it may be damaged.", amount, jump.at);
}

}  // namespace haldora::scope
