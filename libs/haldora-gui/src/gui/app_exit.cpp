/*
 * Closes the portal and the log in a fixed order, then arms a watchdog that ends the process if it
 * is still running after the grace period.
 */
#include "haldora/app/exit.hpp"
#include "platform/worker.hpp"

#include <cstdlib>
#include <thread>

namespace haldora::app {

void exit_watchdog() {
  std::this_thread::sleep_for(kExitGrace);
  // Skips static destructors and atexit handlers, so a hang there cannot hold it up.
  std::_Exit(0);
}

void on_exit(ExitResources& resources, const std::function<void()>& start_watchdog) {
  if (resources.portal && resources.portal->open) {
    resources.portal->open = false;
    if (resources.portal->commands) resources.portal->commands->send(PortalCommand::Close);
  }
  resources.portal.reset();
  if (resources.lte_log) resources.lte_log->close();
  resources.lte_log.reset();
  if (start_watchdog) {
    start_watchdog();
    return;
  }
  platform::worker::start_worker("The exit watchdog", exit_watchdog, nullptr);
}

}  // namespace haldora::app
