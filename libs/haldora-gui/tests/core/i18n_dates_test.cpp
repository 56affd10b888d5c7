// Dates, weekdays and relative times in each language.

#include "haldora/i18n_dates.hpp"

#include <gtest/gtest.h>

#include "haldora/i18n.hpp"

namespace {

using haldora::i18n::LanguageGuard;
using haldora::i18n::UiLanguage;
namespace dates = haldora::i18n::dates;

// std::tm counts years from 1900 and months from 0, so 5 May 2024 is stored as year 124 and month
// 4. The weekday field stays 0 and is not computed.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(I18nDates, EachLanguageWritesItsOwnForm) {
  struct Case {
    UiLanguage language;
    std::string month_year, monday, sunday, stamp, stamp_seconds, tuesday_before_a_date, sunday_before_a_date;
  };
  const Case cases[] = {
      {UiLanguage::English, "December 2026", "Mo", "Su", "05 May 2024 09:07", "05 May 2024 09:07:03", "Tue", "Sun"},
      {UiLanguage::Chinese, "2026年12月", "一", "日", "2024年5月5日 09:07", "2024年5月5日 09:07:03", "周二", "周日"},
  };
  for (const Case& c : cases) {
    const LanguageGuard speak(c.language);
    EXPECT_EQ(dates::month_year(2026, 12), c.month_year);
    // Weekdays are numbered from Monday as 0 to Sunday as 6, unlike tm_wday, where 0 is Sunday. 7
    // is the first number outside and gives an empty text.
    EXPECT_EQ(dates::weekday_short(0), c.monday);
    EXPECT_EQ(dates::weekday_short(6), c.sunday);
    EXPECT_EQ(dates::weekday_short(7), "");
    EXPECT_EQ(dates::weekday_abbreviation(1), c.tuesday_before_a_date);
    EXPECT_EQ(dates::weekday_abbreviation(6), c.sunday_before_a_date);
    EXPECT_EQ(dates::weekday_abbreviation(7), "");
    EXPECT_EQ(dates::date_time(at(2024, 5, 5, 9, 7, 3)), c.stamp);
    EXPECT_EQ(dates::date_time(at(2024, 5, 5, 9, 7, 3), true), c.stamp_seconds);
  }
}

// A stamp made while one language is shown reads in the other after a switch.
TEST(I18nDates, StampKeptAsTextFollowsTheLanguage) {
  haldora::i18n::Text stamp, with_seconds;
  {
    const LanguageGuard english(UiLanguage::English);
    // The texts are made inside the English scope but outlive it, so they must hold enough to be
    // written in another language later.
    stamp = dates::date_time_text(at(2023, 11, 14, 23, 13, 20));
    with_seconds = dates::date_time_text(at(2023, 11, 14, 23, 13, 20), true);
    EXPECT_EQ(stamp.str(), "14 Nov 2023 23:13");
  }
  const LanguageGuard chinese(UiLanguage::Chinese);
  EXPECT_EQ(stamp.str(), "2023年11月14日 23:13");
  EXPECT_EQ(with_seconds.str(), "2023年11月14日 23:13:20");
  // The English form stays available whichever language is current.
  EXPECT_EQ(with_seconds.english(), "14 Nov 2023 23:13:20");
}

TEST(I18nDates, RelativeTimesByLanguage) {
  struct Case {
    std::int64_t seconds;
    const char* english;
    const char* chinese;
  };
  // The rows sit on both sides of each limit: 60 seconds, one hour, one day and two days. Parts of
  // a unit are dropped, so 3599 seconds are 59 minutes, and a negative age counts as just now.
  const Case cases[] = {
      {-5, "just now", "刚刚"},          {59, "just now", "刚刚"},         {60, "1 min ago", "1 分钟前"},
      {3599, "59 min ago", "59 分钟前"}, {3600, "1 h ago", "1 小时前"},    {86399, "23 h ago", "23 小时前"},
      {86400, "yesterday", "昨天"},      {172799, "yesterday", "昨天"},    {172800, "2 days ago", "2 天前"},
  };
  for (const Case& c : cases) {
    {
      const LanguageGuard speak(UiLanguage::English);
      EXPECT_EQ(dates::relative_time(c.seconds), c.english) << c.seconds;
    }
    // The English guard has ended by now, so the two guards follow one another and do not nest.
    const LanguageGuard speak(UiLanguage::Chinese);
    EXPECT_EQ(dates::relative_time(c.seconds), c.chinese) << c.seconds;
  }
}

}  // namespace
