#pragma once
// One structural edit that the scheme and the project tree send to the
// project window. The panes never change the project themselves: each
// gesture becomes one action, applied in one place behind one guard.

#include <cstdint>
#include <variant>

#include "bus_editor/selection.hpp"

namespace haldora::project {

namespace action {
// A click on an interface, an item or a device node.
struct SelectItem {
  bus_editor::BusEditorSelection selection;
  friend bool operator==(const SelectItem&, const SelectItem&) = default;
};
// A tool dropped on an interface.
struct AddItem {
  std::uint8_t interface_index = 0;
  std::uint8_t item_kind = 0;       // a SchemeItemKind
  std::uint8_t interface_kind = 0;  // an InterfaceKind
  friend bool operator==(const AddItem&, const AddItem&) = default;
};
// "Delete" in an item's menu, or the item dropped on the Tools pane.
struct DeleteItem {
  std::uint8_t interface_index = 0;
  std::uint8_t interface_kind = 0;
  std::uint64_t position = 0;  // in the interface's item list
  friend bool operator==(const DeleteItem&, const DeleteItem&) = default;
};
// A click on the Live tile.
struct ToggleLiveData {
  friend bool operator==(const ToggleLiveData&, const ToggleLiveData&) = default;
};
}  // namespace action

// Numbered in this order: 0 select, 1 add, 2 delete, 3 live data.
using ProjectAction = std::variant<action::SelectItem, action::AddItem, action::DeleteItem, action::ToggleLiveData>;

}  // namespace haldora::project
