#include "kvusb/live.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <system_error>

namespace kvusb::live {

namespace {

using namespace std::chrono_literals;

void run_usb_worker(std::shared_ptr<usb::UsbPipe> pipe, UsbSettings settings, std::shared_ptr<LiveShared> shared) {
  name_this_thread("kvusb-live");
  FrameAssembler assembler;
  auto last_data = Steady::now();
  for (;;) {
    if (shared->should_end(last_data, settings.live_quiet_period)) break;
    auto read = pipe->read(usb::kLiveIn, kFrameSize - assembler.pending(), settings.live_read_timeout);
    if (!read) {
      if (read.error().is<TransferError::TimedOut>() || read.error().is<TransferError::Aborted>()) continue;
      shared->set_usb_error(read.error());
      break;
    }
    last_data = Steady::now();
    auto frame = assembler.take(*read);
    // A used length above 510 cannot be a sector: never handed on.
    if (!frame || frame_shape(*frame) == FrameShape::TooLong) continue;
    if (!shared->queue(*frame)) break;
  }
  shared->finish();
}

}  // namespace

FrameShape frame_shape(std::span<const std::uint8_t, kFrameSize> f) {
  const std::size_t used = f[0] | (f[1] << 8);
  if (used > kMaxUsedLength) return FrameShape::TooLong;
  std::size_t q = 2;
  if (used >= 8) {
    do {
      q += 4 + f[q + 2] + f[q + 3];
    } while (q + 8 <= used + 2);
  }
  return q == used + 2 ? FrameShape::WellFormed : FrameShape::Malformed;
}

bool LiveShared::should_end(Steady::time_point last_data, std::chrono::nanoseconds quiet) {
  std::lock_guard l(lock_);
  switch (state_) {
    case State::Running:
      return false;
    case State::StopNow:
      return true;
    case State::Draining: {
      const auto now = Steady::now();
      return now >= deadline_ || now - std::max(since_, last_data) >= quiet;
    }
  }
  return true;
}

bool LiveShared::queue(const Frame& frame) {
  std::unique_lock l(lock_);
  while (state_ == State::Running && frames_.size() >= capacity_) changed_.wait_for(l, kRoomWait);
  if (state_ == State::StopNow) return false;
  if (state_ == State::Draining) return true;
  frames_.push_back(frame);
  changed_.notify_all();
  return true;
}

void LiveShared::set_usb_error(TransferError error) {
  std::lock_guard l(lock_);
  usb_error_ = std::move(error);
}

void LiveShared::set_text_error(std::string text) {
  std::lock_guard l(lock_);
  text_error_ = std::move(text);
}

void LiveShared::finish() {
  std::lock_guard l(lock_);
  finished_ = true;
  changed_.notify_all();
}

std::optional<Frame> LiveShared::wait_frame(std::chrono::nanoseconds timeout) {
  const auto deadline = Steady::now() + timeout;
  std::unique_lock l(lock_);
  while (frames_.empty()) {
    if (finished_ || Steady::now() >= deadline) return std::nullopt;
    changed_.wait_until(l, deadline);
  }
  Frame f = frames_.front();
  frames_.pop_front();
  changed_.notify_all();
  return f;
}

void LiveShared::request_stop(bool command_ok, std::chrono::nanoseconds drain_limit) {
  std::lock_guard l(lock_);
  frames_.clear();
  if (command_ok) {
    if (state_ == State::Running) {
      state_ = State::Draining;
      since_ = Steady::now();
      deadline_ = since_ + std::chrono::duration_cast<Steady::duration>(drain_limit);
    }
  } else {
    state_ = State::StopNow;
  }
  changed_.notify_all();
}

void LiveShared::stop_now() {
  std::lock_guard l(lock_);
  state_ = State::StopNow;
  changed_.notify_all();
}

std::optional<std::string> LiveShared::error_text() const {
  std::lock_guard l(lock_);
  if (text_error_) return text_error_;
  if (usb_error_) return usb_error_->text();
  return std::nullopt;
}

bool LiveShared::finished() const {
  std::lock_guard l(lock_);
  return finished_;
}

std::size_t LiveShared::queued() const {
  std::lock_guard l(lock_);
  return frames_.size();
}

std::optional<Frame> FrameAssembler::take(std::span<const std::uint8_t> data) {
  const std::size_t n = data.size();
  if (fill_ + n == kFrameSize) {
    std::copy(data.begin(), data.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(fill_));
    fill_ = 0;
    return buffer_;
  }
  if (n == kFrameSize) {
    fill_ = 0;
    Frame f;
    std::copy(data.begin(), data.end(), f.begin());
    return f;
  }
  if (n > 0 && n % 64 == 0 && fill_ + n < kFrameSize) {
    std::copy(data.begin(), data.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(fill_));
    fill_ += n;
    return std::nullopt;
  }
  // A short packet, or more than the frame can still take: what is pending
  // cannot be completed any more.
  fill_ = 0;
  return std::nullopt;
}

void name_this_thread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

std::expected<UsbLive, UsbError> start_live(const std::shared_ptr<UsbLogger>& logger, std::uint8_t mode) {
  if (logger->live_running.exchange(true)) {
    return std::unexpected(UsbError(UsbError::InvalidArgument{"live data already running"}));
  }
  (void)logger->pipe().drain(usb::kLiveIn);
  const std::uint8_t payload[] = {mode};
  auto started = logger::transact(*logger, frame::commands::kStartLive.spec, payload, 1, 5000ms, 5000ms);
  if (!started) {
    logger->live_running.store(false);
    return std::unexpected(started.error());
  }
  UsbLive live{logger, std::make_shared<LiveShared>(logger->settings().live_queue_capacity), {}};
  try {
    live.worker = std::thread(run_usb_worker, logger->shared_pipe(), logger->settings(), live.shared);
  } catch (const std::system_error& e) {
    logger->live_running.store(false);
    return std::unexpected(UsbError(UsbError::Io{e.code()}));
  }
  return live;
}

std::expected<void, UsbError> stop(UsbLive& live) {
  const std::uint8_t payload[] = {0};
  auto stopped = logger::transact(*live.logger, frame::commands::kStopLive.spec, payload, 1, 5000ms, 5000ms);
  live.shared->request_stop(stopped.has_value(), live.logger->settings().live_stop_drain_limit);
  if (!stopped) live.logger->pipe().abort_in(usb::kLiveIn);
  if (live.worker.joinable()) live.worker.join();
  live.logger->pipe().abort_in(usb::kLiveIn);
  live.logger->live_running.store(false);
  if (!stopped) return std::unexpected(stopped.error());
  return {};
}

void drop(UsbLive& live) {
  if (!live.worker.joinable()) return;
  live.shared->stop_now();
  live.logger->pipe().abort_in(usb::kLiveIn);
  live.worker.join();
  live.logger->pipe().abort_in(usb::kLiveIn);
  live.logger->live_running.store(false);
}

}  // namespace kvusb::live
