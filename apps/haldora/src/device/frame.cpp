#include "device/frame.hpp"

#include <arpa/inet.h>

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "device/poller.hpp"
#include "device/state.hpp"
#include "device/transfer.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"

namespace haldora::app {

namespace {

bool is_ipv4(const std::string& text) {
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

void take_portal_outcome(App& app) {
  web_portal::PortalJob& job = app.device.portal_job;
  if (!job.receiver) return;
  if (auto outcome = job.receiver->try_recv()) {
    if (*outcome) app.message = common::PendingMessage{i18n::tr("Error"), **outcome, 3};
  } else if (!job.receiver->drained()) {
    return;
  }
  job = {};
  app.parts.web_portal.open = false;
}

}  // namespace

std::optional<std::string> portal_address(const device::DeviceFields& device) {
  std::optional<std::string> address = device::network_address(device);
  if (address && !is_ipv4(*address)) address.reset();
  return address;
}

void open_web_portal(App& app) {
  take_portal_outcome(app);
  const std::optional<std::string> address = portal_address(app.device);
  // The pane names the address it would open while no portal window is up.
  if (!app.parts.web_portal.open) app.parts.web_portal.address = address;
  if (!std::exchange(app.parts.web_portal.open_request, false)) return;
  // Without any logger the pane's own sentence says what to do.
  if (!app.device.connected_logger) return;
  if (!address) {
    app.message = common::PendingMessage{
        i18n::tr("Error"),
        i18n::tr("The connected logger has no valid IPv4 address. Reconnect it using TCP/IP and try again."), 3};
    return;
  }
  // One portal window at a time: a second request while it is open does nothing.
  if (app.device.portal_job.receiver) return;
  web_portal::PortalWindow window{"http://" + *address + "/", "KOLVEN " + *address,
                                  std::make_shared<std::atomic<bool>>(false)};
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<web_portal::PortalOutcome>();
  app.device.portal_job.close_flag = window.close_flag;
  try {
    file_picker::detail::start_thread(
        [sender = std::move(sender), window = std::move(window)]() mutable {
          web_portal::portal_job(std::move(sender), std::move(window));
        });
  } catch (const std::system_error& error) {
    app.message = common::PendingMessage{i18n::tr("Error"), file_picker::detail::spawn_failure_text("Web Portal", error), 3};
    app.device.portal_job = {};
    return;
  }
  app.device.portal_job.receiver = std::move(receiver);
  app.parts.web_portal.open = true;
  app.parts.web_portal.target = "http://" + *address + "/";
}

}  // namespace haldora::app

namespace haldora::device {

void frame_step(app::App& app) {
  // The frame's own poll; the device panel runs it again with its own
  // quiet flag, which the second call finds with nothing left to apply.
  app.device.quiet = false;
  poll_device(app, app.live.run.has_value());
  jobs::poll_save_config(app);
  fill_frame_view(app.device, app.parts.device, app.idle_link);
  app::open_web_portal(app);
}

}  // namespace haldora::device
