#pragma once
// Where the builder finds each project setting it reads. The project record
// names some of them otherwise than the configuration does; this is the one
// place that knows both names, so every builder reads the project through
// these accessors:
//
//   configuration                     project record
//   GUID                              Project::uuid (UUID byte order)
//   renew-GUID flag                   Project::configuration_edited
//   stored interface count            Project::loaded_interface_count
//   bus number of an interface        ProjectInterface::index
//   log entries of an interface       ProjectInterface::databases
//   ensure_interface                  push_interface
//   CAN sleep time (minutes)          general.can_sleep_minutes
//   wake-up time                      general.wake_time
//   periodic wake-up interval         general.wake_after_sleep_minutes
//   timed wake-up enabled             general.wake_timed
//   wake-up sources 0 to 5            wake_every_day, wake_once, wake_after_sleep,
//                                     wake_on_movement, wake_on_can0, wake_on_can1
//   encryption key text               general.encryption_key
//   lock-device, encrypt-data-log     general.lock_device, general.encrypt_data_log
//   network use flags                 general.use_mobile, general.use_wifi
//   mobile settings enabled           general.mobile present and use_mobile
//   Wi-Fi settings enabled            general.use_wifi
//   restart time-outs (minutes)       mobile->no_communication_restart_timeout, wifi.timeout
//   USB live-data flag                general.live_all_can_to_usb
//   StorageSettings                   Project::storage (ProjectStorage)
//   partition_downsampling            storage.downsampling_delays
//   downsampling_used                 storage.downsampling
//   trigger destination partition     ProjectTrigger::partition_id
//   output_contents of a custom bus   CustomSettings::links (MessageLink)
//   OutputMessageRow                  PeriodicMessage / EcuCommand
//   CAN settings of a bus             BusSettings (bit_timing_mode: use-bit-timing,
//                                     can_* / fd_*: the two timings)
//   can_filters, hw_filters           hardware_filters, hardware_filtering
//   LinMessage                        LinFrame
//   channel-bus settings              InputSettings (digital, analog,
//                                     thermocouples; coeff_a / coeff_b: ParA /
//                                     ParB; input_number: physical number)
//   accelerometer mode                accelerometer_mode() below
//   gyroscope / orientation enabled   gyroscope / orientation present
//   manual gyro bias absent           imu_configuration absent
//   GNSS systems, messages            gnss_systems, gnss_items (item: type)
//   leds                              Project::aux_entries
//   trigger operand                   ProjectTrigger::source (RawSignal: a CAN
//                                     signal without database reference)

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "haldora_config/build/blocks.hpp"
#include "haldora_model/project.hpp"

namespace haldora_config::build::fields {

using haldora_model::project::Project;
using haldora_model::project::ProjectInterface;
using haldora_model::project::ProjectTrigger;

inline bool renew_guid_flag(const Project& p) { return p.configuration_edited != 0; }
inline std::optional<std::uint16_t> stored_interface_count(const Project& p) { return p.loaded_interface_count; }
inline std::uint8_t bus_number(const ProjectInterface& i) { return i.index; }

inline std::uint16_t can_sleep_minutes(const Project& p) { return p.general.can_sleep_minutes; }
inline bool network_in_use(const Project& p) { return p.general.use_mobile != 0 || p.general.use_wifi != 0; }
inline bool mobile_enabled(const Project& p) { return p.general.mobile.has_value() && p.general.use_mobile != 0; }
inline std::uint32_t mobile_restart_minutes(const Project& p) {
  return p.general.mobile ? p.general.mobile->no_communication_restart_timeout : 0;
}
inline bool wifi_enabled(const Project& p) { return p.general.use_wifi != 0; }
inline std::uint32_t wifi_restart_minutes(const Project& p) { return p.general.wifi.timeout; }

inline bool timed_wake_up(const Project& p) { return p.general.wake_timed != 0; }
// The flags of wake-up sources 0 to 5, in source order.
inline std::array<bool, 6> wake_sources(const Project& p) {
  const auto& g = p.general;
  return {g.wake_every_day != 0, g.wake_once != 0,  g.wake_after_sleep != 0,
          g.wake_on_movement != 0, g.wake_on_can0 != 0, g.wake_on_can1 != 0};
}

inline bool usb_live(const Project& p) { return p.general.live_all_can_to_usb != 0; }
inline bool downsampling_used(const Project& p) { return p.storage.downsampling != 0; }
inline std::span<const std::uint32_t> partition_downsampling(const Project& p) {
  return p.storage.downsampling_delays;
}
inline std::uint8_t partition(const ProjectTrigger& t) { return t.partition_id; }
// The accelerometer mode of the channel bus: 2 off (no accelerometer), 0
// the three axes, 1 the three axes and the impact channel.
inline std::uint8_t accelerometer_mode(const haldora_model::buses::InputSettings& inputs) {
  if (!inputs.accelerometer) return 2;
  return inputs.accelerometer->impact != 0 ? 1 : 0;
}

// The CAN settings of a bus as the interface builder reads them;
// `log_all_added` says whether the bus step made a log-all message.
inline CanBusSettings can_bus_settings(const haldora_model::buses::BusSettings& b, bool log_all_added) {
  CanBusSettings s;
  s.can_fd = b.can_fd;
  s.bit_rate = b.bit_rate;
  s.fd_bit_rate = b.fd_bit_rate;
  s.fd_non_iso = b.fd_non_iso != 0;
  s.silent_mode = b.silent_mode != 0;
  s.autodetect = b.autodetect;
  s.use_bit_timing = b.bit_timing_mode;
  s.timing = {b.can_tseg1, b.can_tseg2, b.can_sjw, b.can_prescaler};
  s.fd_timing = {b.fd_tseg1, b.fd_tseg2, b.fd_sjw, b.fd_prescaler};
  for (const auto& f : b.hardware_filters) {
    s.can_filters.push_back({f.from_id, f.to_id, f.accept != 0, f.extended != 0});
  }
  s.hw_filters = b.hardware_filtering != 0;
  s.log_all_added = log_all_added;
  return s;
}

}  // namespace haldora_config::build::fields
