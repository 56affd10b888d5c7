// Internal channel lists.

#include "editors/triggers/operands.hpp"

#include <fmt/format.h>

#include <set>

#include "haldora_model/project.hpp"

namespace haldora::editors::triggers::operands {

// Turns the project's input settings into the channels a condition can pick from. Analog and GNSS
// lists follow the configured rows, while orientation, accelerometer and gyroscope each give a
// fixed triple once their setting is present. An empty result matters to the pane, which then
// shows an information label.
std::vector<ChannelEntry> axis_names() { return {{0, "X"}, {1, "Y"}, {2, "Z"}}; }

// Null settings return before the switch, so the cases can read through the pointer freely.
std::vector<ChannelEntry> channel_names(const haldora_model::buses::InputSettings* inputs, InternalChannelType type) {
  if (inputs == nullptr) return {};
  std::vector<ChannelEntry> entries;
  // Ascending and without repeats: two rows on one input are one channel.
  std::set<std::uint8_t> numbers;
  switch (type) {
    case InternalChannelType::ADC:
      for (const auto& row : inputs->analog) numbers.insert(row.input_number);
      // Analog rows on inputs 3, 1 and 3 give "Channel 1" and then "Channel 3".
      for (std::uint8_t n : numbers) entries.push_back({n, fmt::format("Channel {}", n)});
      break;
    case InternalChannelType::Orientation:
      if (inputs->orientation) entries = {{0, "Pitch"}, {1, "Roll"}, {2, "Yaw"}};
      break;
    case InternalChannelType::Accelerometer:
      if (inputs->accelerometer) entries = axis_names();
      break;
    case InternalChannelType::Gyroscope:
      if (inputs->gyroscope) entries = axis_names();
      break;
    case InternalChannelType::GNSS:
      for (const auto& item : inputs->gnss_items) numbers.insert(item.item);
      for (std::uint8_t n : numbers) entries.push_back({n, haldora_model::project::gnss_item_name(n)});
      break;
    case InternalChannelType::None:
      break;
  }
  return entries;
}

}  // namespace haldora::editors::triggers::operands
