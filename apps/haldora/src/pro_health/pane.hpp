#pragma once
// The Zoz health pane: a top bar (Connect or Disconnect, Export Log, the
// status line), then either the login panel or two columns, the checks on
// the left and the Zoz's daemon log on the right; and the trust question
// when a Zoz is met for the first time.

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "pro_health/state.hpp"

namespace haldora::pro_health::pane {

// The identity of the pane's own message box.
inline constexpr std::uint64_t kMessageBoxId = 0x7072'6f68'6561'6c74ULL;

// One frame of the pane into `area` (the pane's whole drawing area);
// `context` is the shared handle the export job is started with.
void show_pro_health(ProHealthState& state, gui::DrawArea& area, const gui::GuiContextHandle& context);

// Draws the log entries [first, last) from the cursor of the current
// toolkit window, one row each, in `font` at `size` pixels.
void show_log_rows(std::size_t first, std::size_t last, const ProHealthState& state, float row_height, ImFont* font,
                   float size);

// The login panel instead of the checks: while idle with no rows, and when
// a Connect without the fields filled (after a Disconnect that kept the
// rows) asks for them.
bool shows_login_panel(const ProHealthState& state);

// A failure line of the daemon log is shown white on red.
bool is_failure_line(std::string_view text);

// The status line's text for this state; `now` is the monotonic clock.
std::string status_text(const ProHealthState& state, std::chrono::steady_clock::time_point now);

// Widths of the two columns for a pane of `width` points (the log column
// may be narrower than 40 points, when it is not drawn).
struct ColumnWidths {
  float checks = 0.0f;
  float log = 0.0f;
};
ColumnWidths column_widths(float width);

// Starts Export Log as the button does; the clock's local time names the file.
void start_export(ProHealthState& state, const gui::GuiContextHandle& context, const std::tm& local_now);

// Disconnect: the worker stops, the password is emptied, rows and log stay.
void disconnect(ProHealthState& state);

// What the check list drew: the reading text, the group titles and the log
// sections, in order.
struct ModemLogsDrawn {
  bool reading = false;
  std::vector<std::string> titles;
  std::vector<std::string> sections;
};

// The check list at the current toolkit window's cursor: "Reading the
// Zoz…" while there is no row, each group's title once where the group
// changes, a status row per check, then the report's two log sections
// when their logs are not empty.
ModemLogsDrawn modem_logs(const ProHealthState& state, gui::DrawArea& scroll, const gui::FontId& font);

}  // namespace haldora::pro_health::pane

namespace haldora::pro_health {
using pane::modem_logs;
}
