#include "haldora/common/sd_interfaces.hpp"

#include <algorithm>

#include "haldora_model/buses.hpp"

namespace haldora::common {

void mark_selected_can_interfaces(const SdCardSelection& settings,
                                  std::vector<haldora_model::project::ProjectInterface>& interfaces) {
  if (!settings.enabled || interfaces.empty()) return;
  for (std::uint8_t bus = 1; bus <= 4; ++bus) {
    if (!settings.can_buses[bus - 1]) continue;
    const auto it = std::ranges::find_if(interfaces, [bus](const auto& interface) {
      return interface.kind == haldora_model::buses::InterfaceKind::Can && interface.index == bus - 1;
    });
    if (it == interfaces.end() || it->assignment || it->sd_marked != 0) continue;
    it->sd_marked = 1;
    const bool has_empty = std::ranges::any_of(it->databases, [](const auto& slot) { return !slot.database; });
    if (!has_empty) haldora_model::buses::push_bus_database(it->databases, 0);
  }
}

}  // namespace haldora::common
