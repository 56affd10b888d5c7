#pragma once
// What the bus editor, the project tree and the module scheme have selected:
// the project itself, a bus, one module of a bus, or another project item.

#include <cstdint>

namespace haldora::bus_editor {

// Selection kinds.
inline constexpr std::uint8_t kProjectItself = 0;
inline constexpr std::uint8_t kBusSelection = 1;
inline constexpr std::uint8_t kModuleSelection = 2;
inline constexpr std::uint8_t kOtherItem = 3;
// Only the bus editor's pending selection takes it: no window is requested.
inline constexpr std::uint8_t kNoWindow = 255;

struct BusEditorSelection {
  std::uint8_t level = kProjectItself;  // the kind above
  std::uint8_t interface_index = 0;     // kinds 1 and 2; kind 3: the item's number
  std::uint8_t interface_kind = 0;      // kinds 1 and 2: the interface's InterfaceKind
  std::uint64_t element_index = 0;      // kind 2: the module's position in the interface's list

  // Equal kinds, then only the fields that kind gives a meaning: a bus by
  // its index and kind, a module by those and its position, another item
  // by its number. Two project selections are always equal.
  friend bool operator==(const BusEditorSelection& a, const BusEditorSelection& b) {
    if (a.level != b.level) return false;
    switch (a.level) {
      case kBusSelection:
        return a.interface_index == b.interface_index && a.interface_kind == b.interface_kind;
      case kModuleSelection:
        return a.interface_index == b.interface_index && a.interface_kind == b.interface_kind &&
               a.element_index == b.element_index;
      case kOtherItem:
        return a.interface_index == b.interface_index;
      default:
        return true;
    }
  }
};

}  // namespace haldora::bus_editor
