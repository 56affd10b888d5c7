#pragma once
// The device step of every frame: takes the device jobs' results, notices a
// link that went away, watches which USB loggers are plugged in, and drives
// the geofence check, the firmware update and the deferred card read. It
// never waits: results are taken without blocking, and what is pending asks
// for a repaint after a fixed delay so that the next look comes by itself.

#include <optional>
#include <set>
#include <string>

#include "device/state.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

// Once per frame, with whether live data streams now.
void poll_device(app::App& app, bool live_running);

// The device identifiers of the attached loggers; none when the listing failed.
std::optional<std::set<std::string>> list_usb_ids(DeviceFields& device);

// Whether the firmware update may not start now (live data, a held device
// operation, a running job or a given-up one).
bool update_blocked(const DeviceFields& device);

}  // namespace haldora::device
