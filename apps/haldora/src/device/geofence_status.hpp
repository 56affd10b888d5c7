#pragma once
// The geofence check's two slots in the GUI memory: the editor's one-shot
// request and the verdict line the device manager publishes.

#include <cstdint>
#include <string>

#include "haldora/i18n_text.hpp"

namespace haldora::device {

// The verdict line the geofence editor shows: grey while `busy` or for
// colour 2, green for 1, red for 0. The text is written out when drawn, so
// it follows a language switch made after the check.
struct GeofenceStatus {
  i18n::Text text;
  bool busy = false;
  std::uint8_t colour = 2;
  // Equal when they read the same in English.
  friend bool operator==(const GeofenceStatus& a, const GeofenceStatus& b) {
    return a.busy == b.busy && a.colour == b.colour && a.text.english() == b.text.english();
  }
};

inline constexpr std::uint8_t kVerdictRed = 0;
inline constexpr std::uint8_t kVerdictGreen = 1;
inline constexpr std::uint8_t kVerdictGrey = 2;

// Where the editor's request (a bool) and the verdict live in the GUI memory.
inline constexpr std::uint64_t kGeofenceRequestId = 0x6765'6f66'7265'7175ULL;
inline constexpr std::uint64_t kGeofenceStatusId = 0x6765'6f66'7374'6174ULL;

}  // namespace haldora::device
