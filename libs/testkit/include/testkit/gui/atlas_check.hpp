#pragma once
// Font atlases compared with the one the toolkit's own FreeType builder
// makes from the same inputs: the texture texel for texel and every font's
// metrics and glyphs.

#include <imgui.h>

#include <memory>
#include <string>

namespace testkit::gui {

// An atlas with `atlas`'s inputs (its fonts in order, merged sources
// included, reading the same font bytes), built by the toolkit's FreeType
// builder on the calling thread, with its RGBA texels made.
std::unique_ptr<ImFontAtlas> toolkit_build_of(const ImFontAtlas& atlas);

// Where `got` differs from `expected` (size, texels of both layouts, the
// reserved rectangles and the white pixel, each font's size, metrics,
// glyphs and advance table): empty when they are the same atlas.
std::string atlas_difference(const ImFontAtlas& got, const ImFontAtlas& expected);

}  // namespace testkit::gui
