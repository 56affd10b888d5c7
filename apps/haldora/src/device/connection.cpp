#include "device/connection.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "haldora/i18n.hpp"
#include "kolven_link/error.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kolven_link/wifi.hpp"
#include "kvusb/error.hpp"
#include "kvusb/logger/commands.hpp"

namespace haldora::device::connection {

namespace {

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

bool equal_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The product id's protocol level; none for a device that is no logger.
std::optional<std::uint8_t> protocol_level(std::uint16_t vendor_id, std::uint16_t product_id) {
  if (vendor_id != kvusb::devices::kLoggerVendorId) return std::nullopt;
  switch (product_id) {
    case 0x0d97: return 0;
    case 0x0d7c: return 1;
    case 0x07c2: return 2;
    case 0x0f14: return 3;
    default: return std::nullopt;
  }
}

kvusb::devices::DeviceSource& source_of(const std::shared_ptr<kvusb::devices::DeviceSource>& source) {
  return source ? *source : kvusb::devices::system_devices();
}

ConnectResult identify(Link link, const KeyProvider& key, std::optional<NetworkTarget> network) {
  const kolven_link::UnlockSigner signer = key ? key->signer() : kolven_link::UnlockSigner{};
  auto identity = link->read_identity(key ? &signer : nullptr);
  if (!identity) return std::unexpected(jobs::link_error_text(identity.error()));
  ConnectedLogger logger = connected_logger_from(*identity, link->get_link_flags());
  return Connection{std::move(logger), std::move(link), std::move(network)};
}

}  // namespace

bool starts_with_ipv4(std::string_view text) {
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    std::size_t digits = 0;
    unsigned value = 0;
    while (at < text.size() && digits < 3 && std::isdigit(static_cast<unsigned char>(text[at]))) {
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
  }
  return true;
}

std::optional<std::string> full_ipv4(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  std::array<char, INET_ADDRSTRLEN> out{};
  if (inet_ntop(AF_INET, &address, out.data(), out.size()) == nullptr) return std::nullopt;
  return std::string(out.data());
}

bool is_ipv6(const std::string& text) {
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

std::optional<std::string> first_ipv4(const addrinfo* answers) {
  for (const addrinfo* a = answers; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    std::array<char, INET_ADDRSTRLEN> out{};
    if (inet_ntop(AF_INET, &in->sin_addr, out.data(), out.size()) == nullptr) continue;
    return std::string(out.data());
  }
  return std::nullopt;
}

std::optional<std::string> system_resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answers = nullptr;
  if (getaddrinfo(host.c_str(), std::string(kCommandPortText).c_str(), &hints, &answers) != 0) return std::nullopt;
  std::optional<std::string> address = first_ipv4(answers);
  freeaddrinfo(answers);
  return address;
}

UsbSlotTable open_loggers(const std::optional<std::string>& skip_id, kvusb::devices::DeviceSource& source,
                          std::vector<std::string>& errors) {
  UsbSlotTable table;
  table.skip_id = skip_id;
  for (const kvusb::UsbDeviceInfo& info : kvusb::devices::slot_list(source)) {
    if (skip_id && info.slot == *skip_id) continue;
    const std::optional<std::uint8_t> level = protocol_level(info.vendor_id, info.product_id);
    if (!level) continue;
    const bool held = std::ranges::any_of(table.slots, [&](const std::optional<UsbSlot>& s) {
      return s && s->device_id == info.slot;
    });
    if (held) continue;
    auto free = std::ranges::find_if(table.slots, [](const std::optional<UsbSlot>& s) { return !s; });
    // Ten open loggers are all a scan keeps; later ones are not even opened.
    if (free == table.slots.end()) break;
    auto pipe = kvusb::devices::open_by_slot(info.slot, source);
    if (!pipe) {
      errors.push_back(fmt::format("PID {:04X}: {}", info.product_id, kvusb::error::fmt_usb_error(pipe.error())));
      continue;
    }
    auto device = std::make_shared<kvusb::UsbLogger>(std::move(*pipe), table.settings);
    auto record = kvusb::logger::read_serial_record(*device, *level);
    *free = UsbSlot{info.slot, std::move(device), record.value_or(kvusb::types::SerialRecord{}), *level};
  }
  return table;
}

std::vector<UsbListEntry> list_opened(const UsbSlotTable& table) {
  std::vector<UsbListEntry> listed;
  for (std::size_t i = 0; i < table.slots.size(); ++i) {
    const std::optional<UsbSlot>& slot = table.slots[i];
    if (!slot || slot->protocol_level < 2) continue;
    listed.push_back({kolven_link::modem::find_serial_number(*slot->device), static_cast<std::uint32_t>(i)});
  }
  return listed;
}

void usb_scan_job(std::optional<std::string> skip_id, kvusb::devices::DeviceSource& source,
                  const fenwyr_core::channel::Sender<TextOr<UsbScanResult>>& out) {
  UsbScanResult result;
  result.slots = open_loggers(skip_id, source, result.errors);
  result.listed = list_opened(result.slots);
  out.send(std::move(result));
}

void usb_connect_job(std::shared_ptr<kvusb::UsbLogger> device, KeyProvider key,
                     const fenwyr_core::channel::Sender<ConnectResult>& out) {
  Link link = std::make_shared<kolven_link::usb_ops::UsbLink>(std::move(device));
  out.send(identify(std::move(link), key, std::nullopt));
}

void tcp_connect_job(std::string host, std::vector<DiscoveredLogger> rows, KeyProvider key, Transports transports,
                     const fenwyr_core::channel::Sender<ConnectResult>& out) {
  std::optional<std::string> address = full_ipv4(host);
  if (!address) {
    for (const DiscoveredLogger& row : rows) {
      if (row.address.empty()) continue;
      if (equal_ascii_case(row.name, host) || equal_ascii_case(row.key, host)) {
        address = row.address;
        break;
      }
    }
  }
  if (!address) address = transports.resolve ? transports.resolve(host) : system_resolve(host);
  if (!address) {
    out.send(std::unexpected(i18n::Text::tr(kUnresolvedText)));
    return;
  }
  auto opened = kolven_link::wifi::new_socket_logger(*address, transports.socket, *transports.clock);
  if (!opened) {
    out.send(std::unexpected(i18n::Text::trf("{}. Please check that the logger is connected to the network",
                                             jobs::link_error_text(opened.error()))));
    return;
  }
  out.send(identify(std::move(*opened), key, NetworkTarget{std::move(host), std::move(*address)}));
}

Link reopen_usb_logger(std::string_view serial, kvusb::devices::DeviceSource& source) {
  std::vector<std::string> errors;  // nobody to show them to
  UsbSlotTable table = open_loggers(std::nullopt, source, errors);
  const std::vector<UsbListEntry> listed = list_opened(table);
  const std::string wanted = trimmed(serial);
  const UsbListEntry* pick = nullptr;
  for (const UsbListEntry& entry : listed) {
    if (trimmed(entry.serial) == wanted) {
      pick = &entry;
      break;
    }
  }
  // A lone logger whose serial cannot be read may still be ours; one that
  // names another serial is another logger.
  if (pick == nullptr && listed.size() == 1 && trimmed(listed.front().serial).empty()) pick = &listed.front();
  if (pick == nullptr) return nullptr;
  std::shared_ptr<kvusb::UsbLogger> device = std::move(table.slots[pick->slot]->device);
  table.slots[pick->slot].reset();
  return std::make_shared<kolven_link::usb_ops::UsbLink>(std::move(device));
}

Link ReopenUsbLogger::operator()() const {
  if (!usb_) return nullptr;
  return reopen_usb_logger(serial_, source_of(source_));
}

ReopenUsbLogger no_reopen() { return {}; }

Link reopen_usb_logger_once(ReopenUsbLogger reopen) { return reopen(); }

void start_tcp_connect(app::App& app) {
  DeviceFields& d = app.device;
  if (d.lte_handover_serial) {
    d.status_text = i18n::Text::tr("Stop LTE Check first.");
    return;
  }
  std::string host = trimmed(d.host_text);
  std::string_view refusal;
  if (host.empty()) {
    const auto& rows = d.discovered_loggers;
    const bool selected = d.selected_discovered && *d.selected_discovered < rows.size();
    const DiscoveredLogger* row = nullptr;
    if (rows.size() == 1) {
      row = &rows[selected ? *d.selected_discovered : 0];
    } else if (rows.size() > 1 && selected) {
      row = &rows[*d.selected_discovered];
    }
    if (row != nullptr) host = trimmed(row->address);
    if (host.empty()) refusal = kEnterHostText;
  }
  if (refusal.empty() && !starts_with_ipv4(host) && is_ipv6(host)) refusal = kIpv4OnlyText;
  if (!refusal.empty()) {
    d.notice_message =
        DeviceNotice{i18n::Text::tr("Error"), i18n::Text::tr(refusal), MessageIcon::Error, 0xff, MessageButtons::Ok};
    d.status_text = i18n::Text::tr(refusal);
    return;
  }
  d.host_text = host;
  d.connecting_to = host;
  d.status_text = i18n::Text::trf("Connecting to {}…", host);
  struct Inputs {
    std::string host;
    std::vector<DiscoveredLogger> rows;
    KeyProvider key;
    Transports transports;
  };
  file_picker::replace_background_job(
      d.connect_job, app.context, "Wi-Fi connect", Inputs{host, d.discovered_loggers, key_source(d), d.transports},
      [](file_picker::JobArgs<Inputs, ConnectResult> args) {
        tcp_connect_job(std::move(args.inputs.host), std::move(args.inputs.rows), std::move(args.inputs.key),
                        std::move(args.inputs.transports), args.sender);
      });
}

}  // namespace haldora::device::connection

namespace haldora::device {

connection::KeyProvider key_source(DeviceFields& device) {
  if (!device.key_source) device.key_source = std::make_shared<const haldora_services::unlock::ActiveKeyUnlocker>();
  return device.key_source;
}

void ask_disconnect(app::App& app) {
  DeviceFields& d = app.device;
  if (!d.link || d.disconnect_question) return;
  // Kept as its parts, so the question reads in the language shown while it waits.
  i18n::Text name = d.connected_logger && !d.connected_logger->serial.empty()
                        ? i18n::Text::verbatim(d.connected_logger->serial)
                        : i18n::Text::tr("the logger");
  d.disconnect_question =
      DeviceNotice{i18n::Text::tr("Disconnect"),
                   i18n::Text::trf("Are you sure you want to disconnect from {}?", std::move(name)),
                   MessageIcon::Question, 0xff, MessageButtons::YesNo};
}

void disconnect(app::App& app) { disconnect(app.device); }

std::string key_file_stem(const std::string& file_name) {
  const auto dot = file_name.rfind('.');
  if (dot == std::string::npos || file_name == "..") return file_name;
  return file_name.substr(0, dot);
}

void start_unlock(app::App& app, haldora_services::unlock::KeySource source) {
  using haldora_services::unlock::KeyContainer;
  using haldora_services::unlock::KeyFile;
  DeviceFields& d = app.device;
  if (!d.link) return;
  std::string display;
  if (const auto* file = std::get_if<KeyFile>(&source)) {
    display = file->path.filename().string();
    d.unlock_key_name = key_file_stem(display);
  } else {
    const std::optional<std::string> label = key_source(d)->label();
    display = "Haldora key store (" + label.value_or(std::get<KeyContainer>(source).name) + ")";
    d.unlock_key_name = label;
  }
  d.status_text = i18n::Text::trf("Unlocking with {}…", display);
  d.unlock_job_link = d.link;
  struct Inputs {
    Link link;
    haldora_services::unlock::KeySource source;
  };
  file_picker::replace_background_job(
      d.unlock_job, app.context, "unlock", Inputs{d.link, std::move(source)},
      [](file_picker::JobArgs<Inputs, TextOr<ConnectedLogger>> args) {
        auto identity = haldora_services::unlock::run_unlock(args.inputs.link, args.inputs.source);
        if (!identity) {
          args.sender.send(std::unexpected(std::move(identity.error())));
          return;
        }
        args.sender.send(connected_logger_from(*identity, args.inputs.link->get_link_flags()));
      });
}

}  // namespace haldora::device
