#include "device/frame.hpp"

#include "app/app.hpp"
#include "device/jobs.hpp"
#include "device/poller.hpp"
#include "device/state.hpp"
#include "device/transfer.hpp"
#include "haldora/file_picker.hpp"
#include "haldora/i18n.hpp"

namespace haldora::device {

void frame_step(app::App& app) {
  // The frame's own poll; the device panel runs it again with its own
  // quiet flag, which the second call finds with nothing left to apply.
  app.device.quiet = false;
  poll_device(app, app.live.run.has_value());
  jobs::poll_save_config(app);
  fill_frame_view(app.device, app.parts.device, app.idle_link);
}

}  // namespace haldora::device
