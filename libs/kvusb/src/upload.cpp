#include "kvusb/upload.hpp"

#include <chrono>

#include "kvusb/usb.hpp"
#include "little_endian.hpp"

namespace kvusb::upload {

namespace {

using Millis = std::chrono::milliseconds;

// A class-0 chunk command waits this long for its acknowledgement.
constexpr Millis kClass0ReplyTimeout{5000};

}  // namespace

std::vector<Chunk> plan_chunks(std::size_t image_length, std::size_t chunk) {
  std::vector<Chunk> plan;
  if (image_length == 0 || chunk == 0) return plan;
  std::size_t p = 0;
  while (p < image_length) {
    const std::size_t n = p + chunk < image_length - 1 ? chunk : image_length - p;
    plan.push_back({p, n});
    p += n;
  }
  return plan;
}

std::expected<void, UsbError> send_chunks(logger::UsbLogger& logger, const frame::CommandSpec& chunk_command,
                                          std::span<const std::uint8_t> image,
                                          std::optional<platform::Clock::time_point> deadline,
                                          const Progress& progress) {
  const std::size_t c = logger.pipe().large_packets() ? kLargeChunk : kSmallChunk;
  auto [send_timeout, reply_timeout] = logger::class_timeouts(logger.settings(), chunk_command);
  if (chunk_command.mode == 0) reply_timeout = kClass0ReplyTimeout;

  for (const Chunk& chunk : plan_chunks(image.size(), c)) {
    std::vector<std::uint8_t> payload;
    payload.reserve(6 + chunk.length);
    detail::put_le(payload, chunk.offset, 4);
    detail::put_le(payload, chunk.length, 2);
    const auto bytes = image.subspan(chunk.offset, chunk.length);
    payload.insert(payload.end(), bytes.begin(), bytes.end());

    if (deadline) {
      const auto left = *deadline - logger.clock().now();
      if (left <= platform::Clock::duration::zero()) {
        return std::unexpected(UsbError::Transfer{usb::kReplyIn, TransferError::TimedOut{}});
      }
      send_timeout = reply_timeout = std::chrono::ceil<Millis>(left);
    }

    auto reply = logger::transact(logger, chunk_command, payload, 1, send_timeout, reply_timeout);
    if (!reply) return std::unexpected(reply.error());
    if (progress) progress(chunk.offset + chunk.length, image.size());
  }
  return {};
}

}  // namespace kvusb::upload
