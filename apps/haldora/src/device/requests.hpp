#pragma once
// What the main window's commands ask of the device part: a second handle
// to the link while nothing holds the logger, and the two refresh requests.
// Each does nothing without a connected logger, and nothing while a logger
// job holds the logger.

#include "device/state.hpp"

namespace haldora::app {
struct App;
}

namespace haldora::device {

// The link while a logger is connected and no logger job holds it.
Link idle_link(const app::App& app);
// The logger information is read again once the logger is free; the
// storage view reads the card again when it has no listing and no read
// runs.
void request_logger_refresh(app::App& app);
// Opens the Set Time window afresh: its typed time emptied and the logger
// clock read again.
void request_status_refresh(app::App& app);

}  // namespace haldora::device
