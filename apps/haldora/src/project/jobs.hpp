#pragma once
// The project window's jobs and requests: starting a job on its own thread,
// the per-frame poll that applies what the jobs sent, the guards other panes
// ask before they change the project, the requests that replace or reload
// the project with the operation guard in front of them, and the messages
// of the jobs.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/device/connected_logger.hpp"
#include "haldora/gui/context.hpp"
#include "device/state.hpp"
#include "haldora_model/firmware_limits.hpp"
#include "project/window.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// The notice of every operation that needs the configuration schema.
inline constexpr std::string_view kSchemaMissing =
    "ZovConfig.xsd was not found next to haldora, so the logger configuration can't be read, built or saved. "
    "Copy ZovConfig.xsd next to haldora.";
inline constexpr std::string_view kWaitForOperation = "Wait for the current operation to finish.";

// The status line: an information replaces the text and clears the error
// mark, a failure sets it. The text is written out each time it is drawn,
// so it follows a later language switch.
void set_status_info(app::App& app, i18n::Text text);
void set_status_error(app::App& app, i18n::Text text);
// The connected logger was changed or asked again since (its clock set,
// its card formatted, its information refreshed): a status about the last
// send to it or load from it no longer reports what it holds, and goes.
void logger_status_outdated(app::App& app);
// An information that holds only until the logger's connection changes.
void set_status_notice(app::App& app, i18n::Text text);

// A file dialog or an exclusive job holds the busy slot.
bool file_dialog_running(const app::App& app);
// Some project job owns the whole project.
bool job_holds_project(const app::App& app);
// A library import runs: a job that does not hold the project and whose
// label names an import.
bool library_import_runs(const app::App& app);
// A configuration transfer runs: the transfer slot holds a job, or a
// project job talks to the logger.
bool transfer_runs(const app::App& app);

// A job's label as the status bar shows it, in the language shown.
i18n::Text shown_label(const ProjectJob& job);

// A label of a job that talks to the logger.
bool is_logger_job_label(std::string_view label);
// Some job of the list talks to the logger.
bool logger_job_label(const std::vector<ProjectJob>& jobs);
// Why the project cannot be edited now; nothing when it can.
std::optional<std::string> edit_block_reason(const app::App& app);
// A modal step of the project window is open.
bool modal_pending(const app::App& app);
// A tool dropped on the module scheme: accepted as the pending drop, or
// refused with a message or a request for the missing account's editor.
void accept_tool_drop(app::App& app, const ToolDrop& drop);
// Starts the job that opens a project file or a configuration XML.
void start_import(app::App& app, const std::filesystem::path& path);

// A file the window can open, with the byte that travels with it.
struct FileReference {
  std::filesystem::path path;
  std::uint8_t flag = 0;
  friend bool operator==(const FileReference&, const FileReference&) = default;
};
// The reference for a path whose file name ends in ".zpf" or ".xml" in any
// letter case; nothing for any other name, one without an extension (no
// dot, only a leading dot) and "..".
std::optional<FileReference> open_file(const std::filesystem::path& path, std::uint8_t flag);
// Asks, through the operation guard, for a project made from the
// configuration of the recorded log at `path`; without the codec the
// status line gives the missing-schema notice and nothing starts.
void schema_missing_notice(app::App& app, const std::filesystem::path& path);

}  // namespace haldora::project

namespace haldora::project::jobs {

// How a starter describes its job.
struct JobStart {
  // English: the window tells its kinds of job apart by it.
  std::string label;
  bool holds_project = false;
  SnapshotMode mode = SnapshotMode::Unconditional;
  std::optional<LoggerSnapshot> logger;
  std::optional<ProjectRequest> follow_up;
  std::shared_ptr<device::SendProgress> shared_cell;
  // What the status bar shows (a pattern and the path or name it names);
  // empty: the label as the catalog has it.
  i18n::Text shown;
};

// Starts `body` on its own thread in the calling thread's UI language and
// appends the job to the list. A body that throws or ends without sending
// is reported as "<label>: worker stopped"; a thread the system refuses as
// "<label>: failed to spawn thread: ...", both through the next poll.
void start_job(app::App& app, JobStart start, JobBody body);

// The project, the connection or the logger changed since the snapshot, or
// the logger is busy.
bool snapshot_stale(const app::App& app, const LoggerSnapshot& snapshot);
// Once per frame: takes what the jobs sent and applies it, in list order.
void poll(app::App& app);
// Hands a result to the window; without a connected applier it is dropped.
void apply_job_result(app::App& app, ProjectJobResult result, std::optional<ProjectRequest> follow_up);

// A job's failure text: a short single line goes to the status line, a
// longer or multi-line text also into an error message.
void show_job_error(app::App& app, i18n::Text text);
// One sentence per firmware-limit issue, in order.
std::vector<std::string> issue_texts(const std::vector<haldora_model::firmware_limits::FirmwareLimitIssue>& issues);
// Field by field: the device part's comparison.
using device::same_connected_logger;
// Goes on with a cloud step after its question was answered, once nothing
// it was prepared against has changed.
void continue_prepared_publication(app::App& app, const gui::GuiContextHandle& context, CloudStep step);

// The operation guard in front of every user request.
void begin_operation(app::App& app, ProjectRequest request, const gui::GuiContextHandle& context);
// Applies a request past the guard, dropping a parked load first.
void finish_logger_load(app::App& app, ProjectRequest request, const gui::GuiContextHandle& context);
void apply_request(app::App& app, ProjectRequest request, const gui::GuiContextHandle& context);
// Makes `project` the window's current one.
void install_project(app::App& app, haldora_model::project::Project project, bool configuration_loaded);
// The window's load from the logger: parked while the logger is busy.
void load_from_logger_when_free(app::App& app, app::LinkHandle link, const gui::GuiContextHandle& context);

// The project window's part of each frame's logic: the connection counter,
// the poll, the logger-busy mark, the parked load, the dropped project files
// and what the dock reads of the window.
void frame_step(app::App& app);

}  // namespace haldora::project::jobs

namespace haldora::app {
// A logger is connected and free for a logger action of the frame.
bool logger_is_free(const App& app);
// The connected logger's link while nothing holds it.
LinkHandle idle_logger_link(const App& app);
}  // namespace haldora::app
