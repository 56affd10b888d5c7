#pragma once
// The program's one hover box: the toolkit's tooltip window with its text in
// the form face at 8.25 points (11 pixels), the size of the form texts it
// explains, whatever font the caller's widget drew with. Shown at full
// colour also over a disabled area, which fades everything drawn in it.
// The box opens under the row of the control it explains, never beside the
// pointer on that row, so the control's neighbours stay in sight.

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

struct ImFont;

namespace haldora::gui {

// The box with one text, shown this frame.
void hover_box(std::string_view text);

// A box of several parts (a bold title over its text): open while the guard
// lives, with the hover face pushed.
class [[nodiscard]] HoverBox {
 public:
  HoverBox();
  ~HoverBox();
  HoverBox(const HoverBox&) = delete;
  HoverBox& operator=(const HoverBox&) = delete;

 private:
  float keep_alpha_ = 1.0f;
  bool pushed_ = false;
};

// Where a hover box of `size` goes, its top-left corner. `item` is the
// toolkit's last item when the box opens: the control the box explains when
// it holds the pointer and is no taller than a row of buttons; otherwise
// the pointer itself (on a chart or a large list) is what the box keeps
// clear of. The box starts at the pointer's x, under that control's row,
// or over it when there is no room below; always inside `screen`.
ImVec2 hover_box_place(const ImRect& item, ImVec2 pointer, ImVec2 size, const ImRect& screen);

// The face of hover boxes and its bold, registered by load_fonts; the
// current font, or nothing for the bold, without them.
ImFont* hover_face();
ImFont* hover_bold_face();

}  // namespace haldora::gui
