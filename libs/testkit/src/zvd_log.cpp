/*
 * Builds log images byte by byte for tests. Typed helpers put records together, zvd_sector and
 * pack_sectors place them in fixed-size sectors, and ZvdLogBuilder joins a config area, sectors
 * and a loose tail into one file. The checked functions throw when a length does not fit, while
 * the raw variants write whatever lengths they are given, so that a test can also make malformed
 * input.
 */
#include "testkit/zvd_log.hpp"

#include <bit>
#include <fstream>
#include <stdexcept>

namespace testkit {

namespace {

// Least significant byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void put_u32(LogBytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

LogBytes zvd_record(std::uint16_t uid, std::span<const std::uint8_t> first,
                    std::span<const std::uint8_t> data) {
  // Each part's length is stored in a single byte, so 255 is the most it can say.
  if (first.size() > 255 || data.size() > 255) throw std::invalid_argument("record part too long");
  LogBytes body;
  for (auto b : first) body.push_back(b);
  for (auto b : data) body.push_back(b);
  return zvd_record_raw(uid, static_cast<std::uint8_t>(first.size()),
                        static_cast<std::uint8_t>(data.size()), body);
}

// Writes a four byte head, with uid low byte first and then both lengths, followed by the body.
// The lengths are not compared with the body.
LogBytes zvd_record_raw(std::uint16_t uid, std::uint8_t n1, std::uint8_t n2,
                        std::span<const std::uint8_t> body) {
  LogBytes out{static_cast<std::uint8_t>(uid & 0xFF), static_cast<std::uint8_t>(uid >> 8), n1, n2};
  for (auto b : body) out.push_back(b);
  return out;
}

// The first part is 9 bytes: time, id and flags. With 8 data bytes the whole record takes 4 + 9 +
// 8 = 21 bytes.
LogBytes can_record(std::uint16_t uid, std::uint32_t time, std::uint32_t id, std::uint8_t flags,
                    std::span<const std::uint8_t> data) {
  LogBytes first;
  put_u32(first, time);
  put_u32(first, id);
  first.push_back(flags);
  return zvd_record(uid, first, data);
}

LogBytes can_record(std::uint16_t uid, std::uint32_t time, std::uint32_t id, std::uint8_t flags,
                    std::initializer_list<std::uint8_t> data) {
  return can_record(uid, time, id, flags, std::span<const std::uint8_t>(data.begin(), data.size()));
}

LogBytes sample_record(std::uint16_t uid, std::uint32_t time,
                       std::span<const std::uint8_t> data) {
  LogBytes first;
  put_u32(first, time);
  return zvd_record(uid, first, data);
}

LogBytes sample_u32(std::uint16_t uid, std::uint32_t time, std::uint32_t value) {
  LogBytes v;
  put_u32(v, value);
  return sample_record(uid, time, v);
}

// Stores the float's bit pattern, not its rounded value: 1.0f is 0x3F800000 and is written as 00
// 00 80 3F.
LogBytes sample_f32(std::uint16_t uid, std::uint32_t time, float value) {
  return sample_u32(uid, time, std::bit_cast<std::uint32_t>(value));
}

LogBytes trigger_event(std::uint16_t uid, std::uint32_t time, std::uint8_t value) {
  const std::uint8_t v[1] = {value};
  return sample_record(uid, time, v);
}

// The eight words fill a first part of 32 bytes, and the data part is empty.
LogBytes chain_record(std::uint16_t uid, const std::array<std::uint32_t, 8>& words) {
  LogBytes first;
  for (auto w : words) put_u32(first, w);
  return zvd_record(uid, first, {});
}

LogBytes zvd_sector(std::initializer_list<LogBytes> records) {
  return zvd_sector(std::span<const LogBytes>(records.begin(), records.size()));
}

LogBytes zvd_sector(std::span<const LogBytes> records) {
  LogBytes content;
  for (const auto& r : records) {
    for (auto b : r) content.push_back(b);
  }
  // Two bytes of each sector hold the count of used bytes, which leaves kZvdSector - 2 for
  // records.
  if (content.size() > kZvdSector - 2) throw std::invalid_argument("records overflow a sector");
  return zvd_sector_raw(static_cast<std::uint16_t>(content.size()), content);
}

// `used` is stored as given, even if it disagrees with the content. Content that does not fit is
// cut off, and unused space stays zero.
LogBytes zvd_sector_raw(std::uint16_t used, std::span<const std::uint8_t> content) {
  LogBytes out(kZvdSector, 0);
  out[0] = static_cast<std::uint8_t>(used & 0xFF);
  out[1] = static_cast<std::uint8_t>(used >> 8);
  for (std::size_t i = 0; i < content.size() && i + 2 < kZvdSector; ++i) out[i + 2] = content[i];
  return out;
}

LogBytes config_area_of(std::span<const std::uint8_t> blocks) {
  LogBytes out;
  // The count covers the blocks alone, not its own four bytes or the zeros that fill the last
  // sector.
  put_u32(out, static_cast<std::uint32_t>(blocks.size()));
  for (auto b : blocks) out.push_back(b);
  while (out.size() % kZvdSector != 0) out.push_back(0);
  return out;
}

LogBytes concat(std::initializer_list<LogBytes> parts) {
  LogBytes out;
  for (const auto& p : parts) {
    for (auto b : p) out.push_back(b);
  }
  return out;
}

// Fills sectors in order and never splits a record: one that does not fit in the space left starts
// the next sector. A record too big for an empty sector makes zvd_sector throw. An empty list
// gives no sectors.
std::vector<LogBytes> pack_sectors(std::span<const LogBytes> records) {
  std::vector<LogBytes> sectors;
  std::vector<LogBytes> current;
  std::size_t used = 0;
  for (const auto& r : records) {
    if (used + r.size() > kZvdSector - 2) {
      sectors.push_back(zvd_sector(current));
      current.clear();
      used = 0;
    }
    current.push_back(r);
    used += r.size();
  }
  // The last, partly filled sector still has to be written out.
  if (!current.empty()) sectors.push_back(zvd_sector(current));
  return sectors;
}

ZvdLogBuilder& ZvdLogBuilder::sector(LogBytes s) {
  // Forces the exact sector size, so a short sector is filled with zeros and a long one loses its
  // end.
  s.resize(kZvdSector, 0);
  sectors_.push_back(std::move(s));
  return *this;
}

ZvdLogBuilder& ZvdLogBuilder::sectors(std::span<const LogBytes> list) {
  for (const auto& s : list) sector(s);
  return *this;
}

ZvdLogBuilder& ZvdLogBuilder::records(std::span<const LogBytes> list) {
  return sectors(pack_sectors(list));
}

ZvdLogBuilder& ZvdLogBuilder::zero_sector() { return sector(LogBytes(kZvdSector, 0)); }

// Replaces any earlier tail. Its size is left alone, so the file can end in the middle of a
// sector.
ZvdLogBuilder& ZvdLogBuilder::tail(LogBytes bytes) {
  tail_ = std::move(bytes);
  return *this;
}

// The index, counted from the start of the file, that the next added sector will get. A config
// area of two sectors and three sectors added so far give 5; the tail is not counted.
std::uint32_t ZvdLogBuilder::next_file_sector() const {
  return static_cast<std::uint32_t>((config_area_.size() + kZvdSector - 1) / kZvdSector +
                                    sectors_.size());
}

// The index counts added sectors from 0, leaving out the config area; one past the end throws
// std::out_of_range.
ZvdLogBuilder& ZvdLogBuilder::replace(std::size_t index, LogBytes s) {
  s.resize(kZvdSector, 0);
  sectors_.at(index) = std::move(s);
  return *this;
}

LogBytes ZvdLogBuilder::build() const {
  LogBytes out = config_area_;
  for (const auto& s : sectors_) {
    for (auto b : s) out.push_back(b);
  }
  for (auto b : tail_) out.push_back(b);
  return out;
}

// Overwrites an existing file, and returns the path so that the call can be passed straight on.
std::filesystem::path ZvdLogBuilder::write(const std::filesystem::path& file) const {
  const LogBytes bytes = build();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

}  // namespace testkit
