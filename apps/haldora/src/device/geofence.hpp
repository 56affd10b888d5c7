#pragma once
// The geofence support check of the connected USB logger: the geofence
// editor asks for it through the GUI memory, the check job reads the GNSS
// receiver type and (on a ZOD) the modem's identity, and the verdict goes
// back through the GUI memory as one coloured line. A check that does not
// answer within 4 minutes is given up; its thread keeps the logger busy
// until it ends.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "device/geofence_status.hpp"
#include "device/state.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/gui/context.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

inline constexpr std::chrono::seconds kGeofenceLimit{240};

// Replaces the verdict in the GUI memory.
void post_geofence_status(gui::GuiContext& context, GeofenceStatus status);

// The check's job body: the GNSS receiver type, and over a ZOD's USB link
// the modem; a network link gives "only available over USB".
void run_geofence_check(const fenwyr_core::channel::Sender<GeofenceReport>& out,
                        std::shared_ptr<DeviceState::ProgressText> progress, Link link, bool is_zod);

// The verdict of a report (a failure text included).
GeofenceStatus geofence_verdict(const GeofenceReport& report);

// Each frame: takes the editor's request and starts the check when the
// logger allows it; takes the check's report (or gives the check up) and
// posts the verdict.
void geofence_request_step(app::App& app);
void geofence_result_step(app::App& app);

}  // namespace haldora::device
