#pragma once
// Position channels of a log, recognised by name for the map views.

#include <string_view>

namespace haldora::common {

// The name, lower-cased over the whole of Unicode, contains "latitude" and
// neither "accuracy" nor "error".
bool is_latitude_channel(std::string_view name);
// The same with "longitude".
bool is_longitude_channel(std::string_view name);

}  // namespace haldora::common
