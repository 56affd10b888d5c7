#include "kolven_link/wifi.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

namespace kolven_link::wifi {

namespace {

constexpr std::size_t kChunk = socket::kUploadChunk;

void put_le(socket::Bytes& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Result<void> exchange_8(socket::SocketLogger& s, std::uint16_t code, const socket::Bytes& payload) {
  auto r = socket::transact(s, socket::command_word(code, payload.size(), 8), payload);
  if (!r) return std::unexpected(r.error());
  if (r->size() < 8) return std::unexpected(LinkError(LinkError::ReplyLength{code, 8, r->size()}));
  return {};
}

}  // namespace

Result<std::shared_ptr<socket::TcpLink>> new_socket_logger(std::string_view host, const socket::SocketSettings& settings,
                                                           const platform::Clock& clock, Sleeper sleeper) {
  auto state = std::make_shared<socket::SocketLogger>(std::string(host), settings, clock, sleeper);
  if (auto c = socket::connect_all(*state); !c) return std::unexpected(c.error());
  return std::make_shared<socket::TcpLink>(std::move(state), std::move(sleeper));
}

Result<std::optional<std::uint16_t>> update_firmware(socket::SocketLogger& s, std::span<const std::uint8_t> image,
                                                     const Progress& progress) {
  if (image.empty()) return std::unexpected(LinkError(LinkError::InvalidArgument{"empty firmware image"}));
  if (image.size() > kTransferSize) {
    return std::unexpected(LinkError(LinkError::InvalidArgument{"firmware image larger than 512 KiB"}));
  }
  socket::Bytes start;
  put_le(start, 0, 4);
  put_le(start, kTransferSize, 4);
  if (auto r = exchange_8(s, 0x07, start); !r) return std::unexpected(r.error());

  // The padding is cut on the fly: the 512 KiB transfer never exists whole.
  for (std::size_t offset = 0; offset < kTransferSize;) {
    const std::size_t n = std::min(kChunk, kTransferSize - offset);
    socket::Bytes payload;
    payload.reserve(6 + n);
    put_le(payload, offset, 4);
    put_le(payload, n, 2);
    if (offset < image.size()) {
      const std::size_t take = std::min(n, image.size() - offset);
      payload.insert(payload.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
                     image.begin() + static_cast<std::ptrdiff_t>(offset + take));
    }
    payload.resize(6 + n, 0);
    if (auto r = exchange_8(s, 0x08, payload); !r) return std::unexpected(r.error());
    offset += n;
    if (progress) progress(offset, kTransferSize);
  }

  const auto sum = static_cast<std::uint16_t>(std::accumulate(image.begin(), image.end(), std::uint64_t{0}));
  auto finish = socket::send_finish_command(
      s, {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8)}, s.settings().firmware_finish_timeout);
  if (!finish) return std::unexpected(finish.error());
  std::optional<std::uint16_t> status;
  if (*finish && (*finish)->size() >= 6) status = (**finish)[5];

  socket::disconnect(s);
  s.sleep(s.settings().reflash_settle_delay);
  const auto deadline = s.clock().now() + s.settings().reflash_reconnect_limit;
  for (;;) {
    if (socket::connect_all(s)) return status;
    if (s.clock().now() >= deadline) {
      return std::unexpected(LinkError(LinkError::NoReconnect{s.settings().reflash_reconnect_limit}));
    }
    s.sleep(kReconnectPause);
  }
}

std::optional<std::string> check_firmware_micro(std::uint16_t firmware_micro, bool reported, std::int16_t logger_micro) {
  if (reported && logger_micro > 0) {
    if (firmware_micro == logger_micro) return std::nullopt;
    return fmt::format("This firmware is for microcontroller {}. The connected logger has microcontroller {}",
                       firmware_micro, logger_micro);
  }
  return std::string("The logger did not report its microcontroller type (it may be locked), so the firmware can't be checked");
}

}  // namespace kolven_link::wifi

namespace kolven_link::socket {

Result<std::optional<std::uint16_t>> TcpLink::update_firmware(std::span<const std::uint8_t> image,
                                                              const Progress& progress) {
  return wifi::update_firmware(*logger_, image, progress);
}

}  // namespace kolven_link::socket
