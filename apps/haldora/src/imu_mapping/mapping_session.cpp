// The operations on the IMU mapping session that the pane, its status strip
// and the frame call: target changes, resets, the model choice, the session
// log, the profile snapshot and the guarded start of a write.

#include "imu_mapping/mapping_session.hpp"

#include <fmt/format.h>

#include <bit>
#include <chrono>
#include <ctime>

#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/imu/record.hpp"
#include "sd/view.hpp"

namespace haldora::imu_mapping {

namespace {

// Applied in log_file_name after the serial is cleaned to ASCII, so cutting at this length cannot
// split a multi-byte character.
constexpr std::size_t kMostSerialCharacters = 64;

bool same_bits(const ImuConfiguration& a, const ImuConfiguration& b) { return same_imu_block(a, b); }

// A cloud copy in flight does not count: abandon_writes still drops its in_flight record but does
// not clear the write state on its account.
bool write_pending(const ImuMappingSession& s) {
  return s.staged.has_value() || (s.in_flight && s.in_flight->to_logger);
}

// The write state of the write step back to nothing.
void clear_write_state(ImuMappingSession& s) {
  s.write_job.reset();
  s.logger_write_request.reset();
  s.prepared_bytes.reset();
  s.staged.reset();
  s.writing = false;
}

// The measurement's own fields; the caller raises the generation.
void clear_measurement_fields(ImuMappingSession& s) {
  s.poses.clear();
  s.estimate.reset();
  s.step_state = kStepIdle;
  s.measured_up_face = 255;
  s.chosen_candidate = 255;
  s.tri_state = 2;
  s.measurement_message.reset();
  s.field_changed.fill(false);
}

// The streaming flag and the generation stay as they are; callers handle both themselves.
void drop_live_readings(ImuMappingSession& s) {
  s.sample_window.clear();
  s.channel_values.clear();
  s.orientation = {};
  s.sample_rate.reset();
}

// The job counts as running until cloud_job is reset, so also while a finished result still waits
// in its cell.
bool cloud_job_runs(const ImuMappingSession& s) { return s.cloud_job != nullptr; }

}  // namespace

bool operator==(const ImuProfileSnapshot& a, const ImuProfileSnapshot& b) {
  return a.project_identity == b.project_identity && a.serial_text == b.serial_text &&
         a.project_name == b.project_name && a.serial == b.serial && a.project_mode == b.project_mode &&
         same_bits(a.mounting, b.mounting) && a.axes == b.axes && a.project_model == b.project_model;
}

ChoicePrompt clone_prompt(const ChoicePrompt& prompt) { return prompt; }

// Raising the generation makes a pane job started earlier stale, so poll_pane_job does not apply
// its result to the emptied measurement.
void clear_measurement(ImuMappingSession& session) {
  ++session.generation;
  clear_measurement_fields(session);
}

// Leaves staged, in_flight and the write counter alone; abandon_writes deals with those before it
// calls this.
void abort_write(ImuMappingSession& session) {
  session.cloud_check.reset();
  session.choice_prompt.reset();
  session.pending_write.reset();
  session.logger_write_request.reset();
  session.writing = false;
}

void abandon_writes(ImuMappingSession& session) {
  // Must be worked out before the resets below, which erase what it looks at.
  const bool found = write_pending(session) || session.file_dialog_request.has_value();
  // Raised even when nothing is pending, so that every identity taken earlier fails
  // staged_write_valid from here on.
  ++session.write_counter;
  session.in_flight.reset();
  session.staged.reset();
  if (session.file_dialog_request) {
    // A dialog request carries the counter it was made with. If that was 4, the session now stands
    // at 5, and an answer to the old request can be told from one to a newer request.
    ++session.file_dialog_counter;
    session.file_dialog_request.reset();
  }
  if (!found) return;
  clear_write_state(session);
  abort_write(session);
}

// Ends whatever is under way, writes as well as the pane job, but keeps the worker, the target,
// the measurement and the mounting. Callers clear those where they need to.
void reset_session(ImuMappingSession& session) {
  cancel_pending_write(session);
  ++session.generation;
  // The slot and its context go together, because the context holds the generation and profile the
  // job was started under.
  session.pane_job = file_picker::JobSlot<PaneJobResult>();
  session.pane_job_context.reset();
}

// Goes back from the project to the logger. It does nothing when the logger is already the target,
// and refuses silently during a write or a cloud overwrite, where close_session shows a warning.
void release_imu_mapping(ImuMappingSession& session) {
  if (session.target != ImuMappingTarget::Project || session.writing || cloud_job_runs(session)) return;
  clear_measurement(session);
  drop_live_readings(session);
  session.from_log_result.reset();
  reset_session(session);
  session.target = ImuMappingTarget::Logger;
  session.no_measurement = false;
  // The project's mounting gives way to the one last read from the logger, or to a default one
  // when no configuration was read or it has no IMU block.
  session.mounting = session.configuration && session.configuration->imu ? *session.configuration->imu
                                                                          : ImuConfiguration{};
  session.status.text.reset();
}

namespace {

// Drops the worker; logs the close when one ran.
void drop_worker(ImuMappingSession& session) {
  // Without a worker the configuration is left alone and no close is logged, so calling this twice
  // logs once.
  if (!session.worker) return;
  // The worker is destroyed before the line is logged, so the log does not announce the close
  // ahead of it.
  session.worker.reset();
  session.configuration.reset();
  log_line(session, kClosedText);
}

}  // namespace

// Switches the session to the open project and takes the mounting from the project's interfaces.
// While a write or cloud overwrite runs nothing changes except the status.
void close_session(ImuMappingSession& session, const std::vector<haldora_model::project::ProjectInterface>& interfaces) {
  if (session.writing || cloud_job_runs(session)) {
    session.status = status_of(kWarning, i18n::Text::tr(kWaitForWrite));
    return;
  }
  reset_session(session);
  drop_worker(session);
  session.streaming = false;
  session.target = ImuMappingTarget::Project;
  clear_measurement(session);
  drop_live_readings(session);
  session.from_log_result.reset();
  session.no_measurement = false;
  session.pick_up_face = false;
  // The default stands unless the loop below finds a record, so the logger's mounting never
  // carries over into the project.
  session.mounting = ImuConfiguration{};
  for (const auto& interface : interfaces) {
    const auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings);
    if (interface.kind != haldora_model::buses::InterfaceKind::Channels || inputs == nullptr) continue;
    if (inputs->imu_configuration)
      session.mounting = haldora_services::imu::from_project_record(*inputs->imu_configuration);
    // The first Channels interface with input settings decides, with or without a record. If the
    // first has none and the second has one, the mounting stays at its default.
    break;
  }
  session.status.text.reset();
}

void close_pane(ImuMappingSession& session) {
  reset_session(session);
  drop_worker(session);
  session.streaming = false;
}

// A known connected model is returned as it is, and the remembered choice is not consulted. With
// kNoModel or kModelUnknown, a choice remembered for the serial wins; a remembered kNoModel means
// session_model. With nothing remembered, kNoModel gives session_model and kModelUnknown is
// returned unchanged.
std::uint8_t imu_choice_for_logger(const ImuMappingSession& session, std::uint8_t connected_model) {
  if (session.target == ImuMappingTarget::Project) return session.project_model;
  if ((connected_model == kNoModel || connected_model == kModelUnknown) && session.serial) {
    const auto found = session.settings.model_choices.find(*session.serial);
    if (found != session.settings.model_choices.end())
      return found->second == kNoModel ? session.session_model : found->second;
  }
  return connected_model == kNoModel ? session.session_model : connected_model;
}

std::optional<std::string> shown_status_text(const ImuStatusMessage& status) {
  // The text decides whether a status is set. Callers clear a status by resetting only the text,
  // so a source left behind must not be shown.
  if (!status.text) return std::nullopt;
  if (status.source) return status.source->str();
  return status.text;
}

ImuStatusMessage status_of(ImU32 colour, i18n::Text text) {
  // Taken before the text is moved into the message.
  std::string english = text.english();
  return ImuStatusMessage{colour, std::move(english), std::move(text)};
}

void log_line(ImuMappingSession& session, std::string_view text) {
  if (!session.log_file || !*session.log_file) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // Local time differs from the clock's epoch count by whole seconds here, so the remainder fits
  // the local fields: 1700000000042 ms gives .042.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  *session.log_file << fmt::format("{:02}:{:02}:{:02}.{:03}  {}\n", local.tm_hour, local.tm_min, local.tm_sec, millis,
                                   text);
  session.log_file->flush();
  // Without this the stream would stay failed and the check at the top would skip every later
  // line.
  session.log_file->clear();  // a failed write is ignored
}

ImuProfileSnapshot imu_profile_snapshot(const ImuMappingSession& session) {
  ImuProfileSnapshot s;
  s.project_identity = session.project_identity;
  s.serial_text = session.serial_text;
  s.serial = session.serial;
  s.project_mode = session.target == ImuMappingTarget::Project;
  s.mounting = session.mounting;
  s.axes = session.settings.axes;
  s.project_model = session.project_model;
  return s;
}

// The first call only stores a snapshot. Later calls raise the generation when the profile
// differs, which makes a running pane job's result stale.
void store_imu_profile(ImuMappingSession& session) {
  ImuProfileSnapshot fresh = imu_profile_snapshot(session);
  if (session.profile_snapshot && !(*session.profile_snapshot == fresh)) ++session.generation;
  session.profile_snapshot = std::move(fresh);
}

bool staged_write_valid(const ImuMappingSession& session, const StagedWriteIdentity& identity) {
  if (session.target == ImuMappingTarget::Project) return false;
  if (identity.session_token != session.session_token || identity.write_counter != session.write_counter) return false;
  // Both serials are trimmed, so padding around one of them does not count as another logger.
  if (!session.serial || fenwyr_core::unicode::trim(*session.serial) != fenwyr_core::unicode::trim(identity.logger.serial))
    return false;
  if (!session.worker || session.worker->thread_id() != identity.thread || session.worker->finished()) return false;
  if (!session.connected_logger || *session.connected_logger != identity.logger) return false;
  // An expired link is refused outright; otherwise two expired pointers would both lock to null
  // and compare equal.
  const auto link = session.connected_link.lock();
  if (!link || link != identity.link.lock()) return false;
  return !session.logger_busy;
}

// The identity is built from the current state, so its token, counter, thread and link match by
// construction. What the check still decides is the target, the serial against the connected
// logger, a live worker and link, and whether the logger is busy.
std::optional<StagedWriteIdentity> staged_identity(const ImuMappingSession& session) {
  if (!session.connected_logger || !session.worker) return std::nullopt;
  StagedWriteIdentity identity{*session.connected_logger, session.connected_link, session.worker->thread_id(),
                               session.session_token, session.write_counter};
  if (session.forbid_staging || !staged_write_valid(session, identity)) return std::nullopt;
  return identity;
}

std::optional<ImuWriteRequest> current_write_request(const ImuMappingSession& session) {
  // The write chosen in the pane, else the patched bytes of a Write that
  // wait for the cloud question.
  const std::optional<ImuWriteRequest>& request =
      session.logger_write_request ? session.logger_write_request : session.pending_write;
  if (!session.worker || !request) return std::nullopt;
  // A staged ticket takes precedence over a fresh one, so a change since it was staged refuses the
  // write.
  const std::optional<StagedWriteIdentity> identity = session.staged ? session.staged : staged_identity(session);
  if (!identity || !write_request_still_valid(session, *identity)) return std::nullopt;
  return clone_write_request(*request);
}

CloudOverwriteRequest cloud_retry_request(const ImuWriteOutcome& result) {
  return result.cloud ? *result.cloud : CloudOverwriteRequest{};
}

void start_write(ImuMappingSession& session, bool to_logger) {
  ImuWriteRequest request;
  if (to_logger) {
    if (!session.prepared_bytes) return;
    request.bytes = *session.prepared_bytes;
    request.serial = session.serial.value_or(std::string());
  } else {
    if (!session.cloud_copy) return;
    request.bytes = session.cloud_copy->bytes;
    request.serial = session.cloud_copy->text;
  }
  // The previous job's slot must be empty first; the request stays in place when it is not.
  if (!session.write_slot.empty()) return;

  std::optional<StagedWriteIdentity> identity;
  if (to_logger) {
    identity = staged_identity(session);
    // The present state must allow a write, and a ticket staged earlier must still hold as well.
    if (!identity || (session.staged && !staged_write_valid(session, *session.staged))) {
      abandon_writes(session);
      // abandon_writes returns early when nothing was staged or in flight, so the prepared bytes
      // are cleared here in either case.
      clear_write_state(session);
      session.status = status_of(kWarning, i18n::Text::tr(kSessionChanged));
      return;
    }
  }
  if (!session.hooks.start_write_job || !session.hooks.start_write_job(session, request, to_logger)) {
    if (to_logger) {
      session.logger_write_request.reset();
    } else {
      session.cloud_write_request.reset();
    }
    return;
  }
  // Recorded only once the job has started, so a refused start leaves no write in flight.
  session.in_flight = WriteInFlight{std::move(identity), std::move(request), to_logger};
  // If a write starts at counter 7 and abandon_writes then raises it to 8, the two values differ
  // and show that the write was given up.
  session.write_counter_at_start = session.write_counter;
  if (to_logger) {
    session.logger_write_request.reset();
  } else {
    session.cloud_write_request.reset();
  }
}

void save_for_bucket_owner(ImuMappingSession& session, bool from_pending) {
  CloudFileRequest request;
  request.kind = CloudFileRequest::Kind::SaveForBucketOwner;
  request.serial = session.serial.value_or(std::string());
  request.accounts = session.cloud_accounts;
  request.model = session.connected_model;
  request.counter = session.file_dialog_counter;
  if (from_pending) {
    // The question comes back when the dialog is cancelled or the file
    // could not be written.
    if (session.choice_prompt) request.prompt = clone_prompt(*session.choice_prompt);
    request.write = session.pending_write;
    if (session.pending_write) request.bytes = session.pending_write->bytes;
    // The write is checked again before a dialog opens for it; a stale one is dropped with a
    // warning.
    if (!current_write_request(session)) {
      session.pending_write.reset();
      session.status = status_of(kWarning, i18n::Text::tr(kSessionChanged));
      return;
    }
  } else if (session.write_result) {
    request.bytes = session.write_result->written;
  }
  // One file dialog at a time: while one runs the question stays open.
  if (!session.file_dialog_job.empty() || !session.hooks.start_cloud_file_dialog) return;
  // The hook takes the request by move, so the session's copy is made first and stored only if the
  // dialog starts.
  CloudFileRequest kept = request;
  if (!session.hooks.start_cloud_file_dialog(session, std::move(request))) return;
  session.file_dialog_request = std::move(kept);
  if (from_pending) {
    session.choice_prompt.reset();
  } else {
    session.outcome_prompt.reset();
  }
}

void load_settings_once(ImuMappingSession& session) {
  if (session.settings_loaded) return;
  // Set before loading, so the file is read once whatever the load returns, and later changes in
  // memory are not overwritten.
  session.settings_loaded = true;
  session.settings = load_imu_settings(session.data_folder);
}

std::string log_file_name(std::string_view serial_text, const std::tm& local) {
  std::string serial = sd::clean_name_part(serial_text);
  if (serial.size() > kMostSerialCharacters) serial.resize(kMostSerialCharacters);
  if (serial.empty()) serial = "logger";
  // tm_year counts from 1900 and tm_mon from 0: year 125, month 2, day 7 at 09:05:02 with serial
  // AB12 gives imu-mapping-AB12-20250307_090502.log.
  return fmt::format("imu-mapping-{}-{:04}{:02}{:02}_{:02}{:02}{:02}.log", serial, local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

}  // namespace haldora::imu_mapping
