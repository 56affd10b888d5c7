/*
 * Prepares the data log view: it paints the background, works out where the tool strip lies, and
 * hands the pane to the convert window.
 */
#include "project/scheme/log_toolbar.hpp"

#include "haldora/common/forms.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::project::scheme {

namespace wf = editors::winforms;
namespace designer = editors::designer;

// Only the left and right edges come from the stored form; the strip always starts at the area's
// top and is kLogStripBand high. A control without width makes the strip span the whole area.
DataLogFrame data_log_frame(const ImRect& area) {
  const auto [width, height] = common::stored_form_size("FormZVD");
  const designer::FormView view = designer::form("FormZVD", area, {width, height});
  DataLogFrame frame;
  frame.form = area;
  const ImRect control = designer::control_rect(view, "toolStrip1");
  const float left = control.GetWidth() > 0.0f ? control.Min.x : area.Min.x;
  const float right = control.GetWidth() > 0.0f ? control.Max.x : area.Max.x;
  frame.strip = ImRect{{left, area.Min.y}, {right, area.Min.y + kLogStripBand}};
  return frame;
}

DataLogFrame data_log_toolbar(gui::DrawArea& area, logs::LogsPane& pane, const gui::GuiContextHandle& context,
                              const std::vector<haldora::library::LibraryEntry>& library,
                              logs::pickers::ConvertWindowDrawn* drawn) {
  // The fill has to come first, or it would cover what is drawn after it.
  wf::fill_rect(area, area.rect(), wf::rgb(0xFFFFFF), 0.0f);
  wf::apply_form_style(area);
  const DataLogFrame frame = data_log_frame(area.rect());
  logs::pickers::show_convert_window(pane, context, library, true, drawn);
  return frame;
}

}  // namespace haldora::project::scheme
