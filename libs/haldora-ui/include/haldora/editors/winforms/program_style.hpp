#pragma once
// The one light style of the whole program, set once at start-up: every
// plain toolkit widget, popup and scroll bar drawn in any pane or window
// takes the colours of the form look, so that no pane needs colours of its
// own to be readable.

#include <imgui.h>

namespace haldora::editors::winforms {

// Puts the program's light colours and form metrics into `style`.
void apply_program_style(ImGuiStyle& style);

// The WCAG contrast ratio of two opaque colours (1 to 21); the style keeps
// every text readable on every background it can stand on.
float contrast_ratio(const ImVec4& a, const ImVec4& b);

}  // namespace haldora::editors::winforms
