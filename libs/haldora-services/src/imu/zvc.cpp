/*
 * Reads and patches a logger configuration held as a chain of binary blocks. Each block starts
 * with eight bytes of little-endian kind, version, length and UID and ends with a checksum byte; a
 * four-byte size may stand before the whole chain. Readers go through parse_blocks first, which
 * bounds every block, so later code can index by block offset. Patching works on a copy: it
 * overwrites or appends the IMU block, sets the identifier, renews the checksums, then compares
 * and rereads the result before handing it out.
 */
#include "haldora_services/imu/zvc.hpp"

#include <bit>
#include <bitset>
#include <cstring>
#include <limits>
#include <string_view>

namespace haldora_services::imu::zvc {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Low byte first: 34 12 (hex) reads as 0x1234. No bounds test here; the caller must know that both
// bytes exist.
std::uint16_t get_u16(Bytes b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t get_u32(Bytes b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The floats stand unaligned in the block, so they go through a whole
// 32-bit value rather than a cast pointer.
float get_f32(Bytes b, std::size_t at) { return std::bit_cast<float>(get_u32(b, at)); }

// Overwrites bytes in place, so the vector must already be long enough.
void put_u16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put_f32(std::vector<std::uint8_t>& b, std::size_t at, float v) {
  put_u32(b, at, std::bit_cast<std::uint32_t>(v));
}

bool has_prefix(Bytes b) {
  // The size test comes first because the reads after it need those bytes. In a file of 104 bytes
  // the prefix must hold 100, and the kind must follow it at byte 4; otherwise the chain is taken
  // to start at byte 0.
  return b.size() >= 12 && get_u32(b, 0) == b.size() - 4 && get_u16(b, 4) == kConfigurationKind;
}

// The sum of every byte of the block but its last, modulo 256.
std::uint8_t block_sum(Bytes b, const ConfigBlockRef& block) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i + 1 < block.length; ++i) {
    sum = static_cast<std::uint8_t>(sum + b[block.offset + i]);
  }
  return sum;
}

// The blocks must come from parse_blocks on these same bytes, since their offsets are used without
// a test.
bool checksums_hold(Bytes b, const std::vector<ConfigBlockRef>& blocks) {
  for (const ConfigBlockRef& block : blocks) {
    if (b[block.offset + block.length - 1] != block_sum(b, block)) return false;
  }
  return true;
}

// Must follow the last write into the block, because the sum covers everything before the checksum
// byte.
void seal(std::vector<std::uint8_t>& out, const ConfigBlockRef& block) {
  out[block.offset + block.length - 1] = block_sum(out, block);
}

// The pointer leads into the given vector and is good only while that vector lives unchanged.
const ConfigBlockRef* first_imu(const std::vector<ConfigBlockRef>& blocks) {
  for (const ConfigBlockRef& block : blocks) {
    if (block.kind == kImuKind) return &block;
  }
  return nullptr;
}

// Largest UID plus one, stepping over 0 and every UID in use. Nothing when
// all 65535 usable UIDs are taken (a chain of that many small blocks fits
// in under 600 kB, so the search has to end by itself).
std::optional<std::uint16_t> new_uid(const std::vector<ConfigBlockRef>& blocks) {
  std::bitset<65536> taken;
  std::uint16_t largest = 0;
  for (const ConfigBlockRef& block : blocks) {
    taken.set(block.uid);
    if (block.uid > largest) largest = block.uid;
  }
  // With 7 as the largest UID the answer is 8. With 65535 the addition wraps to 0, which is
  // skipped, and the search goes on from 1.
  std::uint16_t candidate = largest;
  for (std::uint32_t tries = 0; tries < 65536; ++tries) {
    candidate = static_cast<std::uint16_t>(candidate + 1);
    if (candidate == 0) continue;
    if (!taken.test(candidate)) return candidate;
  }
  return std::nullopt;
}

// Offsets count from the block's start, after its eight header bytes, and must stay in step with
// read_imu_block. The checksum is left stale; the caller seals the block afterwards.
void write_fields(std::vector<std::uint8_t>& out, std::size_t at, const ImuConfiguration& imu) {
  out[at + 8] = imu.physical_number;
  out[at + 9] = static_cast<std::uint8_t>(imu.forward_axis);
  out[at + 10] = static_cast<std::uint8_t>(imu.up_axis);
  out[at + 11] = imu.use_manual_offset ? 1 : 0;
  put_f32(out, at + 12, imu.roll_manual_offset);
  put_f32(out, at + 16, imu.pitch_manual_offset);
  put_f32(out, at + 20, imu.yaw_manual_offset);
  out[at + 24] = imu.use_manual_gyro_bias_compensation ? 1 : 0;
  put_f32(out, at + 25, imu.gyro_x_bias);
  put_f32(out, at + 29, imu.gyro_y_bias);
  put_f32(out, at + 33, imu.gyro_z_bias);
  out[at + 37] = imu.coordination_frame;
}

bool inside(std::size_t at, const ConfigBlockRef& block) {
  // Subtracting after the first test avoids both a wrap below zero and an overflow of offset plus
  // length.
  return at >= block.offset && at - block.offset < block.length;
}

constexpr std::string_view kDidNotReadBack =
    "Internal error: the patched configuration did not read back.";

}  // namespace

std::expected<std::vector<ConfigBlockRef>, std::string> parse_blocks(Bytes bytes) {
  std::vector<ConfigBlockRef> blocks;
  std::size_t at = has_prefix(bytes) ? 4 : 0;
  // `at` never passes the end, so this subtraction cannot wrap.
  while (bytes.size() - at >= 8) {
    const std::uint16_t length = get_u16(bytes, at + 4);
    // Nine bytes are the header plus the checksum. The lower limit also makes each round move
    // forward, and the upper one keeps the block within the input.
    if (length < 9 || length > bytes.size() - at) {
      return std::unexpected("The configuration has a damaged block at byte " + std::to_string(at) +
                             ".");
    }
    blocks.push_back({at, length, get_u16(bytes, at), get_u16(bytes, at + 2),
                      get_u16(bytes, at + 6)});
    at += length;
  }
  // One to seven bytes are too few for another header. Empty input passes this test and is refused
  // by the next one.
  if (at != bytes.size()) {
    return std::unexpected(std::string("The configuration has bytes left over at its end."));
  }
  if (blocks.empty() || blocks.front().kind != kConfigurationKind) {
    return std::unexpected(std::string("This is not a logger configuration."));
  }
  // A length of 25 leaves 16 bytes between header and checksum, where config_identifier reads and
  // patch_imu_block writes.
  if (blocks.front().version < 4 || blocks.front().length < 25) {
    return std::unexpected("This configuration's format (version " +
                           std::to_string(blocks.front().version) +
                           ") is too old to change here.");
  }
  return blocks;
}

std::expected<ConfigIdentifier, std::string> config_identifier(Bytes bytes) {
  auto blocks = parse_blocks(bytes);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  ConfigIdentifier id{};
  std::memcpy(id.data(), bytes.data() + blocks->front().offset + 8, id.size());
  return id;
}

// Three outcomes: an error for damaged input, an empty optional when there is no IMU block, or the
// record. Checksums are not tested here.
std::expected<std::optional<ImuConfiguration>, std::string> read_imu_block(Bytes bytes) {
  auto blocks = parse_blocks(bytes);
  if (!blocks) return std::unexpected(std::move(blocks.error()));
  const ConfigBlockRef* block = first_imu(*blocks);
  if (block == nullptr) return std::optional<ImuConfiguration>{};
  if (block->length < kImuBlockLength) {
    return std::unexpected("The IMU block is too short (" + std::to_string(block->length) +
                           " bytes).");
  }
  const std::size_t at = block->offset;
  for (const std::size_t face : {at + 9, at + 10}) {
    // Tested before the casts below, so the record holds only known faces; 0, the default, is
    // allowed.
    if (bytes[face] > 6) {
      return std::unexpected("The IMU block has an unknown face code " +
                             std::to_string(bytes[face]) + ".");
    }
  }
  ImuConfiguration imu;
  imu.physical_number = bytes[at + 8];
  imu.forward_axis = static_cast<HousingFace>(bytes[at + 9]);
  imu.up_axis = static_cast<HousingFace>(bytes[at + 10]);
  imu.use_manual_offset = bytes[at + 11] != 0;
  imu.roll_manual_offset = get_f32(bytes, at + 12);
  imu.pitch_manual_offset = get_f32(bytes, at + 16);
  imu.yaw_manual_offset = get_f32(bytes, at + 20);
  imu.use_manual_gyro_bias_compensation = bytes[at + 24] != 0;
  imu.gyro_x_bias = get_f32(bytes, at + 25);
  imu.gyro_y_bias = get_f32(bytes, at + 29);
  imu.gyro_z_bias = get_f32(bytes, at + 33);
  imu.coordination_frame = bytes[at + 37];
  return imu;
}

std::expected<std::vector<std::uint8_t>, std::string> patch_imu_block(
    Bytes bytes, const ImuConfiguration& imu, const ConfigIdentifier& identifier) {
  auto parsed = parse_blocks(bytes);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const std::vector<ConfigBlockRef>& blocks = *parsed;
  // Sealing below writes a fresh checksum, which would hide damage that was already there; hence
  // the refusal beforehand.
  if (!checksums_hold(bytes, blocks)) {
    return std::unexpected(
        std::string("The logger's configuration has a bad checksum, so it is not changed."));
  }
  const bool prefixed = has_prefix(bytes);
  std::vector<std::uint8_t> out(bytes.begin(), bytes.end());

  ConfigBlockRef target;
  if (const ConfigBlockRef* found = first_imu(blocks)) {
    // Stricter than reading: the fields are overwritten at fixed places, so the block must be
    // version 1 as well as long enough.
    if (found->version != 1 || found->length < kImuBlockLength) {
      return std::unexpected("The configuration's IMU block is a version this tool doesn't know (v" +
                             std::to_string(found->version) + ", " +
                             std::to_string(found->length) + " bytes).");
    }
    target = *found;
  } else {
    const std::optional<std::uint16_t> uid = new_uid(blocks);
    if (!uid) {
      return std::unexpected(
          std::string("The configuration has no free block UID for an IMU block."));
    }
    // The offset is the old end of the data, so it has to be taken before the resize. The new
    // bytes start as zero, which gives those not written later a fixed value.
    target = {out.size(), kImuBlockLength, kImuKind, 1, *uid};
    out.resize(out.size() + kImuBlockLength, 0);
    put_u16(out, target.offset, kImuKind);
    put_u16(out, target.offset + 2, 1);
    put_u16(out, target.offset + 4, kImuBlockLength);
    put_u16(out, target.offset + 6, *uid);
  }

  // Comes after a possible append, because the prefix holds the new total size less its own four
  // bytes.
  if (prefixed) {
    if (out.size() - 4 > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(std::string(kDidNotReadBack));
    }
    put_u32(out, 0, static_cast<std::uint32_t>(out.size() - 4));
  }

  const ConfigBlockRef& config = blocks.front();
  // The identifier lies in the first block, so that block needs a new checksum even though only
  // the IMU settings were asked for.
  std::memcpy(out.data() + config.offset + 8, identifier.data(), identifier.size());
  seal(out, config);

  write_fields(out, target.offset, imu);
  seal(out, target);

  // Proof that nothing outside the three places meant to change did.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (out[i] == bytes[i]) continue;
    if ((prefixed && i < 4) || inside(i, config) || inside(i, target)) continue;
    return std::unexpected(
        std::string("Internal error: the patch changed bytes outside the IMU block."));
  }

  // Proof that the result is a sound configuration that reads back to the
  // requested record.
  auto reparsed = parse_blocks(out);
  if (!reparsed) return std::unexpected(std::move(reparsed.error()));
  const bool sums = checksums_hold(out, *reparsed);
  // Reading back also catches a requested face code above 6, which write_fields stores without a
  // test.
  auto back = read_imu_block(out);
  if (!back) return std::unexpected(std::move(back.error()));
  if (!sums || !back->has_value() || !(**back == imu)) {
    return std::unexpected(std::string(kDidNotReadBack));
  }
  return out;
}

}  // namespace haldora_services::imu::zvc
