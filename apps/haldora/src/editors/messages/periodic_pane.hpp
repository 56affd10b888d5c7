#pragma once
// The periodic messages pane: the message list of the project's custom bus
// with its chains and tool strip, the link panel that fills a message's
// data from logger channels and received signals or makes it forward
// frames, and the checks that undo edits the links or identifiers cannot
// take. The pane's state lives in the toolkit's memory between frames.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editors/messages/export_job.hpp"
#include "editors/messages/link_signals.hpp"
#include "editors/messages/look.hpp"
#include "haldora/gui/context.hpp"
#include "haldora_model/project.hpp"

namespace haldora::editors::messages {

// The link panel while it is open: the message it edits and the rows as
// the user has them so far.
struct LinkPanel {
  std::uint16_t uid = 0;
  std::vector<LinkRow> rows;
};

// The pane's state between frames, kept in the toolkit's memory.
struct PeriodicPaneState {
  std::optional<std::size_t> selected;
  bool remove_requested = false;
  std::optional<LinkPanel> link_panel;
  std::optional<std::string> pending_text;
  file_picker::JobSlot<MessageJobResult> job;
};

inline constexpr std::string_view kRemoveQuestion = "Are you sure you want to permanently remove the selected message?";

// What the pane does with a result of its job. True when an import replaced
// the list (every link dropped, nothing selected, the panel closed).
bool apply_periodic_job_result(PeriodicPaneState& state, PeriodicMessageSet& set,
                               std::expected<MessageJobResult, std::string> result);

// Undoes a change of length that a linked value no longer fits (type,
// identifier, bit rate switch, length and data back to the snapshot's).
// The text of the last such message, or none.
std::optional<std::string> check_length_changes(std::vector<OutputMessage>& list,
                                                std::span<const OutputMessage> snapshot,
                                                std::span<const MessageLink> links);

// The row the panel's Add appends: the first channel candidate not linked
// yet (else the first candidate when it is a channel), laid out one bit
// past the highest bit the channel rows take. None when nothing fits.
std::optional<LinkRow> added_link_row(std::span<const LinkRow> rows, std::span<const LinkCandidate> candidates);

// The checks of the panel's OK, in order; the first refusal's text. A
// value of none: the message is gone and nothing is to be stored.
std::expected<std::optional<MessageLink>, std::string> checked_link(std::span<const LinkRow> rows,
                                                                    std::span<const OutputMessage> messages,
                                                                    std::uint16_t uid, bool zoz);

// Step 6 of a frame: draws the form over the state and the set, setting
// the changed flag when it changed the set.
using PeriodicFormFn = std::function<void(PeriodicPaneState&, PeriodicMessageSet&, bool& changed)>;

// One frame of the pane around `form`: the state read, the list relinked,
// the job polled, the snapshot taken and the selection fixed before it;
// the identifier and length checks, the removal question and the pending
// text after it, then the state written back. True when the set changed.
bool periodic_pane_frame(gui::DrawArea& area, PeriodicMessageSet& set, const PeriodicFormFn& form);

// The same frame with the pane's own form, over the sources the link panel
// offers.
bool periodic_messages_pane(gui::DrawArea& area, const gui::GuiContextHandle& context, PeriodicMessageSet& set,
                            std::span<const LinkCandidate> candidates);

// The sources the project offers a link: the Channels interface's inputs,
// the signals of the CAN buses' databases, then all frames of each CAN bus.
std::vector<LinkCandidate> periodic_link_candidates(const haldora_model::project::Project& project);

// The pane over the project's first custom bus, or "This project has no
// Custom bus." when it has none. True when the set changed.
bool periodic_messages_host(gui::DrawArea& area, const gui::GuiContextHandle& context,
                            haldora_model::project::Project& project);

}  // namespace haldora::editors::messages

namespace haldora::editors::messages::look {

// The stored form as the pane lays it out: captions and column widths with
// their units, the content under the strip, and, while `panel_open`, the
// link panel at the right with the message grid in what remains.
designer::FormView periodic_form_view(const designer::FormView& stored, gui::DrawArea& area, bool panel_open);

}  // namespace haldora::editors::messages::look
