#pragma once
// Drawing the database library tree: the rows through the table grid, the
// clicks, expander toggles and drags it reports, and the drag preview.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/scope/look/grid.hpp"
#include "library/tree/library_tree.hpp"

namespace haldora::library::tree {

namespace grid = scope::look::grid;

// The ImGui payload type of a library drag; its data is the serial of the
// payload kept by current_drag, never the items themselves.
inline constexpr const char* kLibraryDragPayload = "haldora.library-items";

// The column captions and initial widths of a resolved layout.
std::span<const grid::GridColumn> tree_columns(TreeColumnsMode resolved);

// One grid row of the visible row `index`.
grid::GridRow draw_row(std::span<const NodeKey> rows, std::uint64_t index, std::span<const LibraryEntry> entries,
                       std::size_t column_count, const LibraryTreeState& state, bool filtered);

// Draws the tree in the space left in the current window. True in a frame
// in which a row or the empty part of the table was clicked.
bool show_tree(LibraryTreeState& state, gui::GuiContext& ui, std::uint64_t grid_id,
               std::span<const LibraryEntry> entries, TreeColumnsMode columns);

// The side panel's body: its header, then the detailed tree; a pick closes
// the panel.
void side_panel_body(bool& open, const std::function<void()>& header, LibraryTreeState& state, gui::GuiContext& ui,
                     std::uint64_t grid_id, std::span<const LibraryEntry> entries);

// Hands `items` to the toolkit's drag and drop: they go to the program-side
// store, the toolkit's payload carries only their serial.
void begin_library_drag(std::vector<LibraryDragItem> items);

// The payload of the running library drag, null when there is none.
std::shared_ptr<const std::vector<LibraryDragItem>> current_drag();

// Draws the preview beside the pointer while a library drag runs.
void draw_drag_preview(gui::GuiContext& ui, std::span<const LibraryEntry> entries);

}  // namespace haldora::library::tree
