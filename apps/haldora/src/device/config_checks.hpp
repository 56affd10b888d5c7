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

#include "cloud_sync/sync.hpp"
#include "device/state.hpp"
#include "haldora_model/project.hpp"
#include "zvd/blocks.hpp"

namespace haldora::common {
// A trigger block (kind 13) whose EnableUIDs, or failing those DisableUIDs,
// hold a non-zero number.
bool trigger_block_active(const zvd::blocks::ConfigBlock& block);
}  // namespace haldora::common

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

// What the look into the logger's cloud folder needs besides the
// configuration: the logger's folder in the bucket (its serial text), the
// saved cloud accounts that may lend their login, and the logger's model.
struct CloudCheckSource {
  std::string folder;
  std::vector<haldora_model::accounts::CloudAccount> saved;
  kolven_link::LoggerModel model = kolven_link::LoggerModel::Unknown;
};

// A prepared configuration send.
struct SendPlan {
  std::vector<std::uint8_t> zvc;
  std::string name;
  std::optional<haldora_model::project::Project> project;
  // Where the cloud copy is looked for; none when the send has no logger
  // to look for.
  std::optional<CloudCheckSource> cloud_source;
  std::optional<SendSnapshot> snapshot;
  Link link;
  // What the logger's cloud folder held when the send was checked; none
  // until it was looked at.
  std::optional<cloud_sync::CloudSyncStatus> cloud;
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

// Reads the logger's active configuration for its IMU mounting and looks
// into the logger's cloud folder (blocking: one storage request); never fails.
SendPlan connected_logger_state(const Link& link, std::vector<std::uint8_t> zvc, std::string name,
                                std::optional<haldora_model::project::Project> project,
                                std::optional<CloudCheckSource> cloud_source, std::optional<SendSnapshot> snapshot);

// What the send found in the logger's cloud folder, looked at again now.
std::optional<cloud_sync::CloudSyncStatus> check_cloud_folder(std::span<const std::uint8_t> zvc,
                                                              const std::optional<CloudCheckSource>& source);
// Replaces the cloud copy the check found with the plan's configuration,
// keeping the old one as a backup; "Nothing to overwrite." when the check
// found no other configuration there.
cloud_sync::ReplaceResult replace_cloud_copy(const SendPlan& plan);

}  // namespace haldora::device

namespace haldora::project::jobs {
// The body of "Checking the logger's cloud folder": the request comes back
// with what its cloud folder holds now; a closed channel drops it silently.
void cloud_folder_check_job(device::SendPlan request, fenwyr_core::channel::Sender<device::SendPlan> sender);
}  // namespace haldora::project::jobs
