#include "kolven_link/live.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kolven_link::live {

namespace {

namespace net = platform::net;
using kvusb::live::FrameShape;
using kvusb::live::kFrameSize;
using Steady = std::chrono::steady_clock;

void close_connection(std::optional<socket::StreamConnection>& c) {
  if (!c) return;
  c->socket.shutdown();
  c->socket.close();
  c.reset();
}

void run_tcp_worker(std::shared_ptr<socket::SocketLogger> s, std::shared_ptr<LiveShared> shared) {
  kvusb::live::name_this_thread("kolven-live");
  const auto& settings = s->settings();
  std::optional<socket::StreamConnection> conn;
  {
    std::lock_guard l(s->stream_lock);
    conn = std::move(s->stream);
    s->stream.reset();
  }
  auto last_data = Steady::now();
  std::uint32_t malformed = 0;
  bool allowance = true;

  const auto fail = [&](std::string_view text) {
    close_connection(conn);
    socket::mark_connection_lost(*s);
    shared->set_text_error(std::string(text));
  };
  // False when the worker has to end.
  const auto reconnect = [&](std::string_view text) {
    close_connection(conn);
    auto fresh = open_stream(*s, settings.stream_reconnect_timeout);
    if (!fresh) {
      fail(text);
      return false;
    }
    conn = std::move(*fresh);
    malformed = 0;
    return true;
  };
  const auto lost = [&](std::string_view text) {
    if (!allowance) {
      fail(text);
      return false;
    }
    allowance = false;
    return reconnect(text);
  };

  std::array<std::uint8_t, kFrameSize> incoming{};
  for (;;) {
    if (shared->should_end(last_data, settings.live_quiet_period)) break;
    if (!conn && !lost(kStreamFailed)) break;
    auto& buffer = conn->buffer;
    const auto want = kFrameSize - buffer.size();
    const auto r =
        net::receive_some(conn->socket, std::span(incoming).first(want), Steady::now() + settings.stream_receive_timeout);
    if (r.status == net::ReceiveStatus::TimedOut) continue;
    if (r.status == net::ReceiveStatus::Closed) {
      if (!lost(kStreamClosed)) break;
      continue;
    }
    if (r.status == net::ReceiveStatus::Failed) {
      if (r.error == std::errc::interrupted || r.error == std::errc::resource_unavailable_try_again) continue;
      if (!lost(kStreamFailed)) break;
      continue;
    }
    last_data = Steady::now();
    buffer.insert(buffer.end(), incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(r.count));
    if (buffer.size() < kFrameSize) continue;
    Frame frame;
    std::copy(buffer.begin(), buffer.end(), frame.begin());
    buffer.clear();
    allowance = true;
    const auto shape = kvusb::live::frame_shape(frame);
    if (shape == FrameShape::TooLong) {
      if (!reconnect(kStreamFailed)) break;
      continue;
    }
    malformed = shape == FrameShape::WellFormed ? 0 : malformed + 1;
    if (!shared->queue(frame)) break;
    if (settings.live_bad_frame_limit != 0 && malformed >= settings.live_bad_frame_limit) {
      if (!reconnect(kStreamFailed)) break;
    }
  }

  // The connection outlives the session, so the next one starts at once.
  if (conn) {
    if (s->reconnect_needed.load()) {
      close_connection(conn);
    } else {
      conn->buffer.clear();
      std::lock_guard l(s->stream_lock);
      if (s->stream) {
        s->stream->socket.shutdown();
        s->stream->socket.close();
      }
      s->stream = std::move(conn);
    }
  }
  shared->finish();
  s->live_running.store(false);
}

}  // namespace

LiveSession::LiveSession(kvusb::live::UsbLive usb)
    : kind_(Kind::Usb), usb_(std::move(usb)), shared_(usb_.shared) {}

LiveSession::LiveSession(std::shared_ptr<socket::SocketLogger> logger, std::shared_ptr<LiveShared> shared,
                         std::thread worker)
    : kind_(Kind::Tcp), socket_(std::move(logger)), shared_(std::move(shared)), worker_(std::move(worker)) {}

LiveSession::~LiveSession() { drop(); }

void LiveSession::drop() {
  if (kind_ == Kind::Usb) {
    kvusb::live::drop(usb_);
    return;
  }
  if (!worker_.joinable()) return;
  shared_->stop_now();
  worker_.join();
}

std::optional<Frame> LiveSession::wait_frame(std::chrono::nanoseconds timeout) { return shared_->wait_frame(timeout); }

std::optional<std::string> LiveSession::error_text() const { return shared_->error_text(); }

Result<void> LiveSession::stop() {
  if (kind_ == Kind::Usb) {
    if (!usb_.worker.joinable()) return {};
    auto r = kvusb::live::stop(usb_);
    if (!r) return std::unexpected(LinkError(r.error()));
    return {};
  }
  if (!worker_.joinable()) return {};
  const std::uint8_t payload[] = {0};
  auto stopped = socket::transact(*socket_, socket::command_word(0x1a, 1, 7), payload);
  shared_->request_stop(stopped.has_value(), socket_->settings().live_stop_drain_limit);
  worker_.join();
  if (!stopped) return std::unexpected(stopped.error());
  return {};
}

Result<socket::StreamConnection> open_stream(socket::SocketLogger& s, socket::Duration connect_timeout) {
  if (s.settings().stream_receive_timeout <= socket::Duration::zero()) {
    return std::unexpected(LinkError(std::make_error_code(std::errc::invalid_argument)));
  }
  auto sock = socket::open_connection(s, s.settings().stream_port, connect_timeout);
  if (!sock) return std::unexpected(sock.error());
  auto abort = sock->duplicate();
  if (!abort.valid()) return std::unexpected(LinkError(std::error_code(errno, std::generic_category())));
  {
    std::lock_guard l(s.abort_lock);
    s.stream_abort.shutdown();
    s.stream_abort.close();
    s.stream_abort = std::move(abort);
  }
  s.reconnect_needed.store(false);
  socket::StreamConnection c{std::move(*sock), {}};
  c.buffer.reserve(kFrameSize);
  return c;
}

Result<std::shared_ptr<LiveSession>> start_tcp_live(const std::shared_ptr<socket::SocketLogger>& logger,
                                                    std::uint8_t mode) {
  if (logger->live_running.exchange(true)) {
    return std::unexpected(LinkError(LinkError::ConnectionDropped{"live data is already running"}));
  }
  const std::uint8_t payload[] = {mode};
  auto started = socket::transact(*logger, socket::command_word(0x19, 1, 7), payload);
  if (!started) {
    logger->live_running.store(false);
    return std::unexpected(started.error());
  }
  auto shared = std::make_shared<LiveShared>(logger->settings().live_queue_capacity);
  std::thread worker;
  try {
    worker = std::thread(run_tcp_worker, logger, shared);
  } catch (const std::system_error& e) {
    logger->live_running.store(false);
    return std::unexpected(LinkError(e.code()));
  }
  return std::make_shared<LiveSession>(logger, std::move(shared), std::move(worker));
}

Result<std::shared_ptr<LiveSession>> start_usb_live(const std::shared_ptr<kvusb::UsbLogger>& logger,
                                                    std::uint8_t mode) {
  auto live = kvusb::live::start_live(logger, mode);
  if (!live) return std::unexpected(LinkError(live.error()));
  return std::make_shared<LiveSession>(std::move(*live));
}

}  // namespace kolven_link::live
