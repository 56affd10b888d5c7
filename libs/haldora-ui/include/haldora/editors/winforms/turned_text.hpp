#pragma once
// Text painted a quarter turn about a point, and labels that run down a
// narrow column (vertical tabs and side strips). The toolkit lays text out
// along the x axis only, so the vertices it emitted are turned afterwards.

#include <imgui.h>

#include <string_view>

namespace haldora::editors::winforms {

enum class QuarterTurn : bool {
  Clockwise,         // reads from top to bottom, lying left of the anchor
  CounterClockwise,  // reads from bottom to top, lying right of the anchor
};

// Paints `text` with its laid-out top-left corner at `anchor`, then turns
// it about `anchor`.
inline void add_turned_text(ImDrawList& painter, ImFont* font, float size, ImVec2 anchor, ImU32 colour,
                            std::string_view text, QuarterTurn turn) {
  const int first = painter.VtxBuffer.Size;
  painter.AddText(font, size, anchor, colour, text.data(), text.data() + text.size());
  for (int i = first; i < painter.VtxBuffer.Size; ++i) {
    ImVec2& p = painter.VtxBuffer[i].pos;
    const float dx = p.x - anchor.x;
    const float dy = p.y - anchor.y;
    p = turn == QuarterTurn::Clockwise ? ImVec2(anchor.x - dy, anchor.y + dx) : ImVec2(anchor.x + dy, anchor.y - dx);
  }
}

// Whether a character stands upright in a column of vertical text: the
// ideographs, kana, Hangul, Bopomofo and Yi, the CJK symbols and the
// full-width forms. The brackets, the long vowel mark and the wave dash
// among them are turned with the Latin text, as vertical setting turns
// them.
bool upright_in_columns(char32_t c);

// The length along its column of a label drawn by `add_column_label`.
float column_label_length(const ImFont* font, float size, std::string_view text);

// Paints `text` down a column whose middle is at `centre_x`, starting at
// `top`. A text with an upright character (a Chinese one) reads from top
// to bottom: its upright characters stand one under another and its other
// runs (Latin words, digits) are turned clockwise between them. A text
// without one is turned as a whole by `turn`; counter-clockwise it reads
// from bottom to top, its first letter at the column's lower end.
void add_column_label(ImDrawList& painter, ImFont* font, float size, float centre_x, float top, ImU32 colour,
                      std::string_view text, QuarterTurn turn);

}  // namespace haldora::editors::winforms
