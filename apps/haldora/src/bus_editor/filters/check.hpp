#pragma once
// The identifier entry of the CAN filter editors and the hardware filter
// check: which identifier a typed text stands for, and whether one more
// hardware filter fits the logger's per-bus limits.
//
// The filters are the project's `HardwareFilter` records. The filter editors
// speak of a filter's label, position, first and last identifier and Active
// flag; in the record these are `name`, `number`, `from_id`, `to_id` and
// `enabled`. Accept and Extended are `accept` and `extended`, and
// `last_flag` is kept as it is.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "haldora_model/buses.hpp"

namespace haldora::bus_editor {

using haldora_model::buses::HardwareFilter;

// The largest identifier a CAN frame can carry (29 bits).
inline constexpr std::uint32_t kMaxCanId = 0x1FFFFFFF;
// A list takes a new hardware filter only while it holds fewer than this.
inline constexpr std::size_t kMaxHardwareFilters = 65;

// The identifier a typed text stands for: white space around it is ignored,
// one "0x"/"0X" may lead, then one to eight hexadecimal digits, a leading
// "+" counting among the eight. None for anything else.
std::optional<std::uint32_t> parse_can_id(std::string_view text);

// The text trimmed and stripped of every leading lower-case "0x".
std::string_view strip_hex_prefixes(std::string_view text);

// Extended when flagged so, or when either identifier needs more than 11 bits.
bool is_extended_kind(const HardwareFilter& filter);

// How many hardware filters of a kind a bus takes: buses 0 and 1 take 128
// standard and 64 extended, buses 2 and 3 take 32 and 16.
std::size_t hardware_filter_limit(std::uint8_t bus, bool extended);

// The filter to store for a typed identifier, or the message that tells the
// user why it cannot be stored. `edited` is the row being edited, none when
// a filter is being added; it is neither counted nor a duplicate of itself.
std::variant<HardwareFilter, std::string> check_hardware_filter(std::span<const HardwareFilter> filters,
                                                                std::string_view text, bool extended_ticked,
                                                                std::optional<std::size_t> edited, std::uint8_t bus);

// "0x" and the upper-case hexadecimal digits of `value`, at least `digits`.
std::string hex_id_text(std::uint32_t value, int digits);

namespace filters {
using bus_editor::check_hardware_filter;
using bus_editor::parse_can_id;
}  // namespace filters

}  // namespace haldora::bus_editor
