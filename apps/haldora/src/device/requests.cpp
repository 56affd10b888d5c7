#include "device/requests.hpp"

#include "app/app.hpp"
#include "device/device_windows.hpp"
#include "device/jobs.hpp"
#include "project/jobs.hpp"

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
  project::logger_status_outdated(app);
}

void logger_changed(app::App& app, std::optional<std::string> sent_configuration) {
  DeviceFields& d = app.device;
  if (!d.link || !d.connected_logger || d.connected_logger->locked) return;
  d.logger_info_stale = true;
  if (sent_configuration) {
    d.config_name = i18n::Text::verbatim(std::move(*sent_configuration));
    return;
  }
  // Changed by something else than a send (a format): what the last send
  // reported is no longer the news.
  project::logger_status_outdated(app);
  if (d.logger_op_job.slot.empty()) jobs::reread_active_config(app);
}

void request_status_refresh(app::App& app) {
  DeviceFields& d = app.device;
  // Set Time never does nothing without saying why.
  if (d.link && d.connected_logger && d.connected_logger->locked) {
    d.status_text = i18n::Text::tr("The logger is locked. Unlock it first.");
    return;
  }
  if (d.link && !idle_link(app)) {
    d.status_text = i18n::Text::tr("The logger is busy. Wait for the running operation to finish, then try again.");
    return;
  }
  if (!idle_link(app)) return;
  open_set_time(app);
}

}  // namespace haldora::device
