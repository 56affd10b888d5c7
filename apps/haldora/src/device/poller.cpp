#include "device/poller.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "device/firmware.hpp"
#include "device/geofence.hpp"
#include "device/jobs.hpp"
#include "device/requests.hpp"
#include "haldora/common/attached_loggers.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "sd/view.hpp"

namespace haldora::device {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kConnectionCheck = 1s;
constexpr auto kUsbPoll = 2s;
constexpr auto kLostAgain = 30s;

void repaint_after(app::App& app, std::chrono::milliseconds delay) {
  if (app.context) app.context->request_repaint_after(delay);
}

void note(const DeviceFields& d, std::string_view step) {
  if (d.transports.poll_log) d.transports.poll_log(step);
}

bool runs(const auto& slot) { return !slot.empty(); }

void pending_rescan(app::App& app, Clock::time_point now) {
  DeviceFields& d = app.device;
  if (!d.usb_rescan_at) return;
  if (now >= *d.usb_rescan_at && !is_busy(d)) {
    d.usb_rescan_at.reset();
    start_usb_scan(app);
  }
  if (d.usb_rescan_at) repaint_after(app, 1s);
}

void connection_lost(app::App& app, Clock::time_point now) {
  DeviceFields& d = app.device;
  if (d.active_usb_id) {
    const std::string& id = *d.active_usb_id;
    const bool lost_lately = d.last_lost_usb_id && d.last_lost_usb_id->first == id && now >= d.last_lost_usb_id->second &&
                             now - d.last_lost_usb_id->second < kLostAgain;
    // Its return then counts as a change of the attached set.
    if (!lost_lately && d.seen_usb_ids) d.seen_usb_ids->erase(id);
    d.last_lost_usb_id = std::pair{id, now};
  }
  std::optional<std::string> host;
  if (d.link->is_network()) host = d.logger_host;
  disconnect(app);
  d.status_text = i18n::Text::tr("Logger disconnected");
  if (!host) return;
  d.pending_message = DeviceNotice{i18n::Text::tr("Connection lost"),
                                   i18n::Text::trf("The Wi-Fi connection to the logger at {} was lost.", *host),
                                   MessageIcon::Warning, kNoAnswer, MessageButtons::RetryCancel};
  d.reconnect_host = std::move(host);
}

void connection_watch(app::App& app, Clock::time_point now) {
  DeviceFields& d = app.device;
  if (!d.link) return;
  const bool due = !d.last_connection_check || (now >= *d.last_connection_check &&
                                                now - *d.last_connection_check >= kConnectionCheck);
  if (due) {
    d.last_connection_check = now;
    if (!d.link->is_connected()) connection_lost(app, now);
  }
  repaint_after(app, kConnectionCheck);
}

// The listing of the USB watch, at most every 2 s; none while throttled
// or when it failed.
std::optional<std::set<std::string>> throttled_listing(app::App& app, Clock::time_point now) {
  DeviceFields& d = app.device;
  if (d.last_usb_poll && now >= *d.last_usb_poll && now - *d.last_usb_poll < kUsbPoll) return std::nullopt;
  auto listed = list_usb_ids(d);
  if (listed) d.last_usb_poll = now;
  return listed;
}

void usb_watch(app::App& app, Clock::time_point now) {
  DeviceFields& d = app.device;
  if (d.lte_handover_serial) return;
  if (d.link) {
    d.usb_watch_ran = true;
    if (d.link->is_network() || !d.active_usb_id || runs(d.usb_scan_job) || runs(d.connect_job)) return;
    if (auto listed = throttled_listing(app, now)) {
      const bool changed = d.seen_usb_ids ? *d.seen_usb_ids != *listed : listed->size() >= 2;
      d.seen_usb_ids = std::move(listed);
      if (changed) {
        d.usb_loggers_changed = true;
        rescan_usb(app);
      }
    }
    repaint_after(app, kUsbPoll);
    return;
  }
  if (d.usb_watch_paused || is_busy(d)) return;
  if (auto listed = throttled_listing(app, now)) {
    const bool changed = d.seen_usb_ids ? *d.seen_usb_ids != *listed : !d.usb_watch_ran && !listed->empty();
    d.usb_watch_ran = true;
    d.seen_usb_ids = std::move(listed);
    if (changed) start_usb_scan(app);
  }
  repaint_after(app, kUsbPoll);
}

void key_file_result(app::App& app) {
  DeviceFields& d = app.device;
  auto got = file_picker::poll_job_text(d.key_file_job, app.context.get());
  if (!got) return;
  const Link link = std::exchange(d.key_file_job_link, nullptr);
  const std::optional<ConnectedLogger> logger = std::exchange(d.key_file_job_logger, std::nullopt);
  if (!d.link || d.link != link || !d.connected_logger || !logger ||
      !same_connected_logger(*d.connected_logger, *logger) || !logger->locked)
    return;
  if (!*got) {
    d.status_text = std::move(got->error());
    return;
  }
  if (!**got) return;
  if (is_busy(d) || is_logger_busy(d) || d.live_running || d.device_op_blocked) {
    d.status_text = i18n::Text::tr("The logger is busy. Wait for it to finish, then choose the unlock key again.");
    return;
  }
  start_unlock_with_key(app, haldora_services::unlock::KeyFile{std::move(***got)});
}

void deferred_card_read(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.read_card_when_idle || is_busy(d) || d.live_running) return;
  d.read_card_when_idle = false;
  // Only a logger known to be unlocked lets its card be read.
  if (d.link && d.connected_logger && !d.connected_logger->locked) {
    // The listing job names the logs as the list will.
    d.storage.card_label = sd::log_name_label(d.connected_logger->serial);
    sd::start_card_read(d.storage, d.link);
  }
}

}  // namespace

std::optional<std::set<std::string>> list_usb_ids(DeviceFields& d) {
  if (d.transports.list_usb_ids) return d.transports.list_usb_ids();
  auto& source = d.transports.usb ? *d.transports.usb : kvusb::devices::system_devices();
  auto listed = common::list_attached_loggers(source);
  if (!listed) return std::nullopt;
  return std::move(*listed);
}

bool update_blocked(const DeviceFields& d) {
  if (d.live_running || d.device_op_blocked) return true;
  if (logger_jobs_running(d)) return true;
  return !d.abandoned_jobs.empty();
}

void poll_device(app::App& app, bool live_running) {
  DeviceFields& d = app.device;
  d.live_running = live_running;
  note(d, "device jobs");
  jobs::poll_device_jobs(app);
  note(d, "firmware file");
  apply_firmware_file_result(app);
  const Clock::time_point now = d.transports.clock->now();
  note(d, "usb rescan");
  pending_rescan(app, now);
  note(d, "connection watch");
  connection_watch(app, now);
  note(d, "usb watch");
  usb_watch(app, now);
  note(d, "key file");
  key_file_result(app);
  note(d, "busy repaint");
  if (is_busy(d) || d.discovery_job) repaint_after(app, 100ms);
  note(d, "update blocked");
  const bool blocked = update_blocked(d);
  note(d, "card view");
  // The card view starts its jobs with the frame's GUI context.
  if (!d.storage.gui) d.storage.gui = app.context;
  sd::update_view(d.storage);
  if (sd::take_logger_changed(d.storage)) logger_changed(app, std::nullopt);
  note(d, "geofence");
  geofence_request_step(app);
  geofence_result_step(app);
  note(d, "firmware update");
  drive_update(app, blocked);
  note(d, "card read");
  deferred_card_read(app);
  // Last come the device windows (show_device_windows), drawn with this
  // frame's results by the family's modal-window step: a modal window must
  // be begun after the frame's plain windows, which the poll runs before.
}

}  // namespace haldora::device
