#pragma once
// Whether the cloud windows stand over the frame: a question raised
// meanwhile would sit under them, out of reach.

namespace haldora::cloud_windows {

struct CloudWindows;

// The S3 and AES settings, the Cloud Settings or the Send Credentials
// Password window is open.
bool any_window_open(const CloudWindows& windows);

}  // namespace haldora::cloud_windows
