#pragma once
// The status block of a log tab: the start-time notice with its editor
// while the start time is only a proposal, the grey details line, the
// status line with the running job's progress and Cancel, and the tab's
// messages and warning.

#include <cstddef>
#include <string>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n_text.hpp"
#include "zvd_view/viewer.hpp"

namespace haldora::zvd_view {

// While the tab's start time is proposed, the trimmed text read as
// "%Y-%m-%d %H:%M:%S" becomes the log's start time (the scope's and the
// summary's); a text that does not read changes nothing.
void apply_start_time_text(ZvdLogTab& tab);

// The path, then with a summary its size, blocks, serial and start.
std::string details_text(const ZvdLogTab& tab);

// Sets the status line to `text` as it reads now, and keeps what it is made
// of for `shown_status`.
void set_status(ZvdLogTab& tab, i18n::Text text);
// Sets the status line to `pattern` ("{} trace rows") filled with `count`.
void set_counted_status(ZvdLogTab& tab, const char* pattern, std::size_t count);
// The status line in the current language: a line set by `set_status` (or
// `set_counted_status`) and not replaced since is made again, so a switch
// of language after it was set shows too; any other line as it was set.
std::string shown_status(const ZvdLogTab& tab);

// The notes under the status line in the current language: the tab's
// messages, then its rows' and its channels' jumps of time.
std::vector<std::string> status_messages(const ZvdLogTab& tab);

void show_details_row(gui::DrawArea& area, const ZvdLogTab& tab);
void show_progress_row(gui::DrawArea& area, ZvdLogTab& tab);
void show_status_rows(gui::DrawArea& area, ZvdLogTab& tab);

// The whole block at the area's cursor; the cursor moves below it.
void start_time_editor(gui::DrawArea& area, ZvdLogTab& tab);

}  // namespace haldora::zvd_view
