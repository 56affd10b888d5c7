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
// The logger's configuration, card or clock was changed by this program
// (Run, Format, Set Time) or the user asked for a refresh: what the pane,
// the status strip and Logger Info show is brought up to date. A sent
// configuration's name is taken as it was sent; otherwise the active
// configuration is read again. Logger Info is read again once the logger
// is free.
void logger_changed(app::App& app, std::optional<std::string> sent_configuration);

}  // namespace haldora::device
