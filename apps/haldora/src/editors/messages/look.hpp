#pragma once
// The message grids of the periodic and event message panes: the periodic
// grid's cells with their forwarding and link-panel columns, storing a
// message's link, the event form's three grids, and the check that undoes
// a change of message type the row's identifiers do not fit.

#include <cstddef>
#include <cstdint>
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
#include "haldora_model/buses.hpp"

namespace haldora::editors::messages {

// The periodic messages of a custom bus and the links of their data.
using PeriodicMessageSet = haldora_model::buses::CustomSettings;

// Stores `link` as the only link of its message: params or channels switch
// the message's Log Tx on; a link with neither but a forwarding range is
// stored as it is; an empty link leaves the message without one.
void store_message_link(PeriodicMessageSet& set, MessageLink link);

// Undoes, row by row, a change of message type that an identifier of the
// row as it was before the edit does not fit (type, identifiers, bit rate
// switch, length and data back to the snapshot's). The text of the last
// such row, or none.
std::optional<std::string> check_type_changes(std::vector<OutputMessage>& list,
                                              std::span<const OutputMessage> snapshot);

}  // namespace haldora::editors::messages

namespace haldora::editors::messages::look {

// What the periodic grid's cells read and write of their pane.
struct PeriodicGrid {
  std::vector<OutputMessage>& messages;
  const std::vector<MessageLink>& links;
  // The uid of the message whose link panel is to open; the pane clears it.
  std::optional<std::uint16_t>& link_request;
};

// One cell of the periodic grid `gridMessages`. True when the row changed.
bool periodic_message_cell(PeriodicGrid& pane, gui::DrawArea& area, const winforms::GridCell& cell,
                           std::string_view column_name);

// `view` with the periodic grid's type column as wide as the widest type
// of the language shown needs (the stored width cuts "CAN Standard");
// `periodic_form_view` lays the pane's grid out so.
designer::FormView with_type_column_fitted(designer::FormView view, gui::DrawArea& area);

designer::lists::BodyRows periodic_message_grid(gui::DrawArea& area, const designer::FormView& view,
                                                PeriodicGrid& pane, std::optional<std::size_t>& selection);

// The event form's column titles and widths that carry their units.
designer::FormView event_column_overrides(designer::FormView view);

enum class EventList : std::uint8_t { Single, Repeatable };

// The header strip and the two command grids of the event form (the view
// with `event_column_overrides` applied). A primary click on a row makes
// its list the active one and selects the row; a refused type change
// becomes `pending_text`. True when a cell changed a row.
bool event_message_grids(gui::DrawArea& area, const designer::FormView& view, EventList& active_list,
                         std::optional<std::size_t>& selected, std::vector<OutputMessage>& single,
                         std::vector<OutputMessage>& repeatable, std::optional<std::string>& pending_text);

}  // namespace haldora::editors::messages::look
