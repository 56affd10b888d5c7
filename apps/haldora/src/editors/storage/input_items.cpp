#include "editors/storage/input_items.hpp"

#include <array>

namespace haldora::editors::storage {

std::pair<std::string, std::string_view> internal_channel_name(const InputItemRef& item) {
  static constexpr std::array<std::string_view, 6> kGroups = {"Accel", "Gyro", "Orientation", "GNSS", "Digital",
                                                              "Analog"};
  static constexpr std::array<std::string_view, 4> kAxes = {"X", "Y", "Z", "IMPACT"};
  static constexpr std::array<std::string_view, 3> kAngles = {"PITCH", "ROLL", "YAW"};
  const std::string number = std::to_string(item.number);
  if (item.code >= kGroups.size()) return {number, {}};
  const std::string_view group = kGroups[item.code];
  // An IMU index past its word list reads as the number.
  const auto word = [&](std::span<const std::string_view> words) {
    return std::string(group) + " " + (item.number < words.size() ? std::string(words[item.number]) : number);
  };
  switch (item.code) {
    case 0: return {word(kAxes), group};
    case 1: return {word(std::span(kAxes).first(3)), group};
    case 2: return {word(kAngles), group};
    case 3: return {item.number < 30 ? haldora_model::project::gnss_item_name(item.number) : number, group};
    case 4: return {"Digital " + number, group};
    default: return {"ADC " + number, group};
  }
}

}  // namespace haldora::editors::storage
