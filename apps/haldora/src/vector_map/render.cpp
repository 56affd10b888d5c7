/*
 * Draws one square map image from the bytes of a vector tile, which may be the tile shown or an
 * ancestor of it. render_vector_tile works out the geometry with drawing_context, takes the
 * decoded tile from the cache or inflates and decodes the bytes, then paints layer after layer
 * over an opaque background, labels last. The passes share the DrawingContext: feature_path scales
 * features to the data tile's pixels and drops those outside the culling rectangle, and the
 * context's transform moves the rest into the image. The order of the passes is the stacking order
 * on the map. The decoded tiles are the state shared between calls, guarded by the cache's mutex.
 */
#include "vector_map/render.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vector_map/text.hpp"

namespace haldora::vector_map {
namespace {

using reader::GeometryType;
using reader::TileFeature;
using reader::TileLayer;
using reader::TileValue;
using reader::VectorTile;
namespace raster = svg_icon::raster;

// A feature's geometry in the data tile's pixels, as a path, when its box
// (grown by `margin`) reaches into the culling rectangle.
std::optional<svg_icon::Path> feature_path(const DrawingContext& context, const TileLayer& layer,
                                           const TileFeature& feature, bool polygon, float margin, bool cull = true) {
  const reader::Geometry parts = reader::decode_geometry(feature.geometry);
  // Tile units to pixels: with an extent of 4096, a scale of 512 gives 0.125 pixel for each unit,
  // and a scale of 1024 gives 0.25. The decoder never stores an extent of 0.
  const float factor = context.scale / static_cast<float>(layer.extent);
  // The box starts inside out, so the first point sets all four sides. A feature without points
  // keeps the infinities and fails the culling test below.
  float left = std::numeric_limits<float>::infinity();
  float top = left;
  float right = -left;
  float bottom = -left;
  for (const auto& part : parts)
    for (const reader::GeometryPoint& p : part) {
      const float x = p.x * factor;
      const float y = p.y * factor;
      if (!std::isnan(x)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
      if (!std::isnan(y)) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  if (cull && !(left - margin < context.cull.right && right + margin > context.cull.left &&
                top - margin < context.cull.bottom && bottom + margin > context.cull.top))
    return std::nullopt;
  svg_icon::PathBuilder builder;
  for (const auto& part : parts) {
    // front() needs a non-empty part, which decode_geometry guarantees.
    builder.move_to(part.front().x * factor, part.front().y * factor);
    for (std::size_t k = 1; k < part.size(); ++k) builder.line_to(part[k].x * factor, part[k].y * factor);
    if (polygon) builder.close();
  }
  return builder.finish();
}

// The view points into the decoded tile's own string, so it must not outlive the tile. A number or
// boolean under the key counts as absent.
std::optional<std::string_view> text_attribute(const TileLayer& layer, const TileFeature& feature, std::string_view key) {
  const TileValue* v = reader::feature_attribute(layer, feature, key);
  if (v == nullptr) return std::nullopt;
  if (const auto* s = std::get_if<std::string>(v)) return std::string_view(*s);
  return std::nullopt;
}

// A number, or a boolean as 0 or 1.
std::optional<double> number_attribute(const TileLayer& layer, const TileFeature& feature, std::string_view key) {
  const TileValue* v = reader::feature_attribute(layer, feature, key);
  if (v == nullptr) return std::nullopt;
  if (const auto* d = std::get_if<double>(v)) return *d;
  if (const auto* b = std::get_if<bool>(v)) return *b ? 1.0 : 0.0;
  return std::nullopt;
}

void single_lines(const DrawingContext& context, Image& image, const VectorTile& tile, std::string_view name,
                  style::LineStyle (*style_of)(std::optional<std::string_view>)) {
  const TileLayer* layer = reader::find_layer(tile, name);
  if (layer == nullptr) return;
  for (const TileFeature& f : layer->features) {
    if (f.type != GeometryType::LineString) continue;
    const style::LineStyle s = style_of(style::feature_class(*layer, f));
    const auto w = style::width_at(s.widths, context.zoom);
    if (!w) continue;
    // The style's table holds half widths: 1.5 is drawn 3 pixels wide. The full width also serves
    // as the culling margin, so a line just outside the rectangle whose edge reaches in is kept.
    const float width = 2.0f * *w;
    if (auto path = feature_path(context, *layer, f, false, width))
      stroke_line(context.transform, image, *path, s.colour, width, s.dash, s.cap);
  }
}

void buildings(const DrawingContext& context, Image& image, const VectorTile& tile) {
  if (context.zoom < style::kBuildingsFrom) return;
  const TileLayer* layer = reader::find_layer(tile, "building");
  if (layer == nullptr) return;
  const bool outline = context.zoom >= style::kBuildingOutlineFrom;
  for (const TileFeature& f : layer->features) {
    if (f.type != GeometryType::Polygon) continue;
    auto path = feature_path(context, *layer, f, true, 0.0f);
    if (!path) continue;
    // Even-odd filling makes inner rings holes whichever way they wind. Fill and outline are drawn
    // building by building, so a later building covers the outline of an earlier one it overlaps.
    raster::fill_path(image, *path, paint_of(style::kBuildingFill), svg_icon::FillRule::EvenOdd, context.transform);
    if (outline) stroke_line(context.transform, image, *path, style::kBuildingOutline, 1.0f, std::nullopt, style::Cap::Butt);
  }
}

// Borrows its feature from the decoded layer, so it lives no longer than the pass that built it.
struct RoadEntry {
  const TileFeature* feature;
  std::uint8_t level;
  std::uint8_t rank;
  style::RoadStyle style;
  // The road's path, decoded once for both its casing and its fill (both
  // are culled with the same margin); empty when culled or not drawn.
  std::optional<svg_icon::Path> path;
};
struct OtherLine {
  const TileFeature* feature;
  std::uint8_t level;
  std::optional<std::string_view> line_class;
};

// Sorts the lines into roads and others, then paints level by level: all casings, all fills, then
// the other lines. A bridge thus covers everything at ground level, casing included.
void transportation(const DrawingContext& context, Image& image, const VectorTile& tile) {
  const TileLayer* layer = reader::find_layer(tile, "transportation");
  if (layer == nullptr) return;
  const float z = context.zoom;
  std::vector<RoadEntry> roads;
  std::vector<OtherLine> others;
  for (const TileFeature& f : layer->features) {
    if (f.type != GeometryType::LineString) continue;
    const auto line_class = style::feature_class(*layer, f);
    const auto brunnel = text_attribute(*layer, f, "brunnel");
    // Level 0 is a tunnel, 2 a bridge and 1 everything else; a missing attribute equals neither
    // text and so lands on 1.
    const std::uint8_t level = brunnel == "tunnel" ? 0 : brunnel == "bridge" ? 2 : 1;
    const auto road = line_class ? style::road_style(*line_class) : std::nullopt;
    if (road) {
      roads.push_back({&f, level, road->rank, *road, std::nullopt});
    } else {
      others.push_back({&f, level, line_class});
    }
  }
  // Tunnels under ground roads under bridges; minor roads first within a
  // level so that major ones lie on top; equal keys keep tile order.
  std::stable_sort(roads.begin(), roads.end(), [](const RoadEntry& a, const RoadEntry& b) {
    return a.level != b.level ? a.level < b.level : a.rank < b.rank;
  });
  // The margin is twice the fill's stroke width: a half width of 3 is drawn 6 wide and culled with
  // 12, leaving room for the casing.
  for (RoadEntry& r : roads)
    if (const auto w = style::width_at(r.style.widths, z))
      r.path = feature_path(context, *layer, *r.feature, false, 4.0f * *w);
  for (std::uint8_t level = 0; level <= 2; ++level) {
    // Every casing of the level comes before any of its fills. With casing and fill drawn road by
    // road, the casing of one road would cut across the fill of another where they meet.
    for (const RoadEntry& r : roads) {
      if (r.level != level || !r.path || z < r.style.casing_zoom) continue;
      // A path exists only if width_at gave a value for these widths at this zoom, so `*w` always
      // holds one here and in the fill loop.
      const auto w = style::width_at(r.style.widths, z);
      const float e = style::casing_margin(z).value_or(0.0f);
      // The casing shows 2e pixels on each side of the fill: a half width of 3 with e = 0.5 gives
      // 2 * (3 + 1) = 8 against a fill of 6.
      stroke_line(context.transform, image, *r.path, style::hex_colour(r.style.casing), 2.0f * (*w + 2.0f * e),
                  level == 0 ? std::optional(style::kTunnelCasingDash) : std::nullopt, style::Cap::Butt);
    }
    for (const RoadEntry& r : roads) {
      if (r.level != level || !r.path) continue;
      const auto w = style::width_at(r.style.widths, z);
      style::Colour fill = style::hex_colour(r.style.fill, level == 0 ? style::kTunnelFillAlpha : 1.0f);
      // Below its casing zoom a white road has no edge to set it off, so it gets another colour.
      // This comes after the tunnel alpha is chosen and replaces that colour too.
      if (r.style.fill == 0xFFFFFF && z < r.style.casing_zoom) fill = style::hex_colour(style::kUncasedWhiteFill);
      stroke_line(context.transform, image, *r.path, fill, 2.0f * *w, std::nullopt, style::Cap::Round);
    }
    for (const OtherLine& o : others) {
      if (o.level != level || !o.line_class) continue;
      const auto s = style::other_line_style(*o.line_class);
      if (!s || z < s->from) continue;
      const auto w = style::width_at(s->widths, z);
      if (!w) continue;
      // One line may consist of several strokes, laid over one another in list order, each with
      // its own starting zoom and width. The path is built anew for each because the width is also
      // its culling margin.
      for (const style::LineStroke& stroke : s->strokes) {
        if (z < stroke.from) continue;
        const float width = stroke.width_factor * *w + stroke.width_add;
        if (auto path = feature_path(context, *layer, *o.feature, false, width, s->culled))
          stroke_line(context.transform, image, *path, stroke.colour, width, stroke.dash, stroke.cap);
      }
    }
  }
}

void boundaries(const DrawingContext& context, Image& image, const VectorTile& tile) {
  const TileLayer* layer = reader::find_layer(tile, "boundary");
  if (layer == nullptr) return;
  for (const TileFeature& f : layer->features) {
    if (f.type != GeometryType::LineString) continue;
    // A boolean true reads as 1.0, so both ways of marking a maritime border are skipped; a
    // missing attribute compares unequal and the border is drawn.
    if (const auto maritime = number_attribute(*layer, f, "maritime"); maritime == 1.0) continue;
    const auto level = number_attribute(*layer, f, "admin_level");
    if (!level) continue;
    style::BoundaryStyle s;
    // Levels up to 2 are country borders at any zoom where the style gives a width. Those above 2
    // and up to 4 are state borders and wait for their starting zoom; 6, for instance, is not
    // drawn.
    if (*level <= 2.0) {
      s = style::country_boundary_style();
    } else if (*level <= 4.0 && context.zoom >= style::kStateBoundariesFrom) {
      s = style::state_boundary_style();
    } else {
      continue;
    }
    const auto w = style::width_at(s.widths, context.zoom);
    if (!w) continue;
    const float width = 2.0f * *w;
    if (auto path = feature_path(context, *layer, f, false, width))
      stroke_line(context.transform, image, *path, s.colour, width, s.dash, style::Cap::Butt);
  }
}

}  // namespace

raster::Paint paint_of(const style::Colour& c) {
  // Clamped before scaling, so a channel outside 0 to 1 cannot wrap in the byte; 0.5 becomes 127.5
  // and rounds to 128.
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return {byte(c.r), byte(c.g), byte(c.b), byte(c.a), true};
}

// Finds the ancestor at zoom `zd` that holds the data, and where the shown tile lies in it. For z
// = 16, x = 10, zd = 14: d = 2, data_x = 2, the data tile is 4 * 512 = 2048 pixels wide, and the
// shown tile starts at (10 - 2 * 4) * 512 = 1024.
std::optional<DrawingContext> drawing_context(std::uint8_t z, std::uint32_t x, std::uint32_t y, std::uint8_t zd) {
  if (z < zd) return std::nullopt;
  const unsigned d = static_cast<unsigned>(z - zd);
  DrawingContext c;
  c.zoom = static_cast<float>(z);
  // Shifting a 32-bit number by 32 or more is undefined, and the ancestor's index would be 0
  // anyway.
  c.data_x = d >= 32 ? 0 : x >> d;
  c.data_y = d >= 32 ? 0 : y >> d;
  const double side = std::ldexp(1.0, static_cast<int>(d));
  const double ox = (static_cast<double>(x) - static_cast<double>(c.data_x) * side) * 512.0;
  const double oy = (static_cast<double>(y) - static_cast<double>(c.data_y) * side) * 512.0;
  c.scale = static_cast<float>(512.0 * side);
  c.transform = {1.0f, 1.0f, static_cast<float>(-ox), static_cast<float>(-oy)};
  // The shown 512 pixels with 128 more on each side, in the data tile's pixels: for a start of
  // 1024, from 896 to 1664.
  c.cull = {static_cast<float>(ox - 128.0), static_cast<float>(oy - 128.0), static_cast<float>(ox + 640.0),
            static_cast<float>(oy + 640.0)};
  return c;
}

// Hands out shared ownership, so a tile evicted while another thread draws it stays alive until
// that thread is done. A hit does not change the entry's place in the queue.
std::shared_ptr<const VectorTile> DecodedTileCache::find(const Key& key) {
  std::lock_guard lock(mutex_);
  for (const auto& [k, tile] : entries_)
    if (k == key) return tile;
  return nullptr;
}

void DecodedTileCache::insert(const Key& key, std::shared_ptr<const VectorTile> tile) {
  std::lock_guard lock(mutex_);
  // Removing an entry with the same key first keeps a replacement from pushing out another tile.
  // New entries go to the back, so the front is the oldest insertion and the one dropped when the
  // cache was full.
  std::erase_if(entries_, [&](const auto& e) { return e.first == key; });
  const bool full = entries_.size() >= kEntries;
  entries_.emplace_back(key, std::move(tile));
  if (full) entries_.erase(entries_.begin());
  ++insertions_;
}

std::vector<DecodedTileCache::Key> DecodedTileCache::keys() {
  std::lock_guard lock(mutex_);
  std::vector<Key> out;
  for (const auto& e : entries_) out.push_back(e.first);
  return out;
}

std::uint64_t DecodedTileCache::insertions() {
  std::lock_guard lock(mutex_);
  return insertions_;
}

DecodedTileCache& decoded_tile_cache() {
  // Built on first use; the language makes that initialisation safe when several threads arrive
  // together.
  static DecodedTileCache cache;
  return cache;
}

std::expected<std::vector<std::uint8_t>, std::string> inflate_tile(std::span<const std::uint8_t> bytes) {
  // Bytes without the gzip signature 1F 8B are taken as already inflated and copied unchanged.
  if (bytes.size() < 2 || bytes[0] != 0x1F || bytes[1] != 0x8B) return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  z_stream zs{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::unexpected("vector tile: the decompressor did not start");
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[64 * 1024];
  zs.next_in = const_cast<Bytef*>(bytes.data());
  std::size_t fed = 0;
  int rc = Z_OK;
  std::string error;
  while (rc != Z_STREAM_END) {
    // zlib counts input in a uInt, which may be narrower than size_t, so the input is fed in
    // pieces of at most 1 GiB, the next one when the last is used up.
    if (zs.avail_in == 0 && fed < bytes.size()) {
      const std::size_t n = std::min<std::size_t>(bytes.size() - fed, 1u << 30);
      zs.next_in = const_cast<Bytef*>(bytes.data() + fed);
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    zs.next_out = chunk;
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    const std::size_t made = sizeof chunk - zs.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END) {
      if (rc == Z_BUF_ERROR) {
        error = "vector tile: the gzip data is cut short";
      } else {
        error = std::string("vector tile: ") + (zs.msg != nullptr ? zs.msg : "the gzip data is damaged");
      }
      break;
    }
    // Tested before the chunk is appended, so `out` never passes the limit and the subtraction
    // cannot wrap. A small input that expands enormously stops here.
    if (made > kMaxInflatedTile - out.size()) {
      error = "vector tile: inflated it would exceed 32 MiB";
      break;
    }
    out.insert(out.end(), chunk, chunk + made);
    // All input is used, nothing came out and the end marker was not seen: more calls could not
    // make progress.
    if (rc == Z_OK && made == 0 && zs.avail_in == 0 && fed == bytes.size()) {
      error = "vector tile: the gzip data is cut short";
      break;
    }
  }
  // Errors leave the loop by break, not by return, so that zlib's state is released on those paths
  // as well.
  inflateEnd(&zs);
  if (!error.empty()) return std::unexpected(error);
  return out;
}

// A tile without the layer is normal and draws nothing. The colour function sees each polygon's
// attributes and leaves a feature out by returning no colour.
void fill_layer(const DrawingContext& context, Image& image, const VectorTile& tile, std::string_view name,
                style::LayerColour colour) {
  const TileLayer* layer = reader::find_layer(tile, name);
  if (layer == nullptr) return;
  for (const TileFeature& f : layer->features) {
    if (f.type != GeometryType::Polygon) continue;
    const auto c = colour(*layer, f);
    if (!c) continue;
    if (auto path = feature_path(context, *layer, f, true, 0.0f))
      raster::fill_path(image, *path, paint_of(*c), svg_icon::FillRule::EvenOdd, context.transform);
  }
}

// `width` is in image pixels: the transform from drawing_context only moves and has a scale of 1,
// so deeper zooms do not thicken lines.
void stroke_line(const raster::Transform& transform, Image& image, const svg_icon::Path& path,
                 const style::Colour& colour, float width, std::optional<style::Dash> dash, style::Cap cap) {
  raster::Stroke stroke;
  stroke.width = width;
  stroke.cap = cap == style::Cap::Round ? svg_icon::LineCap::Round : svg_icon::LineCap::Butt;
  stroke.join = svg_icon::LineJoin::Round;
  stroke.miter_limit = 4.0f;
  // The rasteriser draws an unusable pattern solid.
  if (dash) stroke.dashes = {dash->on, dash->off};
  raster::stroke_round_joined(image, path, paint_of(colour), stroke, transform);
}

std::expected<Image, std::string> render_vector_tile(std::span<const std::uint8_t> bytes, std::uint8_t z,
                                                     std::uint32_t x, std::uint32_t y, std::uint8_t zd) {
  return render_vector_tile(bytes, z, x, y, zd, decoded_tile_cache());
}

std::expected<Image, std::string> render_vector_tile(std::span<const std::uint8_t> bytes, std::uint8_t z,
                                                     std::uint32_t x, std::uint32_t y, std::uint8_t zd,
                                                     DecodedTileCache& cache) {
  // Styles follow the zoom shown, not that of the data: `context->zoom` is z, while the cache key
  // uses zd.
  const auto context = drawing_context(z, x, y, zd);
  if (!context) return std::unexpected("vector tile: deeper than the tile shown");
  // Tiles shown from the same data tile share one entry: at z = 15 with zd = 14, x = 10 and x = 11
  // both give data_x = 5. On a hit `bytes` is not looked at, so it must be the data tile's
  // content, not something particular to z, x and y.
  const DecodedTileCache::Key key{context->data_x, zd, context->data_y};
  std::shared_ptr<const VectorTile> tile = cache.find(key);
  if (!tile) {
    auto inflated = inflate_tile(bytes);
    if (!inflated) return std::unexpected(std::move(inflated.error()));
    auto decoded = reader::decode_tile(*inflated);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    tile = *decoded;
    // The lock is not held between find and insert, so two threads may decode the same tile; the
    // later insert replaces the earlier and both draw correctly. Failures return before this point
    // and are not cached.
    cache.insert(key, tile);
  }
  auto image = Image::create(kTileImageSide, kTileImageSide);
  if (!image) return std::unexpected("vector tile: no memory for the image");
  // Every pixel starts opaque, so translucent fills blend with the background.
  for (std::size_t i = 0; i < image->data.size(); i += 4) {
    image->data[i] = (style::kBackground >> 16) & 0xFF;
    image->data[i + 1] = (style::kBackground >> 8) & 0xFF;
    image->data[i + 2] = style::kBackground & 0xFF;
    image->data[i + 3] = 0xFF;
  }
  // Areas first, lines over them, and the runway lines after the aeroway areas they share a layer
  // with. Moving a call changes what hides what.
  fill_layer(*context, *image, *tile, "landcover", style::landcover_colour);
  fill_layer(*context, *image, *tile, "landuse", style::landuse_colour);
  fill_layer(*context, *image, *tile, "park", style::park_colour);
  fill_layer(*context, *image, *tile, "water", style::water_colour);
  single_lines(*context, *image, *tile, "waterway", style::waterway_style);
  fill_layer(*context, *image, *tile, "aeroway", style::aeroway_colour);
  single_lines(*context, *image, *tile, "aeroway", style::aeroway_line_style);
  buildings(*context, *image, *tile);
  transportation(*context, *image, *tile);
  boundaries(*context, *image, *tile);
  // After all other drawing, so that no road or border crosses a label. It gets the same scale and
  // transform as the shapes, which keeps texts aligned with their features.
  text::place_labels(*image, tile->layers, context->zoom, context->scale, context->transform);
  return std::move(*image);
}

}  // namespace haldora::vector_map
