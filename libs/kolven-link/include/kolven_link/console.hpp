#pragma once
// Console output with aligned status marks, and the two logger flows the
// console commands share: a firmware update that waits for the logger to
// come back with the new version, and the report of a configuration send.
// Both flows print their outcome and answer true or false; nothing is
// raised to the caller.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "kolven_link/link.hpp"
#include "platform/clock.hpp"

namespace kolven_link::console {

struct Console {
  explicit Console(std::ostream& out) : out(&out) {}
  std::ostream* out;
  // Terminal columns written since the last line end: a character counts
  // one, an East Asian wide or fullwidth one (CJK, kana, Hangul, emoji) two.
  std::size_t column = 0;
};

// Writes and flushes the text (bytes that are not UTF-8 shown as U+FFFD),
// then moves the column: to the columns of the text after the last line
// end, or on by the text's columns. Write errors are dropped on purpose:
// a closed pipe never changes the outcome of a command.
void write(Console& console, std::string_view text);
// The text, then a line end written separately.
void write_line(Console& console, std::string_view text);
// Spaces up to `target_column` (none when already there or past it), then
// "[ ", the five-character word and " ]", then a line end.
void status_line(Console& console, std::string_view word, std::size_t target_column);

// Status words, five characters each so the marks line up.
inline constexpr std::string_view kStatusOk = " OK  ";
inline constexpr std::string_view kStatusError = "Error";
inline constexpr std::string_view kStatusWait = "Wait ";

// The column of step results.
inline constexpr std::size_t kStepStatusColumn = 35;
// The column at which file results are written.
inline constexpr std::size_t kFileStatusColumn = 80;

// The pauses and limits of the wait after a firmware update.
struct FirmwareUpdateTimings {
  // Before each attempt to reopen the logger.
  std::chrono::milliseconds poll_interval{1000};
  // How long to keep trying to reach the logger again.
  std::chrono::milliseconds come_back_limit{180000};
  // Between reopening and asking for the identity.
  std::chrono::milliseconds settle_delay{1000};
  // How long a USB logger may take to leave the bus after the update.
  std::chrono::milliseconds go_away_limit{30000};
};

// The firmware to install and the version it carries.
struct FirmwareToInstall {
  std::span<const std::uint8_t> image;
  std::uint16_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t patch = 0;
};

// Opens the same logger again (by host or by USB serial number); nothing
// while it cannot be reached.
using ReopenLogger = std::function<std::shared_ptr<LoggerLink>()>;

// Where the flow's waits come from: the pauses and the clock that measures
// the limits. Tests pass a sleeper that moves a manual clock.
struct FlowTime {
  Sleeper sleep = real_sleeper();
  const platform::Clock* clock = &platform::steady_clock();
};

// Sends the firmware, then waits for the logger with `serial_text` to come
// back and compares its firmware version. True when it came back with the
// expected version. The flow owns `logger` and every reopened link.
bool run_firmware_update(std::shared_ptr<LoggerLink> logger, const FirmwareToInstall& firmware,
                         std::string_view serial_text, const ReopenLogger& reopen,
                         const FirmwareUpdateTimings& timings, const UnlockSigner* signer, Console& console,
                         const FlowTime& time = {});

// Sends a configuration image and reports the outcome. `send` is normally
// `LoggerLink::send_config`. A network logger gets a warning line first: the
// image travels in the clear.
using SendConfig = std::function<Result<std::uint16_t>(std::span<const std::uint8_t>, const Progress&)>;
bool report_configuration_send(LoggerLink& logger, const SendConfig& send, std::span<const std::uint8_t> image,
                               Console& console);

}  // namespace kolven_link::console
