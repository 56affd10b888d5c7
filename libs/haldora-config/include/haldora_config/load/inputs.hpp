#pragma once
// The load steps of the logger's own inputs and of the triggers: the IMU
// and GNSS settings of the channel bus, the LED list, the triggers with
// their conditions, partitions and LEDs, and the digital, analog and
// thermocouple inputs.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "dbc/model.hpp"
#include "haldora_config/load.hpp"

namespace haldora_config::load {

using haldora_model::project::LedSettings;

// What the bus-database step made of the configuration's CAN messages and
// signals, as the trigger step reads it: the database message made of a
// CANMessage block's UID, the database signal made of a CANSignal block's
// UID (null: none; an empty lookup finds nothing), and the name under which
// the rebuilt database joins the project. That name is the one a build
// compares a trigger's database with (FileNameSerialized), so that a loaded
// signal trigger finds its signal again when the project is built anew.
struct BusContents {
  std::function<const dbc::model::DbcMessage*(std::uint16_t)> message;
  std::function<const dbc::model::DbcSignal*(std::uint16_t)> signal;
  std::optional<std::string> database_name;
};

// The accelerometer, gyro, orientation and IMU mounting settings of the
// channel bus, each from the first block of its kind.
Result<> load_imu_settings(const LoadRun& run, Project& project);
// The GNSS receiver, its systems, geofences and channels, when the
// configuration has GNSS messages.
Result<> load_gnss_settings(const LoadRun& run, Project& project);

// An LED block's settings, not linked to a trigger.
LedSettings read_led(const zvd::blocks::PropertyList& props);
// Every LED block into the project's LED list, replacing it.
void load_leds(std::span<const zvd::blocks::ConfigBlock> blocks, Project& project);

// The SD interface blocks whose enable or disable list holds a UID, in
// block order.
class SdListing {
 public:
  SdListing(std::span<const zvd::blocks::ConfigBlock> blocks, std::uint64_t uid) : blocks_(blocks), uid_(uid) {}
  // The next such block after the last one given, or null.
  const zvd::blocks::ConfigBlock* next();

 private:
  std::span<const zvd::blocks::ConfigBlock> blocks_;
  std::uint64_t uid_;
  std::size_t at_ = 0;
};
inline SdListing next_sd_listing(std::span<const zvd::blocks::ConfigBlock> blocks, std::uint64_t uid) {
  return SdListing(blocks, uid);
}

// An internal-channel condition of the trigger block: the channel kind, its
// number (low 8 bits), the operator and the limits the trigger's
// "InputUID2" and "InputUID3" name (0.0 unless that block is a Constant).
haldora_model::project::trigger_source::Internal channel_operand(const zvd::blocks::ZvdConfig& config,
                                                                 const zvd::blocks::ConfigBlock& trigger,
                                                                 std::uint8_t channel_kind, std::uint64_t number,
                                                                 std::uint8_t op);

// The digital, analog and (outside the older mode) thermocouple inputs,
// each kind with one more log entry on the channel bus.
Result<> load_inputs(const LoadRun& run, Project& project);

// The triggers, then the digital, analog and thermocouple inputs. `sd` is
// the driver's SD interface block (the master), or null.
Result<> load_triggers_and_inputs(const LoadRun& run, Project& project, const zvd::blocks::ConfigBlock* sd,
                                  const BusContents& contents);

}  // namespace haldora_config::load
