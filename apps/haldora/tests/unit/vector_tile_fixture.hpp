/*
 * Builds the tile in nested length-prefixed buffers. encode_tile puts each result of encode_layer
 * into field 3, and encode_layer does the same with its features, keys and values. Tags are given
 * as plain names and values. The index tables that the format wants are collected while the
 * features are written, so they can only be written after them.
 */
#pragma once
// Vector tiles written by hand for the renderer's and the labels' tests:
// layers of features with their tags and geometry in tile units, encoded in
// the wire format the reader reads.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vtfix {

using Buf = std::vector<std::uint8_t>;
using Value = std::variant<std::string, double, bool>;

// Sends seven bits at a time, lowest first, with the top bit set on each byte but the last. 300
// becomes 0xAC 0x02.
inline void varint(Buf& b, std::uint64_t v) {
  while (v >= 0x80) {
    b.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void bytes_field(Buf& b, std::uint32_t field, const Buf& payload) {
  varint(b, (std::uint64_t{field} << 3) | 2);
  varint(b, payload.size());
  b.insert(b.end(), payload.begin(), payload.end());
}
// Folds the sign into bit 0 so that small negative steps stay short: 0, -1, 1, -2 become 0, 1, 2,
// 3.
inline std::uint32_t zigzag(std::int32_t v) {
  return (static_cast<std::uint32_t>(v) << 1) ^ static_cast<std::uint32_t>(v >> 31);
}

struct Pt {
  int x = 0;
  int y = 0;
};

enum class Kind : std::uint8_t { Point = 1, Line = 2, Polygon = 3 };

struct Feature {
  Kind kind = Kind::Line;
  std::vector<std::pair<std::string, Value>> tags;
  std::vector<std::vector<Pt>> parts;  // polygons: rings, closed by ClosePath
};

struct Layer {
  std::string name;
  std::vector<Feature> features;
  std::uint32_t extent = 4096;
};

inline Buf encode_layer(const Layer& layer) {
  std::vector<std::string> keys;
  std::vector<Value> values;
  // Gives an equal item its first index again, so a repeated key or value is stored once. Variants
  // compare by alternative too, so true and 1.0 get separate entries.
  auto index_of = [](auto& list, const auto& item) {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i] == item) return static_cast<std::uint32_t>(i);
    list.push_back(item);
    return static_cast<std::uint32_t>(list.size() - 1);
  };
  Buf out;
  bytes_field(out, 1, Buf(layer.name.begin(), layer.name.end()));
  for (const Feature& f : layer.features) {
    Buf fb;
    Buf tags;
    for (const auto& [k, v] : f.tags) {
      varint(tags, index_of(keys, k));
      varint(tags, index_of(values, v));
    }
    bytes_field(fb, 2, tags);
    varint(fb, 3 << 3);
    varint(fb, static_cast<std::uint64_t>(f.kind));
    Buf g;
    // The cursor starts at the origin for each feature but runs on through its parts: a second
    // part is written relative to the last point of the first.
    int cx = 0;
    int cy = 0;
    for (const auto& part : f.parts) {
      if (part.empty()) continue;
      varint(g, (1 << 3) | 1);
      varint(g, zigzag(part[0].x - cx));
      varint(g, zigzag(part[0].y - cy));
      cx = part[0].x;
      cy = part[0].y;
      if (part.size() > 1) {
        // The count is of the points after the first: three points give (2 << 3) | 2 = 18.
        varint(g, (static_cast<std::uint64_t>(part.size() - 1) << 3) | 2);
        for (std::size_t i = 1; i < part.size(); ++i) {
          varint(g, zigzag(part[i].x - cx));
          varint(g, zigzag(part[i].y - cy));
          cx = part[i].x;
          cy = part[i].y;
        }
      }
      // ClosePath adds no point and leaves the cursor alone, so a ring is listed without repeating
      // its first point.
      if (f.kind == Kind::Polygon) varint(g, (1 << 3) | 7);
    }
    bytes_field(fb, 4, g);
    bytes_field(out, 2, fb);
  }
  for (const auto& k : keys) bytes_field(out, 3, Buf(k.begin(), k.end()));
  for (const auto& v : values) {
    Buf vb;
    if (const auto* s = std::get_if<std::string>(&v)) {
      bytes_field(vb, 1, Buf(s->begin(), s->end()));
    } else if (const auto* d = std::get_if<double>(&v)) {
      varint(vb, (3 << 3) | 1);
      std::uint64_t raw;
      static_assert(sizeof raw == sizeof *d);
      __builtin_memcpy(&raw, d, sizeof raw);
      // Shifting puts the low byte first, as the wire wants, whatever the host's byte order.
      for (int i = 0; i < 8; ++i) vb.push_back(static_cast<std::uint8_t>(raw >> (8 * i)));
    } else {
      varint(vb, 7 << 3);
      varint(vb, std::get<bool>(v) ? 1 : 0);
    }
    bytes_field(out, 4, vb);
  }
  varint(out, 5 << 3);
  varint(out, layer.extent);
  return out;
}

inline Buf encode_tile(const std::vector<Layer>& layers) {
  Buf tile;
  for (const Layer& l : layers) bytes_field(tile, 3, encode_layer(l));
  return tile;
}

}  // namespace vtfix
