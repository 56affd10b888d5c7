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

// The kinds by name, for code that reads or writes blocks of one kind.
namespace kind {
inline constexpr std::uint16_t kConfig = 1;
inline constexpr std::uint16_t kCanInterface = 2;
inline constexpr std::uint16_t kCanMessage = 3;
inline constexpr std::uint16_t kCanSignal = 4;
inline constexpr std::uint16_t kConstant = 5;
inline constexpr std::uint16_t kCounter = 6;
inline constexpr std::uint16_t kArithmetic = 7;
inline constexpr std::uint16_t kRationalFormula = 8;
inline constexpr std::uint16_t kCondition = 9;
inline constexpr std::uint16_t kAdc = 10;
inline constexpr std::uint16_t kSwitch = 11;
inline constexpr std::uint16_t kCustom = 12;
inline constexpr std::uint16_t kSdInterface = 13;
inline constexpr std::uint16_t kSdMessage = 14;
inline constexpr std::uint16_t kCanError = 15;
inline constexpr std::uint16_t kUsbInterface = 16;
inline constexpr std::uint16_t kUsbMessage = 17;
inline constexpr std::uint16_t kTrigger = 18;
inline constexpr std::uint16_t kVariableAggregation = 19;
inline constexpr std::uint16_t kTimer = 20;
inline constexpr std::uint16_t kDigitalInput = 21;
inline constexpr std::uint16_t kDigitalOutput = 22;
inline constexpr std::uint16_t kJ1939Dm = 23;
inline constexpr std::uint16_t kAccelerometer = 24;
inline constexpr std::uint16_t kGyro = 25;
inline constexpr std::uint16_t kGnssInterface = 26;
inline constexpr std::uint16_t kGnssMessage = 27;
inline constexpr std::uint16_t kInternalParameter = 28;
inline constexpr std::uint16_t kFtp = 29;
inline constexpr std::uint16_t kMobile = 30;
inline constexpr std::uint16_t kLed = 31;
inline constexpr std::uint16_t kLinInterface = 32;
inline constexpr std::uint16_t kLinMessage = 33;
inline constexpr std::uint16_t kS3 = 34;
inline constexpr std::uint16_t kDaqFile = 35;
inline constexpr std::uint16_t kDaq = 36;
inline constexpr std::uint16_t kDaqItem = 37;
inline constexpr std::uint16_t kThermocouple = 38;
inline constexpr std::uint16_t kLinSignal = 39;
inline constexpr std::uint16_t kWifi = 40;
inline constexpr std::uint16_t kUds = 41;
inline constexpr std::uint16_t kRelationalOperator = 42;
inline constexpr std::uint16_t kOrientation = 43;
inline constexpr std::uint16_t kImuConfiguration = 44;
inline constexpr std::uint16_t kXcp = 45;
inline constexpr std::uint16_t kSignalOperator = 46;
inline constexpr std::uint16_t kSignalFilter = 47;
}  // namespace kind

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
