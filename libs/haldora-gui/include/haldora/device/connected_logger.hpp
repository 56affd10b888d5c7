#pragma once
// The identity of the logger the program is connected to, as the link's
// identity read fills it when a connection comes up. Jobs get a copy; a
// job's result is applied only while the connected logger still equals its
// copy field by field.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kolven_link/modem.hpp"

namespace haldora::device {

// The numbers of the firmware version reply; compared major, minor, patch.
struct FirmwareNumbers {
  std::uint16_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t patch = 0;
  std::uint32_t build = 0;
  friend bool operator==(const FirmwareNumbers&, const FirmwareNumbers&) = default;
  friend auto operator<=>(const FirmwareNumbers& a, const FirmwareNumbers& b) {
    return std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
  }
};

struct ConnectedLogger {
  // "{major}.{minor}.{patch} {suffix}".
  std::string firmware;
  // A number of the logger's status record; empty when it has none.
  std::string status_text;
  std::string serial;
  // Remarks of the identity read ("Device Unlocked" after an automatic unlock).
  std::vector<std::string> notes;
  std::optional<kolven_link::modem::SerialRecord> serial_record;
  // The microcontroller after "LPC54" (628, 606, 608 or 618).
  std::optional<std::uint16_t> micro;
  FirmwareNumbers firmware_version;
  std::array<std::uint8_t, 2> feature_flags{};
  // Locked with an owner key the program did not match: its link serves
  // only unlocking and reading the identity.
  bool locked = false;
  friend bool operator==(const ConnectedLogger&, const ConnectedLogger&) = default;
};

// A full copy of the record, handed to jobs that work on the connected logger.
inline ConnectedLogger clone_logger(const ConnectedLogger& logger) { return logger; }

}  // namespace haldora::device
