#pragma once
// Builders for ZVD logs as bytes: records, 512-byte sectors (ordinary,
// damaged, chain sectors of a trigger pre-buffer) and whole logs (a
// configuration area, data sectors, an optional incomplete tail). Every
// builder is deterministic, so a test's fixture is the code that makes it.
// The configuration area itself comes from testkit/zvd_config.hpp (or any
// bytes a test wants to put there).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace testkit {

using LogBytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kZvdSector = 512;

// One record: UID, first part, second part (the lengths are taken from the
// parts; a test that needs a lying length builds with zvd_record_raw).
LogBytes zvd_record(std::uint16_t uid, std::span<const std::uint8_t> first,
                    std::span<const std::uint8_t> data);
// A record whose header states n1 and n2 whatever the bytes that follow.
LogBytes zvd_record_raw(std::uint16_t uid, std::uint8_t n1, std::uint8_t n2,
                        std::span<const std::uint8_t> body);

// CAN frame record: time, identifier, flags (9-byte first part), data.
LogBytes can_record(std::uint16_t uid, std::uint32_t time, std::uint32_t id, std::uint8_t flags,
                    std::span<const std::uint8_t> data);
LogBytes can_record(std::uint16_t uid, std::uint32_t time, std::uint32_t id, std::uint8_t flags,
                    std::initializer_list<std::uint8_t> data);
// A sample of a logger channel: 4-byte time part, the value bytes.
LogBytes sample_record(std::uint16_t uid, std::uint32_t time, std::span<const std::uint8_t> data);
LogBytes sample_u32(std::uint16_t uid, std::uint32_t time, std::uint32_t value);
LogBytes sample_f32(std::uint16_t uid, std::uint32_t time, float value);
// A trigger event: 4-byte time part and one value byte.
LogBytes trigger_event(std::uint16_t uid, std::uint32_t time, std::uint8_t value);
// A pre-buffer chain record: the eight words as the logger writes them
// (logger sector numbers, not yet rebased).
LogBytes chain_record(std::uint16_t uid, const std::array<std::uint32_t, 8>& words);

// A sector holding the records, used length = their total size.
LogBytes zvd_sector(std::initializer_list<LogBytes> records);
LogBytes zvd_sector(std::span<const LogBytes> records);
// A sector with the given used length over the given content (bytes 2..),
// for damaged sectors; the content is cut or zero-padded to 510 bytes.
LogBytes zvd_sector_raw(std::uint16_t used, std::span<const std::uint8_t> content);

// The configuration area of a log around encoded blocks: their u32 byte
// count, the blocks, zero bytes up to the next sector boundary.
LogBytes config_area_of(std::span<const std::uint8_t> blocks);
// Byte strings one after the other.
LogBytes concat(std::initializer_list<LogBytes> parts);

// Packs records into as many sectors as they need, in order, each sector
// filled while the next record fits.
std::vector<LogBytes> pack_sectors(std::span<const LogBytes> records);

// A whole log: configuration area, sectors, optional incomplete tail.
class ZvdLogBuilder {
 public:
  explicit ZvdLogBuilder(LogBytes config_area) : config_area_(std::move(config_area)) {}

  ZvdLogBuilder& sector(LogBytes sector);
  ZvdLogBuilder& sectors(std::span<const LogBytes> sectors);
  // Records packed into sectors.
  ZvdLogBuilder& records(std::span<const LogBytes> records);
  // An all-zero sector.
  ZvdLogBuilder& zero_sector();
  // Bytes after the last whole sector (a file cut inside a sector).
  ZvdLogBuilder& tail(LogBytes bytes);

  // The file sector number the next sector will take.
  std::uint32_t next_file_sector() const;
  std::size_t sector_count() const { return sectors_.size(); }
  // Replaces the sector at a position (0 = first data sector).
  ZvdLogBuilder& replace(std::size_t index, LogBytes sector);

  LogBytes build() const;
  // Writes the log to a file and returns its path.
  std::filesystem::path write(const std::filesystem::path& file) const;

 private:
  LogBytes config_area_;
  std::vector<LogBytes> sectors_;
  LogBytes tail_;
};

}  // namespace testkit
