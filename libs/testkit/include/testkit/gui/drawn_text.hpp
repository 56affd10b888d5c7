#pragma once
// The texts a frame really drew, read back from its draw data: every glyph
// quad of the font atlas is matched to its glyph by its texture corners (a
// glyph cut by a clip keeps the corners of its uncut sides) and the glyphs
// that follow one another on one baseline of one draw command are joined
// into runs (a gap of about a space's width becomes a space; a wider gap,
// another font or another line starts a new run). Texts built by
// formatting, drawn straight onto a draw list or by the toolkit's widgets
// are all found the same way. Turned glyphs (a rotated title, a label on a
// face of a 3D view) are joined by nearness into runs of their own.
//
// Each run keeps the window whose draw list holds it (the root window's
// name, "##..." cut), the rectangle of every character, so a test can point
// at a word, and how much of its glyphs a clip took away, so a check can
// find text that runs out of its place.

#include <imgui.h>

#include <string>
#include <string_view>
#include <vector>

namespace testkit::gui {

struct DrawnRun {
  std::string window;  // the root window's name ("Title##id" as its title)
  // The window's first text, which is its title where it has a title bar.
  std::string title;
  std::string text;  // UTF-8
  // The characters' boxes (pen to advance, line top to line height).
  ImVec2 min{};
  ImVec2 max{};
  // One rectangle per byte of `text` (every byte of a character shares it),
  // spaces included, so a piece found in `text` maps to where it is drawn.
  std::vector<ImVec2> byte_min;
  std::vector<ImVec2> byte_max;
  // The glyph quads as drawn (after any clipping on the CPU).
  ImVec2 ink_min{};
  ImVec2 ink_max{};
  ImVec4 clip{};  // the draw command's clip rectangle
  const ImDrawList* list = nullptr;
  // Where the run's glyph quads lie in the list's index buffer, from its
  // first to the end of its last: what the list draws later lies above it.
  unsigned first_index = 0, end_index = 0;
  bool upright = true;  // false for turned glyphs, whose boxes are their quads' bounds
  // The atlas font the glyphs come from, and how many screen pixels one of
  // its texels covers (1 where the text is drawn at the size the font was
  // rasterised at; a font standing in for another size is scaled).
  const ImFont* font = nullptr;
  float scale = 1.0f;
  // How much of the run's glyphs a clip took away, in pixels: on the CPU
  // (the quad is smaller than its glyph) or by the clip rectangle (the quad
  // reaches past it). The toolkit leaves out glyphs that lie wholly past a
  // clip, so a clip that falls exactly between two words leaves no trace.
  float cut_left = 0.0f, cut_right = 0.0f, cut_top = 0.0f, cut_bottom = 0.0f;

  // Where the piece at `offset` of `length` bytes was drawn.
  ImVec2 piece_centre(std::size_t offset, std::size_t length) const;
};

// Which glyphs a run holds.
enum class Glyphs {
  seen,  // those whose middle the user sees (inside the clip and the drawn quad)
  all,   // every glyph drawn, however little of it a clip left
};

// The runs of `data`, read through the glyphs of every font of `atlas`, in
// drawing order (back to front). Windows are named from the current toolkit
// context. Call it after Render and before the next frame begins.
std::vector<DrawnRun> drawn_runs(const ImDrawData& data, const ImFontAtlas& atlas, Glyphs glyphs = Glyphs::seen);
// The same through the current context's atlas.
std::vector<DrawnRun> drawn_runs(const ImDrawData& data, Glyphs glyphs = Glyphs::seen);

// Every run as "window: text" lines, for failure messages (a window named
// by an id alone is shown by its title, in brackets).
std::string describe(const std::vector<DrawnRun>& runs);

}  // namespace testkit::gui
