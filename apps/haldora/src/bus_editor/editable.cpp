/*
 * Tests the codec pointer and the loaded flag first, so the three job queries run only once a
 * project is loaded.
 */
#include "bus_editor/editable.hpp"

#include "app/app.hpp"
#include "project/jobs.hpp"

namespace haldora::bus_editor {

bool project_editable(const app::App& app) {
  const project::ProjectWindowState& window = app.project_window;
  return window.codec != nullptr && window.configuration_loaded && !project::transfer_runs(app) &&
         !project::file_dialog_running(app) && !project::job_holds_project(app);
}

}  // namespace haldora::bus_editor
