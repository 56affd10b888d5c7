/*
 * Recognises latitude and longitude channels by searching the lower-cased name for the axis word.
 */
#include "haldora/common/channels.hpp"

#include <string>

#include "fenwyr_core/unicode.hpp"

namespace haldora::common {
namespace {

// `axis` must be lower case, since only the name is lowered; "Latitude accuracy" contains the word
// too but is ruled out.
bool is_position_channel(std::string_view name, std::string_view axis) {
  const std::string lower = fenwyr_core::unicode::to_lower(name);
  return lower.contains(axis) && !lower.contains("accuracy") && !lower.contains("error");
}

}  // namespace

bool is_latitude_channel(std::string_view name) { return is_position_channel(name, "latitude"); }
bool is_longitude_channel(std::string_view name) { return is_position_channel(name, "longitude"); }

}  // namespace haldora::common
