#pragma once
// The TCP transport of a networked logger: the shared connection state, one
// command exchange on the command port ([u16 request length][u16 reply
// length][u16 code][payload] out, a frame of the USB layout back, only its
// length checked), connecting and reconnecting, and the one-shot repeat of
// commands that are safe to send twice.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kolven_link/error.hpp"
#include "kolven_link/link.hpp"
#include "platform/clock.hpp"
#include "platform/net.hpp"

namespace kolven_link::socket {

using Duration = std::chrono::nanoseconds;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

struct SocketSettings {
  Duration connect_timeout = 4s;
  Duration stream_reconnect_timeout = 800ms;
  Duration reply_timeout = 5s;
  Duration sd_receive_timeout = 1500ms;
  Duration sd_stall_timeout = 60s;
  Duration sd_reconnect_backoff = 1s;
  Duration stream_receive_timeout = 500ms;
  Duration live_quiet_period = 500ms;
  Duration live_stop_drain_limit = 2s;
  Duration reflash_settle_delay = 15s;
  Duration reflash_reconnect_limit = 120s;
  Duration firmware_finish_timeout = 2s;
  std::uint64_t live_queue_capacity = 1024;
  std::uint32_t sd_reconnect_attempts = 3;
  std::uint32_t live_bad_frame_limit = 4;
  // The command connection's keep-alive: a logger that vanishes without
  // closing it is found gone after about idle + interval x probes.
  Duration keep_alive_idle = 5s;
  Duration keep_alive_interval = 2s;
  int keep_alive_probes = 3;
  std::uint16_t command_port = 5053;
  std::uint16_t stream_port = 5054;
  // Whether connecting opens the live stream's connection too, so that a
  // stream starts at once; a program that never streams leaves the logger's
  // stream port alone (a live start still opens it when needed).
  bool stream_at_connect = true;
};

// One exchange's name: bits 0-15 the code, 16-31 the request length, 32-47
// the expected reply length.
struct CommandWord {
  std::uint64_t value = 0;

  constexpr std::uint16_t code() const { return static_cast<std::uint16_t>(value); }
  constexpr std::uint16_t request_length() const { return static_cast<std::uint16_t>(value >> 16); }
  constexpr std::uint16_t reply_length() const { return static_cast<std::uint16_t>(value >> 32); }
};

inline constexpr std::uint16_t kRawCommand = 0xffff;
inline constexpr std::uint16_t kFileCommand = 0xfffe;

// The word of a command with this much payload: the request length counts
// the code and the payload, for the two network-only codes the payload alone.
constexpr CommandWord command_word(std::uint16_t code, std::size_t payload_length, std::uint16_t reply_length) {
  const std::uint64_t request = code >= kFileCommand ? payload_length : payload_length + 2;
  return {code | ((request & 0xffff) << 16) | (std::uint64_t{reply_length} << 32)};
}

// The live stream connection: its socket and reception buffer.
struct StreamConnection {
  platform::net::Socket socket;
  std::vector<std::uint8_t> buffer;
};

// The connection state of one networked logger, shared by its link, the
// live worker and every operation in progress.
class SocketLogger {
 public:
  // The clock and sleeper take the long waits around a firmware update.
  SocketLogger(std::string host, SocketSettings settings, const platform::Clock& clock = platform::steady_clock(),
               Sleeper sleeper = real_sleeper());

  const std::string& host() const { return host_; }
  const SocketSettings& settings() const { return settings_; }
  const platform::Clock& clock() const { return clock_; }
  void sleep(Duration d) const { sleeper_(std::chrono::ceil<Millis>(d)); }

  // Held for a whole exchange, from before connecting until its reply is in.
  std::mutex command_lock;
  platform::net::Socket command;  // guarded by command_lock

  std::mutex stream_lock;
  std::optional<StreamConnection> stream;  // guarded by stream_lock

  // Duplicates of the two connections; shutting one down breaks a blocked
  // receive or send on that connection from any thread.
  std::mutex abort_lock;
  platform::net::Socket command_abort;  // guarded by abort_lock
  platform::net::Socket stream_abort;   // guarded by abort_lock
  // The data connection of a running SD read, so that a stop ends a
  // receive that waits for a stalled logger at once.
  platform::net::Socket data_abort;  // guarded by abort_lock

  std::atomic<bool> connected{false};
  std::atomic<bool> reconnect_needed{false};
  std::atomic<bool> cancel_requested{false};
  std::atomic<bool> last_read_reconnected{false};
  std::atomic<bool> live_running{false};

 private:
  std::string host_;
  SocketSettings settings_;
  const platform::Clock& clock_;
  Sleeper sleeper_;
};

// A host and port as an address; Resolve(host) when it cannot be.
Result<platform::net::Endpoint> resolve_endpoint(std::string_view host, std::uint16_t port);

// A new connection to `port` of the logger, within `timeout`.
Result<platform::net::Socket> open_connection(const SocketLogger& s, std::uint16_t port, Duration timeout);
// The request bytes of one exchange: the three u16 of the word, then the payload.
Bytes build_request(CommandWord word, std::span<const std::uint8_t> payload);

// (Re)opens the command connection; the command lock must be held.
Result<void> connect_command(SocketLogger& s);
// Opens the stream connection (a failure is dropped), then the command one.
Result<void> connect_all(SocketLogger& s);
// Closes the command connection and its abort handle; the command lock must be held.
void close_command(SocketLogger& s);
// Whether the logger still answers on its command port: a fresh command
// connection and one clock question answered with a frame of that command
// within the reply wait. The command lock must be held; the connection
// stays open when it answered and is closed otherwise.
bool command_port_answers(SocketLogger& s);
void close_stream(SocketLogger& s);
// close_command (taking the command lock) then close_stream.
void disconnect(SocketLogger& s);
// The link was lost: breaks blocked receives, drops the stream and makes
// the next exchange reconnect. Safe from any thread.
void mark_connection_lost(SocketLogger& s);

// How long a command waits for its reply: the reply time-out, at least
// 180 s for activating a configuration and 60 s for formatting.
Duration reply_wait(const SocketSettings& settings, std::uint16_t code);

// One exchange with reconnection and the one-shot repeat; the whole reply frame.
Result<Bytes> transact(SocketLogger& s, CommandWord word, std::span<const std::uint8_t> payload);

// The firmware finish command: sent once, its reply waited for at most
// `wait` (0: not at all); a missing reply is not an error. The command
// connection is closed afterwards: the logger restarts.
Result<std::optional<Bytes>> send_finish_command(SocketLogger& s, std::array<std::uint8_t, 2> argument, Duration wait);

// Codes that may be sent a second time after a failed exchange.
bool is_repeatable(std::uint16_t code);

}  // namespace kolven_link::socket
