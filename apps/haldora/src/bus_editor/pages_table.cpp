// The pages of the bus editor window that this family draws itself.

#include "app/app.hpp"
#include "bus_editor/lin_page.hpp"
#include "bus_editor/schedule/schedule.hpp"
#include "bus_editor/state.hpp"
#include "bus_editor/summary.hpp"
#include "project/library/side_panes.hpp"

namespace haldora::bus_editor {

// The entries capture nothing and receive the App on each call, because this table is the default
// value of a BusEditorFields member and so may be built before the App is complete. Entries not
// set here stay empty and can be filled later, as connect_hooks does.
EditorPages bus_editor_pages() {
  EditorPages pages;
  pages.summary = [](app::App& app, gui::DrawArea& area) { summary_text(area, app.project_window.project); };
  pages.lin_page = [](app::App& app, gui::DrawArea& area, const BusEditorSelection& selection) {
    return lin_bus_page(area, app.bus_editor.state, app.project_window.project, selection.interface_index);
  };
  pages.lin_schedules = [](app::App& app, gui::DrawArea& area, const BusEditorSelection& selection,
                           bool& ldf_request) {
    const schedule::ScheduleOutcome outcome = schedule::show_schedule_form(
        area, app.bus_editor.state.lin_schedule_page, app.project_window.project, selection.interface_index);
    // The flag is raised but never cleared here, so a request the caller already holds survives;
    // the return value reports project changes alone.
    if (outcome.load_ldf) ldf_request = true;
    return outcome.changed;
  };
  pages.open_lin_database_picker = [](app::App& app) { project::library::pick_database_files(app, true); };
  return pages;
}

}  // namespace haldora::bus_editor
