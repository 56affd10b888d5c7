#pragma once
// The pictures compiled into the program: every picture name has a
// compressed SVG document and a PNG raster (the newer "Haldora-rs/" family
// also at twice and three times its size). Panes paint the address
// "haldora-icon://" + name, served by `IconLoader` from the SVG at the pixel
// size painted, or from the best-fitting PNG when the SVG is unusable.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "haldora/gui/context.hpp"
#include "haldora/gui/textures.hpp"
#include "haldora/svg_icon/document.hpp"

namespace haldora::icons {

inline constexpr std::string_view kAddressPrefix = "haldora-icon://";

// One row of an embedded table: a picture name and its bytes (raw deflate
// SVG text in the SVG table, a PNG file in the raster table).
struct PictureRow {
  std::string_view name;
  std::span<const std::uint8_t> data;
};

// The tables built into the program.
std::span<const PictureRow> embedded_svg_rows();
std::span<const PictureRow> embedded_raster_rows();

struct EmbeddedPicture {
  std::string name;
  std::span<const std::uint8_t> bytes;
  const EmbeddedPicture* at2x = nullptr;
  const EmbeddedPicture* at3x = nullptr;
  float width = 0.0f;  // natural size in points, from the PNG header
  float height = 0.0f;
};

using PictureIndex = std::unordered_map<std::string, EmbeddedPicture>;

// The index of a raster table: sizes from the PNG headers, "@2x"/"@3x" rows
// linked to their picture.
PictureIndex build_picture_index(std::span<const PictureRow> rows);
// The index of the embedded raster table, built once on first use.
const PictureIndex& picture_index();

// "FenwyrApps.Properties.Resources/" + short name when that key exists, else
// the same with every "_" turned into a space.
std::string resource_key(std::string_view short_name);

// The PNG bytes of the picture of exactly that name.
std::optional<std::span<const std::uint8_t>> embedded_resource(std::string_view name);

struct PickedVariant {
  const EmbeddedPicture* picture = nullptr;
  bool enlarged = false;  // the picture has no variants and is smaller than wanted
};

// The smallest resolution that covers `wanted` pixels (half a pixel of
// tolerance), else the largest there is.
std::optional<PickedVariant> pick_variant(const PictureIndex& index, std::string_view name, float wanted);
std::optional<PickedVariant> pick_variant(std::string_view name, float wanted);

// Parsed SVG documents by row name. A document is kept as long as the cache
// (the program's cache lasts the whole run, so references stay valid); a row that cannot be inflated, decoded or
// parsed is remembered as none and never tried again.
class SvgDocumentCache {
 public:
  const svg_icon::SvgIcon* get(std::span<const PictureRow> rows, std::string_view name);

 private:
  std::mutex mutex_;
  // Node-based, so a document keeps its address while others are added.
  std::unordered_map<std::string, std::unique_ptr<const svg_icon::SvgIcon>> documents_;
};

// The parsed document of an embedded picture, from the process-wide cache.
const svg_icon::SvgIcon* svg_document(std::string_view name);

// Inflates a raw deflate stream (no zlib or gzip header) completely; nothing
// when the stream is corrupt or truncated.
std::optional<std::string> inflate_raw(std::span<const std::uint8_t> data);

// Where a loader finds its pictures; the program's are the embedded tables.
struct PictureSource {
  const PictureIndex* index = nullptr;
  std::function<const svg_icon::SvgIcon*(std::string_view)> svg;

  static PictureSource embedded();
};

class IconLoader final : public gui::TextureLoader {
 public:
  explicit IconLoader(PictureSource source = PictureSource::embedded()) : source_(std::move(source)) {}

  std::string_view id() const override { return "haldora::icons::IconLoader"; }
  gui::TextureLoad load(gui::GuiContext& context, std::string_view address, const gui::TextureOptions& options,
                        const gui::SizeHint& hint) override;
  void forget(std::string_view address) override;
  void forget_all() override;
  void end_pass(std::uint64_t) override {}
  std::size_t byte_size() const override;

 private:
  struct RasterKey {
    std::string variant;
    gui::TextureOptions options;
    bool operator==(const RasterKey&) const = default;
  };
  struct RasterKeyHash {
    std::size_t operator()(const RasterKey& k) const noexcept;
  };
  struct SvgKey {
    std::string name;
    std::uint32_t px = 0;
    bool operator==(const SvgKey&) const = default;
  };
  struct SvgKeyHash {
    std::size_t operator()(const SvgKey& k) const noexcept;
  };

  PictureSource source_;
  mutable std::mutex raster_mutex_;
  std::unordered_map<RasterKey, gui::TextureHandle, RasterKeyHash> raster_;
  mutable std::mutex svg_mutex_;
  std::unordered_map<SvgKey, gui::TextureHandle, SvgKeyHash> svg_;
};

// Adds one icon loader with empty caches to the context's loaders; done once
// at start-up, before the first frame.
std::shared_ptr<IconLoader> register_icon_loader(gui::GuiContext& context);

// The texture of an SVG text that a pane carries, at px pixels, kept in the
// context's memory under (name, px). A failure is kept too and never retried.
gui::TextureHandle svg_texture(gui::GuiContext& context, std::string_view name, std::string_view text,
                               std::uint32_t px);

}  // namespace haldora::icons
