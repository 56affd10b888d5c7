#pragma once
// Sending an image (configuration or firmware) as a run of data-chunk
// commands, each its own acknowledged exchange.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kvusb/error.hpp"
#include "kvusb/frame.hpp"
#include "kvusb/logger.hpp"
#include "platform/clock.hpp"

namespace kvusb::upload {

// Chunk sizes: a chunk command frame then fits one packet burst of the
// logger's reply endpoint size class.
inline constexpr std::size_t kLargeChunk = 490;
inline constexpr std::size_t kSmallChunk = 42;

struct Chunk {
  std::size_t offset = 0;
  std::size_t length = 0;
  bool operator==(const Chunk&) const = default;
};

// Every chunk has `chunk` bytes except the last, which has 1 to `chunk`
// bytes, or chunk + 1 when a single byte would be left over on its own.
std::vector<Chunk> plan_chunks(std::size_t image_length, std::size_t chunk);

using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Sends the image (never empty) chunk by chunk with the data-chunk command,
// each chunk acknowledged before the next goes out. With a deadline, every
// exchange gets the time left until it; none left fails with
// Transfer{0x82, timed out} before the chunk is sent. The first failure ends
// the upload.
std::expected<void, UsbError> send_chunks(logger::UsbLogger& logger, const frame::CommandSpec& chunk_command,
                                          std::span<const std::uint8_t> image,
                                          std::optional<platform::Clock::time_point> deadline,
                                          const Progress& progress);

}  // namespace kvusb::upload
