#pragma once
// A running live data stream, over USB or TCP: one worker thread fills a
// bounded queue of 512-byte frames that the consumer empties with
// wait_frame; stop asks the logger to stop sending and lets the worker
// drain, dropping the session ends the worker without asking.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kolven_link/link.hpp"
#include "kolven_link/socket.hpp"
#include "kvusb/live.hpp"

namespace kolven_link::live {

using kvusb::live::Frame;
using kvusb::live::LiveShared;

inline constexpr std::string_view kStreamFailed = "Live stream failed.";
inline constexpr std::string_view kStreamClosed = "Live stream closed by device.";

class LiveSession {
 public:
  enum class Kind { Usb, Tcp };

  explicit LiveSession(kvusb::live::UsbLive usb);
  LiveSession(std::shared_ptr<socket::SocketLogger> logger, std::shared_ptr<LiveShared> shared, std::thread worker);
  ~LiveSession();
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  Kind kind() const { return kind_; }
  // The oldest queued frame; nothing after `timeout`, or at once when the
  // worker has finished and the queue is empty.
  std::optional<Frame> wait_frame(std::chrono::nanoseconds timeout);
  // Why the worker stopped, when it stopped on an error.
  std::optional<std::string> error_text() const;
  // Sends the stop command, discards queued frames, lets the worker drain
  // and joins it; the stop command's outcome. Later calls do nothing.
  Result<void> stop();

 private:
  void drop();

  Kind kind_;
  kvusb::live::UsbLive usb_;
  std::shared_ptr<socket::SocketLogger> socket_;
  std::shared_ptr<LiveShared> shared_;
  std::thread worker_;
};

// The TCP form of start_live.
Result<std::shared_ptr<LiveSession>> start_tcp_live(const std::shared_ptr<socket::SocketLogger>& logger,
                                                    std::uint8_t mode);
// The USB form of start_live.
Result<std::shared_ptr<LiveSession>> start_usb_live(const std::shared_ptr<kvusb::UsbLogger>& logger, std::uint8_t mode);

// A new connection to the logger's stream port, now its abort handle.
Result<socket::StreamConnection> open_stream(socket::SocketLogger& s, socket::Duration connect_timeout);

}  // namespace kolven_link::live
