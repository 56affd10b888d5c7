#pragma once
// The rows of the open lists of the account forms' combos: one row per
// option at the list area's cursor, the current option marked, and what a
// choice does to the bound value.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora/editors/winforms/combo_box.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

// An option of a list of entries: kind 1 names an entry by its index,
// kind 0 stands for "none".
struct ValueOption {
  std::uint8_t kind = 0;
  std::uint64_t index = 0;
  std::string_view text;
};

// A choice of kind 1 selects that entry (when `every_choice`, also the one
// already selected); kind 0 clears a selection. True when the selection
// was written.
bool value_combo_options(gui::DrawArea& list, std::span<const ValueOption> options,
                         std::optional<std::uint64_t>& selection, bool every_choice);

// The chosen text becomes the edited text.
bool text_combo_options(gui::DrawArea& list, std::span<const std::string_view> options, std::string& text,
                        bool every_choice);

// The chosen value becomes the edited byte.
bool byte_combo_options(gui::DrawArea& list, std::span<const ComboItem<std::uint8_t>> options, std::uint8_t& value,
                        bool every_choice);

}  // namespace haldora::editors::winforms
