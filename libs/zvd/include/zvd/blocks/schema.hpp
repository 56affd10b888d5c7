#pragma once
// Block kinds, their schema versions and the enumerations whose item names
// the configuration XML and the channel names use. Constant data.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zvd::blocks::schema {

inline constexpr std::uint16_t kKindCount = 47;  // kinds 1..47
inline constexpr std::uint8_t kEnumerationCount = 45;  // enumerations 0..44

// The outcome of choosing a schema version for a block.
struct VersionSelection {
  bool found = false;
  std::uint16_t version = 0;  // the selected version
  std::uint16_t layout = 0;   // the property layout to build (when found)
  friend bool operator==(const VersionSelection&, const VersionSelection&) = default;
};

// A requested version of 0 or above the kind's newest selects the newest;
// one below the kind's first is not found and kept as asked. Kind 0 and
// kinds above 47 are never found.
VersionSelection schema_version(std::uint16_t kind, std::uint16_t version);

// The kind's name as the configuration XML spells it (`Config`,
// `CANInterface`, ...); none outside 1..47.
std::optional<std::string_view> kind_name(std::uint16_t kind);
// The kind whose name equals the text, ASCII letter case ignored.
std::optional<std::uint16_t> find_kind(std::string_view name);

struct VersionRange {
  std::uint16_t first = 0;
  std::uint16_t newest = 0;
};
// The schema versions a kind has (an unbroken range); none outside 1..47.
std::optional<VersionRange> kind_versions(std::uint16_t kind);

struct EnumItem {
  std::uint8_t value = 0;
  std::string_view name;
};
// The items of an enumeration (0..44) in value order; empty for others.
std::span<const EnumItem> enum_items(std::uint8_t number);
// The name of an item; none when the value names no item (still a valid
// value) or the enumeration does not exist.
std::optional<std::string_view> enum_item_name(std::uint8_t number, std::uint8_t value);
// The value of the item with exactly this name.
std::optional<std::uint8_t> enum_item_value(std::uint8_t number, std::string_view name);

}  // namespace zvd::blocks::schema
