#pragma once
// The program's fonts: DejaVu Sans for Latin text with Noto Sans CJK (its
// Simplified Chinese face) merged in for the Chinese texts, rasterised by
// FreeType.

#include <filesystem>

struct ImFontAtlas;

namespace haldora::gui {

struct FontFiles {
  std::filesystem::path latin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::filesystem::path cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  int cjk_face = 2;  // Simplified Chinese in the Noto collection
};

struct LoadedFonts {
  bool latin = false;  // false: the toolkit's built-in font stands in
  bool cjk = false;    // false: Chinese texts show as missing glyphs
};

// Adds the fonts at `pixel_size` to `atlas` and builds it. The Chinese glyphs
// are those the translation catalog uses, plus the common Simplified
// Chinese set, which keeps the atlas small.
LoadedFonts load_fonts(ImFontAtlas& atlas, float pixel_size, const FontFiles& files = {});

}  // namespace haldora::gui
