#include "pro_health/status_rows.hpp"

#include <algorithm>

#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::pro_health {

namespace wf = editors::winforms;

namespace {

using wf::rgb;

constexpr float kDotWidth = 12.0f;
constexpr float kDotRadius = 5.0f;
constexpr float kGap = 4.0f;

gui::FontId row_font(gui::DrawArea& area) {
  return wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
}

// A label at `at`; answers its size.
ImVec2 label(gui::DrawArea& area, ImVec2 at, std::string_view text, ImU32 colour) {
  const wf::LaidText laid = wf::layout_text(area.context(), text, row_font(area), colour, false, 0.0f);
  wf::paint_text(area.painter(), at, laid);
  return laid.size;
}

}  // namespace

ImU32 status_colour(std::uint8_t status) {
  switch (status) {
    case 0:
      return rgb(0x2F9E44);
    case 1:
      return rgb(0x969696);
    case 2:
      return rgb(0xE69614);
    default:
      return rgb(0xC92A2A);
  }
}

ImU32 value_colour(std::uint8_t status) { return status >= 3 ? rgb(0xC00000) : rgb(0x262626); }

float status_caption(std::string_view caption, gui::DrawArea& area) {
  const ImVec2 at = area.cursor();
  const ImVec2 size = label(area, {at.x, at.y + 1.0f}, caption, rgb(0x6D6D6D));
  const float right = at.x + std::max(kCaptionWidth, size.x);
  area.set_cursor({at.x, at.y + std::max(kRowHeight, size.y)});
  return right;
}

StatusRowDrawn status_row(const StatusRow& row, gui::DrawArea& area) {
  StatusRowDrawn drawn;
  const ImVec2 at = area.cursor();
  drawn.dot_centre = {at.x + kDotWidth / 2.0f, at.y + kRowHeight / 2.0f};
  drawn.dot_colour = status_colour(row.status);
  area.painter().AddCircleFilled(drawn.dot_centre, kDotRadius, drawn.dot_colour);
  area.set_cursor({at.x + kDotWidth + kGap, at.y});
  drawn.value_x = status_caption(row.caption, area);
  drawn.value_colour = value_colour(row.status);
  const ImVec2 value = label(area, {drawn.value_x, at.y + 1.0f}, row.value, drawn.value_colour);
  drawn.right = drawn.value_x + value.x;
  area.set_cursor({at.x, at.y + std::max(kRowHeight, value.y)});
  return drawn;
}

std::size_t line_list(const std::vector<std::string>& lines, gui::DrawArea& area) {
  for (const std::string& line : lines) {
    const ImVec2 at = area.cursor();
    const ImVec2 size = label(area, at, line, rgb(0x000000));
    area.set_cursor({at.x, at.y + std::max(size.y, 13.0f)});
  }
  return lines.size();
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace haldora::pro_health
