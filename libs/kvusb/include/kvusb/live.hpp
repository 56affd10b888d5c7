#pragma once
// The live data stream: 512-byte frames a recording logger sends as it
// records. One worker thread per session receives them into a bounded queue
// that the consumer empties; both transports share that state and its stop
// protocol (this file), the USB half (endpoint 0x84 in 64-byte packets) is
// here as well, the TCP half lives with the network link.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "kvusb/error.hpp"
#include "kvusb/logger.hpp"

namespace kvusb::live {

inline constexpr std::size_t kFrameSize = 512;
// The largest used length a frame can carry: two bytes of it hold the length.
inline constexpr std::uint16_t kMaxUsedLength = 510;
using Frame = std::array<std::uint8_t, kFrameSize>;
using Steady = std::chrono::steady_clock;
// The longest single wait of a worker for room in the queue.
inline constexpr std::chrono::milliseconds kRoomWait{50};

// What a frame's used length and records say about it.
enum class FrameShape {
  WellFormed,    // the records end exactly at the used length
  Malformed,     // the records do not add up (still delivered)
  TooLong,       // a used length above 510: never delivered
};
FrameShape frame_shape(std::span<const std::uint8_t, kFrameSize> frame);

// The state a session shares with its worker. One lock guards all of it.
class LiveShared {
 public:
  explicit LiveShared(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Worker side. Whether the worker should end now: StopNow, or Draining
  // past its deadline or quiet for `quiet` since the later of the stop
  // request and `last_data`.
  bool should_end(Steady::time_point last_data, std::chrono::nanoseconds quiet);
  // Queues a frame, waiting for room while Running; false when the worker
  // should end (StopNow). A frame met in Draining is dropped.
  bool queue(const Frame& frame);
  void set_usb_error(TransferError error);
  void set_text_error(std::string text);
  void finish();

  // Session side.
  std::optional<Frame> wait_frame(std::chrono::nanoseconds timeout);
  // Empties the queue and leaves Running: Draining for `drain_limit` when
  // the stop command went through, else StopNow.
  void request_stop(bool command_ok, std::chrono::nanoseconds drain_limit);
  void stop_now();
  std::optional<std::string> error_text() const;
  bool finished() const;
  std::size_t queued() const;

 private:
  enum class State { Running, Draining, StopNow };
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Frame> frames_;
  std::size_t capacity_;
  State state_ = State::Running;
  Steady::time_point since_{};
  Steady::time_point deadline_{};
  std::optional<TransferError> usb_error_;
  std::optional<std::string> text_error_;
  bool finished_ = false;
};

// Builds frames out of the USB reads of endpoint 0x84: whole 64-byte packets
// add up to a frame; a short packet, or data that would take the pending
// bytes past 512, drops what is pending together with the new data.
class FrameAssembler {
 public:
  // The frame the read completed, if any.
  std::optional<Frame> take(std::span<const std::uint8_t> data);
  std::size_t pending() const { return fill_; }

 private:
  Frame buffer_{};
  std::size_t fill_ = 0;
};

// A running USB worker; `stop` and the drop of the session use it.
struct UsbLive {
  std::shared_ptr<UsbLogger> logger;
  std::shared_ptr<LiveShared> shared;
  std::thread worker;
};

// Sets the live-running flag, drains 0x84, sends the start command and
// starts the "kvusb-live" worker.
std::expected<UsbLive, UsbError> start_live(const std::shared_ptr<UsbLogger>& logger, std::uint8_t mode);
// Sends the stop command, lets the worker drain and joins it; the stop
// command's outcome.
std::expected<void, UsbError> stop(UsbLive& live);
// Ends the worker without a stop command.
void drop(UsbLive& live);

// Names the calling thread (at most 15 characters show).
void name_this_thread(const char* name);

}  // namespace kvusb::live
