/*
 * Turns the inflated bytes of one vector tile into layers, features, keys and values in memory.
 * decode_tile walks the top-level fields with read_field and hands each layer's slice to
 * decode_layer, which in turn uses decode_feature and decode_value on nested slices, each level
 * with its own cursor. The first malformed field ends the whole decode with an error, so a caller
 * gets a complete tile or none. Geometry and tags stay as plain number lists: decode_geometry
 * turns the commands into points, and feature_attribute resolves a feature's tags against its
 * layer when a drawing pass asks.
 */
#include "vector_map/reader.hpp"

#include <bit>
#include <cstring>

namespace haldora::vector_map::reader {
namespace {

const std::string kCutShort = "vector tile: cut short";
const std::string kBadNumber = "vector tile: bad number";

std::unexpected<std::string> fail(const std::string& text) { return std::unexpected(text); }

// Invalid sequences become U+FFFD, one for each maximal invalid prefix.
std::string utf8_text(Bytes b) {
  const auto* p = b.data();
  const std::size_t n = b.size();
  std::string out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // `len` stays 0 for bytes that cannot start a sequence: 80 to C1 and F5 to FF. `lo` and `hi`
    // narrow the second byte alone: E0 and F0 refuse overlong forms, ED refuses surrogates and F4
    // refuses anything above U+10FFFF.
    std::size_t len = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // Counts the lead byte and the continuation bytes that fit. E2 82 41 gives good = 2 of len =
    // 3: one U+FFFD stands for E2 82, and 41 is read afresh as "A".
    std::size_t good = len == 0 ? 0 : 1;
    if (len != 0) {
      for (std::size_t k = 1; k < len && i + k < n; ++k) {
        const std::uint8_t t = p[i + k];
        const std::uint8_t l = k == 1 ? lo : 0x80;
        const std::uint8_t h = k == 1 ? hi : 0xBF;
        if (t < l || t > h) break;
        ++good;
      }
    }
    if (len != 0 && good == len) {
      out.append(reinterpret_cast<const char*>(p + i), len);
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += good == 0 ? 1 : good;
    }
  }
  return out;
}

// Reads the first sizeof(T) bytes without a length check, so decode_value tests the slice size
// before each call.
template <typename T>
T little_endian(Bytes b) {
  T v;
  std::uint8_t raw[sizeof(T)];
  for (std::size_t k = 0; k < sizeof(T); ++k) raw[k] = b[k];
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t k = 0; k < sizeof(T) / 2; ++k) std::swap(raw[k], raw[sizeof(T) - 1 - k]);
  }
  std::memcpy(&v, raw, sizeof(T));
  return v;
}

// A field whose kind does not match its number is skipped, and a later matching field replaces an
// earlier one. A message with none of the known fields yields false. All numbers become doubles,
// so integers beyond 2^53 may lose their lowest digits.
std::expected<TileValue, std::string> decode_value(Bytes message) {
  TileReader r{message};
  TileValue value = false;
  for (;;) {
    auto field = read_field(r);
    if (!field) return std::unexpected(std::move(field.error()));
    if (!*field) break;
    const RawField& f = **field;
    switch (f.number) {
      case 1:
        if (f.kind == FieldKind::Bytes) value = utf8_text(f.slice);
        break;
      case 2:
        if (f.kind == FieldKind::Fixed && f.slice.size() == 4) value = static_cast<double>(little_endian<float>(f.slice));
        break;
      case 3:
        if (f.kind == FieldKind::Fixed && f.slice.size() == 8) value = little_endian<double>(f.slice);
        break;
      case 4:
        // A negative number arrives as its 64-bit two's complement pattern; the signed cast
        // restores it before the conversion to double.
        if (f.kind == FieldKind::Varint) value = static_cast<double>(static_cast<std::int64_t>(f.varint));
        break;
      case 5:
        if (f.kind == FieldKind::Varint) value = static_cast<double>(f.varint);
        break;
      case 6:
        if (f.kind == FieldKind::Varint) {
          // Zigzag: the lowest bit holds the sign. 3 gives 1 ^ -1 = -2, and 4 gives 2 ^ 0 = 2.
          const std::int64_t v = static_cast<std::int64_t>(f.varint >> 1) ^ -static_cast<std::int64_t>(f.varint & 1);
          value = static_cast<double>(v);
        }
        break;
      case 7:
        if (f.kind == FieldKind::Varint) value = f.varint != 0;
        break;
      default: break;
    }
  }
  return value;
}

// Unknown fields need no handling here, because read_field has already moved past their payload.
// The tags are not checked against the layer, whose keys and values may come later in the message.
std::expected<TileFeature, std::string> decode_feature(Bytes message) {
  TileReader r{message};
  TileFeature feature;
  for (;;) {
    auto field = read_field(r);
    if (!field) return std::unexpected(std::move(field.error()));
    if (!*field) break;
    const RawField& f = **field;
    if (f.number == 2 && f.kind == FieldKind::Bytes) {
      auto tags = read_packed_u32(f.slice);
      if (!tags) return std::unexpected(std::move(tags.error()));
      feature.tags = std::move(*tags);
    } else if (f.number == 3 && f.kind == FieldKind::Varint) {
      feature.type = f.varint == 1   ? GeometryType::Point
                     : f.varint == 2 ? GeometryType::LineString
                     : f.varint == 3 ? GeometryType::Polygon
                                     : GeometryType::Other;
    } else if (f.number == 4 && f.kind == FieldKind::Bytes) {
      auto words = read_packed_u32(f.slice);
      if (!words) return std::unexpected(std::move(words.error()));
      feature.geometry = std::move(*words);
    }
  }
  return feature;
}

// Keys and values are stored in order of arrival, since that position is the index a feature's
// tags refer to. Dropping or sorting entries would attach wrong attributes.
std::expected<TileLayer, std::string> decode_layer(Bytes message) {
  TileReader r{message};
  TileLayer layer;
  for (;;) {
    auto field = read_field(r);
    if (!field) return std::unexpected(std::move(field.error()));
    if (!*field) break;
    const RawField& f = **field;
    if (f.kind == FieldKind::Bytes) {
      if (f.number == 1) {
        layer.name = utf8_text(f.slice);
      } else if (f.number == 2) {
        auto feature = decode_feature(f.slice);
        if (!feature) return std::unexpected(std::move(feature.error()));
        layer.features.push_back(std::move(*feature));
      } else if (f.number == 3) {
        layer.keys.push_back(utf8_text(f.slice));
      } else if (f.number == 4) {
        auto value = decode_value(f.slice);
        if (!value) return std::unexpected(std::move(value.error()));
        layer.values.push_back(std::move(*value));
      }
    } else if (f.number == 5 && f.kind == FieldKind::Varint) {
      // The low 32 bits are the extent; when they are 0 (2^32 included)
      // the default stays, so that no later scale divides by zero.
      const auto extent = static_cast<std::uint32_t>(f.varint);
      if (extent != 0) layer.extent = extent;
    }
  }
  return layer;
}

}  // namespace

// Each byte gives seven bits, lowest group first, and its top bit says that another follows: AC 02
// is 44 + (2 << 7) = 300.
std::expected<std::uint64_t, std::string> read_varint(TileReader& reader) {
  const std::uint8_t* p = reader.bytes.data();
  const std::size_t n = reader.bytes.size();
  std::size_t pos = reader.position;
  std::uint64_t value = 0;
  for (int k = 0; k < 10; ++k) {
    if (pos >= n) {
      reader.position = pos;
      return fail(kCutShort);
    }
    const std::uint8_t b = p[pos++];
    // Nine bytes have filled 63 bits, so the tenth can add just bit 63. A continuation bit here
    // would make the number longer than 64 bits allow and is refused.
    if (k == 9) {
      reader.position = pos;
      if (b & 0x80) return fail(kBadNumber);
      return value | (static_cast<std::uint64_t>(b & 1) << 63);
    }
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
    if (!(b & 0x80)) {
      reader.position = pos;
      return value;
    }
  }
  return fail(kBadNumber);  // not reached: the tenth byte returns
}

std::expected<Bytes, std::string> read_bytes(TileReader& reader, std::uint64_t length) {
  const std::size_t size = reader.bytes.size();
  // The length comes from the tile and can be any 64-bit number. Comparing it with what remains,
  // instead of adding it to the position, cannot overflow; the first test keeps the subtraction
  // from wrapping.
  if (reader.position > size || length > size - reader.position) return fail(kCutShort);
  const Bytes slice = reader.bytes.subspan(reader.position, static_cast<std::size_t>(length));
  reader.position += static_cast<std::size_t>(length);
  return slice;
}

// Three outcomes: an error, an empty optional at a clean end, or one field with the cursor just
// after it. Callers loop until the empty optional, so the end must fall between two fields; bytes
// that stop inside one are an error.
std::expected<std::optional<RawField>, std::string> read_field(TileReader& reader) {
  if (reader.position >= reader.bytes.size()) return std::optional<RawField>{};
  auto key = read_varint(reader);
  if (!key) return std::unexpected(std::move(key.error()));
  RawField field;
  // The key packs the field number above three bits of wire type: 0x1A is 26, so number 3 and wire
  // type 2, which is how a layer appears in the tile.
  field.number = static_cast<std::uint32_t>(*key >> 3);
  const unsigned wire = static_cast<unsigned>(*key & 7);
  switch (wire) {
    case 0: {
      auto v = read_varint(reader);
      if (!v) return std::unexpected(std::move(v.error()));
      field.kind = FieldKind::Varint;
      field.varint = *v;
      break;
    }
    case 1:
    case 5: {
      auto slice = read_bytes(reader, wire == 1 ? 8 : 4);
      if (!slice) return std::unexpected(std::move(slice.error()));
      field.kind = FieldKind::Fixed;
      field.slice = *slice;
      break;
    }
    case 2: {
      auto length = read_varint(reader);
      if (!length) return std::unexpected(std::move(length.error()));
      auto slice = read_bytes(reader, *length);
      if (!slice) return std::unexpected(std::move(slice.error()));
      field.kind = FieldKind::Bytes;
      field.slice = *slice;
      break;
    }
    // Without a known wire type the payload's length is unknown and the next field cannot be
    // found, so the read fails instead of skipping.
    default: return std::unexpected("vector tile: wire type " + std::to_string(wire));
  }
  return std::optional<RawField>(field);
}

std::expected<std::vector<std::uint32_t>, std::string> read_packed_u32(Bytes payload) {
  std::vector<std::uint32_t> out;
  // Every value takes at least one byte: this never grows while reading.
  out.reserve(payload.size());
  // The cursor covers this payload alone, so a number cut off at its end is an error and cannot
  // run into the next field.
  TileReader r{payload};
  const std::uint8_t* p = payload.data();
  const std::size_t n = payload.size();
  while (r.position < n) {
    // One-byte values are most of a geometry.
    if (!(p[r.position] & 0x80)) {
      out.push_back(p[r.position++]);
      continue;
    }
    auto v = read_varint(r);
    if (!v) return std::unexpected(std::move(v.error()));
    out.push_back(static_cast<std::uint32_t>(*v));
  }
  return out;
}

// Empty input gives a tile without layers, not an error. Texts and number lists are copied on the
// way, so the result does not refer to `bytes` and may outlive them.
std::expected<std::shared_ptr<const VectorTile>, std::string> decode_tile(Bytes bytes) {
  auto tile = std::make_shared<VectorTile>();
  TileReader r{bytes};
  for (;;) {
    auto field = read_field(r);
    if (!field) return std::unexpected(std::move(field.error()));
    if (!*field) break;
    const RawField& f = **field;
    if (f.number != 3 || f.kind != FieldKind::Bytes) continue;
    auto layer = decode_layer(f.slice);
    if (!layer) return std::unexpected(std::move(layer.error()));
    tile->layers.push_back(std::move(*layer));
  }
  return std::shared_ptr<const VectorTile>(std::move(tile));
}

// The words 9, 4, 4, 18, 0, 16, 16, 0, 15 move to (2, 2), draw lines to (2, 10) and (10, 10), and
// close back to (2, 2).
Geometry decode_geometry(std::span<const std::uint32_t> words) {
  Geometry parts;
  std::vector<GeometryPoint> part;
  // Unsigned: the deltas wrap around like the signed 32-bit cursor would.
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  auto zigzag = [](std::uint32_t n) { return (n >> 1) ^ (0u - (n & 1u)); };
  auto point = [&] { return GeometryPoint{static_cast<float>(static_cast<std::int32_t>(x)),
                                          static_cast<float>(static_cast<std::int32_t>(y))}; };
  // Empty parts are not stored, so every part in the result has a first point; feature_path relies
  // on that. The clear() gives the moved-from vector a known empty state.
  auto finish = [&] {
    if (!part.empty()) parts.push_back(std::move(part));
    part.clear();
  };
  const std::size_t n = words.size();
  std::size_t i = 0;
  while (i < n) {
    // The low three bits are the command, the other 29 its repeat count: 18 is command 2, twice.
    const std::uint32_t id = words[i] & 7;
    const std::uint32_t count = words[i] >> 3;
    if ((id == 1 || id == 2) && count == 0) {
      ++i;
      continue;
    }
    if (id == 1) {
      if (n - i - 1 < 2) {
        ++i;
        continue;
      }
      ++i;
      // The count may claim far more points than there are words, so the remaining pairs bound the
      // loop too. Finishing before each point gives a run of MoveTo points one part each.
      for (std::uint32_t k = 0; k < count && n - i >= 2; ++k) {
        x += zigzag(words[i]);
        y += zigzag(words[i + 1]);
        i += 2;
        finish();
        part.push_back(point());
      }
    } else if (id == 2) {
      ++i;
      for (std::uint32_t k = 0; k < count && n - i >= 2; ++k) {
        x += zigzag(words[i]);
        y += zigzag(words[i + 1]);
        i += 2;
        part.push_back(point());
      }
    } else if (id == 7) {
      // Repeats the first point but leaves the cursor where it was: the next delta counts from the
      // last drawn vertex, not from the ring's start.
      if (!part.empty()) part.push_back(part.front());
      ++i;
    } else {
      break;
    }
  }
  finish();
  return parts;
}

// The pointer leads into `layer.values`, so it is good only while the layer is alive and
// unchanged. Pairs with an index out of range are passed over and the search goes on.
const TileValue* feature_attribute(const TileLayer& layer, const TileFeature& feature, std::string_view key) {
  const std::size_t pairs = feature.tags.size() / 2;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::uint32_t ki = feature.tags[2 * k];
    const std::uint32_t vi = feature.tags[2 * k + 1];
    if (ki >= layer.keys.size() || vi >= layer.values.size()) continue;
    if (layer.keys[ki] == key) return &layer.values[vi];
  }
  return nullptr;
}

const TileLayer* find_layer(const VectorTile& tile, std::string_view name) {
  for (const TileLayer& layer : tile.layers)
    if (layer.name == name) return &layer;
  return nullptr;
}

}  // namespace haldora::vector_map::reader
