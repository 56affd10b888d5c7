#pragma once
// The web portal's thread: it makes the portal window (an embedded browser
// laid into the main window) with a private browser profile, opens the
// Zoz's portal address, and then only obeys the frame's commands (place,
// hide, focus, close) and tells when the keyboard focus entered the portal.
// It ends with nothing or one error sentence. Where no browser engine can
// start here, the address opens in the user's own browser instead.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fenwyr_core/channel.hpp"
#include "haldora/app/exit.hpp"
#include "platform/browser_window.hpp"

namespace haldora::web_portal {

using app::PortalCommand;
using app::PortalPlacement;

// What the frame chose for the portal.
struct PortalWindow {
  std::string url;
  std::string title;
  std::optional<fenwyr_core::channel::Receiver<PortalCommand>> commands;
  // Raised when the keyboard focus enters the portal.
  std::shared_ptr<std::atomic<bool>> focus_flag = std::make_shared<std::atomic<bool>>(false);
  // The main window (an X11 window id); none without a native window.
  std::optional<std::uint64_t> parent;
};

// Nothing when the portal ended normally, else its error sentence.
using PortalOutcome = std::optional<std::string>;
using PortalRunner = std::function<PortalOutcome(const PortalWindow&)>;

// What the portal thread is given besides the window: where windows come
// from, where its profile folder goes, how the user's browser is started
// when no engine can, and the browser's language.
struct PortalEnvironment {
  platform::browser_window::WindowFactory windows;
  std::filesystem::path temp_folder;
  std::function<std::optional<std::string>(const std::string& url)> open_in_user_browser;
  std::string language;
};

// The environment of the running program: the engine beside the program,
// the user's temporary folder, xdg-open, the environment's language.
PortalEnvironment program_environment();

// Replaces the whole portal run (tests of the frame side); an empty runner
// restores it.
void set_portal_window_runner(PortalRunner runner);

// The portal's loop state and one pass of it, run for every event of the
// window's loop: the commands waiting in the channel are applied in their
// order, the focus is looked at, and the loop learns whether it goes on.
inline constexpr std::chrono::milliseconds kPortalWake{33};
enum class PortalEvent : std::uint8_t { Wake, WindowClosed };
struct PortalLoop {
  platform::browser_window::BrowserWindow* window = nullptr;
  fenwyr_core::channel::Receiver<PortalCommand>* commands = nullptr;
  std::atomic<bool>* focus_flag = nullptr;
  bool has_focus = false;
  std::optional<std::string> pending_error;
  bool ended = false;
};
void handle_portal_event(PortalLoop& loop, PortalEvent event);

// The notice shown in the browser for a page it could not show: a heading
// and a text, in the language the portal was opened in.
struct PortalNotice {
  std::string heading;
  std::string text;
};
PortalNotice page_problem_notice(const platform::browser_window::PageProblem& problem);

// The sentence of a placement that failed at `step`.
std::string place_failure_text(platform::browser_window::PlaceStep step);

// Runs the portal on the calling thread from its start to its end; returns
// when everything it made is gone. The window's commands are taken from it.
PortalOutcome run_portal_window(PortalWindow& window, const PortalEnvironment& environment);
PortalOutcome run_portal_window(PortalWindow& window);

// The job body: runs the portal, then sends its outcome; a receiver that
// has gone drops it.
void portal_job(fenwyr_core::channel::Sender<PortalOutcome> sender, PortalWindow window);

}  // namespace haldora::web_portal
