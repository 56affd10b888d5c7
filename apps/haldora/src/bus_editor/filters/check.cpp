/*
 * Turns typed identifier text into a number and decides whether a hardware filter may be stored.
 * The check goes through empty text, bad digits, size, full list, full kind and duplicate in that
 * order, and the first failure returns its message. Nothing here changes the list: the caller
 * receives a finished record and stores it.
 */
#include "bus_editor/filters/check.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "fenwyr_core/unicode.hpp"

namespace haldora::bus_editor {

std::optional<std::uint32_t> parse_can_id(std::string_view text) {
  std::string_view rest = fenwyr_core::unicode::trim(text);
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) rest.remove_prefix(2);
  // The length is tested before a sign is dropped, so at most eight digits reach the shift below
  // and 32 bits hold them.
  if (rest.empty() || rest.size() > 8) return std::nullopt;
  if (rest == "+" || rest == "-") return std::nullopt;
  if (rest.front() == '+') rest.remove_prefix(1);
  std::uint32_t value = 0;
  for (const char c : rest) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    // Each digit moves the earlier ones up four bits: "1A3" goes 0x1, 0x1A, 0x1A3.
    value = value << 4 | digit;
  }
  return value;
}

std::string_view strip_hex_prefixes(std::string_view text) {
  std::string_view rest = fenwyr_core::unicode::trim(text);
  while (rest.starts_with("0x")) rest.remove_prefix(2);
  return rest;
}

bool is_extended_kind(const HardwareFilter& filter) {
  return filter.extended != 0 || filter.from_id >= 0x800 || filter.to_id >= 0x800;
}

std::size_t hardware_filter_limit(std::uint8_t bus, bool extended) {
  if (bus <= 1) return extended ? 64 : 128;
  return extended ? 16 : 32;
}

std::variant<HardwareFilter, std::string> check_hardware_filter(std::span<const HardwareFilter> filters,
                                                                std::string_view text, bool extended_ticked,
                                                                std::optional<std::size_t> edited, std::uint8_t bus) {
  if (strip_hex_prefixes(text).empty()) return std::string("Add Filter CAN Id");
  const std::optional<std::uint32_t> id = parse_can_id(fenwyr_core::unicode::trim(text));
  if (!id) return std::string("Enter the CAN ID in hexadecimal");
  if (*id > kMaxCanId) return std::string("A CAN ID has at most 29 bits (0x1FFFFFFF)");
  const bool extended = extended_ticked || *id >= 0x800;
  if (!edited && filters.size() >= kMaxHardwareFilters) {
    return fmt::format("Maximum {} HW filters allowed", kMaxHardwareFilters);
  }
  std::size_t same_kind = 0;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (edited && *edited == i) continue;
    if (is_extended_kind(filters[i]) == extended) ++same_kind;
  }
  const std::size_t limit = hardware_filter_limit(bus, extended);
  // With 16 extended filters on bus 2, adding 0x800 counts 16 and is refused; editing one of them
  // counts 15 and passes.
  if (same_kind >= limit) {
    return fmt::format("CAN {} takes at most {} {} HW filters", static_cast<unsigned>(bus) + 1, limit,
                       extended ? "extended" : "standard");
  }
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (edited && *edited == i) continue;
    // The kind is part of the key: 0x123 can be stored once as standard and once as extended.
    if (filters[i].from_id == *id && is_extended_kind(filters[i]) == extended) {
      return std::string("A filter with this ID was already added");
    }
  }
  HardwareFilter filter;
  filter.accept = 1;
  // Copying the row keeps the fields not assigned below. The enabled flag is assigned, so an
  // accepted edit also turns the filter on.
  if (edited && *edited < filters.size()) filter = filters[*edited];
  filter.from_id = *id;
  filter.to_id = *id;
  filter.enabled = 1;
  filter.reject = 0;
  filter.extended = extended ? 1 : 0;
  return filter;
}

// The width is a minimum: 0x7F with 3 digits gives 0x07F, while 0x1FFFFFFF keeps all eight.
std::string hex_id_text(std::uint32_t value, int digits) { return fmt::format("0x{:0{}X}", value, digits); }

}  // namespace haldora::bus_editor
