// Writing the mounting to the logger: the Write action, the per-frame
// handling of the worker's events (the fresh configuration read that a write
// starts from, the patch, the copies kept in ConfigVault and the verified
// result) and the hand-over of the patched bytes to the worker.

#include <fmt/format.h>

#include <chrono>
#include <cmath>

#include "device/backup.hpp"
#include "fenwyr_core/unicode.hpp"
#include "haldora/i18n.hpp"
#include "haldora_services/imu/record.hpp"
#include "imu_mapping/mapping_session.hpp"
#include "imu_mapping/measure.hpp"
#include "platform/random.hpp"
#include "sd/vault.hpp"

namespace haldora::imu_mapping {

namespace {

// More than this many events in one frame wait for the next one.
constexpr std::size_t kMostEventsPerFrame = 4000;
constexpr double kWindowSeconds = 10.0;
constexpr float kSameValue = 0.0005f;

// Looked up each time the status is drawn.
i18n::Text status_text(std::string_view text) { return i18n::Text::tr(text); }

std::string_view face_name(MountingFace face) {
  static constexpr std::array<std::string_view, 7> kNames = {"Default", "Front", "Back", "Top",
                                                             "Bottom", "Left", "Right"};
  const auto code = static_cast<std::size_t>(face);
  return code < kNames.size() ? kNames[code] : std::string_view("Default");
}

// Strictly below the limit: 1.0 and 1.0004 match, 1.0 and 1.001 do not. A NaN matches nothing,
// itself included, so a mounting that holds one never counts as the same.
bool close_to(float a, float b) { return std::fabs(a - b) < kSameValue; }

// The same mounting as far as the logger is concerned: the byte fields but
// the physical number, the six floats within 0.0005.
bool same_mounting(const ImuConfiguration& a, const ImuConfiguration& b) {
  return a.coordination_frame == b.coordination_frame && a.forward_axis == b.forward_axis &&
         a.up_axis == b.up_axis && a.use_manual_offset == b.use_manual_offset &&
         a.use_manual_gyro_bias_compensation == b.use_manual_gyro_bias_compensation &&
         close_to(a.roll_manual_offset, b.roll_manual_offset) &&
         close_to(a.pitch_manual_offset, b.pitch_manual_offset) &&
         close_to(a.yaw_manual_offset, b.yaw_manual_offset) && close_to(a.gyro_x_bias, b.gyro_x_bias) &&
         close_to(a.gyro_y_bias, b.gyro_y_bias) && close_to(a.gyro_z_bias, b.gyro_z_bias);
}

bool faces_valid(const std::optional<ImuConfiguration>& imu) {
  return imu && at_right_angles(imu->forward_axis, imu->up_axis);
}

// Keeps a configuration taken out of the logger in ConfigVault.
std::optional<std::expected<std::filesystem::path, std::string>> keep_in_vault(
    const ImuMappingSession& s, std::span<const std::uint8_t> bytes) {
  // An empty result means there is no data folder and nothing was tried; an error inside the
  // result means that keeping the file failed.
  if (!s.data_folder) return std::nullopt;
  const std::string folder = (*s.data_folder / "ConfigVault").string();
  return device::keep_configuration_file(folder, s.serial.value_or(std::string()), bytes);
}

void start_overwrite(ImuMappingSession& s) {
  if (s.gui_context && s.hooks.overwrite_cloud_copy) s.hooks.overwrite_cloud_copy(s);
}

// Handles a fresh read in a fixed order: poses taken under another configuration, then a sent
// write whose result never came, then a requested write that needs current bytes. The first step
// may withdraw the request the last would act on, and the second tells a sent write from a
// requested one by the request being gone.
void config_read(ImuMappingSession& s, const ImuConfigSnapshot& snapshot) {
  log_line(s, fmt::format("Configuration {} — IMU {}", hex_identifier(snapshot.identifier),
                          snapshot.imu ? fmt::format("{}, {}", face_name(snapshot.imu->forward_axis),
                                                     face_name(snapshot.imu->up_axis))
                                       : std::string("None")));

  const bool other_configuration = std::any_of(s.poses.begin(), s.poses.end(), [&](const TakenPose& pose) {
    return pose.configuration_identifier != snapshot.identifier;
  });
  if (other_configuration) {
    clear_measurement(s);
    s.mounting = snapshot.imu.value_or(ImuConfiguration{});
    // Taking the request out here keeps the patch step below from sending it, and clearing writing
    // keeps the cut-off check from mistaking it for a write already sent.
    if (std::exchange(s.write_request, std::nullopt)) {
      s.writing = false;
      log_line(s, "Configuration changed since the poses: write not sent.");
      s.status =
          status_of(kWarning, status_text("The logger's configuration has changed since the measurements. Nothing "
                                          "was written. Measure again."));
    } else {
      s.status = status_of(
          kWarning, status_text("The logger's configuration has changed since the measurements. Measure again."));
    }
  }

  // A write was sent and the logger has been read again without its result:
  // the write was cut off, and the read tells whether it landed.
  if (s.written_mounting && s.writing && !s.write_request) {
    s.writing = false;
    if (snapshot.imu && same_mounting(*snapshot.imu, *s.written_mounting)) {
      s.status = status_of(kSuccess, status_text("Already written: the logger has the new mapping."));
      if (std::exchange(s.overwrite_cloud, false)) {
        s.written_configuration = snapshot.bytes;
        start_overwrite(s);
      }
    } else {
      s.status = status_of(kWarning,
                           status_text("The write did not finish; the logger still has its old mapping. Write again."));
      // The logger lacks the new mapping, so the cloud copy must not be replaced on the strength
      // of this write.
      s.overwrite_cloud = false;
    }
  }

  const bool valid = faces_valid(snapshot.imu);
  // Unless the configuration changed under the poses, only the first read fills in the mounting,
  // so later reads leave the chosen values alone. The test needs the session's configuration still
  // unset and so must come before the assignment below.
  if (!s.configuration && s.poses.empty() && s.step_state == kStepIdle) {
    s.logger_faces_valid = valid;
    s.mounting = snapshot.imu.value_or(ImuConfiguration{});
  }
  s.configuration = snapshot;

  // Taking the request with exchange lets one read start at most one write. The patch is applied
  // to the bytes just read, not to an older copy, and gets a new identifier, because the worker
  // compares identifiers on read-back to tell the new configuration from the old.
  if (auto request = std::exchange(s.write_request, std::nullopt)) {
    if (snapshot.identifier == sd::vault::kFastDownloadId) {
      s.writing = false;
      s.status =
          status_of(kWarning, status_text("The logger is on the fast-download configuration. Use Internal Storage → "
                                          "Restore configuration first."));
    } else if (auto patched = haldora_services::imu::zvc::patch_imu_block(s.configuration->bytes, *request,
                                                                          new_configuration_identifier());
               !patched) {
      s.writing = false;
      s.status = {kError, patched.error()};
    } else {
      // The old configuration is kept before the write that replaces it. A failure to keep it is
      // only logged and does not stop the write.
      if (const auto kept = keep_in_vault(s, s.configuration->bytes)) {
        log_line(s, *kept ? "Old configuration kept in " + (*kept)->string() : "Vault: " + kept->error());
      }
      s.written_mounting = *request;
      bool checking = false;
      if (keeps_cloud_copy(s.connected_model, s.serial) && s.gui_context) {
        log_line(s, "Looking in the ZOD's cloud folder before writing.");
        s.status = status_of(kInformation, status_text("Checking the logger's cloud folder…"));
        // The identity and the cleared stale flag must be in place before the check starts,
        // because send_write tests both when the write goes on. The request takes a copy of the
        // patched bytes, since they are still needed for the check and for a direct send.
        s.staged = staged_identity(s);
        s.ticket_stale = false;
        s.pending_write = ImuWriteRequest{s.serial.value_or(std::string()), *patched, {}, 0};
        checking = s.hooks.start_cloud_check && s.hooks.start_cloud_check(s, *patched);
        if (!checking) {
          // No check could be started: the write goes on to the logger alone.
          s.pending_write.reset();
          // With no staged identity, send_write skips its validity test and goes straight to the
          // start.
          s.staged.reset();
          s.status.text.reset();
        }
      }
      if (!checking) send_write(s, std::move(*patched));
    }
  }

  const auto& ids = snapshot.channels;
  const bool accel = ids[kAccelSlot] && ids[kAccelSlot + 1] && ids[kAccelSlot + 2];
  // The worker reports the stream as off before it reads a configuration in mid-stream, so this
  // command can be sent although the worker restarts the stream by itself. That does no harm: a
  // start command is ignored while a stream is live.
  if (accel && s.worker && !s.streaming) s.worker->send(session::ImuSessionCommand::set_streaming(true));
}

// The project's CHANNELS bus: the first bus with input settings.
const haldora_model::buses::InputSettings* channels_bus(
    const std::vector<haldora_model::project::ProjectInterface>& buses) {
  for (const auto& bus : buses) {
    if (const auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&bus.settings)) return inputs;
  }
  return nullptr;
}

// Both outcomes first clear the marks of a running write. A failure then asks for a new read to
// learn what the logger holds; as writing is already off, that read does not enter the cut-off
// check and replace the error status there.
void write_result(ImuMappingSession& s, session::event::WriteResult& result,
                  const std::vector<haldora_model::project::ProjectInterface>& buses) {
  s.writing = false;
  s.in_flight.reset();
  s.prepared_bytes.reset();
  if (!result.result) {
    log_line(s, i18n::Text::trf("Write failed: {}", result.result.error()).str());
    s.overwrite_cloud = false;
    s.status = status_of(kError, std::move(result.result.error()));
    if (s.worker) s.worker->send(session::ImuSessionCommand::read_config());
    return;
  }
  const ImuConfigSnapshot& snapshot = **result.result;
  log_line(s, "Write verified by reading it back.");
  (void)keep_in_vault(s, snapshot.bytes);

  s.offer_state.reset();
  const auto* bus = channels_bus(buses);
  if (snapshot.imu && bus) {
    // An offer is made only when the project has a bus with input settings and its IMU record is
    // missing or differs from the logger's. The physical number is not compared, so a difference
    // there alone makes no offer.
    const bool holds = bus->imu_configuration &&
                       same_mounting(haldora_services::imu::from_project_record(*bus->imu_configuration),
                                     *snapshot.imu);
    if (!holds) s.offer_state = *snapshot.imu;
  }
  s.status = status_of(kSuccess, status_text("Written and read back."));
  s.logger_mounting = snapshot.imu.value_or(ImuConfiguration{});
  // The overwrite hook receives only the session, so the verified bytes are stored there before it
  // is called.
  s.written_configuration = snapshot.bytes;
  if (std::exchange(s.overwrite_cloud, false)) start_overwrite(s);
  s.configuration = snapshot;
  s.step_marker = kMarkerWritten;
}

}  // namespace

ConfigIdentifier new_configuration_identifier() {
  ConfigIdentifier id{};
  if (!platform::random::fill_os_random(id)) {
    // Without random bytes from the system, the clock's nanosecond count is laid out lowest byte
    // first: a count of 0x0102 puts 0x02 in id[0] and 0x01 in id[1]. A clock before the epoch
    // counts as zero.
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    unsigned __int128 count = nanos > 0 ? static_cast<unsigned __int128>(nanos) : 0;
    for (auto& byte : id) {
      byte = static_cast<std::uint8_t>(count & 0xff);
      count >>= 8;
    }
  }
  // The version 4 and variant bits of a random UUID, set for either source: 0xAB in byte 6 becomes
  // 0x4B, and 0xFF in byte 8 becomes 0xBF.
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0f) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3f) | 0x80);
  return id;
}

// The model decides first, whatever the serial says; only for the remaining models does the
// trimmed serial count. There "ZOV03_17" passes, "ZOV03" without the underscore does not, and a
// missing serial gives false.
bool keeps_cloud_copy(std::uint8_t model, const std::optional<std::string>& serial) {
  if (model == kModelZod) return true;
  if (model == kModelKolven2 || model == kModelZoz) return false;
  return serial && fenwyr_core::unicode::trim(*serial).starts_with("ZOV03_");
}

std::string mounting_text(const ImuConfiguration& m) {
  return fmt::format(
      "ImuConfiguration {{ physical_number: {}, forward_axis: {}, up_axis: {}, coordination_frame: {}, "
      "use_manual_offset: {}, roll_manual_offset: {}, pitch_manual_offset: {}, yaw_manual_offset: {}, "
      "use_manual_gyro_bias_compensation: {}, gyro_x_bias: {}, gyro_y_bias: {}, gyro_z_bias: {} }}",
      m.physical_number, face_name(m.forward_axis), face_name(m.up_axis), m.coordination_frame,
      m.use_manual_offset, m.roll_manual_offset, m.pitch_manual_offset, m.yaw_manual_offset,
      m.use_manual_gyro_bias_compensation, m.gyro_x_bias, m.gyro_y_bias, m.gyro_z_bias);
}

// Sends no configuration itself: it records the request and asks for a fresh read, and config_read
// patches and sends when that read arrives. The three refusals return before the pending write is
// cancelled, so they leave it as it was.
void start_write(ImuMappingSession& s) {
  if (!s.pane_job.empty() || !s.file_dialog_job.empty()) {
    s.status = status_of(kWarning, status_text("Wait for the file operation to finish before writing."));
    return;
  }
  if (auto problem = validate_profile(s.mounting)) {
    s.status = status_of(kError, status_text(*problem));
    return;
  }
  if (s.cloud_job || s.outcome_prompt) {
    s.status = status_of(kWarning, status_text("Wait for the cloud update to finish, then write again."));
    return;
  }
  cancel_pending_write(s);
  if (!s.worker) return;
  // The mounting is captured now, so the write uses these values even if the session's mounting
  // changes before the read arrives.
  s.write_request = s.mounting;
  s.writing = true;
  s.status.text.reset();
  s.tilt_at_write = measure::current_tilt(s);
  s.worker->send(session::ImuSessionCommand::read_config());
}

void send_write(ImuMappingSession& s, std::vector<std::uint8_t> bytes) {
  // A staged identity means that a cloud check came between the read and this call, so the session
  // must still match what was recorded then. If it does not, the write is dropped and has to be
  // asked for again, which starts from a new read.
  if (s.staged) {
    if (s.ticket_stale || !write_request_still_valid(s, *s.staged)) {
      cancel_pending_write(s);
      s.staged.reset();
      s.ticket_stale = false;
      s.writing = false;
      s.status = status_of(
          kWarning, status_text("The original IMU write is no longer available. Write again when the logger is free."));
      return;
    }
    s.staged.reset();
  }
  // The patched configuration goes through the guarded start: a logger
  // that changed or got busy since the read is not written.
  s.prepared_bytes = std::move(bytes);
  start_write(s, true);
  // The start may turn the write down; with nothing in flight, no result would arrive to clear the
  // flag.
  if (!s.in_flight) s.writing = false;
}

bool start_write_job(ImuMappingSession& s, const ImuWriteRequest& request, bool to_logger) {
  // The cloud copy is replaced after a verified write (overwrite_cloud_copy);
  // this job writes the logger only.
  if (!to_logger || !s.worker) return false;
  if (s.written_mounting) log_line(s, "Writing mapping " + mounting_text(*s.written_mounting));
  // The command is only queued here, so true does not mean written; the outcome comes later as a
  // WriteResult event.
  s.worker->send(session::ImuSessionCommand::write(request.bytes));
  return true;
}

void install_write_step(ImuStepHooks& hooks) {
  // Only empty hooks are filled, so one set beforehand stays in force.
  if (!hooks.start_write_job) hooks.start_write_job = start_write_job;
  // A chosen write goes through the guarded start like every other.
  if (!hooks.start_logger_write)
    hooks.start_logger_write = [](ImuMappingSession& s, ImuWriteRequest request) { send_write(s, std::move(request.bytes)); };
}

namespace session {

void poll_events(ImuMappingSession& s, const std::vector<haldora_model::project::ProjectInterface>& buses) {
  if (!s.worker) return;
  std::vector<ImuSessionEvent> taken;
  while (taken.size() <= kMostEventsPerFrame) {
    auto e = s.worker->events().try_recv();
    if (!e) break;
    taken.push_back(std::move(*e));
  }
  for (auto& e : taken) {
    std::visit(
        [&](auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, event::ConfigRead>) {
            if (p.snapshot) config_read(s, *p.snapshot);
          } else if constexpr (std::is_same_v<T, event::Streaming>) {
            s.streaming = p.on;
          } else if constexpr (std::is_same_v<T, event::Sample>) {
            // The window keeps the last 10 s of samples, however many.
            s.sample_window.push_back(p.sample);
            // With samples at 2.0, 5.0 and 12.5 s, the first is dropped because 10.5 exceeds 10,
            // and the second stays at 7.5. The size test keeps the newest sample in the window.
            while (s.sample_window.size() > 1 &&
                   s.sample_window.back().time - s.sample_window.front().time > kWindowSeconds) {
              s.sample_window.pop_front();
            }
          } else if constexpr (std::is_same_v<T, event::Orientation>) {
            s.orientation = {p.angle0, p.angle1};
          } else if constexpr (std::is_same_v<T, event::ChannelValue>) {
            ImuChannelValue& entry = s.channel_values[p.channel];
            // Name and unit are taken from a channel's first value only; later values change just
            // the number and the count.
            if (entry.count == 0) {
              entry.name = p.name;
              entry.unit = p.unit;
            }
            entry.value = p.value;
            ++entry.count;
          } else if constexpr (std::is_same_v<T, event::WriteResult>) {
            write_result(s, p, buses);
          } else if constexpr (std::is_same_v<T, event::Error>) {
            log_line(s, i18n::Text::trf("ERROR {}", p.text).str());
            s.last_error = p.text;
            // A failed read arrives here instead of as a ConfigRead, so a waiting request must be
            // dropped; left in place, the next successful read would send a write that was already
            // reported as failed.
            s.writing = false;
            s.in_flight.reset();
            s.write_request.reset();
          } else if constexpr (std::is_same_v<T, event::Log>) {
            log_line(s, p.text.str());
          }
        },
        e.payload);
  }
}

}  // namespace session

}  // namespace haldora::imu_mapping
