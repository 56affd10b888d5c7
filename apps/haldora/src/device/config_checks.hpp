#pragma once
// Device-side checks around sending a configuration: the send itself with
// the logger's answer as a sentence, the geofencing note, the check of the
// trigger partitions against the logger, and what the project window needs
// to know of the connected logger before it sends. All of these run on job
// threads and talk to the logger only through the link they are given.

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/state.hpp"
#include "haldora_model/project.hpp"
#include "zvd/blocks.hpp"

namespace haldora::common {
// A trigger block (kind 13) whose EnableUIDs, or failing those DisableUIDs,
// hold a non-zero number.
bool trigger_block_active(const zvd::blocks::ConfigBlock& block);
}  // namespace haldora::common

namespace haldora::cloud_sync {
// Where the configuration's cloud settings point and whether the program can
// reach that bucket; the cloud browser fills in its content.
struct CloudTarget {
  std::string bucket;
  bool reachable = false;
};
// The three texts and the flag the cloud target is worked out with.
// Carried unchanged to the cloud target reading.
struct CloudInputs {
  std::array<std::string, 3> texts;
  bool flag = false;
};
using CloudTargetFn = std::function<std::optional<CloudTarget>(std::span<const std::uint8_t>, const CloudInputs&)>;
// Until the cloud browser provides the real reading, no target is found.
void set_cloud_target_source(CloudTargetFn source);
// Whether a source was set (the start-up slot table asks).
bool cloud_target_source_set();
std::optional<CloudTarget> cloud_target_from_config(std::span<const std::uint8_t> zvc, const CloudInputs& inputs);
}  // namespace haldora::cloud_sync

namespace haldora::device {

// Bytes sent so far and the total, shared with the GUI.
struct SendProgress {
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> total{0};
};

// What the send check took when it started, to drop its result when the
// logger or the project changed meanwhile.
struct SendSnapshot {
  ConnectedLogger logger;
  std::uint64_t project_generation = 0;
  std::uint64_t connection_counter = 0;
  const kolven_link::LoggerLink* link_identity = nullptr;
  // The project window's own record of the request, carried unchanged.
  std::any further;
};

struct CloudFolder {
  cloud_sync::CloudTarget target;
  std::string logger_folder;        // the logger's folder text in the bucket
  std::optional<std::string> found;  // what the folder check found there
};

// A prepared configuration send.
struct SendPlan {
  std::vector<std::uint8_t> zvc;
  std::string name;
  std::optional<haldora_model::project::Project> project;
  cloud_sync::CloudInputs cloud_inputs;
  std::optional<SendSnapshot> snapshot;
  Link link;
  std::optional<CloudFolder> cloud;
  // The IMU mounting of the logger's active configuration; none when it has
  // no IMU block or the block could not be read.
  std::optional<haldora_services::imu::zvc::ImuConfiguration> logger_imu;
};
using ConfigSendCheck = SendPlan;

// Sends the configuration; none when the logger accepted it.
std::optional<std::string> send_config_checked(kolven_link::LoggerLink& link, std::span<const std::uint8_t> zvc,
                                               SendProgress& progress);

inline constexpr std::string_view kGeofenceNote =
    "Geofencing starts after the logger is power-cycled (switched fully off and on again).";
// The note when the configuration sets up geofences; the project decides
// when there is one, else the configuration's GNSS blocks.
std::optional<std::string> geofence_note(const haldora_model::project::Project* project,
                                         std::span<const std::uint8_t> zvc);
// The same over a configuration already opened.
bool config_has_geofences(const zvd::blocks::ZvdConfig& config);

// An error when an active trigger writes to a partition the logger lacks.
std::optional<std::string> check_partitions(kolven_link::LoggerLink& link, std::span<const std::uint8_t> zvc);
// The largest PartitionID of the active triggers (0 when none).
std::uint64_t largest_trigger_partition(const zvd::blocks::ZvdConfig& config);

// Reads the logger's active configuration for its IMU mounting and works out
// the cloud target; never fails.
SendPlan connected_logger_state(const Link& link, std::vector<std::uint8_t> zvc, std::string name,
                                std::optional<haldora_model::project::Project> project,
                                cloud_sync::CloudInputs cloud_inputs, std::optional<SendSnapshot> snapshot);

}  // namespace haldora::device

namespace haldora::project::jobs {
// The body of "Checking the logger's cloud folder": the request comes back
// with its cloud target worked out; a closed channel drops it silently.
void cloud_folder_check_job(device::SendPlan request, fenwyr_core::channel::Sender<device::SendPlan> sender);
}  // namespace haldora::project::jobs
