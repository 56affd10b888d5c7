// The session upkeep the IMU Mapping pane runs every frame before it draws:
// the connected logger followed (a session per logger, stopped when the
// logger goes), the worker's events, the pane job's result, the two write
// questions and the repaint cadence.

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <ctime>
#include <system_error>

#include "haldora/i18n.hpp"
#include "imu_mapping/from_log_job.hpp"
#include "imu_mapping/cloud_files.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "imu_mapping/step_hooks.hpp"
#include "imu_mapping/profile.hpp"

namespace haldora::imu_mapping {

namespace {

using namespace std::chrono_literals;

// upkeep runs every frame, so a worker that cannot start would be tried again at once.
// start_session compares this span with start_failed_at: after a failure at 10.0 s the next
// attempt comes at 11.0 s or later.
constexpr auto kStartRetry = 1s;
constexpr int kMostLogNameTries = 1000;

// The cloud state of a write: accounts copy, pending write, both questions
// and the write result.
void reset_cloud_state(ImuMappingSession& s) {
  // Drops both questions, the waiting write and the session's hold on the cloud job, whose result
  // cloud_outcome can then no longer pick up. follow_logger and start_session therefore test
  // cloud_job before they call this.
  s.cloud_check.reset();
  s.choice_prompt.reset();
  s.pending_write.reset();
  s.outcome_prompt.reset();
  s.write_result.reset();
  s.cloud_job.reset();
  s.cloud_serial.clear();
  s.overwrite_cloud = false;
}

// Creates the file only when no file of that name exists.
bool create_exclusively(const std::filesystem::path& path) {
  // O_EXCL makes the test for an existing file and its creation one step, so two programs cannot
  // both take the same name. Every failure gives false, not just a name already taken.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A new session log in "IMU Mapping" under the data folder; a name already
// taken (a replug in the same second) gets a counter, so no log is lost.
void open_log(ImuMappingSession& s) {
  // The previous file is let go before anything can fail, so an early return leaves the session
  // without a log instead of writing on into the old one.
  s.log_file.reset();
  s.log_path.reset();
  if (!s.data_folder) return;
  const std::filesystem::path folder = *s.data_folder / "IMU Mapping";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string name = log_file_name(s.serial_text, local);
  // Cuts the four characters of the extension so that the counter can stand before it: "a.log" is
  // tried first, then "a-2.log", "a-3.log" and so on up to 1000. The name must therefore end in a
  // four-character extension.
  const std::string stem = name.substr(0, name.size() - 4);
  for (int n = 1; n <= kMostLogNameTries; ++n) {
    const std::filesystem::path path = folder / (n == 1 ? name : fmt::format("{}-{}.log", stem, n));
    if (!create_exclusively(path)) continue;
    // create_exclusively has closed its descriptor, so the file is opened again by name. If that
    // fails the search ends here without a log; no further name is tried.
    auto file = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::app);
    if (!*file) return;
    s.log_file = std::move(file);
    s.log_path = path;
    return;
  }
}

// Algorithm 2: a running session stops when its logger went, another took
// its place or its worker ended.
void follow_logger(ImuMappingSession& s, const ImuPaneContext& context) {
  s.connected_model = context.connected_model;
  if (!s.worker) return;
  // Both serials must be present, so an unplugged logger, which has no connected serial, counts as
  // a different one.
  const bool same_logger = s.connected_serial && s.serial && *s.connected_serial == *s.serial;
  if (same_logger && !s.worker->finished()) return;
  // An empty worker is what lets start_session, called right after this in upkeep, start the next
  // session in the same frame, for example when logger A was swapped for B.
  s.worker.reset();
  s.streaming = false;
  s.configuration.reset();
  // Stays false when the worker ended by itself while its logger is still connected.
  s.logger_gone = !same_logger;
  s.step_state = kStepIdle;
  log_line(s, kUnpluggedText);
  // Taken before cancel_pending_write changes the session, so the branches below go by what was
  // open when the logger went.
  const bool pending = s.write_armed || s.cloud_check || s.choice_prompt || s.pending_write;
  cancel_pending_write(s);
  if (pending) {
    // A running cloud overwrite, its open question, or a logger write that the overwrite is to
    // follow still needs cloud_serial, write_result and overwrite_cloud. In that case just the
    // parts that come before the logger write are dropped.
    if (s.cloud_job || s.outcome_prompt || (s.writing && s.overwrite_cloud)) {
      s.cloud_check.reset();
      s.choice_prompt.reset();
      s.pending_write.reset();
    } else {
      reset_cloud_state(s);
    }
    s.write_armed = false;
    s.writing = false;
    s.status = status_of(kWarning, i18n::Text::tr("The logger was unplugged before the write. Nothing was written."));
  }
}

// The model a session would start for: the connected model, or for a
// logger that cannot tell its own the model remembered for its serial.
std::uint8_t start_model(const ImuMappingSession& s) {
  // A model the logger reports itself wins over the remembered one. For an unknown model and a
  // serial stored with 1 the result is kModelKolven2; without an entry the unknown model comes
  // back and start_session does nothing.
  std::uint8_t model = s.connected_model;
  if ((model == kModelUnknown || model == kNoModel) && !s.settings.model_choices.empty() && s.connected_serial) {
    const auto found = s.settings.model_choices.find(*s.connected_serial);
    if (found != s.settings.model_choices.end()) model = found->second;
  }
  return model;
}

// Algorithm 3: a session for the connected logger when it has an IMU.
void start_session(ImuMappingSession& s, const ImuPaneContext& context) {
  // With a worker already running, no link or no serial the call does nothing, which is why upkeep
  // can make it every frame. A session whose target is not a logger gets no worker here.
  if (s.target != ImuMappingTarget::Logger || s.worker || !context.link || !s.connected_serial) return;
  const std::uint8_t model = start_model(s);
  if (model != kModelZod && model != kModelKolven2) return;
  const auto now = std::chrono::steady_clock::now();
  if (s.start_failed_at && now - *s.start_failed_at < kStartRetry) return;

  // What was measured or chosen belongs to one logger and is cleared only for another serial;
  // plugging the same logger in again keeps the mounting and poses. Raising generation makes
  // poll_pane_job drop results of jobs started for the logger before.
  if (!s.serial || *s.serial != *s.connected_serial) {
    ++s.generation;
    s.step_state = kStepIdle;
    s.writing = false;
    s.offer_state.reset();
    s.overwrite_cloud = false;
    s.mounting = ImuConfiguration{};
    s.poses.clear();
    // 255 lies outside the face codes 0 to 6 and stands for no face.
    s.chosen_candidate = 255;
    s.measured_up_face = 255;
    s.tri_state = 2;
    s.measurement_message.reset();
    s.field_changed.fill(false);
    s.write_armed = false;
    s.prepared_bytes.reset();
    s.logger_write_request.reset();
    s.staged.reset();
    s.in_flight.reset();
    // An overwrite for the previous logger may still be running or waiting for its answer, and it
    // outlives the change of logger.
    if (!s.cloud_job && !s.outcome_prompt) reset_cloud_state(s);
  }
  // follow_logger compares against this serial from the next frame on. The texts must be set
  // before open_log, which builds the file name from serial_text.
  s.serial = s.connected_serial;
  s.serial_text = context.serial_number.value_or(std::string());
  s.firmware_text = context.firmware.value_or(std::string());
  s.session_model = model;
  s.logger_gone = false;
  s.sample_window.clear();
  s.sample_rate.reset();

  // The log is opened before the worker so that a failed start is recorded in it.
  open_log(s);
  log_line(s, fmt::format("IMU Mapping session: {}, firmware {}", s.serial_text, s.firmware_text));

  auto worker = session::start_worker(context.link, s.gui_context);
  if (!worker) {
    s.start_failed_at = now;
    log_line(s, worker.error());
    return;
  }
  s.start_failed_at.reset();
  // Counts started workers: the same logger plugged in again raises this number, while generation
  // is raised above only for another serial.
  ++s.session_token;
  s.worker.emplace(std::move(*worker));
  // follow_logger cleared the configuration when the last worker ended, so reading it is the first
  // thing a new one is asked to do.
  s.worker->send(session::ImuSessionCommand::read_config());
}

}  // namespace

// The pane job's result, applied only to the session it was started for.
void poll_pane_job(ImuMappingSession& s, gui::GuiContext& gui) {
  // Until the poll hands over a result nothing is touched, and the job's context stays for a later
  // frame.
  auto polled = file_picker::poll_job_text(s.pane_job, &gui);
  if (!polled) return;
  // Taking the context out means it serves one result only, even when that result is rejected
  // below.
  std::optional<PaneJobContext> started = std::exchange(s.pane_job_context, std::nullopt);
  if (!started) return;
  // A result is dropped without a message when the profile or the logger changed since the job
  // began: a job started at generation 4 no longer counts once another logger has made it 5.
  if (!(imu_profile_snapshot(s) == started->snapshot) || started->generation != s.generation) return;
  // What the job or its slot made is written out in the language shown
  // each time the status is drawn.
  if (!*polled) {
    s.status = status_of(kError, std::move(polled->error()));
  } else {
    std::visit(
        [&](auto& p) {
          using T = std::decay_t<decltype(p)>;
          // The branches are chosen by type at compile time and there is no final else, so a new
          // payload type without a branch compiles and is silently ignored.
          if constexpr (std::is_same_v<T, pane_job::Failed>) {
            s.status = status_of(kError, std::move(p.text));
          } else if constexpr (std::is_same_v<T, pane_job::ProfileSaved>) {
            s.status = p.error ? ImuStatusMessage{kError, *p.error}
                               : status_of(kSuccess, i18n::Text::tr("Profile saved."));
          } else if constexpr (std::is_same_v<T, pane_job::ProfileLoaded>) {
            if (s.hooks.apply_loaded_profile) {
              if (auto error = s.hooks.apply_loaded_profile(s, p.value))
                s.status = status_of(kError, std::move(*error));
            }
          } else if constexpr (std::is_same_v<T, pane_job::Estimate>) {
            if (p.estimate) {
              // Logged before the move below, which may leave the estimate's name and stretches
              // empty.
              log_line(s, fmt::format("Log {}: {} samples, {} still stretches", p.estimate->log_name,
                                      p.estimate->samples, p.estimate->stretches.size()));
              s.from_log_result = std::move(*p.estimate);
            } else {
              // Written in the language shown each time it is drawn.
              s.status = status_of(kError, std::move(p.estimate.error()));
            }
          }
        },
        (*polled)->payload);
  }
  // Runs after errors too. The call in upkeep comes before this poll, so without this one a change
  // made here would wait for the next frame to be stored.
  store_imu_profile(s);
}

// Puts the result on one log line as Ok("...") or Err("..."). An error text of a, a quote and a
// line break becomes Err("a\"\n") with both escapes spelled out.
std::string debug_text(const CloudOverwriteResult& result) {
  const std::string& text = result ? *result : result.error();
  std::string quoted;
  quoted.reserve(text.size() + 2);
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
    // characters. As unsigned values they are copied unchanged, so UTF-8 text stays readable.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\0': quoted += "\\0"; break;
      default:
        // A control character in an error text would break the log line.
        if (byte < 0x20 || byte == 0x7F) {
          quoted += fmt::format("\\u{{{:x}}}", byte);
        } else {
          quoted += c;
        }
    }
  }
  return fmt::format("{}(\"{}\")", result ? "Ok" : "Err", quoted);
}

// Each slot is tested on its own, so a hook set beforehand survives and repeating the call every
// frame changes nothing.
void install_profile_and_log_steps(ImuStepHooks& hooks) {
  if (!hooks.apply_loaded_profile) hooks.apply_loaded_profile = apply_loaded_profile;
  if (!hooks.profile_panel) hooks.profile_panel = view::profile::profile_panel;
  if (!hooks.from_log_row)
    hooks.from_log_row = [](ImuMappingSession& session, gui::DrawArea& area, std::uint8_t) {
      from_log::show_from_log_row(session, area);
    };
  if (!hooks.from_log_result) hooks.from_log_result = from_log::show_from_log_result;
}

// Carries out one answer to the write question. 0 writes to the logger and then the cloud, 1 to
// the logger only, 2 goes to save_for_bucket_owner, 3 starts a key import, kNoAnswer leaves the
// question open, and any other number cancels the write.
void answer_write_choice(ImuMappingSession& s, std::uint8_t answer) {
  if (!s.choice_prompt) return;
  const auto hand_over = [&] {
    if (!s.pending_write) return;
    // The request leaves the session before it is passed on, so the same write cannot be handed
    // over twice. The fallback without a hook sends just the bytes.
    ImuWriteRequest request = std::move(*s.pending_write);
    s.pending_write.reset();
    if (s.hooks.start_logger_write) {
      s.hooks.start_logger_write(s, std::move(request));
    } else {
      send_write(s, std::move(request.bytes));
    }
  };
  switch (answer) {
    case common::kNoAnswer:
      return;
    case 0:
      s.choice_prompt.reset();
      s.overwrite_cloud = true;
      // Remembers which logger the overwrite is for, because s.serial may name another one by the
      // time the overwrite runs.
      s.cloud_serial = s.serial.value_or(std::string());
      log_line(s, "Chosen: write to logger and overwrite the cloud copy.");
      hand_over();
      return;
    case 1:
      s.choice_prompt.reset();
      log_line(s, "Chosen: write to logger only.");
      hand_over();
      return;
    case 2:
      save_for_bucket_owner(s, true);
      return;
    case 3: {
      // One file dialog at a time: while one is open the answer is ignored and the question stays.
      if (!s.file_dialog_job.empty()) return;
      CloudFileRequest request;
      request.kind = CloudFileRequest::Kind::ImportKey;
      request.prompt = clone_prompt(*s.choice_prompt);
      request.write = s.pending_write;
      request.serial = s.serial.value_or(std::string());
      request.accounts = s.cloud_accounts;
      request.model = s.connected_model;
      request.counter = s.file_dialog_counter;
      // Tested before the dialog starts, so a write that no longer fits the session is cancelled
      // at once instead of after a file was picked.
      if (request.write && !current_write_request(s)) {
        cancel_pending_write(s);
        abort_write(s);
        s.status = status_of(kWarning, i18n::Text::tr(kSessionChanged));
        return;
      }
      if (!s.hooks.start_cloud_file_dialog) return;
      // The hook receives the request by move, hence the copy. If it refuses, the prompt is still
      // in the session and the question is shown again.
      CloudFileRequest kept = request;
      if (!s.hooks.start_cloud_file_dialog(s, std::move(request))) return;
      s.file_dialog_request = std::move(kept);
      s.choice_prompt.reset();
      return;
    }
    default:
      reset_cloud_state(s);
      s.writing = false;
      s.status = status_of(kInformation, i18n::Text::tr("Write cancelled; nothing was changed."));
      return;
  }
}

// Any real answer closes the question. 2 saves for the bucket owner, 4 tries the overwrite again
// with a request built from write_result, and the others do nothing more.
void answer_outcome(ImuMappingSession& s, std::uint8_t answer) {
  if (!s.outcome_prompt || answer == common::kNoAnswer) return;
  s.outcome_prompt.reset();
  if (answer == 2) {
    save_for_bucket_owner(s, false);
  } else if (answer == 4 && s.write_result && s.hooks.start_cloud_overwrite) {
    s.hooks.start_cloud_overwrite(s, cloud_retry_request(*s.write_result));
  }
}

namespace {

// Algorithm 5: the write-choice question.
void write_choice(ImuMappingSession& s, gui::GuiContext& gui) {
  if (!s.choice_prompt) return;
  // The dialog works on a copy, so what it changes there does not reach the session's own prompt.
  ChoicePrompt shown = clone_prompt(*s.choice_prompt);
  answer_write_choice(s, common::modal_choice_dialog(gui, kWriteChoiceDialogId, shown));
}

// Algorithm 6: the cloud overwrite's end and the question after it.
void cloud_outcome(ImuMappingSession& s, gui::GuiContext& gui) {
  if (s.cloud_job) {
    std::optional<CloudOverwriteResult> result;
    {
      // The lock covers just the taking of the result. The inner braces release it before
      // cloud_job is reset below, since a mutex must not be destroyed while it is held.
      std::lock_guard lock(s.cloud_job->lock);
      result = std::exchange(s.cloud_job->result, std::nullopt);
    }
    if (result) {
      s.cloud_job.reset();
      log_line(s, "Cloud overwrite: " + debug_text(*result));
      // A question made here is drawn further down in the same frame.
      if (s.write_result && s.hooks.update_outcome_message)
        s.outcome_prompt = s.hooks.update_outcome_message(*result, *s.write_result);
    }
  }
  if (!s.outcome_prompt) return;
  ChoicePrompt shown = clone_prompt(*s.outcome_prompt);
  answer_outcome(s, common::modal_choice_dialog(gui, kOutcomeDialogId, shown));
}

}  // namespace

void install_own_steps(ImuStepHooks& hooks) {
  if (!hooks.write_action) hooks.write_action = [](ImuMappingSession& session) { start_write(session); };
  install_profile_and_log_steps(hooks);
  install_file_dialog_step(hooks);
  install_write_step(hooks);
  install_cloud_overwrite_step(hooks);
  install_cloud_check_step(hooks);
}

// One frame's pass, in an order that matters: the connection facts are copied first, follow_logger
// ends an old session before start_session may begin one, hooks are filled before they are called,
// and the dialogs come last so that they show what this frame brought.
void upkeep(ImuMappingSession& session, gui::GuiContext& gui, const gui::GuiContextHandle& handle,
            const ImuPaneContext& context) {
  ImuMappingSession& s = session;
  s.gui_context = handle;
  s.connected_serial = context.serial_number;
  // An empty serial counts as no logger; the functions below test only whether a value is there.
  if (s.connected_serial && s.connected_serial->empty()) s.connected_serial.reset();
  s.connected_logger = context.connected;
  s.connected_link = context.link;
  s.logger_busy = context.logger_busy || !context.link;

  const std::uint64_t identity = context.project_generation;
  // A reload closes only a session aimed at the project; one for a logger goes on. On the first
  // frame project_identity is empty, so that is not taken for a reload.
  if (s.project_identity && *s.project_identity != identity && s.target == ImuMappingTarget::Project) {
    s.project_identity = identity;
    static const std::vector<haldora_model::project::ProjectInterface> kNone;
    close_session(s, context.project != nullptr ? context.project->interfaces : kNone);
    s.status = status_of(kInformation, i18n::Text::tr("Project reloaded."));
  }
  s.project_identity = identity;
  s.cloud_accounts = context.cloud_accounts;

  follow_logger(s, context);
  start_session(s, context);

  install_own_steps(s.hooks);
  static const std::vector<haldora_model::project::ProjectInterface> kNoBuses;
  session::poll_events(s, context.project != nullptr ? context.project->interfaces : kNoBuses);
  if (s.hooks.worker_events) s.hooks.worker_events(s, context);
  store_imu_profile(s);

  poll_pane_job(s, gui);
  // Comes before write_choice, so a question opened by the check can be shown without waiting a
  // frame.
  if (s.hooks.cloud_check) s.hooks.cloud_check(s, context);
  write_choice(s, gui);
  cloud_outcome(s, gui);
}

// Worker events are picked up only when a frame is drawn. While something is in progress this asks
// for about ten frames a second; an idle session asks for none.
void repaint_cadence(const ImuMappingSession& session, gui::GuiContext& gui) {
  if (session.streaming || session.writing || session.step_state != kStepIdle)
    gui.request_repaint_after(std::chrono::milliseconds(100));
}

}  // namespace haldora::imu_mapping
