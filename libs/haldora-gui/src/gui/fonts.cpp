#include "haldora/gui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <mutex>
#include <system_error>

#include "haldora/gui/font_metrics.hpp"
#include "haldora/i18n.hpp"

namespace haldora::gui {
namespace {

bool readable(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

// Form fonts of each atlas that load_fonts filled. Atlases belong to their
// contexts; an entry is replaced when the same atlas is filled again.
std::mutex form_fonts_mutex;
// A registered font with what it was made as: the entries are keyed by the
// atlas's address, which a later atlas may reuse once the first is gone
// (another context, a test after a test), and its fonts may even reuse the
// freed fonts' addresses. A font counts only while this atlas still holds
// it under the name and size it was registered with.
struct Registered {
  ImFont* font = nullptr;
  std::string name;
  float size = 0.0f;
};
Registered registered(ImFont* font) {
  if (font == nullptr) return {};
  return {font, font->ConfigData != nullptr ? std::string(font->ConfigData->Name) : std::string(), font->FontSize};
}
std::map<const ImFontAtlas*, std::array<Registered, 3>> form_fonts;
std::map<const ImFontAtlas*, Registered> monospace_fonts;
std::map<const ImFontAtlas*, Registered> bold_fonts;
std::map<const ImFontAtlas*, Registered> form_bold_fonts;

// What the Latin face draws besides Latin-1: Latin Extended-A, the general
// punctuation ("…", dashes, curly quotes), currency, letter-like symbols,
// arrows, mathematical operators, box drawing ("━") and geometric shapes
// ("▼"). Characters the face lacks fall through to the CJK face merged
// after it.
constexpr ImWchar kLatinRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F,
    0x2190, 0x21FF, 0x2200, 0x22FF, 0x2500, 0x257F, 0x25A0, 0x25FF, 0,
};

// One face at one size: the Latin face with the Chinese glyphs merged in,
// or the built-in font when the Latin file is missing. Latin text and the
// common punctuation come from the Latin face (the first font of a merge
// keeps the glyphs it has); the CJK face is merged at the whole-pixel size
// that gives it the Latin face's em, on the Latin face's baseline.
ImFont* add_face(ImFontAtlas& atlas, float pixel_size, const FontFiles& files, const ImWchar* cjk_ranges,
                 LoadedFonts& loaded, const std::filesystem::path* latin = nullptr) {
  ImFont* font = nullptr;
  if (latin == nullptr) latin = &files.latin;
  if (readable(*latin)) {
    ImFontConfig config;
    font = atlas.AddFontFromFileTTF(latin->c_str(), pixel_size, &config, kLatinRanges);
  }
  const std::optional<float> main_span = font != nullptr ? face_span_in_ems(*latin, 0) : std::nullopt;
  loaded.latin = font != nullptr;
  if (font == nullptr) {
    ImFontConfig config;
    config.SizePixels = pixel_size;
    font = atlas.AddFontDefault(&config);
  }
  if (readable(files.cjk)) {
    ImFontConfig config;
    config.MergeMode = true;
    config.FontNo = files.cjk_face;
    // Small CJK text has thin strokes at these sizes: a little more ink
    // keeps it from looking soft next to the hinted Latin face.
    const float cjk_size = merged_pixel_size(pixel_size, main_span, face_span_in_ems(files.cjk, files.cjk_face));
    if (cjk_size < kSmallMergedPixels) config.RasterizerMultiply = kSmallMergedInk;
    loaded.cjk = atlas.AddFontFromFileTTF(files.cjk.c_str(), cjk_size, &config, cjk_ranges) != nullptr;
  }
  return font;
}

}  // namespace

static_assert(sizeof(ImWchar) == sizeof(unsigned short), "glyph ranges are 16-bit");

const ImWchar* program_glyph_ranges() {
  // An atlas keeps a pointer to its ranges and reads them again at every
  // rebuild, so they outlive every atlas (and are never rebuilt under one).
  static const ImVector<ImWchar> ranges = [] {
    ImVector<ImWchar> built;
    ImFontAtlas scratch;
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(scratch.GetGlyphRangesDefault());
    builder.AddRanges(scratch.GetGlyphRangesChineseSimplifiedCommon());
    // Texts drawn untranslated are not in the catalog: their dashes, "…"
    // and bullets ("● Connected") must still be in every face.
    static constexpr ImWchar kUntranslatedSymbols[] = {0x2000, 0x206F, 0x25A0, 0x25FF, 0};
    builder.AddRanges(kUntranslatedSymbols);
    const std::string_view catalog = i18n::catalog_text();
    builder.AddText(catalog.data(), catalog.data() + catalog.size());
    builder.BuildRanges(&built);
    return built;
  }();
  return ranges.Data;
}

namespace {

ImFont* if_held(const ImFontAtlas& atlas, const Registered& entry) {
  if (entry.font == nullptr) return nullptr;
  for (ImFont* held : atlas.Fonts) {
    if (held != entry.font) continue;
    const std::string name = held->ConfigData != nullptr ? std::string(held->ConfigData->Name) : std::string();
    return name == entry.name && held->FontSize == entry.size ? held : nullptr;
  }
  return nullptr;
}

}  // namespace

ImFont* registered_form_font(const ImFontAtlas& atlas, float points) {
  std::lock_guard lock(form_fonts_mutex);
  auto it = form_fonts.find(&atlas);
  if (it == form_fonts.end()) return nullptr;
  std::size_t best = 0;
  for (std::size_t i = 1; i < 3; ++i) {
    if (std::fabs(kFormFontPoints[i] - points) < std::fabs(kFormFontPoints[best] - points)) best = i;
  }
  return if_held(atlas, it->second[best]);
}

ImFont* registered_bold_font(const ImFontAtlas& atlas) {
  std::lock_guard lock(form_fonts_mutex);
  auto it = bold_fonts.find(&atlas);
  return it == bold_fonts.end() ? nullptr : if_held(atlas, it->second);
}

ImFont* registered_form_bold_font(const ImFontAtlas& atlas) {
  std::lock_guard lock(form_fonts_mutex);
  auto it = form_bold_fonts.find(&atlas);
  return it == form_bold_fonts.end() ? nullptr : if_held(atlas, it->second);
}

ImFont* registered_monospace_font(const ImFontAtlas& atlas) {
  std::lock_guard lock(form_fonts_mutex);
  auto it = monospace_fonts.find(&atlas);
  return it == monospace_fonts.end() ? nullptr : if_held(atlas, it->second);
}

LoadedFonts load_fonts(ImFontAtlas& atlas, float pixel_size, const FontFiles& files) {
  LoadedFonts loaded;
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

  const ImWchar* ranges = program_glyph_ranges();
  ImFont* main = add_face(atlas, pixel_size, files, ranges, loaded);
  // Without the Latin face the one built-in font stands in for every size.
  std::array<ImFont*, 3> forms{main, main, main};
  for (std::size_t i = 0; i < 3 && loaded.latin; ++i) {
    LoadedFonts ignored;
    forms[i] = add_face(atlas, kFormFontPoints[i] * 4.0f / 3.0f, files, ranges, ignored);
  }
  ImFont* bold = nullptr;
  ImFont* form_bold = nullptr;
  if (loaded.latin && readable(files.bold)) {
    LoadedFonts ignored;
    bold = add_face(atlas, pixel_size, files, ranges, ignored, &files.bold);
    form_bold = add_face(atlas, kFormFontPoints[0] * 4.0f / 3.0f, files, ranges, ignored, &files.bold);
  }
  ImFont* monospace = nullptr;
  if (loaded.latin && readable(files.monospace)) {
    ImFontConfig config;
    monospace = atlas.AddFontFromFileTTF(files.monospace.c_str(), kMonospacePixels, &config,
                                         atlas.GetGlyphRangesDefault());
  }
  if (!atlas.Build()) {
    // A font file the builder cannot read: fall back to the built-in font.
    atlas.Clear();
    atlas.FontBuilderIO = nullptr;
    atlas.AddFontDefault();
    atlas.Build();
    std::lock_guard lock(form_fonts_mutex);
    form_fonts.erase(&atlas);
    monospace_fonts.erase(&atlas);
    bold_fonts.erase(&atlas);
    form_bold_fonts.erase(&atlas);
    return {};
  }
  std::lock_guard lock(form_fonts_mutex);
  form_fonts[&atlas] = {registered(forms[0]), registered(forms[1]), registered(forms[2])};
  if (bold != nullptr) {
    bold_fonts[&atlas] = registered(bold);
    form_bold_fonts[&atlas] = registered(form_bold);
  } else {
    bold_fonts.erase(&atlas);
    form_bold_fonts.erase(&atlas);
  }
  if (monospace != nullptr) {
    monospace_fonts[&atlas] = registered(monospace);
  } else {
    monospace_fonts.erase(&atlas);
  }
  return loaded;
}

}  // namespace haldora::gui
