#include "device/lte_handover.hpp"

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "device/poller.hpp"
#include "haldora/common/attached_loggers.hpp"
#include "kolven_link/model.hpp"

namespace haldora::device::lte_handover {

std::optional<std::string> can_start(const app::App& app, bool live_running) {
  const DeviceFields& d = app.device;
  if (d.lte_handover_serial) return "LTE Check is already running.";
  if (!d.link || !d.connected_logger) return "Connect a KOLVEN ZOD over USB first.";
  if (d.link->is_network()) return "LTE Check works over USB only.";
  if (kolven_link::model::logger_model(d.connected_logger->serial, false, d.hardware_model) !=
      kolven_link::model::LoggerModel::Zod) {
    return "LTE Check is for the KOLVEN ZOD (4G).";
  }
  if (d.connected_logger->locked) return "The logger is locked.";
  if (live_running) return "Stop live data first.";
  if (is_logger_busy(d) || !d.usb_scan_job.empty() || !d.connect_job.empty() || !d.set_time_job.empty() ||
      !d.unlock_job.empty() || sd::is_busy(d.storage)) {
    return "Wait for the running operation to finish.";
  }
  return std::nullopt;
}

void start_wait(app::App& app) {
  DeviceFields& d = app.device;
  std::optional<std::string> serial = std::exchange(d.lte_handover_serial, std::nullopt);
  if (!serial) return;
  // The ZOD may come back as a device the watch has not seen: what is
  // attached now is the starting point.
  d.seen_usb_ids = list_usb_ids(d).value_or(std::set<std::string>{});
  d.usb_watch_ran = true;
  d.last_usb_poll.reset();
  const auto now = d.transports.clock->now();
  const auto deadline = now + std::chrono::seconds(kWaitSeconds);
  d.refind = ExpectedLogger{*serial, deadline};
  d.ruz_reconnect = ExpectedLogger{std::move(*serial), deadline};
  d.status_text = i18n::Text::tr("Connecting…");
  start_usb_scan(app);
  if (d.usb_scan_job.empty()) d.usb_rescan_at = now + std::chrono::seconds(1);
}

}  // namespace haldora::device::lte_handover
