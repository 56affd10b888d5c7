#pragma once
// The application frame: its state and the per-frame functions the window
// loop calls.

#include <string>

#include "haldora/i18n.hpp"

namespace haldora::app {

struct App {
  // The UI language of the settings; the GUI thread shows it while it draws.
  i18n::UiLanguage language = i18n::UiLanguage::English;
  // The graphics setting: "auto", "dx12", "vulkan" or "gl".
  std::string graphics = "auto";
};

// Draws one frame of the application with the GUI thread's language set
// from the App for the time of the call.
void frame_ui(App& app);

// Opens the window and draws frames until it is closed. Returns the exit
// code; a window that cannot be opened is reported on standard error.
int run(App& app);

}  // namespace haldora::app
