/*
 * Produces the pixels of one map tile, from the disk cache or the network. `fetch_tile` turns away
 * unusable settings, picks the provider's cache folder and sends OpenFreeMap tiles down the vector
 * path and the others down the raster path. Both paths try the cached file first, download on a
 * miss and remove a cached file that does not decode or render. The learnt vector tile address and
 * its last failure sit in a `TileJsonCache` behind a mutex, shared by the threads that fetch.
 * Failures come back as text, except that a tile which cannot be saved is still returned.
 */
#include "vector_map/fetch.hpp"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <array>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include "fenwyr_core/unicode.hpp"
#include "haldora/common/files.hpp"
#include "haldora_services/http.hpp"
#include "haldora_services/update.hpp"
#include "platform/atomic_file.hpp"
#include "platform/random.hpp"
#include "vector_map/render.hpp"

#ifndef HALDORA_OSM_TILE_BASE
#error "HALDORA_OSM_TILE_BASE names the OpenStreetMap tile server; the build sets it"
#endif
#ifndef HALDORA_OPENFREEMAP_BASE
#error "HALDORA_OPENFREEMAP_BASE names the OpenFreeMap tile server; the build sets it"
#endif
#ifndef HALDORA_TIANDITU_BASE
#error "HALDORA_TIANDITU_BASE names the Tianditu WMTS servers; the build sets it"
#endif

namespace haldora::vector_map {

namespace fs = std::filesystem;
using map::MapProvider;
using map::TileId;
using map::TileImage;

namespace {

// `raster_addresses` fills in `{layer}`; the other placeholders stay until `expand_tile_address`
// knows the tile and the key.
constexpr std::string_view kWmtsQuery =
    "?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER={layer}&STYLE=default&TILEMATRIXSET=w&FORMAT=tiles"
    "&TILEMATRIX={z}&TILEROW={y}&TILECOL={x}&tk={key}";

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty one would match without end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string decimal(std::int64_t n) { return std::to_string(n); }

// Tile 4, 2 at zoom 3 with ".png" becomes 3/4/2.png below the folder.
fs::path tile_file(const fs::path& folder, const TileId& tile, std::string_view extension) {
  return folder / decimal(tile.zoom) / decimal(tile.x) / (decimal(tile.y) + std::string(extension));
}

// Every failure to read gives nothing, which the callers treat as a tile that is not cached.
std::optional<std::vector<std::uint8_t>> read_bytes(const fs::path& path) {
  auto text = platform::atomic_file::read_regular_file(path, std::uintmax_t{64} << 20);
  if (!text) return std::nullopt;
  return std::vector<std::uint8_t>(text->begin(), text->end());
}

std::span<const std::byte> as_bytes(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()};
}

// The vector path's temporary name: ".tmp" and six random letters or digits.
std::string random_temp_name(std::size_t) {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> random{};
  if (!platform::random::fill_os_random(random)) {
    // Without the system's randomness a fresh name per call is enough.
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t n = counter.fetch_add(1);
    // The counter is atomic because several threads may save tiles at once. Each byte takes the
    // number shifted 5 bits further, at most 25, so all shifts stay within 32 bits; n = 1 gives
    // ".tmpBAAAAA".
    for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(n >> (i * 5));
  }
  std::string name = ".tmp";
  for (std::uint8_t b : random) name += kChars[b % kChars.size()];
  return name;
}

// Disk failures never fail a fetch: the tile still shows, it is only not kept.
void keep_vector_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
  // The error needs no look of its own: if the folder is missing, creating the file below fails
  // and the tile is simply not kept.
  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);
  platform::atomic_file::TempNaming naming{random_temp_name, 8};
  auto file = platform::atomic_file::AtomicFile::create(target, platform::atomic_file::FileMode::Normal, naming);
  if (!file) return;
  // Committed only after a complete write; if either step fails, the temporary file is discarded.
  if (file->write(as_bytes(bytes)) && file->commit()) return;
  file->discard();
}

void keep_raster_file(const fs::path& target, std::span<const std::uint8_t> bytes) {
  std::error_code ignored;
  fs::create_directories(target.parent_path(), ignored);
  // Through a temporary file as well: the other worker may be reading (and
  // deleting, when it does not decode) the same tile at this moment.
  (void)platform::atomic_file::write_file(target, as_bytes(bytes));
}

// The port is always written out, so comparing two results compares scheme, host and port
// together.
std::string origin_of(const haldora_services::http::UrlParts& parts) {
  return (parts.secure ? "https://" : "http://") + parts.host + ":" + std::to_string(parts.port);
}

std::expected<TileImage, std::string> vector_path(const TileId& tile, const FetchEnvironment& env,
                                                  const std::optional<fs::path>& folder) {
  // Beyond zoom 14 several tiles share one data tile, and so one cached file, which is named after
  // the data tile and not the requested one.
  const TileId data = vector_data_tile(tile);
  const std::optional<fs::path> file = folder ? std::optional(tile_file(*folder, data, ".pbf")) : std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes;
  // Read before the tile address is looked up, so a cached tile needs no network at all.
  if (file) bytes = read_bytes(*file);
  if (!bytes) {
    std::optional<std::string> address = env.tile_json->address();
    if (!address) {
      // A recent failure is repeated without asking the server, so that a view full of tiles does
      // not send one failing request for each. Once `kTileJsonRetry` has passed, the next tile
      // tries again.
      if (auto failure = env.tile_json->failure(); failure && env.now() - failure->when < kTileJsonRetry) {
        return std::unexpected(failure->text);
      }
      const std::string document_address = env.services.openfreemap + "/planet";
      auto document = env.download(document_address);
      // A failed download and an unusable document end in the same `learnt`, so both are
      // remembered as failures below.
      std::expected<std::string, std::string> learnt =
          document ? tile_json_address(*document, document_address) : std::unexpected(document.error());
      if (!learnt) {
        env.tile_json->store_failure({learnt.error(), env.now()});
        return std::unexpected(learnt.error());
      }
      // No lock is held during the download, so two threads may both learn the address; each
      // stores its answer and the later one stays.
      env.tile_json->store_address(*learnt);
      address = std::move(*learnt);
    }
    std::string url = *address;
    replace_all(url, "{z}", decimal(data.zoom));
    replace_all(url, "{x}", decimal(data.x));
    replace_all(url, "{y}", decimal(data.y));
    auto downloaded = env.download(url);
    if (!downloaded) return std::unexpected(downloaded.error());
    bytes = std::move(*downloaded);
    // Saved before it is rendered; if rendering fails, the removal below takes this file away
    // again.
    if (file) keep_vector_file(*file, *bytes);
  }
  // Gets the requested tile and the data's zoom, because beyond zoom 14 the tile covers only a
  // part of its data.
  auto image = render_vector_tile(*bytes, static_cast<std::uint8_t>(tile.zoom), static_cast<std::uint32_t>(tile.x),
                                  static_cast<std::uint32_t>(tile.y), static_cast<std::uint8_t>(data.zoom));
  if (!image) {
    if (file) {
      std::error_code ignored;
      fs::remove(*file, ignored);  // a damaged tile is not kept
    }
    return std::unexpected(image.error());
  }
  return TileImage{static_cast<int>(image->width), static_cast<int>(image->height), std::move(image->data)};
}

std::expected<TileImage, std::string> raster_path(const TileId& tile, const FetchEnvironment& env,
                                                  const std::optional<fs::path>& folder) {
  const std::optional<fs::path> file = folder ? std::optional(tile_file(*folder, tile, ".png")) : std::nullopt;
  if (file) {
    if (auto cached = read_bytes(*file)) {
      if (auto image = decode_png(*cached)) {
        // The cache holds PNG data with straight alpha, so the colours are multiplied after every
        // read.
        premultiply(*image);
        return image;
      }
      std::error_code ignored;
      fs::remove(*file, ignored);  // a truncated or damaged file is fetched again
    }
  }
  const std::string key(fenwyr_core::unicode::trim(env.settings.key));
  std::vector<std::vector<std::uint8_t>> bodies;
  // The order of the addresses is the order of the layers, the lowest first. One failed download
  // fails the whole tile, so a map without its labels is neither shown nor kept.
  for (const std::string& address : raster_addresses(env.settings, env.services)) {
    auto body = env.download(expand_tile_address(address, tile, key));
    if (!body) return std::unexpected(body.error());
    bodies.push_back(std::move(*body));
  }
  std::vector<std::uint8_t> png;
  // There is at least one body here: the provider without raster addresses goes down the vector
  // path. A single body is kept byte for byte, while several are merged into one PNG.
  if (bodies.size() == 1) {
    png = std::move(bodies.front());
  } else {
    auto base = decode_png(bodies.front());
    if (!base) return std::unexpected(tile_image_error(base.error()));
    for (std::size_t i = 1; i < bodies.size(); ++i) {
      auto layer = decode_png(bodies[i]);
      if (!layer) return std::unexpected(tile_image_error(layer.error()));
      composite_over(*base, *layer);
    }
    auto encoded = encode_png(*base);
    if (!encoded) return std::unexpected(tile_image_error(encoded.error()));
    png = std::move(*encoded);
  }
  // Decoded before it is saved, so that an answer which is not a PNG, such as an error page, never
  // reaches the cache.
  auto image = decode_png(png);
  if (!image) return std::unexpected(std::string(kNotAnImage));
  if (file) keep_raster_file(*file, png);
  premultiply(*image);
  return image;
}

}  // namespace

const TileServices& built_in_tile_services() {
  static const TileServices services{HALDORA_OSM_TILE_BASE, HALDORA_OPENFREEMAP_BASE, HALDORA_TIANDITU_BASE};
  return services;
}

// Hands out a copy made under the lock, so no caller holds a reference into the guarded text.
std::optional<std::string> TileJsonCache::address() {
  std::lock_guard lock(mutex_);
  return address_;
}

std::optional<TileJsonCache::Failure> TileJsonCache::failure() {
  std::lock_guard lock(mutex_);
  return failure_;
}

void TileJsonCache::store_address(std::string address) {
  std::lock_guard lock(mutex_);
  address_ = std::move(address);
  // A learnt address makes the earlier failure void. `store_failure` does not clear the address in
  // turn, so one thread's failure cannot undo what another has learnt.
  failure_.reset();
}

void TileJsonCache::store_failure(Failure failure) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(failure);
}

// One cache for the whole process, so that an address learnt for one tile serves the following
// ones on every thread.
TileJsonCache& process_tile_json_cache() {
  static TileJsonCache cache;
  return cache;
}

std::string tile_image_error(std::string_view message) { return "tile image: " + std::string(message); }

// The 64-bit FNV-1a hash: exclusive or first, then the multiplication, which wraps. It names cache
// folders, so a change to it would leave the tiles already stored unfound.
std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : bytes) {
    // The cast keeps a negative `char` from being sign-extended into the upper bits, which would
    // make the hash depend on the platform.
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// OpenStreetMap tiles lie directly in the root, where their zoom folders are plain numbers and
// cannot meet the named folders of the other providers.
fs::path tile_cache_folder(const map::MapSettings& settings, const fs::path& data_dir) {
  const fs::path root = data_dir / "MapTiles";
  switch (settings.provider) {
    case MapProvider::OpenStreetMap:
      return root;
    case MapProvider::OpenFreeMap:
      return root / "openfreemap";
    case MapProvider::Tianditu:
      return root / "tianditu";
    case MapProvider::Custom: {
      // Sixteen hex digits and the closing zero. The address is hashed trimmed, as it is when
      // used, so stray spaces around it do not start a second cache.
      char hex[17];
      std::snprintf(hex, sizeof hex, "%016llx",
                    static_cast<unsigned long long>(fnv1a_64(fenwyr_core::unicode::trim(settings.url))));
      return root / ("custom-" + std::string(hex));
    }
  }
  return root;
}

// Each zoom step halves a tile, so the parent's numbers are the tile's shifted right by the
// difference. Zoom 16 with x 35210 and y 21493 shifts by 2 and gives zoom 14 with 8802 and 5373;
// up to zoom 14 the tile stays itself.
TileId vector_data_tile(const TileId& tile) {
  const int zoom = std::min(tile.zoom, 14);
  const int shift = tile.zoom - zoom;
  return {zoom, tile.x >> shift, tile.y >> shift};
}

std::string expand_tile_address(std::string_view address, const TileId& tile, std::string_view key) {
  std::string url(address);
  replace_all(url, "{z}", decimal(tile.zoom));
  replace_all(url, "{x}", decimal(tile.x));
  replace_all(url, "{y}", decimal(tile.y));
  // Spreads tiles over servers 0 to 7 while a given tile stays with the same one: x 5 and y 6 give
  // 11 % 8 = 3. The sum is taken in 64 bits.
  const std::int64_t server = (static_cast<std::int64_t>(tile.x) + tile.y) % 8;
  replace_all(url, "{s}", decimal(server));
  // Replaced last, so braces inside a key are not taken for another placeholder.
  replace_all(url, "{key}", fenwyr_core::unicode::trim(key));
  return url;
}

std::vector<std::string> raster_addresses(const map::MapSettings& settings, const TileServices& services) {
  switch (settings.provider) {
    case MapProvider::OpenStreetMap:
      return {services.openstreetmap + "/{z}/{x}/{y}.png"};
    case MapProvider::Tianditu: {
      std::string base = services.tianditu + "/vec_w/wmts" + std::string(kWmtsQuery);
      std::string notes = services.tianditu + "/cva_w/wmts" + std::string(kWmtsQuery);
      replace_all(base, "{layer}", "vec");
      replace_all(notes, "{layer}", "cva");
      // The base map must come first: `raster_path` lays each later layer over the first.
      return {base, notes};
    }
    case MapProvider::Custom:
      return {std::string(fenwyr_core::unicode::trim(settings.url))};
    case MapProvider::OpenFreeMap:
      break;
  }
  return {};
}

std::expected<std::string, std::string> tile_json_address(std::span<const std::uint8_t> document,
                                                          std::string_view document_address) {
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(document.begin(), document.end());
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected("OpenFreeMap TileJSON: " + std::string(error.what()));
  }
  const nlohmann::json* tiles = json.is_object() && json.contains("tiles") ? &json["tiles"] : nullptr;
  // Each test guards the next one: the first element is looked at only in an array that has one.
  if (tiles == nullptr || !tiles->is_array() || tiles->empty() || !(*tiles)[0].is_string()) {
    return std::unexpected(std::string(kTileJsonNoAddress));
  }
  const std::string address = (*tiles)[0].get<std::string>();
  // Without all three placeholders, different tiles would lead to the same address.
  if (address.find("{z}") == std::string::npos || address.find("{x}") == std::string::npos ||
      address.find("{y}") == std::string::npos) {
    return std::unexpected(std::string(kTileJsonNoAddress));
  }
  const auto from = haldora_services::http::parse_url(document_address);
  // Filled in with tile 0, 0, 0 only so that the parser sees no braces; the caller gets the
  // template itself.
  const auto to = haldora_services::http::parse_url(expand_tile_address(address, {0, 0, 0}, ""));
  // A secure document only ever leads to its own host over https.
  if (!from || !to || origin_of(*from) != origin_of(*to)) return std::unexpected(std::string(kTileJsonNoAddress));
  return address;
}

std::expected<TileImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  // stb_image reads other formats as well, so the signature is what limits this function to PNG.
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0) {
    return std::unexpected(std::string("not a PNG image"));
  }
  // stb_image takes the length as an `int`, so a larger size would not survive the casts below.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::unexpected(std::string("image too large"));
  int w = 0;
  int h = 0;
  int channels = 0;
  // Reads only the header, so an oversized image is turned away before its pixels are allocated.
  // The limit of 67,108,864 pixels just admits 8192 × 8192, and the 64-bit product cannot
  // overflow.
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) ||
      static_cast<std::int64_t>(w) * h > (std::int64_t{1} << 26)) {
    const char* why = stbi_failure_reason();
    return std::unexpected(std::string(why != nullptr ? why : "image too large"));
  }
  // The last argument asks for four channels whatever the file holds, which the size of the copy
  // below relies on.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) {
    const char* why = stbi_failure_reason();
    return std::unexpected(std::string(why != nullptr ? why : "cannot decode"));
  }
  TileImage image{w, h, std::vector<std::uint8_t>(pixels, pixels + static_cast<std::size_t>(w) * h * 4)};
  stbi_image_free(pixels);
  return image;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const TileImage& image) {
  std::vector<std::uint8_t> out;
  // Captures nothing, so that it converts to the plain function pointer stb_image_write takes; the
  // output vector comes in through `context`. It appends, as the data may arrive in several
  // pieces.
  auto sink = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), p, p + size);
  };
  // The sizes are checked first, because the writer trusts them and would read past a buffer that
  // is too short.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4 ||
      stbi_write_png_to_func(sink, &out, image.width, image.height, 4, image.rgba.data(), image.width * 4) == 0) {
    return std::unexpected(std::string("PNG encoding failed"));
  }
  return out;
}

// Lays `layer` over `base` with straight alpha in both. Only the area they share from the top left
// is touched; the rest of a larger base stays as it is.
void composite_over(TileImage& base, const TileImage& layer) {
  const int w = std::min(base.width, layer.width);
  const int h = std::min(base.height, layer.height);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* b = &base.rgba[(static_cast<std::size_t>(y) * base.width + x) * 4];
      const std::uint8_t* l = &layer.rgba[(static_cast<std::size_t>(y) * layer.width + x) * 4];
      // Besides saving work, this keeps `ao` above zero for the division below.
      if (l[3] == 0) continue;
      if (l[3] == 255) {
        std::memcpy(b, l, 4);
        continue;
      }
      const double al = l[3] / 255.0;
      const double ab = b[3] / 255.0;
      const double ao = al + ab * (1.0 - al);
      for (int c = 0; c < 3; ++c) {
        // Layer 200 at alpha 51 (0.2) over an opaque 100 gives 0.2 × 200 + 0.8 × 100, about 120.
        // Dividing by `ao` turns the weighted sum back into straight alpha.
        const double value = ((l[c] / 255.0) * al + (b[c] / 255.0) * ab * (1.0 - al)) / ao;
        b[c] = static_cast<std::uint8_t>(std::clamp(value * 255.0, 0.0, 255.0));
      }
      b[3] = static_cast<std::uint8_t>(std::clamp(ao * 255.0, 0.0, 255.0));
    }
  }
}

// Must run once per image and after any compositing or encoding, which expect straight alpha; a
// second run would darken translucent pixels.
void premultiply(TileImage& image) {
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const unsigned a = image.rgba[i + 3];
    // Rounds colour × alpha / 255 to the nearest whole number without floating point: 101 at alpha
    // 201 is 79.6, and (40602 + 255) / 510 gives 80.
    for (int c = 0; c < 3; ++c) image.rgba[i + c] = static_cast<std::uint8_t>((image.rgba[i + c] * a * 2 + 255) / 510);
  }
}

// The settings are judged before any disk or network access. Without a data folder nothing is read
// from or written to the cache, and for OpenFreeMap `env.tile_json` must not be null.
std::expected<TileImage, std::string> fetch_tile(const TileId& tile, const FetchEnvironment& env) {
  if (auto problem = map::map_settings_problem(env.settings)) return std::unexpected(std::string(*problem));
  std::optional<fs::path> folder;
  if (env.data_dir) folder = tile_cache_folder(env.settings, *env.data_dir);
  if (env.settings.provider == MapProvider::OpenFreeMap) return vector_path(tile, env, folder);
  return raster_path(tile, env, folder);
}

// Asks for the settings with each tile, while the tile address cache is the one shared by the
// process.
std::expected<TileImage, std::string> fetch_tile(const TileId& tile) {
  FetchEnvironment env{map::load_map_settings(),
                       common::app_data_dir(),
                       built_in_tile_services(),
                       &process_tile_json_cache(),
                       [](std::string_view url) { return haldora_services::update::get_text(url); },
                       [] { return std::chrono::steady_clock::now(); }};
  return fetch_tile(tile, env);
}

}  // namespace haldora::vector_map
