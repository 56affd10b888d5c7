#pragma once
// Small records the configuration builder and the editors share: the allowed
// range of a numeric setting with its display text, and the default entry of
// a LIN bus's message list.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace haldora_model {

enum class RangeUnit : std::uint8_t {
  BitsPerSecond = 0,
  Percent = 1,
  TimeQuanta = 2,
  Milliseconds = 3,
  Seconds = 4,
  Minutes = 5,
  Hertz = 6,
  Gravity = 7,
  DegreesPerSecond = 8,
  Volts = 9,
  Bytes = 10,
  Unitless = 11,
  PortNumber = 12,
  Radius = 13,
};

// The unit as the display writes it; empty for the last three.
std::string_view unit_text(RangeUnit unit);

// The limit of one numeric setting for one logger model.
struct SettingRange {
  std::vector<double> values;  // the allowed values when listed_only is set
  std::string source;          // where the limit comes from; never shown
  double lower = 0;            // allowed itself
  double upper = 0;
  bool upper_excluded = false;
  bool listed_only = false;
  RangeUnit unit = RangeUnit::Unitless;
  friend bool operator==(const SettingRange&, const SettingRange&) = default;
};

// "1 to 30 Hz", "0 below 100 %", "one of 1, 2 bytes": every number in the
// shortest decimal that reads back to the same double, without exponent.
std::string display(const SettingRange& range);
std::ostream& operator<<(std::ostream& out, const SettingRange& range);

// The shortest round-trip decimal form of a number, never in exponent form.
std::string number_text(double value);

// One LIN message a logger handles on a LIN bus.
struct LinMessageEntry {
  std::vector<std::uint8_t> DefaultHex = std::vector<std::uint8_t>(8, 0);
  std::optional<std::string> Name;
  std::uint16_t Delay = 0;
  std::uint16_t ScheduleTablePosition = 0;
  std::uint16_t InputUID = 0;
  std::uint8_t MessageIdentStart = 0;
  std::uint8_t MessageIdentEnd = 0;
  std::uint8_t Respond = 0;
  std::uint8_t DLC = 8;
  friend bool operator==(const LinMessageEntry&, const LinMessageEntry&) = default;
};

}  // namespace haldora_model
