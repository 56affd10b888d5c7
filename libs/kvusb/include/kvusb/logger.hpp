#pragma once
// One opened logger and the command exchange over it: a request frame out
// on endpoint 0x02, the matching reply frame in from endpoint 0x82, checked
// before it is handed back.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "kvusb/error.hpp"
#include "kvusb/frame.hpp"
#include "kvusb/usb.hpp"
#include "platform/clock.hpp"

namespace kvusb::logger {

using Millis = std::chrono::milliseconds;

// The settings block of a UsbLogger; every place that opens a logger uses
// these defaults.
struct UsbSettings {
  Millis command_timeout{5000};
  Millis long_reply_timeout{180000};
  Millis very_long_timeout{300000};
  Millis stream_stall_timeout{5000};
  Millis live_read_timeout{50};
  Millis live_stop_drain_limit{2000};
  Millis live_quiet_period{150};
  std::size_t live_queue_capacity = 1024;
  // Reply checks beyond what each command's descriptor asks for.
  bool resync_all = false;
  bool check_echo_word = false;
  bool check_length_field = false;
  bool check_checksum = false;
  bool strict_length = false;
};

// One open logger, shared by all its users.
class UsbLogger {
 public:
  UsbLogger(std::shared_ptr<usb::UsbPipe> pipe, UsbSettings settings);

  const UsbSettings& settings() const { return settings_; }
  usb::UsbPipe& pipe() const { return *pipe_; }
  const std::shared_ptr<usb::UsbPipe>& shared_pipe() const { return pipe_; }
  const platform::Clock& clock() const { return pipe_->clock(); }

  std::atomic<bool> sd_stream_active{false};
  std::atomic<bool> live_running{false};

  // The exchange state, shared by every kind of exchange on this logger (the
  // plain command, the hardware-bus pass-through, the legacy serial request).
  // The lock is held for a whole request and reply; the other three calls
  // need it held.
  [[nodiscard]] std::unique_lock<std::mutex> lock_exchange() { return std::unique_lock(exchange_lock_); }
  // The number of the next request; wraps from 255 to 0.
  std::uint8_t take_sequence() { return next_sequence_++; }
  // Remembers a sequence number whose exchange was given up.
  void note_abandoned(std::uint8_t sequence);
  // Whether a reply with this sequence number belongs to an exchange given
  // up within the last 10 seconds.
  bool is_abandoned(std::uint8_t sequence);
  std::size_t abandoned_count() const { return abandoned_.size(); }

 private:
  void forget_old(platform::Clock::time_point now);

  struct Abandoned {
    std::uint8_t sequence = 0;
    platform::Clock::time_point at;
  };

  UsbSettings settings_;
  std::shared_ptr<usb::UsbPipe> pipe_;
  // Held for the whole request and reply of one exchange; taken before any
  // endpoint lock of the pipe.
  std::mutex exchange_lock_;
  // Guarded by exchange_lock_.
  std::uint8_t next_sequence_ = 0;
  std::deque<Abandoned> abandoned_;
};

// A reply that passed its checks: at least `reply_len` bytes (zero-padded),
// and the number of bytes that really came.
struct Reply {
  std::vector<std::uint8_t> bytes;
  std::size_t received = 0;
};

// An exchange gives up waiting for a reply after this many reads.
inline constexpr int kMaxReplyReads = 9;
// How long a given-up sequence number is remembered, so that its late reply
// is not taken as the answer of a later exchange.
inline constexpr std::chrono::seconds kAbandonedWindow{10};
inline constexpr std::size_t kMaxAbandoned = 8;

// Sends a request frame on endpoint 0x02 with the exchange lock held; a
// failed or short write notes the sequence number as abandoned.
std::expected<void, UsbError> send_request(UsbLogger& logger, std::uint8_t sequence,
                                           std::span<const std::uint8_t> request, Millis timeout);

// Runs one command: any thread, any time; exchanges on one logger run one
// after the other.
std::expected<Reply, UsbError> transact(UsbLogger& logger, const frame::CommandSpec& spec,
                                        std::span<const std::uint8_t> payload, std::size_t min_reply,
                                        Millis send_timeout, Millis reply_timeout);

// The send and reply time-outs of a command by its time-out class.
std::pair<Millis, Millis> class_timeouts(const UsbSettings& settings, const frame::CommandSpec& spec);

}  // namespace kvusb::logger

namespace kvusb {
using logger::UsbLogger;
using logger::UsbSettings;
}  // namespace kvusb
