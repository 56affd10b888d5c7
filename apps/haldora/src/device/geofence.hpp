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

#include "device/state.hpp"
#include "fenwyr_core/channel.hpp"
#include "haldora/gui/context.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

// The verdict line the geofence editor shows: grey while `busy` or for
// colour 2, green for 1, red for 0.
struct GeofenceStatus {
  std::string text;
  bool busy = false;
  std::uint8_t colour = 2;
  friend bool operator==(const GeofenceStatus&, const GeofenceStatus&) = default;
};

inline constexpr std::uint8_t kVerdictRed = 0;
inline constexpr std::uint8_t kVerdictGreen = 1;
inline constexpr std::uint8_t kVerdictGrey = 2;

// Where the editor's request (a bool) and the verdict live in the GUI memory.
inline constexpr std::uint64_t kGeofenceRequestId = 0x6765'6f66'7265'7175ULL;
inline constexpr std::uint64_t kGeofenceStatusId = 0x6765'6f66'7374'6174ULL;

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
