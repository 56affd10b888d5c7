#include "device/jobs.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/app.hpp"
#include "device/connection.hpp"
#include "haldora/file_picker.hpp"

namespace haldora::device {

void spawn_usb_scan(app::App& app) {
  DeviceFields& d = app.device;
  // Closes the devices the previous scan opened.
  d.usb_slots.reset();
  std::optional<std::string> skip = d.link ? d.active_usb_id : std::nullopt;
  struct Inputs {
    std::optional<std::string> skip;
    std::shared_ptr<kvusb::devices::DeviceSource> source;
  };
  file_picker::replace_background_job(
      d.usb_scan_job, app.context, std::string(kUsbScanLabel), Inputs{std::move(skip), d.transports.usb},
      [](file_picker::JobArgs<Inputs, TextOr<UsbScanResult>> args) {
        auto& source = args.inputs.source ? *args.inputs.source : kvusb::devices::system_devices();
        connection::usb_scan_job(std::move(args.inputs.skip), source, args.sender);
      });
}

void start_usb_scan(app::App& app) {
  DeviceFields& d = app.device;
  if (is_busy(d) || d.link || d.reflash.running() || d.lte_handover_serial) return;
  d.usb_scan_requested = true;
  d.status_text = i18n::Text::tr("Scanning for USB loggers…");
  rescan_usb(app);
}

void start_usb_connect(app::App& app, std::uint32_t slot) {
  DeviceFields& d = app.device;
  if (!d.usb_slots || slot >= d.usb_slots->slots.size()) return;
  std::optional<UsbSlot> taken = std::exchange(d.usb_slots->slots[slot], std::nullopt);
  if (!taken) return;
  std::erase_if(d.usb_loggers, [&](const UsbListEntry& row) { return row.slot == slot; });
  d.connecting_device_id = taken->device_id;
  struct Inputs {
    std::shared_ptr<kvusb::UsbLogger> device;
    connection::KeyProvider key;
  };
  file_picker::replace_background_job(d.connect_job, app.context, std::string(kUsbConnectLabel),
                                      Inputs{std::move(taken->device), key_source(d)},
                                      [](file_picker::JobArgs<Inputs, ConnectResult> args) {
                                        connection::usb_connect_job(std::move(args.inputs.device),
                                                                    std::move(args.inputs.key), args.sender);
                                      });
}

}  // namespace haldora::device

namespace haldora::device::jobs {

namespace {

// A job gone without its result gives the slot's own text ("<label>:
// worker stopped", or why it never started), kept as a text so that it is
// written out in the language shown each time it is drawn.
template <class T>
std::optional<JobOutcome<T>> take(app::App& app, const JobSlot<T>& slot) {
  return file_picker::poll_job_text(slot, app.context.get());
}

void poll_modem(app::App& app, const std::optional<kolven_link::model::LoggerModel>& model,
                const std::optional<std::string>& serial) {
  DeviceState& state = *app.device.device_state;
  if (auto got = take(app, state.modem_job)) {
    apply_modem_result(app, flatten(std::move(*got)), model, serial);
    return;
  }
  if (!state.modem_started) return;
  const auto age =
      std::chrono::duration_cast<std::chrono::seconds>(app.device.transports.clock->now() - *state.modem_started);
  if (age < kModemLimit) return;
  auto& cell = state.modem_job.cell();
  {
    std::lock_guard lock(cell.mutex);
    if (!cell.job) return;
    // The worker may still use the logger: its late answer is taken and
    // dropped by the abandoned job, which keeps the logger busy till then.
    app.device.abandoned_jobs.emplace_back(std::move(cell.job->receiver), &poll_abandoned_modem_job);
    cell.job.reset();
  }
  apply_modem_result(app, std::unexpected(i18n::Text::trf("no result after {} minutes", kModemLimit.count() / 60)),
                     model, serial);
}

}  // namespace

void poll_device_jobs(app::App& app) {
  DeviceFields& d = app.device;
  // 1. Jobs given up earlier.
  retire_abandoned_jobs(d.abandoned_jobs);
  // 2. The connected logger's model and serial as this call begins.
  const std::optional<kolven_link::model::LoggerModel> model = connected_model(d);
  std::optional<std::string> serial;
  if (d.connected_logger) serial = d.connected_logger->serial;
  d.model_kind = model ? static_cast<std::uint8_t>(*model) : 255;
  // 3. The per-connection jobs.
  if (d.device_state) poll_modem(app, model, serial);
  if (d.device_state) {
    if (auto got = take(app, d.device_state->info_job)) apply_logger_info_result(app, flatten(std::move(*got)));
  }
  if (d.device_state) {
    if (auto got = take(app, d.device_state->nfc_job)) apply_nfc_result(app, flatten(std::move(*got)));
  }
  // 4. The information section reads itself when it has nothing to show;
  // after a failed read only a new connection or a refresh reads again. Live
  // data and held device operations keep the logger to themselves.
  // A stale mark (a refresh asked for while the logger was held) reads
  // again too.
  if (d.device_state && ((!d.device_state->info && !d.device_state->info_error) || d.logger_info_stale) &&
      d.device_state->info_job.empty() && d.device_state->nfc_job.empty() && d.device_state->modem_job.empty() &&
      !d.live_running && !d.device_op_blocked) {
    start_logger_information(app);
    if (!d.device_state->info_job.empty()) d.logger_info_stale = false;
  }
  // 5 to 9. Each result sees what the earlier ones left: a connection made
  // here is in place when the configuration read's result is applied.
  if (auto got = take(app, d.usb_scan_job)) apply_usb_scan(app, flatten(std::move(*got)));
  if (auto got = take(app, d.connect_job)) apply_connect_result(app, flatten(std::move(*got)));
  if (auto got = take(app, d.set_time_job)) apply_clock_result(app, flatten(std::move(*got)));
  if (auto got = take(app, d.unlock_job)) apply_unlock_result(app, flatten(std::move(*got)));
  if (!d.logger_op_job.slot.empty()) {
    const std::shared_ptr<std::atomic<bool>> cancel = d.logger_op_job.cancel;
    if (auto got = take(app, d.logger_op_job.slot)) {
      apply_config_info_result(app, flatten(std::move(*got)), cancel->load());
    }
  }
  // 10. The MAC look-ups: those that delivered or ended leave the list.
  std::erase_if(d.mac_lookups, [&](MacLookup& lookup) {
    auto got = take(app, lookup.job);
    if (!got) return false;
    if (*got) apply_mac_result(app, lookup.address, std::move(**got));
    return true;
  });
  // 11. The network scan.
  discovery::poll_scan(app);
  // 12. The firmware update.
  if (d.reflash.running()) {
    if (auto got = take(app, d.reflash.job)) apply_reflash_result(app, std::move(*got));
  }
}

namespace {

// Decodes one UTF-8 character at `at`; an invalid byte reads as itself.
char32_t next_char(std::string_view s, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xe ? 3 : (lead >> 3) == 0x1e ? 4 : 1;
  if (at + length > s.size()) length = 1;
  char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1fU) : length == 3 ? (lead & 0x0fU) : (lead & 0x07U);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) {
      length = 1;
      c = lead;
      break;
    }
    c = (c << 6) | (byte(at + i) & 0x3fU);
  }
  at += length;
  return c;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::u32string without_space(std::string_view s) {
  std::u32string out;
  for (std::size_t at = 0; at < s.size();) {
    const char32_t c = next_char(s, at);
    if (!is_white_space(c)) out.push_back(c);
  }
  return out;
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

i18n::Text count_text(std::size_t n) { return i18n::Text::trf("{} logger(s) found", n); }

}  // namespace

bool same_serial_ignoring_space(std::string_view a, std::string_view b) { return without_space(a) == without_space(b); }

void apply_usb_scan(app::App& app, JobOutcome<UsbScanResult> result) {
  DeviceFields& d = app.device;
  if (!result) {
    d.usb_scan_requested = false;
    d.usb_loggers_changed = false;
    d.status_text = std::move(result.error());
    return;
  }
  UsbScanResult& r = *result;
  const std::size_t n = r.listed.size();
  const auto now = d.transports.clock->now();
  bool shown = false;
  if (!is_busy(d) && !is_logger_busy(d) && !d.quiet && !d.quiet_hold) {
    d.status_text = count_text(n);
    shown = true;
  }
  const bool requested = std::exchange(d.usb_scan_requested, false);
  if (requested && !r.errors.empty() && (!d.ruz_reconnect || now >= d.ruz_reconnect->deadline)) {
    std::vector<i18n::Text> lines;
    for (const std::string& error : r.errors) {
      lines.push_back(i18n::Text::trf("{} (close HALDORA or other tools using the logger)", error));
    }
    d.notice_message = DeviceNotice{i18n::Text::verbatim("USB"), i18n::Text::join(std::move(lines), "\n"),
                                    MessageIcon::Warning, 0xff, MessageButtons::Ok};
  }
  const bool open_chooser = std::exchange(d.usb_loggers_changed, false);
  d.usb_slots = std::move(r.slots);
  d.usb_loggers = std::move(r.listed);
  d.usb_open_errors = std::move(r.errors);
  if (d.link && !d.link->is_network() && d.connected_logger) {
    d.usb_loggers.insert(d.usb_loggers.begin(), UsbListEntry{trimmed(d.connected_logger->serial), kConnectedUsbSlot});
    if (shown) {
      d.status_text = count_text(n + 1);
      if (open_chooser && d.usb_loggers.size() >= 2 && !d.usb_choice.open) d.usb_choice = {true, 0};
    }
  }
  if (!requested) return;
  std::optional<ExpectedLogger> refind = std::exchange(d.refind, std::nullopt);
  if (!refind) {
    if (d.usb_loggers.size() == 1) {
      start_usb_connect(app, d.usb_loggers.front().slot);
    } else if (d.usb_loggers.size() >= 2) {
      d.usb_choice = {true, 0};
    }
    return;
  }
  for (const UsbListEntry& row : d.usb_loggers) {
    if (same_serial_ignoring_space(refind->serial, row.serial)) {
      start_usb_connect(app, row.slot);
      return;
    }
  }
  if (now < refind->deadline) {
    d.refind = std::move(refind);
    d.usb_rescan_at = now + std::chrono::seconds(1);
    d.status_text = i18n::Text::tr("Connecting…");
  } else {
    d.status_text =
        i18n::Text::trf("{} was not found after LTE Check; connect it from the status bar", refind->serial);
  }
}

}  // namespace haldora::device::jobs
