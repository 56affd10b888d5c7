#pragma once
// A small ZVD log with every kind of bus record the BLF export writes (and
// some it passes over), built as bytes; and a reader of the BLF objects a
// file holds, for checking the export. The interop fixture program uses the
// same log.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "zvd/blocks.hpp"
#include "zvd/zvd.hpp"

namespace blf_records_fixture {

namespace blocks = ::zvd::blocks;
using Bytes = std::vector<std::uint8_t>;

inline void put_u32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// (Byte by byte: g++ 12 sees overflows that cannot happen in vector inserts
// after a braced start.)
inline Bytes record(std::uint16_t uid, const Bytes& first, const Bytes& data) {
  Bytes r;
  r.reserve(4 + first.size() + data.size());
  r.push_back(static_cast<std::uint8_t>(uid));
  r.push_back(static_cast<std::uint8_t>(uid >> 8));
  r.push_back(static_cast<std::uint8_t>(first.size()));
  r.push_back(static_cast<std::uint8_t>(data.size()));
  for (std::uint8_t b : first) r.push_back(b);
  for (std::uint8_t b : data) r.push_back(b);
  return r;
}

inline Bytes can(std::uint16_t uid, std::uint32_t time, std::uint32_t id, std::uint8_t flags, const Bytes& data) {
  Bytes first;
  put_u32(first, time);
  put_u32(first, id);
  first.push_back(flags);
  return record(uid, first, data);
}

// CAN error and LIN records: time stamp and five bytes.
inline Bytes five(std::uint16_t uid, std::uint32_t time, std::array<std::uint8_t, 5> bytes, const Bytes& data) {
  Bytes first;
  put_u32(first, time);
  for (std::uint8_t b : bytes) first.push_back(b);
  return record(uid, first, data);
}

inline Bytes sample(std::uint16_t uid, std::uint32_t time, const Bytes& data) {
  Bytes first;
  put_u32(first, time);
  return record(uid, first, data);
}

// Packs records into 512-byte sectors, each filled while the next fits.
inline std::vector<Bytes> sectors(const std::vector<Bytes>& records) {
  std::vector<Bytes> out;
  Bytes s(2, 0);
  auto close = [&] {
    const std::size_t used = s.size() - 2;
    s[0] = static_cast<std::uint8_t>(used);
    s[1] = static_cast<std::uint8_t>(used >> 8);
    s.resize(512, 0);
    out.push_back(s);
    s.assign(2, 0);
  };
  for (const Bytes& r : records) {
    if (s.size() + r.size() > 512) close();
    s.insert(s.end(), r.begin(), r.end());
  }
  if (s.size() > 2) close();
  return out;
}

// UIDs of the sample log's blocks.
inline constexpr std::uint16_t kCanBus0 = 1, kCanMessage0 = 2, kCanError0 = 3, kLinBus1 = 4, kLinMessage1 = 5,
                                kCanBus2 = 6, kCanMessage2 = 7, kAdc = 8, kTrigger = 9;

// Time-stamp precision of the sample log: 10 microseconds per count.
inline constexpr std::uint32_t kPrecision = 10;

inline blocks::ZvdConfig sample_config() {
  blocks::ConfigBlock cb = blocks::new_block(blocks::kConfigKind, 8, 0);
  (void)blocks::set_named(cb.props, "TimeStampPrecision", blocks::PropValue::u32(kPrecision));
  blocks::Guid g{};
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>(3 + 5 * i);
  (void)blocks::set_named(cb.props, "GUID", blocks::PropValue::guid(g));
  blocks::ZvdConfig config(std::move(cb));
  auto add = [&config](std::uint16_t kind, std::uint16_t uid) -> blocks::ConfigBlock& {
    if (!config.add_block(blocks::new_block(kind, 0, uid))) throw std::invalid_argument("duplicate uid");
    return *config.find_block(uid);
  };
  auto set = [](blocks::ConfigBlock& b, const char* name, blocks::PropValue v) {
    (void)blocks::set_named(b.props, name, std::move(v));
  };
  auto& bus0 = add(2, kCanBus0);
  set(bus0, "PhysicalNumber", blocks::PropValue::u8(0));
  set(bus0, "Type", blocks::PropValue::u8(1));  // a CAN FD interface
  set(add(3, kCanMessage0), "InterfaceUID", blocks::PropValue::u16(kCanBus0));
  set(add(15, kCanError0), "InterfaceID", blocks::PropValue::u16(kCanBus0));
  auto& lin = add(32, kLinBus1);
  set(lin, "PhysicalNumber", blocks::PropValue::u8(1));
  set(add(33, kLinMessage1), "InterfaceID", blocks::PropValue::u16(kLinBus1));
  auto& bus2 = add(2, kCanBus2);
  set(bus2, "PhysicalNumber", blocks::PropValue::u8(2));
  set(bus2, "Type", blocks::PropValue::u8(1));
  set(add(3, kCanMessage2), "InterfaceUID", blocks::PropValue::u16(kCanBus2));
  add(10, kAdc);
  add(18, kTrigger);
  return config;
}

inline Bytes log_bytes(blocks::ZvdConfig config, const std::vector<Bytes>& records) {
  auto area = zvd::zvd::encode_config(config, false);
  if (!area) throw std::runtime_error(area.error().text());
  Bytes out = *area;
  for (const Bytes& s : sectors(records)) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// CAN frame flag bits of the records.
inline constexpr std::uint8_t kExt = 0x01, kRemote = 0x02, kFd = 0x04, kBrs = 0x08, kTx = 0x10;

// The sample log's records, in time order from count 1000 (the log's first
// count, so its frames start at 0 s); 1 count is 10 us.
inline std::vector<Bytes> sample_records() {
  Bytes eight = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87};
  Bytes twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(static_cast<std::uint8_t>(0xA0 + i));
  return {
      can(kCanMessage0, 1000, 0x123, 0, {0x01, 0x02}),
      can(kCanMessage2, 1100, 0x18FEF100, kExt | kTx, eight),
      can(kCanMessage0, 1250, 0x456, kFd | kBrs, twelve),
      can(kCanMessage2, 1300, 0x7FF, kFd | kTx, {0xDE, 0xAD, 0xBE, 0xEF, 0x42}),
      can(kCanMessage0, 1400, 0x321, kRemote, {}),
      // Flag bit 1 set; a CRC error (4) and a form error (2).
      five(kCanError0, 1500, {0x02, 4, 2, 7, 0}, {}),
      // LIN: identifier, flags (bit 2 checksum error, bit 3 not sent, bit 1
      // no response data).
      five(kLinMessage1, 1600, {0x21, 0x00, 0, 0, 0}, {0x11, 0x22, 0x33}),
      five(kLinMessage1, 1700, {0x22, 0x04, 0, 0, 0}, {0x44, 0x55}),
      five(kLinMessage1, 1800, {0x23, 0x08, 0, 0, 0}, {}),
      five(kLinMessage1, 1900, {0x24, 0x02, 0, 0, 0}, {0x66}),
      sample(kAdc, 2000, {0x00, 0x00, 0x80, 0x3F}),
      sample(kTrigger, 2100, {0x01}),
      can(kCanMessage0, 2200, 0x1FFFFFFF, kExt, {0xFF}),
  };
}

inline Bytes sample_log() { return log_bytes(sample_config(), sample_records()); }

// --- Reading objects back -------------------------------------------------

inline std::uint64_t le(const Bytes& d, std::size_t at, int n) {
  if (at + static_cast<std::size_t>(n) > d.size()) throw std::out_of_range("BLF field beyond the data");
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | d[at + static_cast<std::size_t>(i)];
  return v;
}

struct Object {
  std::uint32_t type = 0;
  std::uint16_t version = 0;
  std::uint64_t time_ns = 0;
  Bytes body;    // after the 32-byte object header
  std::size_t padding = 0;
};

struct BlfFile {
  std::uint64_t file_size = 0;
  std::uint64_t uncompressed = 0;
  std::uint32_t count = 0;
  std::array<std::uint16_t, 8> start{};
  std::array<std::uint16_t, 8> last{};
  std::vector<Object> objects;
  std::size_t containers = 0;
};

inline BlfFile read_blf(const Bytes& file) {
  BlfFile out;
  if (file.size() < 144 || std::string(file.begin(), file.begin() + 4) != "LOGG")
    throw std::runtime_error("not a BLF file");
  out.file_size = le(file, 16, 8);
  out.uncompressed = le(file, 24, 8);
  out.count = static_cast<std::uint32_t>(le(file, 32, 4));
  for (std::size_t i = 0; i < 8; ++i) {
    out.start[i] = static_cast<std::uint16_t>(le(file, 40 + 2 * i, 2));
    out.last[i] = static_cast<std::uint16_t>(le(file, 56 + 2 * i, 2));
  }
  Bytes inner;
  std::size_t pos = 144;
  while (pos < file.size()) {
    if (le(file, pos + 12, 4) != 10) throw std::runtime_error("not a container");
    const std::size_t n = static_cast<std::size_t>(le(file, pos + 8, 4)) - 32;
    Bytes data(static_cast<std::size_t>(le(file, pos + 24, 8)));
    uLongf dlen = static_cast<uLongf>(data.size());
    if (uncompress(data.data(), &dlen, file.data() + pos + 32, static_cast<uLong>(n)) != Z_OK || dlen != data.size())
      throw std::runtime_error("container does not inflate");
    inner.insert(inner.end(), data.begin(), data.end());
    pos += 32 + n + n % 4;
    ++out.containers;
  }
  std::size_t at = 0;
  while (at < inner.size()) {
    if (std::string(inner.begin() + static_cast<std::ptrdiff_t>(at), inner.begin() + static_cast<std::ptrdiff_t>(at) + 4) !=
        "LOBJ")
      throw std::runtime_error("not an object at " + std::to_string(at));
    Object o;
    const auto size = static_cast<std::size_t>(le(inner, at + 8, 4));
    o.type = static_cast<std::uint32_t>(le(inner, at + 12, 4));
    o.version = static_cast<std::uint16_t>(le(inner, at + 22, 2));
    o.time_ns = le(inner, at + 24, 8);
    o.body.assign(inner.begin() + static_cast<std::ptrdiff_t>(at + 32), inner.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    // Padding: zero bytes up to the next object (none in an unpadded file).
    while (at < inner.size() && inner[at] == 0 && o.padding < 3) {
      ++at;
      ++o.padding;
    }
    out.objects.push_back(std::move(o));
  }
  return out;
}

}  // namespace blf_records_fixture
