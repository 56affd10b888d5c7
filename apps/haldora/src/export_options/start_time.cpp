/*
 * Handles a log start time as text: it proposes one from the file, lets the user edit it and reads
 * it back. The text in StartTimeEntry is the one shared state: propose_start_time fills it,
 * start_time_row edits it in place, and parse_start_time decides whether it counts.
 * format_start_time writes the shape the parser accepts, so a proposal with a four-digit year
 * reads back to the same second.
 */
#include "export_options/start_time.hpp"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "export_options/colours.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/text_box.hpp"
#include "haldora/i18n.hpp"
#include "platform/time_zone.hpp"

namespace haldora::export_options {

namespace wf = editors::winforms;
namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr std::string_view kNoStampWarning =
    "⚠ The file name has no start time (yyyyMMdd_HHmmss), so absolute timestamps can't be known. Check the start "
    "time below before exporting.";
constexpr std::string_view kProposedNote = "Proposed from the file's modification time, which is when logging ended.";
constexpr std::string_view kRowLabel = "Log start time";
constexpr std::string_view kHint = "YYYY-MM-DD HH:MM:SS";

constexpr float kRowHeight = 20.0f;
constexpr float kLabelWidth = 90.0f;
constexpr float kBoxWidth = 150.0f;
constexpr float kGap = 6.0f;

gui::FontId notice_font(gui::DrawArea& area) {
  return wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
}

// A wrapped text across the rest of the area's width at its cursor; the
// cursor moves below it.
void paragraph(gui::DrawArea& area, std::string_view text, ImU32 colour) {
  const ImVec2 at = area.cursor();
  // At least 40 wide, so a cursor near or past the right edge still gives a usable wrapping width
  // instead of a tiny or negative one.
  const float width = std::max(40.0f, area.rect().Max.x - at.x);
  // Laid out first to learn the wrapped height, which sizes the caption's rectangle and the cursor
  // step.
  const auto laid = wf::layout_text(area.context(), text, notice_font(area), colour, true, width);
  wf::paint_caption(area, ImRect(at, {at.x + width, at.y + laid.size.y}), text, colour);
  area.set_cursor({at.x, at.y + laid.size.y + 4.0f});
}

}  // namespace

StartTimeEntry propose_start_time(const fs::path& log, bool name_has_start_time) {
  if (name_has_start_time) return {};
  std::error_code error;
  const fs::file_time_type modified = fs::last_write_time(log, error);
  if (error) return {"", true};
  // File times count from the file clock's own epoch, so they are converted to system time before
  // any zone offset applies. The fraction of a second is dropped: 10:00:05.9 becomes 10:00:05.
  const sys_seconds utc = time_point_cast<seconds>(file_clock::to_sys(modified));
  // The zone's rules at that instant, so a time after a daylight-saving
  // change reads as the clock on the wall showed it.
  const local_seconds local{utc.time_since_epoch() + platform::time_zone::utc_offset_at(utc)};
  return {format_start_time(local), true};
}

// Checks the length, then each character against the shape, then the ranges. Each step relies on
// the one before it.
std::optional<local_seconds> parse_start_time(std::string_view text) {
  text = fenwyr_core::unicode::trim(text);
  constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd";
  // Must come before the loop, which indexes the text by the shape's length. It also refuses
  // unpadded fields such as "2024-1-05 10:00:00".
  if (text.size() != shape.size()) return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' takes one ASCII digit and everything else must match exactly, so "2024/01/05 10:00:00"
    // fails at index 4.
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return std::nullopt;
  }
  // Reads digits without checking them, since the loop above has proved them. With at most four
  // digits the int cannot overflow: "2024" builds up as 2, 20, 202, 2024.
  const auto number = [&](std::size_t at, std::size_t length) {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  // std::chrono::day is spelled out because the variable being declared already hides the short
  // name.
  const year_month_day day{year(number(0, 4)), month(static_cast<unsigned>(number(5, 2))),
                           std::chrono::day(static_cast<unsigned>(number(8, 2)))};
  const int hour = number(11, 2);
  const int minute = number(14, 2);
  const int second = number(17, 2);
  // The day is tested before it is converted below: 2023-02-29 is refused here instead of rolling
  // over into March. A leap second written as 60 is refused too.
  if (!day.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return local_days(day) + hours(hour) + minutes(minute) + seconds(second);
}

std::string format_start_time(local_seconds time) {
  // Rounds down, not toward zero, so the time of day is never negative: one second before
  // 1970-01-01 gives 1969-12-31 and 23:59:59.
  const local_days days = floor<std::chrono::days>(time);
  const year_month_day day(days);
  const hh_mm_ss<seconds> clock(time - days);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count());
}

float start_time_row(StartTimeEntry& entry, gui::DrawArea& area, ImVec2 at) {
  const gui::FontId font = notice_font(area);
  wf::paint_text_aligned(area, ImRect(at, {at.x + kLabelWidth, at.y + kRowHeight}), i18n::tr(kRowLabel), font,
                         wf::rgb(0x000000), wf::alignment(0, 1));
  const ImVec2 box_at{at.x + kLabelWidth + kGap, at.y};
  wf::TextBoxStyle style;
  // The box edits the entry's own string through this pointer, so there is no copy to write back.
  style.text = &entry.text;
  style.hint = kHint;
  wf::text_box(area, style, ImRect(box_at, {box_at.x + kBoxWidth, box_at.y + kRowHeight}));
  // Worked out from the text of this frame, so the mark follows each keystroke.
  if (!parse_start_time(entry.text)) {
    // Right of the box, 252 from the row's left edge (90 + 6 + 150 + 6).
    const ImVec2 mark_at{box_at.x + kBoxWidth + kGap, at.y};
    wf::paint_text_aligned(area, ImRect(mark_at, {mark_at.x + 60.0f, at.y + kRowHeight}), "invalid", font,
                           kErrorColour, wf::alignment(0, 1));
  }
  // The same with or without the mark, so what follows doesn't jump while the user types.
  return kRowHeight;
}

void start_time_notice(StartTimeEntry& entry, gui::DrawArea& area) {
  if (!entry.proposed) return;
  paragraph(area, i18n::tr(kNoStampWarning), kWarningColour);
  // Read after the warning is drawn, because its wrapped height depends on the area's width.
  // start_time_row sets no cursor itself, so the step below the row is made here.
  const ImVec2 at = area.cursor();
  const float height = start_time_row(entry, area, at);
  area.set_cursor({at.x, at.y + height + 4.0f});
  paragraph(area, i18n::tr(kProposedNote), wf::rgb(0x000000));
}

}  // namespace haldora::export_options
