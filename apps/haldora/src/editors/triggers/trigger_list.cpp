// The Triggers pane's list operations.

#include "editors/triggers/trigger_list.hpp"

#include <algorithm>

#include "editors/triggers/operands.hpp"

namespace haldora::editors::triggers {

// Holds the operations behind the Triggers pane, working on its TriggersPaneState and the
// project's list. New and Edit put a working record into pane.wizard, and the pane's message is
// cleared when one opens. Edit and Delete go through selected_trigger, so a selection left past
// the end of a shortened list counts as none.
void complete_triggers(std::vector<ProjectTrigger>& triggers) {
  for (std::size_t i = 0; i < triggers.size(); ++i) {
    ProjectTrigger& t = triggers[i];
    if (!t.name) t.name = "Trigger " + std::to_string(i + 1);
    if (!t.description) t.description = operands::describe_trigger(t);
  }
}

std::optional<std::size_t> selected_trigger(const TriggersPaneState& pane, std::span<const ProjectTrigger> triggers) {
  if (pane.selected && *pane.selected < triggers.size()) return pane.selected;
  return std::nullopt;
}

bool edit_offered(const TriggersPaneState& pane, std::span<const ProjectTrigger> triggers) {
  const auto at = selected_trigger(pane, triggers);
  // A trigger with a custom condition is not offered.
  return at && triggers[*at].custom_condition == 0;
}

void new_trigger(TriggersPaneState& pane, std::span<const ProjectTrigger> triggers, std::size_t trigger_maximum,
                 std::uint8_t master_state) {
  if (triggers.size() >= trigger_maximum) {
    pane.message = "You have reached the maximum allowed triggers";
    return;
  }
  pane.wizard = new_trigger_row(triggers.size(), master_state);
  pane.message.reset();
}

void edit_trigger(TriggersPaneState& pane, std::span<const ProjectTrigger> triggers, std::uint8_t master_state) {
  if (!edit_offered(pane, triggers)) return;
  // edit_offered has already checked the selection, so it can be dereferenced and lies inside the
  // list.
  pane.wizard = wizard_state_from_trigger(triggers, *pane.selected, master_state);
  pane.message.reset();
}

bool answer_delete(TriggersPaneState& pane, std::vector<ProjectTrigger>& triggers, ProjectStorage& storage, bool yes) {
  bool removed = false;
  if (const auto at = selected_trigger(pane, triggers); yes && at) {
    // Read before the erase, after which this position holds the next trigger or none.
    const bool on_master = triggers[*at].partition_id == 0;
    triggers.erase(triggers.begin() + static_cast<std::ptrdiff_t>(*at));
    removed = true;
    if (on_master) {
      const auto first = std::find_if(triggers.begin(), triggers.end(),
                                      [](const ProjectTrigger& t) { return t.partition_id == 0; });
      storage.initial_enable_state = first == triggers.end() ? kLogging : first->action;
    }
  }
  // Cleared on No as well; after a removal the old index would point at the following trigger.
  pane.selected.reset();
  pane.delete_question = false;
  return removed;
}

}  // namespace haldora::editors::triggers
