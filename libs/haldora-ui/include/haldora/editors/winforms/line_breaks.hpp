#pragma once
// Where wrapped form text breaks its lines. The toolkit breaks at spaces and
// cuts a run without spaces (a Chinese sentence) wherever it overflows, which
// can start a line with a closing mark ("）", "。") or end one with an opening
// mark ("（"). The form text is broken here instead, keeping those marks with
// the character they belong to.

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

namespace haldora::editors::winforms {

// Whether a line may not start with `c` (full-width closing brackets and
// quotes, and the marks that end a clause) or may not end with it
// (full-width opening brackets and quotes).
bool no_line_start(char32_t c);
bool no_line_end(char32_t c);

// `text` with its lines broken at `wrap_width` in `font` at `size`, each
// break a "\n": the toolkit's breaks, each moved back by a character while
// it would start a line with a closing mark or end one with an opening
// mark, as long as the line keeps a character. The blanks at a break are
// dropped, as the toolkit drops them; the text's own "\n" stay.
std::string break_lines(std::string_view text, float wrap_width, const ImFont& font, float size);

// `text` drawn as the toolkit's text at the cursor in the current font,
// broken by `break_lines` at `right` (a screen x), or at the right edge of
// the content region when `right` is not given.
void wrapped_text(std::string_view text, std::optional<float> right = std::nullopt);

}  // namespace haldora::editors::winforms
