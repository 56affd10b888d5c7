#pragma once
// The table grid: a header row over a virtual list of rows in a scroll area
// that scrolls both ways. Only the rows inside the view are asked of the row
// source and painted, so a table of millions of rows costs a screenful a
// frame. Column widths dragged by the user stay in the GUI context's memory
// under the grid's identifier; the first fill column stretches to the width.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/scope/look/grid_row.hpp"

namespace haldora::scope::look::grid {

struct GridColumn {
  std::string_view title;  // English; shown translated, may be empty
  float width = 0.0f;      // initial width, points
  bool fill = false;       // takes the width left over (the first such column)
  // A fill column that also gives way below its width, down to
  // kMinColumnWidth, where the grid is narrower than its columns: its
  // texts then end in "…" inside the view instead of running out of it.
  bool shrinks = false;
};

struct GridLook {
  std::optional<ImU32> vertical_lines;
  std::optional<ImU32> horizontal_lines;
  ImU32 header_fill = IM_COL32_WHITE;
  float header_text_size = 12.0f;  // the form font at 0.75 × this
  float header_height = 22.0f;
  float row_height = 22.0f;
  float cell_text_size = 12.0f;  // the form font at 0.75 × this
  ImU32 selected_fill = IM_COL32(0x1D, 0xA0, 0x99, 255);
  ImU32 selected_text = IM_COL32_WHITE;
  bool tree = false;
};

struct PaintedRow {
  std::uint64_t index = 0;
  ImRect rect;
};

struct ScrollState {
  ImGuiID id = 0;
  ImVec2 offset;        // scroll position
  ImVec2 content_size;  // the scrolled content
  ImVec2 view_size;     // the part of it shown
};

// The keyboard modifiers held at a click.
struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct RowClick {
  std::uint64_t row = 0;
  Modifiers modifiers;
  friend bool operator==(const RowClick&, const RowClick&) = default;
};

struct CellClick {
  std::uint64_t row = 0;
  std::size_t column = 0;
  friend bool operator==(const CellClick&, const CellClick&) = default;
};

// What happened in the grid this frame; each report is set only in the
// frame of its event.
struct GridOutput {
  // The hovered row: the drawn row under the pointer while the pointer is
  // over the grid, the header band excluded.
  std::optional<std::uint64_t> pointed_row;
  std::vector<PaintedRow> painted;  // in increasing row order
  bool contains_pointer = false;    // the pointer is over the grid
  bool clicked = false;             // the primary button went down over the grid area
  bool released_over_grid = false;  // a button went up with the pointer over the grid
  std::optional<RowClick> clicked_row;           // primary click, not on an expander
  std::optional<CellClick> clicked_cell;         // the column under that click
  std::optional<std::uint64_t> double_clicked_row;
  std::optional<std::uint64_t> secondary_clicked_row;
  std::optional<std::uint64_t> drag_started_row;
  // An expander clicked, or a row with children double-clicked in a tree.
  std::optional<std::uint64_t> expander_toggled;
  ScrollState scroll;
};

// Called only for the rows visible in this frame, in increasing order.
using RowSource = std::function<GridRow(std::uint64_t)>;

GridOutput draw_grid(gui::GuiContext& ui, std::uint64_t grid_id, const GridLook& look,
                     std::span<const GridColumn> columns, std::size_t column_count, std::uint64_t row_count,
                     bool stick_to_bottom, const RowSource& rows);

// --- The parts of the widget, for the panes that need one of them. ---

// Where a grid's base widths and its optional extra width are kept.
std::uint64_t widths_memory_id(std::uint64_t grid_id);
std::uint64_t extra_width_memory_id(std::uint64_t grid_id);

// The stored base widths when they match the columns in number, otherwise
// the columns' initial widths.
std::vector<float> base_widths(const gui::ContextMemory& memory, std::uint64_t grid_id,
                               std::span<const GridColumn> columns);

// The painted widths: the first fill column takes
// max(width, max(avail, kept) − (total − width) − 2); one that shrinks takes
// that width without the lower bound of its own (at least kMinColumnWidth).
std::vector<float> painted_widths(std::span<const float> base, std::span<const GridColumn> columns, float avail,
                                  float kept);

// Rows [first, end) that the view from `top` to `bottom` (content
// coordinates, header band included) shows.
struct RowRange {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
};
RowRange visible_rows(double top, double bottom, double header_height, double row_height, std::uint64_t row_count);

// The hover of a row's cell: the whole text of the cell where it was
// shortened to fit, above the row's own hover text (where that applies to
// the cell and does not already hold it); the row's hover alone otherwise.
std::string cell_hover_text(std::string_view whole, std::string_view row_hover);

inline constexpr float kMinColumnWidth = 16.0f;
inline constexpr float kResizeHandleWidth = 6.0f;

// Where the first column of a tree row puts its parts, from the column's
// left edge: the expander box at 2 + 16 per level, the picture 14 points
// after it when there is one, the text 20 points after the picture.
inline constexpr float kTreeInset = 2.0f;
inline constexpr float kTreeIndent = 16.0f;
inline constexpr float kExpanderSide = 12.0f;
inline constexpr float kExpanderStep = 14.0f;
inline constexpr float kPictureSide = 16.0f;
inline constexpr float kPictureStep = 20.0f;
inline constexpr float kCellTextInset = 3.0f;

// The left edges of a row's parts in column 0, relative to the column.
struct TreeCellLayout {
  std::optional<float> expander;
  std::optional<float> picture;
  float text = 0.0f;
};
TreeCellLayout tree_cell_layout(bool tree, std::uint32_t depth, bool has_expander, bool has_picture);

// The scroll-area body: allocates the content, paints the visible rows,
// then the header over them with its resize handles (which change `base`),
// and records the pointed and painted rows in `out`.
struct BodyInput {
  ImVec2 content_size;
  std::span<const float> painted;
  std::span<float> base;
  std::span<const GridColumn> columns;
  const GridLook* look = nullptr;
  std::uint64_t row_count = 0;
  std::uint64_t grid_id = 0;
  const RowSource* rows = nullptr;
};
void grid_body(gui::GuiContext& ui, const BodyInput& input, GridOutput& out);
// The same body under the name the log viewer's tables use.
inline void draw_grid_body(gui::GuiContext& ui, const BodyInput& input, GridOutput& out) {
  grid_body(ui, input, out);
}

}  // namespace haldora::scope::look::grid
