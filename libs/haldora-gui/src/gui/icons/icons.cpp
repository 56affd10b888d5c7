/*
 * Serves the program's built-in pictures as textures, addressed by a prefix and a resource name.
 * PNG rows become an index once, with natural sizes and links to their @2x and @3x variants; SVG
 * rows are inflated and parsed on first use. IconLoader::load looks a name up in the index,
 * prefers an SVG document of that name and otherwise picks a PNG variant. It keeps uploaded
 * textures in two maps, each with its own mutex, until forget or forget_all drops them.
 * svg_texture is a separate route for SVG text from the caller, kept in the context's memory.
 */
#include "haldora/icons.hpp"

#include <stb/stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "fenwyr_core/utf8.hpp"
#include "haldora/svg_icon/render.hpp"
#include "icons_tables.hpp"

namespace haldora::icons {
namespace {

constexpr std::string_view kResourcePrefix = "FenwyrApps.Properties.Resources/";

std::uint32_t big_endian32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

bool is_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto d = fenwyr_core::utf8::decode_at(text, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

// The largest wanted size, in pixels, that a picture serves without enlarging. The half pixel
// absorbs fractions left by scaling: a 16 by 16 picture reaches 16.5, so a wanted 16.4 still takes
// it.
float reach(const EmbeddedPicture& p) { return std::max(p.width, p.height) + 0.5f; }

// FNV-1a over the bytes, for the cache keys and the context identifiers.
std::uint64_t fnv1a(std::string_view text, std::uint64_t hash = 0xcbf29ce484222325ull) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

struct SvgTextureEntry {
  gui::TextureHandle texture;  // empty: the attempt failed
};

}  // namespace

std::span<const PictureRow> embedded_svg_rows() { return {tables::kSvgRows, tables::kSvgRowCount}; }
std::span<const PictureRow> embedded_raster_rows() { return {tables::kRasterRows, tables::kRasterRowCount}; }

PictureIndex build_picture_index(std::span<const PictureRow> rows) {
  PictureIndex index;
  index.reserve(rows.size());
  for (const auto& row : rows) {
    EmbeddedPicture picture;
    picture.name = std::string(row.name);
    picture.bytes = row.data;
    const auto& b = row.data;
    // A PNG starts with its signature and the IHDR chunk, which holds width and height as
    // big-endian words at bytes 16 and 20, hence the 24 bytes needed. Other data is still indexed,
    // with the default size.
    if (b.size() >= 4 && b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G' && b.size() >= 24) {
      picture.width = static_cast<float>(big_endian32(b, 16));
      picture.height = static_cast<float>(big_endian32(b, 20));
    }
    // The first row of a name wins; emplace drops a later duplicate.
    index.emplace(picture.name, std::move(picture));
  }
  // Map nodes stay put, so the variant links are plain pointers.
  for (auto& [name, picture] : index) {
    if (name.find('@') != std::string::npos) continue;
    if (auto it = index.find(name + "@2x"); it != index.end()) picture.at2x = &it->second;
    if (auto it = index.find(name + "@3x"); it != index.end()) picture.at3x = &it->second;
  }
  // Moving the map keeps its nodes and so the links; a copy would still point into the map it was
  // copied from.
  return index;
}

const PictureIndex& picture_index() {
  static const PictureIndex index = build_picture_index(embedded_raster_rows());
  return index;
}

// Tries the name as given, then with spaces for underscores: Zoom_in becomes the prefix plus "Zoom
// in" when no picture has the underscore form. That second form is returned without a lookup, so
// it may name nothing.
std::string resource_key(std::string_view short_name) {
  std::string key = std::string(kResourcePrefix) + std::string(short_name);
  if (picture_index().contains(key)) return key;
  std::replace(key.begin() + static_cast<std::ptrdiff_t>(kResourcePrefix.size()), key.end(), '_', ' ');
  return key;
}

std::optional<std::span<const std::uint8_t>> embedded_resource(std::string_view name) {
  const auto& index = picture_index();
  auto it = index.find(std::string(name));
  if (it == index.end()) return std::nullopt;
  return it->second.bytes;
}

// Takes the first variant that reaches the wanted size, in the order base, @2x, @3x. With sides of
// 16, 32 and 48, a wanted 24 is past 16.5 and takes @2x. Beyond every reach the highest linked
// variant is used, and enlarged is set only when the base has no variants.
std::optional<PickedVariant> pick_variant(const PictureIndex& index, std::string_view name, float wanted) {
  auto it = index.find(std::string(name));
  if (it == index.end()) return std::nullopt;
  const EmbeddedPicture& base = it->second;
  if (wanted <= reach(base)) return PickedVariant{&base, false};
  if (base.at2x && wanted <= reach(*base.at2x)) return PickedVariant{base.at2x, false};
  if (base.at3x && wanted <= reach(*base.at3x)) return PickedVariant{base.at3x, false};
  if (base.at3x) return PickedVariant{base.at3x, false};
  if (base.at2x) return PickedVariant{base.at2x, false};
  return PickedVariant{&base, true};
}

std::optional<PickedVariant> pick_variant(std::string_view name, float wanted) {
  return pick_variant(picture_index(), name, wanted);
}

// Inflates a deflate stream without zlib header or checksum, which is what the negative window
// bits ask for. Only a stream that reaches its end mark gives text; for truncated or damaged input
// the partial output is dropped.
std::optional<std::string> inflate_raw(std::span<const std::uint8_t> data) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  char chunk[16384];
  // A full chunk with no input left may still have output pending inside zlib, so the loop goes
  // round again in that case.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
    // No progress with input left over, or input used up before the end
    // of the stream: a truncated stream.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0)) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// Parses a document at most once per cache. The name goes in with a null pointer first, so a
// failed inflate, encoding check or parse is remembered and later calls return null at once. The
// key is the name alone, so one cache must be used with one table. The lock is held while parsing,
// so a second caller waits for the result.
const svg_icon::SvgIcon* SvgDocumentCache::get(std::span<const PictureRow> rows, std::string_view name) {
  const auto row = std::find_if(rows.begin(), rows.end(), [&](const PictureRow& r) { return r.name == name; });
  if (row == rows.end()) return nullptr;
  std::lock_guard lock(mutex_);
  auto [it, inserted] = documents_.try_emplace(std::string(name), nullptr);
  if (!inserted) return it->second.get();
  const auto text = inflate_raw(row->data);
  if (text && is_utf8(*text)) {
    if (auto icon = svg_icon::parse(*text)) {
      // Kept as long as the cache, so that references stay valid.
      it->second = std::make_unique<const svg_icon::SvgIcon>(std::move(*icon));
    }
  }
  return it->second.get();
}

const svg_icon::SvgIcon* svg_document(std::string_view name) {
  static SvgDocumentCache* cache = new SvgDocumentCache();  // never freed: documents outlive every caller
  return cache->get(embedded_svg_rows(), name);
}

PictureSource PictureSource::embedded() {
  return PictureSource{&picture_index(), [](std::string_view name) { return svg_document(name); }};
}

std::size_t IconLoader::RasterKeyHash::operator()(const RasterKey& k) const noexcept {
  const auto& o = k.options;
  // Each option takes its own byte, so values below 256 never overlap.
  const std::uint64_t packed = static_cast<std::uint64_t>(o.magnification) | static_cast<std::uint64_t>(o.minification) << 8 |
                               static_cast<std::uint64_t>(o.wrap) << 16 | static_cast<std::uint64_t>(o.mipmap) << 24;
  return static_cast<std::size_t>(fnv1a(k.variant) ^ (packed * 0x9e3779b97f4a7c15ull));
}

std::size_t IconLoader::SvgKeyHash::operator()(const SvgKey& k) const noexcept {
  return static_cast<std::size_t>(fnv1a(k.name) ^ (std::uint64_t{k.px} * 0x9e3779b97f4a7c15ull));
}

// Declined marks an address without the prefix; a prefixed name that is not in the index fails.
// Every ready answer carries the base picture's size, not the texture's, so layout does not shift
// when another variant or resolution is chosen. A failed render, decode or upload is not kept, so
// the next call tries again.
gui::TextureLoad IconLoader::load(gui::GuiContext& context, std::string_view address,
                                  const gui::TextureOptions& options, const gui::SizeHint& hint) {
  using gui::SizeHint;
  using gui::TextureLoad;
  if (address.size() < kAddressPrefix.size() || !address.starts_with(kAddressPrefix)) return TextureLoad::declined();
  const std::string name(address.substr(kAddressPrefix.size()));
  const auto found = source_.index->find(name);
  if (found == source_.index->end()) return TextureLoad::failed("no image " + name);
  const EmbeddedPicture& entry = found->second;
  const float natural = std::max(entry.width, entry.height);

  if (const svg_icon::SvgIcon* document = source_.svg ? source_.svg(name) : nullptr) {
    double px = 0.0;
    switch (hint.kind) {
      case SizeHint::Kind::Scale: px = std::round(static_cast<double>(natural) * hint.scale); break;
      case SizeHint::Kind::Width: px = hint.width; break;
      case SizeHint::Kind::Height: px = hint.height; break;
      case SizeHint::Kind::Size: px = std::max(hint.width, hint.height); break;
    }
    // NaN passes through clamp and has no defined integer conversion, so it is caught first. A
    // natural 16 at scale 1.5 gives 24; a width of 0 gives 1 and 5000 gives 1024.
    const auto size = static_cast<std::uint32_t>(std::isnan(px) ? 1.0 : std::clamp(px, 1.0, 1024.0));
    // Held through render and upload, so two threads asking for the same name and size make one
    // texture.
    std::lock_guard lock(svg_mutex_);
    const SvgKey key{name, size};
    if (auto it = svg_.find(key); it != svg_.end()) return TextureLoad::ready(it->second, entry.width, entry.height);
    const auto image = svg_icon::render(*document, static_cast<float>(size));
    if (!image) return TextureLoad::failed("bad SVG " + name);
    auto texture = gui::upload_texture(context.texture_manager(),
                                       std::string(kAddressPrefix) + name + "@" + std::to_string(size) + "px",
                                       image->width, image->height, image->pixels, gui::TextureOptions::linear());
    if (!texture) return TextureLoad::failed("bad SVG " + name);
    svg_.emplace(key, texture);
    return TextureLoad::ready(std::move(texture), entry.width, entry.height);
  }

  float wanted = 0.0f;
  switch (hint.kind) {
    case SizeHint::Kind::Scale: wanted = natural * hint.scale; break;
    case SizeHint::Kind::Width: wanted = static_cast<float>(hint.width); break;
    case SizeHint::Kind::Height: wanted = static_cast<float>(hint.height); break;
    case SizeHint::Kind::Size: wanted = static_cast<float>(std::max(hint.width, hint.height)); break;
  }
  const auto picked = pick_variant(*source_.index, name, wanted);
  if (!picked) return TextureLoad::failed("no image " + name);
  // An enlarged base gets nearest sampling in place of the caller's options. The choice is part of
  // the key, so the same picture can also be held with other sampling.
  const gui::TextureOptions chosen = picked->enlarged ? gui::TextureOptions::nearest_magnified() : options;
  std::lock_guard lock(raster_mutex_);
  // Keyed by the variant, not the wanted size: with sides of 16 and 32, requests for 20 and 30
  // share the @2x texture.
  RasterKey key{picked->picture->name, chosen};
  if (auto it = raster_.find(key); it != raster_.end()) return TextureLoad::ready(it->second, entry.width, entry.height);
  const auto& bytes = picked->picture->bytes;
  int w = 0, h = 0, channels = 0;
  // The decoder takes an int length, so larger data is refused before the cast. The final 4 makes
  // it return four channels whatever the file has, which the size of the uploaded span relies on.
  stbi_uc* pixels = bytes.size() > static_cast<std::size_t>(INT32_MAX)
                        ? nullptr
                        : stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) return TextureLoad::failed("bad PNG " + name);
  const std::unique_ptr<stbi_uc, void (*)(void*)> owned(pixels, stbi_image_free);
  auto texture = gui::upload_texture(
      context.texture_manager(), std::string(kAddressPrefix) + picked->picture->name + (picked->enlarged ? "#nearest" : ""),
      static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
      std::span<const std::uint8_t>(pixels, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4), chosen);
  if (!texture) return TextureLoad::failed("bad PNG " + name);
  raster_.emplace(std::move(key), texture);
  return TextureLoad::ready(std::move(texture), entry.width, entry.height);
}

void IconLoader::forget(std::string_view address) {
  if (address.size() <= 14 || !address.starts_with(kAddressPrefix)) return;
  const std::string_view rest = address.substr(kAddressPrefix.size());
  {
    std::lock_guard lock(raster_mutex_);
    // Drops every variant and sampling of the picture: for "Zoom", both "Zoom" and "Zoom@2x" go.
    std::erase_if(raster_, [&](const auto& item) {
      const std::string_view variant = item.first.variant;
      return variant.substr(0, variant.find('@')) == rest;
    });
  }
  std::lock_guard lock(svg_mutex_);
  std::erase_if(svg_, [&](const auto& item) { return item.first.name == rest; });
}

void IconLoader::forget_all() {
  {
    std::lock_guard lock(raster_mutex_);
    raster_.clear();
  }
  std::lock_guard lock(svg_mutex_);
  svg_.clear();
}

std::size_t IconLoader::byte_size() const {
  auto bytes_of = [](const gui::TextureHandle& t) -> std::size_t {
    if (!t || !t->manager()) return 0;
    const auto info = t->manager()->info(t->id());
    if (!info) return 0;
    return std::size_t{info->width} * info->height * info->bytes_per_pixel;
  };
  std::size_t total = 0;
  // Both locks end up held together, so the total is of one moment. The other methods here hold
  // one at a time, so this order cannot deadlock with them.
  std::lock_guard raster_lock(raster_mutex_);
  for (const auto& [key, texture] : raster_) total += bytes_of(texture);
  std::lock_guard svg_lock(svg_mutex_);
  for (const auto& [key, texture] : svg_) total += bytes_of(texture);
  return total;
}

std::shared_ptr<IconLoader> register_icon_loader(gui::GuiContext& context) {
  auto loader = std::make_shared<IconLoader>();
  context.add_texture_loader(loader);
  return loader;
}

gui::TextureHandle svg_texture(gui::GuiContext& context, std::string_view name, std::string_view text,
                               std::uint32_t px) {
  // The separator keeps name and size apart: without it "icon1" at 6 and "icon" at 16 would both
  // hash "icon16". The text is not part of the id, so one name has to stand for one text.
  const std::uint64_t id = fnv1a(std::to_string(px), fnv1a(std::string(name) + "\x1f", fnv1a("haldora::icons::svg_texture")));
  return context.memory()
      .get_or_insert_with<SvgTextureEntry>(id,
                                           [&] {
                                             SvgTextureEntry entry;
                                             auto icon = svg_icon::parse(text);
                                             if (!icon) return entry;
                                             auto image = svg_icon::render(*icon, static_cast<float>(px));
                                             if (!image) return entry;
                                             entry.texture = gui::upload_texture(
                                                 context.texture_manager(),
                                                 std::string(name) + "@" + std::to_string(px) + "px", image->width,
                                                 image->height, image->pixels, gui::TextureOptions::linear());
                                             return entry;
                                           })
      .texture;
}

}  // namespace haldora::icons
