#pragma once
// A step of time between neighbouring samples (of one channel) or rows (of
// a log's trace) that no logger makes: not a number, more than a day
// forward or more than a minute back. The facts are kept, not the sentence,
// so the note is written in the language shown when it is drawn.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace haldora::scope {

struct TimeJump {
  double step = 0.0;    // seconds; not a number when it cannot be read
  std::size_t at = 0;   // the index of the sample or row after the step
  // The channel the samples belong to; none for a trace's rows.
  std::optional<std::string> channel;

  bool operator==(const TimeJump&) const = default;
};

// True for a step between neighbours that no logger makes.
bool implausible_step(double step);

// The first implausible step between neighbouring times, or none.
std::optional<TimeJump> first_time_jump(std::span<const double> times);

// "1.2 days", "-80 s" or "an unreadable amount", in the current language.
std::string time_jump_amount(double step);

// The note on the jump in the current language: the channel's sentence
// names the channel and the sample, the trace's the row.
std::string time_jump_text(const TimeJump& jump);

}  // namespace haldora::scope
