#include "haldora/common/sd_interfaces.hpp"

#include <algorithm>
#include <variant>

#include "haldora_model/buses.hpp"

namespace haldora::common {
namespace {

// The kind of an empty record: the scheme's Log All item.
constexpr std::uint8_t kLogAllRecord = 0;

}  // namespace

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
    if (has_empty) continue;
    haldora_model::buses::push_bus_database(it->databases, kLogAllRecord);
    // The new record is the bus's Log All item, and that item stands for
    // the bus's Log All switch: without it the scheme would show Log All on
    // a bus whose configuration logs nothing into the backup partitions,
    // and the item would be gone once the configuration is read back.
    if (auto* bus = std::get_if<haldora_model::buses::BusSettings>(&it->settings)) bus->log_all = 1;
  }
}

}  // namespace haldora::common
