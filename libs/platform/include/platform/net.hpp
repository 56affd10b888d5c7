#pragma once
// TCP over POSIX sockets for the logger link, its emulator and later network
// code: resolving a host, a connect with a time-out, sends that never raise
// SIGPIPE, receives against a deadline, and a way for another thread to
// break a receive or send that is blocked on a socket.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::net {

using Millis = std::chrono::milliseconds;

// A resolved address with its port.
struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;

  int family() const { return address.ss_family; }
  // "192.0.2.1:5053", "[::1]:5053".
  std::string text() const;
};

// An IPv4 literal or an IPv6 literal (no brackets) is taken as it is, with
// no lookup; any other text is looked up, the first IPv4 result preferred,
// else the first result. Nothing when the lookup fails or gives nothing.
std::expected<Endpoint, std::error_code> resolve_endpoint(std::string_view host, std::uint16_t port);

// A socket, closed when it goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void close();
  // Ends both directions: a receive or send blocked on this connection in
  // another thread (through any duplicate) returns at once.
  void shutdown() const;
  // A second handle on the same connection; invalid when dup fails.
  Socket duplicate() const;

 private:
  int fd_ = -1;
};

struct ConnectFailure {
  bool timed_out = false;
  std::error_code error;
};

// Connects within `timeout` (non-blocking connect, poll, SO_ERROR); the
// socket comes back blocking, with close-on-exec.
std::expected<Socket, ConnectFailure> connect(const Endpoint& endpoint, Millis timeout);

// TCP_NODELAY: small requests leave at once.
std::error_code set_no_delay(const Socket& socket);

// TCP keep-alive: after `idle` without traffic the system probes the peer
// every `interval`, and the connection fails after `count` unanswered
// probes. A peer that vanishes without closing (out of radio range,
// switched off) is then seen as gone by peer_gone and by a receive.
std::error_code set_keep_alive(const Socket& socket, std::chrono::seconds idle, std::chrono::seconds interval,
                               int count);

// Whether the peer has ended the connection or it has failed (reset, a
// keep-alive that went unanswered), looked at without waiting and without
// taking a byte: false while it is open, also with data waiting to be read.
bool peer_gone(const Socket& socket);

// Sends all bytes (MSG_NOSIGNAL; pieces; interrupted sends repeated); each
// wait for room in the send buffer is bounded by `timeout`. A send that moves
// nothing is an error (io_error::write_zero -> errc::io_error).
std::error_code send_all(const Socket& socket, std::span<const std::uint8_t> bytes, Millis timeout);

enum class ReceiveStatus { Data, TimedOut, Closed, Failed };
struct Received {
  ReceiveStatus status = ReceiveStatus::Failed;
  std::size_t count = 0;
  std::error_code error;
};

// One receive into `buffer`, waiting at most until `deadline` for data
// (poll). Closed: the peer ended the connection or it was shut down.
Received receive_some(const Socket& socket, std::span<std::uint8_t> buffer,
                      std::chrono::steady_clock::time_point deadline);

// One IPv4 address of a network interface.
struct InterfaceAddress {
  std::string name;
  std::uint32_t address = 0;  // host byte order
  int prefix_length = 0;      // from the netmask's leading one bits
  bool up = false;
};

// Every IPv4 address of the machine's interfaces (getifaddrs), in the order
// the system lists them.
std::expected<std::vector<InterfaceAddress>, std::error_code> ipv4_interfaces();

}  // namespace platform::net
