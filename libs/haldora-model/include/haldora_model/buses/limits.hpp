#pragma once
// What a logger model has and allows: its numbers of CAN buses, inputs and
// LEDs, and the ranges of a few settings. Fixed tables; every row carries a
// note on where its numbers come from.

#include <cstdint>
#include <optional>
#include <string>

#include "haldora_model/records.hpp"

namespace haldora_model::buses {

// The logger model a lookup is for; 3 when none is known.
enum class LimitModel : std::uint8_t {
  Zod = 0,
  TwoImu = 1,  // 2 / IMU
  Zoz = 2,
  Unknown = 3,
};

enum class CountKind : std::uint8_t {
  CanBuses = 0,
  AnalogInputs = 3,
  DigitalInputs = 4,
  Leds = 6,
};

struct ModelCount {
  std::string source_note;
  std::uint32_t fewest = 0;  // on the model's smallest variant
  std::uint32_t most = 0;    // on its largest
  friend bool operator==(const ModelCount&, const ModelCount&) = default;
};

// A field's limit is a setting range; its unit the range's unit.
using FieldLimit = SettingRange;
using LimitUnit = RangeUnit;

enum class LimitField : std::uint8_t {
  GnssSamplingRate = 29,
  MobileTimeout = 43,
  WifiTimeout = 44,
  SleepTimeout = 45,
};

// A kind outside the table counts 0 on every model.
ModelCount model_counts(LimitModel model, CountKind kind);
// Nothing for a field outside the table, or when the rows do not combine.
std::optional<FieldLimit> field_limits(LimitModel model, LimitField field);
// The range both limits allow, or nothing (other units, no overlap, no
// listed value left).
std::optional<FieldLimit> merge_limits(const FieldLimit& a, const FieldLimit& b);

}  // namespace haldora_model::buses
