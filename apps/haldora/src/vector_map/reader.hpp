#pragma once
// Mapbox Vector Tiles (version 2, the Protocol Buffers wire format) into
// memory: only the fields the map draws, payloads read in place as slices
// of the tile's bytes (texts and the u32 lists excepted). Every malformed
// input is an error text starting "vector tile: "; nothing here aborts or
// reads past what it was given.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace haldora::vector_map::reader {

using Bytes = std::span<const std::uint8_t>;

// A cursor over borrowed bytes; a failed read leaves it unusable.
struct TileReader {
  Bytes bytes;
  std::size_t position = 0;
};

enum class FieldKind : std::uint8_t { Varint, Bytes, Fixed };

struct RawField {
  std::uint32_t number = 0;
  FieldKind kind = FieldKind::Varint;
  std::uint64_t varint = 0;  // Varint
  Bytes slice;               // Bytes; Fixed: exactly 8 (wire type 1) or 4 (wire type 5) bytes
};

std::expected<std::uint64_t, std::string> read_varint(TileReader& reader);
std::expected<Bytes, std::string> read_bytes(TileReader& reader, std::uint64_t length);
// Nothing at the end of the bytes.
std::expected<std::optional<RawField>, std::string> read_field(TileReader& reader);
// A packed repeated field; each value keeps its low 32 bits.
std::expected<std::vector<std::uint32_t>, std::string> read_packed_u32(Bytes payload);

enum class GeometryType : std::uint8_t { Point, LineString, Polygon, Other };

using TileValue = std::variant<std::string, double, bool>;

struct TileFeature {
  std::vector<std::uint32_t> tags;  // (key index, value index) pairs; an odd last entry is ignored
  std::vector<std::uint32_t> geometry;
  GeometryType type = GeometryType::Other;
};

struct TileLayer {
  std::string name;
  std::vector<std::string> keys;
  std::vector<TileValue> values;
  std::vector<TileFeature> features;
  std::uint32_t extent = 4096;
};

// Built once, then only read: shared between the renderer, its cache and
// the label placer, on any thread.
struct VectorTile {
  std::vector<TileLayer> layers;
};

// The bytes must be inflated already.
std::expected<std::shared_ptr<const VectorTile>, std::string> decode_tile(Bytes bytes);

struct GeometryPoint {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const GeometryPoint&, const GeometryPoint&) = default;
};
// One part per MoveTo point: a ring, one line of a multi-line, or a point.
using Geometry = std::vector<std::vector<GeometryPoint>>;

// Tolerates any word sequence; a command other than MoveTo, LineTo and
// ClosePath ends it.
Geometry decode_geometry(std::span<const std::uint32_t> words);

// The value of the first tag whose key and value indexes are in range and
// whose key is `key`; nothing when there is none.
const TileValue* feature_attribute(const TileLayer& layer, const TileFeature& feature, std::string_view key);

// The first layer of that name.
const TileLayer* find_layer(const VectorTile& tile, std::string_view name);

}  // namespace haldora::vector_map::reader
