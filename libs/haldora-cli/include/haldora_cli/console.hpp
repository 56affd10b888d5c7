#pragma once
// The console command set: one command line in, one exit code out. The
// dispatcher reads the command word and the options, answers help and
// version itself, checks each command's options against its allowed set,
// runs the command's handler and turns its outcome into the exit code
// (0 success, 1 failure, 2 usage error, 3 written with records lost). It
// never ends the process.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <expected>
#include <memory>
#include <variant>
#include <vector>

#include "haldora_cli/output.hpp"
#include "kolven_link/link.hpp"
#include "kolven_link/socket.hpp"

namespace kvusb::devices {
class DeviceSource;
}
namespace haldora_services::rsa_keys {
struct OwnerKey;
}

namespace haldora_cli::console {

// One option of the command line, in command-line order.
struct CommandOption {
  // The argument without its leading dashes, upper-cased: "--serial" gives
  // "SERIAL", "-" and "--" give "".
  std::string name;
  // The argument exactly as typed, for messages.
  std::string text;
  // The arguments up to the next one that begins with "-" (empty ones too).
  std::vector<std::string> values;
  friend bool operator==(const CommandOption&, const CommandOption&) = default;
};

// Splits the arguments after the command word into options. Arguments before
// the first option belong to none and are dropped.
std::vector<CommandOption> parse_options(std::span<const std::string> arguments);

// What a command handler reports.
// The exit code of a run that stopped on a fault of the program itself.
inline constexpr std::uint8_t kInternalFailure = 101;

// The exit code of a conversion whose every output was written but lost
// records of its log on the way (each said so on its status line).
inline constexpr std::uint8_t kWrittenWithLosses = 3;

struct CommandOutcome {
  enum class Kind : std::uint8_t { Usage, Failed, Done, Internal };
  Kind kind = Kind::Done;
  std::string text;  // Usage, Failed, Internal
  bool ok = true;    // Done
  // Done and ok: an output was written without records its log lost.
  bool lost = false;

  static CommandOutcome usage(std::string text) { return {Kind::Usage, std::move(text), false}; }
  static CommandOutcome failed(std::string text) { return {Kind::Failed, std::move(text), false}; }
  static CommandOutcome done(bool ok, bool lost = false) { return {Kind::Done, {}, ok, lost}; }
  // The command stopped on a fault of the program itself.
  static CommandOutcome internal(std::string text) { return {Kind::Internal, std::move(text), false}; }
  friend bool operator==(const CommandOutcome&, const CommandOutcome&) = default;
};

// The pauses the firmware update waits with.
using ReflashTiming = kolven_link::console::FirmwareUpdateTimings;

// The logger a command talks to: on USB (optionally by serial number) or on
// the network by host name or address.
struct UsbTarget {
  std::optional<std::string> serial;
  friend bool operator==(const UsbTarget&, const UsbTarget&) = default;
};
struct NetworkTarget {
  std::string host;
  friend bool operator==(const NetworkTarget&, const NetworkTarget&) = default;
};
using LoggerTarget = std::variant<UsbTarget, NetworkTarget>;

using OpenedLogger = std::expected<std::shared_ptr<kolven_link::LoggerLink>, std::string>;
using OwnerKeyPtr = std::shared_ptr<const haldora_services::rsa_keys::OwnerKey>;

// The services every handler is given: one stateless object for the whole
// run.
class ConsoleServices {
 public:
  virtual ~ConsoleServices() = default;
  // An open link to the target, or the sentence that says why there is none.
  virtual OpenedLogger open_logger(const LoggerTarget& target) const = 0;
  // The logger again after it restarted; never a text.
  virtual std::shared_ptr<kolven_link::LoggerLink> reopen_logger(const LoggerTarget& target,
                                                                 std::string_view serial) const = 0;
  // The owner's active key of this PC's key store; none when there is none.
  virtual OwnerKeyPtr default_unlock_key() const = 0;
  // The folder that holds the running program's file; none when unknown.
  virtual std::optional<std::filesystem::path> program_folder() const = 0;
  // The two places of the desktop program's settings file, in the order they
  // are tried, whether or not a file exists there.
  virtual std::vector<std::filesystem::path> settings_file_candidates() const = 0;
  virtual std::chrono::milliseconds format_settle_time() const { return std::chrono::seconds(5); }
  virtual ReflashTiming reflash_timing() const { return {}; }
  // The PC's clock, read when a command takes the current time.
  virtual std::chrono::system_clock::time_point pc_clock() const { return std::chrono::system_clock::now(); }
};

// The services of the running process: the program's folder from the
// system, the settings files under the application's folders, loggers over
// libusb and TCP, the owner key from the user's key store. Tests hand in an
// emulated USB bus, local ports and a key folder of their own.
class SystemConsoleServices final : public ConsoleServices {
 public:
  SystemConsoleServices();
  SystemConsoleServices(kvusb::devices::DeviceSource& usb, kolven_link::socket::SocketSettings network,
                        std::filesystem::path key_folder);
  OpenedLogger open_logger(const LoggerTarget& target) const override;
  std::shared_ptr<kolven_link::LoggerLink> reopen_logger(const LoggerTarget& target,
                                                         std::string_view serial) const override;
  OwnerKeyPtr default_unlock_key() const override;
  std::optional<std::filesystem::path> program_folder() const override;
  std::vector<std::filesystem::path> settings_file_candidates() const override;
  std::chrono::milliseconds format_settle_time() const override { return waits_.format_settle; }
  ReflashTiming reflash_timing() const override { return waits_.reflash; }
  std::chrono::system_clock::time_point pc_clock() const override {
    return waits_.pc_clock ? waits_.pc_clock() : std::chrono::system_clock::now();
  }

  // The pauses and the PC clock; tests shorten the pauses and fix the clock.
  struct Waits {
    std::chrono::milliseconds format_settle{std::chrono::seconds(5)};
    ReflashTiming reflash{};
    std::function<std::chrono::system_clock::time_point()> pc_clock;
  };
  void set_waits(Waits waits) { waits_ = std::move(waits); }

 private:
  Waits waits_;
  kvusb::devices::DeviceSource* usb_;
  kolven_link::socket::SocketSettings network_;
  // Empty: the current user's key place.
  std::filesystem::path key_folder_;
};

// The settings file places for given application folders.
std::vector<std::filesystem::path> settings_candidates_in(const std::filesystem::path& program_data,
                                                          const std::filesystem::path& local);

using CommandHandler = CommandOutcome (*)(std::span<const CommandOption> options,
                                          const ConsoleServices& services, Console& console);

struct CommandEntry {
  std::string_view word;
  CommandHandler handler;
  std::span<const std::string_view> allowed;
  bool refuses_unknown;  // true: an unknown option stops the command
};

// The nine commands in the order the general help lists them.
std::span<const CommandEntry> command_table();
const CommandEntry* find_command(std::string_view lower_word);

inline constexpr std::string_view kVersionLine = "haldora-cli 2.0.0.945";

// Runs one command line. `arguments` holds at least the command word.
std::uint8_t run(std::span<const std::string> arguments, Console& console,
                 const ConsoleServices& services);
// The same with the services of the running process.
std::uint8_t run(std::span<const std::string> arguments, Console& console);

// Help screens: each is the whole screen, ending with a line end.
std::string general_help();
std::string help_convert_file();
std::string help_convert_folder();
std::string help_configure();
std::string help_reflash();
std::string help_format();
std::string help_info();
std::string help_diag();
std::string help_set_time();
std::string help_download();
std::string logger_options_help();
std::string signal_option_help();
std::string resample_options_help();
// The screen of a lower-cased command word; none for no command.
std::optional<std::string> command_help(std::string_view lower_word);

}  // namespace haldora_cli::console
