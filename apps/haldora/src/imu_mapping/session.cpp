// What the IMU mapping reads from a logger configuration: its IMU channels,
// its name, identifier and mounting, and the comparison that verifies a
// written IMU block.

#include "imu_mapping/session.hpp"

#include <bit>
#include <utility>

#include "haldora_services/imu/zvc.hpp"
#include "zvd/blocks.hpp"

namespace haldora::imu_mapping {

namespace zvc = haldora_services::imu::zvc;

namespace {

constexpr std::uint16_t kAccelerometerKind = 24;
constexpr std::uint16_t kGyroKind = 25;
constexpr std::uint16_t kOrientationKind = 43;
constexpr std::uint16_t kFormulaKind = 8;

// Keeps an occupied slot, which makes the first block win when a configuration has several for one
// slot.
void take_first(ImuChannelIds& ids, std::size_t slot, std::uint16_t uid) {
  if (!ids[slot]) ids[slot] = uid;
}

// The Name text of the configuration block, read by the log reader; empty
// when the bytes do not open or the block has no text of that name.
std::string configuration_name(std::span<const std::uint8_t> bytes) {
  // A failure to open gives an empty name, not an error, so active_config_name still delivers its
  // snapshot.
  auto reader = open_configuration(bytes, "active.zvc");
  if (!reader) return {};
  const auto name = zvd::blocks::get_bytes(reader->config.config_block.props, "Name");
  return name ? std::string(*name) : std::string();
}

}  // namespace

ImuChannelIds session::imu_channel_ids(std::span<const std::uint8_t> bytes) {
  ImuChannelIds ids;
  const auto blocks = zvc::parse_blocks(bytes);
  if (!blocks) return ids;
  // parse_blocks keeps every block inside the bytes, so the byte after the
  // header fields is there whenever the block is long enough.
  for (const zvc::ConfigBlockRef& b : *blocks) {
    // Byte 9 of the block holds the axis, so the block needs at least 10 bytes; shorter ones are
    // skipped. An accelerometer block with axis 1 fills slot 0 + 1 = 1, a gyro block with axis 2
    // fills slot 3 + 2 = 5, and an axis above 2 is ignored so that it cannot spill into another
    // group's slots.
    if ((b.kind == kAccelerometerKind || b.kind == kGyroKind) && b.length > 9) {
      const std::uint8_t axis = bytes[b.offset + 9];
      if (axis <= 2) take_first(ids, (b.kind == kAccelerometerKind ? kAccelSlot : kGyroSlot) + axis, b.uid);
    } else if (b.kind == kOrientationKind && b.length > 10) {
      const std::uint8_t angle = bytes[b.offset + 10];
      if (angle <= 1) take_first(ids, kAngleSlot + angle, b.uid);
    }
  }
  return ids;
}

// Blocks, identifier and IMU block must all be readable, and the first failure is returned as the
// reason. Channels and name are optional extras that stay empty when not found.
std::expected<ImuConfigSnapshot, std::string> active_config_name(std::vector<std::uint8_t> bytes) {
  const auto blocks = zvc::parse_blocks(bytes);
  if (!blocks) return std::unexpected(blocks.error());
  auto identifier = zvc::config_identifier(bytes);
  if (!identifier) return std::unexpected(identifier.error());
  auto imu = zvc::read_imu_block(bytes);
  if (!imu) return std::unexpected(imu.error());

  ImuConfigSnapshot snapshot;
  snapshot.identifier = *identifier;
  snapshot.imu = *imu;
  snapshot.channels = session::imu_channel_ids(bytes);
  for (const zvc::ConfigBlockRef& b : *blocks) {
    if (b.kind == kFormulaKind) ++snapshot.formula_blocks;
  }
  snapshot.name = configuration_name(bytes);
  // Moved last, because the channels and the name above are still read from these bytes.
  snapshot.bytes = std::move(bytes);
  return snapshot;
}

std::expected<zvd::reader::ZvdReader, zvd::reader::ZvdOpenError> open_configuration(
    std::span<const std::uint8_t> bytes, std::string name) {
  const auto blocks = zvc::parse_blocks(bytes);
  // A first block that does not start at offset 0 means a length prefix stands before it. Bytes
  // that do not parse count as unprefixed, and open_reader is left to report the error.
  const bool prefixed = blocks && blocks->front().offset != 0;
  // The reader gets its own copy of the bytes, so it may outlive the span.
  return zvd::reader::open_reader(zvd::reader::LogSource::memory(zvd::reader::Bytes(bytes.begin(), bytes.end())),
                                  std::move(name), prefixed);
}

std::string hex_identifier(const ConfigIdentifier& identifier) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(identifier.size() * 2);
  for (const std::uint8_t b : identifier) {
    // High half first: 0x3f becomes "3f", and 0x05 keeps its leading zero as "05".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

bool same_imu_block(const std::optional<ImuConfiguration>& written, const std::optional<ImuConfiguration>& read) {
  // With one side absent the blocks differ; with both absent they match.
  if (!written || !read) return !written && !read;
  const ImuConfiguration& a = *written;
  const ImuConfiguration& b = *read;
  // Comparing bit patterns is stricter than == for zeros, since 0.0 and -0.0 differ, and lets a
  // NaN match itself, so the check tells whether the very same bytes came back. A field added to
  // ImuConfiguration must be added to this list too, or a difference in it goes unnoticed.
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  return a.physical_number == b.physical_number && a.forward_axis == b.forward_axis && a.up_axis == b.up_axis &&
         a.use_manual_offset == b.use_manual_offset &&
         a.use_manual_gyro_bias_compensation == b.use_manual_gyro_bias_compensation &&
         a.coordination_frame == b.coordination_frame && bits(a.roll_manual_offset) == bits(b.roll_manual_offset) &&
         bits(a.pitch_manual_offset) == bits(b.pitch_manual_offset) &&
         bits(a.yaw_manual_offset) == bits(b.yaw_manual_offset) && bits(a.gyro_x_bias) == bits(b.gyro_x_bias) &&
         bits(a.gyro_y_bias) == bits(b.gyro_y_bias) && bits(a.gyro_z_bias) == bits(b.gyro_z_bias);
}

}  // namespace haldora::imu_mapping
