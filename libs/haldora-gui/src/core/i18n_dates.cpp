#include "haldora/i18n_dates.hpp"

#include <fmt/format.h>

#include <array>

#include "haldora/i18n.hpp"

namespace haldora::i18n::dates {
namespace {

// Each name is its own catalog text: the Chinese program writes months as
// numbers ("12月") and weekdays as one character.
constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
// The English stamp's short month names; the Chinese one writes the number.
constexpr std::array<const char*, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kWeekdays = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
constexpr std::array<const char*, 7> kWeekdayAbbreviations = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace

std::string month_year(int year, unsigned month) {
  if (month < 1 || month > 12) return fmt::format("{:04}", year);
  return fmt::format(fmt::runtime(tr("{month} {year:04}")), fmt::arg("month", tr(kMonths[month - 1])),
                     fmt::arg("year", year));
}

std::string_view weekday_short(unsigned from_monday) {
  return from_monday < kWeekdays.size() ? std::string_view(tr(kWeekdays[from_monday])) : std::string_view{};
}

std::string_view weekday_abbreviation(unsigned from_monday) {
  return from_monday < kWeekdayAbbreviations.size() ? std::string_view(tr(kWeekdayAbbreviations[from_monday]))
                                                    : std::string_view{};
}

Text date_time_text(const std::tm& time, bool seconds) {
  const unsigned month = time.tm_mon >= 0 && time.tm_mon < 12 ? static_cast<unsigned>(time.tm_mon) : 0;
  // The values by position, so that each language puts them in its own
  // order: day, short month name, year, hour, minute, month number, second.
  static constexpr std::string_view kStamp = "{0:02} {1} {2:04} {3:02}:{4:02}";
  static constexpr std::string_view kStampSeconds = "{0:02} {1} {2:04} {3:02}:{4:02}:{6:02}";
  return Text::trf(seconds ? kStampSeconds : kStamp, time.tm_mday, kShortMonths[month], time.tm_year + 1900,
                   time.tm_hour, time.tm_min, month + 1, time.tm_sec);
}

std::string date_time(const std::tm& time, bool seconds) { return date_time_text(time, seconds).str(); }

Text relative_time_text(std::int64_t elapsed) {
  if (elapsed < 60) return Text::tr("just now");
  if (elapsed < 3600) return Text::trf("{} min ago", elapsed / 60);
  if (elapsed < 86400) return Text::trf("{} h ago", elapsed / 3600);
  if (elapsed < 172800) return Text::tr("yesterday");
  return Text::trf("{} days ago", elapsed / 86400);
}

std::string relative_time(std::int64_t elapsed) { return relative_time_text(elapsed).str(); }

}  // namespace haldora::i18n::dates
