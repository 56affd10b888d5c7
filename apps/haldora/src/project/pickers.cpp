/*
 * Opens native file dialogs for the project window on worker jobs and carries what was chosen back
 * to the frame. There are two routes. Open, save-as, library and export dialogs go through
 * run_file_dialog, whose worker turns the choice into a FilePicked and sends it as a job message.
 * The two logger-configuration dialogs share one slot, app.config_file_job, which
 * apply_config_file_choice polls to start a send or a save. Callers without a GUI context get no
 * dialog.
 */
#include "project/pickers.hpp"

#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "cloud_windows/windows.hpp"
#include "device/panel.hpp"
#include "device/transfer.hpp"
#include "haldora/i18n.hpp"
#include "library/pane.hpp"
#include "project/jobs.hpp"
#include "project/send.hpp"

namespace haldora::project::pickers {

namespace {

// What the dialog chose, in the form its purpose answers with.
ProjectJobResult picked(const PickerRequest& request, file_picker::FileDialog dialog) {
  // The picked value starts as an absent path; the branches below replace it with the form that
  // belongs to the purpose.
  job_result::FilePicked result{request.purpose, request.flag, std::optional<std::filesystem::path>{}};
  if (request.kind == DialogKind::OpenMany) {
    // Library files chosen together each ask for their bus assignment in
    // turn, as a file chosen alone does.
    const std::uint8_t ask = request.purpose == 2 ? 1 : 0;
    // A cancelled dialog leaves this list empty, and the empty list is still the answer.
    job_result::FilePicked::Many many;
    if (auto paths = file_picker::pick_files(std::move(dialog)))
      for (auto& path : *paths) many.emplace_back(std::move(path), ask);
    result.picked = std::move(many);
    return result;
  }
  std::optional<std::filesystem::path> path = request.kind == DialogKind::SaveOne
                                                  ? file_picker::save_file(std::move(dialog))
                                                  : file_picker::pick_file(std::move(dialog));
  // Purpose 2 answers with a list even for a single file, so its receiver meets one form for both
  // dialog kinds. Choosing one file gives a list of one pair with ask 1, and cancelling gives an
  // empty list.
  if (request.purpose == 2) {
    // One library file asks for its bus assignment once imported.
    job_result::FilePicked::Many one;
    if (path) one.emplace_back(std::move(path), std::uint8_t{1});
    result.picked = std::move(one);
  } else {
    result.picked = std::move(path);
  }
  return result;
}

}  // namespace

// Runs in two steps: a test under the shared record's lock, then the claim of the busy slot
// through begin_job. When either refuses, the request is destroyed here along with its follow-up,
// so a caller that must keep the follow-up has to act on the false.
bool run_file_dialog(app::App& app, const gui::GuiContextHandle& context, file_picker::FileDialog dialog,
                     PickerRequest request) {
  if (!context) return false;
  {
    // Read under the record's lock, as the dialog jobs write it.
    const file_picker::SharedRef shared = file_picker::shared_state(*context);
    std::lock_guard lock(shared->label_lock);
    if (shared->busy.load(std::memory_order_acquire) || job_holds_project(app)) return false;
  }
  // The test above does not reserve anything, since its lock ends with the block. The slot is
  // taken here, and this call can still come back empty.
  std::optional<file_picker::BusyGuard> guard = file_picker::begin_job(context, request.label);
  if (!guard) return false;
  jobs::JobStart start;
  start.label = request.label;
  start.holds_project = true;
  start.mode = SnapshotMode::SameProject;
  // The follow-up moves into the job's start data before the rest of the request moves into the
  // worker. The worker must therefore not use request.follow_up; picked reads just the purpose,
  // flag and kind.
  start.follow_up = std::move(request.follow_up);
  jobs::start_job(app, std::move(start),
                  [dialog = std::move(dialog), guard = std::move(guard), request = std::move(request)](
                      JobSender& sender) mutable {
                    ProjectJobResult result = picked(request, std::move(dialog));
                    // The slot is freed before the answer is sent, so whoever handles the answer
                    // can open another dialog without finding this one still busy.
                    guard->release();
                    sender.send(JobMessage(std::move(result)));
                  });
  context->request_repaint();
  return true;
}

bool pick_project_file(app::App& app, const gui::GuiContextHandle& context) {
  if (!context) return false;
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  dialog.add_filter(std::string(i18n::tr("HALDORA Files (*.xml; *.zpf)")), {"zpf", "xml"});
  dialog.set_title(std::string(i18n::tr("Open Project")));
  // The title and filter are translated for the dialog, while the label stays English because it
  // names the job.
  return run_file_dialog(app, context, std::move(dialog), {0, DialogKind::OpenOne, 0, "Open Project", std::nullopt});
}

void pick_save_as_file(app::App& app, std::optional<ProjectRequest> follow_up, const gui::GuiContextHandle& context,
                       std::uint8_t choice) {
  if (!context) return;
  // Choice 1 means XML and every other value falls to the project format. A project named "Bench"
  // is proposed as "Bench.xml" for choice 1 and "Bench.zpf" for choice 0.
  const std::string extension = choice == 1 ? "xml" : "zpf";
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  // The filter names are shown as written.
  if (choice == 1) dialog.add_filter("HALDORA Configuration (*.xml)", {"xml"});
  else dialog.add_filter("HALDORA Project (*.zpf)", {"zpf"});
  dialog.set_file_name(app.project_window.project.name + "." + extension);
  // The result is not passed on, so when no dialog starts the follow-up ends here and the caller
  // is not told.
  run_file_dialog(app, context, std::move(dialog),
                  {1, DialogKind::SaveOne, choice, "Save As", std::move(follow_up)});
}

bool pick_library_files(app::App& app, const gui::GuiContextHandle& context, bool several) {
  if (!context) return false;
  return run_file_dialog(app, context, haldora::library::import_dialog(*context),
                         {2, several ? DialogKind::OpenMany : DialogKind::OpenOne, std::uint8_t(several ? 1 : 0),
                          "Import DBC", std::nullopt});
}

bool pick_export_file(app::App& app, const gui::GuiContextHandle& context, bool zvc) {
  if (!context) return false;
  const std::string extension = zvc ? "zvc" : "xml";
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  // The filter names are shown as written.
  dialog.add_filter("HALDORA Configuration(*." + extension + ")", {extension});
  dialog.set_file_name(app.project_window.project.name + "." + extension);
  return run_file_dialog(app, context, std::move(dialog),
                         {3, DialogKind::SaveOne, std::uint8_t(zvc ? 1 : 0), "Export", std::nullopt});
}

void pick_run_from_file(app::App& app, const gui::GuiContextHandle& context, app::LinkHandle link) {
  if (!context) return;
  // The send's input is gathered now, before the dialog opens, together with the generation it
  // belongs to. A filled input is also what later marks this choice as a send.
  ConfigFileData data{app.project_window.generation, gather_job_input(app, link), nullptr};
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  dialog.add_filter(std::string(i18n::tr("XML, ZVC Files (*.xml;*.zvc)")), {"xml", "zvc"});
  file_picker::spawn_config_file_job(app.config_file_job, context, std::move(data), std::move(dialog));
}

void pick_logger_config_file(app::App& app, const gui::GuiContextHandle& context, app::LinkHandle link) {
  if (!context) return;
  // The input is left empty on purpose: apply_config_file_choice reads that as a save and uses the
  // link.
  ConfigFileData data{app.project_window.generation, std::nullopt, std::move(link)};
  file_picker::FileDialog dialog = file_picker::new_dialog(*context);
  dialog.add_filter(std::string(i18n::tr("HALDORA Configuration(*.zvc)")), {"zvc"});
  file_picker::spawn_config_file_job_2(app.config_file_job, context, std::move(data), std::move(dialog));
}

void apply_config_file_choice(app::App& app) {
  auto polled = file_picker::poll_job_text(app.config_file_job, app.context.get());
  // No answer yet, so the next frame asks again.
  if (!polled) return;
  if (!polled->has_value()) {
    // The dialog's worker stopped without an answer.
    set_status_error(app, std::move(polled->error()));
    return;
  }
  file_picker::ConfigFileChoice<ConfigFileData> choice = std::move(polled->value());
  // A missing path means the dialog was cancelled. A generation mismatch means the project changed
  // while it was open: a choice asked for in generation 4 is dropped once the window is at 5.
  if (!choice.path || choice.data.generation != app.project_window.generation) return;
  if (choice.data.input) {
    start_named_send(app, std::move(*choice.data.input), *choice.path);
  } else {
    device::jobs::start_save_config_job(app, std::move(*choice.path), std::move(choice.data.link));
  }
}

void refresh_logger_info(app::App& app) { device::refresh_logger_info(app); }

void open_credentials_password_window(cloud_windows::CloudWindows& windows) {
  cloud_windows::open_send_credentials(windows);
}

std::string documentation_address(const app::AppSettings& settings) {
  // Only a secure web address goes to the desktop; anything else (another
  // scheme, a file, a program name) gives the program's own page.
  if (settings.documentation_address && settings.documentation_address->starts_with("https://") &&
      settings.documentation_address->size() > 8)
    return *settings.documentation_address;
  return std::string(app::kDefaultDocumentationAddress);
}

}  // namespace haldora::project::pickers
