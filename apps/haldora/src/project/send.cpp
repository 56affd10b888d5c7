/*
 * Carries the open project, or a configuration file, through the steps that end with it on the
 * logger or in the cloud. Each step on the user interface side either starts a background job or
 * puts a question in `project_window.project_dialog`, and the answer enters the next step. For a
 * logger the order is: checks, reading the logger, the IMU mapping question, the cloud question,
 * the network warning, the upload. A `SendPlan` travels along that path, and its snapshot lets
 * later steps drop it once it is out of date. The steps reach jobs and one another through
 * `project_window.seams`, so `install_send_bodies` and `connect_send_road` must have filled those
 * first.
 */
#include "project/send.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.hpp"
#include "app/config_codec.hpp"
#include "app/settings.hpp"
#include "cloud_sync/run_on_cloud.hpp"
#include "cloud_sync/sync.hpp"
#include "device/state.hpp"
#include "device/transfer.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"
#include "haldora/imu3d/face_name.hpp"
#include "haldora_model/firmware_limits.hpp"
#include "haldora_services/imu/maths.hpp"
#include "haldora_services/imu/record.hpp"
#include "imu_mapping/cloud_files.hpp"
#include "project/jobs.hpp"
#include "project/run_on_cloud_review.hpp"

namespace haldora::project {

namespace {

namespace zvc = haldora_services::imu::zvc;
using zvc::HousingFace;

// Puts one space between the parts: "A." and "B." give "A. B.", and an empty list gives an empty
// string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// A plan made for another project, logger or connection.
bool plan_stale(const app::App& app, const SendPlan& plan) {
  // A plan without a snapshot, as made with no logger connected, counts as current here, since
  // there is nothing to compare it with.
  return plan.snapshot && jobs::snapshot_stale(app, *plan.snapshot);
}

// The snapshot of the logger connected now; none without one.
std::optional<device::SendSnapshot> take_snapshot(const app::App& app) {
  const auto& device = app.device;
  if (!device.connected_logger) return std::nullopt;
  device::SendSnapshot snapshot;
  snapshot.logger = *device.connected_logger;
  snapshot.project_generation = app.project_window.generation;
  snapshot.connection_counter = app.project_window.connection_counter;
  // The link's address serves as its identity. A raw pointer does not keep the link alive, so it
  // is for comparing and not for use.
  snapshot.link_identity = device.link.get();
  return snapshot;
}

// A job that owns the project is running (or a file dialog): what it does
// would overwrite what a new start changes.
bool refuse_while_held(app::App& app) {
  // True means the refusal is already on the status line and the caller must return without
  // changing anything.
  if (!file_dialog_running(app) && !job_holds_project(app)) return false;
  set_status_error(app, i18n::Text::tr(kWaitForOperation));
  return true;
}

// A load from the logger waiting for the logger gives way to `reason`.
void drop_parked_load(app::App& app, std::string_view reason) {
  ProjectWindowState& window = app.project_window;
  if (!window.parked_load) return;
  window.parked_load.reset();
  // An error already on the status line stays there; the load is dropped all the same, without a
  // message.
  if (!window.project_status_is_error)
    set_status_info(app, i18n::Text::known("The load from the logger was dropped: " + std::string(reason) + "."));
}

// The project as it goes to the logger: named by the user's answer to
// "Project is not saved" while it has no file, and marked edited while the
// window holds unsaved changes, so that the configuration is built from what
// the user sees and not taken from the text it was loaded with.
haldora_model::project::Project project_to_send(const ProjectWindowState& window) {
  // Works on a copy, so neither the answered name nor the edited mark reaches the window's own
  // project.
  haldora_model::project::Project copy = window.project;
  if (window.project_modified) copy.configuration_edited = 1;
  // The answer counts only while there is no file. An empty answer keeps the name the project
  // already has.
  if (!window.current_file && window.unsaved_project_name && !window.unsaved_project_name->empty())
    copy.name = *window.unsaved_project_name;
  return copy;
}

std::shared_ptr<const haldora_config::ConfigService> service_of(const ProjectWindowState& window) {
  // The window's own service goes first. Otherwise it is the service of the program's codec; with
  // no codec, or one of another type, the cast gives null and so does this function.
  if (window.config_service) return window.config_service;
  const auto program = std::dynamic_pointer_cast<app::ProgramCodec>(window.codec);
  return program ? program->service() : nullptr;
}

bool same_axis(HousingFace a, HousingFace b) {
  const auto u = haldora_services::imu::maths::housing_axis(a);
  const auto v = haldora_services::imu::maths::housing_axis(b);
  // For unit vectors along the housing's axes the product is 1 for the same face, -1 for opposite
  // faces and 0 for faces at right angles. The absolute value makes opposite faces count as one
  // axis, and 0.5 leaves room for rounding.
  return std::abs(u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) > 0.5;
}

bool face_set(HousingFace face) { return face != HousingFace::Default; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  // Changes the letters A to Z and nothing else, whatever the locale, so the bytes of UTF-8
  // characters in a file name stay whole.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return out;
}

ProjectJobResult ready(SendPlan plan) { return ProjectJobResult(job_result::ReadyToSend{std::move(plan)}); }

// Sends a device job's answer through the project window's channel.
void send_result(JobSender& sender, device::jobs::ConfigJobResult result) {
  (void)sender.send(result ? JobMessage(std::move(*result)) : JobMessage(std::move(result.error())));
}

}  // namespace

// ---- the checks before the logger is asked ------------------------------------

bool needs_saved_file(app::App& app, PendingSend request) {
  // True means the question is now on screen and the caller must stop. The request is kept in the
  // dialog so that the send or cloud step can be taken up after the answer. Any answer, even an
  // empty name, leaves `unsaved_project_name` set, so the question is not asked a second time.
  ProjectWindowState& window = app.project_window;
  if (window.current_file || window.unsaved_project_name) return false;
  window.project_dialog = dialog::UnsavedProject{window.project.name, std::move(request), 1};
  return true;
}

void start_send_checks(app::App& app, app::LinkHandle link) {
  // The check renews the identifier of a modified project, which a running
  // save would then overwrite with its older copy.
  if (refuse_while_held(app)) return;
  ProjectWindowState& window = app.project_window;
  if (!window.codec) {
    set_status_error(app, i18n::Text::tr(kSchemaMissing));
    return;
  }
  // The limits come before the question about the file, so a project the logger cannot take is
  // refused without asking for a name first.
  const auto issues = haldora_model::firmware_limits::check_project(window.project);
  if (!issues.empty()) {
    jobs::show_job_error(app, i18n::Text::known("The configuration was not sent. " + joined(jobs::issue_texts(issues))));
    return;
  }
  // Passes a copy of the link, because the next step still needs it when no question is asked.
  if (needs_saved_file(app, link)) return;
  start_check_logger(app, std::move(link));
}

void start_check_logger(app::App& app, app::LinkHandle link) {
  // The checks for a held project and a missing codec are repeated because this step is also
  // entered by itself, through `seams.check_logger`, and the state may have changed while a
  // question was open.
  if (refuse_while_held(app)) return;
  ProjectWindowState& window = app.project_window;
  drop_parked_load(app, "a configuration is being sent to the logger");
  if (!window.codec) {
    set_status_error(app, i18n::Text::tr(kSchemaMissing));
    return;
  }
  // The logger tells configurations apart by their identifier: a changed
  // project must not pass for the one it was before.
  if (window.project_modified) {
    // The new identifier goes into the window's project and not just into the copy, so the project
    // on screen and the configuration sent carry the same one. An unmodified project keeps its
    // identifier.
    std::array<std::uint8_t, 16> random{};
    haldora_model::project::system_sources().random_bytes(random);
    window.project.uuid = haldora_model::project::uuid_v4(random);
  }
  SendCheckInput input = gather_job_input(app, std::move(link));
  // Must follow the renewal above, or the copy would carry the old identifier. The name is read
  // from this same copy, so the two cannot differ.
  input.project = project_to_send(window);
  input.name = input.project->name;
  if (!window.seams.check_logger_job) return;
  jobs::JobStart start;
  start.label = "Checking the logger";
  start.holds_project = true;
  jobs::start_job(app, std::move(start), window.seams.check_logger_job(std::move(input)));
}

// Gathers what both kinds of check need, the project's and the file's, without changing the
// window. `project` stays empty here: `start_check_logger` fills it, while a file send has a path
// in its place. With no logger connected the snapshot and the cloud source are empty too.
SendCheckInput gather_job_input(app::App& app, app::LinkHandle link) {
  const ProjectWindowState& window = app.project_window;
  SendCheckInput input;
  input.codec = window.codec;
  input.service = service_of(window);
  input.name = project_to_send(window).name;
  input.link = std::move(link);
  input.snapshot = take_snapshot(app);
  if (app.device.connected_logger) {
    device::CloudCheckSource source;
    // The logger's serial number is the name of its folder in the cloud.
    source.folder = app.device.connected_logger->serial;
    source.saved = window.account_store.cloud_accounts;
    source.model = device::connected_model(app.device).value_or(kolven_link::LoggerModel::Unknown);
    input.cloud_source = std::move(source);
  }
  return input;
}

void start_named_send(app::App& app, SendCheckInput input, const std::filesystem::path& path) {
  ProjectWindowState& window = app.project_window;
  if (!window.codec) {
    set_status_error(app, i18n::Text::tr(kSchemaMissing));
    return;
  }
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  // The text after the last dot, in lower case: "Setup.CFG" gives "cfg". A name without a dot, one
  // that ends in a dot, and one whose only dot comes first, such as ".cfg", all give an empty
  // extension.
  const std::string extension = dot != std::string::npos && dot != 0 ? lower_ascii(name.substr(dot + 1)) : "";
  if (!window.seams.named_send_job) return;
  jobs::JobStart start;
  start.label = "Sending " + path.string();
  start.shown = i18n::Text::trf("Sending {}", path.string());
  jobs::start_job(app, std::move(start), window.seams.named_send_job(path, extension, std::move(input)));
}

// ---- the IMU mapping question ---------------------------------------------------

bool faces_on_two_axes(const ImuConfiguration& imu) {
  // Forward and up fix an orientation only when they lie on different axes. With the same face or
  // two opposite faces for both, the turn about that axis would stay open, so such a pair does not
  // count.
  return face_set(imu.forward_axis) && face_set(imu.up_axis) && !same_axis(imu.forward_axis, imu.up_axis);
}

// One of the three is enough: a tilt offset, a gyro bias correction, or a usable pair of faces.
// `ask_imu_mapping` uses this to decide whether a mapping is worth a question.
bool imu_mounting_real(const ImuConfiguration& imu) {
  return imu.use_manual_offset || imu.use_manual_gyro_bias_compensation || faces_on_two_axes(imu);
}

bool same_imu_mounting(const ImuConfiguration& a, const ImuConfiguration& b) {
  // Offsets and biases count as equal below a difference of 0.0005: 1.2500 and 1.2504 match, 1.250
  // and 1.251 do not. A NaN on either side makes the comparison false, so the mountings count as
  // different and the user is asked.
  const auto close = [](float x, float y) { return std::abs(x - y) < 0.0005f; };
  // The frame is compared too: a configuration with the other frame would
  // turn every reading of the logger's mounting.
  return a.physical_number == b.physical_number && a.forward_axis == b.forward_axis && a.up_axis == b.up_axis &&
         a.use_manual_offset == b.use_manual_offset && a.coordination_frame == b.coordination_frame &&
         a.use_manual_gyro_bias_compensation == b.use_manual_gyro_bias_compensation &&
         close(a.roll_manual_offset, b.roll_manual_offset) && close(a.pitch_manual_offset, b.pitch_manual_offset) &&
         close(a.yaw_manual_offset, b.yaw_manual_offset) && close(a.gyro_x_bias, b.gyro_x_bias) &&
         close(a.gyro_y_bias, b.gyro_y_bias) && close(a.gyro_z_bias, b.gyro_z_bias);
}

// Expects a mapping that `imu_mounting_real` accepts: without two usable faces it takes for
// granted that a correction is what is left to name.
std::string imu_mounting_text(const ImuConfiguration& imu) {
  if (!faces_on_two_axes(imu)) return std::string(i18n::tr("a tilt or gyro correction"));
  // The format string is translated and so known only at run time, which is why it goes through
  // `fmt::runtime`. A translation must keep both placeholders.
  std::string text = fmt::format(fmt::runtime(i18n::tr("{} forward, {} up")),
                                 imu3d::face_name(static_cast<std::uint8_t>(imu.forward_axis)),
                                 imu3d::face_name(static_cast<std::uint8_t>(imu.up_axis)));
  if (imu.use_manual_offset) text += i18n::tr(", tilt corrected");
  return text;
}

std::string_view imu_question_reason(std::span<const std::uint8_t> bytes) {
  // The result has two levels: the read can fail, and a configuration that reads well can hold no
  // IMU block. Both give the "none" reason.
  const auto sent = zvc::read_imu_block(bytes);
  if (!sent || !*sent) return kImuNoneReason;
  const ImuConfiguration& imu = **sent;
  const bool faces = face_set(imu.forward_axis) && face_set(imu.up_axis);
  const bool no_mounting = !faces && !imu.use_manual_offset && !imu.use_manual_gyro_bias_compensation;
  // Two faces on one axis give the "none" reason even when a tilt or gyro correction is set,
  // whereas `imu_mounting_real` accepts such a mapping for its correction.
  if (no_mounting || (faces && same_axis(imu.forward_axis, imu.up_axis))) return kImuNoneReason;
  return kImuDifferentReason;
}

// Decides whether the user must choose between the logger's IMU mapping and the one in the
// configuration. It either goes on to `proceed_to_send` through the seam or leaves the plan in an
// `ImuMappingConflict` dialog, so a caller must not count on the send having started when this
// returns.
void ask_imu_mapping(app::App& app, std::shared_ptr<SendPlan> plan) {
  if (!plan) return;
  // Moves the plan out, so each path that calls this returns at once and does not touch the plan
  // again.
  const auto proceed = [&] {
    if (app.project_window.seams.proceed_to_send) app.project_window.seams.proceed_to_send(app, std::move(plan));
  };
  // The logger has no mapping worth keeping, so the configuration goes on without a question,
  // except in the Zoz case below.
  if (!plan->logger_imu || !imu_mounting_real(*plan->logger_imu)) {
    // A Zoz has no IMU: a mapping in the configuration cannot apply there,
    // and the user hears so before it is sent.
    const auto model = device::connected_model(app.device);
    const auto sent = zvc::read_imu_block(plan->zvc);
    if (model != kolven_link::model::LoggerModel::Zoz || !sent || !*sent || !imu_mounting_real(**sent))
      return proceed();
    ChoiceDialogSpec spec;
    spec.icon = 4;
    spec.title = i18n::tr("IMU Mapping");
    spec.message = std::string(i18n::tr("The configuration you're sending has an IMU mapping, but the KOLVEN Zoz "
                                        "has no IMU we know of: the mapping has no effect on this logger.")) +
                   "\n\n" + std::string(i18n::tr("Send it anyway?"));
    // The values agree with the other question further down: 1 sends the configuration as it is
    // and 6 cancels. Choice 0, keeping the logger's mapping, is not offered because there is none
    // to keep.
    spec.buttons = {{1, std::string(i18n::tr("Send anyway"))}, {6, std::string(i18n::tr("Cancel"))}};
    app.project_window.project_dialog = dialog::ImuMappingConflict{std::move(plan), std::move(spec)};
    return;
  }
  const ImuConfiguration& logger = *plan->logger_imu;
  const auto sent = zvc::read_imu_block(plan->zvc);
  // Sending an equal mapping changes nothing on the logger, so there is nothing to ask. A
  // configuration whose block is absent or cannot be read does lead to the question.
  if (sent && *sent && same_imu_mounting(logger, **sent)) return proceed();
  ChoiceDialogSpec spec;
  spec.icon = 4;
  spec.title = i18n::tr("IMU Mapping");
  spec.message = fmt::format(fmt::runtime(i18n::tr("This logger has its own IMU mapping ({}).")),
                             imu_mounting_text(logger)) +
                 "\n" + std::string(i18n::tr(imu_question_reason(plan->zvc))) + "\n\n" +
                 std::string(i18n::tr("Keep the logger's mapping?"));
  spec.buttons = {{0, std::string(i18n::tr("Keep the logger's"))},
                  {1, std::string(i18n::tr("Use the new one"))},
                  {6, std::string(i18n::tr("Cancel"))}};
  // The plan is moved last, because the message above is built from its bytes and from `logger`,
  // which refers into it.
  app.project_window.project_dialog = dialog::ImuMappingConflict{std::move(plan), std::move(spec)};
}

// Writes the logger's mapping into the configuration about to be sent and into the open project,
// then goes on to the cloud question. A plan that has gone stale is dropped before either is
// changed.
void keep_logger_imu_mapping(app::App& app, std::shared_ptr<SendPlan> plan) {
  if (!plan || plan_stale(app, *plan)) return;
  if (!plan->logger_imu) return proceed_to_send(app, std::move(plan));
  // Starts as an error with no text; both branches below replace it.
  std::expected<std::vector<std::uint8_t>, std::string> patched = std::unexpected(std::string());
  if (auto identifier = zvc::config_identifier(plan->zvc); !identifier) {
    patched = std::unexpected(std::move(identifier.error()));
  } else {
    // The identifier is read from the bytes being patched and passed back in, so the patched
    // configuration is written with the identifier it already had.
    patched = zvc::patch_imu_block(plan->zvc, *plan->logger_imu, *identifier);
  }
  if (!patched) {
    // Nothing has been changed at this point: the plan keeps its bytes, the project its mapping,
    // and the send ends here.
    set_status_error(app, i18n::Text::trf("The logger's IMU mapping could not be kept: {}", i18n::Text::known(patched.error())));
    return;
  }
  plan->zvc = std::move(*patched);
  ProjectWindowState& window = app.project_window;
  // The open project takes the same mapping, so that a later send or save does not bring the
  // replaced one back. The first input interface that already has an IMU configuration gets it;
  // without such an interface only the plan's bytes change.
  for (auto& interface : window.project.interfaces) {
    auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings);
    if (inputs == nullptr || !inputs->imu_configuration) continue;
    inputs->imu_configuration = haldora_services::imu::to_project_record(*plan->logger_imu);
    break;
  }
  // As a consequence the next check of the logger gives the project a new identifier.
  window.project_modified = true;
  proceed_to_send(app, std::move(plan));
}

// ---- the cloud questions ----------------------------------------------------------

namespace {
ChoiceDialogSpec shown_dialog(const cloud_sync::CloudSyncDialog& dialog) {
  ChoiceDialogSpec spec;
  // 1 the success message, 3 the failure message, else a question.
  spec.icon = dialog.kind == 1 ? 1 : dialog.kind == 3 ? 3 : 4;
  spec.title = i18n::tr(dialog.title);
  // The body is shown as it comes, while the title and the button labels go through the
  // translation.
  spec.message = dialog.body;
  for (const auto& [choice, label] : dialog.buttons)
    spec.buttons.push_back({static_cast<std::uint8_t>(choice), std::string(i18n::tr(label))});
  return spec;
}
}  // namespace

// None means the send may go on without asking: either the plan carries no cloud state, or the
// prompt finds nothing to ask about that state.
std::optional<ChoiceDialogSpec> cloud_question(const SendPlan& plan) {
  if (!plan.cloud) return std::nullopt;
  auto dialog = cloud_sync::cloud_conflict_prompt(*plan.cloud, plan.name);
  if (!dialog) return std::nullopt;
  return shown_dialog(*dialog);
}

ChoiceDialogSpec cloud_outcome(const std::expected<std::string, std::string>& outcome, const SendPlan& plan) {
  // A failure names the configuration the logger will switch back to: the
  // one still in the cloud.
  const auto* differs = plan.cloud ? std::get_if<cloud_sync::sync_status::Differs>(&*plan.cloud) : nullptr;
  // If "New" was sent while the cloud still holds "Old", the message is given "Old". Without a
  // known difference it gets the plan's own name.
  return shown_dialog(cloud_sync::update_outcome_message(outcome, differs ? differs->name : plan.name));
}

// ---- the send -------------------------------------------------------------------

void proceed_to_send(app::App& app, std::shared_ptr<SendPlan> plan) {
  // Checked again here because the IMU question may have been open for any length of time, and the
  // logger or the project can have changed meanwhile.
  if (!plan || plan_stale(app, *plan)) return;
  if (auto question = cloud_question(*plan)) {
    // The question is complete before the plan is moved into the dialog, so it does not depend on
    // the plan afterwards.
    app.project_window.project_dialog = dialog::CloudConflict{std::move(plan), std::move(*question)};
    return;
  }
  // With no conflict to settle, the upload is asked to leave the cloud copy alone.
  start_send_configuration(app, std::move(plan), false);
}

namespace {

// The one way to the upload for both public starts. `confirmed` says that the network warning has
// been answered; the stale and busy checks run in either case, since time has passed while the
// warning was open.
void send_configuration(app::App& app, std::shared_ptr<SendPlan> plan, bool replace_cloud, bool confirmed) {
  if (!plan || plan_stale(app, *plan)) return;
  ProjectWindowState& window = app.project_window;
  // Asked now, not taken from the frame's start: the send often follows
  // from a job result applied in this frame (the save, or Run's own read of
  // the logger), and that job no longer holds the logger.
  window.logger_busy = transfer_runs(app) || device::is_busy(app.device) || device::is_logger_busy(app.device);
  if (window.logger_busy) {
    set_status_error(app, i18n::Text::tr(kLoggerBusyText));
    return;
  }
  if (!confirmed && plan->link && plan->link->is_network()) {
    // The dialog keeps `replace_cloud` along with the plan, so that the confirmed start can repeat
    // the choice made in the cloud question. A plan without a link, or with one that is not a
    // network link, skips the warning.
    window.project_dialog = dialog::NetworkSendWarning{std::move(plan), replace_cloud};
    return;
  }
  const auto sent = zvc::read_imu_block(plan->zvc);
  // Must be read before the plan is moved into the job. It is emptied when the configuration has
  // no readable IMU block, so a mapping from an earlier send does not linger.
  window.imu_being_sent = sent && *sent ? **sent : std::optional<ImuConfiguration>{};
  if (!window.seams.send_configuration_job) return;
  // Shared by the job, which receives it for the upload, and by the job's start record on the
  // window's side.
  auto progress = std::make_shared<device::SendProgress>();
  jobs::JobStart start;
  start.label = "Sending configuration";
  start.shared_cell = progress;
  // The contents are moved out of the shared plan, not just the pointer, so anyone else still
  // holding the pointer must not read the plan after this.
  jobs::start_job(app, std::move(start),
                  window.seams.send_configuration_job(std::move(*plan), replace_cloud, confirmed, std::move(progress)));
}

}  // namespace

void start_send_configuration(app::App& app, std::shared_ptr<SendPlan> plan, bool replace_cloud) {
  send_configuration(app, std::move(plan), replace_cloud, false);
}

void start_confirmed_send(app::App& app, std::shared_ptr<SendPlan> plan, bool replace_cloud) {
  send_configuration(app, std::move(plan), replace_cloud, true);
}

// ---- the cloud jobs -----------------------------------------------------------

RunOnCloudTarget run_on_cloud_target(cloud_browser::CloudLoggerPick pick) {
  RunOnCloudTarget target;
  // A folder without a known serial number lends its own name. Name and model are copied first
  // because `pick` is moved into the target at the end.
  target.logger_name = pick.serial.empty() ? pick.folder : pick.serial;
  target.model = pick.model_name;
  target.pick = std::move(pick);
  return target;
}

namespace {
// The window's builder over the program's configuration service: the build
// renews the project's GUID when the project asks for it. The option byte
// (the Zoz mark) changes nothing in the build.
std::shared_ptr<const cloud_sync::ConfigurationBuilder> configuration_builder(const CodecHandle& codec) {
  // A null codec, one of another type, or one without a service gives no builder.
  const auto* program = dynamic_cast<const app::ProgramCodec*>(codec.get());
  if (program == nullptr || !program->service()) return nullptr;
  // The builder holds its own share of the service, so it can be used in a background job after
  // the window has changed its codec.
  return std::make_shared<const cloud_sync::ConfigurationBuilder>(
      [service = program->service()](haldora_model::project::Project& project,
                                     std::uint8_t) -> std::expected<haldora_config::EncodedConfig, std::string> {
        // Builds in the caller's project, so a renewed GUID is also in that project afterwards.
        auto built = service->build_in_place(project, haldora_config::BuildOptions{});
        if (!built) return std::unexpected(built.error()->text());
        return std::move(*built);
      });
}
}  // namespace

// Problems with the schema or the limits are shown as a dialog here, not on the status line as in
// the send to the logger.
void start_run_on_cloud(app::App& app, const RunOnCloudTarget& target) {
  ProjectWindowState& window = app.project_window;
  drop_parked_load(app, "a configuration is being put in the cloud");
  if (!window.codec) {
    window.project_dialog = dialog::ErrorMessage{i18n::Text::tr(kSchemaMissing)};
    return;
  }
  auto pending = std::make_shared<RunOnCloudPlan>();
  pending->target = target;
  // The target is kept in the pending plan; `seams.prepare_cloud` starts this function again with
  // it.
  if (needs_saved_file(app, std::move(pending))) return;
  // The limits are checked on the copy that is sent, after the name has been settled.
  haldora_model::project::Project copy = project_to_send(window);
  const auto issues = haldora_model::firmware_limits::check_project(copy);
  if (!issues.empty()) {
    window.project_dialog =
        dialog::ErrorMessage{i18n::Text::known("The configuration was not put in the cloud. " + joined(jobs::issue_texts(issues)))};
    return;
  }
  const bool zoz = lower_ascii(target.model).find("pro") != std::string::npos;
  if (!window.seams.run_on_cloud_job) {
    set_status_error(app, i18n::Text::tr("Run on Cloud can't prepare the files in this build."));
    return;
  }
  jobs::JobStart start;
  start.label = "Reading the logger's configuration and preparing the files";
  jobs::start_job(app, std::move(start), window.seams.run_on_cloud_job(std::move(copy), window.codec, target, zoz));
}

std::expected<std::string, std::string> publish_to_bucket(const PublishRequest& request) {
  haldora_services::cloud_pending::PublishRequest upload;
  upload.account = request.account;
  // An empty bucket name in the request leaves the bucket stored with the account in force.
  if (!request.bucket.empty()) upload.account.bucket = request.bucket;
  upload.folder = request.folder;
  for (const UploadItem& item : request.files)
    upload.files.push_back({item.object_name, item.body, item.content_type});
  for (const UploadItem& item : request.database_files)
    upload.database_files.push_back({item.object_name, item.body, item.content_type});
  // The database files are handed over in any case; this flag goes along to tell whether they are
  // wanted.
  upload.include_databases = request.include_databases;
  upload.record = request.record;
  return haldora_services::cloud_pending::publish_to_bucket(std::move(upload));
}

void start_publish(app::App& app, PublishRequest request) {
  // An empty seam falls back to the real upload, so publishing works without
  // `install_send_bodies`.
  Publisher publisher = app.project_window.seams.publisher ? app.project_window.seams.publisher
                                                           : Publisher(project::publish_to_bucket);
  jobs::JobStart start;
  // Both texts are read from the request before the job below takes it.
  start.label = publication_label(request);
  start.shown = publication_label_text(request);
  // Listed from the start, so that closing the program asks while the
  // upload runs.
  RunningPublication running(start.label);
  jobs::start_job(app, std::move(start),
                  [request = std::move(request), publisher = std::move(publisher),
                   running = std::move(running)](JobSender& sender) mutable {
                    // `publish_job` reports on a channel of its own, local to this body.
                    // `try_recv` does not wait, so this relies on the result being there when
                    // `publish_job` returns; if none is, the window gets no message.
                    auto [finished_sender, finished] = fenwyr_core::channel::make_unbounded<PublicationFinished>();
                    publish_job(PublishInputs{std::move(finished_sender), std::move(request), std::move(publisher),
                                              std::move(running)});
                    std::optional<PublicationFinished> done = finished.try_recv();
                    if (!done) return;
                    job_result::Published published;
                    // Success and failure arrive as the same kind of result, told apart by this
                    // flag, with the text or the error in `text`.
                    published.is_error = !done->outcome;
                    published.text = done->outcome ? std::move(*done->outcome) : std::move(done->outcome.error());
                    (void)sender.send(JobMessage(ProjectJobResult(std::move(published))));
                  });
}

void start_check_cloud_folder(app::App& app, std::shared_ptr<SendPlan> plan) {
  if (!plan || plan_stale(app, *plan)) return;
  jobs::JobStart start;
  start.label = "Checking the logger's cloud folder";
  start.holds_project = true;
  // A plan with a snapshot ties the job to the logger and project it was made for. Without one the
  // job starts with the default mode.
  if (plan->snapshot) {
    start.logger = *plan->snapshot;
    start.mode = SnapshotMode::SameProject;
  }
  jobs::start_job(app, std::move(start), [plan = std::move(*plan)](JobSender& sender) mutable {
    auto [checked_sender, checked] = fenwyr_core::channel::make_unbounded<SendPlan>();
    jobs::cloud_folder_check_job(std::move(plan), std::move(checked_sender));
    // The plan returns as `ReadyToSend`. If the check hands back no plan, nothing is sent to the
    // window.
    if (std::optional<SendPlan> found = checked.try_recv()) (void)sender.send(JobMessage(ready(std::move(*found))));
  });
}

void start_overwrite_cloud(app::App& app, std::shared_ptr<SendPlan> plan) {
  if (!plan) return;
  jobs::JobStart start;
  start.label = "Overwriting the cloud configuration";
  jobs::start_job(app, std::move(start), [plan = std::move(*plan)](JobSender& sender) mutable {
    // The plan is still needed after the call: it goes back with the outcome, so that the message
    // about it can name the right configuration.
    std::expected<std::string, std::string> outcome = device::replace_cloud_copy(plan);
    (void)sender.send(JobMessage(
        ProjectJobResult(job_result::CloudConfigurationReplaced{std::move(outcome), std::move(plan)})));
  });
}

// ---- the cloud steps' file dialogs -------------------------------------------------

bool start_cloud_file_step(app::App& app, CloudStepInput input, const std::optional<device::ConnectedLogger>& logger) {
  ProjectWindowState& window = app.project_window;
  imu_mapping::CloudFileRequest request;
  // Kind 1 imports a key; the other kinds save a copy for the bucket's owner.
  request.kind = input.kind == 1 ? imu_mapping::CloudFileRequest::Kind::ImportKey
                                 : imu_mapping::CloudFileRequest::Kind::SaveForBucketOwner;
  request.bytes = std::move(input.zvc);
  request.serial = logger ? logger->serial : std::string();
  return imu_mapping::start_cloud_file_dialog(std::move(request), window.context ? window.context : app.context,
                                              window.cloud_file_job);
}

void poll_cloud_file_step(app::App& app) {
  ProjectWindowState& window = app.project_window;
  // Nothing happens while the dialog has no answer yet. Once it has one, the pending step is taken
  // out below, so an answer is handled once.
  auto polled = file_picker::poll_job_text(window.cloud_file_job, app.context.get());
  if (!polled) return;
  // None when the logger changed while the dialog was open: the step ends.
  std::optional<PendingCloudFileStep> pending = std::exchange(window.pending_cloud_step, std::nullopt);
  if (!pending) return;
  CloudStep step = std::move(pending->step);
  // Puts back the question the step came from: the outcome dialog for kind 2, the conflict dialog
  // for the others. It moves the plan and the dialog's text out of `step`, so it is the last thing
  // a path does.
  const auto ask_again = [&] {
    if (step.kind == 2) {
      window.project_dialog = dialog::CloudOutcome{std::move(step.plan), std::move(step.spec)};
    } else {
      window.project_dialog = dialog::CloudConflict{std::move(step.plan), std::move(step.spec)};
    }
  };
  if (!*polled) {
    set_status_error(app, std::move(polled->error()));
    return ask_again();
  }
  const std::string& text = **polled;
  if (step.kind == 1) {
    // The text itself tells success from failure, so it is compared in its untranslated form; the
    // translation is made just for the status line.
    if (text != imu_mapping::kImportedText) {
      set_status_error(app, i18n::Text::known(text));
      return ask_again();
    }
    set_status_info(app, i18n::Text::tr(imu_mapping::kImportedText));
    // With the key the folder can be read; the send goes on from there.
    return start_check_cloud_folder(app, std::move(step.plan));
  }
  if (text.empty()) return ask_again();  // no file chosen
  // A saved copy is recognised by this beginning, and other text is shown as an error. The wording
  // must stay in step with the code that writes it.
  if (!text.starts_with("Saved ")) {
    set_status_error(app, i18n::Text::known(text));
    return ask_again();
  }
  set_status_info(app, i18n::Text::known(text));
  // The bucket's owner uploads the saved copy; the logger gets it now.
  if (step.kind == 0) start_send_configuration(app, std::move(step.plan), false);
}

// ---- wiring -----------------------------------------------------------------------

void install_send_bodies(app::App& app) {
  ProjectSeams& seams = app.project_window.seams;
  seams.check_logger_job = [](SendCheckInput input) -> JobBody {
    return [input = std::move(input)](JobSender& sender) mutable {
      device::jobs::ProjectSendInputs in;
      if (input.project) in.project = std::move(*input.project);
      in.service = std::move(input.service);
      in.link = input.link;
      in.name = std::move(input.name);
      in.cloud_source = std::move(input.cloud_source);
      in.snapshot = std::move(input.snapshot);
      send_result(sender, device::jobs::prepare_project_send(std::move(in)));
    };
  };
  seams.named_send_job = [](std::filesystem::path path, std::string, SendCheckInput input) -> JobBody {
    return [path = std::move(path), input = std::move(input)](JobSender& sender) mutable {
      device::jobs::FileSendInputs in;
      // Must be read before the path is moved on the next line. "Setup.cfg" gives the name
      // "Setup".
      in.default_name = path.stem().string();
      in.path = std::move(path);
      in.link = input.link;
      in.service = std::move(input.service);
      in.cloud_source = std::move(input.cloud_source);
      in.snapshot = std::move(input.snapshot);
      send_result(sender, device::jobs::prepare_file_send(std::move(in)));
    };
  };
  seams.send_configuration_job = [](SendPlan plan, bool replace_cloud, bool confirmed,
                                    std::shared_ptr<device::SendProgress> progress) -> JobBody {
    return [plan = std::move(plan), replace_cloud, confirmed, progress = std::move(progress)](JobSender& sender) mutable {
      device::jobs::UploadInputs in;
      in.plan = std::move(plan);
      in.progress = std::move(progress);
      in.cloud = replace_cloud;
      // Hands the user's answer to the network warning on to the upload.
      in.network_secrets_confirmed = confirmed;
      send_result(sender, device::jobs::upload_configuration(std::move(in)));
    };
  };
  seams.run_on_cloud_job = [](haldora_model::project::Project project, CodecHandle codec, RunOnCloudTarget target,
                              bool zoz) -> JobBody {
    cloud_sync::RunOnCloudRequest request;
    // The links and libraries are gathered from the project before it is moved into the request,
    // and the builder is made before the codec is. All of this runs when the seam is called; the
    // body below does just the cloud work.
    request.links = cloud_sync::database_links(project);
    request.dbc_library = cloud_sync::dbc_library(project);
    request.ldf_library = cloud_sync::ldf_library(project);
    request.project = std::move(project);
    request.builder = configuration_builder(codec);
    request.option = zoz ? 1 : 0;
    request.target = std::move(target);
    request.codec = std::move(codec);
    // The review's databases box starts as the last confirmed choice.
    request.include_databases = app::run_cloud_databases();
    return [request = std::move(request)](JobSender& sender) mutable {
      cloud_sync::run_on_cloud_job(std::move(request), sender);
    };
  };
  seams.publisher = project::publish_to_bucket;
}

// Connects the steps with one another, while `install_send_bodies` supplies the jobs they start. A
// step whose seam is left empty can end without a message, as `ask_imu_mapping` does without
// `proceed_to_send`.
void connect_send_road(app::App& app) {
  ProjectSeams& seams = app.project_window.seams;
  seams.check_logger = start_check_logger;
  // The waiting request is a whole plan but the start needs just its target, so the project is
  // read afresh from the window. A null plan is ignored.
  seams.prepare_cloud = [](app::App& owner, std::shared_ptr<RunOnCloudPlan> plan) {
    if (plan) start_run_on_cloud(owner, plan->target);
  };
  seams.start_send_configuration = start_send_configuration;
  seams.proceed_to_send = proceed_to_send;
  seams.keep_logger_imu_mapping = keep_logger_imu_mapping;
  seams.start_overwrite_cloud = start_overwrite_cloud;
  seams.cloud_file_dialog = start_cloud_file_step;
  seams.start_publish = start_publish;
  seams.remember_project_accounts = jobs::remember_project_accounts;
}

std::string network_send_question(const device::SendPlan& plan) {
  std::string text(kolven_link::wifi::kPlainConfigurationWarning);
  // The second warning is added only when the plan carries its project and that project's cloud
  // secret is stored in clear. A plan without a project gets the general warning alone.
  if (plan.project && secret_stored_in_clear(plan.project->general.cloud)) {
    text += "\n\n";
    text += kSecretOverNetworkWarning;
  }
  return text + "\n\nSend the configuration now?";
}

}  // namespace haldora::project
