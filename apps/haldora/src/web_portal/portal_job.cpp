#include "web_portal/portal_job.hpp"

#include <mutex>
#include <utility>

#include "haldora/common/shell.hpp"

namespace haldora::web_portal {

namespace {
std::mutex runner_lock;
PortalRunner& runner() {
  static PortalRunner fn;
  return fn;
}

PortalOutcome open_in_browser(const PortalWindow& window) {
  if (auto failed = common::run_with_desktop(window.url)) return "Could not start the Web Portal: " + *failed;
  return std::nullopt;
}
}  // namespace

void set_portal_window_runner(PortalRunner fn) {
  std::lock_guard lock(runner_lock);
  runner() = std::move(fn);
}

PortalOutcome run_portal_window(const PortalWindow& window) {
  PortalRunner fn;
  {
    std::lock_guard lock(runner_lock);
    fn = runner();
  }
  return fn ? fn(window) : open_in_browser(window);
}

void portal_job(fenwyr_core::channel::Sender<PortalOutcome> sender, PortalWindow window) {
  PortalOutcome outcome = run_portal_window(window);
  window = {};
  // A frame that no longer waits has closed its end; the outcome goes nowhere.
  (void)sender.send(std::move(outcome));
}

}  // namespace haldora::web_portal
