#include "project/jobs.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/app.hpp"
#include "app/job_texts.hpp"
#include "bus_editor/editable.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"
#include "library/imports.hpp"
#include "platform/worker.hpp"

namespace haldora::project {

i18n::Text shown_label(const ProjectJob& job) { return job.shown.empty() ? i18n::Text::known(job.label) : job.shown; }

bool library_import_runs(const app::App& app) {
  const auto& jobs = app.project_window.jobs;
  return std::any_of(jobs.begin(), jobs.end(), [](const ProjectJob& job) {
    return !job.holds_project && job.label.size() > 8 && job.label.starts_with("Importing");
  });
}

namespace {

// The text up to its first line feed, without a carriage return before it.
std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The status line's part of a job's failure: the text itself when it is
// one line, else its first line (the catalog's text of it when it has one).
i18n::Text first_line_of(const i18n::Text& text) {
  const std::string english = text.english();
  if (english.find('\n') == std::string::npos) return text;
  return i18n::Text::known(std::string(first_line(english)));
}

// Characters, not bytes: every byte that does not continue a UTF-8 sequence.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

}  // namespace

bool file_dialog_running(const app::App& app) {
  if (!app.context) return false;
  return file_picker::shared_state(*app.context)->busy.load(std::memory_order_acquire);
}

bool job_holds_project(const app::App& app) {
  const auto& jobs = app.project_window.jobs;
  return std::any_of(jobs.begin(), jobs.end(), [](const ProjectJob& job) { return job.holds_project; });
}

void set_status_info(app::App& app, i18n::Text text) {
  app.project_window.project_status = std::move(text);
  app.project_window.project_status_is_error = false;
  app.project_window.project_status_shown = false;
  app.project_window.project_status_about_logger = false;
  app.project_window.project_status_until_connection = false;
}

void set_status_notice(app::App& app, i18n::Text text) {
  set_status_info(app, std::move(text));
  app.project_window.project_status_until_connection = true;
}

void logger_status_outdated(app::App& app) {
  ProjectWindowState& window = app.project_window;
  if (!window.project_status_about_logger) return;
  window.project_status.reset();
  window.project_status_about_logger = false;
}

void set_status_error(app::App& app, i18n::Text text) {
  app.project_window.project_status = std::move(text);
  app.project_window.project_status_is_error = true;
  app.project_window.project_status_shown = false;
  app.project_window.project_status_about_logger = false;
  app.project_window.project_status_until_connection = false;
}

bool is_logger_job_label(std::string_view label) {
  return label.starts_with("Sending ") || label.starts_with("Loading the logger") ||
         label.starts_with("Checking the logger") || label.starts_with("Saving the logger");
}

bool logger_job_label(const std::vector<ProjectJob>& jobs) {
  return std::any_of(jobs.begin(), jobs.end(), [](const ProjectJob& job) { return is_logger_job_label(job.label); });
}

std::optional<std::string> edit_block_reason(const app::App& app) {
  if (bus_editor::project_editable(app)) return std::nullopt;
  const ProjectWindowState& window = app.project_window;
  if (!window.codec) return std::string("This build can't edit the project (the configuration codec is missing).");
  // A running configuration transfer blocks editing like a job that holds
  // the project: both end by themselves.
  if (file_dialog_running(app) || job_holds_project(app) || transfer_runs(app))
    return std::string("Wait for the project job to finish, then try again.");
  return std::string("Open or load a configuration first: the project can't be changed yet.");
}

bool transfer_runs(const app::App& app) {
  const ProjectWindowState& window = app.project_window;
  {
    std::lock_guard lock(window.transfer->lock);
    if (window.transfer->tag != app::kNoJob) return true;
  }
  return logger_job_label(window.jobs);
}

bool modal_pending(const app::App& app) {
  const ProjectWindowState& window = app.project_window;
  if (window.pending_cloud_step && window.pending_cloud_step->step.kind <= 1) return true;
  const auto asks_logger = [](const std::optional<ProjectRequest>& request) {
    return request && (std::holds_alternative<request::LoadFromLogger>(*request) ||
                       std::holds_alternative<request::CheckLogger>(*request));
  };
  if (const auto& pending = window.project_dialog) {
    if (std::holds_alternative<dialog::UnsavedProject>(*pending) ||
        std::holds_alternative<dialog::CloudConflict>(*pending) ||
        std::holds_alternative<dialog::ImuMappingConflict>(*pending) ||
        std::holds_alternative<dialog::NetworkSendWarning>(*pending))
      return true;
    if (const auto* save = std::get_if<dialog::SaveChanges>(&*pending)) {
      if (asks_logger(save->request)) return true;
    }
    if (const auto* save_as = std::get_if<dialog::SaveAs>(&*pending)) {
      if (asks_logger(save_as->follow_up)) return true;
    }
  }
  return std::any_of(window.jobs.begin(), window.jobs.end(),
                     [&](const ProjectJob& job) { return asks_logger(job.follow_up); });
}

namespace {

// What an upload tool needs: the other upload off, its own account and the
// mobile-network settings.
struct UploadTool {
  bool other_upload_on;
  const char* refusal;
  bool has_account;
  EditorRequest account_editor;
};

// True when the drop of the tool is refused (with a message, or with the
// editor of what is missing asked for).
bool refuse_upload_tool(ProjectWindowState& window, const UploadTool& tool) {
  if (tool.other_upload_on) {
    window.project_dialog = dialog::Information{tool.refusal};
  } else if (!tool.has_account) {
    window.editor_request = tool.account_editor;
  } else if (window.account_store.mobile_settings.empty()) {
    window.editor_request = EditorRequest::MobileNetwork;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void accept_tool_drop(app::App& app, const ToolDrop& drop) {
  ProjectWindowState& window = app.project_window;
  const auto& general = window.project.general;
  const auto& store = window.account_store;
  constexpr std::uint8_t kUploadGroup = 3, kS3Tool = 5, kFtpTool = 3;
  if (drop.group == kUploadGroup && drop.tool == kS3Tool &&
      refuse_upload_tool(window, {general.use_ftp != 0, "AWS not allowed when using FTP",
                                  !store.cloud_accounts.empty(), EditorRequest::CloudAccount}))
    return;
  if (drop.group == kUploadGroup && drop.tool == kFtpTool &&
      refuse_upload_tool(window, {general.cloud.enabled != 0, "FTP not allowed when using AWS",
                                  !store.ftp_accounts.empty(), EditorRequest::FtpAccount}))
    return;
  ++window.editor_id_counter;
  window.pending_tool_drop = drop;
}

std::optional<FileReference> open_file(const std::filesystem::path& path, std::uint8_t flag) {
  const std::optional<std::string> extension = haldora::library::file_extension(path);
  if (!extension || (*extension != "zpf" && *extension != "xml")) return std::nullopt;
  return FileReference{path, flag};
}

void schema_missing_notice(app::App& app, const std::filesystem::path& path) {
  if (!app.project_window.codec) {
    set_status_error(app, i18n::Text::tr(kSchemaMissing));
    return;
  }
  jobs::begin_operation(app, request::ProjectFromLog{path.string()}, app.context);
}

}  // namespace haldora::project

namespace haldora::project::jobs {

void start_job(app::App& app, JobStart start, JobBody body) {
  ProjectWindowState& window = app.project_window;
  auto [sender, receiver] = fenwyr_core::channel::make_unbounded<JobMessage>();
  // Kept until the thread runs, to report a refused start through the
  // channel like any other failure.
  const JobSender keep = sender;
  const i18n::UiLanguage language = i18n::current_language();
  platform::worker::start_worker(
      start.label,
      [sender = std::move(sender), body = std::move(body), language, context = app.context]() mutable {
      {
        const i18n::LanguageGuard speak(language);
        try {
          body(sender);
        } catch (...) {
          // Nothing is sent: the poll reports the job as stopped.
        }
        // What the body holds (a busy guard among it) goes before the
        // channel closes, so the poll that sees the end sees it released.
        body = nullptr;
      }
      // The channel closes before the repaint, so the frame it wakes sees
      // the job ended.
      { JobSender done = std::move(sender); }
      if (context) context->request_repaint();
      },
      [keep](std::string text) { keep.send(JobMessage(std::move(text))); });
  // The outcome of an earlier operation, once shown, would stand beside the
  // new job's label as if both were true now ("Sending configuration" and
  // "Configuration saved."). A message set while this job was being started
  // (a parked load dropped for it) has not been shown yet and stays.
  if (window.project_status_shown) {
    window.project_status.reset();
    window.project_status_is_error = false;
    window.project_status_shown = false;
  }
  window.jobs.push_back(ProjectJob{start.mode, window.generation, std::move(receiver), std::move(start.follow_up),
                                   std::move(start.label), std::move(start.logger), std::move(start.shared_cell),
                                   start.holds_project, std::move(start.shown)});
}

bool snapshot_stale(const app::App& app, const LoggerSnapshot& snapshot) {
  const ProjectWindowState& window = app.project_window;
  const auto& device = app.device;
  return snapshot.project_generation != window.generation ||
         snapshot.connection_counter != window.connection_counter || !device.connected_logger ||
         device.link.get() != snapshot.link_identity ||
         !same_connected_logger(snapshot.logger, *device.connected_logger) || device::is_logger_busy(device);
}

namespace {

// A result that no longer fits what the window holds now.
bool stale(const app::App& app, const ProjectJob& job) {
  const ProjectWindowState& window = app.project_window;
  if (job.mode == SnapshotMode::SameProject && job.generation != window.generation) return true;
  return job.logger && snapshot_stale(app, *job.logger);
}

void show_error(app::App& app, const std::string& label, i18n::Text text) {
  ProjectWindowState& window = app.project_window;
  if (label.size() > 8 && label.starts_with("Importing")) {
    window.library_import_error = text;
    window.library_import_error_copy = std::move(text);
  } else if (label.starts_with("Opening ") || label.starts_with("Sending ")) {
    set_status_error(app, first_line_of(text));
    window.project_dialog = dialog::ErrorMessage{std::move(text)};
  } else {
    show_job_error(app, std::move(text));
  }
}

}  // namespace

void poll(app::App& app) {
  ProjectWindowState& window = app.project_window;
  std::size_t index = 0;
  // The size is read each time: applying a result may append jobs, which
  // are polled in the same pass.
  while (index < window.jobs.size()) {
    std::optional<JobMessage> message = window.jobs[index].receiver.try_recv();
    if (!message && !window.jobs[index].receiver.drained()) {
      ++index;
      continue;
    }
    ProjectJob job = std::move(window.jobs[index]);
    window.jobs.erase(window.jobs.begin() + static_cast<std::ptrdiff_t>(index));
    // Kept as a text, written out in the language shown each time it is
    // drawn; a job's English sentence is looked up in the catalog.
    if (!message) message = JobMessage(i18n::Text::trf(app::kWorkerStoppedPattern, shown_label(job)));
    if (stale(app, job)) continue;
    if (auto* text = std::get_if<std::string>(&*message)) {
      show_error(app, job.label, i18n::Text::known(std::move(*text)));
      continue;
    }
    if (auto* text = std::get_if<i18n::Text>(&*message)) {
      show_error(app, job.label, std::move(*text));
      continue;
    }
    apply_job_result(app, std::get<ProjectJobResult>(std::move(*message)), std::move(job.follow_up));
  }
}

void apply_job_result(app::App& app, ProjectJobResult result, std::optional<ProjectRequest> follow_up) {
  if (app.project_window.seams.apply_job_result)
    app.project_window.seams.apply_job_result(app, std::move(result), std::move(follow_up));
}

void show_job_error(app::App& app, i18n::Text text) {
  constexpr std::size_t kStatusLineMax = 160;
  const std::string english = text.english();
  if (english.find('\n') == std::string::npos && code_points(english) <= kStatusLineMax) {
    set_status_error(app, std::move(text));
    return;
  }
  set_status_error(app, first_line_of(text));
  app.project_window.project_dialog = dialog::ErrorMessage{std::move(text)};
}

std::vector<std::string> issue_texts(const std::vector<haldora_model::firmware_limits::FirmwareLimitIssue>& issues) {
  namespace issue = haldora_model::firmware_limits::issue;
  std::vector<std::string> texts;
  texts.reserve(issues.size());
  for (const auto& found : issues) {
    if (const auto* files = std::get_if<issue::TooManySnapshotFiles>(&found)) {
      texts.push_back(std::to_string(files->count) + " snapshot files: the logger supports 1 snapshot file.");
    } else if (const auto* large = std::get_if<issue::SnapshotTooLarge>(&found)) {
      texts.push_back("Snapshot file \"" + large->name + "\" has " + std::to_string(large->items) +
                      " items: the logger supports 13 (plus the two timestamps).");
    } else if (const auto* filters = std::get_if<issue::TooManyHardwareFilters>(&found)) {
      texts.push_back("CAN " + std::to_string(filters->bus) + " has " + std::to_string(filters->count) + " " +
                      (filters->extended ? "extended" : "standard") +
                      " hardware filters: the logger supports " + std::to_string(filters->limit) + ".");
    }
  }
  return texts;
}

void continue_prepared_publication(app::App& app, const gui::GuiContextHandle& context, CloudStep step) {
  ProjectWindowState& window = app.project_window;
  if (context) window.context = context;
  CloudStepInput input;
  input.kind = step.kind;
  if (step.kind != 1 && step.plan) {
    input.zvc = step.plan->zvc;
    input.configuration_name = step.plan->name;
  }
  if (file_dialog_running(app)) return;
  if (step.kind != 2) {
    const auto& device = app.device;
    // The plan's configuration name is not compared with the logger's: the
    // question comes before the send, so the logger still runs another one.
    bool fits = step.plan != nullptr && !window.logger_busy && device.connected_logger.has_value();
    if (fits && step.plan->snapshot) {
      const LoggerSnapshot& snapshot = *step.plan->snapshot;
      fits = snapshot.project_generation == window.generation &&
             snapshot.connection_counter == window.connection_counter &&
             device.link.get() == snapshot.link_identity &&
             same_connected_logger(snapshot.logger, *device.connected_logger);
    } else if (fits) {
      fits = device.link != nullptr && device.link == step.plan->link;
    }
    fits = fits && !device::is_busy(device);
    if (!fits) {
      set_status_error(app, i18n::Text::tr("The configuration or logger changed, or the logger is busy. Run the "
                                           "configuration again when it is free."));
      return;
    }
  }
  std::optional<device::ConnectedLogger> logger = app.device.connected_logger;
  const bool started =
      window.seams.cloud_file_dialog && window.seams.cloud_file_dialog(app, std::move(input), logger);
  if (started) {
    window.pending_cloud_step =
        PendingCloudFileStep{std::move(step), std::move(logger), window.generation, window.connection_counter};
  } else if (step.kind == 2) {
    window.project_dialog = dialog::CloudOutcome{std::move(step.plan), std::move(step.spec)};
  } else {
    window.project_dialog = dialog::CloudConflict{std::move(step.plan), std::move(step.spec)};
  }
}

}  // namespace haldora::project::jobs
