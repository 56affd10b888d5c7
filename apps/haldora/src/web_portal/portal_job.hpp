#pragma once
// The web portal window runs its own event loop, so it lives on a job thread
// of its own: the job runs the window until it is closed and reports the
// outcome (nothing, or the window's error text) to the frame.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fenwyr_core/channel.hpp"

namespace haldora::web_portal {

// What the frame chose for the portal window.
struct PortalWindow {
  std::string url;
  std::string title;
  // Set by the frame when the program closes the window itself.
  std::shared_ptr<std::atomic<bool>> close_flag = std::make_shared<std::atomic<bool>>(false);
};

// Nothing when the window closed normally, else the window's error text.
using PortalOutcome = std::optional<std::string>;
using PortalRunner = std::function<PortalOutcome(const PortalWindow&)>;

// The window with its embedded browser, run until it closes. The window's
// own module installs the real runner; without one the window cannot open.
void set_portal_window_runner(PortalRunner runner);
PortalOutcome run_portal_window(const PortalWindow& window);

// The job body: runs the window, then sends its outcome; a receiver that
// has gone drops it.
void portal_job(fenwyr_core::channel::Sender<PortalOutcome> sender, PortalWindow window);

// The frame's handle on a running portal job.
struct PortalJob {
  std::optional<fenwyr_core::channel::Receiver<PortalOutcome>> receiver;
  std::shared_ptr<std::atomic<bool>> close_flag;
};

}  // namespace haldora::web_portal
