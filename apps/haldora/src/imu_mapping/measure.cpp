// The measurement step of the IMU Mapping pane: the calibrated summary and
// its fit check, the numbered steps (measure, pick the forward face, save),
// the saved check, and the editor section.

#include "imu_mapping/measure.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/i18n.hpp"
#include "haldora/imu3d/face_name.hpp"
#include "haldora/project/main_window.hpp"
#include "haldora_services/imu/record.hpp"
#include "imu_mapping/pane.hpp"
#include "imu_mapping/view.hpp"
#include "imu_mapping/widgets.hpp"

namespace haldora::imu_mapping::measure {

namespace maths = haldora_services::imu::maths;
namespace wf = editors::winforms;
using i18n::tr;

namespace {

// Degrees, used by both check_fit and saved_check. Each compares with a strict less-than, so a
// reading of exactly 1.5 already counts as off.
constexpr double kFitLimit = 1.5;

// The patterns passed in come from tr, so their text is known only at run time and fmt cannot
// check them while compiling. A translation must keep placeholders that suit the arguments, or fmt
// throws here while the pane is being drawn.
std::string runtime_format(std::string_view pattern, auto&&... args) {
  return fmt::format(fmt::runtime(pattern), std::forward<decltype(args)>(args)...);
}

// Within half a thousandth in every number, flags and faces equal; the
// physical number is not compared.
bool same_mounting(const ImuConfiguration& a, const ImuConfiguration& b) {
  // A value that is not a number compares as different, even from itself. The solver's offsets and
  // biases are rounded to 0.001, so one step of that size is already a difference.
  const auto near = [](float x, float y) { return std::fabs(static_cast<double>(x) - y) < 0.0005; };
  return a.coordination_frame == b.coordination_frame && a.forward_axis == b.forward_axis &&
         a.up_axis == b.up_axis && a.use_manual_offset == b.use_manual_offset &&
         a.use_manual_gyro_bias_compensation == b.use_manual_gyro_bias_compensation &&
         near(a.roll_manual_offset, b.roll_manual_offset) && near(a.pitch_manual_offset, b.pitch_manual_offset) &&
         near(a.yaw_manual_offset, b.yaw_manual_offset) && near(a.gyro_x_bias, b.gyro_x_bias) &&
         near(a.gyro_y_bias, b.gyro_y_bias) && near(a.gyro_z_bias, b.gyro_z_bias);
}

// The form-look progress bar across the available width.
void hold_still_bar(gui::DrawArea& area, double span) {
  // Leaves 6 pixels free at the right edge and never goes below 40, so a very narrow pane still
  // gets a positive width.
  const float width = std::max(area.rect().Max.x - area.cursor().x - 6.0f, 40.0f);
  // The bar is full at three seconds: a span of 1.5 gives 0.5, and a longer one stays at 1.
  const auto fraction = static_cast<float>(std::clamp(span / 3.0, 0.0, 1.0));
  ImGui::SetCursorScreenPos(area.cursor());
  const std::string_view text = tr("Hold still…");
  const auto bar = project::main_window::progress_bar(width, fraction, text);
  view::note({view::DrawnItem::Kind::Label, std::string(text), kSuccess, true, false, {}, ImRect{bar.min, bar.max}});
  // The bar is placed by screen position, so the area's own cursor has to be moved past it by
  // hand. Otherwise the next widget would be drawn on top of it.
  area.set_cursor({area.cursor().x, bar.max.y + 4.0f});
}

bool write_runs(const ImuMappingSession& session) { return session.writing; }
bool cloud_job_runs(const ImuMappingSession& session) { return session.cloud_job != nullptr; }

// Returns a reference, so the empty case needs a static object that outlives the call. The other
// case points into session.configuration and holds only until that configuration is replaced.
const std::optional<ImuConfiguration>& logger_mounting(const ImuMappingSession& session) {
  static const std::optional<ImuConfiguration> kNone;
  return session.configuration ? session.configuration->imu : kNone;
}

// The fit check's frame while checking.
void check_fit(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model) {
  // Runs once per frame while the step state is kStepChecking. Only a finished pose ends the
  // check; after a too-short span or any other verdict the state stays, and the next frame tests
  // the window again.
  const StillnessVerdict verdict = stillness_now(session);
  if (const auto* short_by = std::get_if<maths::pose::TooShort>(&verdict)) {
    hold_still_bar(area, short_by->seconds);
    return;
  }
  if (const auto* pose = std::get_if<Pose>(&verdict)) {
    const auto [pitch, roll] = fit_reading(session, *pose, model);
    // The larger of the two tilts by magnitude decides. Pitch -1.2 and roll 0.8 give 1.2, which
    // still fits; pitch 0.3 and roll -2.0 give 2.0, which warns.
    double worst = std::fabs(pitch);
    if (std::fabs(roll) > worst) worst = std::fabs(roll);
    if (worst < kFitLimit) {
      session.fit_message = status_of(kSuccess, i18n::Text::trf("Still fits ({:.1f}°).", worst));
    } else {
      session.fit_message =
          status_of(kWarning, i18n::Text::trf("{:.1f}° off on level ground. The logger may have moved.", worst));
    }
    log_line(session, fmt::format("Check fit: pitch {:.2f} roll {:.2f}", pitch, roll));
    // The result is kept in fit_message because this function is no longer called once the state
    // is idle. calibrated_summary goes on drawing the message from the session.
    session.step_state = kStepIdle;
    return;
  }
  view::label(area, stillness_text(verdict), kWarning);
}

// The accelerometer check and its two ways out.
void no_accel(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context) {
  view::label(area,
              tr("Can't measure: the configuration on this logger has no Accel block, so it sends no IMU readings."),
              kWarning);
  // Only chooses between the two pieces of advice below. It stays false without an open project or
  // a channels interface, and the user is then told to add Accel first instead of just pressing
  // Run.
  bool project_has_accel = false;
  if (context.project != nullptr) {
    if (const auto* bus = channels_interface(context.project->interfaces)) {
      project_has_accel = std::any_of(bus->databases.begin(), bus->databases.end(),
                                      [](const auto& item) { return item.flag == 21; });
    }
  }
  view::label(area,
              project_has_accel
                  ? tr("The open project has Accel, but it isn't on the logger yet. Close IMU Mapping, press Run to "
                       "send the configuration, then open IMU Mapping again.")
                  : tr("To fix it, close IMU Mapping, add Accel to Channels in the configuration and press Run, then "
                       "open IMU Mapping again. Or calibrate from a recorded log: More options > From a log."),
              kInformation);
  // Reading the configuration again is held back while a write or a cloud job is running. The
  // click is tested against the same flag, so a disabled button sends nothing.
  const bool enabled = !write_runs(session) && !cloud_job_runs(session);
  const gui::Response again = view::family_button(area, view::check_again_button(enabled), "Check again", enabled);
  wf::hover_tooltip(again, tr("Read the logger's configuration again"));
  if (again.clicked && enabled && session.worker) session.worker->send(session::ImuSessionCommand::read_config());
}

void calibrated_summary(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model) {
  if (const auto& m = logger_mounting(session)) {
    view::label(area, runtime_format(tr("Calibrated: {} forward, {} up{}"),
                                     imu3d::face_name(static_cast<std::uint8_t>(m->forward_axis)),
                                     imu3d::face_name(static_cast<std::uint8_t>(m->up_axis)),
                                     m->use_manual_offset ? tr(", tilt corrected") : std::string_view{}),
                kInformation);
    // solve_mounting stores frame 0 in each record it makes, so this line goes away once a newly
    // measured mounting is on the logger.
    if (m->coordination_frame == 1) view::label(area, tr("Frame is FRD, so Roll reads ±180°. Recalibrate."), kError);
  }
  view::space(area, 4.0f);
  if (session.step_state == kStepChecking) {
    check_fit(session, area, model);
  } else {
    view::measure_buttons_row(session, area, accel_channels_known(session) && !session.sample_window.empty());
  }
  // Drawn after check_fit, so a verdict reached in this frame shows at once.
  if (session.fit_message) {
    if (const auto shown = shown_status_text(*session.fit_message))
      view::label(area, *shown, session.fit_message->colour);
  }
}

// window_was_empty is the state of the sample window at the start of the frame, taken by the
// caller because this function may clear the window itself.
void step_one(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model, bool window_was_empty) {
  view::emphasis_line(area, "1", tr("Park it level and still, then calibrate"), session.poses.empty());
  if (session.step_state == kStepMeasuring) {
    const StillnessVerdict verdict = stillness_now(session);
    if (const auto* pose = std::get_if<Pose>(&verdict)) {
      // The verdict holds its own pose, so the window can be emptied before the pose is recorded.
      // Going idle first ends the measurement whatever record_pose then decides, and the cleared
      // samples cannot count towards a later test.
      session.step_state = kStepIdle;
      session.sample_window.clear();
      const ConfigIdentifier identifier = session.configuration ? session.configuration->identifier : ConfigIdentifier{};
      // The logger's mounting at this moment is stored with the pose, because it is needed later
      // to turn the readings back into sensor axes.
      record_pose(session, *pose, logger_mounting(session), identifier, model);
      return;
    }
    if (const auto* short_by = std::get_if<maths::pose::TooShort>(&verdict)) {
      hold_still_bar(area, short_by->seconds);
    } else {
      view::label(area, stillness_text(verdict), kWarning);
    }
    // Cancelling only leaves the measuring state. No pose has been recorded yet, so there is
    // nothing to undo.
    if (view::push_button(area, "Cancel", {75.0f, 23.0f}, true).clicked) session.step_state = kStepIdle;
    return;
  }
  if (!session.poses.empty()) {
    view::label(area, tr("✓ Done"), kSuccess);
    return;
  }
  const bool known = accel_channels_known(session);
  const bool enabled = known && !session.sample_window.empty();
  if (view::family_button(area, view::measure_level_button(enabled), "Measure level", enabled).clicked && enabled) {
    // Drops what was collected before the click, so that stillness is judged only on samples that
    // arrive afterwards.
    session.sample_window.clear();
    session.step_state = kStepMeasuring;
  }
  // Tests the earlier state and not the window itself: the click above has just emptied it, and
  // the waiting line would otherwise flash up for that frame although data is arriving.
  if (window_was_empty && known) view::label(area, tr("Waiting for IMU data…"), kNeutral);
}

// Reads session.estimate without a test, so the caller must make sure there is one.
void step_three(ImuMappingSession& session, gui::DrawArea& area) {
  view::emphasis_line(area, "3", tr("Save it to the logger"), session.step_marker != kMarkerWritten);
  const LevelEstimate& estimate = *session.estimate;
  // Quality 0 means less than 3 degrees, which needs no remark. A mounting 5 degrees off has
  // quality 1 and shows "Mounted 5° off square."
  if (estimate.quality != 0) {
    view::label(area, runtime_format(tr("Mounted {:.0f}° off square."), estimate.angle), kInformation);
    view::label(area, tr("Tilt offset: pitch/roll only"), kWarning,
                tr("Face mapping rotates accel and gyro in 90° steps. Tilt offsets adjust pitch/roll only."));
  }
  if (session.writing) {
    view::label(area, tr("Saving… don't unplug the logger."), kWarning);
  } else if (session.step_marker != kMarkerWritten) {
    // validate_profile returning a value means that the record is refused, hence the negation. A
    // running pane job blocks saving as well.
    const bool enabled = !validate_profile(session.mounting) && !pane_job_running(session);
    if (view::family_button(area, view::save_to_logger_button(enabled), "Save to logger", enabled).clicked && enabled)
      begin_write(session);
  }
}

void saved_check(ImuMappingSession& session, gui::DrawArea& area) {
  view::space(area, 4.0f);
  // Read afresh in each frame, so the line follows the logger while the user watches it settle.
  const std::optional<TiltReading> tilt = current_tilt(session);
  if (!tilt) {
    view::label(area, tr("Saved."), kInformation);
    return;
  }
  // Both angles must be inside the limit. Pitch +0.4 and roll -1.2 show the tick; roll -1.6 keeps
  // the dots.
  const bool level = std::fabs(tilt->first) < kFitLimit && std::fabs(tilt->second) < kFitLimit;
  // Set once and then left alone, so later level frames do not replace the first reading.
  if (level && !session.first_level_reading) session.first_level_reading = tilt;
  view::label(area, fmt::format("{}  {}", level ? "✓" : "…",
                                runtime_format(tr("Now reads Pitch {:+.1f}°, Roll {:+.1f}°"), tilt->first, tilt->second)),
              level ? kSuccess : kInformation);
}

}  // namespace

bool pane_job_running(const ImuMappingSession& session) { return !session.pane_job.empty(); }

bool accel_channels_known(const ImuMappingSession& session) {
  if (!session.configuration) return false;
  const auto& ids = session.configuration->channels;
  // The three accelerometer channels sit in consecutive slots from kAccelSlot; one missing
  // identifier is enough to say no.
  return ids[kAccelSlot] && ids[kAccelSlot + 1] && ids[kAccelSlot + 2];
}

void show_session_messages(ImuMappingSession& session, gui::DrawArea& area) {
  const std::optional<std::string> status = shown_status_text(session.status);
  if (status && !status->empty()) view::label(area, *status, session.status.colour);
  if (session.last_error && !session.last_error->empty()) view::label(area, session.last_error->str(), kError);
}

void show_candidate_faces(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model) {
  const std::optional<Vec3> gravity = mean_gravity(session.poses, model);
  // Without poses or a usable gravity the list is empty, and the button row is still called with
  // it.
  const std::vector<std::uint8_t> candidates = gravity ? maths::candidate_faces(*gravity) : std::vector<std::uint8_t>{};
  view::candidate_face_buttons(session, area, candidates, model);
}

void begin_write(ImuMappingSession& session) {
  if (session.hooks.write_action) session.hooks.write_action(session);
}

// The record in session.mounting is not touched, so the editor keeps the last values until a new
// solution or an edit replaces them. The sample window stays too; step_one clears it when a
// measurement starts.
void start_again(ImuMappingSession& session) {
  ++session.generation;
  session.poses.clear();
  session.step_state = kStepIdle;
  session.step_marker = kMarkerStart;
  // 255 lies outside the face numbers 1 to 6, so solve_mounting treats it as no choice and leaves
  // the estimate empty.
  session.chosen_candidate = 255;
  session.estimate.reset();
  session.fit_message.reset();
  session.field_changed.fill(false);
  session.status.text.reset();
}

void show_measure_step(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context,
                       std::uint8_t model) {
  // The checks run from the most basic need upwards: first a worker, then a configuration read
  // from the logger. The steps below are drawn only when both are there.
  if (!session.worker) {
    show_session_messages(session, area);
    return;
  }
  if (!session.configuration) {
    view::label(area, tr("Reading the logger…"), kInformation);
    show_session_messages(session, area);
    return;
  }
  const bool window_was_empty = session.sample_window.empty();
  // Does not return: the steps are still drawn under the explanation, with their measuring buttons
  // disabled because accel_channels_known is false for them too.
  if (!accel_channels_known(session)) no_accel(session, area, context);

  // A logger that already has valid faces gets the summary and fit check; the numbered steps are
  // for one that has not.
  if (session.logger_faces_valid) {
    calibrated_summary(session, area, model);
  } else {
    step_one(session, area, model, window_was_empty);
    view::space(area, 8.0f);
    // Tested after step_one, so a pose recorded in this frame brings up the second step straight
    // away.
    if (!session.poses.empty()) {
      view::emphasis_line(area, "2", tr("Which end points forward?"), !session.estimate);
      show_candidate_faces(session, area, model);
      view::label(area, tr("or click it on the picture"), kNeutral);
      view::space(area, 8.0f);
    }
    if (session.estimate) step_three(session, area);
    if (session.step_marker == kMarkerWritten) saved_check(session, area);
    // Comes last among the steps because start_again empties the poses and the estimate that the
    // steps above read.
    if (!session.poses.empty() && view::push_button(area, "Start again", {90.0f, 23.0f}, true).clicked)
      start_again(session);
  }

  show_session_messages(session, area);
  if (session.offer_state) {
    // A copy, because the call below also receives offer_state itself. The written values stay
    // valid even if that slot is emptied during the call.
    const ImuConfiguration written = *session.offer_state;
    view::pane::project_copy_offer(context.project_editable, session.status, session.offer_state, session.pane_job,
                                   context.project, context.project_modified, written, area);
  }
  view::space(area, 10.0f);
  if (view::more_options_header(session, area)) view::more_options(session, area, context, model);
}

void show_editor_section(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context) {
  std::optional<ImuConfiguration> current;
  // Becomes false only when the logger's configuration has not been read. A configuration without
  // an IMU record, or no open project, leaves it true with current empty.
  bool present = true;
  std::string_view title;
  if (session.target == ImuMappingTarget::Project) {
    title = tr("In project now");
    if (context.project != nullptr) {
      if (const auto* inputs = channels_inputs(context.project->interfaces); inputs && inputs->imu_configuration)
        current = haldora_services::imu::from_project_record(*inputs->imu_configuration);
    }
  } else {
    title = tr("On logger now");
    present = session.configuration.has_value();
    if (present) current = session.configuration->imu;
  }
  view::editor_grid(area, title, current, present, session.mounting, session.field_changed);
  view::label(area, tr("The tilt offset only affects Pitch/Roll."), kNeutral);
  if (session.hooks.profile_panel) session.hooks.profile_panel(session, area);

  // From here on each return is a reason not to offer the write button. It is for a logger whose
  // configuration has been read but whose faces are not valid.
  if (session.target != ImuMappingTarget::Logger || !session.configuration || session.logger_faces_valid) return;
  if (validate_profile(session.mounting)) return;
  // Nothing to write when the logger already holds these values. A change in the physical number
  // alone does not bring up the button.
  if (session.configuration->imu && same_mounting(*session.configuration->imu, session.mounting)) return;
  // With an estimate and this marker, step_three already offers its own save button for the same
  // record, so a second one is left out.
  if (session.step_marker == kMarkerEdited && session.estimate) return;
  const bool enabled = !session.writing && !cloud_job_runs(session) && !pane_job_running(session);
  if (view::family_button(area, view::write_values_button(enabled), "Write these values to the logger", enabled)
          .clicked &&
      enabled)
    begin_write(session);
}

}  // namespace haldora::imu_mapping::measure
