#pragma once
// The drop-down list of the form look: a closed box with the selected text
// and a chevron, and a list of every item in a popup directly under it. One
// behaviour serves every entry point; they differ only in the value type,
// where the rectangle comes from and the key the widget id is made from.
// The selection belongs to the caller; whether the list is open lives in
// the toolkit's popup memory.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::winforms {

template <class Value>
struct ComboItem {
  Value value;
  std::string_view text;
};

// What a widget id is made from: one id text, or a form and control name.
struct ComboKey {
  std::string_view first;
  std::optional<std::string_view> second;

  ComboKey(std::string_view id) : first(id) {}  // NOLINT: a bare text is a key
  ComboKey(const char* id) : first(id) {}       // NOLINT
  ComboKey(std::string_view form, std::string_view control) : first(form), second(control) {}
};

// The area's id chained with the salt and then each text.
ImGuiID chained_id(const gui::DrawArea& area, std::string_view salt, std::initializer_list<std::string_view> texts);

// The look of the closed box that differs between the combo box and the
// bus speed box.
struct DropDownLook {
  std::string_view salt = "haldora-combo";
  ImU32 idle_border = 0;
  ImU32 disabled_fill = 0;
  ImU32 disabled_border = 0;
  float radius = 3.0f;
  bool reads_grid_cell = true;  // no frame and no idle fill inside a grid cell
};
const DropDownLook& combo_look();
const DropDownLook& bus_combo_look();

// The shared drop-down: draws the box showing `shown`, toggles the list on
// a click, and while it is open lists `count` rows (`text(i)`, marked when
// `marked(i)`), `list_width` wide. The index of the row clicked this pass.
std::optional<std::size_t> drop_down(gui::DrawArea& area, const ImRect& rect, ImGuiID id, const DropDownLook& look,
                                     std::string_view shown, std::size_t count,
                                     const std::function<std::string_view(std::size_t)>& text,
                                     const std::function<bool(std::size_t)>& marked, float list_width);

// The same drop-down with rows the caller draws: `row(rows, i)` lays out
// row i in the open list's area and returns whether it was chosen. `face`,
// when given, receives the closed box's response (for its hover text).
std::optional<std::size_t> drop_down_rows(gui::DrawArea& area, const ImRect& rect, ImGuiID id,
                                          const DropDownLook& look, std::string_view shown, std::size_t count,
                                          const std::function<bool(gui::DrawArea&, std::size_t)>& row,
                                          float list_width, gui::Response* face = nullptr);

// Widest item text laid out in the form font + 22; 22 without items.
float combo_natural_width(gui::DrawArea& area, std::size_t count,
                          const std::function<std::string_view(std::size_t)>& text);

// One row of an open list, reserved at the area's layout cursor. True when
// it was clicked on this pass.
bool combo_item_row(gui::DrawArea& area, bool selected, std::string_view text);

// A row of an open list that cannot be chosen: grey text on white, as
// high as a normal row; its response carries only hovering.
gui::Response combo_inert_row(gui::DrawArea& area, std::string_view text);

// The one behaviour every member runs. `Equal` compares a value with the
// selection. True when the selection was written.
template <class Value, class Equal = std::equal_to<Value>>
bool combo_box_of(gui::DrawArea& area, const ImRect& rect, const ComboKey& key, Value& selection,
                  std::span<const ComboItem<Value>> items, bool reselect = false, Equal equal = {}) {
  std::string_view shown;
  for (const auto& item : items) {
    if (equal(item.value, selection)) {
      shown = item.text;
      break;
    }
  }
  const auto text = [&](std::size_t i) { return items[i].text; };
  const float natural = combo_natural_width(area, items.size(), text);
  const float width = rect.GetWidth();
  const float list_width = std::isnan(natural) ? width : std::max(natural, width);
  const ImGuiID id = key.second ? chained_id(area, combo_look().salt, {key.first, *key.second})
                                : chained_id(area, combo_look().salt, {key.first});
  const auto clicked = drop_down(
      area, rect, id, combo_look(), shown, items.size(), text,
      [&](std::size_t i) { return equal(items[i].value, selection); }, list_width);
  if (!clicked) return false;
  const Value& picked = items[*clicked].value;
  if (!reselect && equal(picked, selection)) return false;
  selection = picked;
  return true;
}

using U8Items = std::span<const ComboItem<std::uint8_t>>;
using U64Items = std::span<const ComboItem<std::uint64_t>>;

bool combo_box_u8(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint8_t& selection,
                  U8Items items);
bool combo_box_u8_b(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint8_t& selection,
                    U8Items items);
bool combo_box_imu_face(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint8_t& selection,
                        U8Items items);
bool combo_box_index(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint64_t& selection,
                     U64Items items);
// Items are bare texts; the selection is a position in them.
bool combo_box_str_list(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint64_t& selection,
                        std::span<const std::string_view> items);
// The offered values, with the current one added in order when it is not 0
// and not among them; `text` names each value.
bool combo_box_can_fd_speed(gui::DrawArea& area, const ImRect& rect, std::string_view key, std::uint64_t& selection,
                            std::span<const std::uint64_t> values,
                            const std::function<std::string(std::uint64_t)>& text);
// Places itself: 120 × 21 at the area's layout cursor.
bool combo_box_imu_model(gui::DrawArea& area, std::string_view key, std::uint8_t& selection, U8Items items);
bool combo_box_string_items(gui::DrawArea& area, const ImRect& rect, std::string_view form, std::string_view control,
                            std::uint8_t& selection, U8Items items);
bool combo_box_keyed_u8(gui::DrawArea& area, const ImRect& rect, std::string_view form, std::string_view control,
                        std::uint8_t& selection, U8Items items);
bool combo_box_trigger_sd(gui::DrawArea& area, const ImRect& rect, std::string_view form, std::string_view control,
                          std::uint8_t& selection, U8Items items);
// Absent equals absent; with `reselect` a click on the selected item
// stores it again and counts as a change.
bool combo_box_value_text(gui::DrawArea& area, const ImRect& rect, std::string_view form, std::string_view control,
                          std::optional<std::uint64_t>& selection,
                          std::span<const ComboItem<std::optional<std::uint64_t>>> items, bool reselect);

// The form name and the control's rectangle (`control_rect` of the form
// view), as the members that draw straight from a stored form need them.
struct ControlPlace {
  std::string_view form;
  ImRect rect;
};
bool combo_box_string_list(const ControlPlace& view, gui::DrawArea& area, std::string_view control,
                           std::uint64_t& selection, U64Items items);
bool combo_box_form_u32(const ControlPlace& view, gui::DrawArea& area, std::string_view control,
                        std::uint32_t& selection, std::span<const ComboItem<std::uint32_t>> items);

}  // namespace haldora::editors::winforms

// The members that draw straight from a stored form's view.
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"

namespace haldora::editors::winforms {

inline bool combo_box_string_list(const designer::FormView& view, gui::DrawArea& area, std::string_view control,
                                  std::uint64_t& selection, U64Items items) {
  return combo_box_string_list(ControlPlace{view.name, designer::control_rect(view, control)}, area, control, selection,
                               items);
}

inline bool combo_box_form_u32(const designer::FormView& view, gui::DrawArea& area, std::string_view control,
                               std::uint32_t& selection, std::span<const ComboItem<std::uint32_t>> items) {
  return combo_box_form_u32(ControlPlace{view.name, designer::control_rect(view, control)}, area, control, selection,
                            items);
}

}  // namespace haldora::editors::winforms
