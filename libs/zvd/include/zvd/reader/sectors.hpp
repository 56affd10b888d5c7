#pragma once
// Reading a log's data area one 512-byte sector at a time, in the logical
// order a jump list gives (a trigger pre-buffer is a ring of sectors that is
// read oldest first), with continuation blocks for sectors whose used length
// exceeds one sector.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "zvd/reader/io.hpp"

namespace zvd::reader {

inline constexpr std::size_t kSectorSize = 512;
// Largest used length of an ordinary sector (512 less its length field).
inline constexpr std::uint16_t kMaxUsedLength = 510;
// 129 sectors: the largest continuation block ends at 0xFE00 + 512.
inline constexpr std::size_t kBlockBufferSize = 66048;

// When the sector counter equals `at`, the next sector comes from file
// sector `to` instead of the next one in the file.
struct SectorJump {
  std::uint32_t at = 0;
  std::uint32_t to = 0;
  friend bool operator==(const SectorJump&, const SectorJump&) = default;
};

// What was wrong with the data when read_block failed because of the file's
// content rather than the device.
enum class SectorFault : std::uint8_t {
  None,
  // The file ends inside a sector: the end of the data.
  PartialSector,
  // A used length of 65,023 or more announces a block larger than the
  // buffer (an erased sector reads 0xFFFF): that one sector is unreadable
  // and the next one can be read as usual.
  OversizedBlock,
  // The file ends before the continuation sector a used length announced:
  // the end of the data.
  PartialContinuation,
};

// One pass over the sectors; owns its stream and its block buffer.
struct SectorSource {
  std::vector<std::uint8_t> buffer;  // kBlockBufferSize bytes
  std::vector<SectorJump> jumps;
  ByteReader reader;
  std::uint64_t position = 0;        // byte position in the file
  std::uint64_t sector_counter = 0;  // logical number of the next sector
  std::size_t jump_index = 0;
  std::size_t partial_bytes = 0;  // bytes of an incomplete last sector
  bool continuation = true;       // used lengths above 510 announce a continuation block
  SectorFault fault = SectorFault::None;  // why the last read_block failed, if the data did
};

// Seeks the stream to `start` (dropping it on failure) and starts counting
// sectors at start / 512.
std::expected<SectorSource, IoError> new_sector_source(ByteReader reader, std::uint64_t start);
// A non-empty list replaces the jump list (with the terminator (0, 0)
// appended) and restarts at its first entry; an empty one changes nothing.
void set_jump_list(SectorSource& source, std::vector<SectorJump> jumps);
// Moves the source on by `sectors` whole sectors as reading them would,
// without reading them. Where a reading goes next depends on the jump list
// alone, not on what the sectors hold, so a pass can start anywhere in the
// reading order before the place where the data ends (what is read past
// that place is of no use). Only for a source that reads one sector per
// block (continuation off), whose counts of sectors and blocks agree.
std::expected<void, IoError> skip_sectors(SectorSource& source, std::uint64_t sectors);
// One sector into buffer[offset, offset + 512); the bytes read (0..512).
std::expected<std::size_t, IoError> read_sector(SectorSource& source, std::size_t offset);

enum class BlockRead : std::uint8_t { SectorReady, End };
// The next sector (and its continuation sector when it announces one) into
// the buffer. A file ending inside a sector is an unexpected-end error
// "partial ZVD sector" that leaves the byte count in partial_bytes. Every
// error that comes from the file's content sets `fault`, so that a walk can
// step over an unreadable sector or end at the file's end instead of giving
// up on the whole log; any other error is the device's.
std::expected<BlockRead, IoError> read_block(SectorSource& source);

// True when the last read_block failure ended the data (a file ending
// inside a sector or before an announced continuation sector).
inline bool data_ended(const SectorSource& source) {
  return source.fault == SectorFault::PartialSector ||
         source.fault == SectorFault::PartialContinuation;
}

// The used length stored at the start of a sector.
inline std::uint16_t used_length(const std::uint8_t* sector) {
  return static_cast<std::uint16_t>(sector[0] | (sector[1] << 8));
}

}  // namespace zvd::reader
