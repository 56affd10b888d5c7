#pragma once
// The logs pane's grid: its columns, the rows in view, the painting of
// those rows and the texts of their cells.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cloud_browser/listing.hpp"
#include "cloud_browser/state.hpp"
#include "cloud_browser/cloud_logs.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::cloud_browser::logs::grid {

inline constexpr float kRowHeight = 22.0f;
inline constexpr float kHeaderHeight = 25.0f;
inline constexpr float kIconWidth = 30.0f;
inline constexpr float kNameWidth = 330.0f;
inline constexpr float kTimeWidth = 150.0f;
inline constexpr float kLeastSizeWidth = 60.0f;

// Icon, name, start, uploaded and size widths over `width`; the size column
// gives up the scroll bar's width when the rows are taller than the body.
std::array<float, 5> column_widths(float width, float body_height, std::size_t rows, float scroll_bar);

// The rows [first, end) that the body shows at `scroll`.
struct RowRange {
  std::size_t first = 0;
  std::size_t end = 0;
};
RowRange visible_rows(float scroll, float body_height, std::size_t rows);

// The body's offset that puts row `row` in its middle.
float scroll_to_middle(std::size_t row, float body_height);

// A row's cells as the grid shows them; `start` as stored, `uploaded` in
// the local time zone.
struct RowTexts {
  std::string name;
  std::string start;
  std::string uploaded;
  std::string size;
  bool encrypted = false;
};
// The rows of the listed day, in the listing's order (selections index
// them); none while the listing loads or failed.
std::vector<common::CloudLogObject> listed_rows(const CloudBrowserState& state);
RowTexts row_texts(const common::CloudLogObject& entry);
std::string list_time_text(std::chrono::sys_seconds time);
std::string local_time_text(fenwyr_core::date::UtcTime time);

// What the rows reported in this frame.
struct RowClicks {
  std::optional<std::size_t> clicked;
  std::optional<std::size_t> double_clicked;
};

// Paints rows [range.first, range.end) of `rows` with their top-left at
// `origin` (row 0's place) and reads their clicks.
RowClicks paint_rows(gui::DrawArea& area, ImVec2 origin, const std::array<float, 5>& widths,
                     std::span<const common::CloudLogObject> rows, const std::set<std::size_t>& selected,
                     RowRange range);

}  // namespace haldora::cloud_browser::logs::grid
