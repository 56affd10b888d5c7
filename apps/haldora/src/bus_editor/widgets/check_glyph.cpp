#include "bus_editor/widgets/check_glyph.hpp"

#include <cmath>

#include "haldora/editors/winforms/painting.hpp"

namespace haldora::bus_editor::widgets {

namespace wf = editors::winforms;

bool check_glyph(gui::DrawArea& area, const ImRect& rect, bool checked) {
  // Whole points, so that the box lands on the same pixels as the painter's.
  const ImVec2 at{std::round((rect.Min.x + rect.Max.x - kCheckSide) * 0.5f),
                  std::round((rect.Min.y + rect.Max.y - kCheckSide) * 0.5f)};
  const ImRect square{at, {at.x + kCheckSide, at.y + kCheckSide}};
  const ImGuiID id = wf::rect_id(area, "haldora-check-glyph", square);
  const gui::Response response = gui::interact(area, square, id, gui::Sense::Click);
  paint_check_box(area, square, checked, {}, response);
  return response.clicked && area.enabled();
}

}  // namespace haldora::bus_editor::widgets
