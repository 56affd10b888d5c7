#pragma once
// The device part's step of each frame: what the dock's dispatcher reads of
// the device part, and the web portal command with its job.

namespace haldora::app {
struct App;
// Answers the portal's open request for the connected networked logger and
// takes the outcome of a running portal window. A request while no logger is
// connected at all (showing the pane) only leaves the pane's own sentence.
void open_web_portal(App& app);
}  // namespace haldora::app

namespace haldora::device {
void frame_step(app::App& app);
}  // namespace haldora::device
