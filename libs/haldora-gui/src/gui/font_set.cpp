#include "haldora/gui/font_set.hpp"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#include "haldora/gui/font_metrics.hpp"
#include "haldora/gui/glyph_raster.hpp"
#include "platform/worker.hpp"

namespace haldora::gui {
namespace {

ImFont* proportional_font(const ImFontAtlas& atlas) {
  return atlas.Fonts.empty() ? ImGui::GetFont() : atlas.Fonts[0];
}

// As the toolkit's AddFont, without its copy of the bytes (1.86 copies bytes
// it does not own): the atlas reads `config`'s bytes in place, which outlive
// it. Copying the Chinese face (some 19 MB) for every size was most of the
// GUI thread's part of a build.
ImFont* add_in_place(ImFontAtlas& atlas, const ImFontConfig& config) {
  if (!config.MergeMode) atlas.Fonts.push_back(IM_NEW(ImFont));
  atlas.ConfigData.push_back(config);
  ImFontConfig& added = atlas.ConfigData.back();
  added.DstFont = atlas.Fonts.back();
  added.FontDataOwnedByAtlas = false;
  if (added.DstFont->EllipsisChar == static_cast<ImWchar>(-1)) added.DstFont->EllipsisChar = config.EllipsisChar;
  atlas.TexReady = false;
  return added.DstFont;
}

}  // namespace

// What a build's worker reads and writes: plain data only, never a toolkit
// object, so that the worker makes no call into the toolkit (whose one
// context every allocation of it reads).
struct BuildWork {
  glyph_raster::Request request;
  // The rasterise step's result; nothing when it failed.
  std::optional<glyph_raster::Layout> layout;
  // The texture the paint step fills: the toolkit's buffers, allocated on
  // the GUI thread once the layout gives their size.
  std::uint8_t* alpha = nullptr;
  std::uint32_t* rgba = nullptr;
  bool painted = false;
  bool failed = false;  // a step threw
};

// The pages of a replaced atlas's large buffers, given back to the system
// on a worker before the GUI thread frees the buffers. Freeing tens of
// megabytes of texture that a worker on another core wrote takes the
// system milliseconds (every page unmapped and returned); a buffer whose
// pages are gone frees at once. Its contents are never read again, so
// losing them is harmless. Plain system calls only, no toolkit call.
struct PageRelease {
  std::vector<std::pair<std::byte*, std::size_t>> ranges;
  // The replaced build's plain data, freed on the worker too.
  std::unique_ptr<BuildWork> work;
  std::atomic<bool> done{false};
  std::mutex lock;
  bool forgotten = false;

  // Remembers the whole pages inside [data, data + bytes).
  void add(const void* data, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t end = (begin + bytes) & ~(page - 1);
    if (data == nullptr || end <= first) return;
    ranges.emplace_back(reinterpret_cast<std::byte*>(first), end - first);
  }
  // On the worker. A megabyte a call keeps each call's hold on the
  // process's memory map short for the GUI thread's own allocations.
  void run() {
    {
      std::lock_guard guard(lock);
      constexpr std::size_t kPiece = std::size_t{1} << 20;
      for (const auto& [at, bytes] : ranges) {
        for (std::size_t off = 0; off < bytes && !forgotten; off += kPiece) {
          (void)::madvise(at + off, std::min(kPiece, bytes - off), MADV_DONTNEED);
        }
      }
      work.reset();
    }
    done.store(true, std::memory_order_release);
  }
  // Before the buffers are freed: a run that has not begun leaves them be.
  void forget() {
    std::lock_guard guard(lock);
    forgotten = true;
  }
};

struct FontSet::Background {
  std::function<void()> built;
  // The atlas being built: a copy of the live atlas's inputs with the new
  // fonts after them, and the requests those fonts answer. Only the GUI
  // thread touches it.
  std::unique_ptr<ImFontAtlas> atlas;
  std::vector<Sized> made;
  int live_fonts = 0;  // the live atlas's fonts when its inputs were copied
  std::unique_ptr<BuildWork> work;
  // The atlas's glyphs are set up (the texture's part waits for the
  // worker's paint).
  bool glyphs_assembled = false;
  std::thread worker;
  // The last step's thread, joined later.
  std::thread ended;
  // The current step's worker is done.
  std::atomic<bool> finished{false};
  // Font bytes the live atlas owned: the copies read them in place, so
  // they are freed with the set instead of with a rebuild of the atlas.
  std::vector<void*> taken_over;
  // The atlas a build replaced (its texture and the old tables of the
  // fonts), freed by a later pass once a worker has given its pages back.
  std::unique_ptr<ImFontAtlas> retired;
  std::shared_ptr<PageRelease> release;
  std::thread releaser;

  ~Background() {
    if (worker.joinable()) worker.join();
    if (ended.joinable()) ended.join();
    free_retired();
    for (void* data : taken_over) IM_FREE(data);
  }
  // Keeps the atlas a build replaced (and the build's data) until a worker
  // has given their large buffers' pages back; a replaced atlas still
  // waiting is freed first.
  void retire(std::unique_ptr<ImFontAtlas> old, std::unique_ptr<BuildWork> used) {
    free_retired();
    auto pages = std::make_shared<PageRelease>();
    const std::size_t texels = static_cast<std::size_t>(old->TexWidth) * static_cast<std::size_t>(old->TexHeight);
    pages->add(old->TexPixelsAlpha8, texels);
    pages->add(old->TexPixelsRGBA32, texels * sizeof(unsigned int));
    for (const ImFont* font : old->Fonts) {
      pages->add(font->Glyphs.Data, static_cast<std::size_t>(font->Glyphs.Capacity) * sizeof(ImFontGlyph));
      pages->add(font->IndexAdvanceX.Data, static_cast<std::size_t>(font->IndexAdvanceX.Capacity) * sizeof(float));
      pages->add(font->IndexLookup.Data, static_cast<std::size_t>(font->IndexLookup.Capacity) * sizeof(ImWchar));
    }
    pages->work = std::move(used);
    retired = std::move(old);
    release = pages;
    releaser = platform::worker::start_joinable_worker(
        "Giving a font texture back", [pages] { pages->run(); },
        [pages](std::string) { pages->done.store(true, std::memory_order_release); });
    // Without a thread it is freed here, as before.
    if (!releaser.joinable()) free_retired();
  }
  // Whether the replaced atlas can be freed without waiting.
  bool retired_released() const { return release && release->done.load(std::memory_order_acquire); }
  // Frees the replaced atlas, waiting for its pages' worker if need be.
  void free_retired() {
    if (releaser.joinable()) releaser.join();
    if (release) release->forget();
    release.reset();
    retired.reset();
  }
};

std::string_view FontSet::intern(std::string_view name) {
  // Family names are few (the form and list families); a deque keeps each
  // string where it was made.
  static std::mutex mutex;
  static std::deque<std::string> names;
  std::lock_guard lock(mutex);
  for (const auto& n : names) {
    if (n == name) return n;
  }
  return names.emplace_back(name);
}

const FontSet::Family* FontSet::find(const std::vector<Family>& families, std::string_view name) const {
  for (const auto& f : families) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool FontSet::has_family(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return find(current_.families, name) != nullptr;
}

FontSet::Definition& FontSet::pending_locked() {
  if (!pending_) pending_ = std::make_unique<Definition>(current_);
  return *pending_;
}

void FontSet::insert_font(std::string_view name, FontBytes bytes) {
  std::lock_guard lock(mutex_);
  auto& next = pending_locked();
  const std::string_view kept = intern(name);
  for (auto& f : next.fonts) {
    if (f.name == kept) {
      f.bytes = std::move(bytes);
      return;
    }
  }
  next.fonts.push_back({kept, std::move(bytes)});
}

void FontSet::add_to_family(std::string_view family, std::string_view font, FontPriority priority) {
  std::lock_guard lock(mutex_);
  auto& next = pending_locked();
  const std::string_view name = intern(family);
  auto it = std::find_if(next.families.begin(), next.families.end(), [&](const Family& f) { return f.name == name; });
  if (it == next.families.end()) {
    next.families.push_back({name, {}});
    it = next.families.end() - 1;
  }
  const std::string_view kept = intern(font);
  if (priority == FontPriority::Highest) {
    it->fonts.insert(it->fonts.begin(), kept);
  } else {
    it->fonts.push_back(kept);
  }
}

ResolvedFont FontSet::resolve(const FontId& id, float pixels_per_point) {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  if (!id.proportional()) {
    const int pixels = static_cast<int>(std::lround(id.size * pixels_per_point));
    std::lock_guard lock(mutex_);
    for (const auto& s : sized_) {
      if (s.pixels == pixels && s.family == id.family) return {s.font, id.size};
    }
    if (pixels > 0 && find(current_.families, id.family) != nullptr) {
      const auto same = [&](const Sized& r) { return r.pixels == pixels && r.family == id.family; };
      const bool asked = std::any_of(requests_.begin(), requests_.end(), same) ||
                         (background_ && std::any_of(background_->made.begin(), background_->made.end(), same));
      if (!asked) requests_.push_back({intern(id.family), pixels, nullptr});
    }
  }
  return {proportional_font(atlas), id.size};
}

bool FontSet::apply(ImFontAtlas& atlas, const unsigned short* ranges) {
  std::lock_guard lock(mutex_);
  if (pending_) {
    // A family whose fonts changed gets new atlas fonts when next asked for;
    // the old ones stay in the atlas (1.86 cannot remove a font) unused.
    std::erase_if(sized_, [&](const Sized& s) {
      const Family* before = find(current_.families, s.family);
      const Family* after = find(pending_->families, s.family);
      return after == nullptr || before == nullptr || before->fonts != after->fonts;
    });
    current_ = std::move(*pending_);
    pending_.reset();
  }
  if (background_) {
    if (background_->retired_released()) background_->free_retired();
    bool rebuilt = take_built_locked(atlas);
    start_build_locked(atlas, ranges);
    // A build the system gave no thread for ran here: this pass takes it in.
    if (!background_->worker.joinable()) rebuilt = take_built_locked(atlas) || rebuilt;
    return rebuilt;
  }
  if (requests_.empty()) return false;
  if (atlas.FontBuilderIO == nullptr) atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  std::vector<Sized> made = add_requests_locked(atlas, ranges);
  if (made.empty()) return false;
  sized_.insert(sized_.end(), made.begin(), made.end());
  atlas.Build();
  return true;
}

std::vector<FontSet::Sized> FontSet::add_requests_locked(ImFontAtlas& atlas, const unsigned short* ranges) {
  std::vector<Sized> made_for;
  for (auto& request : requests_) {
    const Family* family = find(current_.families, request.family);
    if (family == nullptr) continue;
    ImFont* made = nullptr;
    std::optional<float> first_span;
    for (std::string_view font_name : family->fonts) {
      auto font = std::find_if(current_.fonts.begin(), current_.fonts.end(),
                               [&](const Font& f) { return f.name == font_name; });
      if (font == current_.fonts.end() || !font->bytes.data || font->bytes.data->empty()) continue;
      ImFontConfig config;
      // The bytes stay the font set's; the atlas only reads them.
      config.FontDataOwnedByAtlas = false;
      config.FontNo = font->bytes.face;
      config.MergeMode = made != nullptr;
      // A fallback draws one em as large as the family's first font does.
      float pixels = static_cast<float>(request.pixels);
      if (made == nullptr) {
        first_span = span_locked(font->bytes);
      } else {
        pixels = merged_pixel_size(pixels, first_span, span_locked(font->bytes));
        if (pixels < kSmallMergedPixels) config.RasterizerMultiply = kSmallMergedInk;
      }
      const std::size_t n = std::min<std::size_t>(font_name.size(), sizeof(config.Name) - 1);
      std::copy_n(font_name.data(), n, config.Name);
      config.Name[n] = '\0';
      // The atlas reads the font set's bytes in place, so a family at
      // several sizes never holds the Chinese face twice.
      config.FontData = const_cast<std::uint8_t*>(font->bytes.data->data());
      config.FontDataSize = static_cast<int>(font->bytes.data->size());
      config.SizePixels = pixels;
      config.GlyphRanges = ranges;
      ImFont* f = add_in_place(atlas, config);
      atlas_bytes_.push_back(font->bytes.data);
      if (made == nullptr) made = f;
    }
    if (made == nullptr) continue;
    request.font = made;
    made_for.push_back(request);
  }
  requests_.clear();
  return made_for;
}

// --- building on a worker -----------------------------------------------------------

namespace {

// The inputs of `live` as an unbuilt atlas that reads the same font bytes.
// Bytes `live` owned are handed to `owned` instead, so that neither atlas
// frees what the other still reads.
void copy_inputs(ImFontAtlas& live, ImFontAtlas& copy, std::vector<void*>& owned) {
  copy.Flags = live.Flags;
  copy.TexDesiredWidth = live.TexDesiredWidth;
  copy.TexGlyphPadding = live.TexGlyphPadding;
  copy.FontBuilderIO = live.FontBuilderIO != nullptr ? live.FontBuilderIO : ImGuiFreeType::GetBuilderForFreeType();
  copy.FontBuilderFlags = live.FontBuilderFlags;
  for (ImFontConfig& config : live.ConfigData) {
    if (config.FontDataOwnedByAtlas) {
      owned.push_back(config.FontData);
      config.FontDataOwnedByAtlas = false;
    }
    add_in_place(copy, config);
  }
}

// Moves the built atlas into the live one: the live fonts take the new
// glyphs into the same objects (their addresses stay valid wherever they
// are kept), the new fonts move over, and so do the inputs and the texture.
void take_in(ImFontAtlas& live, ImFontAtlas& built, int live_fonts) {
  for (int i = 0; i < live_fonts; ++i) {
    ImFont& to = *live.Fonts[i];
    ImFont& from = *built.Fonts[i];
    to.IndexAdvanceX.swap(from.IndexAdvanceX);
    to.IndexLookup.swap(from.IndexLookup);
    to.Glyphs.swap(from.Glyphs);
    std::swap(to.FallbackGlyph, from.FallbackGlyph);
    std::swap(to.ConfigData, from.ConfigData);
    std::swap(to.ConfigDataCount, from.ConfigDataCount);
    to.FallbackAdvanceX = from.FallbackAdvanceX;
    to.FontSize = from.FontSize;
    to.FallbackChar = from.FallbackChar;
    to.EllipsisChar = from.EllipsisChar;
    to.DotChar = from.DotChar;
    to.DirtyLookupTables = from.DirtyLookupTables;
    to.Scale = from.Scale;
    to.Ascent = from.Ascent;
    to.Descent = from.Descent;
    to.MetricsTotalSurface = from.MetricsTotalSurface;
    std::memcpy(to.Used4kPagesMap, from.Used4kPagesMap, sizeof(to.Used4kPagesMap));
  }
  for (ImFontConfig& config : built.ConfigData) {
    for (int i = 0; i < live_fonts; ++i) {
      if (config.DstFont == built.Fonts[i]) {
        config.DstFont = live.Fonts[i];
        break;
      }
    }
  }
  for (int i = live_fonts; i < built.Fonts.Size; ++i) {
    built.Fonts[i]->ContainerAtlas = &live;
    live.Fonts.push_back(built.Fonts[i]);
  }
  built.Fonts.resize(live_fonts);
  // The fonts' input pointers lie in the built atlas's buffer, which the
  // live atlas takes.
  live.ConfigData.swap(built.ConfigData);
  std::swap(live.TexPixelsAlpha8, built.TexPixelsAlpha8);
  std::swap(live.TexPixelsRGBA32, built.TexPixelsRGBA32);
  std::swap(live.TexWidth, built.TexWidth);
  std::swap(live.TexHeight, built.TexHeight);
  std::swap(live.TexUvScale, built.TexUvScale);
  std::swap(live.TexUvWhitePixel, built.TexUvWhitePixel);
  std::swap(live.TexUvLines, built.TexUvLines);
  std::swap(live.TexPixelsUseColors, built.TexPixelsUseColors);
  live.CustomRects.swap(built.CustomRects);
  std::swap(live.PackIdMouseCursors, built.PackIdMouseCursors);
  std::swap(live.PackIdLines, built.PackIdLines);
  live.TexReady = built.TexReady;
}

}  // namespace

FontSet::~FontSet() {
  if (background_ && background_->worker.joinable()) background_->worker.join();
}

void FontSet::build_in_background(std::function<void()> built) {
  std::lock_guard lock(mutex_);
  if (!background_) background_ = std::make_shared<Background>();
  background_->built = std::move(built);
}

bool FontSet::building() const {
  std::lock_guard lock(mutex_);
  return background_ && background_->atlas != nullptr;
}

namespace {

// The rasteriser's description of `atlas`'s inputs (built unbuilt, its
// reserved rectangles registered); nothing for an input it cannot build.
std::optional<glyph_raster::Request> raster_request(ImFontAtlas& atlas) {
  glyph_raster::Request request;
  request.font_count = atlas.Fonts.Size;
  request.desired_width = atlas.TexDesiredWidth;
  request.padding = atlas.TexGlyphPadding;
  request.power_of_two_height = (atlas.Flags & ImFontAtlasFlags_NoPowerOfTwoHeight) == 0;
  for (const ImFontAtlasCustomRect& rect : atlas.CustomRects) request.reserved.emplace_back(rect.Width, rect.Height);
  for (const ImFontConfig& config : atlas.ConfigData) {
    glyph_raster::Source source;
    source.bytes = {static_cast<const std::uint8_t*>(config.FontData), static_cast<std::size_t>(config.FontDataSize)};
    source.face = config.FontNo;
    source.pixel_height = static_cast<int>(static_cast<std::uint32_t>(config.SizePixels));
    const ImWchar* ranges = config.GlyphRanges != nullptr ? config.GlyphRanges : atlas.GetGlyphRangesDefault();
    for (const ImWchar* range = ranges; range[0] != 0 && range[1] != 0; range += 2) {
      source.ranges.emplace_back(range[0], range[1]);
    }
    source.font = -1;
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
      if (atlas.Fonts[i] == config.DstFont) source.font = i;
    }
    if (source.font < 0) return std::nullopt;
    const unsigned flags = config.FontBuilderFlags | atlas.FontBuilderFlags;
    // The program's faces carry no colour glyphs; an atlas would need RGBA
    // glyph texels for them.
    if ((flags & ImGuiFreeTypeBuilderFlags_LoadColor) != 0) return std::nullopt;
    glyph_raster::Rendering& r = source.rendering;
    r.embedded_bitmaps = (flags & ImGuiFreeTypeBuilderFlags_Bitmap) != 0;
    r.no_hinting = (flags & ImGuiFreeTypeBuilderFlags_NoHinting) != 0;
    r.no_auto_hint = (flags & ImGuiFreeTypeBuilderFlags_NoAutoHint) != 0;
    r.force_auto_hint = (flags & ImGuiFreeTypeBuilderFlags_ForceAutoHint) != 0;
    r.light_hinting = (flags & ImGuiFreeTypeBuilderFlags_LightHinting) != 0;
    r.mono_hinting = (flags & ImGuiFreeTypeBuilderFlags_MonoHinting) != 0;
    r.monochrome = (flags & ImGuiFreeTypeBuilderFlags_Monochrome) != 0;
    r.bold = (flags & ImGuiFreeTypeBuilderFlags_Bold) != 0;
    r.oblique = (flags & ImGuiFreeTypeBuilderFlags_Oblique) != 0;
    if (config.RasterizerMultiply != 1.0f) {
      std::array<std::uint8_t, 256> ink{};
      ImFontAtlasBuildMultiplyCalcLookupTable(ink.data(), config.RasterizerMultiply);
      source.ink = ink;
    }
    request.sources.push_back(std::move(source));
  }
  return request;
}

// Puts the toolkit's atlas together from the worker's glyphs and texture,
// as the toolkit's own builder ends, in two parts of about equal cost, each
// in a pass of its own. Nothing is rasterised here. Most of the cost is the
// fonts' lookup tables (a few hundred kilobytes of fresh memory each, for
// the Chinese set's code points), which read no texel: the pass that hands
// the texture to the worker makes the glyphs and some of the tables before
// the worker starts (beside a worker filling fresh pages on another core,
// the same steps took several times as long), the pass that takes the
// build in the rest.
void assemble_glyphs(ImFontAtlas& atlas, const BuildWork& work) {
  const glyph_raster::Layout& layout = *work.layout;
  atlas.TexWidth = layout.width;
  atlas.TexHeight = layout.height;
  atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(layout.width), 1.0f / static_cast<float>(layout.height));
  for (int i = 0; i < atlas.CustomRects.Size; ++i) {
    atlas.CustomRects[i].X = static_cast<unsigned short>(layout.reserved_at[static_cast<std::size_t>(i)].first);
    atlas.CustomRects[i].Y = static_cast<unsigned short>(layout.reserved_at[static_cast<std::size_t>(i)].second);
  }
  const float width = static_cast<float>(layout.width);
  const float height = static_cast<float>(layout.height);
  for (int i = 0; i < atlas.ConfigData.Size; ++i) {
    const glyph_raster::SourceGlyphs& source = layout.sources[static_cast<std::size_t>(i)];
    if (!source.used) continue;
    ImFontConfig& config = atlas.ConfigData[i];
    ImFont* font = config.DstFont;
    ImFontAtlasBuildSetupFont(&atlas, font, &config, source.ascender, source.descender);
    const float off_x = config.GlyphOffset.x;
    const float off_y = config.GlyphOffset.y + IM_ROUND(font->Ascent);
    font->Glyphs.reserve(font->Glyphs.Size + static_cast<int>(source.glyphs.size()));
    for (const glyph_raster::Glyph& g : source.glyphs) {
      const float x0 = static_cast<float>(g.left) + off_x;
      const float y0 = static_cast<float>(g.top) + off_y;
      const float x1 = x0 + static_cast<float>(g.width);
      const float y1 = y0 + static_cast<float>(g.height);
      font->AddGlyph(&config, static_cast<ImWchar>(g.codepoint), x0, y0, x1, y1, static_cast<float>(g.x) / width,
                     static_cast<float>(g.y) / height, static_cast<float>(g.x + g.width) / width,
                     static_cast<float>(g.y + g.height) / height, g.advance);
    }
  }
  // A font's table spans its highest code point; the first fonts whose
  // tables make a third of the atlas's entries are made here (the glyphs
  // cost about as much as another third).
  std::vector<std::size_t> entries(static_cast<std::size_t>(atlas.Fonts.Size), 0);
  std::size_t total = 0;
  for (int f = 0; f < atlas.Fonts.Size; ++f) {
    const ImFont& font = *atlas.Fonts[f];
    if (!font.DirtyLookupTables) continue;
    std::uint32_t highest = 0;
    for (const ImFontGlyph& glyph : font.Glyphs) highest = std::max<std::uint32_t>(highest, glyph.Codepoint);
    entries[static_cast<std::size_t>(f)] = std::size_t{highest} + 1;
    total += entries[static_cast<std::size_t>(f)];
  }
  std::size_t made = 0;
  for (int f = 0; f < atlas.Fonts.Size && 3 * made < total; ++f) {
    if (entries[static_cast<std::size_t>(f)] == 0) continue;
    atlas.Fonts[f]->BuildLookupTable();
    made += entries[static_cast<std::size_t>(f)];
  }
}

// Then, once the worker has painted the texture: the toolkit's finish (its
// own data drawn into the reserved rectangles, the fonts' tables not made
// yet; a glyph it adds for a reserved rectangle marks its font again).
void assemble_texture(ImFontAtlas& atlas, const BuildWork& work) {
  const glyph_raster::Layout& layout = *work.layout;
  atlas.TexPixelsUseColors = false;
  ImFontAtlasBuildFinish(&atlas);
  // The toolkit draws its own data into the alpha texels only; the RGBA
  // copy gets those rectangles as the toolkit's conversion would make them.
  for (const ImFontAtlasCustomRect& rect : atlas.CustomRects) {
    for (int y = rect.Y; y < rect.Y + rect.Height; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(layout.width);
      for (int x = rect.X; x < rect.X + rect.Width; ++x) {
        atlas.TexPixelsRGBA32[row + static_cast<std::size_t>(x)] =
            IM_COL32(255, 255, 255, static_cast<unsigned int>(atlas.TexPixelsAlpha8[row + static_cast<std::size_t>(x)]));
      }
    }
  }
}

void rasterise_step(BuildWork& work) { work.layout = glyph_raster::rasterise(work.request); }

void paint_step(BuildWork& work) {
  glyph_raster::paint(*work.layout, work.alpha, work.rgba);
  // The glyphs' coverage (megabytes of the worker's own memory) is not read
  // again: given back here rather than by the pass that takes the build in.
  std::vector<std::uint8_t>().swap(work.layout->coverage);
  work.painted = true;
}

}  // namespace

void FontSet::run_step_locked(void (*step)(BuildWork&)) {
  Background& job = *background_;
  job.finished.store(false, std::memory_order_relaxed);
  BuildWork* work = job.work.get();
  std::atomic<bool>* finished = &job.finished;
  const std::function<void()> built = job.built;
  // A step that throws ends the build as a failed one: its sizes keep the
  // stand-in. Either way the next pass is asked for, to go on.
  const auto body = [work, finished, built, step] {
    try {
      step(*work);
    } catch (...) {
      work->failed = true;
    }
    finished->store(true, std::memory_order_release);
    if (built) built();
  };
  job.worker = platform::worker::start_joinable_worker(
      "Building the fonts", body, [finished](std::string) { finished->store(true, std::memory_order_release); });
  if (!job.worker.joinable() && job.finished.load(std::memory_order_acquire)) {
    // The system gave no thread: the step runs here, as without a worker,
    // and the build is taken in by this pass; the finished build is still
    // told.
    job.finished.store(false, std::memory_order_relaxed);
    step(*work);
    job.finished.store(true, std::memory_order_release);
    if (work->painted && built) built();
  }
}

bool FontSet::take_built_locked(ImFontAtlas& atlas) {
  Background& job = *background_;
  while (job.atlas && job.finished.load(std::memory_order_acquire)) {
    // The step's thread has told its end but may not have exited yet (on
    // a busy machine it can wait milliseconds for a core): it is joined
    // when the next one is, by which time it long has.
    if (job.ended.joinable()) job.ended.join();
    job.ended = std::move(job.worker);
    BuildWork& work = *job.work;
    if (!work.failed && work.layout && !work.painted) {
      // The layout gives the texture's size: its buffers are the toolkit's
      // (the atlas frees them), so they are allocated here, and painted on
      // the worker.
      const std::size_t texels =
          static_cast<std::size_t>(work.layout->width) * static_cast<std::size_t>(work.layout->height);
      job.atlas->TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(texels));
      job.atlas->TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(texels * 4));
      work.alpha = job.atlas->TexPixelsAlpha8;
      work.rgba = job.atlas->TexPixelsRGBA32;
      assemble_glyphs(*job.atlas, work);
      job.glyphs_assembled = true;
      run_step_locked(&paint_step);
      continue;
    }
    return finish_build_locked(atlas);
  }
  return false;
}

bool FontSet::finish_build_locked(ImFontAtlas& atlas) {
  Background& job = *background_;
  const BuildWork& work = *job.work;
  const bool usable = !work.failed && work.layout && work.painted && job.atlas->Fonts.Size >= job.live_fonts &&
                      atlas.Fonts.Size == job.live_fonts;
  if (usable) {
    if (!job.glyphs_assembled) assemble_glyphs(*job.atlas, work);
    assemble_texture(*job.atlas, work);
    take_in(atlas, *job.atlas, job.live_fonts);
  } else {
    // A build that failed leaves the atlas as it was, and its sizes keep
    // the stand-in: asking again would only fail again.
    for (Sized& s : job.made) s.font = proportional_font(atlas);
  }
  sized_.insert(sized_.end(), job.made.begin(), job.made.end());
  if (usable) {
    job.retire(std::move(job.atlas), std::move(job.work));
  } else {
    job.atlas.reset();
    job.work.reset();
  }
  job.made.clear();
  return usable;
}

void FontSet::start_build_locked(ImFontAtlas& atlas, const unsigned short* ranges) {
  Background& job = *background_;
  if (job.atlas || requests_.empty()) return;
  auto next = std::make_unique<ImFontAtlas>();
  copy_inputs(atlas, *next, job.taken_over);
  const int live_fonts = atlas.Fonts.Size;
  std::vector<Sized> made = add_requests_locked(*next, ranges);
  if (made.empty()) return;
  // The toolkit's own texture data gets its rectangles before the glyphs,
  // as in the toolkit's builder.
  ImFontAtlasBuildInit(next.get());
  std::optional<glyph_raster::Request> request = raster_request(*next);
  job.atlas = std::move(next);
  job.made = std::move(made);
  job.live_fonts = live_fonts;
  job.work = std::make_unique<BuildWork>();
  job.glyphs_assembled = false;
  if (!request) {
    // Inputs the rasteriser cannot build: refused at the next pass.
    job.work->failed = true;
    job.finished.store(true, std::memory_order_release);
    return;
  }
  job.work->request = std::move(*request);
  run_step_locked(&rasterise_step);
}

std::optional<float> FontSet::span_locked(const FontBytes& bytes) {
  const std::pair<const void*, int> key{bytes.data.get(), bytes.face};
  if (auto found = spans_.find(key); found != spans_.end()) return found->second;
  const std::optional<float> span = face_span_in_ems(*bytes.data, bytes.face);
  spans_.emplace(key, span);
  return span;
}

std::vector<std::string> FontSet::family_fonts(std::string_view family) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  if (const Family* f = find(current_.families, family)) {
    for (auto n : f->fonts) names.emplace_back(n);
  }
  return names;
}

std::size_t FontSet::atlas_font_count() const {
  std::lock_guard lock(mutex_);
  return sized_.size();
}

}  // namespace haldora::gui
