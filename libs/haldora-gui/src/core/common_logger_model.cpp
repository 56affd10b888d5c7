/*
 * Derives the input, bus and LED counts to offer from the selected logger model. The selection is
 * one atomic shared by the whole process; it is translated into a limit code, and each kind is
 * then looked up and capped at 4.
 */
#include "haldora/common/logger_model.hpp"

#include <algorithm>

namespace haldora::common {

std::atomic<std::uint8_t>& selected_model() {
  static std::atomic<std::uint8_t> model{0};
  return model;
}

std::optional<InterfaceLimit> model_interface_limit(std::uint8_t model_code, std::uint8_t kind) {
  using haldora_model::buses::CountKind;
  using haldora_model::buses::LimitModel;
  // Keeps the cast to LimitModel below within codes 0 to 3.
  if (model_code > 3) return std::nullopt;
  CountKind count_kind;
  switch (kind) {
    case 0:
    case 1: count_kind = CountKind::CanBuses; break;
    case 3: count_kind = CountKind::AnalogInputs; break;
    case 4: count_kind = CountKind::DigitalInputs; break;
    case 6: count_kind = CountKind::Leds; break;
    default: return std::nullopt;
  }
  const auto counts = haldora_model::buses::model_counts(static_cast<LimitModel>(model_code), count_kind);
  // No note and two zero counts mean no limit is known, so model_input_counts falls back to 4
  // instead of offering none.
  if (counts.source_note.empty() && counts.fewest == 0 && counts.most == 0) return std::nullopt;
  return InterfaceLimit{counts.source_note, counts.fewest, counts.most};
}

std::uint8_t limit_model_code(std::uint8_t selected) {
  // Selections 1 to 3 sit one above their code; 0 and anything larger share code 3.
  switch (selected) {
    case 1: return 0;
    case 2: return 1;
    case 3: return 2;
    default: return 3;
  }
}

ModelInputCounts model_input_counts() {
  return model_input_counts(selected_model().load(std::memory_order_relaxed), model_interface_limit);
}

ModelInputCounts model_input_counts(std::uint8_t selected, const LimitLookup& lookup) {
  const std::uint8_t code = limit_model_code(selected);
  const auto count = [code, &lookup](std::uint8_t kind) -> std::uint8_t {
    const auto limit = lookup(code, kind);
    // An unknown limit gives 4; a maximum of 2 gives 2, and 8 gives 4.
    if (!limit) return 4;
    return std::min<std::uint8_t>(static_cast<std::uint8_t>(limit->maximum & 0xFFu), std::uint8_t{4});
  };
  ModelInputCounts out;
  out.analog_inputs = count(3);
  out.digital_inputs = count(4);
  out.can_buses = count(0);
  out.leds = count(6);
  return out;
}

}  // namespace haldora::common
