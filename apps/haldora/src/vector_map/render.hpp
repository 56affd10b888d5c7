#pragma once
// Paints one 512 × 512 map tile from the vector tile bytes of its data tile
// (zoom 14 at most; deeper tiles are cut from their zoom-14 ancestor,
// magnified). Runs on the map-tile worker threads: two renders may run at
// once and share only the decoded-tile cache.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "haldora/svg_icon/path.hpp"
#include "haldora/svg_icon/raster.hpp"
#include "vector_map/reader.hpp"
#include "vector_map/style.hpp"

namespace haldora::vector_map {

using Image = svg_icon::raster::Pixmap;

inline constexpr std::uint32_t kTileImageSide = 512;
// Inflated tiles larger than this are refused: a few kilobytes of gzip
// could otherwise ask for gigabytes.
inline constexpr std::size_t kMaxInflatedTile = std::size_t{32} << 20;

struct CullRect {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

// Where the shown tile lies in its data tile, in pixels of the magnified
// data tile.
struct DrawingContext {
  float zoom = 0.0f;   // the shown zoom
  float scale = 0.0f;  // the data tile's side in pixels
  svg_icon::raster::Transform transform;
  CullRect cull;  // the shown square with a 128-pixel margin
  std::uint32_t data_x = 0;
  std::uint32_t data_y = 0;
};

// Nothing when zd > z (or the depth leaves no data tile).
std::optional<DrawingContext> drawing_context(std::uint8_t z, std::uint32_t x, std::uint32_t y, std::uint8_t zd);

// The last 6 data tiles decoded, oldest first; the mutex is held only to
// look up and to insert, never while decoding or painting.
class DecodedTileCache {
 public:
  struct Key {
    std::uint32_t x = 0;
    std::uint8_t zoom = 0;
    std::uint32_t y = 0;
    friend bool operator==(const Key&, const Key&) = default;
  };
  static constexpr std::size_t kEntries = 6;

  std::shared_ptr<const reader::VectorTile> find(const Key& key);
  void insert(const Key& key, std::shared_ptr<const reader::VectorTile> tile);
  std::vector<Key> keys();
  // Tiles inserted since the cache was made: one per decode.
  std::uint64_t insertions();

 private:
  std::mutex mutex_;
  std::vector<std::pair<Key, std::shared_ptr<const reader::VectorTile>>> entries_;
  std::uint64_t insertions_ = 0;
};

// The process's cache (made on first use, never cleared).
DecodedTileCache& decoded_tile_cache();

// gzip bytes (starting 1F 8B) inflated, at most kMaxInflatedTile; other
// bytes as they are.
std::expected<std::vector<std::uint8_t>, std::string> inflate_tile(std::span<const std::uint8_t> bytes);

// The shown tile (z, x, y) painted from the bytes of the data tile at zoom
// zd; every error text starts "vector tile: ".
std::expected<Image, std::string> render_vector_tile(std::span<const std::uint8_t> bytes, std::uint8_t z,
                                                     std::uint32_t x, std::uint32_t y, std::uint8_t zd);
std::expected<Image, std::string> render_vector_tile(std::span<const std::uint8_t> bytes, std::uint8_t z,
                                                     std::uint32_t x, std::uint32_t y, std::uint8_t zd,
                                                     DecodedTileCache& cache);

// Fills every polygon of the first layer of that name in the colour the
// function gives it (even-odd, so holes stay open).
void fill_layer(const DrawingContext& context, Image& image, const reader::VectorTile& tile, std::string_view layer,
                style::LayerColour colour);

// Strokes one path: round joins, miter limit 4, anti-aliased, source-over.
// A dash that the rasteriser cannot use draws the line solid.
void stroke_line(const svg_icon::raster::Transform& transform, Image& image, const svg_icon::Path& path,
                 const style::Colour& colour, float width, std::optional<style::Dash> dash, style::Cap cap);

// The colour as the rasteriser takes it.
svg_icon::raster::Paint paint_of(const style::Colour& colour);

}  // namespace haldora::vector_map
