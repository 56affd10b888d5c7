#include "device/config_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <variant>

#include "kolven_link/error.hpp"
#include "zvd/reader.hpp"

namespace haldora::common {

bool trigger_block_active(const zvd::blocks::ConfigBlock& block) {
  if (block.kind != 13) return false;
  const auto holds_non_zero = [&](std::string_view name) {
    const zvd::blocks::PropValue* value = zvd::blocks::get_value(block.props, name);
    if (value == nullptr) return false;
    if (const auto* list = value->get_if<zvd::blocks::ValueList>()) {
      return std::ranges::any_of(*list, [](const auto& item) { return zvd::blocks::integer_view(item) != 0; });
    }
    return zvd::blocks::integer_view(*value) != 0;
  };
  // A UID 0 is no condition: the block is a trigger only when a real block
  // enables it or, failing that, disables it.
  return holds_non_zero("EnableUIDs") || holds_non_zero("DisableUIDs");
}

}  // namespace haldora::common

namespace haldora::device {

namespace {

std::optional<zvd::blocks::ZvdConfig> open_config(std::span<const std::uint8_t> zvc) {
  auto reader = zvd::reader::open_reader(zvd::reader::LogSource::memory(zvd::reader::Bytes(zvc.begin(), zvc.end())),
                                         "config.zvc", false);
  if (!reader) return std::nullopt;
  return std::move(reader->config);
}

// A property read as a number; texts and lists have no value, counted 0.
std::uint64_t numeric(const zvd::blocks::ConfigBlock& block, std::string_view name) {
  const zvd::blocks::PropValue* value = zvd::blocks::get_value(block.props, name);
  if (value == nullptr || !zvd::blocks::is_numeric(*value)) return 0;
  return zvd::blocks::integer_view(*value);
}

constexpr std::uint16_t kTriggerKind = 13;
constexpr std::uint16_t kGnssKind = 26;

}  // namespace

std::optional<std::string> send_config_checked(kolven_link::LoggerLink& link, std::span<const std::uint8_t> zvc,
                                               SendProgress& progress) {
  progress.total.store(zvc.size());
  auto status = link.send_config(zvc, [&](std::uint64_t done, std::uint64_t) { progress.sent.store(done); });
  if (!status) return fmt::format("Reconfigure Failed: {}", kolven_link::error::fmt_link_error(status.error()));
  if (*status == 0) return std::nullopt;
  return fmt::format("Configuration Error (the logger rejected it, status {})", *status);
}

bool config_has_geofences(const zvd::blocks::ZvdConfig& config) {
  return std::ranges::any_of(config.blocks(), [](const zvd::blocks::ConfigBlock& block) {
    return block.kind == kGnssKind && numeric(block, "GeofenceCount") != 0;
  });
}

std::optional<std::string> geofence_note(const haldora_model::project::Project* project,
                                         std::span<const std::uint8_t> zvc) {
  bool fences = false;
  if (project != nullptr) {
    fences = std::ranges::any_of(project->interfaces, [](const auto& interface) {
      const auto* inputs = std::get_if<haldora_model::buses::InputSettings>(&interface.settings);
      return inputs != nullptr && !inputs->geofences.empty();
    });
  } else if (auto config = open_config(zvc)) {
    fences = config_has_geofences(*config);
  }
  if (!fences) return std::nullopt;
  return std::string(kGeofenceNote);
}

std::uint64_t largest_trigger_partition(const zvd::blocks::ZvdConfig& config) {
  std::uint64_t largest = 0;
  for (const auto& block : config.blocks()) {
    if (block.kind == kTriggerKind && common::trigger_block_active(block))
      largest = std::max(largest, numeric(block, "PartitionID"));
  }
  return largest;
}

std::optional<std::string> check_partitions(kolven_link::LoggerLink& link, std::span<const std::uint8_t> zvc) {
  const auto config = open_config(zvc);
  if (!config) return std::nullopt;
  const std::uint64_t wanted = largest_trigger_partition(*config);
  if (wanted == 0) return std::nullopt;
  auto status = link.read_status();
  if (!status)
    return fmt::format("Could not check the logger's storage partitions: {}",
                       kolven_link::error::fmt_link_error(status.error()));
  // A logger without a status record has the one Master partition, as one
  // that reports 0 partitions.
  const std::uint64_t count = std::max<std::uint64_t>(1, *status ? (*status)->partitions : 0);
  if (wanted < count) return std::nullopt;
  return fmt::format(
      "Trigger destination Backup {} is missing. This logger has {} storage partition(s), including Master.", wanted,
      count);
}

SendPlan connected_logger_state(const Link& link, std::vector<std::uint8_t> zvc, std::string name,
                                std::optional<haldora_model::project::Project> project,
                                std::optional<CloudCheckSource> cloud_source, std::optional<SendSnapshot> snapshot) {
  SendPlan plan;
  if (link) {
    std::vector<std::uint8_t> active;
    auto read = link->read_active_config([&](std::span<const std::uint8_t> chunk) -> std::expected<void, std::error_code> {
      active.insert(active.end(), chunk.begin(), chunk.end());
      return {};
    });
    if (read) {
      auto imu = haldora_services::imu::zvc::read_imu_block(active);
      if (imu && *imu && static_cast<std::uint8_t>((*imu)->forward_axis) <= 6 &&
          static_cast<std::uint8_t>((*imu)->up_axis) <= 6)
        plan.logger_imu = **imu;
    }
  }
  plan.cloud = check_cloud_folder(zvc, cloud_source);
  plan.zvc = std::move(zvc);
  plan.name = std::move(name);
  plan.project = std::move(project);
  plan.cloud_source = std::move(cloud_source);
  plan.snapshot = std::move(snapshot);
  plan.link = link;
  return plan;
}

std::optional<cloud_sync::CloudSyncStatus> check_cloud_folder(std::span<const std::uint8_t> zvc,
                                                              const std::optional<CloudCheckSource>& source) {
  if (!source) return std::nullopt;
  return cloud_sync::cloud_target_from_config(zvc, source->folder, source->saved, source->model);
}

cloud_sync::ReplaceResult replace_cloud_copy(const SendPlan& plan) {
  const auto* differs = plan.cloud ? std::get_if<cloud_sync::sync_status::Differs>(&*plan.cloud) : nullptr;
  if (differs == nullptr) return std::unexpected(std::string("Nothing to overwrite."));
  return cloud_sync::replace_cloud_configuration(differs->target, differs->bytes, plan.zvc);
}

}  // namespace haldora::device

namespace haldora::project::jobs {

void cloud_folder_check_job(device::SendPlan request, fenwyr_core::channel::Sender<device::SendPlan> sender) {
  request.cloud = device::check_cloud_folder(request.zvc, request.cloud_source);
  // A closed channel drops the message; that is all the job can do.
  (void)sender.send(std::move(request));
}

}  // namespace haldora::project::jobs
