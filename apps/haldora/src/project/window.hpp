#pragma once
// The project window's part of the application state: the project with its
// generation and marks, the running project jobs, the status line, the
// pending dialog and the parked load from the logger. Only the GUI thread
// touches it; jobs own copies of what they need and answer through their
// channels.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "device/config_checks.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/device/connected_logger.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/project/files.hpp"
#include "haldora_config/service.hpp"
#include "haldora_model/accounts/store.hpp"
#include "haldora_model/project.hpp"
#include "haldora_model/project/codec.hpp"
#include "haldora_model/project_manager.hpp"
#include "panes/context.hpp"
#include "project/item_editor.hpp"
#include "project/job_result.hpp"
#include "project/request.hpp"
#include "project/run_on_cloud_review.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

using CodecHandle = std::shared_ptr<haldora_model::project::ConfigurationCodec>;

// What a job sends: its result, or the text of its failure, as given or
// kept as what it is made of (then written out in the language shown).
using JobMessage = std::variant<ProjectJobResult, std::string, i18n::Text>;
using JobSender = fenwyr_core::channel::Sender<JobMessage>;
using JobReceiver = fenwyr_core::channel::Receiver<JobMessage>;
// A job's work, run on its own thread; it sends one message.
using JobBody = std::move_only_function<void(JobSender&)>;

// Whether a result applies whatever happened meanwhile, or only while the
// project it was started for is still the window's.
enum class SnapshotMode : std::uint8_t { Unconditional, SameProject };

// The logger a job started against: the link's identity, the logger's
// record, the project generation and the connection counter at the start.
using LoggerSnapshot = device::SendSnapshot;

struct ProjectJob {
  SnapshotMode mode = SnapshotMode::Unconditional;
  std::uint64_t generation = 0;
  JobReceiver receiver;
  std::optional<ProjectRequest> follow_up;
  std::string label;
  std::optional<LoggerSnapshot> logger;
  // Shared with the job while it runs (the send's progress).
  std::shared_ptr<device::SendProgress> shared_cell;
  // The job owns the whole project while it runs.
  bool holds_project = false;
  // The label as the status bar shows it, written out in the language
  // shown each time it is drawn; empty: the label as the catalog has it.
  i18n::Text shown;
};

// What "Checking the logger" and a named send take with them: the project
// (absent for a named send), the codec with the configuration service
// behind it, the name to send under, the link and copies of the cloud
// accounts.
struct SendCheckInput {
  std::optional<haldora_model::project::Project> project;
  CodecHandle codec;
  std::shared_ptr<const haldora_config::ConfigService> service;
  std::string name;
  app::LinkHandle link;
  // Where the connected logger's cloud copy is looked for, with copies of
  // the saved cloud accounts; none without a connected logger.
  std::optional<device::CloudCheckSource> cloud_source;
  // The window's record of the logger the check started against.
  std::optional<device::SendSnapshot> snapshot;
};

// A cloud step answered in a cloud question: 0 save the file for the
// bucket owner, 1 import a credential key (both after the conflict
// question), 2 save the file for the bucket owner (after the outcome).
struct CloudStep {
  std::uint8_t kind = 0;
  std::shared_ptr<SendPlan> plan;
  // The question the step answered, asked again when it cannot start.
  ChoiceDialogSpec spec{};
};

// What a cloud step's file dialog gets.
struct CloudStepInput {
  std::uint8_t kind = 0;
  // Steps 0 and 2: the configuration to save and its name.
  std::vector<std::uint8_t> zvc;
  std::string configuration_name;
};

// A cloud step whose file dialog runs, with what it was started against.
struct PendingCloudFileStep {
  CloudStep step;
  std::optional<device::ConnectedLogger> logger;
  std::uint64_t generation = 0;
  std::uint64_t connection_counter = 0;
};

// The slot of one background check of the recent files: its thread stores
// the paths that no longer name a file, the menu takes them.
struct RecentCheck {
  std::mutex lock;
  std::optional<std::vector<std::string>> stale;
};

// An upload tool dropped on the module scheme, waiting for the scheme.
struct ToolDrop {
  std::uint8_t group = 0;
  std::uint8_t tool = 0;
  std::uint8_t extra[2] = {0, 0};
  float x = 0.0f;
  float y = 0.0f;
};

// The account editors an upload tool asks for when its account is missing.
enum class EditorRequest : std::uint8_t { MobileNetwork = 0, FtpAccount = 1, CloudAccount = 2 };

// Work of the project window that other parts of the program provide; an
// empty entry leaves its request without effect.
struct ProjectSeams {
  // Applies one finished job's result with the job's follow-up request.
  std::function<void(app::App&, ProjectJobResult, std::optional<ProjectRequest>)> apply_job_result;
  // The bodies of the log job and of the load from the logger.
  std::function<JobBody(std::string path, CodecHandle codec)> log_job;
  std::function<JobBody(app::LinkHandle link, CodecHandle codec)> logger_load_job;
  // The starters of the logger check and of the cloud preparation.
  std::function<void(app::App&, app::LinkHandle)> check_logger;
  std::function<void(app::App&, std::shared_ptr<RunOnCloudPlan>)> prepare_cloud;
  // Opens a cloud step's file dialog; false when it cannot start.
  std::function<bool(app::App&, CloudStepInput, const std::optional<device::ConnectedLogger>&)> cloud_file_dialog;
  // Takes the save over from the window's own starter (start_save): the
  // project to `path` in a format (0 project file, 1 configuration XML),
  // then the follow-up request. Empty: the window saves itself.
  std::function<void(app::App&, std::filesystem::path path, std::uint8_t format,
                     std::optional<ProjectRequest> follow_up)>
      start_save;
  // The follow-ups of the send and cloud questions.
  std::function<void(app::App&, std::shared_ptr<SendPlan>, bool update_cloud)> start_send_configuration;
  std::function<void(app::App&, std::shared_ptr<SendPlan>)> proceed_to_send;
  std::function<void(app::App&, std::shared_ptr<SendPlan>)> keep_logger_imu_mapping;
  std::function<void(app::App&, std::shared_ptr<SendPlan>)> start_overwrite_cloud;
  std::function<void(app::App&, PublishRequest)> start_publish;
  // Keeps the accounts of a loaded project in the account store.
  std::function<void(app::App&)> remember_project_accounts;
  // The bodies of the password storage window (answers 1, 2, 3, or 255
  // while none) and of the Run on Cloud review over the frame's summary
  // (1 OK, 0 Cancel, 2 none; with what OK must ask first). The program
  // puts the real ones in; empty, the window waits.
  std::function<std::uint8_t(app::App&, gui::DrawArea&)> password_storage_body;
  std::function<ReviewAnswer(app::App&, RunOnCloudPlan&, const RunOnCloudSummary&, gui::DrawArea&)>
      run_on_cloud_review_body;
  // The bodies of the send road's jobs; the program puts the device part's
  // in (install_send_bodies), tests their own.
  std::function<JobBody(SendCheckInput)> check_logger_job;
  std::function<JobBody(std::filesystem::path path, std::string extension, SendCheckInput)> named_send_job;
  std::function<JobBody(SendPlan plan, bool replace_cloud, bool network_secrets_confirmed,
                        std::shared_ptr<device::SendProgress> progress)>
      send_configuration_job;
  std::function<JobBody(haldora_model::project::Project project, CodecHandle codec, RunOnCloudTarget target,
                        bool zoz)>
      run_on_cloud_job;
  // Uploads a publication and records it; the publication job runs it.
  Publisher publisher;
};

struct ProjectWindowState {
  haldora_model::project::Project project;
  // Raised each time another project is installed; never lowered.
  std::uint64_t generation = 0;
  bool configuration_loaded = false;
  std::optional<std::filesystem::path> current_file;
  // The unsaved-changes mark.
  bool project_modified = false;
  std::vector<ProjectJob> jobs;
  std::optional<i18n::Text> project_status;
  bool project_status_is_error = false;
  // The status bar has drawn the message: it reports something the user
  // was shown, which a job started later makes out of date.
  bool project_status_shown = false;
  // The message reports on the connected logger (a send, a load from it):
  // once that connection ends it is no longer true of anything shown.
  bool project_status_about_logger = false;
  // The message is a notice of the moment (how the passwords are now
  // stored): a new connection to a logger is news that replaces it.
  bool project_status_until_connection = false;
  std::optional<ProjectDialog> project_dialog;
  // The variant whose window was drawn in the last frame and is still open.
  std::optional<std::size_t> shown_dialog;
  // A load from the logger waiting for the logger to be free.
  app::LinkHandle parked_load;
  // Recomputed each frame: a logger operation runs.
  bool logger_busy = false;
  // The GUI context of the last request, for the requests that run later.
  gui::GuiContextHandle context;
  // Exit was confirmed: the window closes without asking about changes.
  bool close_confirmed = false;
  // The program's configuration codec and the configuration service it
  // works with; both absent without the schema beside the program.
  CodecHandle codec;
  std::shared_ptr<const haldora_config::ConfigService> config_service;
  // The connection the jobs' logger snapshots are compared with: raised
  // whenever the connected logger or its link changes.
  std::uint64_t connection_counter = 0;
  // A weak reference keeps the link's identity from being reused meanwhile.
  std::weak_ptr<kolven_link::LoggerLink> seen_link;
  std::optional<device::ConnectedLogger> seen_logger;
  std::optional<PendingCloudFileStep> pending_cloud_step;
  // The file dialog of that step; its one text is what the dialog did.
  file_picker::JobSlot<std::string> cloud_file_job;
  // The configuration-transfer slot the dock's logger tests read.
  std::shared_ptr<app::TransferSlot> transfer = std::make_shared<app::TransferSlot>();
  std::optional<std::string> unsaved_project_name;
  // Per settings editor (number, interface index): a counter that gives its
  // widgets fresh identities; the map's own counter is raised when emptied.
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint64_t> editor_generations;
  std::uint64_t editor_generations_counter = 0;
  std::uint64_t editor_id_counter = 0;
  std::optional<ToolDrop> pending_tool_drop;
  std::optional<EditorRequest> editor_request;
  haldora_model::accounts::AccountStore account_store;
  // Set once the password storage choice was offered in this run.
  bool passwords_offered = false;
  // An opened project's accounts go to the account store.
  bool update_accounts_after_load = false;
  // What the window knows of the logger's configuration, kept by the send
  // and load results: the name last sent, the name it counts as on the
  // logger, and whether the logger holds the project as it stands.
  std::string last_sent_name;
  std::string name_on_logger;
  bool logger_holds_project = false;
  // The IMU mounting of the configuration being sent, which the logger has
  // once the send succeeded.
  std::optional<haldora_services::imu::zvc::ImuConfiguration> imu_being_sent;
  // The library import's failure, kept as a text so that it reads in the
  // language shown. Each database library pane dismisses its own copy: the
  // first is the Databases pane's, the copy the export settings pane's.
  std::optional<i18n::Text> library_import_error;
  std::optional<i18n::Text> library_import_error_copy;
  // The projects pane's files: its project manager, the folders it shows
  // and the selected file.
  ProjectFileState files;
  // The files opened or saved lately, and the check of the Recent Projects
  // menu while one runs or its result waits to be taken.
  haldora_model::project_manager::RecentFiles recent_files;
  std::shared_ptr<RecentCheck> recent_check;
  ProjectSeams seams;
  // The settings editor of the selected item, and the editor bodies.
  ItemEditorState item_editor;
  ItemEditorSeams item_editor_seams;
};

}  // namespace haldora::project
