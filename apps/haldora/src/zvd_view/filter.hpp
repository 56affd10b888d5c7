#pragma once
// The trace filter of a log tab: the typed text becomes a lower-cased
// pattern, and matching runs in bounded steps so that a trace of millions
// of frames never stalls a frame of the window.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

// Frames tested per step.
inline constexpr std::size_t kFilterStepRows = 200'000;

// Tests the next frames against the pending pattern and appends the
// matches; true while frames remain to be tested.
bool filter_trace_rows_step(ZvdLogTab& tab);

class Trace;
// Where the searched text of one entry is written, reused from entry to
// entry: frames go into the fixed room (the longest, a 64-byte CAN FD frame,
// takes 223 characters), other rows into the string.
struct SearchScratch {
  std::array<char, 256> frame;
  std::string other;
};
// The text the filter searches in entry `index`: its Bus, Ident, Flags, DLC
// and Data cells as the grid shows them, lower-cased, each ended by a NUL
// so that no match spans two cells. Frames are written straight from the
// compact entry, without a row or a cell string of their own.
std::string_view searchable_text(const Trace& trace, std::size_t index, SearchScratch& scratch);

}  // namespace haldora::zvd_view

namespace haldora::live {

// Applies the tab's filter text: an empty pattern removes the filter,
// any other restarts matching from the first frame and runs one step.
void set_trace_filter(zvd_view::ZvdLogTab& tab);

}  // namespace haldora::live

namespace haldora::gui {
class DrawArea;
}

namespace haldora::zvd_view {

// The count line under the filter box, in the thread's UI language.
std::string filter_count_text(std::size_t shown, std::size_t total);
// The note of a trace cut at the tab's limit, in the thread's UI language.
std::string truncation_note();

// The filter box at the area's cursor: the label, the text box (applied on
// Enter, or at each change while the trace is short), the count and the
// truncation note; the cursor moves below it.
void show_filter_box(gui::DrawArea& area, ZvdLogTab& tab);
// The filter box in a child area laid out top-down from its left.
void show_typed_area(gui::DrawArea& area, ZvdLogTab& tab);

}  // namespace haldora::zvd_view
