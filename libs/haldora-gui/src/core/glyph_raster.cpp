#include "haldora/gui/glyph_raster.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_SYNTHESIS_H

#include <assert.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

// The rectangle packer the toolkit's font builder packs with (a copy of
// stb_rect_pack shipped with it), compiled here with internal linkage: the
// same packer gives the same places.
namespace haldora::gui::glyph_raster::packer {
#define STBRP_SORT ::qsort
#define STBRP_ASSERT(x) assert(x)
#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <imgui/imstb_rectpack.h>
#undef STB_RECT_PACK_IMPLEMENTATION
#undef STBRP_STATIC
#undef STBRP_ASSERT
#undef STBRP_SORT
}  // namespace haldora::gui::glyph_raster::packer

namespace haldora::gui::glyph_raster {
namespace {

namespace rp = packer;

// FreeType's 26.6 fixed point rounded up to whole pixels.
long ceil_pixels(long value) { return ((value + 63) & -64) / 64; }

// The build's own FreeType library, on the C heap: nothing of the toolkit's.
void* ft_alloc(FT_Memory, long size) { return std::malloc(static_cast<std::size_t>(size)); }
void ft_free(FT_Memory, void* block) { std::free(block); }
void* ft_realloc(FT_Memory, long, long new_size, void* block) {
  return std::realloc(block, static_cast<std::size_t>(new_size));
}

class Library {
 public:
  Library() {
    memory_.user = nullptr;
    memory_.alloc = &ft_alloc;
    memory_.free = &ft_free;
    memory_.realloc = &ft_realloc;
    // A bare library with the default modules and no properties from the
    // environment, as the toolkit's builder makes it.
    if (FT_New_Library(&memory_, &library_) != 0) {
      library_ = nullptr;
      return;
    }
    FT_Add_Default_Modules(library_);
  }
  ~Library() {
    if (library_ != nullptr) FT_Done_Library(library_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  FT_Library get() const { return library_; }

 private:
  FT_MemoryRec_ memory_{};
  FT_Library library_ = nullptr;
};

class Face {
 public:
  ~Face() {
    if (face_ != nullptr) FT_Done_Face(face_);
  }
  Face() = default;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  bool open(FT_Library library, const Source& source) {
    if (FT_New_Memory_Face(library, source.bytes.data(), static_cast<FT_Long>(source.bytes.size()), source.face,
                           &face_) != 0) {
      face_ = nullptr;
      return false;
    }
    if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0) return false;
    rendering_ = source.rendering;
    const Rendering& r = rendering_;
    load_flags_ = 0;
    if (!r.embedded_bitmaps) load_flags_ |= FT_LOAD_NO_BITMAP;
    if (r.no_hinting) load_flags_ |= FT_LOAD_NO_HINTING;
    if (r.no_auto_hint) load_flags_ |= FT_LOAD_NO_AUTOHINT;
    if (r.force_auto_hint) load_flags_ |= FT_LOAD_FORCE_AUTOHINT;
    if (r.light_hinting) {
      load_flags_ |= FT_LOAD_TARGET_LIGHT;
    } else if (r.mono_hinting) {
      load_flags_ |= FT_LOAD_TARGET_MONO;
    } else {
      load_flags_ |= FT_LOAD_TARGET_NORMAL;
    }
    render_mode_ = r.monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL;
    // The size is the height from the ascender to the descender, not the
    // em (the toolkit's meaning of a font's pixel size).
    FT_Size_RequestRec request{};
    request.type = r.embedded_bitmaps ? FT_SIZE_REQUEST_TYPE_NOMINAL : FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.width = 0;
    request.height = static_cast<FT_Long>(static_cast<std::uint32_t>(source.pixel_height) * 64u);
    request.horiResolution = 0;
    request.vertResolution = 0;
    FT_Request_Size(face_, &request);
    const FT_Size_Metrics& metrics = face_->size->metrics;
    ascender_ = static_cast<float>(ceil_pixels(metrics.ascender));
    descender_ = static_cast<float>(ceil_pixels(metrics.descender));
    return true;
  }

  bool has(std::uint32_t codepoint) const { return FT_Get_Char_Index(face_, codepoint) != 0; }

  // The glyph's bitmap in the face's slot, or nothing when it does not load
  // or render (the toolkit then leaves the character out).
  const FT_Bitmap* render(std::uint32_t codepoint) {
    const FT_UInt index = FT_Get_Char_Index(face_, codepoint);
    if (index == 0) return nullptr;
    if (FT_Load_Glyph(face_, index, load_flags_) != 0) return nullptr;
    FT_GlyphSlot slot = face_->glyph;
    if (rendering_.bold) FT_GlyphSlot_Embolden(slot);
    if (rendering_.oblique) FT_GlyphSlot_Oblique(slot);
    if (FT_Render_Glyph(slot, render_mode_) != 0) return nullptr;
    return &slot->bitmap;
  }
  FT_GlyphSlot slot() const { return face_->glyph; }

  float ascender() const { return ascender_; }
  float descender() const { return descender_; }

 private:
  FT_Face face_ = nullptr;
  Rendering rendering_;
  FT_Int32 load_flags_ = 0;
  FT_Render_Mode render_mode_ = FT_RENDER_MODE_NORMAL;
  float ascender_ = 0.0f;
  float descender_ = 0.0f;
};

// The bitmap's coverage, row after row, through the ink table; false for a
// pixel mode the atlas cannot hold (colour glyphs).
bool copy_coverage(const FT_Bitmap& bitmap, const std::optional<std::array<std::uint8_t, 256>>& ink,
                   std::vector<std::uint8_t>& out) {
  const unsigned width = bitmap.width;
  const unsigned rows = bitmap.rows;
  const std::uint8_t* row = bitmap.buffer;
  switch (bitmap.pixel_mode) {
    case FT_PIXEL_MODE_GRAY:
      for (unsigned y = 0; y < rows; ++y, row += bitmap.pitch) {
        for (unsigned x = 0; x < width; ++x) out.push_back(ink ? (*ink)[row[x]] : row[x]);
      }
      return true;
    case FT_PIXEL_MODE_MONO: {
      const std::uint8_t off = ink ? (*ink)[0] : 0;
      const std::uint8_t on = ink ? (*ink)[255] : 255;
      for (unsigned y = 0; y < rows; ++y, row += bitmap.pitch) {
        for (unsigned x = 0; x < width; ++x) out.push_back((row[x >> 3] & (0x80 >> (x & 7))) != 0 ? on : off);
      }
      return true;
    }
    default:
      return false;
  }
}

// The texture width the toolkit picks for a surface of glyphs.
int width_for(long surface) {
  const int side = static_cast<int>(std::sqrt(static_cast<float>(surface))) + 1;
  if (side >= 4096 * 0.7f) return 4096;
  if (side >= 2048 * 0.7f) return 2048;
  if (side >= 1024 * 0.7f) return 1024;
  return 512;
}

int upper_power_of_two(int v) {
  v--;
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  v++;
  return v;
}

constexpr int kTallestTexture = 1024 * 32;

}  // namespace

std::optional<Layout> rasterise(const Request& request) {
  Library library;
  if (library.get() == nullptr) return std::nullopt;
  const std::size_t count = request.sources.size();
  std::vector<std::unique_ptr<Face>> faces(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Source& source = request.sources[i];
    if (source.font < 0 || source.font >= request.font_count) return std::nullopt;
    faces[i] = std::make_unique<Face>();
    if (!faces[i]->open(library.get(), source)) return std::nullopt;
  }

  // Which characters each source draws: those it has that no earlier
  // source of its font drew, in code point order.
  std::vector<std::vector<bool>> font_has(static_cast<std::size_t>(request.font_count));
  std::vector<std::vector<std::uint32_t>> chosen(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Source& source = request.sources[i];
    std::vector<bool>& taken = font_has[static_cast<std::size_t>(source.font)];
    if (taken.empty()) taken.assign(0x10000, false);
    std::vector<bool> mine(0x10000, false);
    for (const auto& [first, last] : source.ranges) {
      for (std::uint32_t c = first; c <= last; ++c) {
        if (taken[c] || !faces[i]->has(c)) continue;
        taken[c] = true;
        mine[c] = true;
      }
    }
    for (std::uint32_t c = 0; c < 0x10000; ++c) {
      if (mine[c]) chosen[i].push_back(c);
    }
  }

  Layout layout;
  layout.sources.resize(count);
  std::vector<std::vector<rp::stbrp_rect>> rects(count);
  long surface = 0;
  const int padding = request.padding;
  for (std::size_t i = 0; i < count; ++i) {
    SourceGlyphs& out = layout.sources[i];
    out.ascender = faces[i]->ascender();
    out.descender = faces[i]->descender();
    out.used = !chosen[i].empty();
    rects[i].assign(chosen[i].size(), rp::stbrp_rect{});
    for (std::size_t g = 0; g < chosen[i].size(); ++g) {
      rects[i][g].id = -1;
      const FT_Bitmap* bitmap = faces[i]->render(chosen[i][g]);
      // A character that does not render keeps an empty rectangle and
      // no glyph.
      if (bitmap == nullptr) continue;
      const FT_GlyphSlot slot = faces[i]->slot();
      Glyph glyph;
      glyph.codepoint = chosen[i][g];
      glyph.width = static_cast<int>(bitmap->width);
      glyph.height = static_cast<int>(bitmap->rows);
      glyph.left = slot->bitmap_left;
      glyph.top = -slot->bitmap_top;
      glyph.advance = static_cast<float>(ceil_pixels(slot->advance.x));
      glyph.coverage = layout.coverage.size();
      if (!copy_coverage(*bitmap, request.sources[i].ink, layout.coverage)) return std::nullopt;
      rects[i][g].w = static_cast<rp::stbrp_coord>(glyph.width + padding);
      rects[i][g].h = static_cast<rp::stbrp_coord>(glyph.height + padding);
      surface += static_cast<long>(rects[i][g].w) * rects[i][g].h;
      // An empty rectangle is no glyph of the font either.
      if (rects[i][g].w == 0 && rects[i][g].h == 0) continue;
      rects[i][g].id = static_cast<int>(out.glyphs.size());
      out.glyphs.push_back(glyph);
    }
  }

  layout.width = request.desired_width > 0 ? request.desired_width : width_for(surface);
  std::vector<rp::stbrp_node> nodes(static_cast<std::size_t>(std::max(1, layout.width - padding)));
  rp::stbrp_context context;
  rp::stbrp_init_target(&context, layout.width, kTallestTexture, nodes.data(), static_cast<int>(nodes.size()));
  int height = 0;
  // The reserved rectangles first, then each source's glyphs.
  std::vector<rp::stbrp_rect> reserved(request.reserved.size(), rp::stbrp_rect{});
  for (std::size_t r = 0; r < reserved.size(); ++r) {
    reserved[r].w = static_cast<rp::stbrp_coord>(request.reserved[r].first);
    reserved[r].h = static_cast<rp::stbrp_coord>(request.reserved[r].second);
  }
  if (!reserved.empty()) rp::stbrp_pack_rects(&context, reserved.data(), static_cast<int>(reserved.size()));
  layout.reserved_at.resize(reserved.size());
  for (std::size_t r = 0; r < reserved.size(); ++r) {
    if (!reserved[r].was_packed) return std::nullopt;
    layout.reserved_at[r] = {reserved[r].x, reserved[r].y};
    height = std::max(height, reserved[r].y + reserved[r].h);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (rects[i].empty()) continue;
    rp::stbrp_pack_rects(&context, rects[i].data(), static_cast<int>(rects[i].size()));
    for (const rp::stbrp_rect& rect : rects[i]) {
      if (!rect.was_packed) return std::nullopt;
      height = std::max(height, rect.y + rect.h);
      if (rect.id < 0) continue;
      Glyph& glyph = layout.sources[i].glyphs[static_cast<std::size_t>(rect.id)];
      glyph.x = rect.x + padding;
      glyph.y = rect.y + padding;
    }
  }
  layout.height = request.power_of_two_height ? upper_power_of_two(height) : height + 1;
  return layout;
}

void paint(const Layout& layout, std::uint8_t* alpha, std::uint32_t* rgba) {
  const std::size_t stride = static_cast<std::size_t>(layout.width);
  std::memset(alpha, 0, stride * static_cast<std::size_t>(layout.height));
  for (const SourceGlyphs& source : layout.sources) {
    for (const Glyph& glyph : source.glyphs) {
      const std::uint8_t* from = layout.coverage.data() + glyph.coverage;
      std::uint8_t* to = alpha + static_cast<std::size_t>(glyph.y) * stride + static_cast<std::size_t>(glyph.x);
      const auto row = static_cast<std::size_t>(glyph.width);
      for (int y = 0; y < glyph.height; ++y, from += row, to += stride) std::memcpy(to, from, row);
    }
  }
  // White texels carrying the coverage in their alpha: red in the lowest
  // byte, alpha in the highest.
  const std::size_t texels = stride * static_cast<std::size_t>(layout.height);
  for (std::size_t i = 0; i < texels; ++i) rgba[i] = (static_cast<std::uint32_t>(alpha[i]) << 24) | 0x00FFFFFFu;
}

}  // namespace haldora::gui::glyph_raster
