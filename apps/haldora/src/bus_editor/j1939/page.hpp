#pragma once
// The J1939 page of the bus editor: the grid of one CAN bus's J1939 filters
// with its tool strip, the editor panel that adds and edits filters by up to
// three criteria (source address, destination address, PGN), and the
// library panel from which a PGN is picked. Every change goes straight into
// the project.
//
// The filters are `BusSettings::j1939_filters`. A criterion that is not
// used holds its wildcard value: 0xFFFF for the PGN, 0xFF for an address
// (the record's `source` and `destination`); `enabled` is the row's Active
// flag.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bus_editor/filters/page.hpp"
#include "bus_editor/widgets/library.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/buses.hpp"
#include "haldora_model/project.hpp"

namespace haldora::bus_editor {
struct EditorPages;
}

namespace haldora::bus_editor::j1939 {

using filters::AddMode;
using filters::EditAt;
using filters::EditorMode;
using haldora_model::buses::J1939Filter;

inline constexpr float kPageWidth = 542.0f;
inline constexpr float kPageHeight = 308.0f;
// The grid's side while the editor is open; the editor panel follows it.
// The grid takes what the panel's entries leave free, so that a source
// address and a PGN described together fit the row.
inline constexpr float kOpenGridWidth = 281.0f;
inline constexpr float kEditorPanelWidth = 261.0f;
inline constexpr float kLibraryPanelWidth = 256.0f;
inline constexpr float kToolStripWidth = 36.0f;

inline constexpr std::uint32_t kAnyPgn = 0xFFFF;
inline constexpr std::uint32_t kMaxPgn = 0x3FFFF;
inline constexpr std::uint32_t kAnyAddress = 0xFF;

// One criterion of the editor: its box and its entry text, kept while the
// box is unticked.
struct CriterionField {
  bool ticked = false;
  std::string text = "0x";
  friend bool operator==(const CriterionField&, const CriterionField&) = default;
};

struct J1939FilterEditor {
  EditorMode mode;
  CriterionField source;
  CriterionField destination;
  CriterionField pgn;
  // Present while the library panel shows; its search text.
  std::optional<std::string> library_search;
  std::optional<std::string> message;
};

struct J1939PageState {
  std::optional<std::size_t> selected_row;
  std::optional<J1939FilterEditor> editor;
  bool visited = false;
};

// An editor for `mode`: each criterion of `filter` that is not its wildcard
// is ticked with "0x" and at least two upper-case digits (0x05, 0xFECA);
// the others, and all three without a filter, are unticked with "0x".
J1939FilterEditor open_editor(EditorMode mode, const std::optional<J1939Filter>& filter);

// Reads one criterion: no text (the box unticked) gives `wildcard`; a text
// with nothing but "0x" prefixes gives the label alone; a text that is no
// hex number of one to eight digits (white space around, one "0x"/"0X" and
// one "+" allowed) or one above `maximum` gives "<label>: enter hex 0x0 to
// 0x<maximum>".
std::expected<std::uint32_t, std::string> parse_hex_field(std::optional<std::string_view> text,
                                                          std::string_view label, std::uint32_t maximum,
                                                          std::uint32_t wildcard);

// The row's text: the criteria in use, source, destination, PGN, joined by
// " and " ("Source Address = 0x05 and PGN = 0xF004"); "Any J1939 message"
// when none is.
std::string filter_description(const J1939Filter& filter);

// The PGN a 29-bit identifier carries: data page, PDU format and, for a
// PDU format of 0xF0 or more, the PDU specific byte (else it is the
// destination address and left out). Priority and higher bits are dropped.
std::uint32_t pgn_of_identifier(std::uint32_t identifier);

// What pressing Add (or OK) did.
struct AcceptOutcome {
  bool changed = false;
  bool close_editor = false;
};

// Reads PGN, source and destination in that order; the first failure goes
// into the editor's message and stops. Add appends an active filter and
// keeps the editor; OK overwrites the edited row's criteria, keeping its
// Active flag, and closes it.
AcceptOutcome press_accept(std::vector<J1939Filter>& filters, J1939FilterEditor& editor);

// A message picked in the library: the PGN text becomes the PGN of its
// identifier; the box stays as it was and the message line is dropped.
void take_library_pick(J1939FilterEditor& editor, const LibraryMessage& picked);

// One cell of a grid row; true when its Active glyph was clicked.
bool filter_row(gui::DrawArea& area, const ImRect& cell, std::size_t column, const J1939Filter& filter);

// The page's body, 542 × 308 at the area's cursor. The library list is
// empty unless the library panel shows.
void j1939_form(gui::DrawArea& area, bool editor_open, std::vector<J1939Filter>& filters, J1939PageState& state,
                bool& changed, bool& close_editor, std::span<const LibraryMessage> library);

// Draws the page for CAN bus `bus` of the project and reserves its size in
// the window's layout; true when the filter list changed in this frame.
// Nothing is drawn for a bus that is not in the project.
bool j1939_page(gui::DrawArea& area, J1939PageState& state, haldora_model::project::Project& project,
                std::uint8_t bus);

// Puts the page into the bus editor window's J1939 seam.
void fill_j1939_page(EditorPages& pages);

}  // namespace haldora::bus_editor::j1939
