#pragma once
// The month calendar under the logs pane's day button: one month with its
// paging buttons, the days with logs to pick from, today and the selected
// day marked. Weeks start on Monday; names are English whatever the locale.

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "cloud_browser/state.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::cloud_browser::logs::calendar {

using Date = std::chrono::year_month_day;

inline constexpr float kCellWidth = 30.0f;
inline constexpr float kCellHeight = 22.0f;
inline constexpr float kWidth = 7.0f * kCellWidth;

// The computer's local date.
Date local_today();

// The month shown: the stored month, else the selected day's, else today's.
Date month_shown(std::optional<Date> calendar_month, std::optional<Date> selected_day, Date today);

// Monday 0 … Sunday 6.
unsigned weekday_from_monday(Date day);

// The week rows the month needs.
unsigned week_rows(Date month_first);

// (week rows + 2) × 22.
float height(Date month_first);

// "%B %Y" with the English month name.
std::string month_title(Date month_first);

// Draws the calendar at the area's top-left corner. The paging buttons store
// the month in the state; a picked day is written to `picked`, and the
// innermost pop-up is closed.
void show(gui::DrawArea& area, CloudBrowserState& state, std::span<const Date> days, std::optional<Date>& picked,
          Date today = local_today());

}  // namespace haldora::cloud_browser::logs::calendar
