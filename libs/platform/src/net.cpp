/*
 * Resolves hosts, opens TCP connections and moves bytes over them, with waits bounded by poll
 * rather than by blocking calls. An Endpoint from resolve_endpoint goes to connect, which hands
 * back a blocking Socket; the send and receive functions still pass MSG_DONTWAIT, so only poll
 * ever waits there. Errors travel as std::error_code values taken from errno, which must be read
 * before another call can overwrite it. ipv4_interfaces stands apart and lists the machine's own
 * addresses.
 */
#include "platform/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <string>

namespace platform::net {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

int poll_ms(Millis left) {
  // poll waits forever on a negative timeout, so a deadline already passed must become 0; waits
  // too long for an int are cut to INT_MAX.
  if (left <= Millis::zero()) return 0;
  return static_cast<int>(std::min<Millis::rep>(left.count(), INT_MAX));
}

}  // namespace

std::string Endpoint::text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    std::string out(buf);
    out.append(":").append(std::to_string(ntohs(a->sin_port)));
    return out;
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
  ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
  // The brackets keep the colons of the address apart from the one before the port, as in
  // [::1]:80.
  std::string out("[");
  out.append(buf).append("]:").append(std::to_string(ntohs(a->sin6_port)));
  return out;
}

std::expected<Endpoint, std::error_code> resolve_endpoint(std::string_view host, std::uint16_t port) {
  const std::string h(host);
  Endpoint e;
  in_addr v4{};
  if (h.find('\0') == std::string::npos && ::inet_pton(AF_INET, h.c_str(), &v4) == 1) {
    auto* a = reinterpret_cast<sockaddr_in*>(&e.address);
    a->sin_family = AF_INET;
    a->sin_port = htons(port);
    a->sin_addr = v4;
    e.length = sizeof(sockaddr_in);
    return e;
  }
  in6_addr v6{};
  if (h.find('\0') == std::string::npos && ::inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&e.address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(port);
    a->sin6_addr = v6;
    e.length = sizeof(sockaddr_in6);
    return e;
  }
  if (h.empty() || h.find('\0') != std::string::npos) {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_family = AF_UNSPEC;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(h.c_str(), service.c_str(), &hints, &list) != 0 || !list) {
    return std::unexpected(std::make_error_code(std::errc::host_unreachable));
  }
  // The first IPv4 result wins even when IPv6 results come before it; without one, the head of the
  // list is used.
  const addrinfo* pick = list;
  for (const addrinfo* a = list; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      pick = a;
      break;
    }
  }
  // Checked before the memcpy, which would otherwise write past the end of e.address.
  if (pick->ai_addrlen > sizeof e.address) {
    ::freeaddrinfo(list);
    return std::unexpected(std::make_error_code(std::errc::address_family_not_supported));
  }
  std::memcpy(&e.address, pick->ai_addr, pick->ai_addrlen);
  e.length = pick->ai_addrlen;
  ::freeaddrinfo(list);
  return e;
}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far has to be closed before fd_ is overwritten, or it would leak. The
    // self-check keeps a self-move from closing the live connection.
    close();
    fd_ = other.release();
  }
  return *this;
}

void Socket::close() {
  // fd_ becomes -1 as part of the same step, so a second call does nothing and can't close a
  // number the system has since given to another file.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void Socket::shutdown() const {
  // Ends both directions of the connection but keeps the descriptor number taken; close() is what
  // gives it back.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

Socket Socket::duplicate() const {
  if (fd_ < 0) return Socket{};
  // Both descriptors refer to the same connection, so a shutdown through one affects the other,
  // while closing one leaves the other open. A failed fcntl returns -1, the value that marks an
  // empty Socket.
  return Socket(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
}

std::expected<Socket, ConnectFailure> connect(const Endpoint& endpoint, Millis timeout) {
  // Non-blocking from the start, so that ::connect returns at once and the wait can be limited by
  // the timeout.
  Socket s(::socket(endpoint.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!s.valid()) return std::unexpected(ConnectFailure{false, last_error()});
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(ConnectFailure{false, last_error()});
    // Fixed once, before the loop: a poll interrupted by a signal resumes with the time left
    // instead of the full timeout.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      pollfd p{s.fd(), POLLOUT, 0};
      // Rounded up, so that 0.4 ms left waits 1 ms rather than turning into a zero wait and an
      // early timeout.
      const auto left = std::chrono::ceil<Millis>(deadline - std::chrono::steady_clock::now());
      const int r = ::poll(&p, 1, poll_ms(left));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return std::unexpected(ConnectFailure{false, last_error()});
      if (r == 0) return std::unexpected(ConnectFailure{true, std::make_error_code(std::errc::timed_out)});
      break;
    }
    // poll also reports a failed attempt as ready, so readiness alone doesn't mean connected;
    // SO_ERROR holds the actual outcome, 0 for success.
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
      return std::unexpected(ConnectFailure{false, last_error()});
    }
    if (error != 0) {
      // A timeout reported by the kernel sets the same flag as running past our own deadline, so
      // callers see one kind of timeout.
      return std::unexpected(ConnectFailure{error == ETIMEDOUT, std::error_code(error, std::generic_category())});
    }
  }
  const int flags = ::fcntl(s.fd(), F_GETFL);
  // Clears only O_NONBLOCK and keeps the other status flags; the caller receives a blocking
  // socket.
  if (flags < 0 || ::fcntl(s.fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(ConnectFailure{false, last_error()});
  }
  return s;
}

std::error_code set_no_delay(const Socket& socket) {
  const int one = 1;
  if (::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) return last_error();
  return {};
}

std::error_code set_keep_alive(const Socket& socket, std::chrono::seconds idle, std::chrono::seconds interval,
                               int count) {
  const auto whole = [](std::chrono::seconds s) {
    // The options take a positive int of seconds: 0 or a negative duration becomes 1, and a huge
    // one becomes INT_MAX.
    return static_cast<int>(std::clamp<std::chrono::seconds::rep>(s.count(), 1, INT_MAX));
  };
  const int on = 1;
  const int idle_s = whole(idle);
  const int interval_s = whole(interval);
  const int probes = std::max(count, 1);
  // The chain stops at the first refusal, so errno belongs to that option; options set before it
  // stay in force.
  if (::setsockopt(socket.fd(), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_KEEPIDLE, &idle_s, sizeof idle_s) != 0 ||
      ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_KEEPINTVL, &interval_s, sizeof interval_s) != 0 ||
      ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) != 0) {
    return last_error();
  }
  return {};
}

// Asks without waiting whether the connection has ended. Silence counts as alive, an invalid
// socket or a failed poll as gone.
bool peer_gone(const Socket& socket) {
  if (!socket.valid()) return true;
  for (;;) {
    pollfd p{socket.fd(), POLLIN | POLLRDHUP, 0};
    const int r = ::poll(&p, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return true;
    if (r == 0) return false;
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return true;
    // Bytes still waiting come before an end of the peer's side; they are
    // someone's reply, and the connection is alive until they are read.
    std::uint8_t byte = 0;
    // MSG_PEEK leaves the byte queued for the real reader; taking it here would damage the next
    // reply.
    const auto n = ::recv(socket.fd(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return false;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    // Nothing to read after all means the peer is still there; other errors count as gone.
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

// The timeout limits each wait for buffer space, not the whole transfer, so a slow peer that keeps
// reading can make the call last longer. After an error, part of the bytes may already have been
// sent.
std::error_code send_all(const Socket& socket, std::span<const std::uint8_t> bytes, Millis timeout) {
  while (!bytes.empty()) {
    pollfd p{socket.fd(), POLLOUT, 0};
    const int r = ::poll(&p, 1, poll_ms(timeout));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return last_error();
    if (r == 0) return std::make_error_code(std::errc::timed_out);
    const std::size_t piece = std::min<std::size_t>(bytes.size(), INT_MAX);
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE
    // that could end the process.
    const auto n = ::send(socket.fd(), bytes.data(), piece, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return last_error();
    }
    if (n == 0) return std::make_error_code(std::errc::io_error);
    // send may take only part of the data: 1000 bytes with 600 accepted leave the last 400 for the
    // next round.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Received receive_some(const Socket& socket, std::span<std::uint8_t> buffer,
                      std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<Millis>(deadline - std::chrono::steady_clock::now());
    // Tested before polling, so a deadline already passed gives TimedOut even when data is
    // waiting.
    if (left <= Millis::zero()) return {ReceiveStatus::TimedOut, 0, {}};
    pollfd p{socket.fd(), POLLIN, 0};
    const int r = ::poll(&p, 1, poll_ms(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return {ReceiveStatus::Failed, 0, last_error()};
    if (r == 0) continue;  // the loop checks the deadline
    // The buffer must not be empty: a zero-length recv returns 0, which would be reported as
    // Closed.
    const std::size_t piece = std::min<std::size_t>(buffer.size(), INT_MAX);
    const auto n = ::recv(socket.fd(), buffer.data(), piece, MSG_DONTWAIT);
    if (n > 0) return {ReceiveStatus::Data, static_cast<std::size_t>(n), {}};
    if (n == 0) return {ReceiveStatus::Closed, 0, {}};
    if (errno == EINTR || errno == EAGAIN) continue;
    // A reset or already ended connection is reported as Closed too, but with its error code,
    // which an orderly end leaves empty.
    if (errno == ESHUTDOWN || errno == ENOTCONN || errno == ECONNRESET) {
      return {ReceiveStatus::Closed, 0, std::error_code(errno, std::generic_category())};
    }
    return {ReceiveStatus::Failed, 0, last_error()};
  }
}

std::expected<std::vector<InterfaceAddress>, std::error_code> ipv4_interfaces() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  std::vector<InterfaceAddress> out;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // getifaddrs can list an interface without an address, so the null test must come before
    // reading the family.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    InterfaceAddress a;
    a.name = i->ifa_name != nullptr ? i->ifa_name : "";
    a.address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if (i->ifa_netmask != nullptr) {
      const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
      a.prefix_length = std::countl_one(mask);
    }
    a.up = (i->ifa_flags & IFF_UP) != 0;
    out.push_back(std::move(a));
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace platform::net
