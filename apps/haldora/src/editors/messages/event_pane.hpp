#pragma once
// The event messages pane of one CAN bus: the single and the repeatable
// diagnostic commands with their tool strip (add, remove, move, import,
// export), the jobs that import and export them, and the question that
// places imported commands.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editors/messages/export_job.hpp"
#include "editors/messages/look.hpp"
#include "haldora/gui/context.hpp"
#include "haldora_model/project.hpp"

namespace haldora::editors::messages {

// Commands an import read, waiting for the user to place them.
struct PendingImport {
  std::vector<OutputMessage> single;
  std::vector<OutputMessage> repeatable;
  std::vector<std::string> descriptions;  // what the reader found wrong, line by line
};

// The pane's state between frames, kept in the toolkit's memory.
struct EventPaneState {
  look::EventList active_list = look::EventList::Single;
  std::optional<std::size_t> selected;
  std::optional<PendingImport> pending_import;
  std::optional<std::string> pending_text;
  file_picker::JobSlot<MessageJobResult> job;
};

// "{single} single and {repeated} repeated command(s) found.", then the
// first 15 problems and how many more there are.
std::string command_count_summary(const PendingImport& import);

// Appends `rows` to `list`, each with the next free uid of the list.
void append_commands(std::vector<OutputMessage>& list, std::vector<OutputMessage> rows);

// A new command of `list`: CAN Standard identifier 1, eight zero bytes,
// period 100, the next free uid of the list.
OutputMessage new_event_message(std::span<const OutputMessage> list);

// The logger configuration stores every command of a module with a
// response time-out of one second, and a single command with five
// attempts, whatever the row held.
inline constexpr std::uint32_t kStoredResponseTimeoutMs = 1000;
inline constexpr std::uint16_t kStoredSingleAttempts = 5;
// Puts those values into the rows, so that the pane shows before a save
// what the project shows after it is opened again.
void hold_stored_response_values(std::vector<OutputMessage>& single, std::vector<OutputMessage>& repeatable);

// The question's text: the summary, then whether to replace or append (in
// Chinese when the UI speaks it).
std::string import_question_text(const PendingImport& import);

// What the pane does with a result of its job.
void apply_job_result(EventPaneState& state, std::expected<MessageJobResult, std::string> result);

// One frame of the pane body. True when the lists changed.
bool event_messages_pane(gui::DrawArea& area, const gui::GuiContextHandle& context, std::vector<OutputMessage>& single,
                         std::vector<OutputMessage>& repeatable, std::string_view project_name,
                         std::string_view bus_label);

// The pane of CAN bus `index` of `project`, or "This project has no
// CAN{index} bus." when the project has no such CAN interface. True when
// the lists changed.
bool event_messages_host(gui::DrawArea& area, const gui::GuiContextHandle& context,
                         haldora_model::project::Project& project, std::uint8_t index);

}  // namespace haldora::editors::messages

namespace haldora::editors::messages::look {

// The stored form as the pane shows it: its own captions and labels, the
// link buttons hidden, the content under the strip, the strip's buttons
// as wide as their captions need.
// Shorter than stored, the two lists share the room under their titles and
// the header row, each keeping two rows; their grids scroll the rest.
designer::FormView event_strip_view(const designer::FormView& stored, gui::DrawArea& area);

// The least height the form is laid out in: the strip, both titles, the
// header row and two rows of each list. A shorter pane scrolls over it.
float event_pane_least_height();

// The form: the tool strip and the three grids, disabled while a job runs
// or an import waits for its answer. Sets `changed` when a list changed.
void event_message_form(EventPaneState& state, std::vector<OutputMessage>& single,
                        std::vector<OutputMessage>& repeatable, std::string_view project_name,
                        std::string_view bus_label, const designer::FormView& view, gui::DrawArea& area,
                        const gui::GuiContextHandle& context, bool& changed);

}  // namespace haldora::editors::messages::look
