#pragma once
// Small decoders other link steps rely on: the logger's production data
// (serial record) out of its identity page, the serial-number text of a USB
// logger, and the name inside a configuration image read back from a logger.
// None of them fails: unusable input gives zeros, empty texts or no name.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvusb/logger.hpp"
#include "kvusb/types.hpp"

namespace kolven_link::modem {

struct SerialRecord {
  std::string text_a;
  // ZOV, a two-digit model number, then parts joined by "_"
  // (ZOV02_A1_B005_SN0001234).
  std::string serial_text;
  // Negative values (erased memory) are kept; users treat 0 or less as absent.
  std::int32_t serial_number = 0;
  std::int16_t batch = 0;
  std::uint8_t model_number = 0;
  std::uint8_t revision = 0;
  bool operator==(const SerialRecord&) const = default;
};

// The model prefix every valid serial-number text contains.
inline constexpr std::string_view kModelPrefix = "ZOV";

// `lengths` is page 2 (one length byte per identity field, field 0 first),
// `identity` the 128 bytes of the identity page. Spans of other sizes are
// read as if cut or zero-filled to those sizes.
SerialRecord decode_serial_record(std::span<const std::uint8_t> lengths, std::span<const std::uint8_t> identity);

// The serial-number text of an open USB logger: its USB serial number when
// that carries the model prefix, else the serial record, else the status
// record; empty when none gives one. (The console knows it as
// `usb_serial_number`.)
std::string find_serial_number(kvusb::UsbLogger& logger);

// The configuration's name from a configuration image; nothing when the
// image does not carry one.
std::optional<std::string> config_image_name(std::span<const std::uint8_t> image);

// A number as at least seven decimal digits (1234 gives 0001234; a negative
// number is "-" and seven digits of its magnitude).
std::string seven_digits(std::int64_t number);

// The 128 identity bytes of a decoded identity page, in wire order.
std::vector<std::uint8_t> identity_bytes(const kvusb::types::IdentityPage& page);

// What a modem answered when it was identified.
struct ModemInfo {
  struct Entry {
    std::string command;
    std::vector<std::string> lines;
    bool operator==(const Entry&) const = default;
  };
  std::string vendor;
  std::string model;
  std::string firmware;
  std::vector<Entry> transcript;
  bool operator==(const ModemInfo&) const = default;
};

// The cellular modem some loggers carry behind hardware bus 1. Opening the
// bus switches the modem on, closing it switches it off. Every step turns
// its failure into the text the user sees.
inline constexpr std::uint16_t kModemBus = 1;
inline constexpr std::chrono::seconds kModemStartLimit{120};
inline constexpr std::chrono::seconds kAtCommandLimit{5};
inline constexpr std::chrono::seconds kLoggerAnswerLimit{5};
inline constexpr std::chrono::milliseconds kLoggerAnswerPause{200};
inline constexpr std::chrono::seconds kModemCloseBudget{20};
// The pause after a bus read that brought nothing.
inline constexpr std::chrono::milliseconds kEmptyReadPause{20};

// The logger a modem is reached through, and how its steps pause. Time
// limits are measured on the logger's clock.
struct ModemPort {
  kvusb::UsbLogger& logger;
  std::function<void(std::chrono::milliseconds)> sleep;
};

using ModemResult = std::expected<void, std::string>;

ModemResult open_modem_bus(const ModemPort& port);
// Longer data than one request frame can carry is refused with
// "HW bus data too long" before anything is sent.
ModemResult write_modem_bus(const ModemPort& port, std::span<const std::uint8_t> data);
// What the modem sent since the last read; possibly nothing.
std::expected<std::vector<std::uint8_t>, std::string> read_modem_bus(const ModemPort& port);
ModemResult close_modem_bus(const ModemPort& port);
// Asks the logger's firmware version until it answers, for 5 s.
ModemResult wait_logger_answers(const ModemPort& port);

// One AT command (sent with a carriage return): its reply lines, or the
// error text. The result does not depend on how the output was split.
std::expected<std::vector<std::string>, std::string> at_command(const ModemPort& port, std::string_view command);

// Switches the modem on, asks who it is and always switches it off again.
// Progress texts go to `progress` on the calling thread.
std::expected<ModemInfo, std::string> identify_modem(const ModemPort& port,
                                                     const std::function<void(std::string_view)>& progress);

// Whether a firmware image fits the logger's microcontroller (606, 608, 618
// or 628) and looks like a program for it: nothing when it does, otherwise
// the reason ("it has no version header", ...), for the caller's message.
std::optional<std::string> check_firmware_image(std::span<const std::uint8_t> image, std::uint16_t microcontroller);

// For images fetched from the network: nothing when the image's SHA-256
// equals the published digest (64 hexadecimal digits, either case),
// otherwise the reason. Such an image goes to a logger only after this and
// `check_firmware_image` both pass.
std::optional<std::string> check_firmware_digest(std::span<const std::uint8_t> image, std::string_view sha256_hex);

}  // namespace kolven_link::modem
