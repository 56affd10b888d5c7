/*
 * Starts the project window's file jobs and holds the work they do off the window's thread. A
 * starter tests its refusals, copies what the job needs out of the window, fills a JobStart and
 * hands both to start_job. The job body then works on that copy alone and answers through its
 * JobSender, with either a result or a failure text. The seed-and-key folder is the one piece of
 * state kept here; it sits behind its own mutex and is copied into the open job's options at the
 * start.
 */
#include "project/file_jobs.hpp"

#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "fenwyr_core/utf8.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora_model/accounts/files.hpp"
#include "haldora_model/project/xcp.hpp"
#include "library/imports.hpp"
#include "library/labels.hpp"
#include "project/files.hpp"
#include "project/save.hpp"

namespace haldora::project {

namespace {

// A file dialog or a busy job runs, or a job holds the project; read under
// the dialog record's lock, as the dialog jobs write it.
bool operation_runs(const app::App& app) {
  // Without a GUI context there is no dialog record to ask, so only the jobs count. The braces
  // release the record's lock before job_holds_project runs.
  if (app.context) {
    const file_picker::SharedRef shared = file_picker::shared_state(*app.context);
    std::lock_guard lock(shared->label_lock);
    if (shared->busy.load(std::memory_order_acquire)) return true;
  }
  return job_holds_project(app);
}

}  // namespace

namespace {

// Guards the folder in seed_key_slot. The slot hands out a bare reference, so a caller must hold
// this lock for as long as it uses that reference.
std::mutex seed_key_lock;
std::optional<std::filesystem::path>& seed_key_slot() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}

}  // namespace

void set_seed_key_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(seed_key_lock);
  seed_key_slot() = std::move(folder);
}

std::optional<std::filesystem::path> seed_key_folder() {
  // The return value is copied while the lock is still held, so the caller gets a folder of its
  // own that a later set cannot change.
  std::lock_guard lock(seed_key_lock);
  return seed_key_slot();
}

void start_import(app::App& app, const std::filesystem::path& path) {
  if (library_import_runs(app)) {
    set_status_error(app, i18n::Text::tr("Wait for the library imports to finish."));
    return;
  }
  jobs::JobStart start;
  start.label = "Opening " + path.string();
  start.shown = i18n::Text::trf("Opening {}", path.string());
  // Marks the job as one that holds the project. start_save and start_library_import refuse while
  // such a job runs, so neither works on a project about to be replaced.
  start.holds_project = true;
  jobs::OpenInput input{path, 0, {}};
  input.options.codec = app.project_window.codec;
  // Read now, not inside the job: a folder set later does not affect an open already started.
  input.options.seed_key_folder = seed_key_folder();
  jobs::start_job(app, std::move(start), jobs::open_project_job(std::move(input)));
}

void start_save(app::App& app, FileReference file, std::uint8_t format, std::optional<ProjectRequest> follow_up) {
  ProjectWindowState& window = app.project_window;
  // Tests and other hosts may take the save over.
  if (window.seams.start_save) {
    window.seams.start_save(app, std::move(file.path), format, std::move(follow_up));
    return;
  }
  if (auto refused = files::check_config_name(file.path.string())) {
    set_status_error(app, i18n::Text::known(std::move(*refused)));
    return;
  }
  if (library_import_runs(app)) {
    set_status_error(app, i18n::Text::tr("Wait for the library imports to finish."));
    return;
  }
  // A save answered after an open would put the project it copied back over
  // the opened one.
  if (job_holds_project(app)) {
    set_status_error(app, i18n::Text::tr(kWaitForOperation));
    return;
  }
  // The project is copied here, so edits made while the job writes do not reach the file.
  jobs::SaveRequest request{window.project, file.path, file.flag, window.codec, format};
  // Sets the mark both ways on the copy: an unmodified window clears it even if the project
  // carried a 1. start_export differs, as it only ever raises the mark.
  request.project.configuration_edited = window.project_modified ? 1 : 0;
  jobs::JobStart start;
  start.label = "Saving " + file.path.string();
  start.shown = i18n::Text::trf("Saving {}", file.path.string());
  start.holds_project = true;
  // Travels with the job instead of running here, because the save has not happened yet when this
  // function returns.
  start.follow_up = std::move(follow_up);
  jobs::start_job(app, std::move(start), jobs::save_project_job(std::move(request)));
}

bool start_library_import(app::App& app, const std::filesystem::path& path, std::uint8_t file_byte,
                          std::uint8_t option) {
  (void)option;  // the reader takes the project's own setting
  // Stricter than the save's check: an open file dialog or a busy job is enough to refuse, even if
  // no job holds the project.
  if (operation_runs(app)) {
    set_status_error(app, i18n::Text::tr(kWaitForOperation));
    return false;
  }
  ProjectWindowState& window = app.project_window;
  jobs::JobStart start;
  // File names may hold bytes that are not valid UTF-8; the repaired name is for the labels only,
  // and the job gets the untouched path.
  const std::string name = fenwyr_core::utf8::repair(path.filename().string());
  start.label = "Importing " + name;
  start.shown = i18n::Text::trf("Importing {}", name);
  start.mode = SnapshotMode::SameProject;
  jobs::start_job(app, std::move(start),
                  jobs::import_library_file_job({path, window.project.library_flag != 0, file_byte}));
  return true;
}

void start_export(app::App& app, const std::filesystem::path& path, bool zvc) {
  ProjectWindowState& window = app.project_window;
  // Tested before the name, so without the codec the missing schema is reported whatever the file
  // is called.
  if (!window.codec) {
    set_status_error(app, i18n::Text::tr(kSchemaMissing));
    return;
  }
  if (auto refused = files::check_config_name(path.string())) {
    set_status_error(app, i18n::Text::known(std::move(*refused)));
    return;
  }
  jobs::ExportInput input{window.project, path, 0, window.codec, window.config_service, zvc};
  // Unsaved edits make the stored configuration stale: it must be built.
  if (window.project_modified) input.project.configuration_edited = 1;
  // Changes the job's copy, not the open project. An XML export of "New Project" to bench.xml is
  // named "bench", while a project with any other name keeps it. ZVC is left out because
  // export_bytes names its build after the file itself.
  if (!zvc && input.project.name == "New Project")
    input.project.name = fenwyr_core::utf8::repair(path.stem().string());
  jobs::JobStart start;
  start.label = "Exporting " + path.string();
  start.shown = i18n::Text::trf("Exporting {}", path.string());
  jobs::start_job(app, std::move(start), jobs::export_configuration_job(std::move(input)));
}

}  // namespace haldora::project

namespace haldora::project::jobs {

namespace {

// Turns a service result into the plain text error the job messages carry. A failure may come
// without an error object, hence the test before text() is called.
template <class T>
std::expected<T, std::string> with_text(haldora_config::ServiceResult<T> result) {
  if (!result) return std::unexpected(result.error() ? result.error()->text() : std::string("unknown error"));
  return std::move(*result);
}

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The bytes the export writes, or the failure text.
std::expected<std::vector<std::uint8_t>, std::string> export_bytes(ExportInput& input) {
  namespace hp = haldora_model::project;
  // The codec is required for both formats, the service only for ZVC, so an XML export works
  // without a service.
  if (!input.codec || (input.zvc && !input.service)) return std::unexpected(std::string(kSchemaMissing));
  const auto& preserved = input.project.preserved_configuration;
  // A configuration with items the editor cannot show, not edited since:
  // its own bytes, not a build that would drop those items.
  if (preserved && !preserved->unshown_items.empty() && input.project.configuration_edited == 0) {
    // Both formats start from the stored text here: the service converts its bytes to ZVC, the
    // codec re-encodes it as XML. No build takes place.
    if (input.zvc) {
      const std::vector<std::uint8_t> stored = bytes_of(preserved->text);
      return with_text(input.service->to_zvc(std::span<const std::uint8_t>(stored)));
    }
    auto text = input.codec->reencode_configuration(preserved->text);
    if (!text) return std::unexpected(std::move(text.error()));
    return bytes_of(*text);
  }
  // Past the branch above, a configuration with unshown items can only be one marked as edited. A
  // refusal text ends the export before either build is tried.
  if (auto refused = hp::unshown_items_error(input.project)) return std::unexpected(std::move(*refused));
  if (input.zvc) {
    // The configuration on the logger is named after the file.
    hp::Project named = input.project;
    named.name = fenwyr_core::utf8::repair(input.path.stem().string());
    return with_text(input.service->build_zvc(named));
  }
  auto text = input.codec->build_configuration_xml(input.project);
  if (!text) return std::unexpected(std::move(text.error()));
  return bytes_of(*text);
}

}  // namespace

JobBody open_project_job(OpenInput input) {
  return [input = std::move(input)](JobSender& sender) mutable {
    auto opened = haldora_model::project::open_file(input.path, input.options);
    if (!opened) {
      sender.send(JobMessage("Could not open " + input.path.string() + ": " + opened.error().text()));
      return;
    }
    // The path is copied and the opened project moved, so the large value is not duplicated on its
    // way to the window.
    sender.send(JobMessage(ProjectJobResult(job_result::Opened{input.path, std::move(*opened), input.flag})));
  };
}

JobBody import_library_file_job(LibraryImportInput input) {
  return [input = std::move(input)](JobSender& sender) {
    auto batch = haldora::library::import_database_file(input.path, input.option);
    if (!batch) {
      // The reader's reason after the path is one of its fixed sentences
      // or a parser's words: kept apart from the path, the sentence reads
      // in the language shown.
      std::string& text = batch.error();
      // Must be built exactly as the reader builds its own prefix, or the split below does not
      // match. If path_text gives "a.dbc", the prefix is "a.dbc: ", 7 characters, and the reason
      // starts at position 7.
      const std::string prefix = haldora::library::path_text(input.path) + ": ";
      if (text.starts_with(prefix)) {
        sender.send(JobMessage(i18n::Text::trf("{}: {}", haldora::library::path_text(input.path),
                                               i18n::Text::known(text.substr(prefix.size())))));
      } else {
        sender.send(JobMessage(i18n::Text::known(std::move(text))));
      }
      return;
    }
    // Taken out before the batch is moved into the result in the next statement.
    const auto kind = static_cast<std::uint8_t>(batch->kind);
    sender.send(JobMessage(ProjectJobResult(job_result::DatabasesImported{std::move(*batch), input.flag != 0, kind})));
  };
}

// Sends exactly one message on every path: the build's failure, the write's failure with the path
// in front, or Exported. Nothing is written unless all the bytes were built first, so a failed
// build leaves an existing file alone.
void export_configuration(ExportInput input, JobSender& sender) {
  auto bytes = export_bytes(input);
  if (!bytes) {
    sender.send(JobMessage(std::move(bytes.error())));
    return;
  }
  // The file carries the log key and the account passwords.
  if (auto written = haldora_model::accounts::write_file_atomically(
          input.path, std::span<const std::uint8_t>(*bytes), platform::atomic_file::FileMode::OwnerOnly);
      !written) {
    sender.send(JobMessage(input.path.string() + ": " + written.error().text()));
    return;
  }
  sender.send(JobMessage(ProjectJobResult(job_result::Exported{input.path, input.zvc, input.flag})));
}

JobBody export_configuration_job(ExportInput input) {
  // Mutable so that the captured project can be moved into the work; a const capture would be
  // copied instead. The body is therefore good for one run.
  return [input = std::move(input)](JobSender& sender) mutable { export_configuration(std::move(input), sender); };
}

}  // namespace haldora::project::jobs
