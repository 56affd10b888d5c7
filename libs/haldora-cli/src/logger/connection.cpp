#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "haldora_cli/logger.hpp"
#include "haldora_cli/convert.hpp"
#include "haldora_cli/text.hpp"
#include "haldora_services/rsa_keys.hpp"
#include "haldora_services/unlock.hpp"
#include "kolven_link/console.hpp"
#include "kolven_link/error.hpp"
#include "kolven_link/modem.hpp"
#include "kolven_link/usb_ops.hpp"
#include "kvusb/logger/commands.hpp"

namespace haldora_cli::logger {

namespace {

namespace rsa_keys = haldora_services::rsa_keys;

CommandOutcome not_connected(std::string_view why) {
  return CommandOutcome::failed(fmt::format("{}\n{}", kNotConnected, why));
}

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string join_serials(const std::vector<UsbLoggerTable::Found>& found) {
  std::string out;
  for (const auto& f : found) {
    if (!out.empty()) out += ", ";
    // Serial numbers are the loggers' own texts.
    out += text::visible(trim(f.serial));
  }
  return out;
}

std::string with_lines(std::string text, std::span<const std::string> lines) {
  for (const auto& l : lines) {
    text += '\n';
    text += l;
  }
  return text;
}

}  // namespace

// --- options ----------------------------------------------------------------

const CommandOption* find_option(std::span<const CommandOption> options, std::string_view key) {
  for (const auto& o : options) {
    if (o.name == key) return &o;
  }
  return nullptr;
}

std::optional<std::uint64_t> read_whole_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::expected<LoggerTarget, std::string> resolve_target(std::span<const CommandOption> options) {
  const auto* serial = find_option(options, "SERIAL");
  const auto* wifi = find_option(options, "WIFI");
  if (serial != nullptr && serial->values.empty()) {
    return std::unexpected(fmt::format("{} needs a value: the logger's serial number", serial->text));
  }
  if (wifi != nullptr && wifi->values.empty()) {
    return std::unexpected(fmt::format("{} needs a value: the logger's address", wifi->text));
  }
  if (serial != nullptr && wifi != nullptr) return std::unexpected("Use either --serial or --wifi, not both");
  if (serial != nullptr) return console::UsbTarget{serial->values.front()};
  if (wifi != nullptr) return console::NetworkTarget{wifi->values.front()};
  return console::UsbTarget{};
}

// --- unlocking --------------------------------------------------------------

struct ChallengeAnswerer::Slot {
  KeySource source;
  std::mutex lock;
  bool asked = false;
  OwnerKeyPtr key;
  int calls = 0;
};

ChallengeAnswerer::ChallengeAnswerer(KeySource source, bool chosen, std::string key_file)
    : slot_(std::make_shared<Slot>()), chosen_(chosen), key_file_(std::move(key_file)) {
  slot_->source = std::move(source);
}

int ChallengeAnswerer::source_calls() const {
  std::lock_guard guard(slot_->lock);
  return slot_->calls;
}

std::optional<std::vector<std::uint8_t>> answer_challenge(const ChallengeAnswerer& answerer,
                                                          std::span<const std::uint8_t, 128> challenge) {
  OwnerKeyPtr key;
  {
    std::lock_guard guard(answerer.slot_->lock);
    auto& slot = *answerer.slot_;
    if (!slot.asked) {
      slot.asked = true;
      ++slot.calls;
      if (slot.source) slot.key = slot.source();
    }
    key = slot.key;
  }
  if (!key) return std::nullopt;
  auto secret = haldora_services::unlock::answer_challenge(*key, challenge);
  if (!secret) return std::nullopt;
  return std::vector<std::uint8_t>(secret->begin(), secret->end());
}

kolven_link::UnlockSigner ChallengeAnswerer::signer() const {
  kolven_link::UnlockSigner s;
  s.sign = [self = *this](std::span<const std::uint8_t, 128> challenge)
      -> std::expected<std::vector<std::uint8_t>, std::string> {
    auto answer = answer_challenge(self, challenge);
    if (!answer) return std::unexpected(std::string("no key answers this logger's challenge"));
    return std::move(*answer);
  };
  s.explicit_key_choice = chosen_;
  return s;
}

std::expected<ChallengeAnswerer, CommandOutcome> resolve_key_source(std::span<const CommandOption> options,
                                                                    const ConsoleServices& services) {
  const auto* key = find_option(options, "KEY");
  if (key == nullptr) {
    return ChallengeAnswerer([&services] { return services.default_unlock_key(); }, false);
  }
  if (key->values.empty()) {
    return std::unexpected(CommandOutcome::usage(fmt::format("{} needs a value: the key file", key->text)));
  }
  const std::string& path = key->values.front();
  // Checked as every file the console reads, before any logger is opened.
  auto content = convert::read_input_file(path, convert::kMaxKeyFileBytes);
  if (!content) {
    return std::unexpected(CommandOutcome::failed(fmt::format("Key file {}: {}", path, content.error().text)));
  }
  const rsa_keys::SecretBytes bytes(content->begin(), content->end());
  OPENSSL_cleanse(content->data(), content->size());
  auto owner = rsa_keys::key_from_privatekeyblob(bytes);
  if (!owner) {
    return std::unexpected(CommandOutcome::failed(fmt::format("Key file {}: {}", path, owner.error().display())));
  }
  auto shared = std::make_shared<const rsa_keys::OwnerKey>(std::move(*owner));
  return ChallengeAnswerer([shared]() -> OwnerKeyPtr { return shared; }, true, path);
}

// --- opening ----------------------------------------------------------------

namespace {

// Opened and identified, with the unlock lines printed; a logger that
// stayed locked is given too.
std::expected<Connection, CommandOutcome> identify(const ConsoleServices& services, const LoggerTarget& target,
                                                   const ChallengeAnswerer& answerer, Console& console) {
  auto opened = services.open_logger(target);
  if (!opened) return std::unexpected(not_connected(opened.error()));
  auto link = std::move(*opened);
  const auto signer = answerer.signer();
  auto identity = link->read_identity(&signer);
  if (!identity) return std::unexpected(not_connected(kolven_link::error::fmt_link_error(identity.error())));
  for (const auto& line : identity->messages) {
    kolven_link::console::write(console, line);
    kolven_link::console::write(console, "\n");
  }
  return Connection{std::move(link), std::move(*identity), answerer.chosen() ? answerer.key_file() : std::string()};
}

}  // namespace

CommandOutcome locked_failure(const Connection& connection) {
  if (!connection.key_file.empty()) {
    return CommandOutcome::failed(fmt::format(fmt::runtime(kKeyDoesNotFit), connection.key_file));
  }
  return CommandOutcome::failed(std::string(kLockedSentence));
}

std::expected<Connection, CommandOutcome> open_and_identify(const ConsoleServices& services,
                                                            const LoggerTarget& target,
                                                            const ChallengeAnswerer& answerer, Console& console) {
  auto c = identify(services, target, answerer, console);
  // The logger is closed with the connection: nothing reaches a locked one.
  if (c && c->identity.locked) return std::unexpected(locked_failure(*c));
  return c;
}

std::expected<Connection, CommandOutcome> connect(std::span<const CommandOption> options,
                                                  const ConsoleServices& services, Console& console) {
  auto target = resolve_target(options);
  if (!target) return std::unexpected(CommandOutcome::usage(target.error()));
  auto answerer = resolve_key_source(options, services);
  if (!answerer) return std::unexpected(answerer.error());
  return identify(services, *target, *answerer, console);
}

std::expected<Connection, CommandOutcome> connect_unlocked(std::span<const CommandOption> options,
                                                           const ConsoleServices& services, Console& console) {
  auto c = connect(options, services, console);
  if (c && c->identity.locked) return std::unexpected(locked_failure(*c));
  return c;
}

// --- USB --------------------------------------------------------------------

std::optional<std::uint8_t> protocol_level(std::uint16_t vendor_id, std::uint16_t product_id) {
  if (vendor_id != kvusb::devices::kLoggerVendorId) return std::nullopt;
  switch (product_id) {
    case 0x0d97:
      return 0;
    case 0x0d7c:
      return 1;
    case 0x07c2:
      return 2;
    case 0x0f14:
      return 3;
    default:
      return std::nullopt;
  }
}

kvusb::UsbSettings UsbLoggerTable::console_usb_settings() {
  // The values of the desktop's USB device list.
  using std::chrono::milliseconds;
  kvusb::UsbSettings s;
  s.command_timeout = milliseconds(5000);
  s.long_reply_timeout = milliseconds(180000);
  s.very_long_timeout = milliseconds(300000);
  s.stream_stall_timeout = milliseconds(5000);
  s.live_read_timeout = milliseconds(50);
  s.live_stop_drain_limit = milliseconds(2000);
  s.live_quiet_period = milliseconds(150);
  s.live_queue_capacity = 1024;
  s.resync_all = false;
  return s;
}

std::vector<std::string> UsbLoggerTable::failure_lines() const {
  std::vector<std::string> out;
  out.reserve(failures.size());
  for (const auto& f : failures) out.push_back(fmt::format("PID {:04X}: {}", f.product_id, f.text));
  return out;
}

std::shared_ptr<kvusb::UsbLogger> UsbLoggerTable::take(std::size_t slot) {
  if (slot >= slots.size() || !slots[slot]) return nullptr;
  auto logger = std::move(slots[slot]->logger);
  slots[slot].reset();
  return logger;
}

std::vector<UsbLoggerTable::Found> refresh_usb_table(UsbLoggerTable& table, kvusb::devices::DeviceSource& source) {
  for (auto& slot : table.slots) {
    if (slot && !slot->logger->pipe().is_present()) slot.reset();
  }
  table.failures.clear();
  for (const auto& device : kvusb::devices::slot_list(source)) {
    const auto level = protocol_level(device.vendor_id, device.product_id);
    if (!level) continue;
    const bool held = std::any_of(table.slots.begin(), table.slots.end(),
                                  [&](const auto& s) { return s && s->device == device.slot; });
    if (held) continue;
    auto free = std::find_if(table.slots.begin(), table.slots.end(), [](const auto& s) { return !s.has_value(); });
    if (free == table.slots.end()) continue;
    auto pipe = kvusb::devices::open_by_slot(device.slot, source);
    if (!pipe) {
      table.failures.push_back(
          {device.slot, device.vendor_id, device.product_id, kvusb::error::fmt_usb_error(pipe.error())});
      continue;
    }
    auto logger = std::make_shared<kvusb::UsbLogger>(std::move(*pipe), table.settings);
    const auto serial = kvusb::logger::read_serial_record(*logger, *level);
    *free = UsbLoggerTable::Used{device.slot, std::move(logger), serial.value_or(kvusb::types::SerialRecord{}), *level};
  }
  std::vector<UsbLoggerTable::Found> found;
  for (std::size_t i = 0; i < table.slots.size(); ++i) {
    const auto& slot = table.slots[i];
    if (!slot || slot->level < 2) continue;
    auto serial = kolven_link::modem::find_serial_number(*slot->logger);
    if (serial.empty()) break;
    found.push_back({i, std::move(serial)});
  }
  return found;
}

bool serial_matches(std::string_view requested, std::string_view found) {
  const auto r = trim(requested);
  const auto f = trim(found);
  if (r.empty()) return false;
  if (equal_ignoring_case(r, f)) return true;
  std::size_t start = f.size();
  while (start > 0 && f[start - 1] >= '0' && f[start - 1] <= '9') --start;
  const auto wanted = read_whole_number(r);
  const auto digits = read_whole_number(f.substr(start));
  return start < f.size() && wanted && digits && *wanted == *digits;
}

std::string classify_open_failures(std::span<const std::string> failure_lines) {
  static constexpr std::array<std::string_view, 9> kBusy{"error 5)",          "os error 5",    "error 32)",
                                                         "os error 32",       "access is denied", "access denied",
                                                         "sharing violation", "in use",        "busy"};
  const bool busy = std::any_of(failure_lines.begin(), failure_lines.end(), [](const std::string& line) {
    std::string lower(line);
    std::transform(lower.begin(), lower.end(), lower.begin(), ascii_lower);
    return std::any_of(kBusy.begin(), kBusy.end(),
                       [&](std::string_view m) { return lower.find(m) != std::string::npos; });
  });
  std::string text = busy ? "A KOLVEN logger is attached but could not be opened: another program (HALDORA?) is "
                            "using it. Close it and try again."
                          : "No KOLVEN logger found on USB";
  return with_lines(std::move(text), failure_lines);
}

console::OpenedLogger open_usb_logger(kvusb::devices::DeviceSource& source, const std::optional<std::string>& serial) {
  UsbLoggerTable table;
  const auto found = refresh_usb_table(table, source);
  const auto lines = table.failure_lines();
  std::size_t chosen = 0;
  if (serial) {
    auto hit = std::find_if(found.begin(), found.end(), [&](const auto& f) { return serial_matches(*serial, f.serial); });
    if (hit == found.end()) {
      return std::unexpected(
          with_lines(fmt::format("No USB logger with serial number {} (found: {})", *serial, join_serials(found)), lines));
    }
    // Several loggers sharing the digits: never pick one, the commands change
    // the logger they reach.
    const auto matching = std::count_if(found.begin(), found.end(), [&](const auto& f) { return serial_matches(*serial, f.serial); });
    if (matching > 1) {
      std::vector<UsbLoggerTable::Found> all;
      std::copy_if(found.begin(), found.end(), std::back_inserter(all),
                   [&](const auto& f) { return serial_matches(*serial, f.serial); });
      return std::unexpected(fmt::format("Several loggers match serial number {} ({}). Give the whole serial number.",
                                         *serial, join_serials(all)));
    }
    chosen = hit->slot;
  } else if (found.size() == 1) {
    chosen = found.front().slot;
  } else if (found.size() > 1) {
    return std::unexpected(
        fmt::format("Several loggers are connected ({}). Choose one with --serial.", join_serials(found)));
  } else {
    return std::unexpected(classify_open_failures(lines));
  }
  auto logger = table.take(chosen);
  if (!logger) return std::unexpected(std::string("The logger disappeared"));
  return std::make_shared<kolven_link::usb_ops::UsbLink>(std::move(logger));
}

std::shared_ptr<kolven_link::LoggerLink> reopen_usb_logger(kvusb::devices::DeviceSource& source,
                                                          std::string_view serial) {
  UsbLoggerTable table;
  const auto found = refresh_usb_table(table, source);
  auto hit = std::find_if(found.begin(), found.end(), [&](const auto& f) { return serial_matches(serial, f.serial); });
  if (hit == found.end() && found.size() == 1) hit = found.begin();
  if (hit == found.end()) return nullptr;
  auto logger = table.take(hit->slot);
  if (!logger) return nullptr;
  return std::make_shared<kolven_link::usb_ops::UsbLink>(std::move(logger));
}

}  // namespace haldora_cli::logger
