#include "haldora/common/text_area.hpp"

#include <algorithm>

namespace haldora::common {

void call_contents(gui::DrawArea& area, const AreaContents& contents) {
  if (contents) contents(area);
}

ImRect text_id_area(gui::DrawArea& parent, std::string_view id_text, ImVec2 size, const AreaContents& contents) {
  const ImVec2 at = parent.cursor();
  const ImRect rect{at, {at.x + std::max(size.x, kTextAreaMinimum), at.y + std::max(size.y, kTextAreaMinimum)}};
  gui::DrawArea area = parent.child(rect, parent.make_id(id_text));
  area.set_cursor(rect.Min);
  call_contents(area, contents);
  parent.set_cursor({at.x, rect.Max.y});
  return rect;
}

}  // namespace haldora::common
