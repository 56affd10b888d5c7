/*
 * Draws the option rows of an open combo list and writes a chosen option into the caller's
 * variable. The three functions share one loop: combo_item_row draws a row and reports its choice,
 * and the return value tells whether the variable was written.
 */
#include "editors/cloud/look/accounts/combo_options.hpp"

namespace haldora::editors::winforms {

bool value_combo_options(gui::DrawArea& list, std::span<const ValueOption> options,
                         std::optional<std::uint64_t>& selection, bool every_choice) {
  bool changed = false;
  for (const ValueOption& option : options) {
    // An empty selection equals no index, so only rows of the other kind are marked then.
    const bool current = option.kind == 1 ? selection == option.index : !selection.has_value();
    if (!combo_item_row(list, current, option.text)) continue;
    if (option.kind == 1) {
      // With every_choice, picking the current entry again still counts as a change; without it,
      // the value and the return stay as they were.
      if (every_choice || selection != option.index) {
        selection = option.index;
        changed = true;
      }
    } else if (selection) {
      selection.reset();
      changed = true;
    }
  }
  return changed;
}

bool text_combo_options(gui::DrawArea& list, std::span<const std::string_view> options, std::string& text,
                        bool every_choice) {
  bool changed = false;
  for (const std::string_view option : options) {
    if (!combo_item_row(list, option == text, option)) continue;
    if (every_choice || option != text) {
      text = std::string(option);
      changed = true;
    }
  }
  return changed;
}

bool byte_combo_options(gui::DrawArea& list, std::span<const ComboItem<std::uint8_t>> options, std::uint8_t& value,
                        bool every_choice) {
  bool changed = false;
  for (const auto& option : options) {
    if (!combo_item_row(list, option.value == value, option.text)) continue;
    if (every_choice || option.value != value) {
      value = option.value;
      changed = true;
    }
  }
  return changed;
}

}  // namespace haldora::editors::winforms
