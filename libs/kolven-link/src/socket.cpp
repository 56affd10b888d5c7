#include "kolven_link/socket.hpp"

#include "kolven_link/live.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <system_error>

namespace kolven_link::socket {

namespace {

namespace net = platform::net;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::size_t kMaxFrameLength = 4096;
constexpr std::size_t kMinFrameLength = 5;

Millis whole_millis_up(Duration d) {
  const auto ms = std::chrono::ceil<Millis>(d);
  return std::min(ms, Millis{std::numeric_limits<std::uint32_t>::max()});
}

// The logger ending a connection in the middle of a reply: the system has no
// error for that (its "connection abort" reads as if this side gave up).
class PeerClosedCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "kolven-link peer"; }
  std::string message(int) const override { return "the logger closed the connection"; }
};

LinkError unexpected_end() {
  static const PeerClosedCategory category;
  return LinkError(std::error_code(1, category));
}

Result<net::Socket> open_connection_impl(const SocketLogger& s, std::uint16_t port, Duration timeout) {
  auto endpoint = resolve_endpoint(s.host(), port);
  if (!endpoint) return std::unexpected(endpoint.error());
  auto socket = net::connect(*endpoint, whole_millis_up(timeout));
  if (!socket) {
    if (socket.error().timed_out) return std::unexpected(LinkError(LinkError::ConnectTimeout{timeout, endpoint->text()}));
    return std::unexpected(LinkError(socket.error().error));
  }
  return std::move(*socket);
}

// Reads exactly out.size() bytes before the deadline.
enum class ReadOutcome { Done, TimedOut };
std::expected<ReadOutcome, LinkError> read_exact(const net::Socket& socket, std::span<std::uint8_t> out,
                                                 SteadyTime deadline) {
  std::size_t got = 0;
  while (got < out.size()) {
    const auto r = net::receive_some(socket, out.subspan(got), deadline);
    switch (r.status) {
      case net::ReceiveStatus::Data:
        got += r.count;
        break;
      case net::ReceiveStatus::TimedOut:
        return ReadOutcome::TimedOut;
      case net::ReceiveStatus::Closed:
        return std::unexpected(unexpected_end());
      case net::ReceiveStatus::Failed:
        return std::unexpected(LinkError(r.error));
    }
  }
  return ReadOutcome::Done;
}

struct ReplyRead {
  Bytes bytes;
  // The frame's length field could not be used: more of the frame may still
  // be in the socket.
  bool tail_unknown = false;
};

Result<ReplyRead> receive_reply(const net::Socket& socket, CommandWord word, Duration wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const auto no_reply = [&] { return LinkError(LinkError::NoReply{word.code(), wait}); };
  std::size_t n = word.reply_length();
  ReplyRead out;
  if (n < kMinFrameLength) {
    out.bytes.resize(n);
    auto r = read_exact(socket, out.bytes, deadline);
    if (!r) return std::unexpected(r.error());
    if (*r == ReadOutcome::TimedOut) return std::unexpected(no_reply());
    return out;
  }
  out.bytes.resize(3);
  auto head = read_exact(socket, out.bytes, deadline);
  if (!head) return std::unexpected(head.error());
  if (*head == ReadOutcome::TimedOut) return std::unexpected(no_reply());
  const std::size_t l1 = out.bytes[1] | (out.bytes[2] << 8);
  const std::size_t l0 = out.bytes[0] | (out.bytes[1] << 8);
  const auto usable = [](std::size_t l) { return l >= kMinFrameLength && l <= kMaxFrameLength; };
  if (n != l1 && n != l0) {
    if (usable(l1)) {
      n = l1;
    } else if (usable(l0)) {
      n = l0;
    } else {
      out.tail_unknown = true;
    }
  }
  out.bytes.resize(n);
  auto rest = read_exact(socket, std::span(out.bytes).subspan(3), deadline);
  if (!rest) return std::unexpected(rest.error());
  if (*rest == ReadOutcome::TimedOut) return std::unexpected(no_reply());
  return out;
}

Bytes build_request_impl(CommandWord word, std::span<const std::uint8_t> payload) {
  Bytes request;
  request.reserve(6 + payload.size());
  for (const std::uint16_t v : {word.request_length(), word.reply_length(), word.code()}) {
    request.push_back(static_cast<std::uint8_t>(v));
    request.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  request.insert(request.end(), payload.begin(), payload.end());
  return request;
}

// Connects when the link has no usable command connection; the command lock is held.
Result<void> ensure_connected(SocketLogger& s) {
  if (s.command.valid() && !s.reconnect_needed.load() && s.connected.load()) return {};
  if (auto c = connect_command(s); !c) {
    mark_connection_lost(s);
    return std::unexpected(c.error());
  }
  return {};
}

// Sends the request and reads its reply on the current command connection.
Result<ReplyRead> exchange(SocketLogger& s, CommandWord word, std::span<const std::uint8_t> request) {
  if (auto e = net::send_all(s.command, request, whole_millis_up(s.settings().reply_timeout)); e) {
    return std::unexpected(LinkError(e));
  }
  return receive_reply(s.command, word, reply_wait(s.settings(), word.code()));
}

}  // namespace

Result<platform::net::Socket> open_connection(const SocketLogger& s, std::uint16_t port, Duration timeout) {
  return open_connection_impl(s, port, timeout);
}

Bytes build_request(CommandWord word, std::span<const std::uint8_t> payload) {
  return build_request_impl(word, payload);
}

SocketLogger::SocketLogger(std::string host, SocketSettings settings, const platform::Clock& clock, Sleeper sleeper)
    : host_(std::move(host)), settings_(settings), clock_(clock), sleeper_(std::move(sleeper)) {}

Result<platform::net::Endpoint> resolve_endpoint(std::string_view host, std::uint16_t port) {
  auto e = net::resolve_endpoint(host, port);
  if (!e) return std::unexpected(LinkError(LinkError::Resolve{std::string(host)}));
  return *e;
}

Result<void> connect_command(SocketLogger& s) {
  close_command(s);
  if (s.settings().reply_timeout <= Duration::zero()) {
    return std::unexpected(LinkError(std::make_error_code(std::errc::invalid_argument)));
  }
  auto socket = open_connection_impl(s, s.settings().command_port, s.settings().connect_timeout);
  if (!socket) return std::unexpected(socket.error());
  if (auto e = net::set_no_delay(*socket); e) return std::unexpected(LinkError(e));
  // Without keep-alive a logger that drops off the network unannounced is
  // only noticed by the next exchange; a system that refuses it still sees
  // an orderly close, so a refusal is no reason to give up the connection.
  (void)net::set_keep_alive(*socket, std::chrono::ceil<std::chrono::seconds>(s.settings().keep_alive_idle),
                            std::chrono::ceil<std::chrono::seconds>(s.settings().keep_alive_interval),
                            s.settings().keep_alive_probes);
  {
    std::lock_guard l(s.abort_lock);
    s.command_abort = socket->duplicate();
  }
  s.command = std::move(*socket);
  s.connected.store(true);
  s.reconnect_needed.store(false);
  s.cancel_requested.store(false);
  return {};
}

Result<void> connect_all(SocketLogger& s) {
  if (!s.settings().stream_at_connect) {
    // nothing: the stream's connection is made when a stream starts
  } else if (auto stream = live::open_stream(s, s.settings().connect_timeout)) {
    std::lock_guard l(s.stream_lock);
    s.stream = std::move(*stream);
  }
  std::lock_guard l(s.command_lock);
  if (auto c = connect_command(s); !c) {
    mark_connection_lost(s);
    return std::unexpected(c.error());
  }
  return {};
}

void close_command(SocketLogger& s) {
  s.command.shutdown();
  s.command.close();
  {
    std::lock_guard l(s.abort_lock);
    s.command_abort.close();
  }
  s.connected.store(false);
}

bool command_port_answers(SocketLogger& s) {
  if (!connect_command(s)) return false;
  constexpr std::uint16_t kClock = 0x11;
  const CommandWord word = command_word(kClock, 0, 10);
  const Bytes request = build_request_impl(word, {});
  auto reply = exchange(s, word, request);
  const bool answered = reply && !reply->tail_unknown && reply->bytes.size() >= 10 &&
                        (reply->bytes[3] | (reply->bytes[4] << 8)) == kClock;
  if (!answered) close_command(s);
  return answered;
}

void close_stream(SocketLogger& s) {
  {
    std::lock_guard l(s.stream_lock);
    s.stream.reset();
  }
  std::lock_guard l(s.abort_lock);
  s.stream_abort.shutdown();
  s.stream_abort.close();
}

void disconnect(SocketLogger& s) {
  {
    std::lock_guard l(s.command_lock);
    close_command(s);
  }
  close_stream(s);
}

void mark_connection_lost(SocketLogger& s) {
  s.reconnect_needed.store(true);
  s.cancel_requested.store(true);
  {
    std::lock_guard l(s.abort_lock);
    s.command_abort.shutdown();
    s.command_abort.close();
    s.stream_abort.shutdown();
    s.stream_abort.close();
  }
  s.connected.store(false);
  std::lock_guard l(s.stream_lock);
  s.stream.reset();
}

Duration reply_wait(const SocketSettings& settings, std::uint16_t code) {
  Duration wait = settings.reply_timeout;
  if (code == 0x0d) wait = std::max<Duration>(wait, 180s);
  if (code == 0x0e || code == 0x28) wait = std::max<Duration>(wait, 60s);
  return wait;
}

bool is_repeatable(std::uint16_t code) {
  static constexpr std::uint16_t kCodes[] = {0x02, 0x08, 0x0a, 0x0c, 0x0f, 0x10, 0x11, 0x14, 0x15,
                                             0x1a, 0x1b, 0x23, 0x25, 0x26, 0x27, 0x29, 0x2b, 0x2e};
  return std::find(std::begin(kCodes), std::end(kCodes), code) != std::end(kCodes);
}

Result<Bytes> transact(SocketLogger& s, CommandWord word, std::span<const std::uint8_t> payload) {
  const Bytes request = build_request_impl(word, payload);
  std::lock_guard l(s.command_lock);
  if (auto c = ensure_connected(s); !c) return std::unexpected(c.error());

  // A reply whose length could not be told leaves an unknown tail in the
  // socket; the next command must not read it as its own reply.
  const auto finish = [&](ReplyRead r) -> Result<Bytes> {
    if (r.tail_unknown) close_command(s);
    return std::move(r.bytes);
  };

  auto first = exchange(s, word, request);
  if (first) return finish(std::move(*first));
  close_command(s);
  if (!is_repeatable(word.code())) {
    // The next exchange finds a fresh connection.
    if (auto c = connect_command(s); !c) mark_connection_lost(s);
    return std::unexpected(first.error());
  }
  if (auto c = connect_command(s); !c) {
    mark_connection_lost(s);
    return std::unexpected(first.error());
  }
  auto second = exchange(s, word, request);
  if (second) return finish(std::move(*second));
  close_command(s);
  // A logger that took the new connection but is slow to answer this one
  // command is still there: the command fails, the link stays, and the
  // next command reconnects. Anything else is a lost link.
  if (!second.error().is<LinkError::NoReply>()) mark_connection_lost(s);
  return std::unexpected(second.error());
}

Result<std::optional<Bytes>> send_finish_command(SocketLogger& s, std::array<std::uint8_t, 2> argument, Duration wait) {
  const CommandWord word = command_word(0x09, 2, 8);
  const Bytes request = build_request_impl(word, argument);
  std::unique_lock l(s.command_lock);
  if (auto c = ensure_connected(s); !c) return std::unexpected(c.error());
  if (auto e = net::send_all(s.command, request, whole_millis_up(s.settings().reply_timeout)); e) {
    close_command(s);
    l.unlock();
    mark_connection_lost(s);
    return std::unexpected(LinkError(e));
  }
  if (wait <= Duration::zero()) {
    close_command(s);
    return std::optional<Bytes>{};
  }
  auto reply = receive_reply(s.command, word, wait);
  // The logger restarts after this command and closes the connection: it is
  // closed here, under the lock, so that the restart is never taken for a
  // lost link by someone looking at an idle connection.
  close_command(s);
  if (!reply) return std::optional<Bytes>{};
  return std::optional<Bytes>(std::move(reply->bytes));
}

}  // namespace kolven_link::socket
