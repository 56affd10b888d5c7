#include "cloud_windows/windows.hpp"

namespace haldora::cloud_windows {

void open_send_credentials(CloudWindows& windows) {
  windows.send_credentials_open = true;
  windows.send_logger.reset();
}

}  // namespace haldora::cloud_windows
