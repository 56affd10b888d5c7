#pragma once
// The text of a decoded value whose raw value may carry a value-table text;
// shared by the live trace and the log viewer's read-outs.

#include <optional>
#include <span>
#include <string>

#include "scope/series.hpp"

namespace haldora::live {

// One (raw value, text) pair of a signal's value table.
using ValueTableEntry = scope::ValueLabel;

// The value with 15 significant digits; "{} ({})" with the entry's text
// when the raw value is given, it and the value are finite, and every table
// entry with that raw value carries the same text.
std::string value_text(double value, std::optional<double> raw, std::span<const ValueTableEntry> table);
// The same with the raw value's presence as a flag.
inline std::string value_text(double value, bool raw_known, double raw, std::span<const ValueTableEntry> table) {
  return value_text(value, raw_known ? std::optional<double>(raw) : std::nullopt, table);
}

}  // namespace haldora::live
