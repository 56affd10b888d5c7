#pragma once
// The visible body of the storage view: the tool strip, the partition tabs,
// the list of logs with its sortable header, and the information band. It
// only draws and records: the list's own fields of the view change here,
// and at most one action a frame goes back to the view.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"
#include "sd/view.hpp"

namespace haldora::sd {

// The empty action slot.
inline constexpr std::uint8_t kNoAction = 255;

namespace list {

inline constexpr float kStripHeight = 31.0f;
inline constexpr float kBandHeight = 32.0f;
inline constexpr float kHeaderHeight = 25.0f;
inline constexpr float kRowHeight = 22.0f;
inline constexpr float kMarkWidth = 30.0f;
inline constexpr float kFixedColumns = 680.0f;  // mark, name, start and end
inline constexpr float kLeastSizeColumn = 60.0f;

inline constexpr ImU32 kSelectedBack = IM_COL32(0x1D, 0xA0, 0x99, 0xFF);
inline constexpr ImU32 kNewestBack = IM_COL32(0xAF, 0xEE, 0xEE, 0xFF);
inline constexpr ImU32 kOddBack = IM_COL32(0xF0, 0xF0, 0xF0, 0xFF);
inline constexpr ImU32 kLine = IM_COL32(0xDC, 0xDC, 0xDC, 0xFF);
inline constexpr ImU32 kTriangle = IM_COL32(0x69, 0x69, 0x69, 0xFF);
inline constexpr ImU32 kErrorText = IM_COL32(0xDC, 0x14, 0x3C, 0xFF);

// One row of the Download menu that asks for a format.
struct FormatRow {
  std::string_view text;
  std::string_view extension;
};
inline constexpr std::array<FormatRow, 7> kFormatRows{{
    {"Zov data (zvd)", "zvd"},
    {"ASAM MDF (mf4)", "mf4"},
    {"ASCII Logging file (asc)", "asc"},
    {"Vector binary frames (blf)", "blf"},
    {"Peak Can Trace File (*.trc)", "trc"},
    {"Matlab (mat)", "mat"},
    {"Comma delimited (csv)", "csv"},
}};

// The download format index of an extension, in the order of the download
// formats; none for an extension that is not one of them.
std::optional<std::uint64_t> format_index(std::string_view extension);

std::string_view fast_download_text(bool on);

inline constexpr float kLeastNameColumn = 350.0f;
inline constexpr float kTimeColumn = 150.0f;

// The width of the size column: the list's width less the other columns
// (the name column `name_width` wide) and, when the rows overflow the list,
// the scroll bar; never below 60.
float size_column_width(float list_width, float list_height, std::size_t rows, float scroll_bar,
                        float name_width = kLeastNameColumn);

// The name column: wide enough for the widest name (`widest_name` plus the
// cell's margins), at least 350, and never so wide that the size column
// gets less than its 60 in a list `list_width` wide.
float name_column_width(float widest_name, float list_width);

// The scroll offset that puts display position `position` in the middle.
float scroll_offset_for(std::size_t position, float body_height);

// The tooltip of a row, in the thread's UI language.
std::string row_tooltip(const LogRow& row);

// The band's line and whether it is an error.
struct BandLine {
  std::string text;
  bool error = false;
};
BandLine band_line(const SdView& view);

// The selection after a click on row `row` with the modifier keys held.
void click_row(SdView& view, std::size_t row, bool shift, bool ctrl);
// A double click keeps only that row; Show datalog follows.
void double_click_row(SdView& view, std::size_t row);

// The picture of the row mark for a logger model (0 to 2), none for others;
// "/white" appended for a selected row.
std::optional<std::string> mark_name(std::uint8_t device_hint, bool encrypted, bool selected);
// Where a generic log picture goes: centred at its own size when its bytes
// are a PNG, over the whole cell otherwise.
ImRect generic_mark_rect(const ImRect& cell, std::span<const std::uint8_t> bytes);
// The SVG text of a mark or refresh picture; the white variant of a mark is
// made once and kept.
const std::string* picture_text(std::string_view name);

}  // namespace list

namespace view {

// Draws the body into `rect` and sets `action` (emptied by the caller) to
// what the user asked for in this frame; the later item wins.
void show_log_list(gui::DrawArea& area, const ImRect& rect, SdView& view, bool list_enabled,
                   const SdViewContext& context, SdAction& action);

}  // namespace view

}  // namespace haldora::sd
