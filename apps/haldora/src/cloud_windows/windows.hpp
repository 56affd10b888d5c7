#pragma once
// The state of the cloud settings windows that the main window's commands
// open. The Send Credentials Password window binds to the logger that is
// idle when it is next drawn.

#include "panes/context.hpp"

namespace haldora::cloud_windows {

struct CloudWindows {
  // The logger the send-credentials window sends to, once bound.
  app::LinkHandle send_logger;
  bool send_credentials_open = false;
};

// Opens the send-credentials window afresh: open, and bound to no logger.
void open_send_credentials(CloudWindows& windows);

}  // namespace haldora::cloud_windows
