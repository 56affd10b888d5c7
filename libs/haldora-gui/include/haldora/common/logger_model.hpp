#pragma once
// The input and bus counts of the logger model selected in the project and
// device panes, for the editors that size their lists by them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "haldora_model/buses/limits.hpp"

namespace haldora::common {

// The selected logger model, 0 to 3, kept by the model selection of the
// project and device panes; read by any thread.
std::atomic<std::uint8_t>& selected_model();

// The counts of the selected model, each at most 4. `tag` is always 5 and
// `reserved` always 0.
struct ModelInputCounts {
  std::uint32_t tag = 5;
  std::uint8_t analog_inputs = 0;
  std::uint8_t digital_inputs = 0;
  std::uint8_t can_buses = 0;
  std::uint8_t leds = 0;  // the limit table's kind 6 (trigger settings, channel LEDs)
  std::uint8_t reserved = 0;
  friend bool operator==(const ModelInputCounts&, const ModelInputCounts&) = default;
};

// One answer of the limit table: where its numbers come from and the
// (minimum, maximum) pair.
struct InterfaceLimit {
  std::string reference;
  std::uint32_t minimum = 0;
  std::uint32_t maximum = 0;
};

// The limit table of the project model under the codes the panes use. Model
// code: 0 = LimitModel::Zod, 1 = TwoImu, 2 = Zoz, 3 = Unknown. Field kind:
// 0 and 1 = CountKind::CanBuses, 3 = AnalogInputs, 4 = DigitalInputs,
// 6 = Leds. Nothing for any other model code or kind, or when the table
// holds no count for the pair.
std::optional<InterfaceLimit> model_interface_limit(std::uint8_t model_code, std::uint8_t kind);

// The selected model's code for the limit table: 0 -> 3, 1 -> 0, 2 -> 1,
// 3 -> 2, anything else -> 3.
std::uint8_t limit_model_code(std::uint8_t selected);

// The counts of the selected model (analog inputs, digital inputs, CAN
// buses, kind 6): each the table's maximum's low byte, at most 4; 4 when the
// table has no answer.
ModelInputCounts model_input_counts();

// The same for a given selection byte over a given limit lookup.
using LimitLookup = std::function<std::optional<InterfaceLimit>(std::uint8_t model_code, std::uint8_t kind)>;
ModelInputCounts model_input_counts(std::uint8_t selected, const LimitLookup& lookup);

}  // namespace haldora::common
