// The requests that replace or reload the project, the operation guard in
// front of them, the parked load from the logger and the project window's
// part of each frame.

#include <algorithm>
#include <mutex>
#include <utility>

#include "app/app.hpp"
#include "bus_editor/editable.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "project/apply.hpp"
#include "project/jobs.hpp"
#include "project/pickers.hpp"
#include "project/send.hpp"

namespace haldora::project::jobs {

namespace {

// Asked by finish_logger_load to tell a load wanted by hand from an operation that displaces a
// parked load.
bool is_load_from_logger(const ProjectRequest& request) {
  return std::holds_alternative<request::LoadFromLogger>(request);
}

// A job that owns the project while it reads a configuration into a new one.
void start_reading_job(app::App& app, std::string label, i18n::Text shown, JobBody body) {
  JobStart start;
  start.label = std::move(label);
  start.shown = std::move(shown);
  start.holds_project = true;
  start_job(app, std::move(start), std::move(body));
}

}  // namespace

// Refuses with an error status while a file dialog or a project-holding job is active, parks the
// request in the unsaved-changes question when the project is modified, and otherwise goes
// straight on to finish_logger_load.
void begin_operation(app::App& app, ProjectRequest request, const gui::GuiContextHandle& context) {
  ProjectWindowState& window = app.project_window;
  // Kept even when the request is refused below, since frame_step later uses it to start a parked
  // load.
  window.context = context;
  if (file_dialog_running(app) || job_holds_project(app)) {
    set_status_error(app, i18n::Text::tr(kWaitForOperation));
    return;
  }
  if (window.project_modified) {
    // The request moves into the dialog and runs after the answer. A parked load stays parked
    // until then, because finish_logger_load has not been reached yet.
    window.project_dialog = dialog::SaveChanges{std::move(request)};
    return;
  }
  finish_logger_load(app, std::move(request), context);
}

void finish_logger_load(app::App& app, ProjectRequest request, const gui::GuiContextHandle& context) {
  ProjectWindowState& window = app.project_window;
  // A load asked for by hand replaces a parked one, which would otherwise
  // load the same configuration a second time.
  if (is_load_from_logger(request) || !window.parked_load) {
    window.parked_load.reset();
    apply_request(app, std::move(request), context);
    return;
  }
  // Dropped before the request is applied; left in place, frame_step would start the load once the
  // logger is free and replace what this request brought in.
  window.parked_load.reset();
  apply_request(app, std::move(request), context);
  // An error set by apply_request is more important than the note about the dropped load, so it
  // stays visible.
  if (!window.project_status_is_error)
    set_status_info(app, i18n::Text::tr("The load from the logger was dropped: something else was done first."));
}

void apply_request(app::App& app, ProjectRequest request, const gui::GuiContextHandle& context) {
  ProjectWindowState& window = app.project_window;
  // The request is held by value and visited by mutable reference, so the branches can move links
  // and plans out of it.
  std::visit(
      [&](auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, request::NewProject>) {
          haldora_model::project::Project project = haldora_model::project::new_project();
          haldora_model::project::add_standard_interfaces(project);
          // A new project is installed at once, without a job. It counts as a loaded configuration
          // only when a codec is present.
          install_project(app, std::move(project), window.codec != nullptr);
          set_status_info(app, i18n::Text::tr("New project"));
        } else if constexpr (std::is_same_v<Kind, request::OpenProject>) {
          pickers::pick_project_file(app, context);
        } else if constexpr (std::is_same_v<Kind, request::OpenFile>) {
          start_import(app, std::filesystem::path(kind.path));
        } else if constexpr (std::is_same_v<Kind, request::ProjectFromLog>) {
          if (!window.codec) {
            set_status_error(app, i18n::Text::tr(kSchemaMissing));
            return;
          }
          if (!window.seams.log_job) return;
          const std::string path = std::filesystem::path(kind.path).string();
          start_reading_job(app, "Reading the configuration of " + path,
                            i18n::Text::trf("Reading the configuration of {}", path),
                            window.seams.log_job(kind.path, window.codec));
        } else if constexpr (std::is_same_v<Kind, request::LoadFromLogger>) {
          // Checked again although load_from_logger_when_free already looked: the request may have
          // waited in the unsaved-changes question while the logger became busy. Here the load is
          // refused, not parked.
          if (window.logger_busy) {
            set_status_error(app, i18n::Text::tr("The logger is busy. Load the configuration again when it is free."));
            return;
          }
          if (!window.codec) {
            set_status_error(app, i18n::Text::tr(kSchemaMissing));
            return;
          }
          if (!window.seams.logger_load_job) return;
          start_reading_job(app, "Loading the logger configuration", {},
                            window.seams.logger_load_job(std::move(kind.link), window.codec));
        } else if constexpr (std::is_same_v<Kind, request::CheckLogger>) {
          if (window.seams.check_logger) window.seams.check_logger(app, std::move(kind.link));
        } else if constexpr (std::is_same_v<Kind, request::PrepareCloud>) {
          if (window.seams.prepare_cloud) window.seams.prepare_cloud(app, std::move(kind.plan));
        } else {
          static_assert(std::is_same_v<Kind, request::Exit>);
          window.close_confirmed = true;
          app.close_request = true;
        }
      },
      request);
}

// Replaces the project and clears the window state tied to the old one. It asks nothing about
// unsaved changes, so that question must be settled before the call.
void install_project(app::App& app, haldora_model::project::Project project, bool configuration_loaded) {
  ProjectWindowState& window = app.project_window;
  window.project = std::move(project);
  ++window.generation;
  window.configuration_loaded = configuration_loaded;
  // With the flag cleared, the next begin_operation goes ahead without the unsaved-changes
  // question until something is edited.
  window.project_modified = false;
  // An opened project or configuration file stays the file that Save
  // writes; anything else (a new project, a logger's or a log's
  // configuration) has no file yet.
  window.current_file.reset();
  if (const auto& source = window.project.source_file) {
    std::string extension = source->extension().string();
    // Lowers ASCII letters only, whatever the locale: "Car.ZPF" gives ".zpf" and becomes the
    // current file, while a source ending in ".log" leaves current_file empty.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (extension == ".zpf" || extension == ".xml") window.current_file = source;
  }
  window.unsaved_project_name.reset();
  window.pending_tool_drop.reset();
  jobs::forget_waiting_links(app);
  // Nothing of the old project stays selected or open in an editor.
  app.scheme.window.selection = {};
  app.scheme.window.open_selection_editor = false;
  app.scheme.window.open_editor.reset();
  window.item_editor.body.reset();
  ++window.item_editor.resets;
  window.editor_generations.clear();
  ++window.editor_generations_counter;
}

void load_from_logger_when_free(app::App& app, app::LinkHandle link, const gui::GuiContextHandle& context) {
  ProjectWindowState& window = app.project_window;
  // This is the value of the last frame_step. Only one load can be parked, so a second call
  // replaces the link of the first.
  if (window.logger_busy) {
    window.context = context;
    window.parked_load = std::move(link);
    set_status_info(app, i18n::Text::tr("Waiting for the logger: the configuration loads when it is free."));
    return;
  }
  begin_operation(app, request::LoadFromLogger{std::move(link)}, context);
}

namespace {

// A change of the connected logger or of its link makes every snapshot
// taken before it stale, and ends a cloud step started for the old one.
void follow_connection(app::App& app) {
  ProjectWindowState& window = app.project_window;
  const auto& device = app.device;
  // Compared by ownership: the weak reference keeps the old link's record,
  // so a new link can never pass for it.
  const bool same_link = !window.seen_link.owner_before(device.link) && !device.link.owner_before(window.seen_link);
  const bool same_logger =
      device.connected_logger.has_value() == window.seen_logger.has_value() &&
      (!device.connected_logger || same_connected_logger(*device.connected_logger, *window.seen_logger));
  if (same_link && same_logger) return;
  // Only a new link removes these messages; a different logger on the same link leaves them
  // standing.
  if (!same_link && (window.project_status_about_logger || window.project_status_until_connection)) {
    window.project_status.reset();
    window.project_status_about_logger = false;
    window.project_status_until_connection = false;
  }
  window.pending_cloud_step.reset();
  ++window.connection_counter;
  // Remembered last, so the next frame compares against the new state and one change raises the
  // counter once.
  window.seen_link = device.link;
  window.seen_logger = device.connected_logger;
}

void fill_frame_view(app::App& app) {
  ProjectWindowState& window = app.project_window;
  app::ProjectWindowView& view = app.parts.project_window;
  view.transfer = window.transfer;
  view.jobs.clear();
  for (const ProjectJob& job : window.jobs) view.jobs.push_back({true, is_logger_job_label(job.label)});
  view.holds_logger = logger_job_label(window.jobs);
  view.editable = bus_editor::project_editable(app);
  view.generation = window.generation;
  // Unlike view.editable, which holds this frame's answer, the hook works it out afresh at each
  // call.
  app.scheme.hooks.project_editable = [&app] { return bus_editor::project_editable(app); };
}

}  // namespace

void frame_step(app::App& app) {
  ProjectWindowState& window = app.project_window;
  // Runs before the polls, so connection_counter already includes a change of connection when job
  // results are handled.
  follow_connection(app);
  poll(app);
  poll_cloud_file_step(app);
  // Computed after the polls, so it reflects the state they leave behind.
  window.logger_busy = transfer_runs(app) || device::is_busy(app.device) || device::is_logger_busy(app.device);
  // begin_operation would refuse the load during a file dialog or a holding job, and the link,
  // already taken out, would be lost. An open dialog also holds it back, since the unsaved-changes
  // question would overwrite that dialog.
  if (window.parked_load && !window.logger_busy && !file_dialog_running(app) && !job_holds_project(app) &&
      !window.project_dialog) {
    app::LinkHandle link = std::exchange(window.parked_load, nullptr);
    const gui::GuiContextHandle context = window.context ? window.context : app.context;
    begin_operation(app, request::LoadFromLogger{std::move(link)}, context);
  }
  // Project files and configurations dropped on the window open like a
  // file chosen in the picker.
  for (auto* queue : {&app.dropped.project_opens, &app.dropped.configuration_imports}) {
    // The queue is emptied before its paths are handled, so a refused path is not tried again next
    // frame.
    std::vector<std::filesystem::path> paths = std::exchange(*queue, {});
    for (const auto& path : paths) begin_operation(app, request::OpenFile{path.string()}, app.context);
  }
  // Last, so the view shows the project and jobs as this frame's requests left them.
  fill_frame_view(app);
}

}  // namespace haldora::project::jobs

namespace haldora::app {

// Asks the device directly instead of reading logger_busy, which is refreshed only in frame_step.
// A locked logger does not count as free.
bool logger_is_free(const App& app) {
  const auto& device = app.device;
  if (!device.connected_logger || device.connected_logger->locked) return false;
  if (!device::can_start_logger_action(device)) return false;
  return !project::transfer_runs(app) && !project::modal_pending(app);
}

// Returns null unless a logger is connected and idle with no transfer or modal dialog in the way.
// Unlike logger_is_free, it does not look at the lock.
LinkHandle idle_logger_link(const App& app) {
  const auto& device = app.device;
  if (!device.connected_logger || !device.link) return nullptr;
  if (device::is_busy(device) || device::is_logger_busy(device)) return nullptr;
  if (project::transfer_runs(app) || project::modal_pending(app)) return nullptr;
  return device.link;
}

}  // namespace haldora::app
