// The network SD read: sectors come raw over their own connection to the
// command port. Wireless links drop, so the copy reconnects a few times,
// asks the logger to resend from the last whole sector on disk, and only
// carries on once the resent sector matches what was already written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kolven_link/socket_ops.hpp"

namespace kolven_link::socket {

namespace {

namespace net = platform::net;
using Steady = std::chrono::steady_clock;

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kReceiveBuffer = 65536;
constexpr std::size_t kWriterBuffer = 8192;
constexpr std::size_t kMaxSkippedBlocks = 8192;
constexpr Millis kBackoffStep{20};
constexpr Millis kCommandReconnectPause{300};
constexpr int kCommandReconnectAttempts = 3;

constexpr std::string_view kCouldNotReconnect = "could not reconnect";
constexpr std::string_view kStalled = "no data within the stall timeout";
constexpr std::string_view kConnectionFailed = "the connection failed";
constexpr std::string_view kDeviceClosed = "device closed the connection";
constexpr std::string_view kMismatch = "the data after a reconnect did not match what was already received";

std::error_code last_error() { return {errno, std::generic_category()}; }

// The destination with a small write buffer; writes larger than the buffer
// go straight to the file so that big receives are not copied twice.
class SectorFile {
 public:
  ~SectorFile() { close(); }

  std::error_code create(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd_ < 0 ? last_error() : std::error_code{};
  }

  std::error_code write(std::span<const std::uint8_t> bytes) {
    if (buffer_.size() + bytes.size() > kWriterBuffer) {
      if (auto e = flush(); e) return e;
    }
    if (bytes.size() >= kWriterBuffer) return write_through(bytes);
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
  }

  std::error_code flush() {
    auto e = write_through(buffer_);
    buffer_.clear();
    return e;
  }

  // Cuts the file to `length` bytes and writes on from there.
  std::error_code cut_to(std::uint64_t length) {
    if (auto e = flush(); e) return e;
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0) return last_error();
    if (::lseek(fd_, static_cast<off_t>(length), SEEK_SET) < 0) return last_error();
    return {};
  }

  // Exactly one sector at `offset`, read back from the file.
  std::error_code read_sector(std::uint64_t offset, std::span<std::uint8_t, kSectorSize> out) const {
    std::size_t got = 0;
    while (got < out.size()) {
      const auto n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return last_error();
      if (n == 0) return std::make_error_code(std::errc::io_error);
      got += static_cast<std::size_t>(n);
    }
    return {};
  }

  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  std::error_code write_through(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      const auto n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return last_error();
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
  }

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
};

// How one data connection ended.
struct ConnectionEnd {
  enum Kind { Complete, Cancelled, Mismatch, Recoverable, Fatal } kind = Complete;
  std::string_view reason;
  std::optional<LinkError> error;
};

struct CopyState {
  std::uint64_t total = 0;
  std::uint64_t written = 0;
  std::uint64_t largest = 0;
  std::array<std::uint8_t, kSectorSize> reference{};
  bool has_reference = false;
  std::vector<std::uint8_t> receive;
  std::vector<std::uint8_t> compare;
  std::size_t skipped_blocks = 0;
};

Result<net::Socket> connect_data(const SocketLogger& s, const net::Endpoint& endpoint) {
  const auto timeout = std::chrono::ceil<Millis>(s.settings().connect_timeout);
  auto socket = net::connect(endpoint, timeout);
  if (!socket) {
    if (socket.error().timed_out) {
      return std::unexpected(LinkError(LinkError::ConnectTimeout{s.settings().connect_timeout, endpoint.text()}));
    }
    return std::unexpected(LinkError(socket.error().error));
  }
  if (auto e = net::set_no_delay(*socket); e) return std::unexpected(LinkError(e));
  return std::move(*socket);
}

void put_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Stores newly arrived bytes, never past the end of the range.
std::error_code take_data(CopyState& c, SectorFile& file, std::span<const std::uint8_t> data, const Progress& progress) {
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(c.total - c.written, data.size()));
  if (n == 0) return {};
  if (auto e = file.write(data.first(n)); e) return e;
  c.written += n;
  c.largest = std::max(c.largest, c.written);
  if (progress) progress(c.written, c.total);
  return {};
}

// Looks for the reference sector in what a resumed stream sent; what follows
// it is new data. False once too many blocks went by without it.
std::expected<bool, std::error_code> seek_reference(CopyState& c, SectorFile& file, std::span<const std::uint8_t> data,
                                                    const Progress& progress) {
  c.compare.insert(c.compare.end(), data.begin(), data.end());
  std::size_t at = 0;
  while (c.compare.size() - at >= kSectorSize) {
    if (std::equal(c.reference.begin(), c.reference.end(), c.compare.begin() + static_cast<std::ptrdiff_t>(at))) {
      c.has_reference = false;
      c.skipped_blocks = 0;
      const auto rest = std::span(c.compare).subspan(at + kSectorSize);
      auto e = take_data(c, file, rest, progress);
      c.compare.clear();
      if (e) return std::unexpected(e);
      return true;
    }
    at += kSectorSize;
    if (++c.skipped_blocks > kMaxSkippedBlocks) return false;
  }
  c.compare.erase(c.compare.begin(), c.compare.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

ConnectionEnd run_connection(SocketLogger& s, const net::Socket& data, CopyState& c, SectorFile& file,
                             const Progress& progress) {
  const auto& settings = s.settings();
  auto last_data = Steady::now();
  while (c.written < c.total) {
    if (s.cancel_requested.load()) {
      const Bytes stop = build_request(command_word(0x14, 0, 6), {});
      (void)net::send_all(data, stop, std::chrono::ceil<Millis>(settings.reply_timeout));
      return {ConnectionEnd::Cancelled, {}, {}};
    }
    const std::size_t want = c.has_reference
                                 ? kReceiveBuffer
                                 : static_cast<std::size_t>(std::min<std::uint64_t>(c.total - c.written, kReceiveBuffer));
    const auto r = net::receive_some(data, std::span(c.receive).first(want), Steady::now() + settings.sd_receive_timeout);
    switch (r.status) {
      case net::ReceiveStatus::Data: {
        last_data = Steady::now();
        const auto got = std::span<const std::uint8_t>(c.receive).first(r.count);
        if (!c.has_reference) {
          if (auto e = take_data(c, file, got, progress); e) return {ConnectionEnd::Fatal, {}, LinkError(e)};
          break;
        }
        auto found = seek_reference(c, file, got, progress);
        if (!found) return {ConnectionEnd::Fatal, {}, LinkError(found.error())};
        if (!*found) return {ConnectionEnd::Mismatch, {}, {}};
        break;
      }
      case net::ReceiveStatus::TimedOut:
        if (Steady::now() - last_data >= settings.sd_stall_timeout) return {ConnectionEnd::Recoverable, kStalled, {}};
        break;
      case net::ReceiveStatus::Closed:
        // A shut-down from stop_operation's side reads as a close as well.
        if (s.cancel_requested.load()) return {ConnectionEnd::Cancelled, {}, {}};
        if (c.has_reference) return {ConnectionEnd::Mismatch, {}, {}};
        return {ConnectionEnd::Recoverable, kDeviceClosed, {}};
      case net::ReceiveStatus::Failed:
        if (r.error == std::errc::interrupted) break;
        return {ConnectionEnd::Recoverable, kConnectionFailed, {}};
    }
  }
  return {ConnectionEnd::Complete, {}, {}};
}

// Sleeps i × the back-off in short steps, stopping early on a cancel.
void back_off(SocketLogger& s, std::uint32_t i) {
  const auto until = s.clock().now() + s.settings().sd_reconnect_backoff * i;
  while (!s.cancel_requested.load()) {
    const auto now = s.clock().now();
    if (now >= until) return;
    s.sleep(std::min<Duration>(kBackoffStep, until - now));
  }
}

Result<SdReadResult> copy_sectors(SocketLogger& s, const std::filesystem::path& destination, std::uint32_t first,
                                  std::uint32_t last, const Progress& progress) {
  const auto endpoint = resolve_endpoint(s.host(), s.settings().command_port);
  if (!endpoint) return std::unexpected(endpoint.error());
  SectorFile file;
  if (auto e = file.create(destination); e) return std::unexpected(LinkError(e));
  CopyState c;
  c.total = (std::uint64_t{last} - first + 1) * kSectorSize;
  if (s.cancel_requested.load()) {
    if (auto e = file.flush(); e) return std::unexpected(LinkError(e));
    return SdReadResult{0, true};
  }
  c.receive.resize(kReceiveBuffer);

  std::string_view reason;
  for (std::uint32_t i = 0;;) {
    if (s.cancel_requested.load()) {
      if (auto e = file.flush(); e) return std::unexpected(LinkError(e));
      return SdReadResult{c.written, true};
    }
    ConnectionEnd end;
    auto data = connect_data(s, *endpoint);
    if (!data) {
      if (i == 0) return std::unexpected(data.error());
      end = {ConnectionEnd::Recoverable, kCouldNotReconnect, {}};
    } else {
      const std::uint32_t from =
          first + static_cast<std::uint32_t>(c.written / kSectorSize) - (c.has_reference ? 1 : 0);
      Bytes payload;
      put_u32(payload, from);
      put_u32(payload, last);
      payload.push_back(0);
      payload.push_back(0);
      const Bytes request = build_request(command_word(0x13, payload.size(), 6), payload);
      if (auto e = net::send_all(*data, request, std::chrono::ceil<Millis>(s.settings().reply_timeout)); e) {
        return std::unexpected(LinkError(e));
      }
      c.compare.clear();
      c.skipped_blocks = 0;
      {
        std::lock_guard l(s.abort_lock);
        s.data_abort = data->duplicate();
      }
      end = run_connection(s, *data, c, file, progress);
      {
        std::lock_guard l(s.abort_lock);
        s.data_abort.close();
      }
      data->close();
    }
    switch (end.kind) {
      case ConnectionEnd::Complete:
        if (auto e = file.flush(); e) return std::unexpected(LinkError(e));
        s.last_read_reconnected.store(i > 0);
        return SdReadResult{c.written, false};
      case ConnectionEnd::Cancelled:
        if (auto e = file.flush(); e) return std::unexpected(LinkError(e));
        return SdReadResult{c.written, true};
      case ConnectionEnd::Mismatch:
        (void)file.flush();
        return std::unexpected(LinkError(LinkError::SdTransferEnded{c.largest, c.total, kMismatch}));
      case ConnectionEnd::Fatal:
        return std::unexpected(*end.error);
      case ConnectionEnd::Recoverable:
        break;
    }
    reason = end.reason;
    if (auto e = file.flush(); e) return std::unexpected(LinkError(e));
    if (s.cancel_requested.load()) return SdReadResult{c.written, true};
    if (i >= s.settings().sd_reconnect_attempts) {
      // The copy gave up on its data connections; the logger itself is
      // lost only when it no longer answers on its command port.
      if (reason != kStalled && !command_port_answers(s)) mark_connection_lost(s);
      return std::unexpected(LinkError(LinkError::SdTransferEnded{c.largest, c.total, reason}));
    }
    const std::uint64_t whole = c.written / kSectorSize * kSectorSize;
    if (auto e = file.cut_to(whole); e) return std::unexpected(LinkError(e));
    c.has_reference = false;
    if (whole >= kSectorSize) {
      if (auto e = file.read_sector(whole - kSectorSize, c.reference); e) return std::unexpected(LinkError(e));
      c.has_reference = true;
    }
    c.written = whole;
    ++i;
    back_off(s, i);
  }
}

}  // namespace

Result<SdReadResult> TcpLink::read_sd_sectors(const std::filesystem::path& destination, std::uint32_t first,
                                              std::uint32_t last, const Progress& progress) {
  SocketLogger& s = *logger_;
  if (last < first) return std::unexpected(LinkError(LinkError::InvalidArgument{"end sector before start sector"}));
  if (s.reconnect_needed.load()) {
    return std::unexpected(LinkError(LinkError::ConnectionDropped{"connection dropped before SD download"}));
  }
  std::lock_guard l(s.command_lock);
  close_command(s);
  close_stream(s);
  s.cancel_requested.store(false);
  s.last_read_reconnected.store(false);

  auto result = copy_sectors(s, destination, first, last, progress);

  s.cancel_requested.store(false);
  if (!result) {
    std::error_code ec;
    if (std::filesystem::exists(destination, ec) && !std::filesystem::is_directory(destination, ec)) {
      std::filesystem::remove(destination, ec);
    }
  }
  // The next command should not pay for a reconnect; a failure here is
  // left to the next command's own reconnection.
  if (!s.reconnect_needed.load()) {
    for (int attempt = 0; attempt < kCommandReconnectAttempts; ++attempt) {
      if (attempt > 0) s.sleep(kCommandReconnectPause);
      if (connect_command(s)) break;
    }
  }
  return result;
}

}  // namespace kolven_link::socket
