/*
 * Draws one CAN bus's filter list and edits it in place, frame by frame. filters_page finds the
 * bus's settings, brings the selection and editor state in line with the list, fixes the layout
 * for the frame and hands over to filters_form, which draws the grid and then either the tool
 * strip or the editor panel. A press of Add or OK goes through press_add, which stores a filter
 * only after the check for the current mode accepts it. Changes and close requests travel back as
 * flags, and the editor is closed only after the body has been drawn.
 */
#include "bus_editor/filters/page.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "app/app.hpp"
#include "bus_editor/state.hpp"
#include "bus_editor/widgets/check_glyph.hpp"
#include "bus_editor/widgets/form_parts.hpp"
#include "bus_editor/widgets/hex_box.hpp"
#include "bus_editor/widgets/library_cache.hpp"
#include "bus_editor/widgets/validation_message.hpp"
#include "haldora/bus_editor/widgets.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::bus_editor::filters {

namespace wf = editors::winforms;
using haldora_model::buses::BusSettings;
using widgets::cell_icon;
using widgets::cell_text;
using widgets::image_button;
using widgets::panel_button;
using widgets::rect_at;

namespace {

// Named because editor_panel compares the message with it to choose where the message is drawn;
// the check and the panel have to use the same text.
constexpr std::string_view kAddRangeLimit = "Add Range Limit";
constexpr std::string_view kLibraryName = "filters-lib";
constexpr std::string_view kHardwareIcon = "FenwyrApps.PopupForms.FormFilters/dataGridViewImageColumn2.Image";
constexpr std::string_view kRangeIcon = "FenwyrApps.PopupForms.FormFilters/colImage.Image";

// The row is the one recorded when the editor opened. It can lie past the end of a list that has
// since shrunk, so callers compare it with the size before indexing.
std::optional<std::size_t> edited_row(const CanFilterEditor& editor) {
  if (const auto* edit = std::get_if<EditAt>(&editor.mode)) return edit->row;
  return std::nullopt;
}

// The editor panel at the right end of the page.
void editor_panel(gui::DrawArea& area, const ImRect& panel, bool hardware, CanFilterEditor& editor,
                  std::vector<HardwareFilter>& filters, std::uint8_t bus, bool& changed, bool& close_editor) {
  const ImVec2 o{panel.Min.x + 1.0f, panel.Min.y + 1.0f};
  const float inner_width = panel.GetWidth() - 2.0f;
  area.painter().AddRectFilled(panel.Min, panel.Max, wf::rgb(0xFFFFFF));
  area.painter().AddRectFilled(o, {o.x + inner_width, o.y + 28.0f}, widgets::kBandColour);
  // The titles are the record's names and stay as they are in every language.
  widgets::form_label(area, o, 12.0f, 9.0f, hardware ? "Hardware CAN Filter" : "CAN Filter", 9.0f);

  widgets::form_label(area, o, 12.0f, 84.0f, i18n::tr(hardware ? "CAN ID" : "From CAN ID"));
  if (widgets::hex_text_box(area, rect_at(o, 15.0f, 100.0f, 100.0f, 20.0f), editor.first_text,
                            widgets::kCanIdentifierLength)
          .changed) {
    // Typing drops the old complaint; the text is not checked again until the button is pressed.
    editor.message.reset();
  }
  if (!hardware) {
    widgets::form_label(area, o, 131.0f, 84.0f, i18n::tr("To CAN ID"));
    if (widgets::hex_text_box(area, rect_at(o, 134.0f, 100.0f, 100.0f, 20.0f), editor.second_text,
                              widgets::kCanIdentifierLength)
            .changed) {
      editor.message.reset();
    }
  }
  // The button only opens the library. While it is open a click is ignored, so the search text
  // already typed survives.
  if (widgets::library_button(area, rect_at(o, hardware ? 134.0f : 240.0f, 99.0f, 31.0f, 22.0f)).clicked &&
      !editor.library_search) {
    editor.library_search = std::string{};
    // The page width and the library flag were settled before this panel was drawn, so the library
    // can only appear in another frame.
    area.request_repaint();
  }
  if (hardware) {
    wf::form_check_box(area, rect_at(o, 15.0f, 142.0f, 85.0f, 17.0f), editor.accept, i18n::tr("Accept Filter"));
    wf::form_check_box(area, rect_at(o, 15.0f, 175.0f, 71.0f, 17.0f), editor.extended, i18n::tr("Extended"));
  }
  // The missing upper limit is reported below the "To CAN ID" box at x 134; other messages start
  // at x 15, below the first box.
  const float message_x = editor.message && *editor.message == kAddRangeLimit ? 134.0f : 15.0f;
  widgets::validation_message(area, "filters", {o.x + message_x, o.y + 120.0f}, panel.Min.x, panel.Max.x,
                              editor.message);

  const float strip_top = panel.Max.y - 1.0f - 37.0f;
  area.painter().AddRectFilled({o.x, strip_top}, {o.x + inner_width, strip_top + 37.0f}, wf::rgb(0xFFFFFF));
  const ImVec2 s{o.x, strip_top};
  const bool adding = std::holds_alternative<AddMode>(editor.mode);
  // "Add" and "OK" are the buttons' own words in every language.
  if (panel_button(area, rect_at(s, 153.0f, 6.0f, 58.0f, 23.0f), adding ? "Add" : "OK").clicked) {
    const PressOutcome outcome = press_add(filters, editor, hardware, bus);
    // The flags are accumulated, not assigned: an Active glyph clicked in the grid may already
    // have set changed in this frame.
    changed = changed || outcome.changed;
    close_editor = close_editor || outcome.close_editor;
  }
  // Only a flag is raised here, because editor refers to the object inside the page state and
  // resetting that now would leave the reference dangling.
  if (panel_button(area, rect_at(s, 217.0f, 6.0f, 54.0f, 23.0f), i18n::tr("Close")).clicked) close_editor = true;
}

}  // namespace

CanFilterEditor new_editor() { return CanFilterEditor{}; }

// Both texts are filled whichever kind the filter is, and the flags come from the row, so pressing
// OK at once stores the same identifiers and the same Accept. Library and message start absent.
CanFilterEditor edit_editor(const HardwareFilter& filter, std::size_t row) {
  CanFilterEditor editor;
  editor.mode = EditAt{row};
  editor.first_text = hex_id_text(filter.from_id, 3);
  editor.second_text = hex_id_text(filter.to_id, 3);
  editor.accept = filter.accept != 0;
  editor.extended = filter.extended != 0;
  return editor;
}

// The widths keep the grid's right edge at 265 in each layout: 301 - 36 for the tool strip, 549 -
// 284 for the editor, and 814 - 284 - 265 with the library.
float page_width(bool editor_open, bool library_shown) {
  if (!editor_open) return kGridOnlyWidth;
  return library_shown ? kLibraryWidth : kEditorWidth;
}

// Keeps number equal to the index. Both functions that add or remove entries, press_add and
// delete_selected, call it after changing the list.
void renumber(std::vector<HardwareFilter>& filters) {
  for (std::size_t i = 0; i < filters.size(); ++i) filters[i].number = static_cast<std::uint32_t>(i);
}

std::variant<HardwareFilter, std::string> check_range_filter(std::span<const HardwareFilter> filters,
                                                             const CanFilterEditor& editor) {
  // Blank input is tested before parsing so that an untouched "0x" asks for the missing value
  // instead of complaining about the digits.
  if (strip_hex_prefixes(editor.first_text).empty()) return std::string("Add Starting Range");
  if (strip_hex_prefixes(editor.second_text).empty()) return std::string(kAddRangeLimit);
  const std::optional<std::uint32_t> first = parse_can_id(editor.first_text);
  const std::optional<std::uint32_t> last = parse_can_id(editor.second_text);
  if (!first || !last) return std::string("Enter the CAN IDs in hexadecimal");
  // Equal ends pass, so 0x100 to 0x100 is a range of one identifier.
  if (*first > *last) return std::string("To CAN ID has to be bigger");
  // Testing the last identifier covers both, since the first is known by now to be no larger.
  if (*last > kMaxCanId) return std::string("A CAN ID has at most 29 bits (0x1FFFFFFF)");
  const std::optional<std::size_t> edited = edited_row(editor);
  for (std::size_t i = 0; i < filters.size(); ++i) {
    if (edited && *edited == i) continue;
    // Only an identical pair is a duplicate. Beside a stored 0x100 to 0x200, the overlapping 0x100
    // to 0x1FF is accepted.
    if (filters[i].from_id == *first && filters[i].to_id == *last) {
      return std::string("A filter with this ID was already added");
    }
  }
  HardwareFilter filter;
  filter.accept = 1;
  // An edit starts from the stored record, so the fields that are not assigned below keep their
  // values.
  if (edited && *edited < filters.size()) filter = filters[*edited];
  filter.from_id = *first;
  filter.to_id = *last;
  // Storing switches the filter on, so a row whose Active flag was cleared becomes active again
  // when its edit is accepted.
  filter.enabled = 1;
  filter.reject = 0;
  // A new editor has Accept ticked; an edited one starts from the row's flag.
  filter.accept = editor.accept ? 1 : 0;
  return filter;
}

// Both checks return the same variant, so everything after them is shared by the two modes. On a
// message the list stays untouched and the editor stays open with the typed text.
PressOutcome press_add(std::vector<HardwareFilter>& filters, CanFilterEditor& editor, bool hardware, std::uint8_t bus) {
  const std::optional<std::size_t> edited = edited_row(editor);
  std::variant<HardwareFilter, std::string> result =
      hardware ? check_hardware_filter(filters, editor.first_text, editor.extended, edited, bus)
               : check_range_filter(filters, editor);
  if (auto* message = std::get_if<std::string>(&result)) {
    editor.message = std::move(*message);
    return {};
  }
  HardwareFilter filter = std::get<HardwareFilter>(std::move(result));
  // The hardware check is not given the editor's Accept tick, so it is applied here; the range
  // check has already applied it.
  if (hardware) filter.accept = editor.accept ? 1 : 0;
  if (edited) {
    // The row may have gone since the editor opened; a filter stored at
    // another index would overwrite the wrong one, so nothing is stored.
    if (*edited >= filters.size()) return {.changed = false, .close_editor = true};
    filters[*edited] = std::move(filter);
  } else {
    filters.push_back(std::move(filter));
  }
  // Renumbering comes after the store because an appended record does not carry its index yet, and
  // an edited one is brought back to its own.
  renumber(filters);
  editor.message.reset();
  // After Add the editor stays open with its text for a further filter; pressing Add again
  // unchanged then gives the duplicate message. An accepted edit closes it.
  return {.changed = true, .close_editor = edited.has_value()};
}

// In range mode, picking 0x123 gives the range 0x123 to 0x123, which the user can then widen.
void take_library_pick(CanFilterEditor& editor, const LibraryMessage& picked, bool hardware) {
  editor.first_text = hex_id_text(picked.identifier, 3);
  editor.second_text = editor.first_text;
  // The tick is replaced, not merged, so picking a standard message clears an earlier Extended
  // tick.
  if (hardware) editor.extended = picked.extended;
  editor.message.reset();
}

// The selection itself is not adjusted here. The following rows move up by one, so the same index
// then means the next filter, and filters_page clamps it on the next frame.
bool delete_selected(std::vector<HardwareFilter>& filters, std::optional<std::size_t> selected) {
  if (!selected || *selected >= filters.size()) return false;
  filters.erase(filters.begin() + static_cast<std::ptrdiff_t>(*selected));
  renumber(filters);
  return true;
}

// The column numbers follow the order of kHardwareColumns in filters_form; reordering that table
// means reordering these cases.
void hardware_row(gui::DrawArea& area, const ImRect& cell, std::size_t column, const HardwareFilter& filter) {
  switch (column) {
    case 0:
      cell_icon(area, cell, kHardwareIcon);
      break;
    case 1:
    case 2: {
      // The glyphs only show the flags: a disabled area senses no click.
      gui::DrawArea shown = area;
      shown.disable();
      widgets::check_glyph(shown, cell, (column == 1 ? filter.accept : filter.extended) != 0);
      break;
    }
    default:
      cell_text(area, cell, hex_id_text(filter.from_id, 3));
  }
}

// Reports the click and leaves the flag alone: the filter is const here, and filters_form flips it
// once the grid has finished. The cases follow the order of kRangeColumns.
bool range_row(gui::DrawArea& area, const ImRect& cell, std::size_t column, const HardwareFilter& filter) {
  switch (column) {
    case 0:
      return widgets::check_glyph(area, cell, filter.enabled != 0);
    case 1:
      cell_icon(area, cell, kRangeIcon);
      return false;
    case 2:
      // Two digits are the minimum here, against three in the editor's boxes: identifier 5 shows
      // as 0x05 in the grid and 0x005 when edited.
      cell_text(area, cell, hex_id_text(filter.from_id, 2));
      return false;
    default:
      cell_text(area, cell, hex_id_text(filter.to_id, 2));
      return false;
  }
}

// editor_open and library_shown are the caller's snapshot for this frame and must match the state
// on entry, since width was computed from them. Actions below may change the state, but the layout
// follows only in the next frame.
void filters_form(gui::DrawArea& area, float width, bool editor_open, bool library_shown, bool& changed,
                  bool hardware, std::vector<HardwareFilter>& filters, CanFiltersPageState& state,
                  std::span<const LibraryMessage> library, std::uint8_t bus, bool& close_editor, ImVec2 size) {
  const ImVec2 o = area.cursor();
  area.painter().AddRectFilled(o, {o.x + size.x, o.y + size.y}, wf::rgb(0xFFFFFF));
  float grid_right = width - 36.0f;
  if (editor_open) grid_right = width - kEditorPanelWidth - (library_shown ? kLibraryPanelWidth : 0.0f);
  const ImRect grid_rect{{o.x + 1.0f, o.y + 1.0f}, {o.x + grid_right, o.y + size.y - 1.0f}};

  static constexpr std::array<wf::GridColumn, 4> kHardwareColumns{{
      {.header_text = "", .width = 20.0f},
      {.header_text = "Accept", .width = 45.0f},
      {.header_text = "Extended", .width = 100.0f},
      {.header_text = "CAN ID", .width = 100.0f},
  }};
  static constexpr std::array<wf::GridColumn, 4> kRangeColumns{{
      {.header_text = "Active", .width = 45.0f},
      {.header_text = "", .width = 20.0f},
      {.header_text = "From CAN ID", .width = 100.0f},
      {.header_text = "To CAN ID", .width = 100.0f},
  }};
  // Holds the translated headings while the grid draws from columns, so it has to outlive the
  // data_grid call.
  std::array<std::string, 4> headers;
  std::array<wf::GridColumn, 4> columns = hardware ? kHardwareColumns : kRangeColumns;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!columns[i].header_text.empty()) headers[i] = i18n::tr(columns[i].header_text);
    columns[i].header_text = headers[i];
  }
  wf::GridStyle style;
  style.header_height = 21.0f;
  style.row_height = 22.0f;
  style.selection_back = widgets::kBandColour;
  style.selection_fore = wf::rgb(0x000000);
  // The cell callback only notes the clicked row; the list is changed after the grid has drawn all
  // its cells from it.
  std::optional<std::size_t> toggled;
  wf::data_grid(area, grid_rect, "haldora-grid", hardware ? "filters-hw" : "filters-sw", columns, style,
                filters.size(), state.selected_row, [&](gui::DrawArea& cell_area, const wf::GridCell& cell) {
                  const HardwareFilter& filter = filters[cell.row];
                  if (hardware) {
                    hardware_row(cell_area, cell.rect, cell.column, filter);
                  } else if (range_row(cell_area, cell.rect, cell.column, filter)) {
                    toggled = cell.row;
                  }
                });
  if (toggled && *toggled < filters.size()) {
    filters[*toggled].enabled = filters[*toggled].enabled != 0 ? 0 : 1;
    // The glyph takes the click from the row under it; it is still a click on that row.
    state.selected_row = *toggled;
    changed = true;
  }

  if (!editor_open) {
    const float x = grid_right + 3.0f;
    static constexpr std::array<std::string_view, 3> kImages{"FenwyrApps.PopupForms.FormFilters/btnNew.Image",
                                                             "FenwyrApps.PopupForms.FormFilters/btnEdit.Image",
                                                             "FenwyrApps.PopupForms.FormFilters/btnDelete.Image"};
    static constexpr std::array<float, 3> kTops{8.0f, 47.0f, 84.0f};
    std::array<bool, 3> pressed{};
    // All three buttons are drawn before any press is acted on. Drawing them inside the else-if
    // chain would leave out the later ones in a frame where an earlier one is pressed.
    for (std::size_t i = 0; i < 3; ++i) pressed[i] = image_button(area, rect_at(o, x, kTops[i], 30.0f, 30.0f), kImages[i]).clicked;
    if (pressed[0]) {
      state.editor = new_editor();
    } else if (pressed[1] && state.selected_row && *state.selected_row < filters.size()) {
      state.editor = edit_editor(filters[*state.selected_row], *state.selected_row);
    } else if (pressed[2] && delete_selected(filters, state.selected_row)) {
      changed = true;
    }
    widgets::ok_button(area, rect_at(o, size.x - 9.0f - 75.0f, size.y - 4.0f - 23.0f, 75.0f, 23.0f));
    return;
  }

  // Relies on the early return above: the optional is read without a test, so editor_open must be
  // true only when state.editor holds a value.
  CanFilterEditor& editor = *state.editor;
  const ImRect panel{{o.x + width - kEditorPanelWidth, o.y}, {o.x + width, o.y + size.y}};
  if (library_shown && editor.library_search) {
    const ImRect lib{{panel.Min.x - kLibraryPanelWidth, o.y + 1.0f}, {panel.Min.x, o.y + size.y - 1.0f}};
    // The page's own list comes with the rows kept for it.
    const std::optional<LibraryMessage> picked =
        widgets::kept_library_panel(area, lib, wf::rgb(0x1DA099), kLibraryName, *editor.library_search, library);
    // The pick is taken before the editor panel is drawn, so the boxes show the new identifier in
    // this same frame.
    if (picked) take_library_pick(editor, *picked, hardware);
  }
  editor_panel(area, panel, hardware, editor, filters, bus, changed, close_editor);
}

bool filters_page(gui::DrawArea& area, CanFiltersPageState& state, haldora_model::project::Project& project,
                  std::uint8_t bus) {
  BusSettings* settings = widgets::can_bus_settings(project, bus);
  if (settings == nullptr) return false;
  // The widgets move the area's cursor as they draw: the page's place is
  // taken before them.
  const ImVec2 origin = area.cursor();
  std::vector<HardwareFilter>& filters = settings->hardware_filters;
  // Taken before the first visit can open an editor, so that opening also counts as a change and
  // asks for a repaint at the end.
  const bool was_open = state.editor.has_value();
  // The list is kept with the panel's other memory while the databases
  // stay the same.
  const std::shared_ptr<widgets::LibraryCache> kept = widgets::library_cache(area.context(), kLibraryName);
  std::span<const LibraryMessage> library;
  // The list is fetched only while the library is open. The span owns nothing, and kept stays in
  // scope until the page is drawn.
  if (state.editor && state.editor->library_search) library = widgets::library_messages(*kept, project);
  // The first time the page is shown with an empty list it opens straight in mode Add. Emptying
  // the list later does not reopen the editor.
  if (!state.visited) {
    state.visited = true;
    if (filters.empty()) state.editor = new_editor();
  }
  if (filters.empty()) {
    state.selected_row.reset();
  } else {
    // Keeps the selection on an existing row: with none the first is taken, and after deleting row
    // 2 of three filters it becomes min(2, 1) = 1.
    state.selected_row = std::min(state.selected_row.value_or(0), filters.size() - 1);
  }
  // Read after the first-visit step, so an editor opened there is already laid out at its full
  // width in this frame.
  const bool editor_open = state.editor.has_value();
  const bool library_shown = editor_open && state.editor->library_search.has_value();
  const float width = page_width(editor_open, library_shown);
  const ImVec2 size{width, kPageHeight};
  bool changed = false;
  bool close_editor = false;
  {
    // The body's widgets must not widen the window past the page's size.
    const widgets::LayoutReachGuard reach;
    const wf::FormStyle form(area.context());
    filters_form(area, width, editor_open, library_shown, changed, settings->hardware_filtering != 0, filters, state,
                 library, bus, close_editor, size);
  }
  // The body's widgets have moved the cursor, so it returns to the page's origin before the dummy
  // item reserves exactly the page's size. This happens outside the guard's scope so that the
  // reservation counts.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(size);
  // The drawing code that held a reference into the editor has returned, so it can be destroyed
  // now.
  if (close_editor) state.editor.reset();
  // This frame was drawn at the old width. Opening the editor from the grid, for example, goes
  // from 301 to 549 only with the next one.
  if (state.editor.has_value() != was_open) area.request_repaint();
  return changed;
}

void fill_filter_page(EditorPages& pages) {
  // A page that is already installed is kept, so calling this repeatedly changes nothing.
  if (pages.can_filters) return;
  // Captures nothing: the state, the project and the bus index are looked up again on each call,
  // so the page follows the current selection.
  pages.can_filters = [](app::App& app, gui::DrawArea& area, const BusEditorSelection& selection) {
    return filters_page(area, app.bus_editor.state.can_filters, app.project_window.project, selection.interface_index);
  };
}

}  // namespace haldora::bus_editor::filters
