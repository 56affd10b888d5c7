// What the job poller does with the results that change the connection and
// the information section, in their plain form: a new connection is taken
// over, a failure shows in the status line (and a box where the user must
// see it).

#include <fmt/format.h>

#include <ctime>

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "device/logger_info.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "kolven_link/error.hpp"
#include "sd/link_text.hpp"

namespace haldora::device::jobs {
namespace {

// The connect notice for a logger reached over TCP/IP that stays locked.
constexpr std::string_view kConnectedLockedText =
    "Connected to the KOLVEN, but it is locked. Unlock it before using it.";

}  // namespace

i18n::Text link_error_text(const kolven_link::LinkError& error) {
  return sd::link_text(kolven_link::error::sentence(error));
}

void apply_connect_result(app::App& app, JobOutcome<Connection> result) {
  DeviceFields& d = app.device;
  d.connecting_to.clear();
  if (!result) {
    const i18n::Text& e = result.error();
    const auto now = d.transports.clock->now();
    d.connecting_device_id.reset();
    if (d.ruz_reconnect && now < d.ruz_reconnect->deadline) {
      d.status_text = i18n::Text::trf("Reconnecting to the ZOD ({})…", e);
      d.refind = *d.ruz_reconnect;
      d.usb_rescan_at = now + std::chrono::seconds(1);
      return;
    }
    d.ruz_reconnect.reset();
    // A reason that ends its own sentence gets no second full stop.
    d.status_text = e.english().ends_with('.') ? i18n::Text::trf("Connect failed: {} Scan again to retry.", e)
                                               : i18n::Text::trf("Connect failed: {}. Scan again to retry.", e);
    d.notice_message = DeviceNotice{i18n::Text::tr("Error"), i18n::Text::trf("Connect failed: {}", e),
                                    MessageIcon::Error, 0xff, MessageButtons::Ok};
    return;
  }
  const bool over_usb = !result->network;
  if (over_usb) {
    d.logger_host.reset();
    d.logger_ip.reset();
    d.active_usb_id = std::exchange(d.connecting_device_id, std::nullopt);
  } else {
    d.last_host = result->network->host;
    // After a network connection, a USB logger is only connected when the
    // user asks for USB again.
    d.usb_watch_paused = true;
    if (d.connect_window_open) {
      // A logger that stays locked is reached but cannot be used yet: no
      // success box for it, but what the user has to do next.
      d.notice_message =
          result->logger.locked
              ? DeviceNotice{i18n::Text::tr("Warning"), i18n::Text::tr(kConnectedLockedText), MessageIcon::Warning,
                             1, MessageButtons::Ok}
              : DeviceNotice{i18n::Text::tr("Success"), i18n::Text::tr("You have connected to KOLVEN successfuly"),
                             MessageIcon::Information, 1, MessageButtons::Ok};
      d.close_connect_window_on_ok = true;
    }
    d.connecting_device_id.reset();
    d.active_usb_id.reset();
  }
  // A connection made ends the network scan.
  d.discovery_job.reset();
  d.ruz_reconnect.reset();
  apply_connection(app, std::move(*result));
  if (over_usb && d.usb_watch_ran && d.seen_usb_ids && d.seen_usb_ids->size() >= 2) spawn_usb_scan(app);
}

void apply_clock_result(app::App& app, JobOutcome<std::uint32_t> result) {
  DeviceFields& d = app.device;
  // A clock read for a logger that is gone says nothing about this one.
  if (d.set_time_job_link != d.link) return;
  d.set_time_job_link.reset();
  if (result) {
    d.logger_time = *result;
    d.custom_time_text = date_time_text(*result);
    // An earlier clock failure no longer heads the pane once the clock
    // answers.
    if (d.status_text.english().starts_with("Clock: ")) d.status_text = i18n::Text::tr("Connected");
    return;
  }
  d.status_text = i18n::Text::trf("Clock: {}", std::move(result.error()));
  if (d.set_time_open) {
    d.notice_message =
        DeviceNotice{i18n::Text::tr("Error"), d.status_text, MessageIcon::Error, 0xff, MessageButtons::Ok};
  }
}

void apply_unlock_result(app::App& app, JobOutcome<ConnectedLogger> result) {
  DeviceFields& d = app.device;
  // An unlock that ends after another logger connected changes nothing.
  if (!d.link || d.unlock_job_link != d.link) return;
  d.unlock_job_link.reset();
  if (!result) {
    d.status_text = std::move(result.error());
    return;
  }
  std::optional<NetworkTarget> network;
  if (d.logger_host && d.logger_ip) network = NetworkTarget{*d.logger_host, *d.logger_ip};
  apply_connection(app, Connection{std::move(*result), d.link, std::move(network)});
  const std::optional<std::string> name = std::exchange(d.unlock_key_name, std::nullopt);
  d.status_text = name && !name->empty() ? i18n::Text::trf("Device unlocked using key {}", *name)
                                         : i18n::Text::tr("Device Unlocked");
}

void apply_config_info_result(app::App& app, JobOutcome<ActiveConfigSummary> result, bool cancelled) {
  DeviceFields& d = app.device;
  if (!result) {
    d.imu_mounting.reset();
    d.hardware_model.reset();
    // The read broke off: what the logger runs is not known, which is not
    // the same as running nothing.
    d.config_name = i18n::Text::tr(kConfigNameUnknown);
    return;
  }
  d.imu_mounting = result->imu;
  d.hardware_model = result->board_type;
  if (!result->log) {
    d.config_name = configuration_name_without_log(*result, cancelled);
    return;
  }
  ActiveConfigLog& log = *result->log;
  d.config_name = i18n::Text::verbatim(log.name);
  if (d.link && !(d.connected_logger && d.connected_logger->locked)) {
    d.active_config = ActiveConfig{std::move(log.name), d.link, log.guid};
  }
}

i18n::Text configuration_name_without_log(const ActiveConfigSummary& summary, bool cancelled) {
  if (cancelled) return i18n::Text::tr("(not read)");
  if (summary.image_name) return i18n::Text::verbatim(*summary.image_name);
  // Only a logger that reports an empty configuration runs none.
  if (summary.config_size == 0u) return i18n::Text::tr("No Configuration");
  return i18n::Text::tr(kConfigNameUnknown);
}

void apply_reflash_result(app::App& app, JobOutcome<ReflashOutcome> result) {
  DeviceFields& d = app.device;
  d.reflash.phase = ReflashContext::Phase::Finished;
  // The outcome box is drawn by the next frame, which nothing else asks for
  // once the progress window is gone.
  if (app.context) app.context->request_repaint();
  // The update's own logger work is over: the USB watch runs again.
  d.usb_watch_paused = false;
  if (result && *result) {
    Connection& connection = **result;
    const std::string firmware = [&] {
      const std::string& f = connection.logger.firmware;
      const auto first = f.find_first_not_of(" \t\r\n");
      return first == std::string::npos ? std::string() : f.substr(first, f.find_last_not_of(" \t\r\n") - first + 1);
    }();
    d.reflash.final_text = i18n::Text::trf("Reflash Completed! The logger now runs firmware {}.", firmware);
    d.reflash.success = true;
    apply_connection(app, std::move(connection));
    d.status_text = i18n::Text::trf("Reflash completed: firmware {}", firmware);
    return;
  }
  i18n::Text e;
  Link answering;
  std::optional<ConnectedLogger> answered_as;
  if (!result) {
    e = std::move(result.error());
  } else {
    ReflashFailed& failed = result->error();
    e = std::move(failed.text);
    answering = std::move(failed.link);
    answered_as = std::move(failed.logger);
  }
  // The status row writes a text of several lines as one.
  i18n::Text line = std::move(e);
  const std::string english = line.english();
  d.reflash.final_text = line;
  d.reflash.success = false;
  if (!answered_as && d.connected_logger) answered_as = d.connected_logger;
  if (answering && answered_as) {
    // The logger answered at the end, on its old firmware: it stays
    // connected, and nothing needs reconnecting.
    std::optional<NetworkTarget> network;
    if (d.logger_host && d.logger_ip) network = NetworkTarget{*d.logger_host, *d.logger_ip};
    apply_connection(app, Connection{std::move(*answered_as), std::move(answering), std::move(network)});
    d.reflash.phase = ReflashContext::Phase::Finished;
    d.status_text = line;
    return;
  }
  const bool network = d.over_network;
  // The logger is gone: no view may keep its data.
  disconnect(d);
  d.reflash.phase = ReflashContext::Phase::Finished;
  constexpr std::string_view kNotBack =
      "The logger has not come back yet. It may still be updating.\nLeave it plugged in for 10 minutes, then scan again.";
  if (english == kNotBack) {
    d.status_text = line;
  } else {
    // The way back depends on how the logger was reached.
    d.status_text = network ? i18n::Text::trf("{} Connect to it again with TCP/IP.", line)
                            : i18n::Text::trf("{} Scan again to reconnect.", line);
  }
}

void apply_logger_info_result(app::App& app, JobOutcome<LoggerInfoRead> result) {
  DeviceState& state = *app.device.device_state;
  if (result) {
    // A clock part that failed says nothing about the logger's time.
    if (result->info.clock) app.device.logger_time = *result->info.clock;
    state.info = std::move(*result);
    state.info_error.reset();
  } else {
    state.info_error = std::move(result.error());
  }
}

void apply_nfc_result(app::App& app, JobOutcome<NfcReaderState> result) {
  DeviceState& state = *app.device.device_state;
  if (result) {
    state.nfc_check.state = std::move(*result);
  } else {
    state.nfc_check.state = NfcCheck::Failed{std::move(result.error())};
  }
}

void apply_mac_result(app::App& app, const std::string& address, std::optional<std::string> mac) {
  if (!mac) return;
  for (DiscoveredLogger& row : app.device.discovered_loggers) {
    if (row.address == address) row.mac = *mac;
  }
}

void apply_modem_result(app::App& app, JobOutcome<ModemInfo> result,
                        std::optional<kolven_link::model::LoggerModel> model, std::optional<std::string> serial) {
  DeviceFields& d = app.device;
  DeviceState& state = *d.device_state;
  if (!result) {
    const i18n::Text& e = result.error();
    // A ZOD whose board kept silent gets the logger notice instead of a box.
    if (auto warn = modem_fault_notice(model, serial, d.board_warning_muted, e.english())) {
      d.board_warning = BoardWarning{std::move(*warn), false};
    } else {
      d.notice_message = DeviceNotice{
          i18n::Text::tr("Read modem info"),
          i18n::Text::trf("Operation failed: {}.\n\nPlease unplug the KOLVEN and plug it back in.", e),
          MessageIcon::Error, 0xff, MessageButtons::Ok};
    }
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> at{};
  const std::size_t length = std::strftime(at.data(), at.size(), "%Y-%m-%d %H:%M:%S", &local);
  state.modem = std::pair{std::move(result), std::string(at.data(), length)};
  state.modem_started.reset();
}

}  // namespace haldora::device::jobs
