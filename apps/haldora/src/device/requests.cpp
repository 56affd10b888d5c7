#include "device/requests.hpp"

#include "app/app.hpp"
#include "device/device_windows.hpp"

namespace haldora::device {

namespace {

bool logger_held(const DeviceFields& d) { return is_logger_busy(d) || logger_jobs_running(d); }

}  // namespace

Link idle_link(const app::App& app) {
  const DeviceFields& d = app.device;
  if (!d.link || logger_held(d)) return nullptr;
  return d.link;
}

void request_logger_refresh(app::App& app) {
  DeviceFields& d = app.device;
  if (!idle_link(app)) return;
  d.logger_info_stale = true;
  if (!d.storage.listing && d.storage.read_job.empty()) d.read_card_when_idle = true;
}

void request_status_refresh(app::App& app) {
  if (!idle_link(app)) return;
  open_set_time(app);
}

}  // namespace haldora::device
