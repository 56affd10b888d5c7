#pragma once
// The program's one hover box: the toolkit's tooltip window with its text in
// the form face at 8.25 points (11 pixels), the size of the form texts it
// explains, whatever font the caller's widget drew with. Shown at full
// colour also over a disabled area, which fades everything drawn in it.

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

// The face of hover boxes and its bold, registered by load_fonts; the
// current font, or nothing for the bold, without them.
ImFont* hover_face();
ImFont* hover_bold_face();

}  // namespace haldora::gui
