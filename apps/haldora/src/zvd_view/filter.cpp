#include "zvd_view/filter.hpp"

#include <algorithm>
#include <utility>

#include <imgui.h>

#include <fmt/format.h>

#include "export_options/colours.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/editors/winforms/tool_strip.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n.hpp"
#include "live/texts.hpp"

namespace haldora::zvd_view {

bool filter_trace_rows_step(ZvdLogTab& tab) {
  TraceFilter& filter = tab.filter;
  std::optional<std::string> pattern = std::exchange(filter.pending, std::nullopt);
  if (!pattern) return false;
  if (!filter.matches) filter.matches.emplace();
  const std::size_t total = tab.trace.size();
  const std::size_t end = std::min(total, filter.resume + kFilterStepRows);
  for (std::size_t i = filter.resume; i < end; ++i) {
    if (live::row_matches(live::format_trace_row(tab.trace, i), *pattern))
      filter.matches->push_back(static_cast<std::uint32_t>(i));
  }
  if (end < total) {
    filter.pending = std::move(pattern);
    filter.resume = end;
    return true;
  }
  return false;
}

}  // namespace haldora::zvd_view

namespace haldora::live {

void set_trace_filter(zvd_view::ZvdLogTab& tab) {
  std::string pattern = filter_pattern(tab.filter.text);
  if (pattern.empty()) {
    tab.filter.matches.reset();
    tab.filter.pending.reset();
    return;
  }
  tab.filter.matches.emplace();
  tab.filter.pending = std::move(pattern);
  tab.filter.resume = 0;
  zvd_view::filter_trace_rows_step(tab);
}

}  // namespace haldora::live

namespace haldora::zvd_view {

namespace {

namespace wf = editors::winforms;

constexpr ImU32 kFilterLabel = wf::rgb(0x191970);

bool enter_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

// A one-line label at the area's cursor; the cursor moves below it.
void line(gui::DrawArea& area, std::string_view text, ImU32 colour, bool wrap) {
  const ImVec2 at = area.cursor();
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  const float width = std::max(40.0f, area.rect().Max.x - at.x);
  const wf::LaidText laid = wf::layout_text(area.context(), text, font, colour, wrap, width);
  wf::paint_text(area.painter(), at, laid);
  area.set_cursor({at.x, at.y + laid.size.y});
}

void space(gui::DrawArea& area, float height) {
  area.set_cursor({area.cursor().x, area.cursor().y + height});
}

}  // namespace

std::string filter_count_text(std::size_t shown, std::size_t total) {
  if (i18n::current_language() == i18n::UiLanguage::Chinese) return fmt::format("显示 {} / {} 行", shown, total);
  return fmt::format("{} of {} rows", shown, total);
}

std::string truncation_note() {
  if (i18n::current_language() == i18n::UiLanguage::Chinese)
    return fmt::format("报文视图仅显示前 {} 行；导出包含全部数据。", kTraceLimit);
  return fmt::format("Trace truncated to the first {} rows; exports include everything.", kTraceLimit);
}

void show_filter_box(gui::DrawArea& area, ZvdLogTab& tab) {
  space(area, 4.0f);
  line(area, i18n::tr("Filter"), kFilterLabel, false);
  space(area, 4.0f);
  const ImVec2 at = area.cursor();
  const gui::Response edit = wf::hint_text_edit(area, tab.filter.text, 200.0f, i18n::tr("bus, ident, data…"));
  area.set_cursor({at.x, edit.rect.Max.y});
  if (edit.lost_focus && enter_pressed()) {
    live::set_trace_filter(tab);
  } else if (edit.changed && tab.trace.size() < kFilterStepRows) {
    live::set_trace_filter(tab);
  }
  space(area, 8.0f);
  const std::size_t total = tab.trace.size();
  const std::size_t shown = tab.filter.matches ? tab.filter.matches->size() : total;
  line(area, filter_count_text(shown, total), wf::rgb(0x6D6D6D), false);
  if (tab.trace_truncated) {
    space(area, 8.0f);
    line(area, truncation_note(), export_options::kWarningColour, true);
  }
}

void show_typed_area(gui::DrawArea& area, ZvdLogTab& tab) {
  gui::DrawArea typed = area.child(ImRect(area.cursor(), area.rect().Max), area.make_id("typed_area"));
  typed.set_cursor(typed.rect().Min);
  show_filter_box(typed, tab);
  area.set_cursor({area.cursor().x, typed.cursor().y});
}

}  // namespace haldora::zvd_view
