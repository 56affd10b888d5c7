#pragma once
// One row of the table grid as a table's row source makes it: the cells in
// column order, the tree parts of the first column, a hover text, the
// selected and highlighted flags and an optional context menu. Plain data:
// the grid paints it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace haldora::scope::look::grid {

enum class CellKind : std::uint8_t {
  Text = 0,          // the form font, in the row's text colour
  Monospace = 1,     // monospace text at size 11
  ColouredText = 2,  // text in the cell's own colour
  CheckBox = 3,      // a white box centred in the cell, ticked when the flag is set
  ColourBar = 4,     // a bar across the whole cell in the cell's colour
  UnderlinedText = 5,  // text with a bar in the cell's colour under it
  TextSwatch = 6,      // text followed by a swatch of the cell's colour (the live chart's channels)
  FittedText = 7,      // text ending in "…" where its cell is too narrow, whole on hover
  FittedMonospace = 8, // monospace text at size 11 shortened the same way
};
// A TextSwatch cell shortens its text the same way, so that its swatch stays
// inside the cell.

// Straight (not premultiplied) RGBA.
struct CellColour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const CellColour&, const CellColour&) = default;
};

struct GridCell {
  CellKind kind = CellKind::Text;
  bool checked = false;
  CellColour colour;
  std::string text;
  friend bool operator==(const GridCell&, const GridCell&) = default;
};

enum class Expander : std::uint8_t { None, Collapsed, Expanded };

// A row's context menu: drawn inside the row's pop-up while it is open.
// Rows compare by what they show, so two menus count as equal when both or
// neither are there.
struct RowMenu {
  std::function<void()> draw;
  explicit operator bool() const { return static_cast<bool>(draw); }
  friend bool operator==(const RowMenu& a, const RowMenu& b) { return static_cast<bool>(a) == static_cast<bool>(b); }
};

struct GridRow {
  std::vector<GridCell> cells;
  // First column of a tree: 16 points of indent a level (the tree depth),
  // the expander (none: the row has no children) and a picture shown
  // before the text.
  std::uint32_t indent_level = 0;
  Expander expander = Expander::None;
  std::optional<std::string> picture;
  std::string hover_text;  // empty for most rows
  // The column whose cell the hover text belongs to: it shows only while
  // the pointer is over that cell. None: anywhere over the row.
  std::optional<std::size_t> hover_cell;
  bool selected = false;
  bool highlighted = false;  // a drop target, the hovered row of the last frame, …
  RowMenu context_menu;
  friend bool operator==(const GridRow&, const GridRow&) = default;
};

}  // namespace haldora::scope::look::grid
