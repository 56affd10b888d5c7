/*
 * Draws one grid cell per call in immediate mode: the items grid writes ticks, DAQ choices and
 * periods straight into the connection's items, while the ODT preview only formats items that have
 * already been placed. The text helpers hold no state and read the signal fields in the form the
 * setup's module carries them, so the list number, PID and bit position of a DAQ item come from
 * its signal.
 */
#include "editors/xcp/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <limits>

#include "bus_editor/widgets/check_glyph.hpp"
#include "editors/xcp/controls.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"

namespace haldora::editors::xcp::widgets {

namespace {

namespace wf = editors::winforms;

constexpr float kInset = 3.0f;

void cell_text(gui::DrawArea& area, const ImRect& cell, std::string_view text, ImU32 colour) {
  // Keeps the right edge from passing the left one in a cell narrower than both insets.
  const ImRect inner{{cell.Min.x + kInset, cell.Min.y}, {std::max(cell.Min.x + kInset, cell.Max.x - kInset), cell.Max.y}};
  const gui::FontId font = wf::form_font(area.context(), wf::FormFontFamily::MsSansSerif, 8.25f);
  wf::paint_text_aligned(area, inner, text, font, colour, wf::alignment(wf::kAlignStart, wf::kAlignCentre));
}

}  // namespace

// The offset is taken from the placed position, so a DAQ item of 8 bits at bit 12 spans (4 + 8 +
// 7) / 8 = 2 bytes, while a short upload of 8 bits takes 1 wherever its start bit lies.
std::uint32_t odt_bytes(const ModulePollingItem& item) {
  const std::uint32_t bits = item.signal.bit_count;
  const std::uint32_t spread = item.short_upload ? bits : item.signal.start_bit % 8u + bits;
  return (spread + 7u) / 8u;
}

std::string item_name_text(const XcpItem& item) {
  const auto& name = item.polling.signal.name;
  return name ? *name : std::string("Item");
}

std::string item_tip_text(const XcpItem& item) {
  if (item.comment) return *item.comment;
  return fmt::format("Address 0x{:08X}", item.polling.signal.service_ident);
}

std::string odt_cell_text(const ModulePollingItem& item, std::size_t column) {
  switch (column) {
    case 0:
      return item.signal.name.value_or(std::string());
    case 1:
      return item.short_upload ? std::string("Poll") : std::to_string(item.signal.uds_service_id);
    case 2:
      return std::to_string(item.signal.mode);
    case 3:
      return std::to_string(item.signal.start_bit);
    case 4:
      return std::to_string(odt_bytes(item));
    case 5:
      return fmt::format("{:08X}", item.signal.service_ident);
    default:
      return {};
  }
}

void item_row(gui::DrawArea& area, std::size_t row, std::size_t column, const ImRect& cell, std::vector<XcpItem>& rows,
              const ModuleXcpSettings& settings, ImU32 text_colour) {
  if (row >= rows.size()) return;
  XcpItem& item = rows[row];
  switch (column) {
    case 0:
      if (bus_editor::widgets::check_glyph(area, cell, item.use)) item.use = !item.use;
      break;
    case 1: {
      cell_text(area, cell, item_name_text(item), text_colour);
      const gui::Response hover = gui::interact(area, cell, area.make_id("xcp-tip", row), gui::Sense::Hover);
      if (hover.hovered) wf::hover_tooltip(hover, item_tip_text(item));
      break;
    }
    case 2:
      // Centres a control taken to be 20 pixels high: a 24-pixel cell puts it 2 pixels down, a
      // cell lower than 20 puts it at the top edge.
      ImGui::SetCursorScreenPos({cell.Min.x + 2.0f, cell.Min.y + std::max(0.0f, (cell.GetHeight() - 20.0f) * 0.5f)});
      item_daq_combo(row, item, settings);
      break;
    case 3:
      if (bus_editor::widgets::check_glyph(area, cell, item.poll)) item.poll = !item.poll;
      break;
    case 4: {
      constexpr std::int64_t kLow = 1;
      constexpr std::int64_t kHigh = std::numeric_limits<std::int32_t>::max();
      // A clamped copy for the control: a stored 0 shows as 1, but the item keeps its 0 until the
      // user changes the value.
      std::int64_t period = std::clamp(item.polling.delay, kLow, kHigh);
      ImGui::PushID("xcp-ms");
      // Each row uses the same "##ms" label, so the row number on the ID stack tells the controls
      // apart.
      ImGui::PushID(static_cast<int>(row));
      ImGui::SetCursorScreenPos({cell.Min.x + 2.0f, cell.Min.y + std::max(0.0f, (cell.GetHeight() - 20.0f) * 0.5f)});
      ImGui::SetNextItemWidth(std::max(10.0f, cell.GetWidth() - 4.0f));
      if (ImGui::DragScalar("##ms", ImGuiDataType_S64, &period, 0.25f, &kLow, &kHigh, "%lld",
                            ImGuiSliderFlags_AlwaysClamp)) {
        item.polling.delay = std::clamp(period, kLow, kHigh);
      }
      ImGui::PopID();
      ImGui::PopID();
      break;
    }
    default:
      break;
  }
}

void odt_row(gui::DrawArea& area, std::size_t row, std::size_t column, const ImRect& cell,
             std::span<const ModulePollingItem> rows, ImU32 text_colour) {
  if (row >= rows.size()) return;
  cell_text(area, cell, odt_cell_text(rows[row], column), text_colour);
}

}  // namespace haldora::editors::xcp::widgets
