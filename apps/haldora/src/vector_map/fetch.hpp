#pragma once
// Fetching one map tile for the service in force: the disk cache under
// "MapTiles", the downloads, the two-layer Tianditu composite and the vector
// tile render. Runs on the two "map-tiles" workers only; every failure is
// the tile's error text.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "haldora/map/tiles.hpp"
#include "map/settings.hpp"

namespace haldora::vector_map {

// Where each service lives, without a trailing slash. The built-in ones are
// chosen when the program is built; tests point them at a local server.
struct TileServices {
  std::string openstreetmap;  // serves /{z}/{x}/{y}.png
  std::string openfreemap;    // serves the TileJSON document /planet
  std::string tianditu;       // WMTS server {s} (0 to 7 in the host name)
};
const TileServices& built_in_tile_services();

// The OpenFreeMap tile address, learnt once per process from its TileJSON
// document, or the last failure to learn it (kept for 30 seconds).
class TileJsonCache {
 public:
  struct Failure {
    std::string text;
    std::chrono::steady_clock::time_point when;
  };
  std::optional<std::string> address();
  std::optional<Failure> failure();
  void store_address(std::string address);
  void store_failure(Failure failure);

 private:
  std::mutex mutex_;
  std::optional<std::string> address_;
  std::optional<Failure> failure_;
};
TileJsonCache& process_tile_json_cache();

using Download = std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::string_view)>;

// Everything one fetch reads besides the tile.
struct FetchEnvironment {
  map::MapSettings settings;
  std::optional<std::filesystem::path> data_dir;  // none: no disk cache
  TileServices services;
  TileJsonCache* tile_json = nullptr;
  Download download;
  std::function<std::chrono::steady_clock::time_point()> now;
};

inline constexpr std::string_view kTileJsonNoAddress = "OpenFreeMap TileJSON has no tile address";
inline constexpr std::string_view kNotAnImage = "the map server did not send an image";
inline constexpr auto kTileJsonRetry = std::chrono::seconds(30);

// The tile of the service in force now (settings read at each call).
std::expected<map::TileImage, std::string> fetch_tile(const map::TileId& tile);
std::expected<map::TileImage, std::string> fetch_tile(const map::TileId& tile, const FetchEnvironment& env);

// "tile image: " and the decoder's or encoder's message.
std::string tile_image_error(std::string_view message);

// 64-bit FNV-1a over the bytes.
std::uint64_t fnv1a_64(std::string_view bytes);

// The provider's folder of the disk cache below the data folder.
std::filesystem::path tile_cache_folder(const map::MapSettings& settings, const std::filesystem::path& data_dir);

// The tile the vector data comes from: zoom 14 at most.
map::TileId vector_data_tile(const map::TileId& tile);

// {z}, {x}, {y}, {s} ((x + y) mod 8) and {key} (trimmed) replaced, in that order.
std::string expand_tile_address(std::string_view address, const map::TileId& tile, std::string_view key);

// The raster address templates of the provider, in download order.
std::vector<std::string> raster_addresses(const map::MapSettings& settings, const TileServices& services);

// The TileJSON "tiles" template, only when it is on the host (and scheme and
// port) the document came from: a downloaded document must not send the
// program to any other server.
std::expected<std::string, std::string> tile_json_address(std::span<const std::uint8_t> document,
                                                          std::string_view document_address);

// PNG only (recognised by its signature), as straight 8-bit RGBA.
std::expected<map::TileImage, std::string> decode_png(std::span<const std::uint8_t> bytes);
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const map::TileImage& image);
// `layer` drawn over `base` ("over" on straight alpha, truncated) where both cover.
void composite_over(map::TileImage& base, const map::TileImage& layer);
// Colour channels multiplied by alpha / 255, rounded.
void premultiply(map::TileImage& image);

}  // namespace haldora::vector_map
