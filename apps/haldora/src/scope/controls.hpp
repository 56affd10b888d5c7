#pragma once
// The scope's channel list (the left half of the workspace: Check All and
// Uncheck All, the filter behind Uncheck All's context menu, the table of
// channels and its single "All" tab) and the channel colour window that a
// click on a channel's colour bar opens.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/common/choice_dialog.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/scope/look/grid.hpp"
#include "scope/state.hpp"

namespace haldora::scope::controls {

namespace grid = look::grid;

inline constexpr std::size_t kChannelColumnCount = 4;
std::span<const grid::GridColumn> channel_columns();
grid::GridLook channel_grid_look();

// The grid's identity for a scope: every log keeps its own column widths
// and scroll offset.
std::uint64_t channel_grid_id(std::uint64_t scope_id);

// The first index in [next, end) whose channel's lower-cased display name
// contains `lower_filter` (every index when the filter is empty).
std::optional<std::size_t> matching_channels(std::string_view lower_filter, std::span<const ScopeChannel> channels,
                                             std::size_t next, std::size_t end);
// The rows of the table: every matching channel index in list order.
std::vector<std::size_t> channel_rows(std::string_view filter, std::span<const ScopeChannel> channels);

// Draws the list into the area placed at "mainContainer__Panel1" and
// applies what the table reports.
void show_channel_list(ScopeState& scope, gui::DrawArea& area, const editors::designer::FormView& form);

// The filter menu's content: its label and the text box over the filter.
void show_channel_filter(std::string& filter, gui::DrawArea& area);

grid::GridOutput show_channel_grid(std::uint64_t scope_id, std::span<const ScopeChannel> channels,
                                   std::optional<std::size_t> selected, std::span<const std::size_t> rows,
                                   gui::DrawArea& area);

grid::GridRow channel_row(std::span<const ScopeChannel> channels, std::span<const std::size_t> rows,
                          std::optional<std::size_t> selected, std::uint64_t row);

// --- The channel colour window. ---

// The window's frame settings for a title.
common::ModalWindowStyle colour_window_look(std::string title);
// The frame settings with an empty title.
extern const common::ModalWindowStyle COLOUR_WINDOW_LOOK;

inline const ImVec2 kColourContentSize{270.0f, 330.0f};
// 270 + 2 × (1 + 5) wide, 330 + 29 + 5 + 2 × 1 high.
inline const ImVec2 kColourWindowSize{282.0f, 366.0f};
inline constexpr float kColourInnerMargin = 8.0f;
inline constexpr float kSwatchSide = 14.0f;
inline constexpr std::uint32_t kUnparsedSwatch = 0xA0A0A0;

// "Colour of " and the name, or in Chinese the name and " 的颜色".
std::string colour_window_title(std::string_view channel_name);
// Where the window of a scope keeps its position.
std::uint64_t colour_window_id(std::uint64_t scope_id);

// Each frame of the Chart view, after the workspace: the window for the
// scope's colour request, until its close cross clears the request.
void colour_dialog(ScopeState& scope, gui::DrawArea& area);

// The frame at `position` with `outer_size` and its content: the picker for
// the channel's colour and the palette swatches.
void colour_window(ImVec2 position, ImVec2 outer_size, const common::ModalWindowStyle& look, std::uint64_t id,
                   ImVec2& new_position, bool& close_requested, ImVec2 content_size, std::vector<ScopeChannel>& channels,
                   std::size_t index, gui::DrawArea& area);

// The 16 palette colours as 14 × 14 swatches in a row that wraps; a click
// gives the channel that colour.
void palette_swatches(std::vector<ScopeChannel>& channels, std::size_t index, gui::DrawArea& area);

// The colour of a palette text: the parsed one, else grey.
Rgba swatch_colour(std::string_view text);

}  // namespace haldora::scope::controls
