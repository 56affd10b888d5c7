/*
 * Builds and paints the block of rows that tells the state of a log: its details, its status with
 * any job progress, and its messages. Drawing starts in start_time_editor, which first applies the
 * typed start time to the tab, then lets the rows read the tab and finally puts a white frame
 * beneath them. The rows are stacked through the area's cursor: each leaves it one row gap below
 * itself, and the frame's height is worked out from where it ends.
 */
#include "zvd_view/status.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "export_options/colours.hpp"
#include "export_options/start_time.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/common/forms.hpp"
#include "haldora/common/progress.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n_format.hpp"
#include "scope/time_jump.hpp"
#include "haldora/gui/hover.hpp"

namespace haldora::zvd_view {

namespace wf = editors::winforms;

namespace {

constexpr float kInsetX = 6.0f;
constexpr float kInsetY = 3.0f;
// Both the width of the bar and the least room that lets it stand beside the status.
constexpr float kProgressWidth = 240.0f;
constexpr float kRowGap = 2.0f;

std::string path_text(const std::filesystem::path& path) { return fenwyr_core::utf8::repair(path.native()); }

// The ImGui cursor placed at the area's cursor for the toolkit widgets,
// and the area's cursor moved below what they drew.
template <typename Draw>
void at_area_cursor(gui::DrawArea& area, Draw&& draw) {
  const ImVec2 at = area.cursor();
  ImGui::SetCursorScreenPos(at);
  // The group turns all that `draw` adds into one item, so the rectangle read after EndGroup
  // reaches the bottom of the lowest widget.
  ImGui::BeginGroup();
  draw();
  ImGui::EndGroup();
  area.set_cursor({at.x, ImGui::GetItemRectMax().y + kRowGap});
}

}  // namespace

// Text that does not parse, such as a half-typed time, leaves the last good start in place.
void apply_start_time_text(ZvdLogTab& tab) {
  if (!tab.start_time_field.proposed) return;
  const auto parsed = export_options::parse_start_time(tab.start_time_field.text);
  if (!parsed) return;
  const zvd::reader::LocalDateTime start{std::chrono::duration_cast<std::chrono::nanoseconds>(parsed->time_since_epoch())};
  // The scope and the summary must carry the same start: the details row prints the one in the
  // summary.
  tab.scope.log_start = start;
  if (tab.summary) tab.summary->start = start;
}

std::string details_text(const ZvdLogTab& tab) {
  std::string path = path_text(tab.path);
  if (!tab.summary) return path;
  // Floored, not rounded: a start at 12:00:05.9 is shown as 12:00:05.
  const auto start = std::chrono::floor<std::chrono::seconds>(tab.summary->start);
  return i18n::trf("{}   ·   {} bytes   ·   {} configuration blocks   ·   serial {}   ·   start {}", path,
                   tab.summary->size, tab.summary->block_count, tab.summary->serial,
                   export_options::format_start_time(start));
}

// Keeps the finished string beside the Text it came from, which lets shown_status notice when
// `status` has since been overwritten. The string is made before `text` is moved away.
void set_status(ZvdLogTab& tab, i18n::Text text) {
  tab.status = text.str();
  tab.status_source = ZvdLogTab::StatusSource{tab.status, std::move(text)};
}

void set_counted_status(ZvdLogTab& tab, const char* pattern, std::size_t count) {
  set_status(tab, i18n::Text::trf(pattern, count));
}

std::string shown_status(const ZvdLogTab& tab) {
  const auto& source = tab.status_source;
  // A status assigned directly no longer equals the remembered string, so it is shown as it stands
  // and the old source is ignored. While they match, the sentence is built afresh from its Text.
  if (!source || source->made != tab.status) return tab.status;
  return source->text.str();
}

// The order here is the order on screen: general messages first, then the jump in the trace, then
// the warning.
std::vector<std::string> status_messages(const ZvdLogTab& tab) {
  std::vector<std::string> out;
  for (const i18n::Text& text : tab.messages) out.push_back(text.str());
  if (tab.trace_jump) out.push_back(scope::time_jump_text(*tab.trace_jump));
  if (tab.warning) out.push_back(scope::time_jump_text(*tab.warning));
  return out;
}

void show_details_row(gui::DrawArea& area, const ZvdLogTab& tab) {
  const std::string text = details_text(tab);
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const ImVec2 at = area.cursor();
  // At least 40 px, so a very narrow area still gives the layout a usable wrapping width.
  const float width = std::max(40.0f, area.rect().Max.x - at.x);
  // Wrapped to the room it has (the log's menu grows to it); the hover
  // shows it whole.
  const wf::LaidText laid =
      wf::layout_text(area.context(), wf::layout_job_simple(text, font, export_options::kGreyText, width));
  // Covers the laid-out text and not the full row, so the empty space to its right does not bring
  // up the hover box.
  const ImRect rect(at, {at.x + std::min(width, laid.size.x), at.y + laid.size.y});
  wf::paint_text(area.painter(), at, laid);
  const gui::Response hover = gui::interact(area, rect, area.make_id("details_row"), gui::Sense::Hover);
  if (hover.hovered) gui::hover_box(text);
  area.set_cursor({at.x, rect.Max.y + kRowGap});
}

void show_progress_row(gui::DrawArea& area, ZvdLogTab& tab) {
  at_area_cursor(area, [&] {
    common::small_label(area.context(), shown_status(tab), tab.status_is_error);
    if (tab.job && tab.job->progress) {
      // Wraps below the status when the row has no room for the bar.
      const float left = ImGui::GetContentRegionAvail().x - ImGui::GetItemRectSize().x;
      if (left >= kProgressWidth) ImGui::SameLine();
      common::progress_bar_with_cancel(*tab.job->progress, tab.job->cancellable, kProgressWidth);
    }
  });
}

void show_status_rows(gui::DrawArea& area, ZvdLogTab& tab) {
  show_details_row(area, tab);
  show_progress_row(area, tab);
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const auto message = [&](std::string_view text) {
    const ImVec2 at = area.cursor();
    const float width = std::max(40.0f, area.rect().Max.x - at.x);
    const wf::LaidText laid = wf::layout_text(area.context(), text, font, export_options::kErrorColour, true, width);
    wf::paint_text(area.painter(), at, laid);
    area.set_cursor({at.x, at.y + laid.size.y + kRowGap});
  };
  for (const std::string& text : status_messages(tab)) message(text);
}

void start_time_editor(gui::DrawArea& area, ZvdLogTab& tab) {
  export_options::start_time_notice(tab.start_time_field, area);
  // Applied before the rows are drawn, so the details row shows a new start in the same frame.
  apply_start_time_text(tab);

  const ImVec2 top = area.cursor();
  const ImRect outer(top, {area.rect().Max.x, area.rect().Max.y});
  gui::DrawArea inner = area.child(ImRect({outer.Min.x + kInsetX, outer.Min.y + kInsetY},
                                          {outer.Max.x - kInsetX, outer.Max.y}),
                                   area.make_id("status_rows"));
  inner.set_cursor(inner.rect().Min);
  // The white frame goes under the rows once their height is known.
  ImDrawListSplitter splitter;
  // The rows go into channel 1 and the frame into channel 0; Merge joins them in channel order,
  // which puts the frame behind the text although it is added last.
  splitter.Split(&area.painter(), 2);
  splitter.SetCurrentChannel(&area.painter(), 1);
  show_status_rows(inner, tab);
  splitter.SetCurrentChannel(&area.painter(), 0);
  // Takes off the gap left after the last row and adds the lower inset: rows ending at 100 leave
  // the cursor at 102, and the frame ends at 103.
  const float bottom = inner.cursor().y - kRowGap + kInsetY;
  area.painter().AddRectFilled(outer.Min, {outer.Max.x, bottom}, IM_COL32_WHITE);
  splitter.Merge(&area.painter());
  area.set_cursor({top.x, bottom});
  ImGui::SetCursorScreenPos({top.x, bottom});
  // Moving the ImGui cursor does not by itself extend the window's content; an empty item at the
  // new position does.
  ImGui::Dummy({0.0f, 0.0f});
}

}  // namespace haldora::zvd_view
