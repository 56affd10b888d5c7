#pragma once
// The live pane's content area: the raw records list (decoding off and
// nothing decoded shown), the trace list, the latest-value (Fixed) list, the
// charts and the map; the row counts that move at most at the refresh rate;
// the trace filter that scans a bounded number of rows a frame; and the
// tool-strip button shaped like Clear that the pane uses for its own
// buttons.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/scope/look/grid_row.hpp"
#include "live/view.hpp"

namespace haldora::live {

inline constexpr std::uint64_t kFilterRowsPerFrame = 50'000;

struct ShownCounts {
  std::uint64_t rows = 0;
  std::uint64_t records = 0;
  friend bool operator==(const ShownCounts&, const ShownCounts&) = default;
};

// The trace rows and raw records the lists show, refreshed at most at the
// refresh rate while a run exists.
ShownCounts shown_counts(LiveView& view);

// The records list's UID filter: trimmed, every leading "0x" dropped, then
// a hexadecimal number up to FFFF; none (all records) otherwise.
std::optional<std::uint16_t> uid_filter(std::string_view text);

// One frame of the trace list's filter scan over the shown rows with serial
// numbers base .. base + count - 1: at most 50,000 rows tested. True while
// rows remain untested.
bool filter_trace_step(LiveView& view, std::string_view pattern, std::uint64_t base, std::uint64_t count);
// The positions of the matched rows below base + count.
std::vector<std::uint64_t> filtered_positions(const LiveView& view, std::uint64_t base, std::uint64_t count);

// One row of the Fixed list: the item, Time, Flags, DLC and Data texts.
using FixedRow = std::array<std::string, 5>;
// The Fixed list's rows, filtered by `filter_text`.
std::vector<FixedRow> fixed_rows(const LiveView& view, Clock::time_point now);
bool fixed_row_matches(const FixedRow& row, std::string_view pattern);

// The grid cells of a trace or Fixed row: the Time text as a duration with
// its seconds as the hover text, the Data cell monospace.
scope::look::grid::GridRow trace_grid_row(const std::array<std::string, 6>& texts);
// Makes the row's text cells end in "…" where their columns are too narrow
// (the whole text shows on hover).
void fit_texts(scope::look::grid::GridRow& row);
scope::look::grid::GridRow trace_list_row(const LiveView& view, std::uint64_t position);
scope::look::grid::GridRow fixed_list_row(const FixedRow& row);
scope::look::grid::GridRow record_list_row(const RawRecordItem& record);

// A tool-strip button after the form's, as wide as Clear less its caption
// plus `caption`, at Clear's height; `left` moves past it and the gap.
gui::Response strip_button_like_clear(const editors::designer::FormView& form, float gap, gui::DrawArea& area,
                                      float& left, std::string_view caption, std::string_view widget_id,
                                      bool selected, ImRect* drawn = nullptr);

// The content area of one frame.
void show_live_views(LiveView& view, gui::DrawArea& area, const editors::designer::FormView& form, bool has_data);

}  // namespace haldora::live
