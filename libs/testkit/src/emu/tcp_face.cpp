/*
 * Serves a LoggerEmulator over TCP, with one listener for commands and one for live frames. Each
 * listener has an accept loop on its own thread, which starts a further thread for each connection
 * it keeps. serve_command answers requests in turn until a sector request hands the connection to
 * serve_sectors, whose return ends it. The fault setters change shared state under lock_ or in
 * atomics, and the serving threads read or consume it as they go. Reads wait in short polls so
 * that stopping_ is noticed, which the destructor sets before it joins the threads.
 */
#include "testkit/emu/tcp_face.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace testkit::emu {

namespace {

// Bounds how long a thread waiting for input takes to notice stopping_, and is also the idle sleep
// of a live stream without a frame.
constexpr int kPollMs = 20;

// Listens on `address` at `port` (0: an ephemeral port, written back).
int listen_local(std::uint16_t& port, const std::string& address = "127.0.0.1") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
  }
  // With port 0 the kernel picks the port at bind, so the address is read back. The constructor
  // passes its port members by reference and they end up holding the real ports.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Waits until the socket is readable; false when stopping or on time-out.
bool wait_readable(int fd, const std::atomic<bool>& stopping, int timeout_ms = kPollMs) {
  pollfd p{fd, POLLIN, 0};
  // poll also reports a hang-up or an error as an event, so the caller goes on to recv and learns
  // of the close there.
  return !stopping.load() && ::poll(&p, 1, timeout_ms) > 0;
}

// Reads exactly n bytes; false when the peer closed or the face stops.
bool read_exact(int fd, std::uint8_t* out, std::size_t n, const std::atomic<bool>& stopping) {
  std::size_t got = 0;
  while (got < n) {
    if (stopping.load()) return false;
    if (!wait_readable(fd, stopping)) continue;
    const auto r = ::recv(fd, out + got, n - got, 0);
    if (r == 0) return false;
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    got += static_cast<std::size_t>(r);
  }
  return true;
}

// Sends bytes, spending from the drop budget; false once the connection is to be closed.
bool send_bytes(int fd, const Bytes& bytes, std::optional<std::size_t>& budget) {
  std::size_t n = bytes.size();
  bool drop = false;
  // A budget of 10 with 8-byte replies lets the first through and leaves 2; the second sends 2
  // bytes and returns false. A budget equal to the length sends everything and returns true, and
  // the close comes at the next non-empty send. Without a budget nothing is limited.
  if (budget) {
    if (*budget < n) {
      n = *budget;
      drop = true;
    }
    *budget -= n;
  }
  std::size_t sent = 0;
  while (sent < n) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; a SIGPIPE would by default
    // end the whole test process. send may take fewer bytes than offered, hence the loop.
    const auto r = ::send(fd, bytes.data() + sent, n - sent, MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<std::size_t>(r);
  }
  return !drop;
}

}  // namespace

TcpFace::TcpFace(std::shared_ptr<LoggerEmulator> logger) : TcpFace(std::move(logger), "127.0.0.1", 0, 0) {}

TcpFace::TcpFace(std::shared_ptr<LoggerEmulator> logger, const std::string& address, std::uint16_t command_port,
                 std::uint16_t stream_port)
    : logger_(std::move(logger)), command_port_(command_port), stream_port_(stream_port) {
  command_listener_ = listen_local(command_port_, address);
  // The destructor does not run when this constructor throws, so the first listener has to be
  // closed here. Both ports are bound before a thread starts.
  try {
    stream_listener_ = listen_local(stream_port_, address);
  } catch (...) {
    ::close(command_listener_);
    throw;
  }
  // The accept loops add connection threads to the same list under the lock.
  std::lock_guard l(lock_);
  threads_.emplace_back([this] { accept_loop(command_listener_, false); });
  threads_.emplace_back([this] { accept_loop(stream_listener_, true); });
}

TcpFace::~TcpFace() {
  stopping_.store(true);
  // Connection threads are added by the accept loops; they end once the
  // loops have ended, so join until no thread is left.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard l(lock_);
      threads.swap(threads_);
    }
    if (threads.empty()) break;
    // Joined without lock_ held, because the threads being joined may need it before they can end.
    for (auto& t : threads) t.join();
  }
  ::close(command_listener_);
  ::close(stream_listener_);
}

void TcpFace::drop_next_connection_after(std::size_t bytes) {
  std::lock_guard l(lock_);
  drop_after_ = bytes;
}

void TcpFace::drop_sector_streams_after(std::optional<std::size_t> bytes) {
  std::lock_guard l(lock_);
  // Stays in force for later sector streams until it is set to nullopt, unlike the one-shot
  // drop_stream_after_.
  drop_every_stream_after_ = bytes;
}

void TcpFace::drop_next_sector_stream_after(std::size_t bytes) {
  std::lock_guard l(lock_);
  drop_stream_after_ = bytes;
}

void TcpFace::unplug_after_sector_bytes(std::size_t bytes) {
  std::lock_guard l(lock_);
  drop_stream_after_ = bytes;
  // Takes effect together with drop_stream_after_, when the next sector stream starts.
  unplug_with_stream_ = true;
}

void TcpFace::plug_in() { unplugged_.store(false); }

void TcpFace::junk_sectors_on_resume(std::size_t sectors) {
  std::lock_guard l(lock_);
  junk_on_resume_ = sectors;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> TcpFace::sector_ranges() const {
  std::lock_guard l(lock_);
  return sector_ranges_;
}

void TcpFace::stall_sector_streams_after(std::optional<std::size_t> bytes) {
  std::lock_guard l(lock_);
  stall_after_ = bytes;
}

void TcpFace::pace_sector_streams(std::optional<std::pair<std::size_t, std::chrono::milliseconds>> pace) {
  std::lock_guard l(lock_);
  pace_ = pace;
}

void TcpFace::hang_up_on_next(std::uint16_t code) {
  std::lock_guard l(lock_);
  hang_up_code_ = code;
}

void TcpFace::refuse_connections_for(std::chrono::milliseconds duration) {
  std::lock_guard l(lock_);
  refuse_until_ = std::chrono::steady_clock::now() + duration;
}

void TcpFace::set_live_frame_gap(std::chrono::milliseconds gap) { live_gap_ms_.store(gap.count()); }

// A live stream remembers the generation it began with and ends once the number differs. Streams
// opened after the call start with the new number and run on.
void TcpFace::close_live_streams() { live_generation_.fetch_add(1); }

std::optional<std::size_t> TcpFace::take_drop_budget() {
  std::lock_guard l(lock_);
  // One-shot: the first connection to ask, command or live, gets the budget and later ones run
  // without a limit.
  return std::exchange(drop_after_, std::nullopt);
}

void TcpFace::accept_loop(int listener, bool stream) {
  while (!stopping_.load()) {
    if (!wait_readable(listener, stopping_)) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard l(lock_);
      // A logger restarting after a firmware update takes no connections.
      if ((!stream && std::chrono::steady_clock::now() < refuse_until_) || !logger_->present() ||
          unplugged_.load()) {
        ::close(fd);
        continue;
      }
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard l(lock_);
    // The thread takes fd by value and owns it: the serve functions just return, and the close
    // below covers every way out of them.
    threads_.emplace_back([this, fd, stream] {
      if (stream) {
        serve_stream(fd);
      } else {
        serve_command(fd);
      }
      ::close(fd);
    });
  }
}

void TcpFace::serve_command(int fd) {
  auto budget = take_drop_budget();
  for (;;) {
    std::uint8_t head[6];
    if (!read_exact(fd, head, sizeof head, stopping_)) return;
    // The header is little-endian, with the length in bytes 0 and 1 and the code in bytes 4 and 5.
    // Bytes 2 and 3 are not looked at.
    const std::size_t request_len = head[0] | (head[1] << 8);
    const std::uint16_t code = static_cast<std::uint16_t>(head[4] | (head[5] << 8));
    // The network-only codes count the payload alone, all others the code too.
    const std::size_t payload_len = code >= 0xfffe ? request_len : (request_len >= 2 ? request_len - 2 : 0);
    // A length field of 10 means 8 payload bytes for code 0x13 but 10 for 0xfffe. An ordinary
    // field below 2 counts as an empty payload.
    Bytes payload(payload_len);
    if (payload_len > 0 && !read_exact(fd, payload.data(), payload_len, stopping_)) return;
    // Checked after the whole request is in, so a cable pulled during the wait leaves that request
    // unanswered.
    if (unplugged_.load()) return;
    // The range needs two 32-bit numbers. A shorter payload goes to the logger like an ordinary
    // command.
    if (code == 0x13 && payload.size() >= 8) {
      const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(payload[at] | (payload[at + 1] << 8) | (payload[at + 2] << 16) |
                                          (static_cast<std::uint32_t>(payload[at + 3]) << 24));
      };
      serve_sectors(fd, u32(0), u32(4), budget);
      return;
    }
    {
      std::lock_guard l(lock_);
      // The request is counted but does not reach the logger, so its state stays as it was.
      // Clearing the code lets the same command through on the next connection.
      if (hang_up_code_ == code) {
        hang_up_code_.reset();
        command_requests_.fetch_add(1);
        return;
      }
    }
    auto answer = logger_->handle(code, payload);
    // Taken before the reply goes out but acted on after it, so the client still gets its answer
    // before the connection closes.
    const bool restarting = logger_->take_restart();
    const ReplyFaults faults = take_faults(code);
    // Counted once its faults are taken, so a test can wait for it before
    // setting the next reply's faults.
    command_requests_.fetch_add(1);
    if (answer && !faults.drop && !faults.stall) {
      if (faults.delay.count() > 0) std::this_thread::sleep_for(faults.delay);
      // The network-only commands are answered with their bare status byte.
      const Bytes reply = code >= 0xfffe ? *answer : reply_frame(0, code, *answer, faults);
      // repeat counts extra copies: 0 sends the reply once, 2 sends it three times.
      for (int i = 0; i <= faults.repeat; ++i) {
        if (!send_bytes(fd, reply, budget)) return;
      }
    }
    if (restarting) return;
  }
}

void TcpFace::serve_sectors(int fd, std::uint32_t first, std::uint32_t last, std::optional<std::size_t> budget) {
  sector_requests_.fetch_add(1);
  std::size_t junk = 0;
  std::optional<std::size_t> stall;
  std::optional<std::pair<std::size_t, std::chrono::milliseconds>> pace;
  {
    std::lock_guard l(lock_);
    stall = stall_after_;
    pace = pace_;
    // The smallest allowance wins among the connection's own budget, the standing one and the
    // one-shot one. With 1000, 500 and 800 the stream is cut after 500 bytes.
    if (drop_every_stream_after_) budget = std::min(budget.value_or(*drop_every_stream_after_), *drop_every_stream_after_);
    if (const auto drop = std::exchange(drop_stream_after_, std::nullopt)) {
      budget = std::min(budget.value_or(*drop), *drop);
      // The cable counts as pulled from the start of this stream. The stream itself still sends
      // its allowance, since nothing below looks at unplugged_, while new connections are closed.
      if (std::exchange(unplug_with_stream_, false)) unplugged_.store(true);
    }
    sector_ranges_.emplace_back(first, last);
    // A resume is a range that starts beyond the first one requested from this face. After a first
    // request at 100, one at 150 takes the junk and one at 100 does not.
    if (first_requested_ && first > *first_requested_) junk = std::exchange(junk_on_resume_, 0);
    if (!first_requested_) first_requested_ = first;
  }
  // A stalled stream sends its allowance, then nothing until the peer goes.
  const auto go_quiet = [&] {
    // Input is read and thrown away so that the peer's close shows up as a recv of 0.
    std::uint8_t sink[512];
    while (!stopping_.load()) {
      if (!wait_readable(fd, stopping_)) continue;
      const auto r = ::recv(fd, sink, sizeof sink, 0);
      if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
  };
  // A paced stream sends its bytes in slices with pauses between them; a
  // stop request or a close is looked for in each pause.
  const auto send_paced = [&](const Bytes& bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t n = std::min(pace->first, bytes.size() - at);
      const Bytes slice(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
      if (!send_bytes(fd, slice, budget)) return false;
      at += n;
      // This poll is the pause itself. Input or a close from the peer ends it early and ends the
      // stream too, whatever the bytes say.
      pollfd p{fd, POLLIN, 0};
      if (stopping_.load() || ::poll(&p, 1, static_cast<int>(pace->second.count())) > 0) return false;
    }
    return true;
  };
  const auto send_part = [&](const Bytes& bytes) {
    // Pacing comes first: while a pace is set, the stall allowance is not applied.
    if (pace) return send_paced(bytes);
    if (!stall) return send_bytes(fd, bytes, budget);
    // The allowance runs across calls. With 1000 set, a 600-byte part leaves 400 and the next part
    // is cut there.
    const std::size_t n = std::min(*stall, bytes.size());
    if (n > 0 && !send_bytes(fd, Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)), budget)) {
      return false;
    }
    *stall -= n;
    // An allowance used up exactly at the end of a part goes quiet as well, without waiting for
    // the next part.
    if (n < bytes.size() || *stall == 0) {
      go_quiet();
      return false;
    }
    return true;
  };
  // Junk goes through send_part like real sectors, so it uses up the drop and stall allowances.
  for (std::size_t i = 0; i < junk; ++i) {
    if (!send_part(Bytes(kSector, 0xee))) return;
  }
  // Sectors leave in batches so that the emulator keeps up with a fast
  // reader; a stop request is looked for between batches.
  constexpr std::uint64_t kBatch = 32;
  Bytes batch;
  for (std::uint64_t s = first; s <= last;) {
    // A stop request (0x14) on this connection ends the stream.
    pollfd p{fd, POLLIN, 0};
    if (stopping_.load()) return;
    // A zero time-out makes this a glance at the socket, so a silent peer does not slow the
    // stream.
    if (::poll(&p, 1, 0) > 0) {
      std::uint8_t head[6] = {};
      const auto r = ::recv(fd, head, sizeof head, MSG_DONTWAIT);
      if (r == 0 || (r == sizeof head && (head[4] | (head[5] << 8)) == 0x14)) return;
    }
    batch.clear();
    // The last sector is part of the range: 0 to 40 leaves as one batch of 32 and one of 9. This
    // loop advances s for the outer one too.
    for (const auto end = std::min<std::uint64_t>(last + 1, s + kBatch); s < end; ++s) {
      const Bytes sector = logger_->sector(static_cast<std::uint32_t>(s));
      batch.insert(batch.end(), sector.begin(), sector.end());
    }
    if (!send_part(batch)) return;
  }
}

void TcpFace::serve_stream(int fd) {
  auto budget = take_drop_budget();
  // Read once at the start, so a later close_live_streams makes the comparison below fail.
  const auto generation = live_generation_.load();
  stream_connections_.fetch_add(1);
  while (!stopping_.load() && live_generation_.load() == generation && logger_->present()) {
    const Bytes frame = logger_->live_frame();
    if (frame.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
      continue;
    }
    if (!send_bytes(fd, frame, budget)) return;
    // A logger sends live frames at the pace it records them.
    if (const auto gap = live_gap_ms_.load(); gap > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap));
  }
}

}  // namespace testkit::emu
