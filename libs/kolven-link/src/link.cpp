#include "kolven_link/link.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "platform/atomic_file.hpp"

namespace kolven_link {

namespace {

constexpr Millis kRetryPause{1000};
// Version 0.0.0 means the logger is still starting: asked up to three times.
constexpr int kVersionQuestions = 3;
constexpr int kSerialAttempts = 3;
constexpr std::string_view kLockedMessage = "Device is locked! Attempting to unlock device.";

}  // namespace

Sleeper real_sleeper() {
  return [](Millis d) { std::this_thread::sleep_for(d); };
}

LoggerLink::LoggerLink(Sleeper sleeper) : sleeper_(std::move(sleeper)) {}

LinkFlags LoggerLink::get_link_flags() const {
  std::lock_guard l(flags_lock_);
  return flags_;
}

void LoggerLink::set_link_flags(LinkFlags flags) {
  std::lock_guard l(flags_lock_);
  flags_ = flags;
}

std::string version_text(const FirmwareVersion& v) {
  const auto mark = kvusb::types::release_kind_name(v.release_kind).value_or("");
  return fmt::format("{}.{}.{} {}", v.major, v.minor, v.patch, mark);
}

std::uint8_t feature_level(const FirmwareVersion& v) {
  if (v.major >= 2) return 2;
  if (v.major == 1 && v.minor >= 42) return 1;
  return 0;
}

std::uint16_t micro_part_number(std::uint8_t type) {
  switch (type) {
    case 1:
      return 628;
    case 2:
      return 606;
    case 3:
      return 608;
    case 4:
      return 618;
    default:
      return 0;
  }
}

Result<modem::SerialRecord> LoggerLink::read_serial_info() {
  auto lengths = read_page(2);
  if (!lengths) return std::unexpected(lengths.error());
  auto identity = read_identity_page();
  if (!identity) return std::unexpected(identity.error());
  return modem::decode_serial_record(*lengths, modem::identity_bytes(*identity));
}

Result<bool> LoggerLink::unlock_if_locked(const UnlockSigner* signer, std::vector<std::string>& messages) {
  auto challenge = read_unlock_challenge();
  if (!challenge) return std::unexpected(challenge.error());
  // Over the network only a key the user chose for this logger may answer.
  const bool may_ask = signer && signer->sign && (!is_network() || signer->explicit_key_choice);
  if (may_ask) {
    auto response = signer->sign(std::span<const std::uint8_t, 128>(*challenge));
    // An answer of any other length is not a valid response: cutting or
    // padding it would only send the logger garbage, so nothing is sent.
    if (response && response->size() == kUnlockResponseSize) {
      messages.emplace_back(kLockedMessage);
      auto sent = send_unlock_response(*response);
      if (!sent) return std::unexpected(sent.error());
    }
  }
  const bool locked = read_lock_state().value_or(false);
  messages.emplace_back(locked ? "Unlock failed" : "Device Unlocked");
  return !locked;
}

Result<LoggerIdentity> LoggerLink::read_identity(const UnlockSigner* signer) {
  set_link_flags({0, 0});
  auto version = read_firmware_version();
  if (!version) return std::unexpected(version.error());
  for (int asked = 1; asked < kVersionQuestions && version->major == 0 && version->minor == 0 && version->patch == 0;
       ++asked) {
    pause(kRetryPause);
    version = read_firmware_version();
    if (!version) return std::unexpected(version.error());
  }

  LoggerIdentity id;
  id.firmware = *version;
  id.version_text = version_text(*version);
  id.build = version->build;
  const std::uint8_t level = feature_level(*version);
  id.feature_level = level;
  set_link_flags({level, 0});

  if (version->major >= 2) id.locked = read_lock_state().value_or(false);
  if (id.locked) {
    auto unlocked = unlock_if_locked(signer, id.messages);
    if (!unlocked || !*unlocked) return id;
    id.locked = false;
  }

  id.microcontroller = micro_part_number(read_micro_type().value_or(0));

  std::optional<modem::SerialRecord> record;
  for (int attempt = 0; attempt < kSerialAttempts; ++attempt) {
    if (attempt > 0) pause(kRetryPause);
    if (auto r = read_serial_info()) {
      record = std::move(*r);
      break;
    }
  }

  enum class Source { Record, Usb, None } source = Source::None;
  if (record && record->serial_text.find(modem::kModelPrefix) != std::string::npos) {
    source = Source::Record;
    id.serial_text = record->serial_text;
    id.serial_number = modem::seven_digits(record->serial_number);
  } else if (auto usb = usb_serial_number();
             !record && usb && usb->find(modem::kModelPrefix) != std::string::npos) {
    source = Source::Usb;
    id.serial_text = *usb;
    const auto sn = usb->rfind("SN");
    id.serial_number = sn == std::string::npos ? *usb : usb->substr(sn + 2);
  } else {
    id.serial_text = std::string(kNotSetSerialText);
  }

  std::uint32_t status_serial = 0;
  std::uint8_t partitions = 0;
  if (level >= 1) {
    if (auto status = read_status(); status && *status) {
      status_serial = (*status)->serial_number;
      partitions = (*status)->partitions;
      id.status_serial = modem::seven_digits(status_serial);
    }
  }
  id.serial_record = std::move(record);
  if (source == Source::None) id.serial_number = modem::seven_digits(status_serial);

  id.partition_count = partitions;
  set_link_flags({level, partitions});
  return id;
}

Result<std::optional<FoundLog>> LoggerLink::find_config_log(const Continue& go_on) {
  auto info = read_config_info();
  if (!info) return std::unexpected(info.error());
  auto count = read_bounded_log_count(0);
  if (!count) return std::unexpected(count.error());
  for (std::uint32_t position = 0; position < *count; ++position) {
    if (go_on && !go_on(position, *count)) return std::nullopt;
    const auto index = static_cast<std::uint16_t>(*count - 1 - position);
    auto log = read_log_info(0, index);
    if (!log) {
      if (log.error().concerns_connection()) return std::unexpected(log.error());
      continue;
    }
    if (log->identifier != info->identifier) continue;
    FoundLog found{*log, index, kvusb::types::log_name_text(*log), info->size};
    if (!is_network()) {
      std::vector<std::uint8_t> image;
      auto read = read_active_config([&](std::span<const std::uint8_t> b) -> std::expected<void, std::error_code> {
        image.insert(image.end(), b.begin(), b.end());
        return {};
      });
      if (read) {
        if (auto name = modem::config_image_name(image)) found.name = std::move(*name);
      }
    }
    return found;
  }
  return std::nullopt;
}

Result<ConfigInfo> LoggerLink::save_active_config(const std::filesystem::path& destination) {
  // Read first: a logger that fails mid-way must not cost the user the copy
  // saved earlier.
  std::vector<std::uint8_t> image;
  auto info = read_active_config([&](std::span<const std::uint8_t> b) -> std::expected<void, std::error_code> {
    image.insert(image.end(), b.begin(), b.end());
    return {};
  });
  if (!info) return std::unexpected(info.error());
  if (info->size == 0) {
    std::error_code ec;
    std::filesystem::remove(destination, ec);
    if (ec) return std::unexpected(LinkError(ec));
    return *info;
  }
  auto written = platform::atomic_file::write_file(destination, std::as_bytes(std::span(image)));
  if (!written) return std::unexpected(LinkError(written.error()));
  return *info;
}

std::uint64_t card_log_capacity(const CardInfo& card) {
  constexpr std::uint64_t kSector = 512;
  const std::uint64_t block = std::max<std::uint64_t>(card.block_size, kSector);
  return std::min<std::uint64_t>(static_cast<std::uint64_t>(card.total_sectors) * kSector / block, kLargestLogCount);
}

Result<std::uint16_t> LoggerLink::read_bounded_log_count(std::uint8_t partition) {
  auto count = read_log_count(partition);
  if (!count) return count;
  if (*count > kLargestLogCount) return std::unexpected(LinkError(LinkError::ImpossibleCount{*count, kLargestLogCount}));
  if (*count <= kLogsAnyCardHolds) return count;
  // A card that cannot say its size leaves the count as the logger gave it.
  auto card = read_card_info();
  if (!card) return count;
  const std::uint64_t capacity = card_log_capacity(*card);
  if (*count > capacity) return std::unexpected(LinkError(LinkError::ImpossibleCount{*count, capacity}));
  return count;
}

SendOutcome LoggerLink::send_config_quiet(std::span<const std::uint8_t> image) {
  auto status = send_config(image, [](std::uint64_t, std::uint64_t) {});
  if (!status) return SendOutcome::Failed;
  return *status == 0 ? SendOutcome::Accepted : SendOutcome::NotAccepted;
}

}  // namespace kolven_link
