#pragma once
// The CAN interfaces that the SD card settings select, prepared when the
// settings form is confirmed.

#include <array>
#include <vector>

#include "haldora_model/project.hpp"

namespace haldora::common {

// What the step reads of the SD card settings.
struct SdCardSelection {
  bool enabled = false;             // the switch that enables the step as a whole
  std::array<bool, 4> can_buses{};  // CAN buses 1 to 4
};

// For each selected CAN bus i (1 to 4, in order), the first CAN interface
// with index i - 1, when it has no assignment and is not marked yet: marks it
// and, when it has no empty database slot, appends one (the bus's Log All
// item, with the bus's Log All switch set). Nothing when the step is
// switched off.
void mark_selected_can_interfaces(const SdCardSelection& settings,
                                  std::vector<haldora_model::project::ProjectInterface>& interfaces);

}  // namespace haldora::common
