#include "device/logger_info.hpp"

#include <algorithm>
#include <mutex>

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "haldora/file_picker.hpp"
#include "kolven_link/error.hpp"

namespace haldora::device {

namespace {

kolven_link::LoggerIdentity identity_of(const ConnectedLogger& logger) {
  kolven_link::LoggerIdentity identity;
  identity.firmware.major = logger.firmware_version.major;
  identity.firmware.minor = logger.firmware_version.minor;
  identity.firmware.patch = logger.firmware_version.patch;
  identity.firmware.build = logger.firmware_version.build;
  identity.build = logger.firmware_version.build;
  identity.version_text = logger.firmware;
  identity.feature_level = logger.feature_flags[0];
  identity.partition_count = logger.feature_flags[1];
  identity.locked = logger.locked;
  identity.microcontroller = logger.micro;
  identity.serial_text = logger.serial;
  identity.messages = logger.notes;
  return identity;
}

std::string link_text(const kolven_link::LinkError& error) { return kolven_link::error::fmt_link_error(error); }

// Whether a device job may start now on the held link.
bool may_start(const DeviceFields& d) { return d.link && !is_busy(d) && !is_logger_busy(d); }

}  // namespace

kolven_link::Result<HardwarePages> read_hardware_pages(kolven_link::LoggerLink& link) {
  auto lengths = link.read_page(3);
  if (!lengths) return std::unexpected(lengths.error());
  auto data = link.read_hardware_page();
  if (!data) return std::unexpected(data.error());
  HardwarePages pages;
  std::ranges::copy(*data, pages.bytes.begin());
  std::ranges::copy(*lengths, pages.bytes.begin() + 128);
  return pages;
}

std::optional<std::string> modem_board_warning(std::optional<kolven_link::model::LoggerModel> model,
                                               const std::optional<std::string>& serial,
                                               const std::set<std::string>& muted, std::string_view error) {
  if (model != kolven_link::model::LoggerModel::Zod || !serial || serial->empty()) return std::nullopt;
  const bool board_silent =
      error.find("bus 1 refused (op=0)") != std::string_view::npos || error.starts_with("the modem did not start within");
  if (!board_silent || muted.contains(*serial)) return std::nullopt;
  return *serial;
}

void start_logger_information(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.device_state || is_busy(d) || is_logger_busy(d) || d.quiet || d.quiet_hold || !d.link || !d.connected_logger) {
    return;
  }
  struct Inputs {
    Link link;
    ConnectedLogger logger;
  };
  file_picker::replace_background_job(
      d.device_state->info_job, app.context, std::string(kInfoJobLabel),
      Inputs{d.connected_logger->locked ? nullptr : d.link, clone_logger(*d.connected_logger)},
      [](file_picker::JobArgs<Inputs, TextOr<LoggerInfoResult>> args) {
        jobs::logger_info_job(args.sender, std::move(args.inputs.logger), std::move(args.inputs.link));
      });
}

namespace {

// Starts one clock job; its result applies only while this link is held.
template <class Body>
bool start_clock_job(app::App& app, std::string_view label, Body body) {
  DeviceFields& d = app.device;
  if (!may_start(d)) return false;
  d.set_time_job_link = d.link;
  file_picker::replace_background_job(d.set_time_job, app.context, std::string(label), d.link,
                                      [body](file_picker::JobArgs<Link, jobs::ClockMessage> args) {
                                        body(args.sender, std::move(args.inputs));
                                      });
  return true;
}

}  // namespace

bool start_clock_read(app::App& app) {
  return start_clock_job(app, jobs::kClockLabel,
                         [](const jobs::Sender<jobs::ClockMessage>& out, Link link) { jobs::read_clock_job(out, link); });
}

bool start_set_clock(app::App& app, std::uint32_t seconds) {
  return start_clock_job(app, jobs::kSetClockLabel, [seconds](const jobs::Sender<jobs::ClockMessage>& out, Link link) {
    jobs::set_clock_job(out, std::move(link), seconds);
  });
}

bool start_nfc_check(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.device_state || !may_start(d)) return false;
  file_picker::replace_background_job(d.device_state->nfc_job, app.context, std::string(kNfcJobLabel), d.link,
                                      [](file_picker::JobArgs<Link, TextOr<NfcReaderState>> args) {
                                        jobs::nfc_check_job(args.sender, std::move(args.inputs));
                                      });
  return true;
}

bool start_modem_info(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.device_state || !may_start(d)) return false;
  DeviceState& state = *d.device_state;
  // A fresh cell: a job given up earlier may still write into the old one.
  state.modem_progress = std::make_shared<SharedStatusText>();
  state.modem_started = d.transports.clock->now();
  struct Inputs {
    std::shared_ptr<SharedStatusText> status;
    Link link;
  };
  file_picker::replace_background_job(state.modem_job, app.context, std::string(kModemJobLabel),
                                      Inputs{state.modem_progress, d.link},
                                      [](file_picker::JobArgs<Inputs, ModemResult> args) {
                                        jobs::modem_info_job(args.sender, std::move(args.inputs.status),
                                                             std::move(args.inputs.link));
                                      });
  return true;
}

}  // namespace haldora::device

namespace haldora::device::jobs {

void set_status_text(SharedStatusText& status, std::string_view text) {
  std::lock_guard lock(status.lock);
  status.text.assign(text);
}

std::string status_text_of(SharedStatusText& status) {
  std::lock_guard lock(status.lock);
  return status.text;
}

void logger_info_job(const Sender<TextOr<LoggerInfoResult>>& out, ConnectedLogger logger, Link link) {
  if (!link) {
    out.send(std::unexpected(std::string(kolven_link::diag::kLockedText)));
    return;
  }
  LoggerInfoResult read{kolven_link::diag::gather_info(*link, identity_of(logger)), NotOverUsb{}};
  if (read.info.hardware_page) {
    if (*read.info.hardware_page) {
      read.hardware_page = **read.info.hardware_page;
    } else {
      read.hardware_page = read.info.hardware_page->error();
    }
  }
  link.reset();
  out.send(std::move(read));
}

void read_clock_job(const Sender<ClockMessage>& out, Link link) {
  auto clock = link->read_clock();
  link.reset();
  out.send(clock ? ClockMessage(*clock) : std::unexpected(link_text(clock.error())));
}

void set_clock_job(const Sender<ClockMessage>& out, Link link, std::uint32_t seconds) {
  ClockMessage message = [&]() -> ClockMessage {
    if (auto set = link->set_clock(seconds); !set) return std::unexpected(link_text(set.error()));
    auto clock = link->read_clock();
    if (!clock) return std::unexpected(link_text(clock.error()));
    return *clock;
  }();
  link.reset();
  out.send(std::move(message));
}

void nfc_check_job(const Sender<TextOr<NfcReaderState>>& out, Link link) {
  auto state = kolven_link::diag::read_nfc_state(*link);
  link.reset();
  if (!state) {
    out.send(std::unexpected(link_text(state.error())));
    return;
  }
  out.send(nfc_reader_state(*state));
}

namespace {

// The modem's identity; a network link has no modem to reach.
ModemResult identify(kolven_link::LoggerLink& link, const std::shared_ptr<SharedStatusText>& status) {
  if (link.is_network()) return std::unexpected(std::string(kModemOverUsbOnly));
  return link.identify_modem([status](std::string_view text) { set_status_text(*status, text); });
}

}  // namespace

void geofence_check_job(const Sender<GeofenceCheckResult>& out, std::shared_ptr<SharedStatusText> status, Link link,
                        bool ask_modem) {
  set_status_text(*status, "Reading the GNSS receiver type");
  GeofenceCheckResult result;
  // A page that cannot be read means the receiver was not reported.
  if (auto pages = read_hardware_pages(*link)) {
    if (auto type = kolven_link::diag::field_value(*pages, kGnssReceiverField)) {
      result.gnss_reported = true;
      result.gnss_receiver_type = *type;
    }
  }
  if (ask_modem) result.modem = identify(*link, status);
  status.reset();
  link.reset();
  out.send(std::move(result));
}

void modem_info_job(const Sender<ModemResult>& out, std::shared_ptr<SharedStatusText> status, Link link) {
  ModemResult result = identify(*link, status);
  status.reset();
  link.reset();
  out.send(std::move(result));
}

}  // namespace haldora::device::jobs
