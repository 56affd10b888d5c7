#include "project/pickers.hpp"

#include <filesystem>
#include <mutex>
#include <utility>

#include "app/app.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "project/jobs.hpp"

namespace haldora::project::pickers {

void pick_save_as_file(app::App& app, std::optional<ProjectRequest> follow_up, const gui::GuiContextHandle& context,
                       std::uint8_t choice) {
  if (!context) return;
  ProjectWindowState& window = app.project_window;
  const std::string extension = choice == 1 ? "xml" : "zpf";
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  // The filter names are shown as written.
  if (choice == 1) dialog.add_filter("HALDORA Configuration (*.xml)", {"xml"});
  else dialog.add_filter("HALDORA Project (*.zpf)", {"zpf"});
  dialog.set_file_name(window.project.name + "." + extension);
  const std::string label(i18n::tr("Save As"));
  {
    // Read under the record's lock, as the dialog jobs write it.
    const file_picker::SharedRef shared = file_picker::shared_state(*context);
    std::lock_guard lock(shared->label_lock);
    if (shared->busy.load(std::memory_order_acquire) || job_holds_project(app)) return;
  }
  std::optional<file_picker::BusyGuard> guard = file_picker::begin_job(context, label);
  if (!guard) return;
  jobs::JobStart start;
  start.label = label;
  start.holds_project = true;
  start.mode = SnapshotMode::SameProject;
  start.follow_up = std::move(follow_up);
  jobs::start_job(app, std::move(start),
                  [dialog = std::move(dialog), guard = std::move(guard), choice](JobSender& sender) mutable {
                    std::optional<std::filesystem::path> path = file_picker::save_file(std::move(dialog));
                    guard->release();
                    sender.send(JobMessage(ProjectJobResult(job_result::FilePicked{1, choice, std::move(path)})));
                  });
  context->request_repaint();
}

}  // namespace haldora::project::pickers
