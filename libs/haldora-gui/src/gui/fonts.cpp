#include "haldora/gui/fonts.hpp"

#include <imgui.h>
#include <imgui_freetype.h>

#include <system_error>

#include "haldora/i18n.hpp"

namespace haldora::gui {
namespace {

bool readable(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

}  // namespace

LoadedFonts load_fonts(ImFontAtlas& atlas, float pixel_size, const FontFiles& files) {
  LoadedFonts loaded;
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();

  // The atlas keeps pointers to the glyph ranges until it is built; they are
  // rebuilt on every call, and the atlas is built before returning.
  static ImVector<ImWchar> ranges;
  ranges.clear();
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(atlas.GetGlyphRangesDefault());
  builder.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
  const std::string_view catalog = i18n::catalog_text();
  builder.AddText(catalog.data(), catalog.data() + catalog.size());
  builder.BuildRanges(&ranges);

  if (readable(files.latin)) {
    ImFontConfig config;
    loaded.latin = atlas.AddFontFromFileTTF(files.latin.c_str(), pixel_size, &config,
                                            atlas.GetGlyphRangesDefault()) != nullptr;
  }
  if (!loaded.latin) {
    ImFontConfig config;
    config.SizePixels = pixel_size;
    atlas.AddFontDefault(&config);
  }
  if (readable(files.cjk)) {
    ImFontConfig config;
    config.MergeMode = true;
    config.FontNo = files.cjk_face;
    loaded.cjk = atlas.AddFontFromFileTTF(files.cjk.c_str(), pixel_size, &config, ranges.Data) != nullptr;
  }
  if (!atlas.Build()) {
    // A font file the builder cannot read: fall back to the built-in font.
    atlas.Clear();
    atlas.FontBuilderIO = nullptr;
    atlas.AddFontDefault();
    atlas.Build();
    return {};
  }
  return loaded;
}

}  // namespace haldora::gui
