#pragma once
// Small logger configurations for ZVD log fixtures, made through the
// configuration model and encoded by the library's own encoder. Header-only:
// only tests that link the zvd library include it.

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "testkit/zvd_log.hpp"
#include "zvd/blocks.hpp"
#include "zvd/zvd.hpp"

namespace testkit::zvd_config {

namespace blocks = ::zvd::blocks;

inline blocks::Guid guid_of(std::uint8_t seed) {
  blocks::Guid g{};
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>(seed + i * 7);
  return g;
}

// A configuration block with the precision (µs per tick) and a GUID made
// from `seed` (16 zero bytes when seed is 0), and no other blocks.
inline blocks::ZvdConfig log_config(std::uint32_t precision = 10, std::uint8_t seed = 1) {
  blocks::ConfigBlock cb = blocks::new_block(blocks::kConfigKind, 8, 0);
  (void)blocks::set_named(cb.props, "TimeStampPrecision", blocks::PropValue::u32(precision));
  blocks::Guid g = seed == 0 ? blocks::Guid{} : guid_of(seed);
  (void)blocks::set_named(cb.props, "GUID", blocks::PropValue::guid(g));
  return blocks::ZvdConfig(std::move(cb));
}

inline blocks::ConfigBlock& add(blocks::ZvdConfig& config, std::uint16_t kind, std::uint16_t uid) {
  if (!config.add_block(blocks::new_block(kind, 0, uid))) {
    throw std::invalid_argument("duplicate fixture block id");
  }
  return *config.find_block(uid);
}

inline void set(blocks::ConfigBlock& b, const char* name, blocks::PropValue v) {
  (void)blocks::set_named(b.props, name, std::move(v));
}

// A CAN interface on a physical bus; `type` 0 is a classic-only interface.
inline blocks::ConfigBlock& can_interface(blocks::ZvdConfig& c, std::uint16_t uid,
                                          std::uint8_t physical,
                                          std::optional<std::uint8_t> type = std::nullopt) {
  auto& b = add(c, 2, uid);
  set(b, "PhysicalNumber", blocks::PropValue::u8(physical));
  if (type) set(b, "Type", blocks::PropValue::u8(*type));
  return b;
}

inline blocks::ConfigBlock& can_message(blocks::ZvdConfig& c, std::uint16_t uid,
                                        std::uint16_t interface_uid) {
  auto& b = add(c, 3, uid);
  set(b, "InterfaceUID", blocks::PropValue::u16(interface_uid));
  return b;
}

inline blocks::ConfigBlock& trigger(blocks::ZvdConfig& c, std::uint16_t uid) {
  return add(c, 18, uid);
}

// A logger channel of any sample-carrying kind (ADC 10 by default).
inline blocks::ConfigBlock& channel(blocks::ZvdConfig& c, std::uint16_t uid,
                                    std::uint16_t kind = 10) {
  return add(c, kind, uid);
}

// An accelerometer (24) or gyroscope (25) axis with its range.
inline blocks::ConfigBlock& imu_axis(blocks::ZvdConfig& c, std::uint16_t uid, float low,
                                     float high, std::uint16_t kind = 24) {
  auto& b = add(c, kind, uid);
  set(b, "RangeLow", blocks::PropValue::f32(low));
  set(b, "RangeHi", blocks::PropValue::f32(high));
  return b;
}

// The configuration area at the head of a log.
inline LogBytes config_area(blocks::ZvdConfig config) {
  auto bytes = ::zvd::zvd::encode_config(config, false);
  if (!bytes) throw std::runtime_error("fixture configuration does not encode: " + bytes.error().text());
  return *bytes;
}

}  // namespace testkit::zvd_config
