#pragma once
// What the Triggers pane keeps between frames and the list operations that
// need no drawing: completing names and sentences, New, Edit and the
// answer to the delete question.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editors/triggers/condition.hpp"
#include "editors/triggers/records.hpp"

namespace haldora::editors::triggers {

struct TriggersPaneState {
  std::optional<TriggerWizardState> wizard;  // none: the wizard is closed
  std::optional<std::size_t> selected;       // at or past the end: none
  std::optional<std::string> message;
  bool delete_question = false;
  LibraryView library;
  // The wizard was open in the last frame (a pane a little too short for it
  // scrolls to its buttons when it opens).
  bool wizard_shown = false;
};

// Every trigger without a name is named "Trigger {position from 1}", every
// trigger without a sentence gets its sentence.
void complete_triggers(std::vector<ProjectTrigger>& triggers);

// The selected trigger, when the selection is inside the list.
std::optional<std::size_t> selected_trigger(const TriggersPaneState& pane, std::span<const ProjectTrigger> triggers);

// Edit works on a selected trigger whose condition the editors can show.
bool edit_offered(const TriggersPaneState& pane, std::span<const ProjectTrigger> triggers);

// New Trigger: a fresh wizard, or the maximum's message.
void new_trigger(TriggersPaneState& pane, std::span<const ProjectTrigger> triggers, std::size_t trigger_maximum,
                 std::uint8_t master_state);

// Edit Trigger: the wizard loaded from the selected trigger.
void edit_trigger(TriggersPaneState& pane, std::span<const ProjectTrigger> triggers, std::uint8_t master_state);

// The delete question answered: on Yes the selected trigger goes (and when
// it wrote to Master, Master starts as the first remaining Master
// trigger's action says, or logging when none is left). Either answer
// clears the selection and the question. Returns whether a trigger went.
bool answer_delete(TriggersPaneState& pane, std::vector<ProjectTrigger>& triggers, ProjectStorage& storage, bool yes);

}  // namespace haldora::editors::triggers
