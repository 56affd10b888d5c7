#pragma once
// A scripted USB device behind the logger pipe. Tests queue what each IN
// endpoint delivers (and when), script how writes end, answer requests with
// a responder, unplug the device, and look at what was sent and asked for.
//
// With a ManualClock the device runs in simulated time: a wait for a
// transfer moves the clock forward instead of sleeping, so time-outs of
// seconds run at once. Without one it waits in real time on the steady
// clock (for tests where another thread aborts a waiting transfer).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvusb/usb.hpp"
#include "testkit/manual_clock.hpp"

namespace testkit::usb {

using Bytes = std::vector<std::uint8_t>;
using Millis = std::chrono::milliseconds;
using Status = kvusb::usb::TransferResult::Status;

struct FakeDeviceOptions {
  // 512-byte packets (high speed) or 64-byte packets (full speed).
  bool high_speed = true;
  bool has_sd_stream = true;  // endpoint 0x83
  bool has_live = true;       // endpoint 0x84
  bool has_reply = true;      // endpoint 0x82
  std::optional<std::string> serial = "FAKE0001";
};

// How the next write on an OUT endpoint ends.
struct WriteScript {
  enum class Kind { Accept, Short, Fail, Hang };
  Kind kind = Kind::Accept;
  std::size_t count = 0;        // bytes taken for Short
  Status status = Status::Failed;  // for Fail
  std::string failure{};          // for Fail with Status::Failed
};

class FakeUsbDevice final : public kvusb::usb::PipeBackend, public std::enable_shared_from_this<FakeUsbDevice> {
 public:
  // Called after each accepted write with the endpoint and the bytes; it may
  // queue replies. It runs without the device's lock held.
  using Responder = std::function<void(FakeUsbDevice&, std::uint8_t endpoint, std::span<const std::uint8_t>)>;

  static std::shared_ptr<FakeUsbDevice> create(FakeDeviceOptions options = {}, ManualClock* clock = nullptr);

  // A pipe over this device, on the device's clock.
  std::shared_ptr<kvusb::usb::UsbPipe> make_pipe();
  const platform::Clock& clock() const;

  // Queues bytes that the IN endpoint delivers `after` from now.
  void push_in(std::uint8_t endpoint, Bytes bytes, Millis after = Millis{0});
  // Queues a read that ends with a failure status `after` from now.
  void push_in_status(std::uint8_t endpoint, Status status, std::string failure = {}, Millis after = Millis{0});
  // The endpoint delivers `bytes` every `interval`, without end.
  void set_stream(std::uint8_t endpoint, Bytes bytes, Millis interval);
  // When nothing is queued, a read on the endpoint asks `source` for up to
  // the read's length; an empty answer means nothing is there yet. The
  // source runs with the device's lock held and must not call back into it.
  void set_in_source(std::uint8_t endpoint, std::function<Bytes(std::size_t)> source);
  void script_write(std::uint8_t endpoint, WriteScript script);
  void set_responder(Responder responder);
  // Cancelled transfers on this endpoint never come back until released.
  void hang_on_cancel(std::uint8_t endpoint, bool hang);
  // Completes every hung transfer as cancelled.
  void release_hung();
  void unplug();
  bool unplugged() const;
  // Unplugs once every queued IN item has been read (a logger that answers,
  // then restarts).
  void unplug_when_drained();
  // Unplugs the first time the endpoint's source has nothing to give (a
  // logger that goes away in the middle of a stream).
  void unplug_when_source_dry(std::uint8_t endpoint);
  void set_listing_fails(bool fails);

  std::vector<Bytes> written(std::uint8_t endpoint) const;
  std::vector<std::size_t> read_lengths(std::uint8_t endpoint) const;
  std::size_t queued(std::uint8_t endpoint) const;
  int listings() const;

  // PipeBackend
  std::optional<std::uint16_t> max_packet(std::uint8_t endpoint) const override;
  std::expected<std::unique_ptr<kvusb::usb::Transfer>, kvusb::TransferError> submit(
      std::uint8_t endpoint, std::span<const std::uint8_t> out, std::size_t in_length) override;
  std::optional<bool> still_listed() override;
  std::uint8_t descriptor_byte() const override { return 1; }
  std::optional<std::string> serial_number() const override { return options_.serial; }

 private:
  friend class FakeTransfer;
  struct Item {
    platform::Clock::time_point ready;
    Status status = Status::Completed;
    Bytes data;
    std::string failure;
  };
  struct Stream {
    Bytes bytes;
    Millis interval{0};
    platform::Clock::time_point next;
  };
  struct TransferState {
    std::uint8_t endpoint = 0;
    std::size_t in_length = 0;
    bool done = false;
    bool cancel_requested = false;
    kvusb::usb::TransferResult result;
  };

  FakeUsbDevice(FakeDeviceOptions options, ManualClock* clock);
  // Tries to complete an IN transfer from what its endpoint has ready now.
  bool try_complete(TransferState& t);
  bool wait(TransferState& t, Millis slice);
  void cancel(const std::shared_ptr<TransferState>& state);

  FakeDeviceOptions options_;
  ManualClock* manual_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::uint8_t, std::uint16_t> endpoints_;
  std::map<std::uint8_t, std::deque<Item>> in_;
  std::map<std::uint8_t, Stream> streams_;
  std::map<std::uint8_t, std::function<Bytes(std::size_t)>> sources_;
  std::map<std::uint8_t, std::deque<WriteScript>> write_scripts_;
  std::map<std::uint8_t, bool> hang_;
  std::map<std::uint8_t, std::vector<Bytes>> written_;
  std::map<std::uint8_t, std::vector<std::size_t>> read_lengths_;
  std::vector<std::shared_ptr<TransferState>> hung_;
  Responder responder_;
  bool unplugged_ = false;
  bool unplug_when_drained_ = false;
  std::optional<std::uint8_t> unplug_when_dry_;
  bool listing_fails_ = false;
  int listings_ = 0;
};

}  // namespace testkit::usb
