#pragma once
// The logger's own inputs and the triggers: the channel bus's blocks
// (digital and analog inputs, the IMU's accelerometer, gyroscope,
// orientation and mounting, the GNSS receiver with its geofences and
// messages, thermocouples) and the trigger blocks with their conditions,
// event records, LEDs and the partitions' enable and disable lists.

#include <cstddef>
#include <cstdint>

#include "haldora_config/build.hpp"
#include "haldora_config/build/context.hpp"
#include "haldora_model/project.hpp"
#include "zvd/blocks/schema.hpp"

namespace haldora_config::build {

namespace kind = zvd::blocks::schema::kind;

// The parameter group of the J1939 DM1 (active diagnostic trouble codes)
// message a DM1 trigger listens to.
inline constexpr std::uint32_t kDm1Pgn = 0xFECA;

// The blocks of the channel bus at `position` of the project's interfaces,
// each noted for logging. Nothing for an interface of another kind.
Result<> channel_bus_step(BuildContext& context, const Project& project, std::size_t position);

// The blocks of every trigger of the project, then the enable and disable
// lists of every partition in `slots`. Writes the LED input UIDs back into
// the project's triggers.
Result<> trigger_blocks(BuildContext& context, Project& project, const PartitionSlots& slots);

}  // namespace haldora_config::build
