#pragma once
// The device part's step of each frame: what the dock's dispatcher reads of
// the device part.

namespace haldora::app {
struct App;
}  // namespace haldora::app

namespace haldora::device {
void frame_step(app::App& app);
}  // namespace haldora::device
