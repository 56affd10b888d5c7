#pragma once
// The texts a frame really drew, read back from its draw data: every glyph
// quad of the font atlas is matched to its glyph by its texture corners and
// the glyphs that follow one another on one baseline are joined into runs
// (a gap of about a space's width becomes a space; a wider gap, another
// font or another line starts a new run). Glyphs outside their clip
// rectangle are not seen, as the user does not see them. Each run keeps the
// window whose draw list holds it (the root window's name, "##..." cut) and
// the rectangle of every character, so a test can point at a word.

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
  ImVec2 min;
  ImVec2 max;
  // One rectangle per byte of `text` (every byte of a character shares it),
  // spaces included, so a piece found in `text` maps to where it is drawn.
  std::vector<ImVec2> byte_min;
  std::vector<ImVec2> byte_max;

  // Where the piece at `offset` of `length` bytes was drawn.
  ImVec2 piece_centre(std::size_t offset, std::size_t length) const;
};

// The runs of the frame just rendered in the current toolkit context, in
// drawing order (back to front). Call it after Render and before the next
// frame begins.
std::vector<DrawnRun> drawn_runs(const ImDrawData& data);

// Every run as "window: text" lines, for failure messages (a window named
// by an id alone is shown by its title, in brackets).
std::string describe(const std::vector<DrawnRun>& runs);

}  // namespace testkit::gui
