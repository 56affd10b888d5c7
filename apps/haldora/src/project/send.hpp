#pragma once
// Sending a configuration to the connected logger and the cloud
// configuration jobs: the window-side checks, the starters of "Checking the
// logger", "Sending configuration" and a named file's send, the IMU mapping
// question between them, and the Run on Cloud preparation, publication,
// cloud-folder check and cloud-copy overwrite. A plan made for another
// project, logger or connection is dropped silently at every step.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "haldora_services/imu/zvc.hpp"
#include "kolven_link/wifi.hpp"
#include "project/window.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::project {

// The checks in the window before the logger is asked: a job holding the
// project, the schema, the firmware limits and a saved or named project.
void start_send_checks(app::App& app, app::LinkHandle link);
// Raises "Project is not saved" when the project has no file and no name to
// send under; true when it did.
bool needs_saved_file(app::App& app, PendingSend request);
// Starts "Checking the logger"; a modified project gets a new identifier.
void start_check_logger(app::App& app, app::LinkHandle link);
// Applied to a ReadyToSend whose snapshot still holds: asks which IMU
// mapping to keep when the logger's own would be lost or replaced, else
// goes on with the send.
void ask_imu_mapping(app::App& app, std::shared_ptr<SendPlan> plan);
// "Keep the logger's": the logger's mounting goes into the bytes and into
// the project, then the send goes on.
void keep_logger_imu_mapping(app::App& app, std::shared_ptr<SendPlan> plan);
// "Use the new one", and the step after the IMU question: the cloud
// question when there is one, else the send.
void proceed_to_send(app::App& app, std::shared_ptr<SendPlan> plan);
// Starts "Sending configuration"; over a network link only after the user
// accepted the unencrypted send.
void start_send_configuration(app::App& app, std::shared_ptr<SendPlan> plan, bool replace_cloud);
// The Yes of the unencrypted-send question.
void start_confirmed_send(app::App& app, std::shared_ptr<SendPlan> plan, bool replace_cloud);
// The input of a named send: everything of the logger check but the project.
SendCheckInput gather_job_input(app::App& app, app::LinkHandle link);
// Starts "Sending " + path for a configuration or project file.
void start_named_send(app::App& app, SendCheckInput input, const std::filesystem::path& path);

// The Run on Cloud preparation for the picked logger.
void start_run_on_cloud(app::App& app, const RunOnCloudTarget& target);
// "Publishing to <bucket>/<folder>": the publication job.
void start_publish(app::App& app, PublishRequest request);
// "Checking the logger's cloud folder" for a plan.
void start_check_cloud_folder(app::App& app, std::shared_ptr<SendPlan> plan);
// "Overwriting the cloud configuration" with the plan's bytes.
void start_overwrite_cloud(app::App& app, std::shared_ptr<SendPlan> plan);

// The question before the send when the logger's cloud folder holds another
// configuration or cannot be read; none to send without asking. Answers
// carry the codes of the cloud sync's choices.
std::optional<ChoiceDialogSpec> cloud_question(const SendPlan& plan);
// The message after a send that also replaced the cloud copy.
ChoiceDialogSpec cloud_outcome(const std::expected<std::string, std::string>& outcome, const SendPlan& plan);

// The file dialog of a cloud step: saves the configuration for the bucket
// owner (steps 0 and 2) or imports a credential key (step 1); false when it
// cannot start.
bool start_cloud_file_step(app::App& app, CloudStepInput input, const std::optional<device::ConnectedLogger>& logger);
// The frame's step for that dialog: a saved file lets the send go on to the
// logger alone, an imported key looks into the cloud folder again, and a
// cancelled or failed dialog asks its question again.
void poll_cloud_file_step(app::App& app);

// The program's publisher: the bucket's own upload service with the
// publication recorded as pending.
std::expected<std::string, std::string> publish_to_bucket(const PublishRequest& request);
// Puts the device part's job bodies and the publisher into the seams.
void install_send_bodies(app::App& app);
// Connects the dialogs' and results' follow-ups to the starters above.
void connect_send_road(app::App& app);

// The IMU mounting tests of the question.
using haldora_services::imu::zvc::ImuConfiguration;
// Both faces set and on different axes.
bool faces_on_two_axes(const ImuConfiguration& imu);
// A mounting the user made: a tilt or gyro correction, or two faces set on
// different axes (with a face unset only the flags count).
bool imu_mounting_real(const ImuConfiguration& imu);
// Same bytes, floats within 0.0005, same gyro flag.
bool same_imu_mounting(const ImuConfiguration& a, const ImuConfiguration& b);
// "<face> forward, <face> up[, tilt corrected]", or "a tilt or gyro
// correction" without two faces on different axes; translated.
std::string imu_mounting_text(const ImuConfiguration& imu);
// The question's reason for the configuration being sent, untranslated.
std::string_view imu_question_reason(std::span<const std::uint8_t> zvc);

inline constexpr std::string_view kSecretOverNetworkWarning =
    "The cloud Secret Key is in it unencrypted (\"Encrypt AWS Credentials\" is off in S3): anyone who can watch "
    "this network can read the key and use the bucket with it.";

// The question before a send over a network link, asked by the message box
// (which translates it); it names the cloud Secret Key when the plan's
// project would carry it readable.
std::string network_send_question(const device::SendPlan& plan);

inline constexpr std::string_view kLoggerBusyText =
    "The logger is busy. Wait for the running operation to finish, then run again.";
inline constexpr std::string_view kImuNoneReason =
    "The configuration you're sending has none, so it would be lost.";
inline constexpr std::string_view kImuDifferentReason = "The configuration you're sending has a different one.";

}  // namespace haldora::project

namespace haldora::project::jobs {

// Merges the project's enabled accounts into the account store and saves
// the store when it changed.
void remember_project_accounts(app::App& app);

}  // namespace haldora::project::jobs
