#include "haldora_model/buses.hpp"

#include <array>
#include <string>

namespace haldora_model::buses {
namespace {

// Indexed by the kind code.
constexpr std::array<std::string_view, 9> kKindTexts = {"Can",      "CANFD",      "FlexRay", "SDCARD", "USB",
                                                        "Channels", "Partitions", "Custom",  "Lin"};

}  // namespace

std::string kind_text(InterfaceKind kind) {
  const auto code = static_cast<std::uint8_t>(kind);
  if (code < kKindTexts.size()) return std::string(kKindTexts[code]);
  return std::to_string(code);
}

InterfaceSettings default_settings(InterfaceKind kind) {
  switch (kind) {
    case InterfaceKind::Channels:
      return InputSettings{};
    case InterfaceKind::Partitions:
      return PartitionSettings{};
    case InterfaceKind::Custom:
      return CustomSettings{};
    case InterfaceKind::Lin:
      return LinSettings{};
    default:
      return BusSettings{};
  }
}

BusDatabase& push_bus_database(std::vector<BusDatabase>& databases, std::uint8_t kind) {
  BusDatabase& slot = databases.emplace_back();
  slot.flag = kind;
  if (kind == 1) {
    slot.type_text = "DBC";
    slot.database = fenwyr_files::dbc_modes::new_database();
  }
  return slot;
}

}  // namespace haldora_model::buses
