#include "kvusb/usb.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace kvusb::usb {

namespace {

constexpr std::size_t kDrainReadSize = 32768;
constexpr Millis kDrainReadTimeout{20};
constexpr Millis kDrainLimit{1000};

bool is_in(std::uint8_t endpoint) { return (endpoint & 0x80) != 0; }

Millis clamp_slice(platform::Clock::duration left) {
  if (left <= platform::Clock::duration::zero()) return Millis{0};
  // Round up so that a wait never ends a hair before the deadline.
  auto ms = std::chrono::ceil<Millis>(left);
  return std::min(ms, kWaitSlice);
}

}  // namespace

UsbPipe::UsbPipe(std::shared_ptr<PipeBackend> backend, const platform::Clock& clock)
    : backend_(std::move(backend)), clock_(clock) {
  for (std::size_t i = 0; i < kEndpoints.size(); ++i) {
    slots_[i].address = kEndpoints[i];
    slots_[i].max_packet = backend_->max_packet(kEndpoints[i]);
  }
  const auto reply_packet = backend_->max_packet(kReplyIn);
  large_packets_ = reply_packet && *reply_packet >= 512;
}

UsbPipe::~UsbPipe() {
  // Transfers still in flight must come back before their buffers go away.
  for (auto& s : slots_) {
    std::lock_guard lock(s.lock);
    for (auto& t : s.pending) {
      t->cancel();
      if (!wait_until_completed(*t, clock_.now() + kCancelGrace)) {
        // The backend still owns the memory of a transfer that never came
        // back; leaking it is the only safe choice.
        (void)t.release();
      }
    }
  }
}

UsbPipe::Slot* UsbPipe::slot(std::uint8_t endpoint) {
  for (auto& s : slots_) {
    if (s.address == endpoint) return s.max_packet ? &s : nullptr;
  }
  return nullptr;
}

bool UsbPipe::wait_until_completed(Transfer& t, platform::Clock::time_point until) {
  for (;;) {
    if (t.wait(clamp_slice(until - clock_.now()))) return true;
    if (clock_.now() >= until) return t.completed();
  }
}

TransferError UsbPipe::map_failure(const TransferResult& r) {
  using S = TransferResult::Status;
  switch (r.status) {
    case S::NoDevice:
      gone_.store(true);
      return TransferError::Disconnected{};
    case S::Stalled:
      return TransferError::Stalled{};
    case S::Cancelled:
      return TransferError::Aborted{};
    case S::Completed:
    case S::Failed:
      break;
  }
  return TransferError::Other{r.failure.empty() ? std::string("transfer failed") : r.failure};
}

std::expected<TransferResult, TransferError> UsbPipe::transfer(std::uint8_t endpoint,
                                                               std::span<const std::uint8_t> out,
                                                               std::size_t in_length, Millis timeout) {
  Slot* s = slot(endpoint);
  if (s == nullptr) return std::unexpected(TransferError::NotPresent{});
  if (gone_.load()) return std::unexpected(TransferError::Disconnected{});

  std::lock_guard lock(s->lock);

  if (!s->pending.empty()) {
    for (auto& t : s->pending) t->cancel();
    const auto until = clock_.now() + kCancelGrace;
    bool all_back = true;
    for (auto& t : s->pending) all_back = wait_until_completed(*t, until) && all_back;
    if (!all_back) {
      std::erase_if(s->pending, [](const auto& t) { return t->completed(); });
      return std::unexpected(TransferError::Other{"an earlier transfer on this pipe has not finished"});
    }
    s->pending.clear();
  }

  auto submitted = backend_->submit(endpoint, out, in_length);
  if (!submitted) {
    if (submitted.error().is<TransferError::Disconnected>()) gone_.store(true);
    return std::unexpected(submitted.error());
  }
  std::unique_ptr<Transfer> t = std::move(*submitted);

  const auto aborts_at_start = s->aborts.load();
  const auto deadline = clock_.now() + timeout;
  std::optional<TransferError> given_up;
  for (;;) {
    const bool done = t->wait(clamp_slice(deadline - clock_.now()));
    if (s->aborts.load() != aborts_at_start) {
      given_up = TransferError::Aborted{};
      break;
    }
    if (clock_.now() >= deadline) {
      given_up = TransferError::TimedOut{};
      break;
    }
    if (done) break;
  }

  if (given_up) {
    t->cancel();
    if (!wait_until_completed(*t, clock_.now() + kCancelGrace)) {
      // Dealt with by the next transfer on this slot.
      s->pending.push_back(std::move(t));
      return std::unexpected(*given_up);
    }
    auto r = t->result();
    // Data that arrived just as the time ran out is still the answer.
    const bool has_data = r.status == TransferResult::Status::Completed ||
                          (r.status == TransferResult::Status::Cancelled && !r.data.empty());
    if (is_in(endpoint) && given_up->is<TransferError::TimedOut>() && s->aborts.load() == aborts_at_start &&
        has_data) {
      r.status = TransferResult::Status::Completed;
      return r;
    }
    if (r.status == TransferResult::Status::NoDevice) return std::unexpected(map_failure(r));
    return std::unexpected(*given_up);
  }

  auto r = t->result();
  if (r.status != TransferResult::Status::Completed) return std::unexpected(map_failure(r));
  return r;
}

std::expected<std::size_t, TransferError> UsbPipe::write(std::uint8_t endpoint, std::span<const std::uint8_t> bytes,
                                                         Millis timeout) {
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) std::abort();  // transfer lengths are 32-bit
  auto r = transfer(endpoint, bytes, 0, timeout);
  if (!r) return std::unexpected(r.error());
  return std::min(r->actual, bytes.size());
}

std::expected<std::vector<std::uint8_t>, TransferError> UsbPipe::read(std::uint8_t endpoint, std::size_t length,
                                                                      Millis timeout) {
  const Slot* s = slot(endpoint);
  if (s == nullptr) return std::unexpected(TransferError::NotPresent{});
  const std::size_t packet = std::max<std::size_t>(*s->max_packet, 1);
  const std::size_t wanted = std::max<std::size_t>(length, 1);
  const std::size_t rounded = (wanted + packet - 1) / packet * packet;
  if (rounded > std::numeric_limits<std::uint32_t>::max()) std::abort();  // transfer lengths are 32-bit
  auto r = transfer(endpoint, {}, rounded, timeout);
  if (!r) return std::unexpected(r.error());
  auto data = std::move(r->data);
  if (data.size() > rounded) data.resize(rounded);
  return data;
}

void UsbPipe::abort_in(std::uint8_t endpoint) {
  for (auto& s : slots_) {
    if (s.address == endpoint) s.aborts.fetch_add(1);
  }
}

std::expected<void, TransferError> UsbPipe::drain(std::uint8_t endpoint) {
  const auto deadline = clock_.now() + kDrainLimit;
  while (clock_.now() < deadline) {
    auto r = read(endpoint, kDrainReadSize, kDrainReadTimeout);
    if (!r) {
      if (r.error().is<TransferError::TimedOut>()) return {};
      return std::unexpected(r.error());
    }
    if (r->empty()) return {};
  }
  return std::unexpected(TransferError::Other{"input stream did not become quiet"});
}

bool UsbPipe::is_present() {
  if (gone_.load()) return false;
  const auto listed = backend_->still_listed();
  if (listed && !*listed) {
    gone_.store(true);
    return false;
  }
  return backend_->descriptor_byte() != 0;
}

std::optional<std::string> UsbPipe::serial_number() const { return backend_->serial_number(); }

}  // namespace kvusb::usb
