#include "cloud_browser/logs/grid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "fenwyr_core/common.hpp"
#include "haldora/common/files.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::cloud_browser::logs::grid {

namespace wf = editors::winforms;

namespace {

constexpr std::string_view kEncryptedIcon = "FenwyrApps.Properties.Resources/DatalogEncrypted";
constexpr std::string_view kNormalIcon = "FenwyrApps.Properties.Resources/DatalogNormal";

std::string tm_text(const std::tm& t) {
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                     t.tm_min, t.tm_sec);
}

}  // namespace

std::array<float, 5> column_widths(float width, float body_height, std::size_t rows, float scroll_bar) {
  float size = width - kIconWidth - kNameWidth - 2.0f * kTimeWidth;
  if (static_cast<double>(rows) * kRowHeight > body_height) size -= scroll_bar;
  return {kIconWidth, kNameWidth, kTimeWidth, kTimeWidth, std::max(size, kLeastSizeWidth)};
}

RowRange visible_rows(float scroll, float body_height, std::size_t rows) {
  const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(scroll / kRowHeight)));
  const auto end = static_cast<std::size_t>(std::max(0.0f, std::ceil((scroll + body_height) / kRowHeight)));
  return {std::min(first, rows), std::min(end, rows)};
}

float scroll_to_middle(std::size_t row, float body_height) {
  return std::max(0.0f, static_cast<float>(row) * kRowHeight - (body_height - kRowHeight) / 2.0f);
}

std::string list_time_text(std::chrono::sys_seconds time) {
  const std::time_t t = static_cast<std::time_t>(time.time_since_epoch().count());
  std::tm broken{};
  if (gmtime_r(&t, &broken) == nullptr) return {};
  return tm_text(broken);
}

std::string local_time_text(fenwyr_core::date::UtcTime time) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  const std::time_t t = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm broken{};
  if (localtime_r(&t, &broken) == nullptr) return {};
  return tm_text(broken);
}

std::vector<common::CloudLogObject> listed_rows(const CloudBrowserState& state) {
  if (const auto* logs = std::get_if<DayLogs>(&state.day_logs)) return *logs;
  return {};
}

RowTexts row_texts(const common::CloudLogObject& entry) {
  RowTexts texts;
  texts.name = entry.file_name;
  if (entry.start_time) texts.start = list_time_text(*entry.start_time);
  if (entry.last_modified) texts.uploaded = local_time_text(*entry.last_modified);
  texts.size = fenwyr_core::common::format_size(entry.size);
  texts.encrypted = common::is_zve_path(entry.file_name);
  return texts;
}

RowClicks paint_rows(gui::DrawArea& area, ImVec2 origin, const std::array<float, 5>& widths,
                     std::span<const common::CloudLogObject> rows, const std::set<std::size_t>& selected,
                     RowRange range) {
  RowClicks clicks;
  gui::GuiContext& context = area.context();
  const gui::FontId font = wf::list_font_text(context, false);
  float width = 0.0f;
  for (float w : widths) width += w;
  const auto aligned = wf::alignment(wf::kAlignStart, wf::kAlignCentre);
  for (std::size_t i = range.first; i < std::min(range.end, rows.size()); ++i) {
    const float top = origin.y + static_cast<float>(i) * kRowHeight;
    const ImRect line({origin.x, top}, {origin.x + width, top + kRowHeight});
    const bool is_selected = selected.contains(i);
    if (is_selected) area.painter().AddRectFilled(line.Min, line.Max, wf::rgb(0x1DA099));
    const RowTexts texts = row_texts(rows[i]);
    // The icon at its own size, centred in its cell.
    const ImRect icon_cell(line.Min, {line.Min.x + widths[0], line.Max.y});
    const std::string_view icon = texts.encrypted ? kEncryptedIcon : kNormalIcon;
    ImRect icon_rect = icon_cell;
    if (const auto size = wf::picture_size(context, icon)) {
      const ImVec2 c = icon_cell.GetCenter();
      icon_rect = ImRect({c.x - size->x / 2.0f, c.y - size->y / 2.0f}, {c.x + size->x / 2.0f, c.y + size->y / 2.0f});
    }
    wf::paint_icon(area, icon_rect, icon);
    const std::array<const std::string*, 4> cells = {&texts.name, &texts.start, &texts.uploaded, &texts.size};
    const ImU32 colour = is_selected ? wf::rgb(0xFFFFFF) : wf::rgb(0x000000);
    float x = icon_cell.Max.x;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const ImRect cell({x + 3.0f, line.Min.y}, {x + widths[c + 1] - 3.0f, line.Max.y});
      x += widths[c + 1];
      wf::paint_text_aligned(area, cell, *cells[c], font, colour, aligned);
    }
    area.painter().AddRectFilled({line.Min.x, line.Max.y - 1.0f}, line.Max, wf::rgb(0xFFFFFF));
    const gui::Response response = gui::interact(area, line, area.make_id("cloud-log-row", i), gui::Sense::Click);
    if (response.clicked) clicks.clicked = i;
    if (response.double_clicked) clicks.double_clicked = i;
  }
  return clicks;
}

}  // namespace haldora::cloud_browser::logs::grid
