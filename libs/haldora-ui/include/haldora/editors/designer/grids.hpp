#pragma once
// The tables of the editors, laid out by the stored forms: a grid control's
// look and columns read from its designer properties, drawn with the data
// grid, scrolled sideways when its columns are wider than the control, with
// the event-message grids kept at one horizontal offset.
//
// The readers take what they need of a stored form through `GridSource`
// (the form's name, a control's property text, its "order" list, its
// rectangle and the colour parser of the stored forms), so they serve any
// form view that can answer those five questions.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::designer {

struct GridSource {
  std::string_view form_name;
  // The property's text ("" when missing), overrides applied.
  std::function<std::string_view(std::string_view control, std::string_view property)> property;
  // The form's "order" entry for a control: its string elements in order;
  // none when "order" or the entry is missing or not of the expected kind.
  std::function<std::optional<std::vector<std::string_view>>(std::string_view control)> order;
  std::function<ImRect(std::string_view control)> rect;
  std::function<std::optional<ImU32>(std::string_view text)> colour;
};

struct FormGridColumn {
  std::string_view name;  // the column control's name, e.g. "colIdent"
  winforms::GridColumn column;
};

winforms::GridStyle grid_style(const GridSource& view, std::string_view grid_name);

// The layout rule of one column control of the form: its translated header
// text, its width (100 when missing or not a number; identifier columns at
// least 84 wide so that eight hexadecimal digits fit), a fill column 5 wide
// with weight 100, and its visibility.
FormGridColumn grid_column_layout(const GridSource& view, std::string_view column_name);
// The layouts of the grid's columns, in the order of its "order" list.
std::vector<FormGridColumn> grid_columns(const GridSource& view, std::string_view grid_name);

// The editor's cell function: the cell's area, the cell, and the name of
// its column.
using DesignerCellFn = std::function<void(gui::DrawArea&, const winforms::GridCell&, std::string_view column_name)>;

// Places the grid control, reads its look and columns and draws it, inside
// a horizontal scroll area when its columns are wider than the control.
winforms::GridResponse designer_grid(gui::DrawArea& area, const GridSource& view, std::string_view grid_name,
                                     std::size_t row_count, std::optional<std::size_t>& selection,
                                     const DesignerCellFn& cell);

// The remembered horizontal offsets of the event-message grids (none until
// a grid of that form has scrolled).
std::optional<float> shared_scroll_x(const gui::DrawArea& area, std::string_view form_name);
std::optional<float> own_scroll_x(const gui::DrawArea& area, std::string_view form_name, std::string_view grid_name);

}  // namespace haldora::editors::designer

// The readers also take a stored form's view directly.
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/designer/readers.hpp"

namespace haldora::editors::designer {

// The grid source of a form view; the view must outlive it.
inline GridSource grid_source(const FormView& view) {
  GridSource s;
  s.form_name = view.name;
  s.property = [&view](std::string_view control, std::string_view property) {
    return control_prop(view, control, property);
  };
  s.order = [&view](std::string_view control) -> std::optional<std::vector<std::string_view>> {
    const nlohmann::json& order = member(view.form(), "order");
    if (!order.is_object()) return std::nullopt;
    const nlohmann::json& entry = member(order, control);
    if (!entry.is_array()) return std::nullopt;
    std::vector<std::string_view> names;
    for (const auto& element : entry) {
      if (element.is_string()) names.push_back(element.get_ref<const std::string&>());
    }
    return names;
  };
  s.rect = [&view](std::string_view control) { return control_rect(view, control); };
  s.colour = [](std::string_view text) { return parse_form_color(text); };
  return s;
}

inline winforms::GridStyle grid_style(const FormView& view, std::string_view grid_name) {
  return grid_style(grid_source(view), grid_name);
}

inline FormGridColumn grid_column_layout(const FormView& view, std::string_view column_name) {
  return grid_column_layout(grid_source(view), column_name);
}

inline std::vector<FormGridColumn> grid_columns(const FormView& view, std::string_view grid_name) {
  return grid_columns(grid_source(view), grid_name);
}

inline winforms::GridResponse designer_grid(gui::DrawArea& area, const FormView& view, std::string_view grid_name,
                                            std::size_t row_count, std::optional<std::size_t>& selection,
                                            const DesignerCellFn& cell) {
  return designer_grid(area, grid_source(view), grid_name, row_count, selection, cell);
}

}  // namespace haldora::editors::designer
