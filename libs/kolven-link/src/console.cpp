#include "kolven_link/console.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "fenwyr_core/unicode.hpp"
#include "fenwyr_core/utf8.hpp"
#include "kolven_link/firmware_verdict.hpp"
#include "kolven_link/wifi.hpp"

namespace kolven_link::console {
namespace {

// The text as it may reach the screen: broken UTF-8 bytes become U+FFFD.
// Also counts its characters.
std::string screen_text(std::string_view raw, bool& repaired) {
  std::string out;
  repaired = false;
  for (std::size_t i = 0; i < raw.size();) {
    const auto d = fenwyr_core::utf8::decode_at(raw, i);
    if (!d.valid) {
      if (!repaired) out.assign(raw.substr(0, i));
      repaired = true;
    }
    if (repaired) {
      if (d.valid) {
        out.append(raw.substr(i, d.length));
      } else {
        fenwyr_core::utf8::append(out, fenwyr_core::utf8::kReplacement);
      }
    }
    i += d.length;
  }
  return out;
}

std::size_t characters(std::string_view valid_utf8) {
  return static_cast<std::size_t>(std::count_if(valid_utf8.begin(), valid_utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string version_string(std::uint16_t major, std::uint8_t minor, std::uint8_t patch) {
  return fmt::format("{}.{}.{}", major, minor, patch);
}

}  // namespace

void write(Console& console, std::string_view raw) {
  bool repaired = false;
  const std::string fixed = screen_text(raw, repaired);
  const std::string_view text = repaired ? std::string_view(fixed) : raw;
  std::ostream& out = *console.out;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  // A broken output must not poison later writes or the outcome.
  out.clear();
  const auto last = text.rfind('\n');
  if (last == std::string_view::npos) {
    console.column += characters(text);
  } else {
    console.column = characters(text.substr(last + 1));
  }
}

void write_line(Console& console, std::string_view text) {
  write(console, text);
  write(console, "\n");
}

void status_line(Console& console, std::string_view word, std::size_t target_column) {
  if (console.column < target_column) write(console, std::string(target_column - console.column, ' '));
  write(console, fmt::format("[ {} ]", word));
  write(console, "\n");
}

namespace {

constexpr std::string_view kNotSet = "Serial Number: Not set";

bool known_serial(std::string_view serial_text) {
  const auto t = fenwyr_core::unicode::trim(serial_text);
  return !t.empty() && t != kNotSet;
}

void report_wait(Console& console) {
  status_line(console, kStatusWait, kStepStatusColumn);
  write_line(console,
             "The logger has not come back yet. It may still be updating. Leave it plugged in for 10 minutes, "
             "then check it with `info`.");
}

}  // namespace

bool run_firmware_update(std::shared_ptr<LoggerLink> logger, const FirmwareToInstall& firmware,
                         std::string_view serial_text, const ReopenLogger& reopen,
                         const FirmwareUpdateTimings& timings, const UnlockSigner* signer, Console& console,
                         const FlowTime& time) {
  const platform::Clock& clock = *time.clock;
  write(console, "Updating KOLVEN firmware... ");
  std::uint64_t sent = 0;
  std::uint64_t total = 0;
  auto outcome = logger->update_firmware(firmware.image, [&](std::uint64_t done, std::uint64_t all) {
    sent = done;
    total = all;
  });
  const bool network = logger->is_network();
  std::optional<std::string> failure;
  if (outcome) {
    if (*outcome && **outcome != 0) failure = fmt::format("Error code: {}", **outcome);
  } else if (total != 0 && sent == total && !network) {
    // A USB logger may restart before its answer to the last step gets out:
    // every byte went over, so the update stands.
  } else {
    failure = "Error: " + outcome.error().text();
  }
  status_line(console, failure ? kStatusError : kStatusOk, kStepStatusColumn);
  if (failure) {
    write_line(console, *failure);
    return false;
  }

  write(console, "Initializing KOLVEN... ");
  const bool serial_known = known_serial(serial_text);
  const auto wanted_serial = fenwyr_core::unicode::trim(serial_text);
  // Whether the logger was seen away since the upload: a USB logger that
  // left, or that a reopen did not find.
  bool seen_away = false;
  if (!network) {
    const auto leave_by = clock.now() + timings.go_away_limit;
    const auto step = std::min(timings.poll_interval, std::chrono::milliseconds{250});
    bool connected = true;
    while (clock.now() < leave_by && (connected = logger->is_connected())) time.sleep(step);
    seen_away = !connected;
    logger.reset();
  }

  const auto start = clock.now();
  const auto out_of_time = [&] { return clock.now() - start >= timings.come_back_limit; };
  const std::string wanted = version_string(firmware.major, firmware.minor, firmware.patch);
  const auto did_not_take = [&](const std::string& found) {
    status_line(console, kStatusError, kStepStatusColumn);
    write_line(console, fmt::format("The logger reconnected with firmware {}, not {}: the update did not take", found,
                                    wanted));
    return false;
  };
  std::optional<std::string> seen_version;
  std::optional<std::string> unanswered;
  for (;;) {
    if (out_of_time()) break;
    if (!logger) {
      time.sleep(timings.poll_interval);
      logger = reopen ? reopen() : nullptr;
      if (!logger) {
        seen_away = true;
        continue;
      }
    }
    time.sleep(timings.settle_delay);
    auto identity = logger->read_identity(signer);
    if (!identity) {
      // Still restarting: asked again until the limit.
      unanswered = identity.error().text();
      if (network) {
        time.sleep(timings.poll_interval);
      } else {
        logger.reset();
      }
      continue;
    }
    unanswered.reset();
    if (serial_known && fenwyr_core::unicode::trim(identity->serial_text) != wanted_serial) {
      // Another logger took the place of ours; keep waiting for ours.
      logger.reset();
      continue;
    }
    const auto& found = identity->firmware;
    const bool same = found.major == firmware.major && found.minor == firmware.minor && found.patch == firmware.patch;
    const std::string found_text = version_string(found.major, found.minor, found.patch);
    using firmware_verdict::Verdict;
    switch (firmware_verdict::judge_answer(same, network, seen_away)) {
      case Verdict::Updated:
        status_line(console, kStatusOk, kStepStatusColumn);
        return true;
      case Verdict::OldFirmware:
        return did_not_take(found_text);
      case Verdict::KeepWaiting:
        break;
    }
    seen_version = found_text;
    if (network) {
      time.sleep(timings.poll_interval);
    } else {
      logger.reset();
    }
  }
  if (seen_version) return did_not_take(*seen_version);
  if (unanswered) {
    status_line(console, kStatusError, kStepStatusColumn);
    write_line(console, "The logger reconnected but did not answer: " + *unanswered);
    return false;
  }
  report_wait(console);
  return false;
}

bool report_configuration_send(LoggerLink& logger, const SendConfig& send, std::span<const std::uint8_t> image,
                               Console& console) {
  if (logger.is_network()) write_line(console, wifi::kPlainConfigurationWarning);
  auto status = send(image, [](std::uint64_t, std::uint64_t) {});
  if (!status) {
    write_line(console, "Configuration sending failed");
    write_line(console, status.error().text());
    return false;
  }
  if (*status != 0) {
    write_line(console, "Configuration is not accepted");
    return false;
  }
  write_line(console, "Configuration sent successfully");
  return true;
}

}  // namespace kolven_link::console
