/*
 * Prints the console's progress and status lines and carries two operations through to a verdict:
 * a firmware update with its wait for the logger to return, and the sending of a configuration.
 * Text goes out through one writer that repairs broken UTF-8 and keeps the cursor column in the
 * Console, which the status mark then uses for its padding. The update runs in two stages, upload
 * and wait. The wait ends with the verdict on an identity answer or at a time limit, and what was
 * last heard from the logger then selects the closing message.
 */
#include "kolven_link/console.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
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
  // The result stays empty while the input is intact, so a caller has to look at `repaired` before
  // using it. The first invalid sequence copies the good prefix and from there on the text is
  // built piece by piece: with an invalid byte after "ab" and then "c", the result is "ab",
  // U+FFFD, "c".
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
    // The step must be at least one byte for invalid input too, or the loop would not end.
    i += d.length;
  }
  return out;
}

// The code points a terminal draws two columns wide: the East Asian Wide
// and Fullwidth ones (CJK ideographs, kana, Hangul, fullwidth forms, most
// emoji), as first and last of each run, in order.
constexpr std::pair<char32_t, char32_t> kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x3247},   {0x3250, 0x4DBF},   {0x4E00, 0xA4CF},   {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x16FF0, 0x16FF1}, {0x17000, 0x18CFF}, {0x18D00, 0x18D08},
    {0x1AFF0, 0x1AFFE}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251},
    {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393},
    {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5},
    {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
    {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Binary search, so kWide must stay sorted and free of overlaps. upper_bound finds the first run
// that starts after `c`, which leaves the run before it as the one candidate: for 0x231B that is
// 0x231A to 0x231B, a hit, while 0x231C finds the same run and lies past its end.
bool is_wide(char32_t c) {
  const auto* end = std::end(kWide);
  const auto* run = std::upper_bound(std::begin(kWide), end, c,
                                     [](char32_t v, const std::pair<char32_t, char32_t>& r) { return v < r.first; });
  // A code point below 0x1100 has no run before it, and the first test keeps `run - 1` from being
  // formed.
  return run != std::begin(kWide) && c <= (run - 1)->second;
}

// The columns the text takes on a terminal: names in Chinese or Japanese
// must not push a status mark out of its column.
std::size_t characters(std::string_view valid_utf8) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < valid_utf8.size();) {
    const auto d = fenwyr_core::utf8::decode_at(valid_utf8, i);
    columns += d.valid && is_wide(d.code_point) ? 2 : 1;
    i += d.length;
  }
  return columns;
}

std::string version_string(std::uint16_t major, std::uint8_t minor, std::uint8_t patch) {
  return fmt::format("{}.{}.{}", major, minor, patch);
}

}  // namespace

// Writes the text, flushes it at once so that a step's opening words show while the step still
// runs, and updates the column that status_line pads from. Output that bypasses this function
// would leave the column wrong.
void write(Console& console, std::string_view raw) {
  bool repaired = false;
  const std::string fixed = screen_text(raw, repaired);
  const std::string_view text = repaired ? std::string_view(fixed) : raw;
  std::ostream& out = *console.out;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  // A broken output must not poison later writes or the outcome.
  out.clear();
  // Just the part after the last line break counts towards the column: "ab\ncd" leaves it at 2, a
  // text ending in a line break at 0, and a text without one adds to the present column.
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

// Pads up to the target column. Text that has already reached or passed it gets the mark directly
// behind it, without a space, and the unsigned subtraction is not made.
void status_line(Console& console, std::string_view word, std::size_t target_column) {
  if (console.column < target_column) write(console, std::string(target_column - console.column, ' '));
  write(console, fmt::format("[ {} ]", word));
  write(console, "\n");
}

namespace {

constexpr std::string_view kNotSet = "Serial Number: Not set";

// Tells whether the serial can identify the logger when it returns. An empty or unset one cannot,
// and the update then accepts whichever logger answers.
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

// Returns true only when the new firmware was seen running. Each other end prints its reason and
// returns false, including a time limit that passes without an answer. The logger handle is taken
// by value because the wait drops and replaces it.
bool run_firmware_update(std::shared_ptr<LoggerLink> logger, const FirmwareToInstall& firmware,
                         std::string_view serial_text, const ReopenLogger& reopen,
                         const FirmwareUpdateTimings& timings, const UnlockSigner* signer, Console& console,
                         const FlowTime& time) {
  const platform::Clock& clock = *time.clock;
  write(console, "Updating KOLVEN firmware... ");
  std::uint64_t sent = 0;
  std::uint64_t total = 0;
  // The last progress report is kept because it decides below whether a failed call had already
  // sent the whole image.
  auto outcome = logger->update_firmware(firmware.image, [&](std::uint64_t done, std::uint64_t all) {
    sent = done;
    total = all;
  });
  // Asked now, since the handle may be empty later on.
  const bool network = logger->is_network();
  std::optional<std::string> failure;
  if (outcome) {
    // A success without a status byte passes as well; only a nonzero status is an error here.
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
  // A USB logger is first watched until it leaves, so that a logger still running its old firmware
  // is not taken for one that has restarted. A network link skips this and stays in use.
  if (!network) {
    const auto leave_by = clock.now() + timings.go_away_limit;
    // Caps the polling step at 250 ms, so that a short absence is less easily missed: a poll
    // interval of one second becomes 250 ms, one of 100 ms stays.
    const auto step = std::min(timings.poll_interval, std::chrono::milliseconds{250});
    bool connected = true;
    while (clock.now() < leave_by && (connected = logger->is_connected())) time.sleep(step);
    seen_away = !connected;
    logger.reset();
  }

  // The return limit starts after the wait for departure, so that wait takes nothing from it.
  const auto start = clock.now();
  const auto out_of_time = [&] { return clock.now() - start >= timings.come_back_limit; };
  const std::string wanted = version_string(firmware.major, firmware.minor, firmware.patch);
  const auto did_not_take = [&](const std::string& found) {
    status_line(console, kStatusError, kStepStatusColumn);
    write_line(console, fmt::format("The logger reconnected with firmware {}, not {}: the update did not take", found,
                                    wanted));
    return false;
  };
  // What was last learned while waiting: the version from an answer that did not settle the
  // matter, and the error of the latest failed identity read. They are used once the time is up.
  std::optional<std::string> seen_version;
  std::optional<std::string> unanswered;
  for (;;) {
    // The limit is tested just here, so a pass that has begun finishes its pauses and its identity
    // read and can end somewhat past the limit.
    if (out_of_time()) break;
    if (!logger) {
      time.sleep(timings.poll_interval);
      // Without a reopen function the handle stays empty and the loop runs on to the limit.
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
      // A network link is kept and asked again after a pause. A USB handle is dropped, so the next
      // pass pauses and reopens.
      if (network) {
        time.sleep(timings.poll_interval);
      } else {
        logger.reset();
      }
      continue;
    }
    // A readable identity cancels an earlier error, which would otherwise be reported at the limit
    // although the logger has answered since.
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
    // The verdict rests on the version match, the kind of link and whether the logger was seen
    // away. Updated and OldFirmware end the wait; KeepWaiting notes the version and asks again.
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
  // A version that was read outranks a later failed read, because it says more about the update.
  if (seen_version) return did_not_take(*seen_version);
  if (unanswered) {
    status_line(console, kStatusError, kStepStatusColumn);
    write_line(console, "The logger reconnected but did not answer: " + *unanswered);
    return false;
  }
  report_wait(console);
  return false;
}

// Sends through the given function with a progress callback that does nothing. A failed transfer
// and a nonzero status are reported differently, since in the second case the logger did answer
// and refused.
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
