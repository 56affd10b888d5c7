/*
 * Draws the logs pane for one frame and applies the user's input to CloudBrowserState, which holds
 * what must last between frames. The entry point show() lays out a tool strip, a grid of the
 * selected day's logs and a status bar, and draws the options window when it is open. Input goes
 * through small functions such as click_row, find_next and apply_day, which change the state
 * without drawing. Listings arrive in the state's variants, which hold "not loaded", an error text
 * or the result, so readers test the alternative first. Downloads are handed to callbacks in
 * PaneInput, and idle() gates the controls that start work.
 */
#include "cloud_browser/logs/pane.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "cloud_browser/logs/calendar.hpp"
#include "cloud_browser/logs/grid.hpp"
#include "cloud_browser/logs/mod.hpp"
#include "cloud_browser/messages.hpp"
#include "fenwyr_core/common.hpp"
#include "logs/download_formats.hpp"
#include "haldora/common/files.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/modal_window.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/paths.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/i18n.hpp"
#include "haldora/i18n_dates.hpp"
#include "haldora/i18n_format.hpp"
#include "haldora_model/project.hpp"
#include "library/entry.hpp"
#include "sd/find.hpp"
#include "sd/view.hpp"

namespace haldora::cloud_browser::logs::pane {

namespace wf = editors::winforms;
using Date = std::chrono::year_month_day;

namespace {

constexpr ImU32 kLine = wf::rgb(0xDCDCDC);
constexpr ImU32 kError = wf::rgb(0xDC143C);
constexpr ImU32 kBlack = wf::rgb(0x000000);
constexpr float kStripHeight = 31.0f;
constexpr float kBarHeight = 32.0f;
// run_modal_window and forget_window_position must both get this same id, or the position
// forgotten on closing would not be this window's.
constexpr std::uint64_t kOptionsWindowId = 0x436C6F75644F7074ull;

// The extension ties a row to kOptionFormats: format_index looks it up there, so the order here
// may differ from that table. A row whose extension the table lacks would give no format, and
// clicking it would start nothing.
constexpr std::array<QuickFormat, 7> kQuickFormats = {{
    {"Zov data (zvd)", "zvd"},
    {"ASAM MDF (mf4)", "mf4"},
    {"ASCII Logging file (asc)", "asc"},
    {"Vector binary frames (blf)", "blf"},
    {"Peak Can Trace File (*.trc)", "trc"},
    {"Matlab (mat)", "mat"},
    {"Comma delimited (csv)", "csv"},
}};

// CloudBrowserState::download_format and FormatChoice::format are indices into this table, not
// into kQuickFormats.
constexpr const auto& kOptionFormats = ::haldora::logs::kDownloadFormats;

// Null while the day's logs are still being listed and after a failed listing, so callers must
// handle both as "no rows".
const DayLogs* listed_logs(const CloudBrowserState& state) { return std::get_if<DayLogs>(&state.day_logs); }

// Stops at the largest value instead of wrapping round to a small one. The test is made by
// subtraction because a + b could itself overflow: with b = 3, an a of max - 1 is above max - 3
// and gives max.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Takes x and y relative to the area's top left corner. In an area starting at (100, 50), at(area,
// 12, 15, 96, 17) runs from (112, 65) to (208, 82).
ImRect at(const gui::DrawArea& area, float x, float y, float w, float h) {
  const ImVec2 o = area.rect().Min;
  return ImRect({o.x + x, o.y + y}, {o.x + x + w, o.y + y + h});
}

// Disabling is done on a child over the same rectangle, so the caller's own area stays enabled for
// the controls drawn after this one.
gui::DrawArea maybe_disabled(const gui::DrawArea& area, bool enabled) {
  gui::DrawArea child = area.child(area.rect(), area.id_seed());
  if (!enabled) child.disable();
  return child;
}

// Edits value in place. A disabled box still shows its value and leaves it stored, so a choice
// comes back when the box applies again.
void check_box(const gui::DrawArea& parent, const ImRect& rect, bool enabled, bool& value, std::string_view caption,
               std::optional<std::string_view> hover = std::nullopt) {
  gui::DrawArea area = maybe_disabled(parent, enabled);
  const gui::AreaInputScope scope(area);
  const gui::Response response = wf::form_check_box(area, rect, value, caption);
  if (hover) wf::hover_tooltip(response, *hover);
}

// The weekday's abbreviation in the program's language, as the calendar
// beside it names its columns.
std::string_view weekday_name(Date day) {
  return i18n::dates::weekday_abbreviation(calendar::weekday_from_monday(day));
}

// Draws the line in the middle of a gap and moves x past it. With captions shown and x = 100 the
// gap is 6, the line covers 103 to 104 and x becomes 106; with icons only the gap is 3, and the 3
// pixels saved are passed to measure.
void separator(gui::DrawArea& area, float& x, const ImRect& strip) {
  const bool icons_only = wf::strip_fit::icons_only(area, strip);
  const float gap = icons_only ? 3.0f : 6.0f;
  const float mid = std::floor(x + gap / 2.0f);
  area.painter().AddRectFilled({mid, strip.Min.y + 2.0f}, {mid + 1.0f, strip.Max.y - 2.0f}, kLine);
  wf::strip_fit::measure(area.context(), strip.Min.x, strip.Min.y, x + gap, icons_only ? 3.0f : 0.0f);
  x += gap;
}

// The salt keeps the two arrows apart, since both are children of the same area and need ids of
// their own. A click counts only while the arrow is enabled.
bool arrow_button(gui::DrawArea& area, const ImRect& rect, std::string_view caption, std::string_view hover,
                  bool enabled, std::string_view salt) {
  gui::DrawArea child = area.child(rect, area.make_id(salt));
  if (!enabled) child.disable();
  wf::ButtonStyle style;
  style.text = caption;
  const gui::Response response = wf::button(child, style, rect);
  wf::hover_tooltip(response, hover);
  return enabled && response.clicked;
}

// The day group at the strip's right end; the day chosen in this frame.
std::optional<Date> day_group(gui::DrawArea& area, CloudBrowserState& state, const ImRect& strip, bool is_idle) {
  gui::GuiContext& context = area.context();
  const float right = strip.Max.x;
  const float top = std::floor(strip.GetCenter().y - 11.0f);
  // The group is laid out from the right edge leftwards. With right = 900 the previous arrow
  // covers 686 to 710, the day button 714 to 866 and the next arrow 870 to 894, which leaves 4
  // pixels between neighbours and 6 at the edge.
  const ImRect previous({right - 214.0f, top}, {right - 190.0f, top + 22.0f});
  const ImRect button({right - 186.0f, top}, {right - 34.0f, top + 22.0f});
  const ImRect next({right - 30.0f, top}, {right - 6.0f, top + 22.0f});
  // 12 pixels: the form face at 9 points.
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::SegoeUi, 9.0f);
  wf::paint_text_aligned(area, {{previous.Min.x - 40.0f, top}, {previous.Min.x - 6.0f, top + 22.0f}},
                         i18n::tr("Day"), font, kBlack, wf::alignment(wf::kAlignEnd, wf::kAlignCentre));

  std::optional<Date> chosen;
  // A missing neighbour comes back empty and greys out its arrow, so the arrows stop at the first
  // and last listed day.
  const auto [before, after] = neighbour_days(state);
  if (arrow_button(area, previous, "‹", i18n::tr("The previous day with logs"), is_idle && before.has_value(),
                   "cloud-day-previous"))
    chosen = before;
  if (arrow_button(area, next, "›", i18n::tr("The next day with logs"), is_idle && after.has_value(),
                   "cloud-day-next"))
    chosen = after;

  const Days* days = std::get_if<Days>(&state.days);
  // The calendar needs a finished listing with at least one day. While a download or listing runs
  // the button still shows its text but cannot be opened.
  const bool reacts = is_idle && days != nullptr && !days->empty();
  gui::DrawArea child = area.child(button, area.make_id("cloud-day", std::hash<std::string>{}(state.logs_folder)));
  if (!reacts) child.disable();
  const gui::Response response = gui::interact(child, button, child.id_seed(), gui::Sense::Click);
  area.painter().AddRectFilled(button.Min, button.Max, wf::rgb(0xFFFFFF));
  area.painter().AddRect(button.Min, button.Max, response.hovered ? wf::rgb(0x1DA099) : wf::rgb(0xA9A9A9));
  const ImU32 text_colour = reacts ? kBlack : wf::rgb(0x838383);
  wf::paint_text_aligned(area, {{button.Min.x + 6.0f, button.Min.y}, {button.Max.x - 20.0f, button.Max.y}},
                         day_button_text(state), font, text_colour, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
  const float cx = button.Max.x - 10.0f, cy = button.GetCenter().y;
  area.painter().AddTriangleFilled({cx - 4.0f, cy - 2.0f}, {cx + 4.0f, cy - 2.0f}, {cx, cy + 2.0f}, kBlack);
  wf::hover_tooltip(response, i18n::tr("Pick the day whose logs are shown. Days without logs are greyed out."));

  // ImGui hashes the whole string, including the part after "##", so a calendar opened for one
  // logger folder does not count as open for another.
  const std::string popup = "cloud-day-calendar##" + state.logs_folder;
  if (reacts && response.clicked) ImGui::OpenPopup(popup.c_str());
  // ImGui applies this to the next window begun, so nothing that begins a window may come between
  // this call and begin_form_popup.
  ImGui::SetNextWindowPos({button.Min.x, button.Max.y});
  const bool open = wf::begin_form_popup(popup.c_str(), {6.0f, 6.0f});
  if (open) {
    // calendar::show may change the state, so it gets a copy of the days. The list is empty when
    // an open popup outlives its listing, for example when the days are being listed again.
    const Days listed = days != nullptr ? *days : Days{};
    const Date month = calendar::month_shown(state.shown_month, state.selected_day, calendar::local_today());
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const ImRect rect(o, {o.x + calendar::kWidth, o.y + calendar::height(month)});
    gui::DrawArea inside = gui::DrawArea::current(context).child(rect, ImGui::GetID("cloud-calendar"));
    std::optional<Date> picked;
    calendar::show(inside, state, listed, picked);
    // The calendar paints in an area of its own; this item makes the popup as large as that area.
    ImGui::Dummy(rect.GetSize());
    ImGui::EndPopup();
    // A day picked in the calendar takes precedence over an arrow. The choice is only returned
    // here; show() passes it to apply_day.
    if (picked) chosen = picked;
  }
  return chosen;
}

// Has two forms: while a download exists, its progress and a Cancel button; otherwise the text of
// status_line, in red for an error.
void status_bar(gui::DrawArea& area, CloudBrowserState& state, const ImRect& bar) {
  gui::GuiContext& context = area.context();
  area.painter().AddRectFilled(bar.Min, {bar.Max.x, bar.Min.y + 1.0f}, kLine);
  common::form_picture_box(context, {{bar.Min.x, bar.Min.y + 5.0f}, {bar.Min.x + 24.0f, bar.Min.y + 33.0f}},
                           "FenwyrApps.Forms.FormLoggerSD/pictureBox1.Image");
  const ImRect text_area({bar.Min.x + 28.0f, bar.Min.y + 1.0f}, {bar.Max.x - 90.0f, bar.Max.y});
  const gui::FontId font = wf::form_font(context, wf::FormFontFamily::MsSansSerif, 8.25f);
  const auto aligned = wf::alignment(wf::kAlignStart, wf::kAlignCentre);
  if (state.download) {
    const auto [text, fraction] = progress_line(state);
    const float mid = text_area.GetCenter().y;
    const ImRect track({text_area.Min.x, mid - 10.0f}, {text_area.Max.x, mid + 10.0f});
    area.painter().AddRectFilled(track.Min, track.Max, wf::rgb(0xE6E6E6), 2.0f);
    if (fraction > 0.0f) {
      area.painter().AddRectFilled(track.Min, {track.Min.x + fraction * track.GetWidth(), track.Max.y},
                                   wf::rgb(0x06B025), 2.0f);
    }
    area.painter().AddRect(track.Min, track.Max, wf::rgb(0xBCBCBC), 2.0f);
    wf::paint_text_aligned(area, {{track.Min.x + 6.0f, track.Min.y}, {track.Max.x - 6.0f, track.Max.y}}, text, font,
                           kBlack, aligned);
    const ImVec2 cancel_at{bar.Max.x - 84.0f, std::floor(mid - 11.5f)};
    gui::DrawArea child = area.child({cancel_at, {cancel_at.x + 78.0f, cancel_at.y + 23.0f}},
                                     area.make_id("cloud-download-cancel"));
    wf::ButtonStyle style;
    const std::string caption(i18n::tr("Cancel"));
    style.text = caption;
    // Only raises a flag for the download to read. state.download stays set here, so the progress
    // remains visible and idle() stays false until the download is removed from the state.
    if (wf::button(child, style, child.rect()).clicked) state.download->cancel->store(true);
    return;
  }
  const StatusLine line = status_line(state);
  wf::paint_text_aligned(area, text_area, line.text, font, line.error ? kError : kBlack, aligned);
}

// Runs every frame while options_open is set and counts the selection anew each time, so the texts
// and the Download button follow the current rows.
void options_window(CloudBrowserState& state, gui::GuiContext& context, const PaneInput& input, bool is_idle) {
  if (!state.options_open) return;
  const auto [selected, encrypted] = selection_counts(state);
  OptionsView view{state, selected, encrypted, is_idle, nullptr, input.databases};
  // A project without signal references is treated like no project: its check box is left out and
  // the bus databases stay editable.
  if (input.project != nullptr && !input.project->signal_refs.empty()) view.project = input.project;
  wf::ModalWindow window;
  window.title = i18n::tr("Download Options");
  window.content_size = {430.0f, 400.0f};
  OptionsAnswer answer = OptionsAnswer::None;
  const bool closed = wf::run_modal_window(context, kOptionsWindowId, window, [&](gui::DrawArea& content) {
    answer = download_options_content(content, view);
  });
  // The window ends on either sign: it was closed, or a button gave an answer. Closing it without
  // an answer leaves None, which starts nothing.
  if (!closed && answer == OptionsAnswer::None) return;
  state.options_open = false;
  wf::forget_window_position(context, kOptionsWindowId);
  if (answer == OptionsAnswer::Download && input.starters.start_download) {
    // One log cannot be merged, whatever the box says.
    input.starters.start_download(state, input.databases, input.project, state.download_format,
                                  state.merge && selected > 1);
  }
}

}  // namespace

// True when no download runs, no destination slot is held and neither listing has a cell in
// flight. The controls that refresh, change the day or start a download depend on it, so a new
// kind of background work in the pane must be added here.
bool idle(const CloudBrowserState& state) {
  return !state.download && state.destination_slot.empty() && !state.days_cell && !state.day_logs_cell;
}

std::span<const QuickFormat> quick_formats() { return kQuickFormats; }

// Compares exactly, so "MF4" does not find "mf4". An unknown extension gives nullopt, which
// callers treat as no choice.
std::optional<std::size_t> format_index(std::string_view extension) {
  for (std::size_t i = 0; i < kOptionFormats.size(); ++i)
    if (kOptionFormats[i].extension == extension) return i;
  return std::nullopt;
}

// Both fields of the result stay unset in a frame without a click. The caller closes the menu and
// acts on the choice.
FormatChoice download_format_list(gui::DrawArea& area) {
  FormatChoice choice;
  for (const QuickFormat& row : kQuickFormats) {
    if (wf::flat_button(area, row.label, std::nullopt, true)) choice.format = format_index(row.extension);
  }
  // The dividing line takes 6 pixels between the formats and "Advanced": with the cursor at y =
  // 100 it is drawn from 102 to 103 and the next button starts at 106.
  const ImVec2 at = area.cursor();
  const float line_y = std::floor(at.y + 2.5f);
  area.painter().AddRectFilled({at.x + 30.0f, line_y}, {at.x + 208.0f - 2.0f, line_y + 1.0f}, kLine);
  area.set_cursor({at.x, at.y + 6.0f});
  if (wf::flat_button(area, i18n::tr("Advanced"), std::nullopt, true)) choice.advanced = true;
  return choice;
}

// Shift wins over Ctrl, but without an anchor a Shift click acts as a Ctrl or plain click. Shift
// leaves the anchor in place: with the anchor at 5, a Shift click on 2 selects 2 to 5, and one on
// 8 then selects 5 to 8. The row must exist in the list; show() checks this.
void click_row(CloudBrowserState& state, std::size_t row, bool shift, bool ctrl) {
  if (shift && state.selection_anchor) {
    // std::minmax returns references to the anchor and to row, so neither may be changed before
    // the loop has finished.
    const auto [from, to] = std::minmax(*state.selection_anchor, row);
    state.selected_rows.clear();
    for (std::size_t i = from; i <= to; ++i) state.selected_rows.insert(i);
  } else if (ctrl) {
    // erase returns 0 when the row was not selected, and then it is inserted. The anchor moves to
    // the row in both cases.
    if (!state.selected_rows.erase(row)) state.selected_rows.insert(row);
    state.selection_anchor = row;
  } else {
    state.selected_rows = {row};
    state.selection_anchor = row;
  }
  // The next search continues from the row clicked last.
  state.find_position = row;
}

// Searches from find_position over the names of the listed logs. A match becomes the only selected
// row and the new anchor; without one the position is cleared and the selection stays.
void find_next(CloudBrowserState& state) {
  std::vector<std::string> names;
  if (const DayLogs* logs = listed_logs(state)) {
    names.reserve(logs->size());
    for (const auto& object : *logs) names.push_back(object.file_name);
  }
  state.find_position = sd::find_next_match(names, state.find_position, state.find_text);
  if (state.find_position) {
    state.selected_rows = {*state.find_position};
    state.selection_anchor = state.find_position;
    // The grid is drawn later in the same frame and carries out this request there.
    state.scroll_request = state.find_position;
  }
}

// The days must be in ascending order, as the binary search relies on it. With the 3rd, 7th and
// 12th listed, the 7th gives the 3rd and the 12th, and the 3rd gives nothing before and the 7th
// after.
std::pair<std::optional<Date>, std::optional<Date>> neighbour_days(const CloudBrowserState& state) {
  const Days* days = std::get_if<Days>(&state.days);
  if (days == nullptr || !state.selected_day) return {};
  const auto at = std::lower_bound(days->begin(), days->end(), *state.selected_day);
  // lower_bound finds the first day not earlier than the selected one, which may be a different
  // day. A selected day missing from the list therefore has no neighbours.
  if (at == days->end() || *at != *state.selected_day) return {};
  std::optional<Date> before, after;
  if (at != days->begin()) before = *(at - 1);
  if (at + 1 != days->end()) after = *(at + 1);
  return {before, after};
}

void apply_day(CloudBrowserState& state, Date day) {
  // Picking the shown day again does nothing once its listing has ended, even with an error.
  // Without a loaded listing the request is made again.
  if (state.selected_day == day && !std::holds_alternative<ListingNotLoaded>(state.day_logs)) return;
  state.selected_day = day;
  state.shown_month = day.year() / day.month() / std::chrono::day{1};
  // Rows are indices into the old day's list and would point at other logs in the new one, so they
  // go before the reload. reload_day_logs reads selected_day, which must be set by then.
  state.selected_rows.clear();
  state.selection_anchor.reset();
  state.find_position.reset();
  reload_day_logs(state);
}

// The day is shown as weekday, day, month and year, so 5 March 2024 ends in "05/03/2024". A failed
// listing shows a dash, as distinct from a finished one with no day selected.
std::string day_button_text(const CloudBrowserState& state) {
  if (std::holds_alternative<ListingNotLoaded>(state.days)) return std::string(i18n::tr("Loading…"));
  if (std::holds_alternative<std::string>(state.days)) return "—";
  if (!state.selected_day) return std::string(i18n::tr("No logs"));
  const Date d = *state.selected_day;
  return fmt::format("{} {:02}/{:02}/{:04}", weekday_name(d), static_cast<unsigned>(d.day()),
                     static_cast<unsigned>(d.month()), static_cast<int>(d.year()));
}

// The first that applies wins: a download message still being shown, a running listing, a failed
// listing, then the totals.
StatusLine status_line(const CloudBrowserState& state) {
  if (auto shown = state.download_message.shown()) return {std::move(*shown), !state.download_message.ok};
  if (std::holds_alternative<ListingNotLoaded>(state.day_logs)) return {std::string(i18n::tr("Listing the logs on the storage…")), false};
  if (const auto* error = std::get_if<std::string>(&state.day_logs)) return {std::string(failure_reason(*error)), true};
  // Reached only after the other alternatives have been ruled out; std::get would throw on any of
  // them.
  const DayLogs& logs = std::get<DayLogs>(state.day_logs);
  std::uint64_t total = 0;
  for (const auto& object : logs) total = saturating_add(total, object.size);
  std::string text = fmt::format(fmt::runtime(i18n::tr("Cloud storage    {} Files, {}")), logs.size(),
                                 fenwyr_core::common::format_size(total));
  if (!state.selected_rows.empty()) {
    // Held indices are unique and ascending: n of them ending at n - 1 are
    // every row (after Ctrl+A, on a day of thousands of logs), whose total
    // is the one just added up.
    const bool all = state.selected_rows.size() == logs.size() && *state.selected_rows.rbegin() == logs.size() - 1;
    std::uint64_t selected = all ? total : 0;
    if (!all) {
      for (std::size_t row : state.selected_rows) {
        // A row beyond the end of the list adds nothing and, more importantly, is not read.
        if (row < logs.size()) selected = saturating_add(selected, logs[row].size);
      }
    }
    text += "    ";
    text += fmt::format(fmt::runtime(i18n::tr("{} selected ({})")), state.selected_rows.size(),
                        fenwyr_core::common::format_size(selected));
  }
  return {std::move(text), false};
}

// Gives the text and the filled share of the bar, from 0 to 1. Without a download both are empty.
std::pair<std::string, float> progress_line(const CloudBrowserState& state) {
  if (!state.download) return {};
  const CloudDownloadProgress& progress = *state.download->progress;
  i18n::Text made;
  std::uint64_t total_files = 0, files_done = 0, total_bytes = 0, done = 0;
  {
    // The values are copied together under the lock, so they belong to the same moment. The text
    // is made after the lock is released, which keeps the downloading side from waiting for it.
    std::lock_guard lock(state.download->progress->mutex);
    made = progress.status;
    total_files = progress.total_files;
    files_done = progress.files_done;
    total_bytes = progress.total_bytes;
    // Counts the finished files and the part of the current one already received.
    done = saturating_add(progress.bytes_done, progress.current_bytes);
  }
  // An unknown total of 0 gives an empty bar instead of a division by zero, and the cap keeps the
  // bar inside its track: 150 of 200 bytes gives 0.75, 250 of 200 gives 1.
  const float fraction =
      total_bytes == 0 ? 0.0f : static_cast<float>(std::min(1.0, static_cast<double>(done) / static_cast<double>(total_bytes)));
  const std::string status = made.str();
  const std::string prefix = state.open_when_done ? std::string(i18n::tr("Opening:")) : std::string();
  // The file number is the one in progress: with 2 of 5 done it reads 3 of 5. The minimum keeps it
  // at 5 when all five are done.
  std::string text = i18n::trf("{} {} ({} of {}, {} of {})", prefix, status,
                                 std::min(saturating_add(files_done, 1), total_files), total_files,
                                 fenwyr_core::common::format_size(done), fenwyr_core::common::format_size(total_bytes));
  return {std::move(text), fraction};
}

// Returns the number of selected rows and how many of them have an encrypted log's file name.
// Without a list the second is 0.
std::pair<std::size_t, std::size_t> selection_counts(const CloudBrowserState& state) {
  std::size_t encrypted = 0;
  if (const DayLogs* logs = listed_logs(state)) {
    for (std::size_t row : state.selected_rows) {
      if (row < logs->size() && common::is_zve_path((*logs)[row].file_name)) ++encrypted;
    }
  }
  return {state.selected_rows.size(), encrypted};
}

// Writes the choices straight into the state as they are made, so Cancel starts no download but
// does not undo them. The answer is None in frames where neither button is clicked.
OptionsAnswer download_options_content(gui::DrawArea& content, const OptionsView& view) {
  CloudBrowserState& state = view.state;
  gui::GuiContext& context = content.context();
  // Must come before the index is used below, as the state's value may lie outside the table.
  if (state.download_format >= kOptionFormats.size()) state.download_format = 0;
  // Read before the combo box is drawn, so a newly chosen format affects the boxes and databases
  // from the next frame on.
  const std::string_view extension = kOptionFormats[state.download_format].extension;
  const bool zvd = extension == "zvd";

  wf::paint_caption(context, at(content, 12, 15, 96, 17), i18n::tr("Save as"), kBlack);
  std::array<std::string_view, kOptionFormats.size()> labels{};
  for (std::size_t i = 0; i < kOptionFormats.size(); ++i) labels[i] = kOptionFormats[i].label;
  std::uint64_t chosen = state.download_format;
  if (wf::combo_box_str_list(content, at(content, 110, 12, 200, 21), "cloud-export-format", chosen, labels))
    state.download_format = static_cast<std::size_t>(chosen);

  check_box(content, at(content, 12, 44, 300, 17), view.selected > 1, state.merge, i18n::tr("Merge into one file"),
            i18n::tr("Join the selected logs (same configuration) in time order"));
  check_box(content, at(content, 12, 66, 300, 17), extension == "csv" || extension == "parquet", state.date_column,
            i18n::tr("Date and time column"));
  check_box(content, at(content, 12, 88, 300, 17), extension == "mf4", state.compress, i18n::tr("Compress MDF4"));

  if (!zvd && view.encrypted > 0) {
    wf::paint_caption(context, at(content, 12, 110, 406, 28), sd::view::encrypted_warning_text(view.encrypted),
                      IM_COL32(220, 20, 60, 255));
  }

  {
    gui::DrawArea group = maybe_disabled(content, !zvd);
    const gui::AreaInputScope scope(group);
    common::form_group_box(context, at(group, 12, 140, 406, 216), i18n::tr("Databases"));
    // An unset choice counts as "use the project's settings".
    bool use_project = state.use_project_settings.value_or(true);
    if (view.project != nullptr) {
      const bool before = use_project;
      check_box(group, at(group, 24, 160, 380, 17), !zvd, use_project,
                sd::view::project_settings_text(view.project->signal_refs.size()));
      // Stored only when the user toggles the box, so an untouched setting stays unset and keeps
      // following the default.
      if (use_project != before) state.use_project_settings = use_project;
    }
    // The bus list is usable when the format is not zvd and no project settings are in use: a
    // project with its box ticked greys the list out, and clearing the box frees it.
    const bool list_enabled = !zvd && (view.project == nullptr || !use_project);
    gui::DrawArea hint = maybe_disabled(group, list_enabled);
    wf::paint_caption(context, at(hint, 24, 182, 380, 17),
                      i18n::tr("Import databases in Library, then assign them to the logger's buses."),
                      list_enabled ? kBlack : wf::rgb(0x6D6D6D));
    const ImRect list = at(group, 24, 200, 380, 150);
    wf::stroke_rect(group, list, wf::rgb(0xA9A9A9), 0.0f);
    gui::DrawArea rows = maybe_disabled(group, list_enabled);
    const gui::AreaInputScope rows_scope(rows);
    ImGui::SetCursorScreenPos({list.Min.x + 1.0f, list.Min.y + 1.0f});
    ImGui::BeginChild("cloud-databases", {list.GetWidth() - 2.0f, list.GetHeight() - 2.0f}, false);
    gui::DrawArea inside = gui::DrawArea::current(context);
    // This area comes from the ImGui child window and not from rows, so the disabled state has to
    // be carried over by hand.
    if (!rows.enabled()) inside.disable();
    const std::vector<wf::LibraryDatabase> entries =
        view.databases ? library::picker_databases(*view.databases) : std::vector<wf::LibraryDatabase>{};
    const ImVec2 origin{inside.rect().Min.x + 4.0f, inside.rect().Min.y + 4.0f};
    float y = origin.y;
    const auto bus_rows = [&](std::map<std::uint8_t, DatabaseChoice>& buses, bool lin) {
      // The map runs in ascending bus order and the label is built from its key, so bus 2 of the
      // first map becomes "CAN2". The entries exist because show() calls ensure_bus_entries before
      // drawing the window.
      for (auto& [bus, assigned] : buses) {
        const std::string label = fmt::format("{}{}", lin ? "LIN" : "CAN", bus);
        wf::paint_caption(context, ImRect({origin.x, y + 4.0f}, {origin.x + 48.0f, y + 20.0f}), label, kBlack);
        std::optional<std::string> choice;
        if (assigned) choice = assigned->string();
        const std::optional<std::string> before = choice;
        inside.set_cursor({origin.x + 52.0f, y});
        wf::bus_database_picker(inside, entries, label, choice, lin);
        // Written only after a change in the picker; clearing the choice leaves the bus in the map
        // without a database.
        if (choice != before) assigned = choice ? DatabaseChoice(*choice) : DatabaseChoice();
        y = inside.cursor().y;
      }
    };
    bus_rows(state.can_databases, false);
    bus_rows(state.lin_databases, true);
    // Tells ImGui how tall the rows are, so the list can scroll when they exceed its 150 pixels.
    ImGui::Dummy({1.0f, y - inside.rect().Min.y});
    ImGui::EndChild();
  }

  OptionsAnswer answer = OptionsAnswer::None;
  {
    // Covers the Download button alone, so Cancel works even with nothing selected or while the
    // pane is busy.
    gui::DrawArea buttons = maybe_disabled(content, view.selected > 0 && view.can_start);
    if (wf::dialog_button(buttons, i18n::tr("Download"), at(content, 262, 366, 75, 23).Min, true))
      answer = OptionsAnswer::Download;
  }
  if (wf::dialog_button(content, i18n::tr("Cancel"), at(content, 343, 366, 75, 23).Min)) answer = OptionsAnswer::Cancel;
  return answer;
}

void show(gui::DrawArea& area, CloudBrowserState& state, float height,
          const haldora_model::accounts::CloudAccount& account, const PaneInput& input) {
  gui::GuiContext& context = area.context();
  ensure_bus_entries(state);
  // Taken once, so the options window, the tool strip and the grid judge by the same value
  // throughout the frame.
  const bool is_idle = idle(state);
  options_window(state, context, input, is_idle);

  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = std::min(ImGui::GetContentRegionAvail().x, 920.0f);
  const ImRect pane(top, {top.x + width, top.y + std::max(height, 240.0f)});
  ImGui::ItemSize(pane.GetSize());
  gui::DrawArea box = area.child(pane, area.make_id("cloud-logs-pane"));
  box.painter().AddRectFilled(pane.Min, pane.Max, wf::rgb(0xFFFFFF));
  box.painter().AddRect(pane.Min, pane.Max, kLine);
  const ImRect inner({pane.Min.x + 1.0f, pane.Min.y + 1.0f}, {pane.Max.x - 1.0f, pane.Max.y - 1.0f});
  const ImRect strip(inner.Min, {inner.Max.x, std::min(inner.Min.y + kStripHeight, inner.Max.y)});
  const ImRect bar({inner.Min.x, std::max(strip.Max.y, inner.Max.y - kBarHeight)}, inner.Max);
  const ImRect middle({inner.Min.x, strip.Max.y + 1.0f}, {inner.Max.x, std::max(strip.Max.y + 1.0f, bar.Min.y)});
  box.painter().AddRectFilled({inner.Min.x, strip.Max.y}, {inner.Max.x, strip.Max.y + 1.0f}, kLine);

  // The tool strip.
  const bool has_selection = !state.selected_rows.empty();
  float x = strip.Min.x + 3.0f;
  if (sd::strip_button(box, x, strip, i18n::tr("Refresh"), "FenwyrApps.Forms.FormLoggerSD/btnRefresh.Image", is_idle)
          .clicked &&
      is_idle) {
    // A copy, because open_logger_logs takes the folder by reference and changes the same state
    // that holds it.
    const std::string folder = state.logs_folder;
    open_logger_logs(state, account, folder, true);
  }
  const bool can_download = is_idle && has_selection;
  const gui::Response download = sd::drop_down_button(box, x, strip, i18n::tr("Download"), can_download);
  {
    const std::string popup = "cloud-download-formats##" + std::to_string(download.id);
    if (download.clicked && can_download) ImGui::OpenPopup(popup.c_str());
    ImGui::SetNextWindowPos({download.rect.Min.x, download.rect.Max.y});
    const bool open = wf::begin_form_popup(popup.c_str(), {2.0f, 2.0f});
    if (open) {
      gui::DrawArea menu = gui::DrawArea::current(context);
      menu.style().item_spacing = {0.0f, 0.0f};
      const ImVec2 start = ImGui::GetCursorScreenPos();
      menu.set_cursor(start);
      const FormatChoice choice = download_format_list(menu);
      ImGui::SetCursorScreenPos(start);
      // The menu draws in its own area, so this item gives the popup its width of 208 and the
      // height the buttons used.
      ImGui::Dummy({208.0f, menu.cursor().y - start.y});
      if (choice.format || choice.advanced) ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
      // Acts after EndPopup, outside the popup's window. A quick format passes false for merging,
      // so the merge box in the options has no effect on it.
      if (choice.format && input.starters.start_download) {
        input.starters.start_download(state, input.databases, input.project, *choice.format, false);
      }
      // The options window was already handled at the top of this frame, so it appears in the next
      // one.
      if (choice.advanced && !state.selected_rows.empty()) state.options_open = true;
    }
  }
  if (sd::strip_button(box, x, strip, i18n::tr("Show datalog"), "FenwyrApps.Forms.FormLoggerSD/btnShowDatalog.Image",
                       can_download)
          .clicked &&
      can_download && input.starters.choose_destination) {
    input.starters.choose_destination(state, true, std::nullopt, false);
  }
  separator(box, x, strip);
  if (sd::find_bar(box, x, strip, state.find_text).find_next) find_next(state);

  // The day group.
  if (const auto day = day_group(box, state, strip, is_idle)) apply_day(state, *day);

  // The grid.
  const DayLogs* logs = listed_logs(state);
  const std::span<const common::CloudLogObject> rows =
      logs ? std::span<const common::CloudLogObject>(*logs) : std::span<const common::CloudLogObject>{};
  const ImRect header(middle.Min, {middle.Max.x, std::min(middle.Min.y + grid::kHeaderHeight, middle.Max.y)});
  const ImRect body({middle.Min.x, header.Max.y}, middle.Max);
  const auto widths = grid::column_widths(middle.GetWidth(), body.GetHeight(), rows.size(),
                                          ImGui::GetStyle().ScrollbarSize + ImGui::GetStyle().ItemSpacing.x);
  {
    const gui::FontId bold = wf::list_font_text(context, true);
    constexpr std::array<std::string_view, 5> kTitles = {"", "Log name", "Start time", "Uploaded", "Size"};
    float cx = header.Min.x;
    for (std::size_t c = 0; c < kTitles.size(); ++c) {
      const ImRect cell({cx, header.Min.y}, {cx + widths[c], header.Max.y});
      cx = cell.Max.x;
      if (!kTitles[c].empty())
        wf::paint_text_aligned(box, {{cell.Min.x + 4.0f, cell.Min.y}, {cell.Max.x - 4.0f, cell.Max.y}},
                               i18n::tr(kTitles[c]), bold, kBlack, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
      box.painter().AddRectFilled({cell.Max.x - 1.0f, header.Min.y + 3.0f}, {cell.Max.x, header.Max.y - 3.0f}, kLine);
    }
  }
  grid::RowClicks clicks;
  bool over_grid = false;
  // ImGui reads a child height of 0 as "fill the rest", so a grid without room is skipped
  // altogether.
  if (body.GetHeight() > 0.0f) {
    ImGui::SetCursorScreenPos(body.Min);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {0.0f, 0.0f});
    ImGui::PushStyleColor(ImGuiCol_ChildBg, wf::rgb(0xFFFFFF));
    const std::string table_id = "cloud-logs" + state.logs_folder;
    // With the folder in the ids, each logger folder has its own grid window and scroll position.
    ImGui::PushID(table_id.c_str());
    const std::string body_id = "cloud-logs-body" + state.logs_folder;
    const bool shown = ImGui::BeginChild(body_id.c_str(), body.GetSize(), false);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    if (shown) {
      // Cleared once carried out, or the grid would jump back to this row every frame and could
      // not be scrolled by hand.
      if (state.scroll_request) {
        ImGui::SetScrollY(grid::scroll_to_middle(*state.scroll_request, body.GetHeight()));
        state.scroll_request.reset();
      }
      gui::DrawArea inside = gui::DrawArea::current(context);
      if (!box.enabled()) inside.disable();
      const ImVec2 origin = ImGui::GetCursorScreenPos();
      const grid::RowRange range = grid::visible_rows(ImGui::GetScrollY(), body.GetHeight(), rows.size());
      clicks = grid::paint_rows(inside, origin, widths, rows, state.selected_rows, range);
      // Only the visible rows are painted, so the full height has to be stated for the scroll bar
      // to cover the whole list.
      ImGui::Dummy({1.0f, static_cast<float>(rows.size()) * grid::kRowHeight});
      over_grid = ImGui::IsWindowHovered();
    }
    // ImGui requires EndChild even when BeginChild returned false, hence its place outside the
    // test.
    ImGui::EndChild();
    ImGui::PopID();
  }

  // The selection.
  const ImGuiIO& io = ImGui::GetIO();
  if (clicks.clicked && *clicks.clicked < rows.size()) click_row(state, *clicks.clicked, io.KeyShift, io.KeyCtrl);
  // Handled after the single click, so the row ends up as the sole selection whatever Shift or
  // Ctrl did. That selection stays even when the pane is busy and nothing is opened.
  if (clicks.double_clicked && *clicks.double_clicked < rows.size()) {
    state.selected_rows = {*clicks.double_clicked};
    if (is_idle && input.starters.choose_destination) input.starters.choose_destination(state, true, std::nullopt, false);
  }
  // Keeps Ctrl+A for the text field while the user types, for example in the find box.
  const bool keyboard_focus = io.WantTextInput || ImGui::GetActiveID() != 0;
  if (over_grid && logs && io.KeyCtrl && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A), false) &&
      !keyboard_focus) {
    // Held indices are unique and ascending: n of them ending at n − 1 are
    // every row already, and the set is not rebuilt.
    const bool all = state.selected_rows.size() == rows.size() &&
                     (rows.empty() || *state.selected_rows.rbegin() == rows.size() - 1);
    if (!all) {
      state.selected_rows.clear();
      // The indices rise, so the end is the right place for each one, and the hint spares a search
      // of the set per row.
      for (std::size_t i = 0; i < rows.size(); ++i) state.selected_rows.insert(state.selected_rows.end(), i);
    }
  }

  // Drawn after the clicks and Ctrl+A have been applied, so its counts match the new selection in
  // the same frame.
  status_bar(box, state, bar);
  // The grid moved ImGui's cursor; this puts whatever is drawn next below the pane.
  ImGui::SetCursorScreenPos({pane.Min.x, pane.Max.y});
}

}  // namespace haldora::cloud_browser::logs::pane
