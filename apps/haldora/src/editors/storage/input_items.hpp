#pragma once
// What the user sees of an internal channel of a snapshot file (an input
// item: a source kind and an index within it): its name and group text.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "haldora_model/project.hpp"

namespace haldora::editors::storage {

// Kind: 0 accelerometer, 1 gyroscope, 2 orientation, 3 GNSS item,
// 4 digital input, 5 analog input; index: the axis, angle, item or channel.
using InputItemRef = haldora_model::project::SnapshotChannel;

// The channel name ("Accel IMPACT", "Digital 12", "ADC 0") and its group
// text ("Accel", "Digital", "Analog"); neither is translated. A kind beyond
// the table has an empty group and its index as its name.
std::pair<std::string, std::string_view> internal_channel_name(const InputItemRef& item);

}  // namespace haldora::editors::storage
