/*
 * Reads a log sector by sector through a SectorSource, which carries the reader, the position, the
 * jump list and a sector counter. The counter advances only while a jump list is present, so
 * set_jump_list belongs between new_sector_source and the first read or skip. read_block then
 * fetches sectors through read_sector until it gives End, while skip_sectors moves the same state
 * forward without reading. How the data ended is left in the source's fault and partial_bytes.
 */
#include "zvd/reader/sectors.hpp"

#include <algorithm>
#include <span>

namespace zvd::reader {

std::expected<SectorSource, IoError> new_sector_source(ByteReader reader, std::uint64_t start) {
  auto at = reader.seek_start(start);
  if (!at) return std::unexpected(at.error());
  SectorSource s{std::vector<std::uint8_t>(kBlockBufferSize, 0), {}, std::move(reader), start,
                 start / kSectorSize, 0, 0, true};
  return s;
}

void set_jump_list(SectorSource& source, std::vector<SectorJump> jumps) {
  // An empty list changes nothing: a list set earlier stays in force.
  if (jumps.empty()) return;
  // By the time this closing entry is reached the counter is above 0, so neither read_sector nor
  // skip_sectors takes it as a jump.
  jumps.push_back(SectorJump{0, 0});
  source.jumps = std::move(jumps);
  source.jump_index = 0;
}

std::expected<void, IoError> skip_sectors(SectorSource& source, std::uint64_t sectors) {
  // The same steps as read_sector's, a run of sectors at a time.
  while (sectors > 0) {
    // Jumps are taken in list order and must ascend by `at`: an entry the counter has already
    // passed is not taken and holds back those after it.
    const bool jumping = !source.jumps.empty() && source.jump_index < source.jumps.size() &&
                         source.jumps[source.jump_index].at >= source.sector_counter;
    const std::uint64_t before =
        jumping ? source.jumps[source.jump_index].at - source.sector_counter : sectors;
    // On equality the jump is left for the next read. With the counter at 5 and a jump at 8 to
    // sector 20, skipping 3 stops at counter 8; skipping 4 takes the jump and ends at sector 21,
    // counter 9.
    if (sectors <= before) {
      source.position += sectors * kSectorSize;
      if (!source.jumps.empty()) source.sector_counter += sectors;
      break;
    }
    // The sectors before the jump, then the one it leads to.
    source.position = std::uint64_t{source.jumps[source.jump_index].to} * kSectorSize + kSectorSize;
    source.sector_counter += before + 1;
    ++source.jump_index;
    sectors -= before + 1;
  }
  auto at = source.reader.seek_start(source.position);
  if (!at) return std::unexpected(at.error());
  return {};
}

std::expected<std::size_t, IoError> read_sector(SectorSource& source, std::size_t offset) {
  if (!source.jumps.empty()) {
    if (source.jump_index < source.jumps.size() &&
        source.sector_counter == source.jumps[source.jump_index].at) {
      const std::uint64_t target =
          static_cast<std::uint64_t>(source.jumps[source.jump_index].to) * kSectorSize;
      auto r = source.reader.seek_start(target);
      if (!r) return std::unexpected(r.error());
      source.position = target;
      ++source.jump_index;
    }
    ++source.sector_counter;
  }
  // The first test keeps the subtraction in the second from wrapping.
  if (offset > source.buffer.size() || source.buffer.size() - offset < kSectorSize) {
    return std::unexpected(IoError{IoKind::InvalidData, "ZVD sector block exceeds read buffer"});
  }
  std::size_t got = 0;
  // The reader may give fewer bytes than asked for, so only a read of 0 counts as the end; a
  // result below kSectorSize therefore means the data ran out.
  while (got < kSectorSize) {
    auto n = source.reader.read(std::span(source.buffer.data() + offset + got, kSectorSize - got));
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  source.position += got;
  return got;
}

namespace {

// A file cut inside its last sector still holds that sector's complete
// records: the used length is cut back to them and the rest of the sector
// zeroed, so the sector reads like any other; only the bytes after the last
// complete record count as not read. False when no complete record is there.
bool salvage_partial_sector(SectorSource& source, std::size_t n) {
  std::uint8_t* sector = source.buffer.data();
  if (n < 2) return false;
  const std::size_t used = used_length(sector);
  if (used > kMaxUsedLength) return false;
  const std::size_t end = std::min<std::size_t>(n, 2 + used);
  std::size_t pos = 2;
  while (pos + 4 <= end) {
    // Four header bytes, the last two of which give the lengths of the two parts that follow:
    // lengths 4 and 8 make a record of 16 bytes.
    const std::size_t size = 4 + std::size_t{sector[pos + 2]} + sector[pos + 3];
    if (pos + size > end) break;
    pos += size;
  }
  if (pos == 2) return false;
  // The buffer is reused, so without this the bytes after n would still be those of an earlier
  // sector.
  std::fill(sector + n, sector + kSectorSize, std::uint8_t{0});
  // Low byte first: pos 302 leaves 300 used bytes, stored as 0x2C, 0x01. With n at 310, 8 bytes
  // then count as not read.
  sector[0] = static_cast<std::uint8_t>((pos - 2) & 0xFF);
  sector[1] = static_cast<std::uint8_t>((pos - 2) >> 8);
  source.partial_bytes = n - pos;
  return true;
}

}  // namespace

std::expected<BlockRead, IoError> read_block(SectorSource& source) {
  source.fault = SectorFault::None;
  auto n = read_sector(source, 0);
  if (!n) return std::unexpected(n.error());
  if (*n == 0) return BlockRead::End;
  if (*n < kSectorSize) {
    if (salvage_partial_sector(source, *n)) return BlockRead::SectorReady;
    source.partial_bytes = *n;
    source.fault = SectorFault::PartialSector;
    return std::unexpected(IoError{IoKind::UnexpectedEnd, "partial ZVD sector"});
  }
  const std::uint32_t used = used_length(source.buffer.data());
  // With continuation off, an excessive used length is passed on as SectorReady, so the caller
  // must check it before walking the records.
  if (used <= kMaxUsedLength || !source.continuation) return BlockRead::SectorReady;
  // Rounds used + 2 up to a multiple of 512: 600 gives 1113, masked to 1024. The largest used
  // length that passes the next test is 65022; 65023 already gives 65536.
  const std::uint32_t end = (used + 513u) & 0x1FE00u;
  if (end > 0xFE00u) {
    source.fault = SectorFault::OversizedBlock;
    return std::unexpected(IoError{IoKind::InvalidData, "ZVD sector block exceeds read buffer"});
  }
  auto more = read_sector(source, end - kSectorSize);
  if (!more) return std::unexpected(more.error());
  // Unlike the first read, 0 bytes here is an error too, since the block has already announced
  // more data.
  if (*more < kSectorSize) {
    source.partial_bytes = *more;
    source.fault = SectorFault::PartialContinuation;
    return std::unexpected(IoError{IoKind::UnexpectedEnd, "partial ZVD continuation sector"});
  }
  return BlockRead::SectorReady;
}

}  // namespace zvd::reader
