#pragma once
// The application frame: its state and the per-frame functions the window
// loop calls.

#include <cstdint>
#include <optional>
#include <string>

#include "haldora/app/exit.hpp"
#include "haldora/common/shell.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/i18n.hpp"

namespace haldora::app {

struct App {
  // The UI language of the settings; the GUI thread shows it while it draws.
  i18n::UiLanguage language = i18n::UiLanguage::English;
  // The graphics setting: "auto", "dx12", "vulkan" or "gl".
  std::string graphics = "auto";
  // The GUI context the panes and their jobs share (set once the window is open).
  gui::GuiContextHandle context;
  // The message box to show (the help commands report their errors here).
  std::optional<common::PendingMessage> message;
  // What the exit step closes (the web portal window, the LTE log file).
  ExitResources exit_resources;
};

// While the busy slot is held: a layer over the window naming the job.
void draw_busy_layer(gui::GuiContext& context);

// The per-frame logic before drawing: every dialog made in this frame starts
// from an empty description that is modal to the main window.
void frame_logic(App& app, std::optional<std::uint64_t> main_window);

// Draws one frame of the application with the GUI thread's language set
// from the App for the time of the call.
void frame_ui(App& app);

// Opens the window and draws frames until it is closed. Returns the exit
// code; a window that cannot be opened is reported on standard error.
int run(App& app);

}  // namespace haldora::app
