#pragma once
// Small records the configuration builder and the editors share: the allowed
// range of a numeric setting with its display text, and the name the
// configuration builder knows a LIN bus's message entries by.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora_model/buses.hpp"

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

// One LIN message a logger handles on a LIN bus: the record a LIN bus keeps
// in its settings. A new one has 8 zero data bytes, DLC 8 and no name.
using LinMessageEntry = buses::LinFrame;

}  // namespace haldora_model
