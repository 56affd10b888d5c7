/*
 * Draws the hardware filter tab in one pass per frame: a grid of the bus's filters at the left,
 * and at its right either a narrow tool strip or the add/edit panel, with the library beside that
 * panel on request. The filters live in the bus settings, while the selection and the open editor
 * live in the tab state, which outlasts the frame. New entries, edits and Extended flips go
 * through `check_hardware_filter` before they are stored; Accept is flipped without it. Glyph
 * clicks are noted while the grid draws and acted on afterwards, and the editor is dropped last
 * because the panel code holds a reference to it.
 */
#include "bus_editor/can_bus/hw_filters.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "bus_editor/widgets/check_glyph.hpp"
#include "bus_editor/widgets/form_parts.hpp"
#include "bus_editor/widgets/hex_box.hpp"
#include "bus_editor/widgets/library_cache.hpp"
#include "bus_editor/widgets/validation_message.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n.hpp"

namespace haldora::bus_editor::can_bus {

namespace wf = editors::winforms;
using haldora_model::buses::BusSettings;
using widgets::rect_at;

namespace {

constexpr std::string_view kRowPicture = "FenwyrApps.PopupForms.FormCANBus/dataGridViewImageColumn2.Image";
constexpr float kBand = 28.0f;

// Empty in Add mode. `press_accept` hands this to the check and also decides by it between
// replacing a row and appending one.
std::optional<std::size_t> edited_row(const HwFilterEditor& editor) {
  if (const auto* edit = std::get_if<EditAt>(&editor.mode)) return edit->row;
  return std::nullopt;
}

// Works on the editor in place but only raises `close_editor`: the caller still uses the editor
// for the library panel after this returns, so dropping it here would leave that reference
// dangling.
void editor_panel(gui::DrawArea& area, const ImRect& panel, HwFilterEditor& editor, BusSettings& settings,
                  std::uint8_t bus, bool& changed, bool& close_editor) {
  // The title is the record's name and stays as it is in every language.
  const ImVec2 o = widgets::titled_panel(area, panel, "CAN Filter");
  const ImVec2 below{o.x, o.y + kBand};
  widgets::form_label(area, below, 12.0f, 20.0f, i18n::tr("CAN ID"));
  if (widgets::hex_text_box(area, rect_at(below, 15.0f, 36.0f, 100.0f, 20.0f), editor.text,
                            widgets::kCanIdentifierLength)
          .changed) {
    // The message speaks of the text as it was when Add or OK was pressed, so it goes as soon as
    // the entry changes.
    editor.message.reset();
  }
  // Pressing the button again with the library open does nothing, so the search text typed there
  // is kept. The repaint is needed because the tab has already laid out this frame without the
  // library column.
  if (widgets::library_button(area, rect_at(below, 123.0f, 36.0f, 31.0f, 22.0f)).clicked && !editor.library_search) {
    editor.library_search = std::string{};
    area.request_repaint();
  }
  widgets::validation_message(area, "can-hw-filter", {below.x + 15.0f, below.y + 56.0f}, panel.Min.x, panel.Max.x,
                              editor.message);
  wf::form_check_box(area, rect_at(below, 15.0f, 87.0f, 71.0f, 17.0f), editor.extended, i18n::tr("Extended"));

  // The button strip hangs from the panel's bottom edge: with that edge at y 400 it starts at 362,
  // and its buttons span 370 to 393.
  const ImVec2 strip{o.x, panel.Max.y - 1.0f - 37.0f};
  const bool adding = std::holds_alternative<AddMode>(editor.mode);
  // "Add" and "OK" are the buttons' own words in every language.
  if (widgets::panel_button(area, rect_at(strip, 68.0f, 8.0f, 58.0f, 23.0f), adding ? "Add" : "OK").clicked) {
    const HwAcceptOutcome outcome = press_accept(settings, editor, bus);
    changed = changed || outcome.changed;
    close_editor = close_editor || outcome.close_editor;
  }
  if (widgets::panel_button(area, rect_at(strip, 141.0f, 8.0f, 54.0f, 23.0f), i18n::tr("Close")).clicked) {
    close_editor = true;
  }
}

}  // namespace

HwFilterEditor new_hw_editor() { return HwFilterEditor{}; }

HwFilterEditor edit_hw_editor(const HardwareFilter& filter, std::size_t row) {
  HwFilterEditor editor;
  editor.mode = EditAt{row};
  // The same formatting as the grid's CAN ID cell, so the entry opens with what the row shows.
  editor.text = hex_id_text(filter.from_id, 3);
  editor.extended = filter.extended != 0;
  return editor;
}

bool hw_filters_blocked(const BusSettings& settings) {
  // An empty list never blocks, whatever the flag says, so a bus without filters can take its
  // first hardware filter while the flag is still 0.
  return settings.hardware_filtering == 0 && !settings.hardware_filters.empty();
}

HwAcceptOutcome press_accept(BusSettings& settings, HwFilterEditor& editor, std::uint8_t bus) {
  std::vector<HardwareFilter>& filters = settings.hardware_filters;
  const std::optional<std::size_t> edited = edited_row(editor);
  std::variant<HardwareFilter, std::string> result =
      check_hardware_filter(filters, editor.text, editor.extended, edited, bus);
  if (auto* message = std::get_if<std::string>(&result)) {
    editor.message = std::move(*message);
    // Both outcome flags stay false on a refusal, so the editor remains open with the entry as
    // typed.
    return {};
  }
  HardwareFilter filter = std::get<HardwareFilter>(std::move(result));
  if (edited) {
    // A row that went since the editor opened: a filter stored at another
    // index would overwrite the wrong one, so nothing is stored.
    if (*edited >= filters.size()) return {.changed = false, .close_editor = true};
    filters[*edited] = std::move(filter);
  } else {
    filters.push_back(std::move(filter));
  }
  filters::renumber(filters);
  // Without this the tab would take its own first filter for a common one: a filled list with the
  // flag at 0 makes `hw_filters_blocked` true in the next frame.
  settings.hardware_filtering = 1;
  editor.message.reset();
  return {.changed = true, .close_editor = true};
}

bool toggle_extended(std::vector<HardwareFilter>& filters, std::size_t row, std::uint8_t bus) {
  if (row >= filters.size()) return false;
  HardwareFilter& filter = filters[row];
  const bool flipped = filter.extended == 0;
  // The check takes the identifier as text, as the editor would supply it, so the stored number is
  // formatted first.
  const auto result = check_hardware_filter(filters, hex_id_text(filter.from_id, 3), flipped, row, bus);
  const auto* passed = std::get_if<HardwareFilter>(&result);
  // A refusal leaves the row as it was and shows no message. After a pass only the flag is copied;
  // the row's other fields keep their values.
  if (passed == nullptr || passed->extended == filter.extended) return false;
  filter.extended = passed->extended;
  return true;
}

// Leaves the selection to the tab, which clamps it in the next frame: with rows 0 to 2 and row 2
// deleted, the selection still reads 2 and then becomes 1.
bool delete_filter(BusSettings& settings, std::optional<std::size_t> selected) {
  std::vector<HardwareFilter>& filters = settings.hardware_filters;
  if (!selected || *selected >= filters.size()) return false;
  filters.erase(filters.begin() + static_cast<std::ptrdiff_t>(*selected));
  filters::renumber(filters);
  // An empty list may take common filters again.
  if (filters.empty()) settings.hardware_filtering = 0;
  return true;
}

void take_library_pick(HwFilterEditor& editor, const LibraryMessage& picked) {
  editor.text = hex_id_text(picked.identifier, 3);
  editor.extended = picked.extended;
  editor.message.reset();
}

std::optional<std::size_t> hw_filter_row(gui::DrawArea& area, const ImRect& cell, std::size_t column,
                                         const HardwareFilter& filter) {
  // Only the two check columns report a click, each by its own number, so that the tab knows which
  // flag to flip. The filter itself is not changed here.
  switch (column) {
    case 0:
      widgets::cell_icon(area, cell, kRowPicture);
      return std::nullopt;
    case 1:
    case 2: {
      const bool checked = (column == 1 ? filter.accept : filter.extended) != 0;
      if (widgets::check_glyph(area, cell, checked)) return column;
      return std::nullopt;
    }
    default:
      widgets::cell_text(area, cell, hex_id_text(filter.from_id, 3));
      return std::nullopt;
  }
}

bool new_filter_button(gui::DrawArea& area, const ImRect& rect, bool list_full) {
  // The copy keeps the greying to this one button; disabling `area` itself would also hit Edit and
  // Delete, which must still work on a full list.
  gui::DrawArea button_area = area;
  if (list_full) button_area.disable();
  const bool clicked =
      widgets::image_button(button_area, rect, "FenwyrApps.PopupForms.FormCANBus/btnNew.Image").clicked;
  return clicked && button_area.enabled();
}

bool hw_filters_tab(gui::DrawArea& host, HwFilterTabState& state, BusSettings& settings,
                    std::span<const LibraryMessage> library, const ImRect& tab, std::uint8_t bus) {
  const widgets::LayoutReachGuard reach;
  const wf::FormStyle form(host.context());
  // The form look in any host: rows 22 points apart, black text.
  gui::DrawArea area = host;
  wf::apply_form_style(area);
  if (hw_filters_blocked(settings)) {
    widgets::form_label(area, tab.Min, 23.0f, 59.0f, i18n::tr(kCommonFiltersBlock));
    return false;
  }
  std::vector<HardwareFilter>& filters = settings.hardware_filters;
  const bool was_open = state.editor.has_value();
  // Brings the selection into the list before anything indexes by it: none for an empty list,
  // where size() - 1 would wrap round, the first row when nothing was selected, and the last row
  // when the list has shrunk below the old one.
  if (filters.empty()) {
    state.selected_row.reset();
  } else {
    state.selected_row = std::min(state.selected_row.value_or(0), filters.size() - 1);
  }

  // Read once, so the whole frame keeps one layout. A tab from x 0 to 664 leaves the grid 628
  // points beside the tool strip, 462 beside the editor and 240 with the library open too.
  const bool editor_open = state.editor.has_value();
  const bool library_shown = editor_open && state.editor->library_search.has_value();
  float right = tab.Max.x;
  if (library_shown) right -= kHwLibraryPanelWidth;
  const float side_left = right - (editor_open ? kHwEditorPanelWidth : kHwToolStripWidth);
  bool changed = false;
  bool close_editor = false;

  static constexpr std::array<std::string_view, 4> kHeaders{"", "Accept", "Extended", "CAN ID"};
  static constexpr std::array<float, 4> kWidths{20.0f, 50.0f, 60.0f, 88.0f};
  std::array<std::string, 4> headers;
  std::array<wf::GridColumn, 4> columns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!kHeaders[i].empty()) headers[i] = i18n::tr(kHeaders[i]);
    columns[i] = {.header_text = headers[i], .width = kWidths[i]};
  }
  wf::GridStyle style;
  style.header_height = 23.0f;
  style.row_height = 22.0f;
  style.selection_back = widgets::kBandColour;
  style.selection_fore = wf::rgb(0x000000);
  // Set by the cell callback and used once the grid is done, so the rows do not change while they
  // are being drawn.
  std::optional<std::pair<std::size_t, std::size_t>> glyph;  // row, column
  wf::data_grid(area, {tab.Min, {side_left, tab.Max.y}}, "haldora-grid", "can-hw-filters", columns, style,
                filters.size(), state.selected_row, [&](gui::DrawArea& cell_area, const wf::GridCell& cell) {
                  if (const auto column = hw_filter_row(cell_area, cell.rect, cell.column, filters[cell.row])) {
                    glyph = std::pair{cell.row, *column};
                  }
                });
  if (glyph && glyph->first < filters.size()) {
    const auto [row, column] = *glyph;
    // The glyph takes the click from the row under it; it is still a click on that row.
    state.selected_row = row;
    if (column == 1) {
      filters[row].accept = filters[row].accept != 0 ? 0 : 1;
      changed = true;
    } else if (toggle_extended(filters, row, bus)) {
      changed = true;
    }
  }

  if (!editor_open) {
    const ImVec2 strip{side_left, tab.Min.y};
    const std::optional<std::size_t> row = state.selected_row;
    if (new_filter_button(area, rect_at(strip, 3.0f, 8.0f, 30.0f, 30.0f), filters.size() >= kMaxHardwareFilters)) {
      // The panel first shows in the next frame, as this one is laid out with the strip; the
      // repaint request at the end brings that frame on.
      state.editor = new_hw_editor();
    }
    if (widgets::image_button(area, rect_at(strip, 3.0f, 47.0f, 30.0f, 30.0f),
                              "FenwyrApps.PopupForms.FormCANBus/btnEdit.Image")
            .clicked &&
        row && *row < filters.size()) {
      state.editor = edit_hw_editor(filters[*row], *row);
    }
    if (widgets::image_button(area, rect_at(strip, 3.0f, 84.0f, 30.0f, 30.0f),
                              "FenwyrApps.PopupForms.FormCANBus/btnDelete.Image")
            .clicked &&
        delete_filter(settings, row)) {
      changed = true;
    }
  } else {
    HwFilterEditor& editor = *state.editor;
    editor_panel(area, {{side_left, tab.Min.y}, {right, tab.Max.y}}, editor, settings, bus, changed, close_editor);
    // `library_shown` tells whether room was set aside in this frame; in the frame whose click
    // opens the library it is still false, and the panel waits.
    if (library_shown && editor.library_search) {
      const ImRect panel{{right, tab.Min.y}, tab.Max};
      if (const std::optional<LibraryMessage> picked =
              widgets::kept_library_panel(area, panel, std::nullopt, widgets::kHwLibraryName, *editor.library_search, library)) {
        take_library_pick(editor, *picked);
      }
    }
  }

  // Done only after the last use of the `editor` reference above.
  if (close_editor) state.editor.reset();
  // A full list takes no more: an editor still adding closes.
  if (state.editor && std::holds_alternative<AddMode>(state.editor->mode) &&
      filters.size() >= kMaxHardwareFilters) {
    state.editor.reset();
  }
  if (state.editor.has_value() != was_open) area.request_repaint();
  return changed;
}

}  // namespace haldora::bus_editor::can_bus
