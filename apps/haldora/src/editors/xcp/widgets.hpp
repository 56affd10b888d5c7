#pragma once
// The cells of the XCP editor's two grids: the items grid, where the user
// ticks which items are recorded and how, and the ODT preview, which shows
// where the build placed them. One call draws one cell.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "editors/xcp/setup.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::xcp::widgets {

// The bytes a planned item occupies: a short upload its bits rounded up to
// bytes; a DAQ item its bits counted from the byte its position starts in.
std::uint32_t odt_bytes(const ModulePollingItem& item);

// The texts of the two grids' cells.
std::string item_name_text(const XcpItem& item);
std::string item_tip_text(const XcpItem& item);
std::string odt_cell_text(const ModulePollingItem& item, std::size_t column);

// Items grid, columns "Use", "Item", "DAQ", "Poll", "ms": draws the cell
// and applies its edit to `rows[row]`; `settings` offers the DAQ lists.
void item_row(gui::DrawArea& area, std::size_t row, std::size_t column, const ImRect& cell, std::vector<XcpItem>& rows,
              const ModuleXcpSettings& settings, ImU32 text_colour);

// ODT preview, columns "Item", "DAQ", "PID", "Bit", "Bytes", "Address".
void odt_row(gui::DrawArea& area, std::size_t row, std::size_t column, const ImRect& cell,
             std::span<const ModulePollingItem> rows, ImU32 text_colour);

}  // namespace haldora::editors::xcp::widgets
