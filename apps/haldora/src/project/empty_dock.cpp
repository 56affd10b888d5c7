/*
 * Runs while no pane is docked: it writes a checked selection back to the app, then paints a
 * notice if the logger configuration was not loaded. Both checks are pure functions of their
 * arguments, and empty_dock_body alone touches the window state. The selection is checked before
 * the notice is decided, so it is corrected even when nothing is painted.
 */
#include "project/empty_dock.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "haldora/editors/winforms/line_breaks.hpp"
#include "haldora/i18n.hpp"

namespace haldora::project {

using bus_editor::BusEditorSelection;
using haldora_model::project::ProjectInterface;

namespace {

// The pointer leads into project.interfaces, so it holds only until that list changes. Null means
// no interface has both the kind and the index.
const ProjectInterface* find_interface(const haldora_model::project::Project& project,
                                       const BusEditorSelection& selection) {
  const auto found = std::ranges::find_if(project.interfaces, [&](const ProjectInterface& interface) {
    return static_cast<std::uint8_t>(interface.kind) == selection.interface_kind &&
           interface.index == selection.interface_index;
  });
  return found == project.interfaces.end() ? nullptr : &*found;
}

}  // namespace

BusEditorSelection checked_dock_selection(const BusEditorSelection& selection,
                                          const haldora_model::project::Project& project) {
  BusEditorSelection checked = selection;
  if (selection.level == bus_editor::kBusSelection && find_interface(project, selection) == nullptr)
    checked = BusEditorSelection{};
  if (selection.level == bus_editor::kModuleSelection) {
    const ProjectInterface* interface = find_interface(project, selection);
    // The null test must come first, as the right side dereferences. With two databases,
    // element_index 0 and 1 pass and 2 falls back to the default selection.
    if (interface == nullptr || selection.element_index >= interface->databases.size()) checked = BusEditorSelection{};
  }
  return checked;
}

std::optional<std::string> not_loaded_notice(bool configuration_loaded, const haldora_model::project::Project& project,
                                             bool schema_present) {
  if (configuration_loaded || !project.preserved_configuration) return std::nullopt;
  if (!schema_present)
    return std::string(i18n::tr(
        "The logger configuration of this project was not loaded: ZovConfig.xsd was not found next to haldora."));
  return std::string(i18n::tr("The logger configuration of this project was not loaded."));
}

void empty_dock_body(app::App& app, gui::DrawArea& area) {
  ProjectWindowState& window = app.project_window;
  // A reference, so the assignment below changes the app's own selection.
  BusEditorSelection& selection = app.scheme.window.selection;
  selection = checked_dock_selection(selection, window.project);
  const std::optional<std::string> notice =
      not_loaded_notice(window.configuration_loaded, window.project, window.codec != nullptr);
  if (!notice) return;
  ImGui::SetCursorScreenPos(area.cursor());
  // The style's disabled text colour: a quiet note, not an error.
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  editors::winforms::wrapped_text(*notice, area.rect().Max.x);
  ImGui::PopStyleColor();
}

}  // namespace haldora::project
