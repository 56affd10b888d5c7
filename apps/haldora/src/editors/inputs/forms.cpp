// The analog and digital forms as far as the editors need them: the grids
// with their selection and tool buttons, and the channel choice. The edit
// fields and their checks on OK join these bodies.

#include <algorithm>

#include "editors/input_form_frame.hpp"
#include "editors/inputs/drafts.hpp"

namespace haldora::editors::inputs {

namespace {

constexpr float kGridLeft = 40.0f;
constexpr float kGridTop = 5.0f;
const ImVec2 kGridSize{460.0f, 150.0f};

winforms::GridStyle input_grid_style() {
  winforms::GridStyle style;
  style.row_header_width = 20.0f;
  style.row_height = 22.0f;
  style.header_back = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
  return style;
}

constexpr InputGridColumn kAnalogColumns[] = {{24.0f, 1}, {90.0f, 0}, {90.0f, 2}, {90.0f, 2}, {90.0f, 2}};
constexpr InputGridColumn kDigitalColumns[] = {{24.0f, 1}, {90.0f, 0}, {90.0f, 2}};

// Places the grid body inside the form and takes its events into the
// selection.
template <class Draw>
void grid_at(gui::DrawArea& area, std::optional<std::size_t>& selected, Draw&& draw) {
  GridRowEvents events;
  events.selected = selected;
  const ImVec2 origin = area.rect().Min;
  area.set_cursor({origin.x + kGridLeft, origin.y + kGridTop});
  draw(events);
  selected = events.selected;
}

}  // namespace

namespace analog {

void show_analog_form(gui::DrawArea& area, std::vector<AnalogInput>& rows, AnalogDraft& draft,
                      std::uint8_t channel_count, const ProjectChannelList* /*channels*/, bool& /*changed*/) {
  const winforms::GridStyle style = input_grid_style();
  grid_at(area, draft.selected, [&](GridRowEvents& events) {
    grid_body(area, kGridSize, style, kAnalogColumns, rows, "FenwyrApps.PopupForms.FormAnalog/dataGridViewImageColumn1.Image",
              events);
  });
  const ImVec2 origin = area.rect().Min;
  row_tool_buttons(area, origin, "FenwyrApps.PopupForms.FormAnalog");
  channel_combo(area, ImRect({origin.x + kGridLeft, origin.y + 165.0f}, {origin.x + kGridLeft + 150.0f, origin.y + 186.0f}),
                channel_count, draft.channel);
}

}  // namespace analog

namespace digital {

void show_digital_form(gui::DrawArea& area, std::vector<DigitalInput>& rows, ImGuiID id, bool fresh,
                       std::uint8_t channel_count, const ProjectChannelList* /*channels*/, bool& /*changed*/) {
  DigitalDraft draft = area.memory().read<DigitalDraft>(id).value_or(DigitalDraft{});
  if (fresh) draft = fresh_digital_draft(rows, channel_count);
  draft.selected = clamp_selection(draft.selected, rows.size());
  FormFrame frame(area, kAnalogFormSize);
  gui::DrawArea& inner = frame.inner();
  const winforms::GridStyle style = input_grid_style();
  grid_at(inner, draft.selected, [&](GridRowEvents& events) {
    grid_body(inner, kGridSize, style, kDigitalColumns, rows,
              "FenwyrApps.PopupForms.FormDigitalIn/dataGridViewImageColumn1.Image", events);
  });
  const ImVec2 origin = inner.rect().Min;
  row_tool_buttons(inner, origin, "FenwyrApps.PopupForms.FormDigitalIn");
  channel_combo(inner, ImRect({origin.x + kGridLeft, origin.y + 165.0f}, {origin.x + kGridLeft + 150.0f, origin.y + 186.0f}),
                channel_count, draft.channel);
  frame.border();
  area.memory().insert<DigitalDraft>(id, std::move(draft));
}

}  // namespace digital

}  // namespace haldora::editors::inputs
