#pragma once
// The linked-source grid of a periodic message: one row per value written
// into the message's data, or one forwarding row when the message forwards
// frames received on another bus. Its cells: the row's picture, the source
// list, and the start bit and bit count of a value. Also the texts that
// describe a row, which the periodic grid shows too.
//
// These texts are composed from the row and shown in English.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editors/messages/grid_rows.hpp"
#include "editors/messages/list_operations.hpp"
#include "haldora/editors/designer/form.hpp"
#include "haldora/editors/winforms/data_grid.hpp"
#include "haldora/gui/draw_area.hpp"

namespace haldora::editors::messages {

// One entry of the source list: what it shows and the complete row it
// makes.
struct LinkCandidate {
  std::string text;
  LinkRow row;
};

inline constexpr std::string_view kZozForwardingRefusal =
    "Not available on the KOLVEN Zoz: CAN frame forwarding (gateways) does not work on its firmware.";

// Forwarding rows are equal by bus, identifier range and identifier kind;
// channel rows by their source alone (its variant and payload); a
// forwarding row never equals a channel row.
bool link_rows_equal(const LinkRow& a, const LinkRow& b);

// "All frames from CAN 1", "Frames 0x123 from CAN 0", or a channel's source
// text.
std::string link_row_text(const LinkRow& row);
// What a row does, for the pointer resting on it.
std::string link_row_hover_text(const LinkRow& row);

// The shortest decimal text that reads back to the same number, as
// Python's repr writes it, without a trailing ".0" ("1", "0.1", "1e-07").
std::string shortest_decimal(double value);

// Makes `row` the candidate's row: a forwarding row as it is; a channel
// row laid out for its source, keeping the start bit of a channel row and
// starting at bit 0 after a forwarding row.
void apply_link_candidate(LinkRow& row, const LinkCandidate& candidate);

// Whether the connected logger is a Zoz, which cannot forward frames.
bool zoz_connected();

// One cell of the linked-source grid, by its column's stored name. True
// when the row changed.
bool link_signal_cell(gui::DrawArea& area, const winforms::GridCell& cell, std::string_view column_name, LinkRow& row,
                      std::span<const LinkCandidate> candidates);

// The grid `gridSignals` of the periodic form over the working rows.
designer::lists::BodyRows link_signals_grid(gui::DrawArea& area, const designer::FormView& view,
                                            std::vector<LinkRow>& rows, std::span<const LinkCandidate> candidates,
                                            std::optional<std::size_t>& selection);

}  // namespace haldora::editors::messages
