#include "kolven_link/socket_ops.hpp"

#include "kolven_link/live.hpp"

#include <algorithm>
#include <mutex>
#include <numeric>

namespace kolven_link::socket {

namespace {

void put_le(Bytes& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint16_t le16(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24));
}
// One exchange whose reply must hold at least `need` bytes; shorter replies
// are padded with zeros to the command's reply length for decoding.
// A reply is believed only when it is a frame of this command: it names the
// command it answers. Noise on the connection (or a peer answering
// something else) is a link error, never values to decode: a random count
// would send the caller into thousands of requests.
Result<Bytes> ask(SocketLogger& s, std::uint16_t code, std::span<const std::uint8_t> payload,
                  std::uint16_t reply_length, std::size_t need) {
  auto r = transact(s, command_word(code, payload.size(), reply_length), payload);
  if (!r) return std::unexpected(r.error());
  if (r->size() < need) return std::unexpected(LinkError(LinkError::ReplyLength{code, need, r->size()}));
  if (const auto echoed = le16(*r, 3); echoed != code) {
    // What follows such a reply on the connection cannot be trusted to
    // start a frame: the next command starts on a fresh connection.
    std::lock_guard l(s.command_lock);
    close_command(s);
    return std::unexpected(LinkError(LinkError::EchoMismatch{code, echoed}));
  }
  if (r->size() < reply_length) r->resize(reply_length, 0);
  return r;
}

template <std::size_t N>
std::array<std::uint8_t, N> slice(const Bytes& b, std::size_t from) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(from), N, out.begin());
  return out;
}

// Failures after which a whole configuration read is worth one more try.
bool worth_repeating(const LinkError& e) {
  return e.is<LinkError::Io>() || e.is<LinkError::Resolve>() || e.is<LinkError::ConnectTimeout>() ||
         e.is<LinkError::NoReply>() || e.is<LinkError::ConnectionDropped>();
}

Result<bool> one_byte_verdict(SocketLogger& s, std::uint16_t code, const Bytes& payload) {
  if (payload.size() > kMaxFileCommand) {
    return std::unexpected(LinkError(LinkError::InvalidArgument{"file too large for one command"}));
  }
  auto r = transact(s, command_word(code, payload.size(), 1), payload);
  if (!r) return std::unexpected(r.error());
  return r->size() == 1 && (*r)[0] == 0;
}

}  // namespace

Result<std::array<std::uint8_t, 64>> read_page(SocketLogger& s, std::uint8_t page) {
  const std::uint8_t payload[] = {page};
  auto r = ask(s, 0x23, payload, 70, 70);
  if (!r) return std::unexpected(r.error());
  return slice<64>(*r, 5);
}

Result<IdentityPage> read_identity_page(SocketLogger& s) {
  auto r = ask(s, 0x15, {}, 134, 134);
  if (!r) return std::unexpected(r.error());
  return kvusb::types::parse_identity_page(*r);
}

TcpLink::TcpLink(std::shared_ptr<SocketLogger> logger, Sleeper sleeper)
    : LoggerLink(std::move(sleeper)), logger_(std::move(logger)) {}

bool TcpLink::is_network() const { return true; }

Result<FirmwareVersion> TcpLink::read_firmware_version() {
  auto r = ask(*logger_, 0x02, {}, 15, 15);
  if (!r) return std::unexpected(r.error());
  return kvusb::types::parse_firmware_version(*r);
}

bool TcpLink::is_connected() {
  SocketLogger& s = *logger_;
  if (s.reconnect_needed.load()) return false;
  // An exchange under way finds a broken connection itself; the question
  // never waits for one, so that it stays quick on any thread.
  std::unique_lock l(s.command_lock, std::try_to_lock);
  if (!l.owns_lock() || !s.command.valid() || !platform::net::peer_gone(s.command)) return true;
  // The logger ended the idle command connection, or the system's
  // keep-alive probes went unanswered: the link is lost as surely as when
  // an exchange fails, and nobody has to send one to find out.
  close_command(s);
  l.unlock();
  mark_connection_lost(s);
  return false;
}

std::optional<std::string> TcpLink::usb_serial_number() { return std::nullopt; }

Result<bool> TcpLink::read_lock_state() {
  auto r = ask(*logger_, 0x2b, {}, 7, 7);
  if (!r) return std::unexpected(r.error());
  return (*r)[5] == 1;
}

Result<UnlockChallenge> TcpLink::read_unlock_challenge() {
  auto r = ask(*logger_, 0x29, {}, 134, 134);
  if (!r) return std::unexpected(r.error());
  return slice<128>(*r, 5);
}

Result<bool> TcpLink::send_unlock_response(std::span<const std::uint8_t> response) {
  if (response.size() != kUnlockResponseSize) {
    return std::unexpected(LinkError(LinkError::InvalidArgument{"unlock response must be exactly 10 bytes"}));
  }
  auto r = ask(*logger_, 0x2a, response, 7, 7);
  if (!r) return std::unexpected(r.error());
  return (*r)[5] == 0;
}

Result<void> TcpLink::key_command(const std::array<std::uint8_t, 16>& bytes) {
  auto r = ask(*logger_, 0x47, bytes, 6, 6);
  if (!r) return std::unexpected(r.error());
  if (const auto echoed = le16(*r, 3); echoed != 0x47) {
    return std::unexpected(LinkError(LinkError::EchoMismatch{0x47, echoed}));
  }
  return {};
}

Result<std::optional<StatusRecord>> TcpLink::read_status() {
  auto r = ask(*logger_, 0x27, {}, 17, 10);
  if (!r) return std::unexpected(r.error());
  return std::optional<StatusRecord>(kvusb::types::parse_status_record(*r));
}

Result<CardInfo> TcpLink::read_card_info() {
  auto r = ask(*logger_, 0x1b, {}, 23, 22);
  if (!r) return std::unexpected(r.error());
  return kvusb::types::parse_card_info(*r);
}

Result<std::uint8_t> TcpLink::read_micro_type() {
  auto r = ask(*logger_, 0x2e, {}, 7, 7);
  if (!r) return std::unexpected(r.error());
  return (*r)[5];
}

Result<std::array<std::uint8_t, 64>> TcpLink::read_page(std::uint8_t page) { return socket::read_page(*logger_, page); }

Result<IdentityPage> TcpLink::read_identity_page() { return socket::read_identity_page(*logger_); }

Result<std::uint16_t> TcpLink::read_log_count(std::uint8_t partition) {
  const bool partitioned = get_link_flags().partition_count >= 2;
  const std::uint8_t payload[] = {partition};
  auto r = partitioned ? ask(*logger_, 0x25, payload, 8, 7) : ask(*logger_, 0x0f, {}, 8, 7);
  if (!r) return std::unexpected(r.error());
  return le16(*r, 5);
}

Result<LogInfo> TcpLink::read_log_info(std::uint8_t partition, std::uint16_t index) {
  const bool partitioned = get_link_flags().partition_count != 0;
  Bytes payload;
  if (partitioned) payload.push_back(partition);
  put_le(payload, index, 2);
  auto r = ask(*logger_, partitioned ? 0x26 : 0x10, payload, 306, 305);
  if (!r) return std::unexpected(r.error());
  return kvusb::types::parse_log_info(*r);
}

Result<std::optional<std::pair<std::uint16_t, LogInfo>>> TcpLink::read_last_log(std::uint8_t, Millis) {
  return std::nullopt;
}

std::expected<modem::ModemInfo, std::string> TcpLink::identify_modem(const TextSink&) { return modem::ModemInfo{}; }

Result<std::uint16_t> TcpLink::format_card(std::uint16_t argument, std::span<const std::uint8_t> table) {
  const auto flags = get_link_flags();
  Bytes payload;
  put_le(payload, argument, 2);
  Result<Bytes> r;
  if (!table.empty() && flags.feature_level != 0) {
    if (table.size() >= 256) return std::unexpected(LinkError(LinkError::InvalidArgument{"too many partitions"}));
    payload.push_back(static_cast<std::uint8_t>(table.size()));
    payload.insert(payload.end(), table.begin(), table.end());
    r = ask(*logger_, 0x28, payload, 8, 8);
  } else {
    r = ask(*logger_, 0x0e, payload, 8, 8);
  }
  if (!r) return std::unexpected(r.error());
  const std::uint8_t status = (*r)[5];
  if (status == 0) set_link_flags({get_link_flags().feature_level, static_cast<std::uint8_t>(table.size())});
  return status;
}

Result<std::uint32_t> TcpLink::read_clock() {
  auto r = ask(*logger_, 0x11, {}, 10, 10);
  if (!r) return std::unexpected(r.error());
  return le32(*r, 5);
}

Result<void> TcpLink::set_clock(std::uint32_t seconds) {
  Bytes payload;
  put_le(payload, seconds, 4);
  auto r = ask(*logger_, 0x12, payload, 6, 6);
  if (!r) return std::unexpected(r.error());
  return {};
}

Result<ConfigInfo> TcpLink::read_config_info() {
  auto r = ask(*logger_, 0x0a, {}, 26, 26);
  if (!r) return std::unexpected(r.error());
  return kvusb::types::parse_config_info(*r);
}

Result<std::pair<ConfigInfo, Bytes>> TcpLink::read_config_image() {
  auto info = read_config_info();
  if (!info) return std::unexpected(info.error());
  if (info->size > kConfigLimit) {
    return std::unexpected(LinkError(LinkError::InvalidArgument{"the logger reported an impossible configuration size"}));
  }
  Bytes image;
  image.reserve(info->size);
  while (image.size() < info->size) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(200, info->size - image.size()));
    Bytes payload;
    put_le(payload, n, 2);
    auto r = ask(*logger_, 0x1c, payload, static_cast<std::uint16_t>(n + 6), n + 5u);
    if (!r) return std::unexpected(r.error());
    image.insert(image.end(), r->begin() + 5, r->begin() + 5 + n);
  }
  return std::pair{*info, std::move(image)};
}

Result<ConfigInfo> TcpLink::read_active_config(const ByteSink& sink) {
  auto read = read_config_image();
  // A configuration is handed out in order and its chunks cannot be asked
  // for singly: after a lost connection the whole read starts again, once.
  if (!read && worth_repeating(read.error()) && !logger_->reconnect_needed.load()) read = read_config_image();
  if (!read) return std::unexpected(read.error());
  if (auto sunk = sink(read->second); !sunk) return std::unexpected(LinkError(sunk.error()));
  return read->first;
}

Result<std::uint16_t> TcpLink::send_config(std::span<const std::uint8_t> image, const Progress& progress) {
  if (image.empty()) return std::unexpected(LinkError(LinkError::InvalidArgument{"empty configuration file"}));
  if (image.size() > 0xffffffffULL) {
    return std::unexpected(LinkError(LinkError::InvalidArgument{"configuration too large"}));
  }
  Bytes start;
  put_le(start, image.size(), 4);
  for (const std::uint8_t b : upload_identifier(image)) start.push_back(b);
  if (auto r = ask(*logger_, 0x0b, start, 8, 8); !r) return std::unexpected(r.error());
  for (std::size_t offset = 0; offset < image.size();) {
    const std::size_t n = std::min(kUploadChunk, image.size() - offset);
    Bytes payload;
    put_le(payload, offset, 4);
    put_le(payload, n, 2);
    payload.insert(payload.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
                   image.begin() + static_cast<std::ptrdiff_t>(offset + n));
    if (auto r = ask(*logger_, 0x0c, payload, 8, 8); !r) return std::unexpected(r.error());
    offset += n;
    if (progress) progress(offset, image.size());
  }
  Bytes finish;
  put_le(finish, std::accumulate(image.begin(), image.end(), std::uint64_t{0}) & 0xffff, 2);
  auto r = ask(*logger_, 0x0d, finish, 8, 8);
  if (!r) return std::unexpected(r.error());
  return (*r)[5];
}

// read_sd_sectors is defined with the resumable data-connection copy (socket/sd_read.cpp).

Result<void> TcpLink::stop_operation() {
  logger_->cancel_requested.store(true);
  // A copy waiting for a silent logger reads the shut-down as a close and,
  // seeing the request, ends as stopped.
  std::lock_guard l(logger_->abort_lock);
  logger_->data_abort.shutdown();
  return {};
}

bool TcpLink::download_reconnected() { return logger_->last_read_reconnected.load(); }

Result<std::shared_ptr<live::LiveSession>> TcpLink::start_live(std::uint8_t mode) {
  return live::start_tcp_live(logger_, mode);
}

Result<bool> TcpLink::raw_command(std::span<const std::uint8_t> bytes) {
  return one_byte_verdict(*logger_, kRawCommand, Bytes(bytes.begin(), bytes.end()));
}

Result<bool> TcpLink::file_command(std::string_view name, std::span<const std::uint8_t> bytes) {
  Bytes payload;
  const std::string head = "filename: " + std::string(name) + "\r\n";
  payload.insert(payload.end(), head.begin(), head.end());
  payload.insert(payload.end(), bytes.begin(), bytes.end());
  return one_byte_verdict(*logger_, kFileCommand, payload);
}

Result<std::array<std::uint8_t, 128>> TcpLink::read_hardware_page() {
  return std::unexpected(LinkError(LinkError::NotAvailable{"the hardware page"}));
}

Result<std::array<std::uint8_t, 10>> TcpLink::get_diag_info() {
  return std::unexpected(LinkError(LinkError::NotAvailable{"diagnostic information"}));
}

Result<void> TcpLink::diag_mode_stop() {
  return std::unexpected(LinkError(LinkError::NotAvailable{"diagnostic mode"}));
}

}  // namespace kolven_link::socket
