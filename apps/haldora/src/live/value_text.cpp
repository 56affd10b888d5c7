/*
 * Formats a decoded value and appends its value-table text only when that text is unambiguous;
 * otherwise the plain number stands alone.
 */
#include "live/value_text.hpp"

#include <algorithm>
#include <cmath>

#include "fenwyr_core/netfmt.hpp"

namespace haldora::live {

std::string value_text(double value, std::optional<double> raw, std::span<const ValueTableEntry> table) {
  std::string number = fenwyr_core::netfmt::format_general(value, 15);
  if (!raw || !std::isfinite(*raw) || !std::isfinite(value)) return number;
  const double key = *raw;
  // Raw values are compared exactly. Value 3 with raw 3 and the entry (3, On) gives "3 (On)"; a
  // further entry (3, Off) leaves "3".
  const auto first = std::ranges::find_if(table, [key](const ValueTableEntry& e) { return e.value == key; });
  if (first == table.end()) return number;
  // A raw value listed with two different texts says nothing certain.
  const bool one_text = std::ranges::all_of(
      table, [&](const ValueTableEntry& e) { return e.value != key || e.text == first->text; });
  if (!one_text) return number;
  number += " (";
  number += first->text;
  number += ')';
  return number;
}

}  // namespace haldora::live
