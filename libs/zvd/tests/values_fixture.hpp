#pragma once
// Small fixtures for the decoding tests: records and sectors as bytes, a
// configuration with a CAN bus, and a reader over it (a bare configuration
// for record-level tests, or a whole log opened from memory).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <vector>

#include "testkit/zvd_log.hpp"
#include "zvd/blocks.hpp"
#include "zvd/collectors.hpp"
#include "zvd/reader.hpp"
#include "zvd/zvd.hpp"

namespace values_fixture {

namespace blocks = ::zvd::blocks;
using Bytes = std::vector<std::uint8_t>;

// Records come from the shared ZVD log builders.
inline Bytes record(std::uint16_t uid, const Bytes& first, const Bytes& data) {
  return testkit::zvd_record(uid, first, data);
}

inline Bytes can_record(std::uint16_t uid, std::uint32_t time, std::uint32_t id, std::uint8_t flags,
                        const Bytes& data) {
  return testkit::can_record(uid, time, id, flags, std::span<const std::uint8_t>(data));
}

inline Bytes sample_record(std::uint16_t uid, std::uint32_t time, const Bytes& data) {
  return testkit::sample_record(uid, time, data);
}

// Time stamp and five bytes: the layout of CAN error and LIN frame records.
inline Bytes five_byte_record(std::uint16_t uid, std::uint32_t time,
                              std::array<std::uint8_t, 5> bytes, const Bytes& data) {
  Bytes first{static_cast<std::uint8_t>(time), static_cast<std::uint8_t>(time >> 8),
              static_cast<std::uint8_t>(time >> 16), static_cast<std::uint8_t>(time >> 24)};
  for (std::uint8_t b : bytes) first.push_back(b);
  return record(uid, first, data);
}

inline Bytes sector(std::initializer_list<Bytes> records) {
  Bytes s(2, 0);
  for (const Bytes& r : records) {
    for (std::uint8_t b : r) s.push_back(b);
  }
  if (s.size() > 512) throw std::invalid_argument("records do not fit one sector");
  const std::size_t used = s.size() - 2;
  s[0] = static_cast<std::uint8_t>(used);
  s[1] = static_cast<std::uint8_t>(used >> 8);
  s.resize(512, 0);
  return s;
}

inline blocks::ZvdConfig base_config(std::uint32_t precision = 10) {
  blocks::ConfigBlock cb = blocks::new_block(blocks::kConfigKind, 8, 0);
  (void)blocks::set_named(cb.props, "TimeStampPrecision", blocks::PropValue::u32(precision));
  blocks::Guid g{};
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>(1 + 7 * i);
  (void)blocks::set_named(cb.props, "GUID", blocks::PropValue::guid(g));
  return blocks::ZvdConfig(std::move(cb));
}

inline blocks::ConfigBlock& add(blocks::ZvdConfig& c, std::uint16_t kind, std::uint16_t uid) {
  if (!c.add_block(blocks::new_block(kind, 0, uid))) throw std::invalid_argument("duplicate uid");
  return *c.find_block(uid);
}

inline void set(blocks::ConfigBlock& b, const char* name, blocks::PropValue v) {
  (void)blocks::set_named(b.props, name, std::move(v));
}

// A reader over a configuration alone (no log data): what live decoding
// and record-level tests need.
inline zvd::reader::ZvdReader bare_reader(blocks::ZvdConfig config, double tick = 1e-5) {
  zvd::reader::ZvdReader r;
  r.block_bus = zvd::reader::build_uid_bus_table(config);
  r.config = std::move(config);
  r.tick = tick;
  return r;
}

// A whole log in memory: the configuration area, the sectors, a tail.
inline Bytes log_bytes(blocks::ZvdConfig config, std::span<const Bytes> sectors,
                       const Bytes& tail = {}) {
  auto area = zvd::zvd::encode_config(config, false);
  if (!area) throw std::runtime_error(area.error().text());
  Bytes out = *area;
  for (const Bytes& s : sectors) out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace values_fixture
