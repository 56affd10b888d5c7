#pragma once
// One row of the table grid as a table's row source makes it: the cells in
// column order, the tree parts of the first column, a hover text and the
// selected and highlighted flags. Plain data: the grid paints it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace haldora::scope::look::grid {

enum class CellKind : std::uint8_t {
  Text = 0,          // the form font, in the row's text colour
  Monospace = 1,     // monospace text at size 11
  ColouredText = 2,  // text in the cell's own colour
  CheckBox = 3,      // a box, checked when the flag is set
  Swatch = 4,        // a colour swatch in the cell's colour
  TextSwatch = 5,    // text followed by a colour swatch
};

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

struct GridRow {
  std::vector<GridCell> cells;
  // First column of a tree: 16 points of indent a level, the expander and a
  // picture shown before the text.
  std::uint32_t indent_level = 0;
  Expander expander = Expander::None;
  std::optional<std::string> picture;
  std::string hover_text;  // empty for most rows
  bool selected = false;
  bool highlighted = false;
  friend bool operator==(const GridRow&, const GridRow&) = default;
};

}  // namespace haldora::scope::look::grid
