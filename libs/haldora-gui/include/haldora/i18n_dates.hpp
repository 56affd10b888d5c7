#pragma once
// Dates and times as the user's language writes them: month and weekday
// names, day-month-year stamps and "3 days ago" texts. The texts come from
// the translation catalog like every other text, so the calling thread's
// language decides (English: "28 Dec 2026 14:05", "December 2026", "Mo";
// Chinese: "2026年12月28日 14:05", "2026年12月", "一").

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "haldora/i18n_text.hpp"

namespace haldora::i18n::dates {

// "December 2026"; `month` 1 to 12 (another value gives the year alone).
std::string month_year(int year, unsigned month);

// The short weekday name of a calendar's column header, Monday first
// (`from_monday` 0 to 6; another value gives "").
std::string_view weekday_short(unsigned from_monday);
// The weekday's abbreviation written before a date ("Tue", "周二"),
// `from_monday` as above.
std::string_view weekday_abbreviation(unsigned from_monday);

// "28 Dec 2026 14:05" (with ":09" seconds when asked) from the broken-down
// time as given (local or UTC, as the caller chose).
std::string date_time(const std::tm& time, bool seconds = false);
// The same, kept to be written out in the language shown when it is drawn.
Text date_time_text(const std::tm& time, bool seconds = false);

// "just now" (under a minute, a time in the future included), "{} min ago",
// "{} h ago", "yesterday" (under two days), "{} days ago".
std::string relative_time(std::int64_t elapsed_seconds);
// The same, kept to be written out in the language shown when it is drawn.
Text relative_time_text(std::int64_t elapsed_seconds);

}  // namespace haldora::i18n::dates
