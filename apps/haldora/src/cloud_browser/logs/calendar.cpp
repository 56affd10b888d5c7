#include "cloud_browser/logs/calendar.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ctime>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_dates.hpp"

namespace haldora::cloud_browser::logs::calendar {

namespace wf = editors::winforms;
using namespace std::chrono;

namespace {


constexpr ImU32 kAccent = wf::rgb(0x1DA099);
constexpr ImU32 kHover = wf::rgb(0xB4DEDB);

Date first_of(Date day) { return day.year() / day.month() / std::chrono::day{1}; }

unsigned days_in_month(Date first) {
  const year_month next = (first.year() / first.month()) + months{1};
  if (!next.ok()) return 31;
  return static_cast<unsigned>((sys_days{next / std::chrono::day{1}} - sys_days{first}).count());
}

bool month_button(gui::DrawArea& area, const ImRect& cell, std::string_view caption, std::string_view hover,
                  std::string_view salt) {
  wf::ButtonStyle style;
  style.text = caption;
  const ImRect rect({cell.Min.x + 1.0f, cell.Min.y + 1.0f}, {cell.Max.x - 1.0f, cell.Max.y - 1.0f});
  gui::DrawArea child = area.child(rect, area.make_id(salt));
  const gui::Response response = wf::button(child, style, rect);
  wf::hover_tooltip(response, hover);
  return response.clicked;
}

}  // namespace

Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
         std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

Date month_shown(std::optional<Date> calendar_month, std::optional<Date> selected_day, Date today) {
  if (calendar_month) return first_of(*calendar_month);
  if (selected_day) return first_of(*selected_day);
  return first_of(today);
}

unsigned weekday_from_monday(Date day) { return (weekday{sys_days{day}}.c_encoding() + 6) % 7; }

unsigned week_rows(Date month_first) {
  return (days_in_month(month_first) + weekday_from_monday(month_first) + 6) / 7;
}

float height(Date month_first) { return static_cast<float>(week_rows(month_first) + 2) * kCellHeight; }

std::string month_title(Date month_first) {
  return i18n::dates::month_year(static_cast<int>(month_first.year()), static_cast<unsigned>(month_first.month()));
}

void show(gui::DrawArea& area, CloudBrowserState& state, std::span<const Date> days, std::optional<Date>& picked,
          Date today) {
  gui::GuiContext& context = area.context();
  const Date shown = month_shown(state.shown_month, state.selected_day, today);
  const ImVec2 o = area.rect().Min;
  const auto cell_at = [&](unsigned column, unsigned row) {
    return ImRect({o.x + column * kCellWidth, o.y + row * kCellHeight},
                  {o.x + (column + 1) * kCellWidth, o.y + (row + 1) * kCellHeight});
  };

  // The header: paging buttons and the month's title.
  if (month_button(area, cell_at(0, 0), "‹", i18n::tr("Previous month"), "calendar-previous")) {
    const year_month before = (shown.year() / shown.month()) - months{1};
    state.shown_month = before / std::chrono::day{1};
  }
  if (month_button(area, cell_at(6, 0), "›", i18n::tr("Next month"), "calendar-next")) {
    const year_month after = (shown.year() / shown.month()) + months{1};
    state.shown_month = after / std::chrono::day{1};
  }
  // Texts of 12 and 11 pixels, in the form faces (whose sizes are points).
  const gui::FontId bold = wf::form_font(context, wf::FormFontFamily::SegoeUiBold, 9.0f);
  const gui::FontId regular = wf::form_font(context, wf::FormFontFamily::SegoeUi, 9.0f);
  const gui::FontId small = wf::form_font(context, wf::FormFontFamily::SegoeUi, 8.25f);
  const auto centred = wf::alignment(wf::kAlignCentre, wf::kAlignCentre);
  // The title leaves the paging buttons their clicks: it is painted only.
  wf::paint_text_aligned(area, {{o.x + kCellWidth, o.y}, {o.x + kWidth - kCellWidth, o.y + kCellHeight}},
                         month_title(shown), bold, wf::rgb(0x000000), centred);

  // The weekday row and the line under it.
  for (unsigned c = 0; c < 7; ++c) {
    wf::paint_text_aligned(area, cell_at(c, 1), i18n::dates::weekday_short(c), small, wf::rgb(0x6D6D6D), centred);
  }
  area.painter().AddRectFilled({o.x, o.y + 44.0f}, {o.x + kWidth, o.y + 45.0f}, wf::rgb(0xDCDCDC));

  // The days of the month.
  const sys_days start = sys_days{shown} - std::chrono::days{weekday_from_monday(shown)};
  for (unsigned i = 0; i < 42; ++i) {
    const Date d{start + std::chrono::days{i}};
    if (d.year() != shown.year() || d.month() != shown.month()) continue;
    const ImRect whole = cell_at(i % 7, i / 7 + 2);
    const ImRect cell({whole.Min.x + 1.0f, whole.Min.y + 1.0f}, {whole.Max.x - 1.0f, whole.Max.y - 1.0f});
    const bool has_logs = std::binary_search(days.begin(), days.end(), d);
    const bool selected = state.selected_day == d;
    bool hovered = false;
    if (has_logs) {
      const gui::Response response =
          gui::interact(area, cell, area.make_id("calendar-day", static_cast<std::uint64_t>(sys_days{d}.time_since_epoch().count())),
                        gui::Sense::Click);
      hovered = response.hovered;
      if (response.clicked) picked = d;
    }
    if (selected) {
      area.painter().AddRectFilled(cell.Min, cell.Max, kAccent);
    } else if (hovered) {
      area.painter().AddRectFilled(cell.Min, cell.Max, kHover);
    }
    if (d == today) area.painter().AddRect(cell.Min, cell.Max, kAccent);
    const std::string number = std::to_string(static_cast<unsigned>(d.day()));
    const ImU32 colour = selected ? wf::rgb(0xFFFFFF) : has_logs ? wf::rgb(0x000000) : wf::rgb(0xC0C0C0);
    wf::paint_text_aligned(area, cell, number, selected ? bold : regular, colour, centred);
  }
  if (picked) ImGui::CloseCurrentPopup();
}

}  // namespace haldora::cloud_browser::logs::calendar
