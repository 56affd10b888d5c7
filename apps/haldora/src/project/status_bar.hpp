#pragma once
// The main window's status bar, in one line under the dock: the logger's
// connection strip, the help text of the control under the pointer, every
// running project job with its progress, and the project's status message,
// which a click dismisses. Beside it, a coloured label and the message area
// of the database panes, whose last message has a "×" to dismiss it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/i18n_text.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project::main_window {

// The connection strip's interface choice: 0 socket, 1 USB, 2 none.
inline constexpr std::uint8_t kNoInterfaceChoice = 2;

struct StatusBarSeams {
  // Draws the connection strip on the line and answers its menu's choice.
  std::function<std::uint8_t(app::App&, gui::GuiContext&)> connection_strip;
  // Queues the command that switches the connection to that interface.
  std::function<void(app::App&, std::uint8_t choice)> switch_interface;
};

// A running job as the bar shows it: its label (written out when drawn)
// and, when it reports progress, done and total.
struct RunningJob {
  i18n::Text label;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> progress;
};
std::vector<RunningJob> running_jobs(const app::App& app);

// done / total, a total of 0 counting as 1.
float job_fraction(std::uint64_t done, std::uint64_t total);

// The hover help to show in frame `now`: the scheme's hover card written in
// this frame or the one before, else the menus' hover text written less
// than two frames ago.
std::optional<std::string> hover_help(gui::GuiContext& context, int now);

struct StatusBarDrawn {
  std::optional<std::string> hover;
  std::vector<float> fractions;  // the jobs' bars, in order
  bool status_shown = false;
};

// Draws the bar on one line from the current cursor.
StatusBarDrawn status_bar(app::App& app, gui::GuiContext& context, const StatusBarSeams& seams);

// A label in that colour (RGBA as 0xRRGGBBAA; all bits set is white).
void add_text_label(std::uint32_t rgba, std::string_view text);

}  // namespace haldora::project::main_window

namespace haldora::library {

// The message lines of a database pane, and its one dismissable message
// (drawn last with its "×"). A click on "×" removes that message only.
struct PaneMessages {
  std::vector<std::string> lines;
  std::optional<std::string> dismissable;
};
void message_line(std::string_view text);
// True when "×" was clicked (the caller's message is then gone).
bool dismissable_message(std::string_view text);
void message_lines(PaneMessages& messages);

}  // namespace haldora::library
