// The mounting step, the content of the steps column: the measurement step
// for a logger, or for the open project the mapping kept in its CHANNELS
// bus, applied and reloaded with the two project buttons; then the
// engineering view when it is switched on.

#include <fmt/format.h>

#include <algorithm>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/editors/winforms/fonts.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/imu/record.hpp"
#include "imu_mapping/measure.hpp"
#include "imu_mapping/pane.hpp"
#include "imu_mapping/view.hpp"
#include "imu_mapping/widgets.hpp"

namespace haldora::imu_mapping::view {

namespace wf = editors::winforms;
using i18n::tr;

namespace {

// Flag of the bus database entry that goes with the stored mapping. pane.cpp holds the same value
// in kChannelsImuItem; if the two differed, each path would miss the other's entry and add a
// second one.
constexpr std::uint8_t kImuMappingItem = 34;
constexpr float kWidestStep = 900.0f;

}  // namespace

// Returns the translated reason why Apply is blocked, or nothing when it may run. The order
// decides which reason the user sees: a running file operation hides the other two, and the record
// is checked only when the project can be changed.
std::optional<std::string> apply_refusal(const ImuConfiguration& record, bool project_changeable, bool file_job_runs) {
  if (file_job_runs) return std::string(tr("Wait for the file operation to finish before applying the mapping."));
  if (project_changeable) {
    const auto reason = validate_profile(record);
    if (!reason) return std::nullopt;
    return std::string(tr(*reason));
  }
  return std::string(tr("Wait for the project job to finish before saving the mapping."));
}

// `applied` and `reloaded` are only ever set to true here, so the caller must start them as false.
// Reload stays enabled whatever the refusal, because it changes the session and not the project.
void project_buttons_row(gui::DrawArea& area, bool& applied, const ImuConfiguration& record, bool project_changeable,
                         bool file_job_runs, bool& reloaded) {
  Row row(area);
  const std::optional<std::string> refusal = apply_refusal(record, project_changeable, file_job_runs);
  const bool enabled = !refusal;
  const gui::Response apply = family_button(area, apply_to_project_button(enabled), tr("Apply to project"), enabled);
  if (refusal) wf::hover_tooltip(apply, *refusal);
  if (apply.clicked && enabled) applied = true;
  // The refusal is noted as the button's hover text.
  note({DrawnItem::Kind::Label, "apply-refusal", 0, enabled, false, refusal.value_or(std::string()), apply.rect});
  row.next();
  if (push_button(area, "Reload from project", {130.0f, 23.0f}, true).clicked) reloaded = true;
}

// Tests the conditions again instead of relying on the button's state. An uneditable project, a
// null project or a refused record ends in an error status with the project untouched.
void apply_to_project(ImuMappingSession& session, const ImuPaneContext& context) {
  if (!context.project_editable || validate_profile(session.mounting) || context.project == nullptr) {
    session.status = status_of(kError, i18n::Text::tr("Pick a forward and an up face at right angles first."));
    return;
  }
  // The bus itself is needed, not just its inputs, because its database list may have to grow.
  // get_if gives null when the settings hold another type, so that case ends like a missing bus.
  haldora_model::project::ProjectInterface* bus = channels_interface(context.project->interfaces);
  auto* inputs = bus != nullptr ? std::get_if<haldora_model::buses::InputSettings>(&bus->settings) : nullptr;
  if (inputs == nullptr) {
    session.status =
        status_of(kError, i18n::Text::tr("The open project has no CHANNELS bus. Add one in the configuration first."));
    return;
  }
  // Looking for the entry first keeps repeated applies from adding duplicates; only the
  // configuration is overwritten each time.
  const bool has_item = std::any_of(bus->databases.begin(), bus->databases.end(),
                                    [](const auto& item) { return item.flag == kImuMappingItem; });
  if (!has_item) haldora_model::buses::push_bus_database(bus->databases, kImuMappingItem);
  inputs->imu_configuration = haldora_services::imu::to_project_record(session.mounting);
  if (context.project_modified != nullptr) *context.project_modified = true;
  session.status = status_of(kSuccess, i18n::Text::tr("Applied. Save the project to keep it."));
}

// Drops the measurement and the log result, then starts from a default record. That default stays
// when there is no project, no CHANNELS inputs or no stored configuration, so the old mapping
// never survives a reload. The project and its modified flag are left alone.
void reload_from_project(ImuMappingSession& session, const ImuPaneContext& context) {
  discard_measurement(session);
  session.step_marker = kMarkerStart;
  session.from_log_result.reset();
  session.mounting = ImuConfiguration{};
  if (context.project == nullptr) return;
  const auto* inputs = channels_inputs(context.project->interfaces);
  if (inputs != nullptr && inputs->imu_configuration)
    session.mounting = haldora_services::imu::from_project_record(*inputs->imu_configuration);
}

namespace {

void project_step(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context) {
  const std::uint8_t model = session.project_model;
  const ImRect heading = bold_label(area, tr("Mounting"), kDarkGrey);
  const gui::Response hover = gui::interact(area, heading, area.make_id("imu-mounting-heading"), gui::Sense::Hover);
  wf::hover_tooltip(hover, tr("This edits the project only. Run the project later to send it to a logger."));
  space(area, 4.0f);
  // The buttons only raise these flags. The work is done further down, once the poses and the
  // estimate have been drawn, so a reload does not clear session state halfway through the frame's
  // drawing.
  bool applied = false;
  bool reloaded = false;
  project_buttons_row(area, applied, session.mounting, context.project_editable, !session.file_dialog_job.empty(),
                      reloaded);
  if (session.hooks.from_log_result) session.hooks.from_log_result(session, area, model);
  if (!session.poses.empty()) {
    space(area, 4.0f);
    label(area, tr("Which end points forward?"), kDarkGrey);
    measure::show_candidate_faces(session, area, model);
    if (session.estimate) {
      static constexpr std::array<std::string_view, 3> kQuality = {"Square", "Slightly off", "Angled mount"};
      static constexpr std::array<ImU32, 3> kColours = {kSuccess, kWarning, kError};
      // Clamps the quality to the last entry of both tables: a value of 5 reads index 2, "Angled
      // mount" in the error colour.
      const std::size_t q = std::min<std::size_t>(session.estimate->quality, 2);
      // fmt::runtime is needed because the translated pattern is not known at compile time. A
      // translation must keep placeholders that fit a string and a number, or fmt throws. An angle
      // of 3.6 is shown as 4°.
      label(area,
            fmt::format(fmt::runtime(tr("{} ({:.0f}° off square)")), tr(kQuality[q]), session.estimate->angle),
            kColours[q]);
    }
  }
  space(area, 4.0f);
  if (applied) apply_to_project(session, context);
  if (reloaded) reload_from_project(session, context);
  // Comes after apply and reload so that a status set by either is already in the session when the
  // messages are drawn.
  measure::show_session_messages(session, area);
  if (more_options_header(session, area)) project_more_options(session, area, context, model);
}

}  // namespace

void mounting_step(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context,
                   std::uint8_t model) {
  const ImVec2 at = area.cursor();
  // Caps the column at 900 points from the cursor: with the cursor at 6 and an area reaching to
  // 1400, the step ends at 906. The child's cursor is handed back at the end so the caller
  // continues below the content.
  const float right = std::min(area.rect().Max.x, at.x + kWidestStep);
  gui::DrawArea step = area.child(ImRect{area.rect().Min, {right, area.rect().Max.y}}, area.make_id("imu-step"));
  step.set_cursor(at);
  if (session.target == ImuMappingTarget::Logger) {
    measure::show_measure_step(session, step, context, model);
  } else {
    project_step(session, step, context);
  }
  if (session.settings.engineering) engineering_view(session, step, model);
  area.set_cursor(step.cursor());
}

void steps_scroll(ImuMappingSession& session, gui::DrawArea& area, const ImRect& rect, const ImuPaneContext& context,
                  std::uint8_t model) {
  // Must return before BeginChild, since ImGui reads a zero size as "use the remaining space" and
  // would open a child where no room was meant. The narrow body does pass a height of zero when
  // the picker fills the pane.
  if (rect.GetWidth() <= 1.0f || rect.GetHeight() <= 1.0f) return;
  ImGui::SetCursorScreenPos(rect.Min);
  // The transparent background is needed only while BeginChild opens the window; popping it
  // straight after keeps it from reaching child windows opened inside.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // The result may be ignored, but EndChild has to be called whatever BeginChild returns.
  ImGui::BeginChild("##imu-steps", rect.GetSize(), false);
  ImGui::PopStyleColor();
  gui::DrawArea steps = gui::DrawArea::current(area.context());
  wf::apply_form_style(steps);
  // Read inside the child, this position already includes the scroll offset, so the content moves
  // with the scrollbar.
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  steps.set_cursor({origin.x + 6.0f, origin.y + 6.0f});
  gui::DrawArea inner = steps.child(ImRect{steps.rect().Min, {steps.rect().Max.x - 6.0f, steps.rect().Max.y}},
                                    steps.make_id("imu-steps-inner"));
  inner.set_cursor(steps.cursor());
  mounting_step(session, inner, context, model);
  space(inner, 6.0f);
  ImGui::EndChild();
}

}  // namespace haldora::imu_mapping::view
