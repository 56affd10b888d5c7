#pragma once
// The logger emulator on real TCP sockets at 127.0.0.1 (ephemeral ports):
// the command port answers requests [u16 request length][u16 reply
// length][u16 code][payload] with reply frames of the USB layout; a
// connection whose request is 0x13 becomes a data connection that sends the
// raw sectors asked for (until the range ends or 0x14 arrives); the stream
// port sends 512-byte live frames while the live stream runs. Fault knobs
// cover the next reply (as on USB), dropped connections and sector streams,
// a hang-up instead of a reply, junk before a resumed sector stream, stalled
// and slow sector streams, refused connections and a closed live stream.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/emu/logger_emulator.hpp"
#include "testkit/emu/reply_faults.hpp"

namespace testkit::emu {

class TcpFace : public ReplyFaultKnobs {
 public:
  explicit TcpFace(std::shared_ptr<LoggerEmulator> logger);
  // Listens on a given local IPv4 address and ports (0: ephemeral), as a
  // logger at that address would; throws when they cannot be had.
  TcpFace(std::shared_ptr<LoggerEmulator> logger, const std::string& address, std::uint16_t command_port,
          std::uint16_t stream_port);
  ~TcpFace();
  TcpFace(const TcpFace&) = delete;
  TcpFace& operator=(const TcpFace&) = delete;

  std::uint16_t command_port() const { return command_port_; }
  std::uint16_t stream_port() const { return stream_port_; }
  LoggerEmulator& logger() const { return *logger_; }

  // The next connection that is served is closed after this many bytes
  // were sent on it (0 closes it before anything is sent).
  void drop_next_connection_after(std::size_t bytes);
  // The next sector stream is closed after this many bytes were sent on it
  // (command connections before it are served in full).
  void drop_next_sector_stream_after(std::size_t bytes);
  // Every sector stream from now on is closed after this many bytes, while
  // the command port answers as usual; nothing: streams run to their end.
  void drop_sector_streams_after(std::optional<std::size_t> bytes);
  // The next sector stream is closed after this many bytes, and from its
  // start the logger is gone: connections are refused and open command
  // connections closed at their next request, until `plug_in`.
  void unplug_after_sector_bytes(std::size_t bytes);
  void plug_in();
  // A sector request that continues an earlier one (its first sector lies
  // after the earlier request's first) gets this many junk sectors first.
  void junk_sectors_on_resume(std::size_t sectors);
  // Every sector stream from now on goes quiet after this many bytes and
  // keeps its connection open until the peer closes it; nothing: streams
  // run normally again.
  void stall_sector_streams_after(std::optional<std::size_t> bytes);
  // Every sector stream from now on sends this many bytes, then pauses for
  // `gap` before the next ones (a slow radio link); nothing: full speed.
  void pace_sector_streams(std::optional<std::pair<std::size_t, std::chrono::milliseconds>> pace);
  // The next request with this code is not answered: the logger closes the
  // command connection instead.
  void hang_up_on_next(std::uint16_t code);
  // New connections to the command port are refused (accepted and closed at
  // once) for this long.
  void refuse_connections_for(std::chrono::milliseconds duration);
  // The pause between two live frames (a logger sends them as it records
  // them; 0 streams at full speed).
  void set_live_frame_gap(std::chrono::milliseconds gap);
  // Closes every open live stream connection.
  void close_live_streams();

  // Command requests answered (or left unanswered) so far, and sector requests.
  int command_requests() const { return command_requests_.load(); }
  int sector_requests() const { return sector_requests_.load(); }
  // Live stream connections served so far.
  int stream_connections() const { return stream_connections_.load(); }
  // The (first, last) sectors of every sector request, in order.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sector_ranges() const;

 private:
  void accept_loop(int listener, bool stream);
  void serve_command(int fd);
  void serve_sectors(int fd, std::uint32_t first, std::uint32_t last, std::optional<std::size_t> budget);
  void serve_stream(int fd);
  // Bytes this connection may still send before it is dropped.
  std::optional<std::size_t> take_drop_budget();

  std::shared_ptr<LoggerEmulator> logger_;
  int command_listener_ = -1;
  int stream_listener_ = -1;
  std::uint16_t command_port_ = 0;
  std::uint16_t stream_port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> unplugged_{false};
  bool unplug_with_stream_ = false;
  std::atomic<int> command_requests_{0};
  std::atomic<int> sector_requests_{0};
  std::atomic<int> stream_connections_{0};
  std::atomic<std::uint64_t> live_generation_{0};
  std::atomic<std::int64_t> live_gap_ms_{2};

  mutable std::mutex lock_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sector_ranges_;
  std::optional<std::size_t> drop_after_;
  std::optional<std::size_t> drop_stream_after_;
  std::size_t junk_on_resume_ = 0;
  std::optional<std::size_t> stall_after_;
  std::optional<std::size_t> drop_every_stream_after_;
  std::optional<std::pair<std::size_t, std::chrono::milliseconds>> pace_;
  std::optional<std::uint16_t> hang_up_code_;
  std::optional<std::uint32_t> first_requested_;
  std::chrono::steady_clock::time_point refuse_until_{};
  std::vector<std::thread> threads_;
};

}  // namespace testkit::emu
