#pragma once
// Reaching a logger from the console: the target and the unlock key from the
// options, opening over USB or the network, reading the identity (which
// unlocks a locked logger on the way), and every failure as one sentence.
// Also the read-only commands `info` and `diag`.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_cli/console.hpp"
#include "kolven_link/link.hpp"
#include "kolven_link/sd.hpp"
#include "kvusb/devices.hpp"
#include "kvusb/logger.hpp"

namespace haldora_cli::logger {

using console::CommandOption;
using console::CommandOutcome;
using console::Console;
using console::ConsoleServices;
using console::LoggerTarget;
using console::OwnerKeyPtr;

inline constexpr std::string_view kNotConnected = "KOLVEN is not connected";
inline constexpr std::string_view kLockedSentence = "KOLVEN is locked and could not be unlocked (use --key <key file>)";
// A logger that stayed locked although the user named a key file.
inline constexpr std::string_view kKeyDoesNotFit =
    "KOLVEN is locked and could not be unlocked: the key {} does not fit this logger";

// The logger named by --serial / --wifi, or the usage text.
std::expected<LoggerTarget, std::string> resolve_target(std::span<const CommandOption> options);

// Yields the owner's key, or none.
using KeySource = std::function<OwnerKeyPtr()>;

// The unlock object of one command run. The key source is asked at most
// once, on the first challenge; copies share that one answer.
class ChallengeAnswerer {
 public:
  // `chosen`: the key is the user's own choice for this logger (a --key
  // file, named by `key_file` as typed); only such a key answers a logger
  // on the network.
  ChallengeAnswerer(KeySource source, bool chosen, std::string key_file = {});
  // The form the link asks.
  kolven_link::UnlockSigner signer() const;
  bool chosen() const { return chosen_; }
  const std::string& key_file() const { return key_file_; }
  // How often the key source was asked (0 or 1).
  int source_calls() const;

 private:
  friend std::optional<std::vector<std::uint8_t>> answer_challenge(const ChallengeAnswerer& answerer,
                                                                   std::span<const std::uint8_t, 128> challenge);
  struct Slot;
  std::shared_ptr<Slot> slot_;
  bool chosen_ = false;
  std::string key_file_;
};

// The 10-byte answer to a challenge, or none when there is no key or the
// challenge is not an unlock challenge of this key.
std::optional<std::vector<std::uint8_t>> answer_challenge(const ChallengeAnswerer& answerer,
                                                          std::span<const std::uint8_t, 128> challenge);

// The answerer over the --key file (read now, once) or the default key.
std::expected<ChallengeAnswerer, CommandOutcome> resolve_key_source(std::span<const CommandOption> options,
                                                                    const ConsoleServices& services);

struct Connection {
  std::shared_ptr<kolven_link::LoggerLink> link;
  kolven_link::LoggerIdentity identity;
  // The --key file as typed; empty when the default key was used.
  std::string key_file;
};

// The failure of a logger that stayed locked: the sentence that asks for
// --key, or, when a key file was given, that this key does not fit.
CommandOutcome locked_failure(const Connection& connection);

// Opens the target, reads its identity and prints the unlock lines; a logger
// that stays locked is a failure, so nothing that changes it is sent.
std::expected<Connection, CommandOutcome> open_and_identify(const ConsoleServices& services,
                                                            const LoggerTarget& target,
                                                            const ChallengeAnswerer& answerer, Console& console);
// The options read, then opened and identified; a locked logger is given too.
std::expected<Connection, CommandOutcome> connect(std::span<const CommandOption> options,
                                                  const ConsoleServices& services, Console& console);
// `connect`, failing on a logger that stayed locked.
std::expected<Connection, CommandOutcome> connect_unlocked(std::span<const CommandOption> options,
                                                           const ConsoleServices& services, Console& console);

// The command form a logger speaks, by USB product id; none for a device
// that is not a logger.
std::optional<std::uint8_t> protocol_level(std::uint16_t vendor_id, std::uint16_t product_id);

// The USB loggers one opening works with.
class UsbLoggerTable {
 public:
  static constexpr std::size_t kSlots = 10;
  struct Used {
    std::string device;
    std::shared_ptr<kvusb::UsbLogger> logger;
    kvusb::types::SerialRecord serial{};
    std::uint8_t level = 0;
  };
  struct Failure {
    std::string device;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string text;
  };
  struct Found {
    std::size_t slot = 0;
    std::string serial;
  };
  std::array<std::optional<Used>, kSlots> slots;
  kvusb::UsbSettings settings = console_usb_settings();
  std::vector<Failure> failures;

  static kvusb::UsbSettings console_usb_settings();
  // The failures as "PID 07C2: text" lines.
  std::vector<std::string> failure_lines() const;
  // The chosen slot's logger leaves the table.
  std::shared_ptr<kvusb::UsbLogger> take(std::size_t slot);
};

// Closes gone loggers, opens the loggers newly on the bus and lists those
// whose serial number can be read (protocol levels 2 and 3).
std::vector<UsbLoggerTable::Found> refresh_usb_table(UsbLoggerTable& table, kvusb::devices::DeviceSource& source);

// Whether the requested serial number names the found one: the whole text
// (letter case ignored) or the number of its trailing digits.
bool serial_matches(std::string_view requested, std::string_view found);

// The text for a USB opening that found nothing: busy or not found, with the
// failure lines.
std::string classify_open_failures(std::span<const std::string> failure_lines);

// The USB opening of `open_logger`.
console::OpenedLogger open_usb_logger(kvusb::devices::DeviceSource& source, const std::optional<std::string>& serial);
// The USB reopening of `reopen_logger`.
std::shared_ptr<kolven_link::LoggerLink> reopen_usb_logger(kvusb::devices::DeviceSource& source,
                                                          std::string_view serial);

// The first option with this key; none when absent.
const CommandOption* find_option(std::span<const CommandOption> options, std::string_view key);
// A whole number: decimal digits with an optional leading "+", within 64 bits.
std::optional<std::uint64_t> read_whole_number(std::string_view text);

// --- download ---------------------------------------------------------------

struct DownloadSelection {
  enum class Kind : std::uint8_t { List, All, Last, Log };
  Kind kind = Kind::List;
  std::uint64_t last = 0;            // Last
  std::vector<std::uint64_t> logs;   // Log: in the order given, no repeats
  friend bool operator==(const DownloadSelection&, const DownloadSelection&) = default;
};

// Lower case without spaces, hyphens and underscores: "Backup 1" and
// "BACKUP-1" have one key.
std::string partition_key(std::string_view name);
// "{:.1} KB", "{:.1} MB" or "{:.2} GB".
std::string size_text(std::uint64_t bytes);
// The --list table of a partition's rows.
std::string log_table(std::span<const kolven_link::sd::CatalogueEntry> rows);
// The rows of a partition from `start` to its end; warnings are printed.
std::expected<std::vector<kolven_link::sd::CatalogueEntry>, std::string> read_partition_logs(
    kolven_link::LoggerLink& link, std::uint8_t partition, std::uint64_t start, Console& console);
CommandOutcome path_failure(const std::filesystem::path& path, const std::error_code& error);

CommandOutcome download_command(std::span<const CommandOption> options, const ConsoleServices& services,
                                Console& console);

// --- commands that change the logger ----------------------------------------

// Unix seconds of a date and time typed as "dd/mm/yyyy HH:MM:SS",
// "yyyy-mm-dd HH:MM:SS" or "yyyy-mm-ddTHH:MM:SS" (the whole text, a real
// calendar day), counted as UTC; none otherwise.
std::optional<std::int64_t> parse_clock_text(std::string_view text);

inline constexpr std::size_t kFirmwareMinSize = 0x1000B;
inline constexpr std::size_t kFirmwareMaxSize = 0x80000;
// The largest -I files the logger commands read: far above any real image
// or configuration, so that the image checks name a wrong size themselves,
// and far below what would strain the memory.
inline constexpr std::uintmax_t kMaxFirmwareFileBytes = 16ull << 20;
inline constexpr std::uintmax_t kMaxConfigurationFileBytes = 64ull << 20;
// The microcontroller part number a firmware image is built for (628, 606,
// 608 or 618); none when the file is no firmware image at all.
std::optional<std::uint16_t> firmware_part_number(std::span<const std::uint8_t> image);

CommandOutcome set_time_command(std::span<const CommandOption> options, const ConsoleServices& services,
                                Console& console);
CommandOutcome format_command(std::span<const CommandOption> options, const ConsoleServices& services,
                              Console& console);
CommandOutcome configure_command(std::span<const CommandOption> options, const ConsoleServices& services,
                                 Console& console);
CommandOutcome reflash_command(std::span<const CommandOption> options, const ConsoleServices& services,
                               Console& console);

CommandOutcome info_command(std::span<const CommandOption> options, const ConsoleServices& services,
                            Console& console);
CommandOutcome diag_command(std::span<const CommandOption> options, const ConsoleServices& services,
                            Console& console);

}  // namespace haldora_cli::logger
