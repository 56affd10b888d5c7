#pragma once
// The texts a frame drew, read back from its draw lists: every glyph quad is
// matched to its glyph in the font atlas by its texture coordinates, and the
// glyphs of one line of one draw command are joined into one text. Texts
// built by formatting, drawn straight onto a draw list or by the toolkit's
// own widgets are all found the same way. Valid until the next frame begins.

#include <imgui.h>

#include <string>
#include <vector>

namespace testkit::gui {

struct DrawnText {
  std::string text;    // UTF-8, a space where the pen skipped a blank
  ImVec2 min{}, max{};  // the glyph quads as drawn (after any clipping on the CPU)
  ImVec4 clip{};        // the draw command's clip rectangle
  const ImDrawList* list = nullptr;
  // How much of the text's glyphs a clip took away, in pixels: on the CPU
  // (the quad is smaller than its glyph) or by the clip rectangle (the quad
  // reaches past it). The toolkit leaves out glyphs that lie wholly past a
  // clip, so a clip that falls exactly between two words leaves no trace.
  float cut_left = 0.0f, cut_right = 0.0f, cut_top = 0.0f, cut_bottom = 0.0f;
};

std::vector<DrawnText> drawn_texts(const ImDrawData& data, const ImFontAtlas& atlas);

}  // namespace testkit::gui
