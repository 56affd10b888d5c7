#pragma once
// The program's fonts: DejaVu Sans for Latin text with Noto Sans CJK (its
// Simplified Chinese face) merged in for the Chinese texts, rasterised by
// FreeType.

#include <filesystem>

struct ImFontAtlas;
struct ImFont;

namespace haldora::gui {

struct FontFiles {
  std::filesystem::path latin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::filesystem::path cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
  int cjk_face = 2;  // Simplified Chinese in the Noto collection
  std::filesystem::path monospace = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  // The "bold" family: headings and the selected day of a calendar.
  std::filesystem::path bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
};

struct LoadedFonts {
  bool latin = false;  // false: the toolkit's built-in font stands in
  bool cjk = false;    // false: Chinese texts show as missing glyphs
};

// Adds the fonts at `pixel_size` to `atlas` and builds it. The Chinese glyphs
// are those the translation catalog uses, plus the common Simplified
// Chinese set, which keeps the atlas small.
// After the main font it adds the form fonts: the classic form family (0)
// and the dialog family (2), both drawn from the same faces, at 8.25, 9 and
// 12 points, and the bold face at 8.25 points. A point is 4/3 of a pixel,
// as on the forms these screens copy.
LoadedFonts load_fonts(ImFontAtlas& atlas, float pixel_size, const FontFiles& files = {});

inline constexpr float kFormFontPoints[3] = {8.25f, 9.0f, 12.0f};

// Tables show identifiers and data bytes in a monospace face at this size
// (pixels), also added by load_fonts.
inline constexpr float kMonospacePixels = 11.0f;

// The glyph ranges every text face of the program is built with: the
// toolkit's default Latin set, the common Simplified Chinese set, general
// punctuation and geometric shapes, and every character of the translation
// catalog. Built once and kept for the whole
// process, because an atlas reads them again whenever it is rebuilt.
const unsigned short* program_glyph_ranges();

// The bold face of the main size (Chinese merged in as in the main font),
// or nothing when load_fonts has not filled this atlas or the bold file is
// missing.
ImFont* registered_bold_font(const ImFontAtlas& atlas);

// The monospace font load_fonts added to `atlas`, or nothing when it has not
// filled this atlas or the monospace file is missing.
ImFont* registered_monospace_font(const ImFontAtlas& atlas);

// The form font of that size added to `atlas` by load_fonts (the nearest of
// the three sizes), or nothing when load_fonts has not filled this atlas.
ImFont* registered_form_font(const ImFontAtlas& atlas, float points);

// The bold face at the first form size (8.25 points), or nothing when
// load_fonts has not filled this atlas or the bold file is missing.
ImFont* registered_form_bold_font(const ImFontAtlas& atlas);

}  // namespace haldora::gui
