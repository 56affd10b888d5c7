/*
 * Turns one IMU mounting into an `.imumap` JSON file and back, and drives the three buttons that
 * do so. Saving goes from start_save through profile_json to save_profile_job, which writes the
 * file after its dialog closes. Loading goes from start_load to load_profile_job, which only
 * parses the file; apply_profile then checks the value and alone turns it into the session's
 * mounting. The job bodies get their inputs by value and answer through a sender, so they hold no
 * reference to the session. Both start functions record the session's generation, and
 * reset_to_defaults raises it, so a result can be told apart from the state it was started in.
 */
#include "imu_mapping/profile.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <ctime>
#include <utility>

#include "haldora/editors/winforms/buttons.hpp"
#include "haldora/i18n.hpp"
#include "imu_mapping/pane.hpp"
#include "imu_mapping/view.hpp"
#include "platform/atomic_file.hpp"

namespace haldora::imu_mapping {

using i18n::tr;
using nlohmann::json;

namespace {

// Inclusive bound for the magnitude of a profile number: 10000 and -10000 pass, 10000.5 is
// refused.
constexpr double kLargestValue = 10000.0;
// The order matters twice: apply_profile picks the values out by index (0 to 2 the offsets, 3 to 5
// the gyro biases), and the first bad key in this order is the one the error names.
constexpr std::array<std::string_view, 6> kNumberKeys = {"roll", "pitch", "yaw", "gyro_x", "gyro_y", "gyro_z"};

// Characters, not bytes: "axes" must be two letters however it is encoded.
std::size_t character_count(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) {
    // In UTF-8 a continuation byte has the form 10xxxxxx, so counting the other bytes counts code
    // points. "é" is C3 A9: C3 counts, A9 does not, which gives 1.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// A refusal of a profile that names what it refuses: the lead looked up
// when shown, the name as the file has it.
i18n::Text named_refusal(std::string_view lead, std::string name) {
  return i18n::Text::join({i18n::Text::tr(lead), i18n::Text::verbatim(std::move(name))}, "");
}

// A flag that, when present, must be a boolean.
std::expected<bool, i18n::Text> read_flag(const json& value, std::string_view key) {
  // An absent flag reads as false, so a file without the key still loads. A key that is there with
  // null, 0 or "true" is refused instead of being converted.
  if (!value.is_object()) return false;
  const auto it = value.find(key);
  if (it == value.end()) return false;
  if (!it->is_boolean()) return std::unexpected(named_refusal("Invalid profile flag: ", std::string(key)));
  return it->get<bool>();
}

bool pane_job_runs(const ImuMappingSession& session) { return !session.pane_job.empty(); }

// No pane job, no write, no cloud job: a profile job may start.
bool profile_job_allowed(const ImuMappingSession& session) {
  // All three conditions must hold; start_save and start_load return without a message when one
  // fails.
  return !pane_job_runs(session) && !session.writing && session.cloud_job == nullptr;
}

// The generation and snapshot a started pane job is measured against.
void remember_job_start(ImuMappingSession& session) {
  session.pane_job_context = PaneJobContext{session.generation, imu_profile_snapshot(session)};
}

// JSON has no NaN or infinity, so these become null, which read_number_field refuses on loading
// instead of taking it for 0. Widening a float to double is exact, so narrowing it again in
// apply_profile gives the same float.
json number_or_null(float value) {
  const auto widened = static_cast<double>(value);
  return std::isfinite(widened) ? json(widened) : json(nullptr);
}

}  // namespace

// Works in two halves: everything up to the serial comparison only reads and fills locals, and the
// session is changed after the last possible refusal. A new check belongs in the first half, or a
// refused profile would leave the session half changed.
std::optional<i18n::Text> apply_profile(ImuMappingSession& session, const json& value) {
  const bool object = value.is_object();
  std::uint8_t frame = 0;
  std::optional<VehicleAxes> axes;
  bool use_gyro_bias = false;
  // A value that is no object skips these optional keys and is refused below, where
  // read_face_field reports forward_face as missing.
  if (object) {
    if (const auto it = value.find("frame"); it != value.end()) {
      // Only an unsigned whole number: 1.0 written as a float is no frame.
      if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 1)
        return i18n::Text::tr("Invalid profile coordinate frame.");
      // The type test comes first in the condition above, so the conversion only sees an unsigned
      // number. 0 and 1 pass, -1 and 2 are refused, and an absent key leaves 0.
      frame = static_cast<std::uint8_t>(it->get<std::uint64_t>());
    }
    if (const auto it = value.find("axes"); it != value.end()) {
      if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        // The length is checked before parsing, so parse_axes only gets texts of two characters. A
        // wrong length, a failed parse and a value that is no string all leave axes empty and end
        // in the same refusal.
        if (character_count(text) == 2) axes = parse_axes(text);
      }
      if (!axes) return i18n::Text::tr("Invalid axes in IMU Mapping profile.");
    }
    auto flag = read_flag(value, "use_gyro_bias");
    if (!flag) return flag.error();
    use_gyro_bias = *flag;
  }
  const auto forward = view::profile::read_face_field(value, "forward_face");
  if (!forward) return forward.error();
  const auto up = view::profile::read_face_field(value, "up_face");
  if (!up) return up.error();
  const auto use_tilt = read_flag(value, "use_tilt_offset");
  if (!use_tilt) return use_tilt.error();
  // Absent numbers stay 0. The narrowing to float cannot overflow, because read_number_field has
  // already limited the magnitude.
  std::array<float, kNumberKeys.size()> numbers{};
  for (std::size_t i = 0; i < kNumberKeys.size(); ++i) {
    const auto number = view::profile::read_number_field(value, kNumberKeys[i]);
    if (!number) return number.error();
    numbers[i] = static_cast<float>(*number);
  }

  ImuConfiguration record;
  // The profile file does not carry the physical number, so the session's own is kept; without
  // this line loading would set it back to the default of a new record.
  record.physical_number = session.mounting.physical_number;
  record.forward_axis = *forward;
  record.up_axis = *up;
  record.coordination_frame = frame;
  record.use_manual_offset = *use_tilt;
  record.roll_manual_offset = numbers[0];
  record.pitch_manual_offset = numbers[1];
  record.yaw_manual_offset = numbers[2];
  record.use_manual_gyro_bias_compensation = use_gyro_bias;
  record.gyro_x_bias = numbers[3];
  record.gyro_y_bias = numbers[4];
  record.gyro_z_bias = numbers[5];
  // The single fields are sound by now; this judges the record as a whole, still before the
  // session is touched.
  if (const auto refused = validate_profile(record)) return i18n::Text::tr(*refused);

  // A gyro bias belongs to one sensor: it comes along only into the logger
  // that saved the profile.
  const auto serial = object ? value.find("serial") : value.end();
  // The serial must not be empty, since a profile saved while no serial was known carries an empty
  // one and would otherwise match any session without a serial.
  const bool same_logger = session.target == ImuMappingTarget::Logger && !session.serial_text.empty() &&
                           object && serial != value.end() && serial->is_string() &&
                           serial->get_ref<const std::string&>() == session.serial_text;
  std::vector<i18n::Text> status{i18n::Text::tr("Profile loaded. ")};
  // The biases are cleared along with the flag, so no foreign values stay behind it. The user is
  // told only when the profile had the flag on; unused biases are dropped silently.
  if (!same_logger) {
    record.use_manual_gyro_bias_compensation = false;
    record.gyro_x_bias = record.gyro_y_bias = record.gyro_z_bias = 0.0f;
    if (use_gyro_bias) status.push_back(i18n::Text::tr(kGyroLeftOff));
  }

  // From here on nothing can refuse the profile. Samples, channel values, orientation and the
  // result from a log belong to the mounting being replaced, so they go before the new one is set.
  discard_measurement(session);
  session.sample_window.clear();
  session.channel_values.clear();
  session.orientation = {};
  session.sample_rate.reset();
  session.from_log_result.reset();
  session.mounting = record;
  // A profile without axes leaves the setting alone, and equal axes cause no needless write of the
  // settings file.
  if (axes && *axes != session.settings.axes) {
    session.settings.axes = *axes;
    save_imu_settings(session.settings, session.data_folder);
  }
  session.logger_faces_valid = false;
  session.no_measurement = false;
  session.step_marker = session.target == ImuMappingTarget::Logger ? kMarkerEdited : kMarkerStart;
  status.push_back(i18n::Text::tr(session.target == ImuMappingTarget::Logger
                                      ? "Write it to the logger to keep it."
                                      : "Apply it to the project, then save the project to keep it."));
  session.status = status_of(kInformation, i18n::Text::join(std::move(status), ""));
  return std::nullopt;
}

namespace view::profile {

std::expected<MountingFace, i18n::Text> read_face_field(const json& value, std::string_view key) {
  const auto missing = [&] { return std::unexpected(named_refusal("Missing mounting face: ", std::string(key))); };
  if (!value.is_object()) return missing();
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return missing();
  const auto& text = it->get_ref<const std::string&>();
  // Tries the codes 0 to 6 and compares the word of each exactly, so different case or an extra
  // space makes the face unknown. A new face needs this limit raised as well.
  for (std::uint8_t code = 0; code <= 6; ++code) {
    if (face_word(static_cast<MountingFace>(code)) == text) return static_cast<MountingFace>(code);
  }
  return std::unexpected(named_refusal("Unknown mounting face: ", text));
}

std::expected<double, i18n::Text> read_number_field(const json& value, std::string_view key) {
  if (!value.is_object()) return 0.0;
  const auto it = value.find(key);
  if (it == value.end()) return 0.0;
  // Strings, booleans and null fall through to the refusal, as does a number out of range.
  if (it->is_number()) {
    const double number = it->get<double>();
    if (std::isfinite(number) && std::fabs(number) <= kLargestValue) return number;
  }
  return std::unexpected(named_refusal("Invalid profile value: ", std::string(key)));
}

json profile_json(const ImuConfiguration& mounting, const VehicleAxes& axes, std::string_view serial,
                  std::chrono::system_clock::time_point saved) {
  const std::time_t t = std::chrono::system_clock::to_time_t(saved);
  std::tm local{};
  localtime_r(&t, &local);
  // The format gives 16 characters for a four-digit year, well within the buffer. strftime returns
  // the length without the terminator, or 0 if the text did not fit, and exactly that many are
  // stored.
  std::array<char, 32> when{};
  const std::size_t n = std::strftime(when.data(), when.size(), "%Y-%m-%d %H:%M", &local);
  json profile = json::object();
  profile["axes"] = axes_letters(axes);
  profile["forward_face"] = std::string(face_word(mounting.forward_axis));
  // Stored as an unsigned number because apply_profile accepts no other kind, so the object passes
  // that check even without going through text first.
  profile["frame"] = static_cast<std::uint64_t>(mounting.coordination_frame);
  profile["gyro_x"] = number_or_null(mounting.gyro_x_bias);
  profile["gyro_y"] = number_or_null(mounting.gyro_y_bias);
  profile["gyro_z"] = number_or_null(mounting.gyro_z_bias);
  profile["pitch"] = number_or_null(mounting.pitch_manual_offset);
  profile["roll"] = number_or_null(mounting.roll_manual_offset);
  profile["saved"] = std::string(when.data(), n);
  profile["serial"] = std::string(serial);
  profile["up_face"] = std::string(face_word(mounting.up_axis));
  profile["use_gyro_bias"] = mounting.use_manual_gyro_bias_compensation;
  profile["use_tilt_offset"] = mounting.use_manual_offset;
  profile["yaw"] = number_or_null(mounting.yaw_manual_offset);
  return profile;
}

std::string profile_text(const json& profile) {
  // nlohmann's objects keep their keys sorted. A serial that is not valid
  // UTF-8 is written with replacement characters rather than failing.
  return profile.dump(2, ' ', false, json::error_handler_t::replace);
}

std::expected<void, std::string> write_profile(const std::filesystem::path& path, const json& profile) {
  auto written = platform::atomic_file::write_file(path, profile_text(profile));
  if (!written) return std::unexpected(written.error().message());
  return {};
}

std::expected<json, i18n::Text> read_profile(const std::filesystem::path& path) {
  // A file that is missing, unreadable or over the size limit gives the same message as one that
  // is not JSON.
  const auto text = platform::atomic_file::read_regular_file(path, kLargestProfile);
  if (!text) return std::unexpected(i18n::Text::tr(kNotAProfile));
  // The strict parse allows only white space after the value.
  json value = json::parse(*text, nullptr, false);
  if (value.is_discarded()) return std::unexpected(i18n::Text::tr(kNotAProfile));
  return value;
}

namespace {
file_picker::FileDialog with_filter(file_picker::FileDialog dialog) {
  // Removes the filters the template dialog brought along, so that only the profile extension is
  // offered.
  dialog.filters.clear();
  dialog.add_filter(std::string(tr("IMU Mapping profile")), {std::string(kProfileExtension)});
  return dialog;
}
}  // namespace

file_picker::FileDialog save_dialog(file_picker::FileDialog base) {
  file_picker::FileDialog dialog = with_filter(std::move(base));
  dialog.set_title(std::string(tr("Save profile")));
  dialog.set_file_name(std::string(kProfileDefaultName));
  return dialog;
}

file_picker::FileDialog load_dialog(file_picker::FileDialog base) {
  file_picker::FileDialog dialog = with_filter(std::move(base));
  dialog.set_title(std::string(tr("Load profile")));
  return dialog;
}

void save_profile_job(SaveArgs args) {
  const auto path = file_picker::save_file(std::move(args.inputs.dialog));
  // Released before the path is looked at, so cancelling gives the slot back too and the file is
  // written without holding it.
  args.busy.reset();
  if (!path) {
    args.sender.send(PaneJobResult{pane_job::Cancelled{}});
    return;
  }
  const auto written = write_profile(*path, args.inputs.profile);
  // A failed write is also reported as ProfileSaved, carrying the error text; an empty optional
  // means success.
  args.sender.send(PaneJobResult{pane_job::ProfileSaved{written ? std::nullopt : std::optional(written.error())}});
}

void load_profile_job(LoadArgs args) {
  const auto path = file_picker::pick_file(std::move(args.inputs));
  args.busy.reset();
  if (!path) {
    args.sender.send(PaneJobResult{pane_job::Cancelled{}});
    return;
  }
  auto value = read_profile(*path);
  if (!value) {
    args.sender.send(PaneJobResult{pane_job::Failed{std::move(value.error())}});
    return;
  }
  args.sender.send(PaneJobResult{pane_job::ProfileLoaded{std::move(*value)}});
}

void reset_to_defaults(ImuMappingSession& session) {
  // Makes the session differ from the generation that remember_job_start stored: a job started at
  // 5 finds 6 when its result arrives.
  ++session.generation;
  discard_measurement(session);
  session.from_log_result.reset();
  // A default record stands for no mapping; only the physical number is carried over.
  ImuConfiguration record;
  record.physical_number = session.mounting.physical_number;
  session.mounting = record;
  session.step_state = kStepIdle;
  session.logger_faces_valid = false;
  const bool logger = session.target == ImuMappingTarget::Logger;
  session.step_marker = logger ? kMarkerEdited : kMarkerStart;
  session.status =
      status_of(kInformation, i18n::Text::tr(logger ? "Reset to no mapping. Press Write to put it on the logger."
                                                    : "Reset to no mapping. Apply it to the project, then save the "
                                                      "project to keep it."));
}

void start_save(ImuMappingSession& session) {
  if (!profile_job_allowed(session) || !session.gui_context) return;
  // Checked before the dialog opens, so the user is not asked for a file name for a mounting that
  // would be refused.
  if (const auto refused = validate_profile(session.mounting)) {
    session.status = status_of(kError, i18n::Text::tr(*refused));
    return;
  }
  // Built before the dialog opens, so the file holds the mounting as it was at the click, whatever
  // is edited while the dialog is up.
  json profile = profile_json(session.mounting, session.settings.axes, session.serial_text,
                              std::chrono::system_clock::now());
  store_imu_profile(session);
  SaveInputs inputs{save_dialog(file_picker::new_dialog(*session.gui_context)), std::move(profile)};
  file_picker::spawn_job(session.pane_job, session.gui_context, "Save profile", true, std::move(inputs),
                         &save_profile_job);
  // An empty pane_job after spawning means that no job started, so there is nothing to measure a
  // result against.
  if (pane_job_runs(session)) remember_job_start(session);
}

// The current mounting is not validated here, unlike in start_save, because a successful load
// replaces it.
void start_load(ImuMappingSession& session) {
  if (!profile_job_allowed(session) || !session.gui_context) return;
  store_imu_profile(session);
  file_picker::spawn_job(session.pane_job, session.gui_context, "Load profile", true,
                         load_dialog(file_picker::new_dialog(*session.gui_context)), &load_profile_job);
  if (pane_job_runs(session)) remember_job_start(session);
}

void profile_panel(ImuMappingSession& session, gui::DrawArea& area) {
  Row row(area);
  const gui::Response reset = push_button(area, "Reset to defaults", {110.0f, 23.0f}, true);
  editors::winforms::hover_tooltip(reset, tr("No mapping: the logger's own axes"));
  // Not gated by profile_job_allowed, so a reset also works while a file dialog is open; the
  // raised generation covers that case.
  if (reset.clicked) reset_to_defaults(session);
  row.next();
  if (family_button(area, save_profile_button(true), "Save profile...", true).clicked) start_save(session);
  row.next();
  if (family_button(area, load_profile_button(true), "Load profile...", true).clicked) start_load(session);
}

}  // namespace view::profile

}  // namespace haldora::imu_mapping
