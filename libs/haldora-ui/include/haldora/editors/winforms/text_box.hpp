#pragma once
// The one text-entry widget of the forms: the toolkit's text editor over a
// text the caller owns, in the look of a form text box.

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "haldora/gui/draw_area.hpp"
#include "haldora/gui/font_set.hpp"

namespace haldora::editors::winforms {

// Decides whether a text may hold a character (see haldora/common/char_filters.hpp).
using CharFilter = bool (*)(ImWchar);

enum class TextAlign : std::uint8_t { Left, Centre, Right };

struct TextBoxStyle {
  std::string* text = nullptr;                // edited in place; required
  std::optional<std::size_t> max_length;      // in characters
  std::optional<gui::FontId> font;            // none: the 8.25-point form font
  std::optional<ImU32> back_colour;
  std::optional<std::string_view> hint;
  CharFilter filter = nullptr;
  ImU32 text_colour = IM_COL32(0, 0, 0, 255);
  bool password = false;
  // The text is a password or key, also while it shows in clear (a masked
  // box counts as one too): the box's own copies are wiped, and the text
  // is given room up front (secret_text_room) so that typing never moves
  // it to a new buffer and leaves the old one unwiped.
  bool secret = false;
  bool read_only = false;
  bool multiline = false;
  bool border = true;
  // The toolkit's editor lays text out from the left only; every caller uses
  // Left.
  TextAlign align = TextAlign::Left;
};

// The bytes a secret box's text is given up front: four per character of
// its maximum length, 1,024 without one.
std::size_t secret_text_room(const TextBoxStyle& style);

// Gives `text` at least `room` bytes of buffer without leaving a copy of it
// behind: the old buffer is wiped before it is let go.
void keep_secret_room(std::string& text, std::size_t room);

// The editor's id for a box whose rectangle starts at `top_left`: the box's
// identity follows its whole-pixel position.
ImGuiID text_box_id(const gui::DrawArea& area, ImVec2 top_left);

// Draws the box into `rect` (screen coordinates; no layout space taken) and
// returns the editor's response; `changed` only when the text differs from
// what it was before this pass.
gui::Response text_box(gui::DrawArea& area, const TextBoxStyle& style, const ImRect& rect);

}  // namespace haldora::editors::winforms
