#pragma once
// The rows of the add-items dialog's internal-source grid: a check box, the
// channel, its source, units and status. A channel the project does not
// provide yet is grey and cannot be ticked; its check box tells what to
// switch on.

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "editors/inputs/grids.hpp"
#include "editors/storage/input_items.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::storage::look::snapshots {

using inputs::GridRowEvents;
using inputs::InputGridColumn;

// Grey text of a channel that is not provided.
inline constexpr ImU32 kGreyText = IM_COL32(128, 128, 128, 255);

// Ticks `item` (appended once) or clears it (every equal entry removed).
template <class Item>
void set_ticked(std::vector<Item>& ticked, const Item& item, bool on) {
  if (!on) {
    std::erase(ticked, item);
  } else if (std::find(ticked.begin(), ticked.end(), item) == ticked.end()) {
    ticked.push_back(item);
  }
}

// Draws rows [first, end) of `rows` at the area's cursor: the check column,
// "Channel", "Source", "Units", "Status". Returns the index one past the
// last row drawn.
std::size_t internal_source_row(gui::DrawArea& area, std::size_t first, std::size_t end,
                                const winforms::GridStyle& style, std::span<const InputGridColumn> columns,
                                std::span<const InputItemRef* const> rows, std::span<const InputItemRef> provided,
                                std::vector<InputItemRef>& ticked, GridRowEvents& events);

}  // namespace haldora::editors::storage::look::snapshots
