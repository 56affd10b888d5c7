// The message grids of the periodic and event message panes.

#include "editors/messages/look.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <set>
#include <string>

#include "editors/messages/link_signals.hpp"
#include "editors/messages/message_cell.hpp"
#include "editors/messages/rows.hpp"
#include "haldora/editors/winforms.hpp"
#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/painting.hpp"
#include "haldora/i18n.hpp"

namespace haldora::editors::messages {

// Draws the periodic and event message grids and keeps their rows and links consistent. In the
// periodic pane, each cell passes through periodic_cell, which handles forwarding and the link
// button itself and leaves the rest to message_cell. In the event pane, command_grid copies its
// list, lets the cells edit it in place, then has check_type_changes undo type changes that do not
// fit. Links are found by message uid; storing one first erases every link of that uid, so at most
// one remains. Drawing holds pointers into the link list, which must therefore not change during a
// pass.
void store_message_link(PeriodicMessageSet& set, MessageLink link) {
  std::erase_if(set.links, [&](const MessageLink& l) { return l.message_uid == link.message_uid; });
  if (!link.params.empty() || !link.channels.empty()) {
    const auto message = std::find_if(set.messages.begin(), set.messages.end(),
                                      [&](const OutputMessage& m) { return m.uid == link.message_uid; });
    if (message != set.messages.end()) message->log_tx = true;
    set.links.push_back(std::move(link));
  } else if (link.gateway) {
    set.links.push_back(std::move(link));
  }
}

std::optional<std::string> check_type_changes(std::vector<OutputMessage>& list,
                                              std::span<const OutputMessage> snapshot) {
  std::optional<std::string> text;
  // Rows are compared by position, so those beyond the shorter list are skipped, and the uid test
  // below skips a position that now holds another message.
  const std::size_t n = std::min(list.size(), snapshot.size());
  for (std::size_t i = 0; i < n; ++i) {
    OutputMessage& row = list[i];
    const OutputMessage& before = snapshot[i];
    if (row.uid != before.uid || row.can_msg_type == before.can_msg_type) continue;
    // Judged on the identifiers as typed: the cell may already have cut
    // the identifier to the new type's limit.
    const std::uint32_t limit = identifier_limit(row.can_msg_type);
    std::optional<std::uint32_t> offending;
    // Only the first identifier that does not fit is reported, can_id before rx_ident. A row that
    // had can_id 0x18FEF1 and is switched to Standard exceeds 0x7FF and is refused.
    if (before.can_id > limit) {
      offending = before.can_id;
    } else if (before.rx_ident > limit) {
      offending = before.rx_ident;
    }
    if (!offending) continue;
    // Composed before the row is restored, since it depends on the new type. A later refused row
    // replaces the text, so one message stands for all of them.
    text = has_extended_ids(row.can_msg_type)
               ? fmt::format("Identifier 0x{:X} does not fit an Extended frame (0x1FFFFFFF at most). Change the "
                             "identifier first.",
                             *offending)
               : fmt::format("Identifier 0x{:X} does not fit a Standard frame (0x7FF at most). Change the identifier "
                             "first, or keep Extended.",
                             *offending);
    // These fields go back together, so the old type never stands beside an identifier cut to the
    // new type's limit.
    row.can_msg_type = before.can_msg_type;
    row.can_id = before.can_id;
    row.rx_ident = before.rx_ident;
    row.brs = before.brs;
    row.dlc = before.dlc;
    row.data = before.data;
  }
  return text;
}

}  // namespace haldora::editors::messages

namespace haldora::editors::messages::look {
namespace {

namespace wf = winforms;
using haldora::i18n::tr;

constexpr std::string_view kAdvancedPicture = "FenwyrApps.Forms.FormMessages/colAdvanced.Image";

// Read-only, so it always returns false. The row number in the id keeps the hover areas of
// different rows apart.
bool forwarding_identifier_cell(gui::DrawArea& area, const winforms::GridCell& cell, const GatewayRange& gateway) {
  wf::fill_rect(area, cell.rect, wf::rgb(0xD3D3D3), 0.0f);
  draw_cell_text(area, cell, id_range_label(gateway));
  const gui::Response hover =
      gui::interact(area, cell.rect, area.make_id("gateway", static_cast<std::uint64_t>(cell.row)), gui::Sense::Hover);
  wf::hover_tooltip(hover, link_row_hover_text(LinkRow(gateway)));
  return false;
}

void advanced_cell(gui::DrawArea& area, const winforms::GridCell& cell, const OutputMessage& message,
                   std::optional<std::uint16_t>& link_request) {
  wf::ButtonStyle style;
  style.image = kAdvancedPicture;
  const gui::Response response = wf::button(area, style, cell.rect);
  wf::hover_tooltip(response, tr("Link logger channels into the data, or forward received frames"));
  // Stores the uid rather than the row index, which matches how links refer to their message. The
  // panel is not opened here.
  if (response.clicked) link_request = message.uid;
}

// Header texts are written as the stored form writes texts, in quotes.
struct Override {
  std::string_view property;
  std::string_view text;
  // The same property text is set on each of these three controls.
  std::array<std::string_view, 3> controls;
};
// The texts are literals because a view's overrides borrow them; text with a shorter life would
// leave the view dangling.
constexpr std::array<Override, 4> kEventOverrides = {{
    {"HeaderText", "\"Delay (ms)\"", {"dataGridViewTextBoxColumn10", "colDelay", "colRepDelay"}},
    {"Width", "68", {"dataGridViewTextBoxColumn10", "colDelay", "colRepDelay"}},
    {"HeaderText", "\"Time Out (ms)\"", {"dataGridViewTextBoxColumn11", "colTimeOut", "colRepTImeout"}},
    {"Width", "90", {"dataGridViewTextBoxColumn11", "colTimeOut", "colRepTImeout"}},
}};

// One command grid: its list checked against the snapshot taken before it
// drew, a primary click making its list the active one.
bool command_grid(gui::DrawArea& area, const designer::FormView& view, std::string_view grid, EventList list_kind,
                  std::vector<OutputMessage>& list, EventList& active_list, std::optional<std::size_t>& selected,
                  std::optional<std::string>& pending_text) {
  // Must be copied before the grid draws, because the cells edit `list` directly and the old
  // identifiers would be lost.
  const std::vector<OutputMessage> snapshot = list;
  // The grid writes its selection on any click; only a primary click
  // moves the pane's.
  std::optional<std::size_t> shown = active_list == list_kind ? selected : std::nullopt;
  const designer::lists::BodyRows rows = designer::lists::grid_body_rows(
      area, view, grid, list.size(), shown,
      [&](gui::DrawArea& cell_area, const winforms::GridCell& cell, std::string_view column) {
        return message_cell(cell_area, cell, column, list[cell.row], true, true);
      });
  // Assigned only when there is a text, so a message from the other grid or an earlier pass is not
  // wiped.
  if (auto text = check_type_changes(list, snapshot)) pending_text = std::move(text);
  if (rows.response.clicked_row) {
    // The list and the selection change together, as `selected` is an index into whichever list is
    // active.
    active_list = list_kind;
    selected = rows.response.clicked_row;
  }
  // Reflects the drawing, which came before the check, so it can be true even when a type change
  // was undone.
  return rows.changed;
}

}  // namespace

namespace {

// Returns a pointer into pane.links, valid only while that vector is unchanged, or null for a
// message without a link.
const MessageLink* link_of(const PeriodicGrid& pane, std::uint16_t uid) {
  const auto link =
      std::find_if(pane.links.begin(), pane.links.end(), [&](const MessageLink& l) { return l.message_uid == uid; });
  return link != pane.links.end() ? &*link : nullptr;
}

bool periodic_cell(PeriodicGrid& pane, gui::DrawArea& area, const winforms::GridCell& cell,
                   std::string_view column_name, const MessageLink* link) {
  OutputMessage& message = pane.messages[cell.row];
  // Linked channels or forwarded frames fill the data.
  const bool data_editable = link == nullptr || (link->params.empty() && link->channels.empty() && !link->gateway);
  // Must come before message_cell, which would otherwise offer the message's own identifier for
  // editing although forwarded frames keep theirs.
  if (column_name == "colIdent" && link != nullptr && link->gateway) {
    return forwarding_identifier_cell(area, cell, *link->gateway);
  }
  if (column_name == "colAdvanced") {
    advanced_cell(area, cell, message, pane.link_request);
    return false;
  }
  return message_cell(area, cell, column_name, message, data_editable, false);
}

}  // namespace

bool periodic_message_cell(PeriodicGrid& pane, gui::DrawArea& area, const winforms::GridCell& cell,
                           std::string_view column_name) {
  // Searches the links for this one cell; periodic_message_grid avoids the repeated search by
  // passing the link itself.
  return periodic_cell(pane, area, cell, column_name, link_of(pane, pane.messages[cell.row].uid));
}

namespace {

// A width as the text a view's override borrows: kept for the program's
// life (a handful of widths, one per language and font).
std::string_view lasting_width_text(int width) {
  static std::mutex guard;
  // A std::set never moves its elements when it grows, so views handed out earlier stay valid; a
  // vector of strings would not ensure that. The lock covers calls from several threads.
  static std::set<std::string, std::less<>> texts;
  const std::lock_guard lock(guard);
  // A width already stored yields the existing text, so repeated calls add nothing.
  return *texts.insert(std::to_string(width)).first;
}

}  // namespace

designer::FormView with_type_column_fitted(designer::FormView view, gui::DrawArea& area) {
  // A grid wider than its place scrolls sideways.
  float stored = -1.0f;
  for (const auto& c : designer::grid_columns(view, "gridMessages"))
    if (c.name == "colType") stored = c.column.width;
  // Rounded up, because the cast to int below drops the fraction: 101.2 needs 102, not 101.
  const float needed = std::ceil(type_cell_width(area));
  // The column is only ever widened. `stored` stays at -1 when the view has no such column, and
  // the view is then returned as it came.
  if (stored >= 0.0f && stored < needed) {
    view = designer::with_property_text(std::move(view), "colType", "Width",
                                        lasting_width_text(static_cast<int>(needed)));
  }
  return view;
}

designer::lists::BodyRows periodic_message_grid(gui::DrawArea& area, const designer::FormView& view,
                                                PeriodicGrid& pane, std::optional<std::size_t>& selection) {
  // A row's cells come one after another: its link is looked up once for
  // them all, not once a cell over the whole link list.
  std::optional<std::pair<std::size_t, std::uint16_t>> looked_up;
  const MessageLink* link = nullptr;
  return designer::lists::grid_body_rows(
      area, view, "gridMessages", pane.messages.size(), selection,
      [&](gui::DrawArea& cell_area, const winforms::GridCell& cell, std::string_view column) {
        const std::uint16_t uid = pane.messages[cell.row].uid;
        // Both the row and the uid must match for the link to be reused. The empty optional forces
        // a search for the first cell, and a null link is remembered like any other.
        if (!looked_up || looked_up->first != cell.row || looked_up->second != uid) {
          link = link_of(pane, uid);
          looked_up.emplace(cell.row, uid);
        }
        return periodic_cell(pane, cell_area, cell, column, link);
      });
}

designer::FormView event_column_overrides(designer::FormView view) {
  for (const auto& o : kEventOverrides) {
    // The view is moved through each step, so every override builds on the ones before it.
    for (std::string_view control : o.controls) view = designer::with_property_text(std::move(view), control, o.property, o.text);
  }
  return view;
}

bool event_message_grids(gui::DrawArea& area, const designer::FormView& view, EventList& active_list,
                         std::optional<std::size_t>& selected, std::vector<OutputMessage>& single,
                         std::vector<OutputMessage>& repeatable, std::optional<std::string>& pending_text) {
  // The header strip has no rows and nothing to select, but the grid call still needs a selection
  // to write to.
  std::optional<std::size_t> no_rows;
  (void)designer::lists::grid_body_rows(area, view, "gridHeaders", 0, no_rows);
  bool changed = command_grid(area, view, "gridMessages", EventList::Single, single, active_list, selected, pending_text);
  // Uses |= rather than a short-circuiting ||, so the second grid is drawn even after a change in
  // the first. A click in the first grid has already moved active_list, so this one draws without
  // a selection in the same pass; a click here shows in the first grid only at the next drawing.
  changed |= command_grid(area, view, "gridRepeat", EventList::Repeatable, repeatable, active_list, selected,
                          pending_text);
  return changed;
}

}  // namespace haldora::editors::messages::look
