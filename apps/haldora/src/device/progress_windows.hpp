#pragma once
// The two windows the device part keeps up while the logger must be left
// alone: the modem wait window while a modem job runs, and the reflash
// window while new firmware goes to the logger. Both are modal form-kit
// windows in the main window; their bodies take what the device code works
// out each frame.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "device/state.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

struct ModemWaitWindow {
  // The job's step, two spaces, and the whole seconds it has run.
  std::string line;
};

// One frame of the modem wait window's body.
void show_modem_wait_window(const ModemWaitWindow& window, gui::DrawArea& ui);

// The line of the modem wait window: the device panel's modem job first,
// else the geofence check; none while neither runs.
std::optional<std::string> modem_wait_line(const DeviceFields& device, std::chrono::steady_clock::time_point now);

// A fresh progress record for an update that starts now: nothing sent, and
// the count counts as just moved, so that the stall line does not show at once.
ReflashWatch watch_reflash(std::chrono::steady_clock::time_point now);

// Draws the windows the device state calls for, each frame.
void draw_progress_windows(app::App& app, gui::GuiContext& context);

}  // namespace haldora::device

namespace haldora::device::windows {

inline constexpr auto kStallLimit = std::chrono::seconds(10);

struct ReflashWindowInput {
  std::string line;
  // None while the job waits for the logger to come back.
  std::optional<float> fraction;
};

// What the reflash window shows now; remembers when the byte count moved.
ReflashWindowInput reflash_window_input(ReflashWatch& watch, std::chrono::steady_clock::time_point now);

// One frame of the reflash window's body (360 x 112): the picture, the bar
// when a fraction is given, and the status line.
void reflash_window(std::optional<float> fraction, std::string_view line, gui::DrawArea& ui);

}  // namespace haldora::device::windows
