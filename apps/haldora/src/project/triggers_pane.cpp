// The Triggers pane over the project window's project.

#include "project/triggers_pane.hpp"

#include <variant>

#include "app/app.hpp"
#include "bus_editor/editable.hpp"
#include "editors/triggers/pane.hpp"
#include "haldora/common/logger_model.hpp"

namespace haldora::project {

namespace {

namespace tr = editors::triggers;
using haldora_model::project::Project;

// Finds the input settings that the pane is given along with the triggers. An interface of kind
// Channels whose settings hold another alternative is passed over and the search goes on; null
// means none matched. The pointer leads into the project's own interfaces, so it is fetched anew
// for each draw and not kept.
const haldora_model::buses::InputSettings* channels_inputs(const Project& project) {
  for (const auto& interface : project.interfaces) {
    if (interface.kind != haldora_model::buses::InterfaceKind::Channels) continue;
    if (const auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings)) return inputs;
  }
  return nullptr;
}

// Copies the database records into the family only when the generation, the revision or the count
// differs from the last copy. With generation and revision unchanged, a count going from 2 to 3
// still rebuilds the list.
void refresh_databases(tr::TriggersFamily& family, const Project& project, std::uint64_t generation) {
  if (family.generation == generation && family.revision == project.database_revision &&
      family.count == project.dbc_databases.size()) {
    return;
  }
  family.databases.clear();
  family.databases.reserve(project.dbc_databases.size());
  for (const auto& library : project.dbc_databases) family.databases.push_back(library.record);
  family.generation = generation;
  family.revision = project.database_revision;
  family.count = project.dbc_databases.size();
}

}  // namespace

bool draw_triggers_pane(gui::DrawArea& area, tr::TriggersFamily& family, Project& project,
                        std::uint64_t generation, bool editable) {
  if (family.pane_generation != generation) {
    // A wizard or a selection of the project before is no use on this one.
    family.pane = {};
    // Remembered so that the reset happens once per project; otherwise every frame would discard
    // an open wizard.
    family.pane_generation = generation;
  }
  // The condition page is the only reader of the databases.
  if (family.pane.wizard && family.pane.wizard->step == 2) refresh_databases(family, project, generation);

  const common::ModelInputCounts counts = common::model_input_counts();
  tr::WizardLimits limits;
  limits.can_buses = counts.can_buses;
  limits.leds = counts.leds;

  if (editable) {
    bool modified = false;
    tr::show_triggers_pane(area, family.pane,
                           {project.triggers, project.storage, modified, channels_inputs(project), family.databases,
                            limits});
    return modified;
  }
  // Shown as it is; whatever the pane would change goes to copies.
  std::vector<haldora_model::project::ProjectTrigger> triggers;
  // The copies live for this one frame, while the pane state stays the family's own, so an open
  // wizard is still there once editing is allowed again.
  for (const auto& trigger : project.triggers) triggers.push_back(tr::clone_trigger(trigger));
  haldora_model::project::ProjectStorage storage = project.storage;
  bool modified = false;
  gui::DrawArea disabled = area.child(area.rect(), area.make_id("triggers-disabled"));
  disabled.disable();
  tr::show_triggers_pane(disabled, family.pane,
                         {triggers, storage, modified, channels_inputs(project), family.databases, limits});
  // Whatever the pane reported concerns the copies, so the project counts as unchanged.
  return false;
}

void triggers_pane_body(app::App& app, gui::DrawArea& area) {
  ProjectWindowState& window = app.project_window;
  if (draw_triggers_pane(area, app.triggers, window.project, window.generation, bus_editor::project_editable(app))) {
    // The mark is only raised here: a frame without changes leaves an earlier one standing.
    window.project_modified = true;
  }
}

}  // namespace haldora::project
