/*
 * Plays a USB device in memory. submit decides the fate of a write at once from its script, while
 * a read stays open until wait or cancel finds something for it through try_complete: a queued
 * item, bytes from a source function or a repeating stream. Tests feed and unplug the device from
 * outside, and the shared state is guarded by lock_, with changed_ waking waiting transfers. With
 * a ManualClock, waiting moves simulated time forward instead of sleeping.
 */
#include "testkit/usb/fake_device.hpp"

#include <algorithm>
#include <utility>

namespace testkit::usb {

// The handle given to the code under test. It holds no state of its own: the device and the
// transfer's state are shared, so both outlive whichever side lets go first.
class FakeTransfer final : public kvusb::usb::Transfer {
 public:
  FakeTransfer(std::shared_ptr<FakeUsbDevice> device, std::shared_ptr<FakeUsbDevice::TransferState> state)
      : device_(std::move(device)), state_(std::move(state)) {}

  bool wait(Millis slice) override { return device_->wait(*state_, slice); }
  // Only reads the flag. Data that is ready does not complete a transfer until wait or cancel
  // looks for it.
  bool completed() const override {
    std::lock_guard l(device_->lock_);
    return state_->done;
  }
  void cancel() override { device_->cancel(state_); }
  kvusb::usb::TransferResult result() override {
    std::lock_guard l(device_->lock_);
    return state_->result;
  }

 private:
  std::shared_ptr<FakeUsbDevice> device_;
  std::shared_ptr<FakeUsbDevice::TransferState> state_;
};

// Devices must be owned by a shared_ptr, since make_pipe and submit call shared_from_this.
std::shared_ptr<FakeUsbDevice> FakeUsbDevice::create(FakeDeviceOptions options, ManualClock* clock) {
  return std::shared_ptr<FakeUsbDevice>(new FakeUsbDevice(std::move(options), clock));
}

FakeUsbDevice::FakeUsbDevice(FakeDeviceOptions options, ManualClock* clock)
    : options_(std::move(options)), manual_(clock) {
  // The command endpoint is there in every configuration; the others exist only when the options
  // ask for them, and max_packet returns nullopt for a missing one.
  const std::uint16_t packet = options_.high_speed ? 512 : 64;
  endpoints_[kvusb::usb::kCommandOut] = packet;
  if (options_.has_reply) endpoints_[kvusb::usb::kReplyIn] = packet;
  if (options_.has_sd_stream) endpoints_[kvusb::usb::kSdStreamIn] = packet;
  if (options_.has_live) endpoints_[kvusb::usb::kLiveIn] = packet;
}

std::shared_ptr<kvusb::usb::UsbPipe> FakeUsbDevice::make_pipe() {
  return std::make_shared<kvusb::usb::UsbPipe>(shared_from_this(), clock());
}

const platform::Clock& FakeUsbDevice::clock() const {
  if (manual_ != nullptr) return *manual_;
  return platform::steady_clock();
}

// Items of an endpoint leave in the order they were pushed. One that is not yet ready holds back
// those behind it: after pushes with delays of 50 ms and 10 ms, the second still waits for the
// first.
void FakeUsbDevice::push_in(std::uint8_t endpoint, Bytes bytes, Millis after) {
  std::lock_guard l(lock_);
  in_[endpoint].push_back({clock().now() + after, Status::Completed, std::move(bytes), {}});
  changed_.notify_all();
}

void FakeUsbDevice::push_in_status(std::uint8_t endpoint, Status status, std::string failure, Millis after) {
  std::lock_guard l(lock_);
  in_[endpoint].push_back({clock().now() + after, status, {}, std::move(failure)});
  changed_.notify_all();
}

// The first delivery comes one interval from now, not at once. A second call for the same endpoint
// replaces the stream.
void FakeUsbDevice::set_stream(std::uint8_t endpoint, Bytes bytes, Millis interval) {
  std::lock_guard l(lock_);
  streams_[endpoint] = {std::move(bytes), interval, clock().now() + interval};
  changed_.notify_all();
}

// The function is called from try_complete with lock_ held and is given the read's length. An
// empty result means there is nothing at the moment.
void FakeUsbDevice::set_in_source(std::uint8_t endpoint, std::function<Bytes(std::size_t)> source) {
  std::lock_guard l(lock_);
  sources_[endpoint] = std::move(source);
  changed_.notify_all();
}

// Each script serves one write, in the order added. Once they are used up, writes get a
// default-constructed WriteScript.
void FakeUsbDevice::script_write(std::uint8_t endpoint, WriteScript script) {
  std::lock_guard l(lock_);
  write_scripts_[endpoint].push_back(std::move(script));
}

void FakeUsbDevice::set_responder(Responder responder) {
  std::lock_guard l(lock_);
  responder_ = std::move(responder);
}

// Affects later cancels on the endpoint: the transfer then stays unfinished until release_hung,
// which ends it as cancelled.
void FakeUsbDevice::hang_on_cancel(std::uint8_t endpoint, bool hang) {
  std::lock_guard l(lock_);
  hang_[endpoint] = hang;
}

void FakeUsbDevice::release_hung() {
  std::lock_guard l(lock_);
  for (auto& t : hung_) {
    t->done = true;
    t->result.status = Status::Cancelled;
  }
  hung_.clear();
  changed_.notify_all();
}

void FakeUsbDevice::unplug() {
  std::lock_guard l(lock_);
  unplugged_ = true;
  changed_.notify_all();
}

bool FakeUsbDevice::unplugged() const {
  std::lock_guard l(lock_);
  return unplugged_;
}

// If no items are queued the device goes at once; otherwise try_complete unplugs it when it takes
// the last item. Sources and streams do not count as queued.
void FakeUsbDevice::unplug_when_drained() {
  std::lock_guard l(lock_);
  unplug_when_drained_ = true;
  if (std::ranges::all_of(in_, [](const auto& q) { return q.second.empty(); })) unplugged_ = true;
  changed_.notify_all();
}

// Holds one endpoint, so a later call replaces an earlier one. It takes effect when that
// endpoint's source returns no bytes.
void FakeUsbDevice::unplug_when_source_dry(std::uint8_t endpoint) {
  std::lock_guard l(lock_);
  unplug_when_dry_ = endpoint;
}

void FakeUsbDevice::set_listing_fails(bool fails) {
  std::lock_guard l(lock_);
  listing_fails_ = fails;
}

std::vector<Bytes> FakeUsbDevice::written(std::uint8_t endpoint) const {
  std::lock_guard l(lock_);
  const auto it = written_.find(endpoint);
  return it == written_.end() ? std::vector<Bytes>{} : it->second;
}

std::vector<std::size_t> FakeUsbDevice::read_lengths(std::uint8_t endpoint) const {
  std::lock_guard l(lock_);
  const auto it = read_lengths_.find(endpoint);
  return it == read_lengths_.end() ? std::vector<std::size_t>{} : it->second;
}

std::size_t FakeUsbDevice::queued(std::uint8_t endpoint) const {
  std::lock_guard l(lock_);
  const auto it = in_.find(endpoint);
  return it == in_.end() ? 0 : it->second.size();
}

int FakeUsbDevice::listings() const {
  std::lock_guard l(lock_);
  return listings_;
}

std::optional<std::uint16_t> FakeUsbDevice::max_packet(std::uint8_t endpoint) const {
  const auto it = endpoints_.find(endpoint);
  if (it == endpoints_.end()) return std::nullopt;
  return it->second;
}

std::expected<std::unique_ptr<kvusb::usb::Transfer>, kvusb::TransferError> FakeUsbDevice::submit(
    std::uint8_t endpoint, std::span<const std::uint8_t> out, std::size_t in_length) {
  auto state = std::make_shared<TransferState>();
  state->endpoint = endpoint;
  Responder responder;
  {
    std::lock_guard l(lock_);
    if (unplugged_) return std::unexpected(kvusb::TransferError::Disconnected{});
    // Bit 0x80 of a USB endpoint address marks the IN direction. A read only has its length
    // recorded here and is left open.
    if ((endpoint & 0x80) != 0) {
      state->in_length = in_length;
      read_lengths_[endpoint].push_back(in_length);
    } else {
      // The full write is recorded whatever its script says, even one that then fails or is cut
      // short.
      written_[endpoint].emplace_back(out.begin(), out.end());
      WriteScript script;
      auto& scripts = write_scripts_[endpoint];
      if (!scripts.empty()) {
        script = std::move(scripts.front());
        scripts.pop_front();
      }
      switch (script.kind) {
        case WriteScript::Kind::Accept:
          state->done = true;
          state->result.status = Status::Completed;
          state->result.actual = out.size();
          responder = responder_;
          break;
        case WriteScript::Kind::Short:
          state->done = true;
          state->result.status = Status::Completed;
          // With a count of 10, a write of 64 bytes reports 10; a count above the write's size
          // reports the whole size.
          state->result.actual = std::min(script.count, out.size());
          break;
        case WriteScript::Kind::Fail:
          state->done = true;
          state->result.status = script.status;
          state->result.failure = script.failure;
          break;
        // Stays open: only an unplug or a cancel can end it.
        case WriteScript::Kind::Hang:
          break;
      }
    }
  }
  // Called after lock_ is released, so the responder can use push_in and other methods that take
  // the lock. It runs before submit returns, so an answer it pushes is queued before the caller
  // has the transfer. Only accepted writes get here.
  if (responder) responder(*this, endpoint, out);
  return std::make_unique<FakeTransfer>(shared_from_this(), std::move(state));
}

// The attempt is counted even when the listing fails. No value means the listing could not be
// made, which differs from false for a device that is gone.
std::optional<bool> FakeUsbDevice::still_listed() {
  std::lock_guard l(lock_);
  ++listings_;
  if (listing_fails_) return std::nullopt;
  return !unplugged_;
}

// The one place where an open transfer picks up data or the loss of the device; callers hold
// lock_. The order of the tests matters: an unplug beats items still queued, and queued items come
// before the source, which comes before the stream.
bool FakeUsbDevice::try_complete(TransferState& t) {
  if (t.done) return true;
  if (t.cancel_requested) return false;  // hung after a cancel
  if (unplugged_) {
    t.done = true;
    t.result = {};
    t.result.status = Status::NoDevice;
    return true;
  }
  if ((t.endpoint & 0x80) == 0) return false;  // a hanging write
  const auto now = clock().now();
  auto& queue = in_[t.endpoint];
  if (!queue.empty() && queue.front().ready <= now) {
    Item item = std::move(queue.front());
    queue.pop_front();
    // Bytes beyond the read's length are dropped, not kept for the next read: 600 queued bytes and
    // a read of 512 lose 88.
    if (item.data.size() > t.in_length) item.data.resize(t.in_length);
    t.result.status = item.status;
    t.result.failure = std::move(item.failure);
    t.result.actual = item.data.size();
    t.result.data = std::move(item.data);
    t.done = true;
    // This transfer still gets its data; the next one sees that the device is gone.
    if (unplug_when_drained_ && std::ranges::all_of(in_, [](const auto& q) { return q.second.empty(); })) {
      unplugged_ = true;
      changed_.notify_all();
    }
    return true;
  }
  if (const auto source = sources_.find(t.endpoint); source != sources_.end() && source->second) {
    Bytes data = source->second(t.in_length);
    if (!data.empty()) {
      if (data.size() > t.in_length) data.resize(t.in_length);
      t.result.status = Status::Completed;
      t.result.actual = data.size();
      t.result.data = std::move(data);
      t.done = true;
      return true;
    }
    // Here there is no data to give, so this very transfer ends with NoDevice. Without this
    // setting an empty source falls through to the stream.
    if (unplug_when_dry_ == t.endpoint) {
      unplug_when_dry_.reset();
      unplugged_ = true;
      changed_.notify_all();
      t.done = true;
      t.result = {};
      t.result.status = Status::NoDevice;
      return true;
    }
  }
  const auto stream = streams_.find(t.endpoint);
  if (stream != streams_.end() && stream->second.next <= now) {
    Bytes data = stream->second.bytes;
    if (data.size() > t.in_length) data.resize(t.in_length);
    // Counted from now rather than from the missed time, so a late reader gets no burst: with an
    // interval of 10, a stream due at 100 but read at 135 is next due at 145.
    stream->second.next = now + stream->second.interval;
    t.result.status = Status::Completed;
    t.result.actual = data.size();
    t.result.data = std::move(data);
    t.done = true;
    return true;
  }
  return false;
}

// Returns whether the transfer is done; false means the slice ran out and the caller may wait
// again.
bool FakeUsbDevice::wait(TransferState& t, Millis slice) {
  std::unique_lock l(lock_);
  if (try_complete(t)) return true;
  if (manual_ != nullptr) {
    // Simulated time: jump to the end of the slice, or to the moment the
    // next item of this endpoint becomes ready if that is sooner.
    const auto now = manual_->now();
    // With time at 0 and a slice of 100, an item ready at 30 moves the clock only to 30. With
    // nothing due, the clock moves the full 100 and the wait comes back empty.
    auto target = now + slice;
    if (!t.cancel_requested && (t.endpoint & 0x80) != 0) {
      const auto& queue = in_[t.endpoint];
      if (!queue.empty() && queue.front().ready > now) target = std::min(target, queue.front().ready);
      const auto stream = streams_.find(t.endpoint);
      if (stream != streams_.end() && stream->second.next > now) target = std::min(target, stream->second.next);
    }
    manual_->advance(target - now);
    return try_complete(t);
  }
  // Pushes and unplugs notify, but an item reaching its ready time does not. Such an item is found
  // at the next wake-up or at the last test of the condition when the slice ends.
  changed_.wait_for(l, slice, [&] { return try_complete(t); });
  return t.done;
}

void FakeUsbDevice::cancel(const std::shared_ptr<TransferState>& state) {
  std::lock_guard l(lock_);
  TransferState& t = *state;
  // A transfer that can complete right now does so, so a cancel may end with data instead of
  // Cancelled. A repeated cancel changes nothing.
  if (try_complete(t) || t.cancel_requested) return;
  t.cancel_requested = true;
  const auto hang = hang_.find(t.endpoint);
  if (hang != hang_.end() && hang->second) {
    // Keeps the state alive for release_hung even if the handle is dropped meanwhile.
    hung_.push_back(state);
    return;
  }
  t.done = true;
  t.result = {};
  t.result.status = Status::Cancelled;
  changed_.notify_all();
}

}  // namespace testkit::usb
