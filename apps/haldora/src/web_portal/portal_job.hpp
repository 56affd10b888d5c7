#pragma once
// The web portal runs on a job thread of its own: the job opens the portal
// address in the user's web browser through `xdg-open`, waits there until
// `xdg-open` ends and reports the outcome (nothing, or one error sentence)
// to the frame.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fenwyr_core/channel.hpp"
#include "haldora/app/exit.hpp"

namespace haldora::web_portal {

using app::PortalCommand;

// What the frame chose for the portal.
struct PortalWindow {
  std::string url;
  std::string title;
  // The frame's commands; the browser is the user's own, so only Close
  // exists and the job has nothing it could close.
  std::optional<fenwyr_core::channel::Receiver<PortalCommand>> commands;
  // Raised when the keyboard focus enters the portal; the user's browser
  // never tells, so it stays down.
  std::shared_ptr<std::atomic<bool>> focus_flag = std::make_shared<std::atomic<bool>>(false);
};

// Nothing when the portal ended normally, else its error sentence.
using PortalOutcome = std::optional<std::string>;
using PortalRunner = std::function<PortalOutcome(const PortalWindow&)>;

// Replaces the browser start (tests); an empty runner restores it.
void set_portal_window_runner(PortalRunner runner);
// Starts `xdg-open` with the portal address as its one argument and waits
// until it ends: nothing after exit code 0, else "Could not start the Web
// Portal: " and the reason.
PortalOutcome run_portal_window(const PortalWindow& window);

// The job body: runs the portal, then sends its outcome; a receiver that
// has gone drops it.
void portal_job(fenwyr_core::channel::Sender<PortalOutcome> sender, PortalWindow window);

}  // namespace haldora::web_portal
