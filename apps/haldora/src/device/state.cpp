#include "device/state.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "kolven_link/model.hpp"

namespace haldora::device {

ConnectedLogger connected_logger_from(const kolven_link::LoggerIdentity& identity, kolven_link::LinkFlags flags) {
  ConnectedLogger logger;
  logger.firmware = identity.version_text;
  logger.status_text = identity.status_serial;
  logger.serial = identity.serial_text;
  logger.serial_record = identity.serial_record;
  logger.notes = identity.messages;
  if (identity.microcontroller && *identity.microcontroller > 0) logger.micro = identity.microcontroller;
  logger.firmware_version = {identity.firmware.major, identity.firmware.minor, identity.firmware.patch,
                             identity.firmware.build};
  logger.feature_flags = {flags.feature_level, flags.partition_count};
  logger.locked = identity.locked;
  return logger;
}


bool same_connected_logger(const ConnectedLogger& a, const ConnectedLogger& b) { return a == b; }

MessageRequest DeviceNotice::shown() const {
  return MessageRequest{title.str(), text.str(), icon, close_result, buttons};
}

NfcReaderState nfc_reader_state(const kolven_link::diag::NfcState& state) {
  using Kind = kolven_link::diag::NfcState::Kind;
  switch (state.kind) {
    case Kind::Answered: return {NfcReaderState::Kind::Ok, {}};
    case Kind::NotFound: return {NfcReaderState::Kind::NotFound, {}};
    case Kind::Other: break;
  }
  return {NfcReaderState::Kind::Other, state.text};
}

DeviceState new_device_state() { return DeviceState{}; }

namespace {

// One message or a gone sender both end the job; the message is dropped.
template <class T>
bool job_ended(fenwyr_core::channel::Receiver<T>& receiver) {
  if (receiver.try_recv()) return true;
  return receiver.drained();
}

bool runs(const auto& slot) { return !slot.empty(); }

template <class T>
void empty_slot(const JobSlot<T>& slot) {
  std::lock_guard lock(slot.cell().mutex);
  slot.cell().job.reset();
}

}  // namespace

bool poll_abandoned_modem_job(fenwyr_core::channel::Receiver<ModemResult>& receiver) { return job_ended(receiver); }

bool poll_abandoned_board_check(fenwyr_core::channel::Receiver<GeofenceReport>& receiver) {
  return job_ended(receiver);
}

void retire_abandoned_jobs(std::vector<AbandonedJob>& jobs) {
  std::erase_if(jobs, [](AbandonedJob& job) { return job.poll(); });
}

bool is_busy(const DeviceFields& d) {
  if (sd::is_busy(d.storage)) return true;
  if (runs(d.key_file_job)) return true;
  if (runs(d.usb_scan_job) || runs(d.connect_job) || runs(d.set_time_job) || runs(d.unlock_job) ||
      runs(d.logger_op_job.slot))
    return true;
  if (d.reflash.running()) return true;
  if (d.device_state &&
      (runs(d.device_state->info_job) || runs(d.device_state->nfc_job) || runs(d.device_state->modem_job)))
    return true;
  return d.board_check_job && runs(d.board_check_job->slot);
}

bool is_logger_busy(const DeviceFields& d) {
  if (sd::holds_logger(d.storage)) return true;
  if (d.reflash.running()) return true;
  if (d.device_state && runs(d.device_state->modem_job)) return true;
  if (d.board_check_job && runs(d.board_check_job->slot)) return true;
  return !d.abandoned_jobs.empty();
}

bool logger_jobs_running(const DeviceFields& d) {
  if (runs(d.usb_scan_job) || runs(d.connect_job) || runs(d.set_time_job) || runs(d.unlock_job) ||
      runs(d.logger_op_job.slot))
    return true;
  if (d.reflash.running()) return true;
  if (d.device_state &&
      (runs(d.device_state->info_job) || runs(d.device_state->nfc_job) || runs(d.device_state->modem_job)))
    return true;
  return d.board_check_job && runs(d.board_check_job->slot);
}

std::optional<kolven_link::model::LoggerModel> connected_model(const DeviceFields& d) {
  if (!d.connected_logger) return std::nullopt;
  return kolven_link::model::logger_model(d.connected_logger->serial, d.link && d.link->is_network(),
                                          d.hardware_model);
}

bool can_start_logger_action(const DeviceFields& d) {
  if (!sd::is_idle(d.storage)) return false;
  if (runs(d.key_file_job)) return false;
  if (logger_jobs_running(d)) return false;
  return !is_logger_busy(d);
}

std::optional<std::string> network_address(const DeviceFields& d) {
  if (!d.connected_logger) return std::nullopt;
  const bool network = d.link && d.link->is_network();
  const bool zoz = network || d.hardware_model == std::optional<std::uint64_t>(18);
  if (!zoz) return std::nullopt;
  if (d.logger_ip) return d.logger_ip;
  return d.logger_host;
}

std::string_view reach_hint(std::string_view model) {
  std::string lower(model);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower.find("zoz") != std::string::npos) return "over Wi-Fi";
  if (lower.find("zod") != std::string::npos) return "over USB";
  return "over USB or Wi-Fi";
}

namespace {

std::uint8_t model_kind_of(const DeviceFields& d) {
  if (!d.connected_logger) return 255;
  const bool network = d.link && d.link->is_network();
  return static_cast<std::uint8_t>(kolven_link::model::logger_model(d.connected_logger->serial, network,
                                                                     d.hardware_model));
}

void replace_device_state(DeviceFields& d) {
  if (d.device_state) d.device_state = new_device_state();
}

void stop_logger_op(DeviceFields& d) {
  d.logger_op_job.cancel->store(true);
  std::lock_guard lock(d.logger_op_job.slot.cell().mutex);
  d.logger_op_job.slot.cell().job.reset();
}

}  // namespace

void take_over_identity(DeviceFields& d, Connection connection, std::optional<std::string> key_name) {
  if (d.reflash.phase == ReflashContext::Phase::Prepared) d.reflash.phase = ReflashContext::Phase::Idle;
  const ConnectedLogger& logger = connection.logger;
  const bool unlocked = std::ranges::find(logger.notes, "Device Unlocked") != logger.notes.end();
  if (logger.locked) {
    d.status_text = i18n::Text::tr("Logger is locked!");
  } else if (unlocked) {
    d.status_text = key_name ? i18n::Text::trf("Device unlocked using key {}", *key_name)
                             : i18n::Text::tr("Device Unlocked");
  } else {
    d.status_text = i18n::Text::tr("Connected");
  }
  d.config_name.reset();
  d.hardware_model.reset();
  d.logger_time.reset();
  d.imu_mounting.reset();
  // Its link would keep the old USB device open and name the old logger.
  d.active_config.reset();
  sd::reset_view(d.storage);
  replace_device_state(d);
  stop_logger_op(d);
  // A new read gets a flag of its own; the old job keeps its set one.
  d.logger_op_job.cancel = std::make_shared<std::atomic<bool>>(false);
  d.over_network = connection.network.has_value();
  if (connection.network) {
    d.logger_host = connection.network->host;
    d.logger_ip = connection.network->address;
  }
  d.link = std::move(connection.link);
  d.connected_logger = std::move(connection.logger);
  d.model_kind = model_kind_of(d);
}

void disconnect(DeviceFields& d) {
  // A network connection that ends no longer keeps the USB watch paused,
  // unless the user is choosing the next networked logger right now.
  if (d.link && d.link->is_network() && !d.connect_window_open) d.usb_watch_paused = false;
  d.disconnect_question.reset();
  // "You have connected …" is no longer true once the connection ends.
  if (std::exchange(d.close_connect_window_on_ok, false)) d.notice_message.reset();
  {
    std::lock_guard lock(d.key_file_job.cell().mutex);
    d.key_file_job.cell().job.reset();
  }
  d.key_file_job_link.reset();
  d.key_file_job_logger.reset();
  // Work started for this logger must never land on the next one.
  empty_slot(d.unlock_job);
  empty_slot(d.set_time_job);
  d.logger_op_job.cancel->store(true);
  d.link.reset();
  d.connected_logger.reset();
  d.active_usb_id.reset();
  d.logger_host.reset();
  d.logger_ip.reset();
  d.config_name.reset();
  d.logger_time.reset();
  d.hardware_model.reset();
  d.imu_mounting.reset();
  d.active_config.reset();
  d.unlock_job_link.reset();
  d.set_time_job_link.reset();
  sd::reset_view(d.storage);
  // An update under way owns its own link and reports its end itself.
  if (d.reflash.phase == ReflashContext::Phase::Prepared) d.reflash.phase = ReflashContext::Phase::Idle;
  replace_device_state(d);
  d.logger_info_stale = false;
  d.model_kind = 255;
  d.status_text = i18n::Text::tr("Not connected");
}

std::string date_time_text(std::uint32_t seconds) {
  const std::chrono::sys_days day{std::chrono::days(seconds / 86400)};
  const std::chrono::year_month_day date{day};
  if (!date.ok() || static_cast<int>(date.year()) > 9999) return std::to_string(seconds);
  const std::uint32_t in_day = seconds % 86400;
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", static_cast<unsigned>(date.day()),
                     static_cast<unsigned>(date.month()), static_cast<int>(date.year()), in_day / 3600,
                     in_day / 60 % 60, in_day % 60);
}

void fill_frame_view(const DeviceFields& d, app::DeviceView& view, app::LinkHandle& idle_link) {
  view.busy = is_busy(d);
  view.logger_busy = is_logger_busy(d);
  view.link = d.link;
  view.connected.reset();
  if (d.connected_logger) {
    const auto model = static_cast<kolven_link::model::LoggerModel>(model_kind_of(d));
    view.connected = *d.connected_logger;
    view.model_name = std::string(kolven_link::model::model_text(model));
  }
  const bool free = !view.busy && !view.logger_busy && !(d.connected_logger && d.connected_logger->locked);
  idle_link = free ? d.link : nullptr;
}

}  // namespace haldora::device
