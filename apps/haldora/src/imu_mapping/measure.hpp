#pragma once
// The level measurement: with the vehicle parked upright on level ground the
// mean gravity of a still moment is kept as a pose, the poses give the up
// direction in sensor axes, the user names the face that points forward,
// and the whole mounting follows: the nearest 90-degree face mapping, the
// tilt left over as offsets and, with angular rates, a gyro bias. Also the
// measurement step of the pane, the calibrated summary with its fit check,
// and the editor section beside the mounting now in force. GUI thread only.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "haldora/gui/draw_area.hpp"
#include "imu_mapping/mapping_session.hpp"

namespace haldora::imu_mapping::measure {

using Vec3 = haldora_services::imu::maths::Vec3;
using Matrix3 = haldora_services::imu::maths::Matrix3;

// ----- The computations (built without fused multiply-adds)

// A vector of the logger's output axes in sensor axes under the mounting:
// v.x F + v.y L + v.z U with L = U x F; without a usable mounting the
// model's default (the ZOD turned a quarter about Z, others unchanged).
Vec3 unmap(const std::optional<ImuConfiguration>& mounting, std::uint8_t model, const Vec3& v);

// The up direction in sensor axes: each pose's mean accelerometer vector
// turned back with the first pose's mounting, normalised and summed; none
// without poses or when the sum vanishes.
std::optional<Vec3> mean_gravity(std::span<const TakenPose> poses, std::uint8_t model);

// The verdict of the stillness test over the sample window, oldest first;
// the window is not changed.
StillnessVerdict stillness_now(const ImuMappingSession& session);

// Records a pose: raises the generation, logs it, and on the first pose
// picks the forward face when the record's forward face is a candidate;
// then solves the mounting.
void record_pose(ImuMappingSession& session, const Pose& pose, const std::optional<ImuConfiguration>& mounting,
                 const ConfigIdentifier& configuration_identifier, std::uint8_t model);

// The 36-pair face search for the chosen forward face: fills the session's
// record and its estimate, or leaves the estimate empty when the face or
// the gravity does not allow one.
void solve_mounting(ImuMappingSession& session, std::uint8_t model);

// Pitch and roll: the logger's own orientation channels when both report,
// else the newest sample as the logger's firmware reads it; none without
// samples.
std::optional<TiltReading> current_tilt(const ImuMappingSession& session);

// The fit check's reading of a still pose under the logger's mounting.
TiltReading fit_reading(const ImuMappingSession& session, const Pose& pose, std::uint8_t model);

// The offsets' rounding: to 0.001 degrees, halves away from zero, stored
// as a 32-bit float with a negative zero stored as 0.
float rounded_thousandths(double value);

// Quality of an angle off square: 0 below 3 degrees, 1 up to 10, else 2
// (also for an angle that is not a number).
std::uint8_t quality_of(double angle);

// ----- The step

// Whether the pane job slot holds a running job.
bool pane_job_running(const ImuMappingSession& session);

// All three accelerometer channels are in the logger's configuration.
bool accel_channels_known(const ImuMappingSession& session);

// The status text in its colour and then the last error in red.
void show_session_messages(ImuMappingSession& session, gui::DrawArea& area);

// The candidate forward faces of the measured gravity, as one row of
// buttons.
void show_candidate_faces(ImuMappingSession& session, gui::DrawArea& area, std::uint8_t model);

// The measurement step for the Logger target, with its per-frame work.
void show_measure_step(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context,
                       std::uint8_t model);

// The editor grid beside the mounting now in force, its note, the profile
// panel and, for a logger, the write button.
void show_editor_section(ImuMappingSession& session, gui::DrawArea& area, const ImuPaneContext& context);

// The Write action (nothing until the write road is in place).
void begin_write(ImuMappingSession& session);

// Starts again: generation raised, poses emptied, idle, marker 0, no
// candidate, no estimate or fit line, no changed fields, no status text.
void start_again(ImuMappingSession& session);

}  // namespace haldora::imu_mapping::measure
