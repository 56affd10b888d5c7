#pragma once
// The IMU mapping session: the state behind the IMU Mapping pane, kept in
// the App and touched on the GUI thread only. It says which target is being
// edited (the connected logger or the open project), which logger the
// session belongs to, holds the worker that alone talks to that logger, the
// one-line status, the pane's background job and the two questions a write
// can raise. The pane runs the upkeep every frame before it draws.
//
// Other names callers know these by:
//   discard_measurement      - clear_measurement
//   cancel_pending_write     - abandon_writes (which ends in abort_write)
//   write_request_still_valid - staged_write_valid
//   WriteTicket              - StagedWriteIdentity
//   ChoicePrompt             - common::ChoiceDialog
//   the pane context         - app::ImuPaneInput

#include <imgui.h>

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "cloud_sync/sync.hpp"
#include "haldora/i18n_text.hpp"
#include "haldora/common/choice_dialog.hpp"
#include "haldora/device/connected_logger.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/gui/context.hpp"
#include "haldora/gui/draw_area.hpp"
#include "haldora_model/accounts.hpp"
#include "haldora_model/project.hpp"
#include "imu_mapping/from_log.hpp"
#include "imu_mapping/model.hpp"
#include "imu_mapping/session.hpp"
#include "imu_mapping/settings.hpp"
#include "imu3d/viewport/viewport.hpp"
#include "panes/context.hpp"

namespace haldora::imu_mapping {

enum class ImuMappingTarget : std::uint8_t { Logger = 0, Project = 1 };

// Status colours.
inline constexpr ImU32 kInformation = IM_COL32(0x44, 0x44, 0x44, 0xFF);
inline constexpr ImU32 kNeutral = IM_COL32(0x6D, 0x6D, 0x6D, 0xFF);
inline constexpr ImU32 kWarning = IM_COL32(0xE6, 0x96, 0x14, 0xFF);
inline constexpr ImU32 kSuccess = IM_COL32(0x2F, 0x9E, 0x44, 0xFF);
inline constexpr ImU32 kError = IM_COL32(0xC9, 0x2A, 0x2A, 0xFF);

// Model codes beyond the two that carry an IMU.
inline constexpr std::uint8_t kModelZoz = 2;
inline constexpr std::uint8_t kModelUnknown = 3;
inline constexpr std::uint8_t kNoModel = 255;

// The measurement step's states and result markers.
inline constexpr std::uint8_t kStepMeasuring = 0;
inline constexpr std::uint8_t kStepChecking = 1;
inline constexpr std::uint8_t kStepIdle = 2;
inline constexpr std::uint8_t kMarkerStart = 0;
inline constexpr std::uint8_t kMarkerMeasured = 1;
inline constexpr std::uint8_t kMarkerEdited = 2;
inline constexpr std::uint8_t kMarkerWritten = 3;

// (pitch, roll) in degrees.
using TiltReading = std::pair<double, double>;

// One recorded pose: the pose, the mounting the logger held when it was
// taken (its samples were mapped under it) and that configuration's
// identifier.
struct TakenPose {
  Pose pose;
  std::optional<ImuConfiguration> mounting;
  haldora_services::imu::zvc::ConfigIdentifier configuration_identifier{};
};

// The mounting computed from the poses and the chosen forward face.
struct LevelEstimate {
  double angle = 0.0;  // degrees off square
  haldora_services::imu::maths::Matrix3 residual{};
  ImuConfiguration mounting;
  std::uint8_t quality = 0;  // 0 square, 1 slightly off, 2 angled mount
};

// The latest value of one live channel.
struct ImuChannelValue {
  std::string name;
  double value = 0.0;
  std::string unit;
  std::uint64_t count = 0;
};

// Pitch and roll as the logger's own orientation channels report them.
struct ImuOrientation {
  std::optional<double> pitch;
  std::optional<double> roll;
};

// The texts the session shows (translated where shown).
inline constexpr std::string_view kSessionChanged =
    "The IMU session or configuration changed, or the logger is busy. Write again when it is free.";
inline constexpr std::string_view kWaitForWrite = "Wait for the mapping write to finish before changing target.";
inline constexpr std::string_view kClosedText = "Closed; the logger is free again.";
inline constexpr std::string_view kUnpluggedText = "The logger was unplugged.";

struct ImuStatusMessage {
  ImU32 colour = kInformation;
  std::optional<std::string> text;
  // What `text` is written from when it came from another thread: shown in
  // the language of the frame, also after a switch; `text` is its English.
  std::optional<i18n::Text> source = std::nullopt;
  // Equal when they read the same in the same colour.
  friend bool operator==(const ImuStatusMessage& a, const ImuStatusMessage& b) {
    return a.colour == b.colour && a.text == b.text;
  }
};

// The status text in the language shown; none when no status is set.
std::optional<std::string> shown_status_text(const ImuStatusMessage& status);
// A status of a text made on another thread.
ImuStatusMessage status_of(ImU32 colour, i18n::Text text);

using ChoicePrompt = common::ChoiceDialog;
ChoicePrompt clone_prompt(const ChoicePrompt& prompt);

// The dialog identities of the two questions; they never share one.
inline constexpr std::uint64_t kWriteChoiceDialogId = 0x494D5543484F4943ull;
inline constexpr std::uint64_t kOutcomeDialogId = 0x494D554F5554434Dull;

// What reading a log recorded on the vehicle found. The samples themselves
// are dropped once searched (hours of them would take gigabytes); their
// count stays for the log line.
struct FromLogResult {
  std::string log_name;  // empty when the path has none
  // The configuration at the head of the log, its 4 length bytes included.
  std::vector<std::uint8_t> configuration;
  std::size_t samples = 0;
  std::vector<from_log::StillMoment> stretches;  // at most 12, longest first
  // The log's IMU block, under which its Accel and Gyro channels were recorded.
  std::optional<ImuConfiguration> mounting;
};
using LogEstimate = FromLogResult;

// The one message a pane job sends.
namespace pane_job {
struct Failed {
  i18n::Text text;  // made on the job's thread, which runs in English
};
struct Cancelled {};
struct ProfileLoaded {
  nlohmann::json value;
};
struct ProfileSaved {
  std::optional<std::string> error;
};
struct Estimate {
  // The reason as patterns and values: this thread runs in English.
  std::expected<FromLogResult, i18n::Text> estimate;
};
}  // namespace pane_job
struct PaneJobResult {
  std::variant<pane_job::Failed, pane_job::Cancelled, pane_job::ProfileLoaded, pane_job::ProfileSaved,
               pane_job::Estimate>
      payload;
};

// The profile-relevant state of the session, kept to notice changes.
struct ImuProfileSnapshot {
  std::optional<std::uint64_t> project_identity;
  std::string serial_text;
  std::optional<std::string> project_name;
  std::optional<std::string> serial;
  bool project_mode = false;
  ImuConfiguration mounting;
  VehicleAxes axes;
  std::uint8_t project_model = 1;
  // The mounting is compared bit for bit: a NaN offset equals itself, so an
  // unchanged session never looks changed.
  friend bool operator==(const ImuProfileSnapshot& a, const ImuProfileSnapshot& b);
};

struct PaneJobContext {
  std::uint64_t generation = 0;
  ImuProfileSnapshot snapshot;
};

// A request to write configuration bytes: the logger serial, the bytes,
// notes (kind, text) and a kind.
struct ImuWriteRequest {
  std::string serial;
  std::vector<std::uint8_t> bytes;
  std::vector<std::pair<std::uint8_t, std::string>> notes;
  std::uint8_t kind = 0;
  friend bool operator==(const ImuWriteRequest&, const ImuWriteRequest&) = default;
};

// Where a logger's configuration is kept in the cloud and the login that
// reaches it: the configuration sync's record.
using CloudTarget = cloud_sync::CloudSyncTarget;

// What looking in a logger's cloud folder found.
namespace cloud_found {
struct NotUsed {};
struct NoConfiguration {
  std::string bucket, folder, account;
};
struct Same {
  std::string bucket, folder, account;
};
struct Different {
  std::string bucket, folder, account;
  std::vector<std::uint8_t> bytes;
  std::string name;
  std::optional<std::string> modified;
  CloudTarget target;
};
struct CannotLook {
  std::string place, reason;
  bool key_missing = false;
};
}  // namespace cloud_found
using CloudCheckResult = std::variant<cloud_found::NotUsed, cloud_found::NoConfiguration, cloud_found::Same,
                                      cloud_found::Different, cloud_found::CannotLook>;
// The cell a cloud folder check fills and the GUI thread takes once.
struct CloudCheckCell {
  std::mutex lock;
  std::optional<CloudCheckResult> result;
};

// The configuration copy kept for the cloud.
struct CloudCopy {
  CloudTarget target;
  std::string name;
  std::string modified;
  std::string text;
  std::vector<std::uint8_t> bytes;
};

// The request that replaces the cloud copy with the written configuration.
struct CloudOverwriteRequest {
  CloudTarget target;
  std::string folder;
  std::vector<std::uint8_t> old_bytes;
  std::vector<std::uint8_t> new_bytes;
  std::string serial;
};

// What a finished write leaves for the cloud step.
struct ImuWriteOutcome {
  std::vector<std::uint8_t> written;
  std::optional<CloudOverwriteRequest> cloud;
};

// The backup name of the replaced cloud copy, or the failure.
using CloudOverwriteResult = std::expected<std::string, std::string>;
struct CloudJobCell {
  std::mutex lock;
  std::optional<CloudOverwriteResult> result;
};

// A file dialog the write questions open: a save for the bucket owner or a
// key import, with the write it belongs to.
struct CloudFileRequest {
  enum class Kind : std::uint8_t { SaveForBucketOwner, ImportKey };
  Kind kind = Kind::SaveForBucketOwner;
  std::optional<ImuWriteRequest> write;
  std::vector<std::uint8_t> bytes;
  std::string serial;
  std::optional<ChoicePrompt> prompt;
  std::vector<haldora_model::accounts::CloudAccount> accounts;
  std::uint8_t model = kNoModel;
  std::uint64_t counter = 0;  // the session's request counter when made
};

// What a write must still match when it starts.
struct StagedWriteIdentity {
  device::ConnectedLogger logger;
  std::weak_ptr<kolven_link::LoggerLink> link;
  std::thread::id thread;
  std::uint64_t session_token = 0;
  std::uint64_t write_counter = 0;
};
using WriteTicket = StagedWriteIdentity;

// A write handed to its job.
struct WriteInFlight {
  std::optional<StagedWriteIdentity> identity;  // none for the cloud copy
  ImuWriteRequest request;
  bool to_logger = true;
};

struct ImuMappingSession;
using ImuPaneContext = app::ImuPaneInput;

// The ends of the steps that other parts of the mapping own: the write
// start, the cloud check and overwrite, their file dialogs and the profile
// load. An empty hook leaves its step without effect.
struct ImuStepHooks {
  // Drains the worker's events (after the session's own handling of them).
  std::function<void(ImuMappingSession&, const ImuPaneContext&)> worker_events;
  // The cloud check before a write; may fill pending_write and choice_prompt.
  std::function<void(ImuMappingSession&, const ImuPaneContext&)> cloud_check;
  // The write start of a chosen write.
  std::function<void(ImuMappingSession&, ImuWriteRequest)> start_logger_write;
  // Starts the write job of start_write; whether it started.
  std::function<bool(ImuMappingSession&, const ImuWriteRequest&, bool to_logger)> start_write_job;
  std::function<void(ImuMappingSession&, CloudOverwriteRequest)> start_cloud_overwrite;
  // Opens a file dialog of the questions; whether it started.
  std::function<bool(ImuMappingSession&, CloudFileRequest)> start_cloud_file_dialog;
  std::function<ChoicePrompt(const CloudOverwriteResult&, const ImuWriteOutcome&)> update_outcome_message;
  std::function<std::optional<i18n::Text>(ImuMappingSession&, const nlohmann::json&)> apply_loaded_profile;
  // The Write action of the measurement and editor steps.
  std::function<void(ImuMappingSession&)> write_action;
  // The "From a log..." row and its result, and the profile panel, drawn at
  // the area's cursor with the pane's model.
  std::function<void(ImuMappingSession&, gui::DrawArea&, std::uint8_t model)> from_log_row;
  std::function<void(ImuMappingSession&, gui::DrawArea&, std::uint8_t model)> from_log_result;
  std::function<void(ImuMappingSession&, gui::DrawArea&)> profile_panel;
  // Starts the cloud folder check of a write whose patched bytes wait in
  // pending_write; whether it started (when not, the write goes on).
  std::function<bool(ImuMappingSession&, const std::vector<std::uint8_t>& bytes)> start_cloud_check;
  // Starts the cloud overwrite after a verified write.
  std::function<void(ImuMappingSession&)> overwrite_cloud_copy;
};

struct ImuMappingSession {
  ImuMappingTarget target = ImuMappingTarget::Logger;
  std::uint64_t generation = 0;
  std::optional<std::string> serial;
  std::string serial_text;
  std::string firmware_text;
  std::uint8_t session_model = kNoModel;
  std::uint8_t connected_model = kNoModel;
  std::optional<std::string> connected_serial;
  std::uint8_t project_model = kModelKolven2;
  // imu-mapping.json: the remembered models (model_choices) and the axes.
  ImuMappingSettings settings;
  bool settings_loaded = false;
  // The program's data folder: the settings file and the session logs;
  // none keeps both in memory only.
  std::optional<std::filesystem::path> data_folder;

  std::optional<session::ImuSessionWorker> worker;
  // When the worker last failed to start: a new try waits a second.
  std::optional<std::chrono::steady_clock::time_point> start_failed_at;
  std::optional<ImuConfigSnapshot> configuration;
  bool streaming = false;
  bool writing = false;
  bool logger_gone = false;
  ImuStatusMessage status;
  gui::GuiContextHandle gui_context;

  // The measurement step's state: 0 measuring, 1 checking the fit, 2 idle.
  std::uint8_t step_state = kStepIdle;
  // 0 start, 1 a pose was measured, 2 edited, 3 written.
  std::uint8_t step_marker = kMarkerStart;
  std::uint8_t chosen_candidate = 255;
  std::uint8_t measured_up_face = 255;
  std::uint8_t tri_state = 2;
  std::vector<TakenPose> poses;
  std::optional<LevelEstimate> estimate;
  std::optional<ImuStatusMessage> measurement_message;
  std::array<bool, 6> field_changed{};
  bool pick_up_face = false;  // the next click on the picture sets the up face
  // The face picker: 0 "Choose faces", 1 "Preview mounting" (a project's).
  std::uint8_t picker_mode = 0;
  // The 3D view's camera, options and frozen attitude.
  imu3d::viewport::ImuViewState viewport;
  bool no_measurement = false;
  // The measurement ring's sample rate, once it knows one.
  std::optional<double> sample_rate;
  // The live samples of the last 10 s, oldest first.
  std::deque<ImuSample> sample_window;
  std::map<std::uint16_t, ImuChannelValue> channel_values;
  ImuOrientation orientation;
  // The logger's forward and up faces were at right angles when the
  // session first read its configuration: the calibrated summary shows.
  bool logger_faces_valid = false;
  std::optional<ImuStatusMessage> fit_message;
  // The first reading within 1.5 degrees of level after a write, and the
  // parked reading taken before it.
  std::optional<TiltReading> first_level_reading;
  std::optional<TiltReading> parked_before;
  std::optional<i18n::Text> last_error;  // the worker's last Error
  bool axes_expanded = false;
  bool more_options_open = false;
  std::optional<FromLogResult> from_log_result;

  file_picker::JobSlot<PaneJobResult> pane_job;
  std::optional<PaneJobContext> pane_job_context;
  file_picker::JobSlot<std::string> file_dialog_job;
  std::optional<CloudFileRequest> file_dialog_request;
  std::uint64_t file_dialog_counter = 0;

  std::vector<haldora_model::accounts::CloudAccount> cloud_accounts;
  std::string cloud_serial;
  std::optional<ImuWriteRequest> pending_write;
  std::optional<ChoicePrompt> choice_prompt;
  bool overwrite_cloud = false;
  std::shared_ptr<void> cloud_check;  // the running cloud folder check
  std::shared_ptr<CloudJobCell> cloud_job;
  std::optional<ImuWriteOutcome> write_result;
  std::optional<ChoicePrompt> outcome_prompt;

  // The write step's state.
  bool write_armed = false;
  std::optional<std::vector<std::uint8_t>> prepared_bytes;
  std::optional<ImuWriteRequest> logger_write_request;
  std::optional<CloudCopy> cloud_copy;
  std::optional<ImuWriteRequest> cloud_write_request;
  std::optional<StagedWriteIdentity> staged;
  std::optional<WriteInFlight> in_flight;
  std::shared_ptr<void> write_job;
  std::uint64_t write_counter = 0;
  std::uint64_t write_counter_at_start = 0;
  std::uint64_t session_token = 0;
  bool forbid_staging = false;
  file_picker::JobSlot<ImuWriteOutcome> write_slot;
  // The connected logger of this frame, for the write guard.
  std::optional<device::ConnectedLogger> connected_logger;
  std::weak_ptr<kolven_link::LoggerLink> connected_link;
  bool logger_busy = false;
  bool closing = false;

  std::optional<std::uint64_t> project_identity;
  ImuConfiguration mounting;
  std::optional<ImuConfiguration> offer_state;
  std::optional<ImuProfileSnapshot> profile_snapshot;

  // The write road: the mounting asked for (taken by the next configuration
  // read), the one sent last, the held ticket gone stale, the tilt when the
  // write was asked for, what the last verified write read back.
  std::optional<ImuConfiguration> write_request;
  std::optional<ImuConfiguration> written_mounting;
  bool ticket_stale = false;
  std::optional<TiltReading> tilt_at_write;
  ImuConfiguration logger_mounting;
  std::optional<std::vector<std::uint8_t>> written_configuration;
  // The last cloud folder check's finding.
  std::optional<CloudCheckResult> cloud_state;
  std::optional<std::filesystem::path> log_path;
  std::unique_ptr<std::ofstream> log_file;
  ImuStepHooks hooks;
};

// ----- Operations

void clear_measurement(ImuMappingSession& session);
inline void discard_measurement(ImuMappingSession& session) { clear_measurement(session); }

// Drops every pending or staged write and the file-dialog request that
// belongs to one; raises the write counter (and the request counter when a
// request is dropped). When something was pending, the write is aborted.
void abandon_writes(ImuMappingSession& session);
inline void cancel_pending_write(ImuMappingSession& session) { abandon_writes(session); }
// Drops the cloud folder check, the write question, the pending request and
// the write snapshot, and clears `writing`.
void abort_write(ImuMappingSession& session);

void reset_session(ImuMappingSession& session);
void release_imu_mapping(ImuMappingSession& session);
void close_session(ImuMappingSession& session, const std::vector<haldora_model::project::ProjectInterface>& interfaces);
// The pane's close: reset, and the worker dropped ("Closed; the logger is
// free again." in the log when one ran).
void close_pane(ImuMappingSession& session);

std::uint8_t imu_choice_for_logger(const ImuMappingSession& session, std::uint8_t connected_model);

void log_line(ImuMappingSession& session, std::string_view text);

ImuProfileSnapshot imu_profile_snapshot(const ImuMappingSession& session);
void store_imu_profile(ImuMappingSession& session);

std::optional<StagedWriteIdentity> staged_identity(const ImuMappingSession& session);
bool staged_write_valid(const ImuMappingSession& session, const StagedWriteIdentity& identity);
inline bool write_request_still_valid(const ImuMappingSession& session, const WriteTicket& ticket) {
  return !session.closing && staged_write_valid(session, ticket);
}
std::optional<ImuWriteRequest> current_write_request(const ImuMappingSession& session);
CloudOverwriteRequest cloud_retry_request(const ImuWriteOutcome& result);
inline CloudTarget clone_cloud_target(const CloudTarget& target) { return target; }
inline CloudCopy clone_cloud_copy(const CloudCopy& copy) { return copy; }
inline ImuWriteRequest clone_write_request(const ImuWriteRequest& request) { return request; }

// Starts writing the mapping to the logger (true) or to its cloud copy,
// refusing a stale write with kSessionChanged.
void start_write(ImuMappingSession& session, bool to_logger);

// The Write action: guards, then a fresh read of the logger's configuration;
// the rest happens when that read arrives.
void start_write(ImuMappingSession& session);
// Hands patched bytes to the worker, unless a held ticket went stale.
void send_write(ImuMappingSession& session, std::vector<std::uint8_t> bytes);
// The pane's write job: hands the request's bytes to the session's worker,
// which writes them and reads them back; false without a worker. The cloud
// copy is not written here.
bool start_write_job(ImuMappingSession& session, const ImuWriteRequest& request, bool to_logger);
// Fills an empty write job hook with start_write_job.
void install_write_step(ImuStepHooks& hooks);
// A new version 4 configuration identifier from the system's random source
// (the clock's nanoseconds when that fails).
ConfigIdentifier new_configuration_identifier();
// Whether a logger keeps its configuration in a cloud folder.
bool keeps_cloud_copy(std::uint8_t model, const std::optional<std::string>& serial);
// The record's twelve fields, "ImuConfiguration { physical_number: 0, ... }".
std::string mounting_text(const ImuConfiguration& record);

// The log line's description of a cloud folder finding.
std::string cloud_check_description(const CloudCheckResult& result);
// The write-choice question for a finding: asked only for a different
// configuration and when the folder cannot be looked at.
std::optional<ChoicePrompt> cloud_conflict_prompt(const CloudCheckResult& result, std::string_view current_name);
// Applies a finished cloud folder check (cloud_check holds a CloudCheckCell):
// the log line, the question, or the write sent at once.
void poll_cloud_check(ImuMappingSession& session);

namespace session {
// Takes up to 4001 of the worker's events and handles them in order; the
// buses are the open project's, for the offer after a verified write.
void poll_events(ImuMappingSession& session, const std::vector<haldora_model::project::ProjectInterface>& buses);
}  // namespace session

// Opens the save for the bucket owner, for the pending write (true) or the
// finished one; closes the question that asked when the dialog started.
void save_for_bucket_owner(ImuMappingSession& session, bool from_pending);

// Reads imu-mapping.json from the session's data folder once.
void load_settings_once(ImuMappingSession& session);

// The session log's file name for a serial text at a local time:
// "imu-mapping-{serial}-{%Y%m%d_%H%M%S}.log", the serial cleaned to ASCII
// letters, digits and "-" (others "_"), at most 64 characters, "logger"
// when empty.
std::string log_file_name(std::string_view serial_text, const std::tm& local);

// Takes the pane job's result when it arrived and applies it, unless the
// session's generation or profile changed since the job started.
void poll_pane_job(ImuMappingSession& session, gui::GuiContext& gui);

// Fills the empty hooks of the profile steps and the mounting from a log
// with their own implementations.
void install_profile_and_log_steps(ImuStepHooks& hooks);

// The upkeep of one frame, before the pane draws (logger presence, session
// start and stop, job results, the questions).
void upkeep(ImuMappingSession& session, gui::GuiContext& gui, const gui::GuiContextHandle& handle,
            const ImuPaneContext& context);
// The answers to the write-choice question (0 logger and cloud, 1 logger
// only, 2 save for the bucket owner, 3 import a key, 255 still open, others
// cancel) and to the question after a cloud overwrite (2 save, 4 retry).
void answer_write_choice(ImuMappingSession& session, std::uint8_t answer);
void answer_outcome(ImuMappingSession& session, std::uint8_t answer);

// The repaint cadence after drawing.
void repaint_cadence(const ImuMappingSession& session, gui::GuiContext& gui);

}  // namespace haldora::imu_mapping
