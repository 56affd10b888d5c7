#pragma once
// The device pipe of one opened logger: bulk transfers on its fixed endpoints,
// each with a time-out, an abort that ends a read another thread waits in,
// draining an input endpoint, and two questions about the device.
//
// UsbPipe holds everything every backend must do the same way (packet
// rounding, the waiting loop with its abort counters and deadline, the
// give-up-and-cancel rule, the gone flag, draining). A PipeBackend only
// submits, waits for, cancels and reports single transfers: libusb-1.0 in
// the program, scripted fakes in the tests.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvusb/error.hpp"
#include "platform/clock.hpp"

namespace kvusb::usb {

using Millis = std::chrono::milliseconds;

// The bulk endpoints of interface 0.
inline constexpr std::uint8_t kCommandOut = 0x02;
inline constexpr std::uint8_t kReplyIn = 0x82;
inline constexpr std::uint8_t kSdStreamIn = 0x83;
inline constexpr std::uint8_t kLiveIn = 0x84;
inline constexpr std::uint8_t kSpareOut = 0x04;
inline constexpr std::array<std::uint8_t, 5> kEndpoints{kCommandOut, kReplyIn, kSdStreamIn, kLiveIn, kSpareOut};

// Longest single wait inside a transfer; an abort is noticed within it.
inline constexpr Millis kWaitSlice{50};
// How long a cancelled transfer may take to come back.
inline constexpr Millis kCancelGrace{2000};

// How one submitted transfer ended, as the backend saw it.
struct TransferResult {
  enum class Status { Completed, Cancelled, Stalled, NoDevice, Failed };
  Status status = Status::Failed;
  // Bytes the transfer moved: for a read the bytes received, for a write
  // only the count matters.
  std::vector<std::uint8_t> data;
  std::size_t actual = 0;
  // The backend's name of a Failed status (for example "LIBUSB_ERROR_IO").
  std::string failure;
};

// One submitted bulk transfer. It must stay alive until it completed; the
// pipe keeps transfers that did not come back after cancelling.
class Transfer {
 public:
  virtual ~Transfer() = default;
  // Waits at most `slice` for completion; true once the transfer completed.
  virtual bool wait(Millis slice) = 0;
  virtual bool completed() const = 0;
  // Asks the device side to give the transfer up; it still completes later.
  virtual void cancel() = 0;
  // The outcome; only meaningful once completed.
  virtual TransferResult result() = 0;
};

class PipeBackend {
 public:
  virtual ~PipeBackend() = default;
  // Maximum packet size of an endpoint of interface 0; nothing when the
  // device has no such endpoint.
  virtual std::optional<std::uint16_t> max_packet(std::uint8_t endpoint) const = 0;
  // Submits one bulk transfer: `out` is sent on an OUT endpoint, `in_length`
  // bytes are asked for on an IN endpoint. Fails when it cannot be submitted.
  virtual std::expected<std::unique_ptr<Transfer>, TransferError> submit(std::uint8_t endpoint,
                                                                         std::span<const std::uint8_t> out,
                                                                         std::size_t in_length) = 0;
  // Lists the devices again: whether this device is still among them, or
  // nothing when the listing itself failed.
  virtual std::optional<bool> still_listed() = 0;
  // A descriptor byte kept at open time; nonzero for a usable device.
  virtual std::uint8_t descriptor_byte() const = 0;
  virtual std::optional<std::string> serial_number() const = 0;
};

class UsbPipe {
 public:
  explicit UsbPipe(std::shared_ptr<PipeBackend> backend, const platform::Clock& clock = platform::steady_clock());
  ~UsbPipe();
  UsbPipe(const UsbPipe&) = delete;
  UsbPipe& operator=(const UsbPipe&) = delete;

  // Sends the bytes in one bulk transfer; the count the device took.
  std::expected<std::size_t, TransferError> write(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                                                  Millis timeout);
  // Receives one bulk transfer of at least `length` bytes rounded up to whole
  // packets (the device may send that much); possibly no bytes.
  std::expected<std::vector<std::uint8_t>, TransferError> read(std::uint8_t endpoint, std::size_t length,
                                                               Millis timeout);
  // Ends a transfer waiting on the endpoint (within one wait slice) with
  // Aborted; returns at once.
  void abort_in(std::uint8_t endpoint);
  // Reads and throws away what the IN endpoint still delivers until it is
  // quiet; Other("input stream did not become quiet") after 1 s of data.
  std::expected<void, TransferError> drain(std::uint8_t endpoint);
  // Endpoint 0x82 has packets of 512 bytes or more (a high-speed logger).
  bool large_packets() const { return large_packets_; }
  bool is_present();
  std::optional<std::string> serial_number() const;

  const platform::Clock& clock() const { return clock_; }

 private:
  struct Slot {
    std::uint8_t address = 0;
    std::optional<std::uint16_t> max_packet;
    std::mutex lock;
    std::atomic<std::uint32_t> aborts{0};
    // Transfers given up earlier that had not come back yet; guarded by lock.
    std::vector<std::unique_ptr<Transfer>> pending;
  };

  Slot* slot(std::uint8_t endpoint);
  std::expected<TransferResult, TransferError> transfer(std::uint8_t endpoint, std::span<const std::uint8_t> out,
                                                        std::size_t in_length, Millis timeout);
  bool wait_until_completed(Transfer& t, platform::Clock::time_point until);
  TransferError map_failure(const TransferResult& r);

  std::shared_ptr<PipeBackend> backend_;
  const platform::Clock& clock_;
  std::array<Slot, kEndpoints.size()> slots_;
  bool large_packets_ = false;
  std::atomic<bool> gone_{false};
};

}  // namespace kvusb::usb

namespace kvusb {
using usb::UsbPipe;
}  // namespace kvusb
