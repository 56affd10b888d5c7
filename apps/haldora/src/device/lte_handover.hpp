#pragma once
// Lending a KOLVEN ZOD's USB link to the LTE Check and finding the logger
// again when the check gives it back (it may come back as a new device).

#include <optional>
#include <string>

namespace haldora::app {
struct App;
}

namespace haldora::device::lte_handover {

// How long the USB scans look for the ZOD after the check gave it back.
inline constexpr int kWaitSeconds = 60;

// Why the LTE Check may not take the logger now; none: it may.
std::optional<std::string> can_start(const app::App& app, bool live_running);
// The check gave the logger back: scan USB until the same ZOD is back or the
// wait ends. Does nothing when no hand-over is under way.
void start_wait(app::App& app);

}  // namespace haldora::device::lte_handover
