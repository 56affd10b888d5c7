#pragma once
// A configuration that uses every block kind at its newest schema version,
// with values away from the defaults: odd floats, negative numbers, texts
// that need escaping, enumeration bytes that name no item, lists and groups
// of several rows. Used by the round-trip tests and the schema interop check.

#include <zvd/blocks.hpp>
#include <zvd/blocks/schema.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace zvd_test {

using zvd::blocks::ConfigBlock;
using zvd::blocks::Mode;
using zvd::blocks::PropValue;

inline bool counts_something(const zvd::blocks::PropertyList& list, std::size_t index) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& p = list[i];
    if (i != index && p.count.kind == zvd::blocks::CountRef::Kind::Property && p.count.value == index) {
      return true;
    }
    if (i != index && p.lengths_link && *p.lengths_link == index) return true;
  }
  return false;
}

// A deterministic value of the declared kind, different for each seed.
inline PropValue sample_value(std::uint8_t kind, std::uint32_t seed) {
  namespace b = zvd::blocks;
  static const float kFloats[] = {0.1f, -3.75f, 1e-20f, 3.4028235e38f, 16777216.0f,
                                  1.17549435e-38f, 1e-45f, 123456.79f, -0.0f, 2.5e-7f};
  static const double kDoubles[] = {0.1, 0.1 + 0.2, -1e300, 5e-324, 16777217.0,
                                    2.0 / 3.0, 1e15, -2.5e-7, 123456789.125, 1e-5};
  switch (kind) {
    case b::kU8: return PropValue::u8(static_cast<std::uint8_t>(1 + seed * 37 % 250));
    case b::kU16: return PropValue::u16(static_cast<std::uint16_t>(1000 + seed * 7919 % 60000));
    case b::kU32: return PropValue::u32(4000000000u - seed * 104729u);
    case b::kI32: return PropValue::i32(-2000000000 + static_cast<std::int32_t>(seed * 7777));
    case b::kF32: return PropValue::f32(kFloats[seed % 10]);
    case b::kF64: return PropValue::f64(kDoubles[seed % 10]);
    case b::kBool: return PropValue::boolean(seed % 3 != 0);
    case b::kGuid: {
      b::Guid g{};
      for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>(seed * 13 + i * 29 + 1);
      return PropValue::guid(g);
    }
    case b::kIpv4:
      return PropValue::ipv4({10, static_cast<std::uint8_t>(seed), static_cast<std::uint8_t>(seed * 3), 254});
    case b::kText: {
      static const char* kTexts[] = {"Engine & <bus> \"one\"", " lead and trail ", "tab\there",
                                     "line\nbreak", "it's 100% > 99", "x"};
      return PropValue::text(std::string(kTexts[seed % 6]) + std::to_string(seed));
    }
    default: {
      const auto items = b::schema::enum_items(kind);
      // Every seventh value is a byte no item names; it is still valid.
      if (seed % 7 == 3 || items.empty()) return PropValue::enumeration(200, kind);
      return PropValue::enumeration(items[seed % items.size()].value, kind);
    }
  }
}

// Sets every property of the block that nothing else sets (count properties
// follow their lists and texts).
inline void fill_block(ConfigBlock& block, std::uint32_t seed) {
  namespace b = zvd::blocks;
  for (std::size_t i = 0; i < block.props.size(); ++i) {
    if (counts_something(block.props, i)) continue;
    const auto& p = block.props[i];
    const std::uint32_t s = seed * 101 + static_cast<std::uint32_t>(i);
    PropValue v;
    switch (p.mode) {
      case Mode::Scalar:
        v = sample_value(p.kind, s);
        if (p.default_value && v == *p.default_value) v = sample_value(p.kind, s + 1);
        break;
      case Mode::List: {
        b::ValueList items;
        for (std::uint32_t k = 0; k < 3; ++k) items.push_back(sample_value(p.kind, s + k));
        v = PropValue::list(std::move(items));
        break;
      }
      case Mode::TextList:
        v = PropValue::text_list({"seed.key", "", "unlock_" + std::to_string(s)});
        break;
    }
    (void)b::set_value(block.props, i, std::move(v));
  }
}

// The configuration block, the four single-instance blocks and one or two
// blocks of every other kind, grouped by kind so that the XML form keeps
// their order.
inline zvd::blocks::ZvdConfig sample_config() {
  namespace b = zvd::blocks;
  b::ZvdConfig config;
  fill_block(config.config_block, 1);
  std::uint16_t uid = 100;
  for (std::uint16_t kind = 2; kind <= b::schema::kKindCount; ++kind) {
    const int copies = kind == 3 || kind == 4 ? 2 : 1;
    for (int c = 0; c < copies; ++c) {
      ConfigBlock block = b::new_block(kind, 0, uid++);
      fill_block(block, kind * 10u + static_cast<std::uint32_t>(c));
      (void)config.add_block(std::move(block));
    }
  }
  return config;
}

}  // namespace zvd_test
