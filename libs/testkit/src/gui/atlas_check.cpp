/*
 * Builds a reference font atlas with Dear ImGui's FreeType builder from another atlas's inputs,
 * and compares two atlases in detail. The comparison returns text that is empty when it found no
 * difference. Sizes are compared before the arrays they measure, and a mismatch in texture size,
 * glyph count or font count ends that part, because the entries would no longer line up.
 */
#include "testkit/gui/atlas_check.hpp"

#include <imgui_freetype.h>

#include <cstring>
#include <sstream>

namespace testkit::gui {

std::unique_ptr<ImFontAtlas> toolkit_build_of(const ImFontAtlas& atlas) {
  auto built = std::make_unique<ImFontAtlas>();
  // The settings and fonts have to be in place before the texture is asked for, since that request
  // runs the build.
  built->Flags = atlas.Flags;
  built->TexDesiredWidth = atlas.TexDesiredWidth;
  built->TexGlyphPadding = atlas.TexGlyphPadding;
  built->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  built->FontBuilderFlags = atlas.FontBuilderFlags;
  for (const ImFontConfig& input : atlas.ConfigData) {
    ImFontConfig config = input;
    // The toolkit copies bytes it does not own; the copy is the atlas's.
    config.FontDataOwnedByAtlas = false;
    // The copied config may still point at a font of the source atlas. A merged input is aimed at
    // the font added last here, and null lets AddFont set the target for a new font.
    config.DstFont = input.MergeMode ? built->Fonts.back() : nullptr;
    built->AddFont(&config);
  }
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // Called for its effect: it builds the atlas and leaves the texels in it. The three outputs are
  // not used afterwards.
  built->GetTexDataAsRGBA32(&pixels, &width, &height);
  return built;
}

namespace {

bool same_glyph(const ImFontGlyph& a, const ImFontGlyph& b) {
  // Floats are compared exactly, so a glyph off by a fraction of a pixel counts as different.
  return a.Colored == b.Colored && a.Visible == b.Visible && a.Codepoint == b.Codepoint && a.AdvanceX == b.AdvanceX &&
         a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1 && a.U0 == b.U0 && a.V0 == b.V0 &&
         a.U1 == b.U1 && a.V1 == b.V1;
}

void font_difference(std::ostringstream& out, int index, const ImFont& got, const ImFont& expected) {
  const auto name = [&] { return "font " + std::to_string(index) + ": "; };
  if (got.FontSize != expected.FontSize) out << name() << "size " << got.FontSize << " not " << expected.FontSize << "\n";
  if (got.Ascent != expected.Ascent || got.Descent != expected.Descent)
    out << name() << "ascent/descent " << got.Ascent << "/" << got.Descent << " not " << expected.Ascent << "/"
        << expected.Descent << "\n";
  if (got.ConfigDataCount != expected.ConfigDataCount) out << name() << "sources differ\n";
  if (got.FallbackAdvanceX != expected.FallbackAdvanceX || got.FallbackChar != expected.FallbackChar ||
      got.EllipsisChar != expected.EllipsisChar || got.DotChar != expected.DotChar)
    out << name() << "fallback or ellipsis differs\n";
  if (got.MetricsTotalSurface != expected.MetricsTotalSurface) out << name() << "surface differs\n";
  if (got.Glyphs.Size != expected.Glyphs.Size) {
    out << name() << got.Glyphs.Size << " glyphs, not " << expected.Glyphs.Size << "\n";
    // With unequal counts the same index may mean different glyphs, and the tables below would
    // differ as a consequence.
    return;
  }
  for (int g = 0; g < got.Glyphs.Size; ++g) {
    if (!same_glyph(got.Glyphs[g], expected.Glyphs[g])) {
      // The stream stays in hex until told otherwise, so dec is restored before the index. The
      // line prints x0, u0 and v0 alone; these can read the same on both sides when another field
      // is what differs.
      out << name() << "glyph U+" << std::hex << got.Glyphs[g].Codepoint << std::dec << " (#" << g << ") differs: x0 "
          << got.Glyphs[g].X0 << "/" << expected.Glyphs[g].X0 << " u0 " << got.Glyphs[g].U0 << "/"
          << expected.Glyphs[g].U0 << " v0 " << got.Glyphs[g].V0 << "/" << expected.Glyphs[g].V0 << "\n";
      // Stops at the first differing glyph, as one shift in the packing can move those after it.
      // The two tables are then not compared for this font.
      return;
    }
  }
  // The size test comes first and short-circuits, which keeps memcmp inside both arrays. The
  // length is in bytes, not elements.
  if (got.IndexAdvanceX.Size != expected.IndexAdvanceX.Size ||
      std::memcmp(got.IndexAdvanceX.Data, expected.IndexAdvanceX.Data,
                  static_cast<std::size_t>(got.IndexAdvanceX.size_in_bytes())) != 0)
    out << name() << "advance table differs\n";
  if (got.IndexLookup.Size != expected.IndexLookup.Size ||
      std::memcmp(got.IndexLookup.Data, expected.IndexLookup.Data,
                  static_cast<std::size_t>(got.IndexLookup.size_in_bytes())) != 0)
    out << name() << "lookup table differs\n";
}

}  // namespace

std::string atlas_difference(const ImFontAtlas& got, const ImFontAtlas& expected) {
  std::ostringstream out;
  if (got.TexWidth != expected.TexWidth || got.TexHeight != expected.TexHeight) {
    out << "texture " << got.TexWidth << "x" << got.TexHeight << ", not " << expected.TexWidth << "x"
        << expected.TexHeight << "\n";
    // Texel indexes and texture coordinates depend on the texture size, so nothing further can be
    // compared usefully.
    return out.str();
  }
  const std::size_t texels = static_cast<std::size_t>(got.TexWidth) * static_cast<std::size_t>(got.TexHeight);
  // Missing texels are reported even when both atlases lack them, so two atlases without a built
  // texture do not pass as equal.
  if (got.TexPixelsAlpha8 == nullptr || expected.TexPixelsAlpha8 == nullptr) {
    out << "no alpha texels\n";
  } else {
    for (std::size_t i = 0; i < texels; ++i) {
      if (got.TexPixelsAlpha8[i] != expected.TexPixelsAlpha8[i]) {
        // Turns the index back into a column and a row: at width 512, index 1030 is (6, 2). The
        // int conversion prints the value as a number and not as a character.
        out << "alpha texel (" << i % static_cast<std::size_t>(got.TexWidth) << ", "
            << i / static_cast<std::size_t>(got.TexWidth) << ") is " << int{got.TexPixelsAlpha8[i]} << ", not "
            << int{expected.TexPixelsAlpha8[i]} << "\n";
        // One texel is enough to point at the place; a moved glyph would otherwise print a line
        // for each texel it covers.
        break;
      }
    }
  }
  if (got.TexPixelsRGBA32 == nullptr || expected.TexPixelsRGBA32 == nullptr) {
    out << "no RGBA texels\n";
  } else if (std::memcmp(got.TexPixelsRGBA32, expected.TexPixelsRGBA32, texels * 4) != 0) {
    out << "RGBA texels differ\n";
  }
  if (got.TexUvWhitePixel.x != expected.TexUvWhitePixel.x || got.TexUvWhitePixel.y != expected.TexUvWhitePixel.y)
    out << "white pixel differs\n";
  if (std::memcmp(got.TexUvLines, expected.TexUvLines, sizeof(got.TexUvLines)) != 0) out << "baked lines differ\n";
  if (got.CustomRects.Size != expected.CustomRects.Size) {
    out << "reserved rectangles differ\n";
  } else {
    for (int i = 0; i < got.CustomRects.Size; ++i) {
      // Compares where the packer placed each rectangle; its width and height are not looked at.
      if (got.CustomRects[i].X != expected.CustomRects[i].X || got.CustomRects[i].Y != expected.CustomRects[i].Y)
        out << "reserved rectangle " << i << " at (" << got.CustomRects[i].X << ", " << got.CustomRects[i].Y
            << "), not (" << expected.CustomRects[i].X << ", " << expected.CustomRects[i].Y << ")\n";
    }
  }
  if (got.Fonts.Size != expected.Fonts.Size) {
    out << got.Fonts.Size << " fonts, not " << expected.Fonts.Size << "\n";
    return out.str();
  }
  // Fonts are paired by their order in the atlas, so the same fonts added in another order show up
  // as differences.
  for (int i = 0; i < got.Fonts.Size; ++i) font_difference(out, i, *got.Fonts[i], *expected.Fonts[i]);
  return out.str();
}

}  // namespace testkit::gui
