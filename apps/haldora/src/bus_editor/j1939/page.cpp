/*
 * Draws the J1939 filter page and turns its entries into filter records. Each frame j1939_page
 * clamps the selection, fetches the library list if it is wanted, and calls j1939_form, which
 * draws the grid, tool strip, library panel and editor panel over the same J1939PageState. The
 * panels report through `changed` and `close_editor`, and the page closes the editor only after
 * the form has returned. Text travels from CriterionField through press_accept and parse_hex_field
 * into the filter vector; open_editor makes the way back. A wildcard value stands for an unticked
 * criterion in both directions.
 */
#include "bus_editor/j1939/page.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "app/app.hpp"
#include "bus_editor/state.hpp"
#include "bus_editor/widgets/check_glyph.hpp"
#include "bus_editor/widgets/form_parts.hpp"
#include "bus_editor/widgets/hex_box.hpp"
#include "bus_editor/widgets/library_cache.hpp"
#include "bus_editor/widgets/validation_message.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/choices.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n.hpp"

namespace haldora::bus_editor::j1939 {

namespace wf = editors::winforms;
using widgets::rect_at;

namespace {

constexpr std::string_view kRowPicture = "FenwyrApps.Forms.FormJ1939/dataGridViewImageColumn1.Image";
constexpr std::string_view kAnyPgnRefused = "The logger reads PGN 0xFFFF as any PGN. Untick PGN, or use an ID filter.";

// The three criteria rows of the editor panel, from the title band's foot.
struct CriterionRow {
  std::string_view caption;
  float box_y;
  float box_width;
  float entry_y;
  float entry_width;
  std::size_t length;
};
// The order source, destination, PGN is shared by three places: this table, the `fields` array in
// editor_panel, and the indices message_row returns. Reordering one alone would tie a caption to
// another criterion's text or put a refusal under the wrong entry.
constexpr std::array<CriterionRow, 3> kRows{{
    {"Source Address", 76.0f, 101.0f, 73.0f, 114.0f, widgets::kJ1939AddressLength},
    {"Destination Address", 116.0f, 120.0f, 113.0f, 114.0f, widgets::kJ1939AddressLength},
    {"PGN", 156.0f, 49.0f, 156.0f, 77.0f, widgets::kPgnLength},
}};
constexpr float kBand = 28.0f;
constexpr float kEntryX = 142.0f;
constexpr float kEntryHeight = 20.0f;

// Two is the least number of digits, not the most: 5 gives "0x05", while 0xF004 gives "0xF004", so
// PGNs go through it too.
std::string two_digit_hex(std::uint32_t value) { return fmt::format("0x{:02X}", value); }

// A wildcard becomes a default field, unticked with "0x", so 0xFFFF as a PGN never shows up as
// text. Any other value is ticked with its hex text.
CriterionField field_of(std::uint32_t value, std::uint32_t wildcard) {
  if (value == wildcard) return {};
  return {true, two_digit_hex(value)};
}

// An unticked box gives nullopt whatever its text holds, which parse_hex_field turns into the
// wildcard. The view points into `field.text`, so it must be used before that text changes.
std::optional<std::string_view> ticked_text(const CriterionField& field) {
  if (!field.ticked) return std::nullopt;
  return std::string_view(field.text);
}

// Which entry a message stands under: 0 source, 1 destination, 2 PGN.
std::size_t message_row(std::string_view message) {
  // The row is told from the message's first word, so the labels in press_accept must go on
  // starting with "Source" and "Destination". Messages starting otherwise, kAnyPgnRefused among
  // them, land under the PGN entry.
  if (message.starts_with("Source")) return 0;
  if (message.starts_with("Destination")) return 1;
  return 2;
}

// Draws the three criteria, the message line and the two buttons. It runs once a frame after any
// library pick was taken, and the buttons come last, so Add or OK reads text typed or picked in
// the same frame. It only raises the two flags and never lowers them, leaving the editor object
// alive for its caller.
void editor_panel(gui::DrawArea& area, const ImRect& panel, J1939FilterEditor& editor,
                  std::vector<J1939Filter>& filters, bool& changed, bool& close_editor) {
  // The title is the record's name and stays as it is in every language.
  const ImVec2 o = widgets::titled_panel(area, panel, "J1939 Filter Type");
  const ImVec2 below{o.x, o.y + kBand};
  std::array<CriterionField*, 3> fields{&editor.source, &editor.destination, &editor.pgn};
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const CriterionRow& row = kRows[i];
    CriterionField& field = *fields[i];
    // The captions are the criteria's own names, shown as written.
    wf::form_check_box(area, rect_at(below, 16.0f, row.box_y, row.box_width, 17.0f), field.ticked, row.caption);
    // An unticked criterion has no entry on screen, but its text stays in the field and comes back
    // when the box is ticked again.
    if (!field.ticked) continue;
    if (widgets::hex_text_box(area, rect_at(below, kEntryX, row.entry_y, row.entry_width, kEntryHeight), field.text,
                              row.length)
            .changed) {
      // Editing any of the entries drops the refusal, even one that concerned another criterion;
      // the next press checks everything afresh.
      editor.message.reset();
    }
  }
  // The library panel only serves the PGN entry, so unticking PGN closes it and discards its
  // search text.
  if (!editor.pgn.ticked) {
    editor.library_search.reset();
  } else if (widgets::library_button(area, rect_at(below, 225.0f, 155.0f, 31.0f, 22.0f)).clicked &&
             !editor.library_search) {
    // An empty string, as opposed to nullopt, is what marks the panel as open. Its list was
    // already decided for this frame, so the panel appears in the next one, hence the repaint
    // request. A click while it is open leaves the search as it is.
    editor.library_search = std::string{};
    area.request_repaint();
  }
  // The message sits at the foot of the entry it concerns: a source refusal gives 73 + 20 = 93
  // below the band. Without a message the PGN row is taken, 156 + 20 = 176.
  const float message_y = kRows[editor.message ? message_row(*editor.message) : 2].entry_y + kEntryHeight;
  widgets::validation_message(area, "j1939", {below.x + kEntryX, below.y + message_y}, panel.Min.x, panel.Max.x,
                              editor.message);

  const ImVec2 strip{o.x, panel.Max.y - 1.0f - 37.0f};
  const bool adding = std::holds_alternative<AddMode>(editor.mode);
  // "Add" and "OK" are the buttons' own words in every language.
  if (widgets::panel_button(area, rect_at(strip, 137.0f, 6.0f, 58.0f, 23.0f), adding ? "Add" : "OK").clicked) {
    // A refusal is stored after the message line was drawn, so it becomes visible with the next
    // frame.
    const AcceptOutcome outcome = press_accept(filters, editor);
    changed = changed || outcome.changed;
    close_editor = close_editor || outcome.close_editor;
  }
  if (widgets::panel_button(area, rect_at(strip, 201.0f, 6.0f, 54.0f, 23.0f), i18n::tr("Close")).clicked) {
    close_editor = true;
  }
}

}  // namespace

// The mode is kept with the entries because press_accept later chooses between appending and
// overwriting by it. The editor holds copies as text, so closing it without accepting leaves the
// filter as it was.
J1939FilterEditor open_editor(EditorMode mode, const std::optional<J1939Filter>& filter) {
  J1939FilterEditor editor;
  editor.mode = mode;
  if (filter) {
    editor.source = field_of(filter->source, kAnyAddress);
    editor.destination = field_of(filter->destination, kAnyAddress);
    editor.pgn = field_of(filter->pgn, kAnyPgn);
  }
  return editor;
}

std::expected<std::uint32_t, std::string> parse_hex_field(std::optional<std::string_view> text,
                                                          std::string_view label, std::uint32_t maximum,
                                                          std::uint32_t wildcard) {
  if (!text) return wildcard;
  // Checked before the range message is made: an entry left at its initial "0x" is answered with
  // the bare label, for example "PGN".
  if (strip_hex_prefixes(*text).empty()) return std::unexpected(std::string(label));
  const std::string refused = fmt::format("{}: enter hex 0x0 to 0x{:X}", label, maximum);
  std::string_view rest = fenwyr_core::unicode::trim(*text);
  // The prefix goes before the sign, so "0x+1F" reads as 0x1F. In "+0x1F" the prefix is not at the
  // front; the number then stops at the "x" and the text is refused.
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) rest.remove_prefix(2);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  // Eight hex digits fill 32 bits exactly, so what passes here cannot overflow `value`. Leading
  // zeros count as digits: "000000005" has nine and is refused.
  if (rest.empty() || rest.size() > 8) return std::unexpected(refused);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, 16);
  // The end check refuses trailing characters, as in "12G", where from_chars succeeds but stops at
  // the "G".
  if (error != std::errc{} || end != rest.data() + rest.size() || value > maximum) return std::unexpected(refused);
  return value;
}

std::string filter_description(const J1939Filter& filter) {
  std::vector<std::string> parts;
  if (filter.source != kAnyAddress) parts.push_back("Source Address = " + two_digit_hex(filter.source));
  if (filter.destination != kAnyAddress) parts.push_back("Dest Address = " + two_digit_hex(filter.destination));
  if (filter.pgn != kAnyPgn) parts.push_back("PGN = " + two_digit_hex(filter.pgn));
  if (parts.empty()) return "Any J1939 message";
  return fmt::format("{}", fmt::join(parts, " and "));
}

// 0x18FECA00 has PDU format 0xFE, so 0x18FECA & 0x1FFFF gives 0xFECA. 0x0CEF2105 has 0xEF, so
// 0x0CEF21 & 0x1FF00 gives 0xEF00 and the destination 0x21 is dropped. The result has at most 17
// bits and so stays below kMaxPgn.
std::uint32_t pgn_of_identifier(std::uint32_t identifier) {
  const std::uint32_t shifted = identifier >> 8;
  const std::uint32_t pdu_format = (identifier >> 16) & 0xFF;
  // Below 0xF0 the PDU specific byte is a destination address, not part of
  // the group's number.
  return pdu_format >= 0xF0 ? (shifted & 0x1FFFF) : (shifted & 0x1FF00);
}

// All three criteria are read before anything is written, so a refusal leaves the list untouched
// and returns both flags false.
AcceptOutcome press_accept(std::vector<J1939Filter>& filters, J1939FilterEditor& editor) {
  const auto pgn = parse_hex_field(ticked_text(editor.pgn), "PGN", kMaxPgn, kAnyPgn);
  if (!pgn) {
    editor.message = pgn.error();
    return {};
  }
  // An unticked PGN also yields 0xFFFF, so the value alone cannot tell "not used" from a typed
  // FFFF; only the ticked one is refused.
  if (editor.pgn.ticked && *pgn == kAnyPgn) {
    editor.message = std::string(kAnyPgnRefused);
    return {};
  }
  // A typed FF equals the address wildcard and is stored just like an unticked box. The maximum of
  // 0xFF also makes the casts to one byte below lossless.
  const auto source = parse_hex_field(ticked_text(editor.source), "Source address", 0xFF, kAnyAddress);
  if (!source) {
    editor.message = source.error();
    return {};
  }
  const auto destination =
      parse_hex_field(ticked_text(editor.destination), "Destination address", 0xFF, kAnyAddress);
  if (!destination) {
    editor.message = destination.error();
    return {};
  }
  AcceptOutcome outcome{.changed = true, .close_editor = false};
  const auto* edit = std::get_if<EditAt>(&editor.mode);
  // The row index was taken when the editor opened, so it is checked against the list's present
  // size before use.
  if (edit != nullptr && edit->row < filters.size()) {
    J1939Filter& filter = filters[edit->row];
    filter.pgn = *pgn;
    filter.source = static_cast<std::uint8_t>(*source);
    filter.destination = static_cast<std::uint8_t>(*destination);
    outcome.close_editor = true;
  } else {
    // An edited row that went meanwhile gets the filter as a new one: the
    // entry is not lost, and OK still closes the editor.
    filters.push_back({.pgn = *pgn,
                       .source = static_cast<std::uint8_t>(*source),
                       .destination = static_cast<std::uint8_t>(*destination),
                       .enabled = 1});
    // True for an edit whose row is gone, false for Add, which stays open with its entries for the
    // next filter.
    outcome.close_editor = edit != nullptr;
  }
  editor.message.reset();
  return outcome;
}

void take_library_pick(J1939FilterEditor& editor, const LibraryMessage& picked) {
  // Only the text is replaced; the value still passes through press_accept, so an identifier whose
  // PGN is 0xFFFF can be picked but is refused on Add or OK.
  editor.pgn.text = two_digit_hex(pgn_of_identifier(picked.identifier));
  editor.message.reset();
}

// Only column 0 can report a click. The caller flips the flag, since this function sees the filter
// as const.
bool filter_row(gui::DrawArea& area, const ImRect& cell, std::size_t column, const J1939Filter& filter) {
  switch (column) {
    case 0:
      return widgets::check_glyph(area, cell, filter.enabled != 0);
    case 1:
      widgets::cell_icon(area, cell, kRowPicture);
      return false;
    default:
      widgets::cell_text(area, cell, filter_description(filter));
      return false;
  }
}

// `editor_open` is the state at the start of the frame and must be true only if `state.editor`
// holds a value, as it is dereferenced on that word. An editor opened by the tool strip is
// therefore drawn from the next frame on.
void j1939_form(gui::DrawArea& area, bool editor_open, std::vector<J1939Filter>& filters, J1939PageState& state,
                bool& changed, bool& close_editor, std::span<const LibraryMessage> library) {
  const ImVec2 o = area.cursor();
  area.painter().AddRectFilled(o, {o.x + kPageWidth, o.y + kPageHeight}, wf::rgb(0xFFFFFF));
  const float left_width = editor_open ? kOpenGridWidth : kPageWidth;
  // With the editor closed the grid ends at 542 - 36 = 506 and the strip fills the rest; with it
  // open there is no strip and the grid has the full 281.
  const float grid_right = editor_open ? left_width : left_width - kToolStripWidth;
  // Fixed here for the whole frame, so the grid and the library panel are never both drawn, even
  // if the search is opened or dropped further down.
  const bool library_shown = editor_open && state.editor->library_search.has_value();

  // The library panel lies over the grid; the grid is not drawn under it,
  // so that no click reaches a row through the panel.
  if (!library_shown) {
    const std::string active = i18n::tr("Active");
    const std::string description = i18n::tr("Description");
    const std::array<wf::GridColumn, 3> columns{{
        {.header_text = active, .width = 45.0f},
        {.header_text = "", .width = 20.0f},
        {.header_text = description, .width = 5.0f, .fill_weight = 1.0f},
    }};
    wf::GridStyle style;
    style.header_height = 23.0f;
    style.row_height = 22.0f;
    style.selection_back = widgets::kBandColour;
    style.selection_fore = wf::rgb(0x000000);
    const ImRect grid_rect{{o.x + 1.0f, o.y + 1.0f}, {o.x + grid_right, o.y + kPageHeight - 1.0f}};
    std::optional<std::size_t> toggled;
    wf::data_grid(area, grid_rect, "haldora-grid", "j1939-filters", columns, style, filters.size(),
                  state.selected_row, [&](gui::DrawArea& cell_area, const wf::GridCell& cell) {
                    if (filter_row(cell_area, cell.rect, cell.column, filters[cell.row])) toggled = cell.row;
                  });
    // The click is only noted while the cells are drawn and applied once the grid is done, so all
    // rows of a frame show the same list.
    if (toggled && *toggled < filters.size()) {
      filters[*toggled].enabled = filters[*toggled].enabled != 0 ? 0 : 1;
      // The glyph takes the click from the row under it; it is still a click on that row.
      state.selected_row = *toggled;
      changed = true;
    }
  }

  if (!editor_open) {
    const float x = grid_right + 3.0f;
    static constexpr std::array<std::string_view, 3> kPictures{"FenwyrApps.Forms.FormJ1939/btnAdd.Image",
                                                               "FenwyrApps.Forms.FormJ1939/btnEdit.Image",
                                                               "FenwyrApps.Forms.FormJ1939/btnDel.Image"};
    static constexpr std::array<float, 3> kTops{9.0f, 45.0f, 80.0f};
    std::array<bool, 3> pressed{};
    for (std::size_t i = 0; i < kPictures.size(); ++i) {
      pressed[i] = widgets::image_button(area, rect_at(o, x, kTops[i], 30.0f, 30.0f), kPictures[i]).clicked;
    }
    // Read after the grid, so a row clicked in this frame already counts. Edit and Delete do
    // nothing without a valid row, as on an empty list.
    const std::optional<std::size_t> row = state.selected_row;
    if (pressed[0]) {
      state.editor = open_editor(AddMode{}, std::nullopt);
    } else if (pressed[1] && row && *row < filters.size()) {
      state.editor = open_editor(EditAt{*row}, filters[*row]);
    } else if (pressed[2] && row && *row < filters.size()) {
      // The selection keeps its index; the next frame clamps it.
      filters.erase(filters.begin() + static_cast<std::ptrdiff_t>(*row));
      changed = true;
    }
    return;
  }

  J1939FilterEditor& editor = *state.editor;
  if (library_shown) {
    // Must come before editor_panel, which resets `library_search` when PGN is unticked; the
    // search text is dereferenced here. The order also lets a pick show in the PGN entry at once.
    const ImRect panel{{o.x + 2.0f, o.y + 1.0f}, {o.x + 2.0f + kLibraryPanelWidth, o.y + kPageHeight - 1.0f}};
    if (const std::optional<LibraryMessage> picked =
            widgets::kept_library_panel(area, panel, wf::rgb(0x1DA099), widgets::kJ1939LibraryName, *editor.library_search,
                                        library)) {
      take_library_pick(editor, *picked);
    }
  }
  const ImRect panel{{o.x + kOpenGridWidth, o.y}, {o.x + kOpenGridWidth + kEditorPanelWidth, o.y + kPageHeight}};
  editor_panel(area, panel, editor, filters, changed, close_editor);
}

// Owns the frame's order: settle the selection, fetch the library, draw, then reserve the layout
// space and close the editor.
bool j1939_page(gui::DrawArea& area, J1939PageState& state, haldora_model::project::Project& project,
                std::uint8_t bus) {
  haldora_model::buses::BusSettings* settings = widgets::can_bus_settings(project, bus);
  if (settings == nullptr) return false;
  // The widgets move the area's cursor as they draw: the page's place is
  // taken before them.
  const ImVec2 origin = area.cursor();
  std::vector<J1939Filter>& filters = settings->j1939_filters;
  // Taken before the first visit may open the editor, so that opening also counts as a switch and
  // requests a repaint below.
  const bool was_open = state.editor.has_value();
  if (!state.visited) {
    state.visited = true;
    // An empty list greets the first visit with an open Add editor. Later visits with the same
    // state leave it closed, even if the list is empty again.
    if (filters.empty()) state.editor = open_editor(AddMode{}, std::nullopt);
  }
  if (filters.empty()) {
    state.selected_row.reset();
  } else {
    // A non-empty list always has a selected row, the first by default. After the last of three
    // rows is deleted, index 2 becomes 1. The empty case is split off above because `size() - 1`
    // would wrap there.
    state.selected_row = std::min(state.selected_row.value_or(0), filters.size() - 1);
  }
  // The list and its rows are kept while the databases and the search stay
  // the same.
  std::span<const LibraryMessage> library;
  // The same condition as `library_shown` in the form, so the list is fetched only in frames that
  // draw the panel.
  if (state.editor && state.editor->library_search) {
    library = widgets::library_messages(*widgets::library_cache(area.context(), widgets::kJ1939LibraryName), project);
  }
  bool changed = false;
  bool close_editor = false;
  {
    const widgets::LayoutReachGuard reach;
    const wf::FormStyle form(area.context());
    // The form look in any host: rows 22 points apart, black text.
    gui::DrawArea page = area;
    wf::apply_form_style(page);
    j1939_form(page, state.editor.has_value(), filters, state, changed, close_editor, library);
  }
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy({kPageWidth, kPageHeight});
  // Waits until the form is done, as the form and editor_panel work on a reference into this
  // optional.
  if (close_editor) state.editor.reset();
  if (state.editor.has_value() != was_open) area.request_repaint();
  return changed;
}

void fill_j1939_page(EditorPages& pages) {
  // A page already set is kept, so repeated calls change nothing. The lambda captures nothing and
  // takes the state and project from the app on each call.
  if (pages.j1939) return;
  pages.j1939 = [](app::App& app, gui::DrawArea& area, const BusEditorSelection& selection) {
    return j1939_page(area, app.bus_editor.state.j1939, app.project_window.project, selection.interface_index);
  };
}

}  // namespace haldora::bus_editor::j1939
