#pragma once
// Text painted a quarter turn about a point. The toolkit lays text out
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

}  // namespace haldora::editors::winforms
