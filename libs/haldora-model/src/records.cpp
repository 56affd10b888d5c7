/*
 * Words a setting's permitted values for display: display joins the numbers from number_text with
 * the unit from unit_text, and the stream operator prints the result.
 */
#include "haldora_model/records.hpp"

#include <charconv>
#include <cmath>
#include <ostream>

namespace haldora_model {

std::string_view unit_text(RangeUnit unit) {
  switch (unit) {
    case RangeUnit::BitsPerSecond:
      return "bit/s";
    case RangeUnit::Percent:
      return "%";
    case RangeUnit::TimeQuanta:
      return "tq";
    case RangeUnit::Milliseconds:
      return "ms";
    case RangeUnit::Seconds:
      return "s";
    case RangeUnit::Minutes:
      return "min";
    case RangeUnit::Hertz:
      return "Hz";
    case RangeUnit::Gravity:
      return "g";
    case RangeUnit::DegreesPerSecond:
      return "dps";
    case RangeUnit::Volts:
      return "V";
    case RangeUnit::Bytes:
      return "bytes";
    // These have no unit to print; display sees the empty text and leaves out the space as well.
    case RangeUnit::Unitless:
    case RangeUnit::PortNumber:
    case RangeUnit::Radius:
      return {};
  }
  return {};
}

// Never uses an exponent, so 1e21 is written out as a 1 with 21 zeros, and 0.5 stays 0.5.
std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // The fixed form of the shortest round trip: the largest double has 309
  // digits before the point, the smallest 324 after it.
  char buffer[400];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  // to_chars writes no terminating zero, so the end has to come from r.ptr.
  return std::string(buffer, r.ptr);
}

// A range from 0 to 100 percent reads "0 to 100 %", or "0 below 100 %" if the upper end is
// excluded. Listed values read like "one of 1, 2 ms", with the unit once at the end.
std::string display(const SettingRange& range) {
  std::string out;
  if (range.listed_only) {
    out = "one of ";
    for (std::size_t i = 0; i < range.values.size(); ++i) {
      if (i > 0) out += ", ";
      out += number_text(range.values[i]);
    }
  } else {
    out = number_text(range.lower);
    out += range.upper_excluded ? " below " : " to ";
    out += number_text(range.upper);
  }
  if (const auto unit = unit_text(range.unit); !unit.empty()) {
    out += ' ';
    out += unit;
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const SettingRange& range) { return out << display(range); }

}  // namespace haldora_model
