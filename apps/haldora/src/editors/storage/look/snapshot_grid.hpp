#pragma once
// The items grid of the snapshot editor: the file's signals first, then its
// internal channels, with a bus choice per signal row.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/editors/designer/grids.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/project.hpp"

namespace haldora::editors::storage::look::snapshots {

using haldora_model::project::SnapshotChannel;
using haldora_model::project::SnapshotSignal;

// One selected item: its list (0 signals, 1 internal channels) and its
// index in that list.
struct SelectedItem {
  std::uint8_t list = 0;
  std::size_t index = 0;
  friend bool operator==(const SelectedItem&, const SelectedItem&) = default;
};

// What the cells show and change.
struct SnapshotCellItems {
  std::vector<SnapshotSignal>& signals;
  std::span<const SnapshotChannel> channels;
  std::span<const SelectedItem> selection;
  bool& changed;  // set when a source bus is chosen
};

inline constexpr std::uint32_t kSnapshotHighlight = 0x1DA099;

// "0x" and the identifier in upper-case hexadecimal.
std::string ident_text(std::uint32_t id);
// "CAN 0" to "CAN 3"; empty for any other byte.
std::string_view bus_text(std::uint8_t bus);

// Draws one cell of the columns ColItem, ColIdent and ColSourceCan; any
// other column draws nothing.
gui::Response draw_grid_cell(const SnapshotCellItems& items, gui::DrawArea& area, const winforms::GridCell& cell,
                             std::string_view column);
// The name the snapshot window's body calls it by.
inline constexpr auto snapshot_cell = &draw_grid_cell;

}  // namespace haldora::editors::storage::look::snapshots

namespace haldora::editors::winforms {

// The stored form FormSnapshots laid into `form_rect`, and its grid
// gridSnapshots drawn there by the designer grid.
GridResponse grid_snapshots(gui::DrawArea& area, const ImRect& form_rect, std::size_t row_count,
                            std::optional<std::size_t>& selection, const designer::DesignerCellFn& cell);
// The same over a view of FormSnapshots the caller made (with its overrides).
GridResponse grid_snapshots(gui::DrawArea& area, const designer::FormView& view, std::size_t row_count,
                            std::optional<std::size_t>& selection, const designer::DesignerCellFn& cell);

}  // namespace haldora::editors::winforms
